/*
 * Gives the tool pages their shared plumbing: stopping and restarting the device side, the close
 * button, status labels and the poll that follows one device request. Stopping and restarting
 * share g_gui_nIsScanning, set to 0 and 1. A poll goes through Start, then SlotPoll until the
 * status leaves its pending value or SlotTimeout comes first. Refusal, result and time-out all
 * leave through End, which stops both timers before it calls the handler.
 */
#include "gui/PageFrame.h"
#include "boardservices/ScanControl.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "pipeline/GuiState.h"
#include "store/ServerConfig.h"
#include "devices/DeviceScan.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/SocketServer.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

void PageRestartScan() {
    if (g_stCfgCommon.needconnect != 1) return;
    DebugLog(LOG_GUI, "PageRestartScan", 6, "  Pub_StartScan");
    Pub_StartScan();
    g_gui_nIsScanning = 1;
}

namespace {
// fn is the caller's name for the log. Clearing the flag makes a second StopScan do nothing.
void StopDeviceSide(const char* fn) {
    DebugLog(LOG_GUI, fn, 6, "EndSocketThread().....");
    EndSocketThread();
    DebugLog(LOG_GUI, fn, 6, "DeviceScan_Stop().....");
    DeviceScan_Stop();
    DebugLog(LOG_GUI, fn, 6, "Threads_Stop().....");
    Threads_Stop();
    g_gui_nIsScanning = 0;
}
}  // namespace

void DisconnectAllBrd() {
    if (g_cPool.m_nTotalNum > 0) StopDeviceSide("DisconnectAllBrd");
}

void StopScan() {
    if (g_gui_nIsScanning == 1) StopDeviceSide("StopScan");
}

QPushButton* AddCloseButton(QWidget* page, QWidget* parent) {
    auto* b = new QPushButton(GetLangStr(kTextClose), parent ? parent : page);
    b->setObjectName("closeButton");
    // In a dialog an auto-default button would be pressed by Enter, which would close the page.
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, page, &QWidget::close);
    return b;
}

void PageStatusOk(QLabel* label, int textId) {
    if (label) label->setText(FormatOkText(GetLangStr(textId)));
}
void PageStatusError(QLabel* label, int textId) {
    if (label) label->setText(FormatErrorText(GetLangStr(textId)));
}
void PageStatusClear(QLabel* label) {
    if (label) label->clear();
}
// Measures a throw-away label in the same font instead of calculating: 3 lines become
// Xg<br>Xg<br>Xg, with a letter that reaches up and one that reaches down.
int PageStatusHeight(const QLabel* label, int nLines) {
    QLabel probe;
    if (label) probe.setFont(label->font());
    QStringList lines;
    for (int i = 0; i < nLines; ++i) lines << QStringLiteral("Xg");
    probe.setText(FormatOkText(lines.join(QStringLiteral("<br>"))));
    return probe.sizeHint().height();
}

CPagePoll::CPagePoll(QObject* parent) : QObject(parent), m_pPoll(new QTimer(this)), m_pTimeout(new QTimer(this)) {
    m_pTimeout->setSingleShot(true);
    connect(m_pPoll, &QTimer::timeout, this, &CPagePoll::SlotPoll);
    connect(m_pTimeout, &QTimer::timeout, this, &CPagePoll::SlotTimeout);
}

void CPagePoll::Start(REQUEST request) {
    Stop();
    m_req = std::move(request);
    if (m_req.fnStart) {
        const int r = m_req.fnStart();
        if (r != 0) {
            DebugLog(LOG_GUI, "CPagePoll::Start", 3, "  request refused: %d", r);
            End(kPollRefused, r);
            return;
        }
    }
    // An interval of 0 would fire on every pass of the event loop, so 1 ms is the least.
    m_pPoll->start(m_req.nPollMs > 0 ? m_req.nPollMs : 1);
    if (m_req.nTimeoutMs > 0) m_pTimeout->start(m_req.nTimeoutMs);
}

void CPagePoll::Stop() {
    m_pPoll->stop();
    m_pTimeout->stop();
}

bool CPagePoll::IsRunning() const { return m_pPoll->isActive(); }

void CPagePoll::SlotPoll() {
    if (!m_pPoll->isActive()) return;  // already ended: nothing is read any more
    // Without fnStatus the status stays pending, so only the time-out or Stop ends the request.
    const int status = m_req.fnStatus ? m_req.fnStatus() : m_req.nPending;
    if (status == m_req.nPending) {
        if (m_req.fnPending) m_req.fnPending(status);
        return;
    }
    End(kPollEnded, status);
}

void CPagePoll::SlotTimeout() {
    // The request already ended, or it has no time-out.
    if (!m_pPoll->isActive() || m_req.nTimeoutMs <= 0) return;
    DebugLog(LOG_GUI, "CPagePoll::SlotTimeout", 3, "  request timed out after %d ms", m_req.nTimeoutMs);
    End(kPollTimedOut, m_req.nPending);
}

void CPagePoll::End(int outcome, int value) {
    Stop();
    // The end handler may start the next request, which replaces m_req.
    auto fnEnd = m_req.fnEnd;
    if (fnEnd) fnEnd(outcome, value);
}
