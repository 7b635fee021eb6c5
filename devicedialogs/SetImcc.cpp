/*
 * Loads the gain from the shared configuration buffer into a linked spin box and slider, and on
 * Save puts it back and waits for another thread to write it out. The constructor decides from the
 * marker bytes whether there is a gain to show. Save fills the section, sets the status word and
 * wakes the boards' threads. From then on a repeating timer polls that word while a single-shot
 * timer limits the wait, and whichever settles the matter first stops the polling and sets the
 * status text.
 */
#include "devicedialogs/SetImcc.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "boardservices/CentralCtrl.h"
#include "platform/Prompt.h"
#include "pipeline/BoardWake.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {
enum {
    kTextSave = 478, kTextWarning = 671, kTextGainCheck = 844, kTextGain = 845, kTextTitle = 846,
    kTextNoSectionBox = 847, kTextNoSection = 848,
};
// Points into the shared buffer itself, not at a copy: a gain being edited lives in the widgets
// until Save writes it here.
uint8_t* Section() { return g_com_acImccCfgInfo + IMCC_GAIN_OFFSET; }
}  // namespace

SetImcc::SetImcc(QWidget* parent) : CToolPage<QDialog>(parent) {
    setWindowTitle(GetLangStr(kTextTitle));
    setFixedSize(300, 150);

    m_chkGain = new QCheckBox(GetLangStr(kTextGainCheck), this);
    m_labGain = new QLabel(GetLangStr(kTextGain), this);
    m_spinGain = new QSpinBox(this);
    m_spinGain->setRange(0, kGainMax);
    m_sliderGain = new QSlider(Qt::Horizontal, this);
    m_sliderGain->setRange(0, kGainMax);
    m_sliderGain->setMinimumWidth(70);
    // The gain widgets start disabled to match the check box, which starts clear; its state change
    // unlocks them.
    for (QWidget* w : {static_cast<QWidget*>(m_labGain), static_cast<QWidget*>(m_spinGain),
                       static_cast<QWidget*>(m_sliderGain)})
        w->setEnabled(false);
    m_labStatus = new QLabel(this);
    m_labStatus->setWordWrap(true);
    QFont f = m_labStatus->font();
    f.setPointSize(12);
    m_labStatus->setFont(f);
    QPalette pal = m_labStatus->palette();
    pal.setColor(QPalette::WindowText, Qt::green);
    m_labStatus->setPalette(pal);
    m_btnSave = new QPushButton(GetLangStr(kTextSave), this);
    // Without this, Enter in the spin box could press Save, since buttons in a QDialog are
    // auto-default.
    m_btnSave->setAutoDefault(false);
    m_btnClose = AddCloseButton(this);

    auto* v = new QVBoxLayout(this);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(m_chkGain);
    row1->addStretch();
    row1->addWidget(m_labGain);
    row1->addWidget(m_spinGain);
    row1->addWidget(m_sliderGain);
    v->addLayout(row1);
    v->addStretch();
    auto* row2 = new QHBoxLayout;
    row2->addWidget(m_labStatus, 1);
    v->addLayout(row2);
    auto* row3 = new QHBoxLayout;
    row3->addStretch();
    row3->addWidget(m_btnSave);
    row3->addWidget(m_btnClose);
    row3->addStretch();
    v->addLayout(row3);

    m_pPollTimer = new QTimer(this);
    m_pTimeoutTimer = new QTimer(this);
    m_pTimeoutTimer->setSingleShot(true);
    connect(m_chkGain, &QCheckBox::stateChanged, this, &SetImcc::dealWithGainCheckBoxStateChanged);
    // The two connections do not loop: spin box to 40 sets the slider to 40, which sets the spin
    // box to 40 again, and an unchanged value emits no signal.
    connect(m_spinGain, QOverload<int>::of(&QSpinBox::valueChanged), m_sliderGain, &QSlider::setValue);
    connect(m_sliderGain, &QSlider::valueChanged, m_spinGain, &QSpinBox::setValue);
    connect(m_btnSave, &QPushButton::clicked, this, &SetImcc::dealWithSaveButton);
    connect(m_pPollTimer, &QTimer::timeout, this, &SetImcc::slotCheckStatus);
    connect(m_pTimeoutTimer, &QTimer::timeout, this, &SetImcc::SlotSetImccTimeout);

    // Read after the connections are made, so that setting the spin box moves the slider as well.
    const uint8_t* s = Section();
    if (s[0] == kMarker0 && s[1] == kMarker1 && s[2] == kMarker2) {
        m_spinGain->setValue(s[kGainByte]);  // a byte above 133 shows as 133
        m_bSectionPresent = 1;
    } else {
        m_spinGain->setValue(0);
        m_bSectionPresent = 0;
        PageStatusError(m_labStatus, kTextNoSection);
    }
}

SetImcc::~SetImcc() {
    m_pPollTimer->stop();
    m_pTimeoutTimer->stop();
}

void SetImcc::dealWithGainCheckBoxStateChanged() {
    const bool on = m_chkGain->isChecked();
    m_labGain->setEnabled(on);
    m_spinGain->setEnabled(on);
    m_sliderGain->setEnabled(on);
}

void SetImcc::dealWithSaveButton() {
    PageStatusClear(m_labStatus);
    // The warning does not end the save: the code goes on, and the marker written below creates
    // the section in the buffer.
    if (!m_bSectionPresent) {
        DebugLog(LOG_COM, "SetImcc::dealWithSaveButton", 5, "No Imcc Private Config in device!");
        Plat_ShowBox(QMessageBox::Warning, GetLangStr(kTextWarning), GetLangStr(kTextNoSectionBox));
    }
    uint8_t* s = Section();
    s[0] = kMarker0;
    s[1] = kMarker1;
    s[2] = kMarker2;
    s[kGainByte] = static_cast<uint8_t>(m_spinGain->value());
    // The request is the hand-over: the section is complete before it is raised.
    g_com_nSaveImccCfgStatus.store(1, std::memory_order_release);
    BoardWake_All();  // the unit's thread writes it
    // Starting a running timer restarts it, so a second Save gets the full time-out again.
    m_pTimeoutTimer->start(m_nTimeoutMs);
    m_pPollTimer->start(m_nPollMs);
}

// The acquire load pairs with the release store in Save. Save stores 1 before it starts the poll,
// so a 0 seen here means the request was served. A value outside 0..2 changes nothing and leaves
// the time-out to end the wait.
void SetImcc::slotCheckStatus() {
    switch (g_com_nSaveImccCfgStatus.load(std::memory_order_acquire)) {
    case 0:
        m_pPollTimer->stop();
        m_pTimeoutTimer->stop();
        PageStatusOk(m_labStatus, kTextApplied);
        break;
    case 2:
        m_pPollTimer->stop();
        m_pTimeoutTimer->stop();
        PageStatusError(m_labStatus, kTextApplyFailed);
        break;
    case 1:
        PageStatusOk(m_labStatus, kTextPending);
        break;
    default:
        break;
    }
}

// Ends the page's wait and no more: the status word keeps its value. The time-out timer is
// single-shot and needs no stop.
void SetImcc::SlotSetImccTimeout() {
    DebugLog(LOG_GUI, "SetImcc::SlotSetImccTimeout", 3, "   SetImcc timeout");
    m_pPollTimer->stop();
    PageStatusError(m_labStatus, kTextApplyFailed);
}
