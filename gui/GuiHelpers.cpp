/*
 * Turns tube ids, board types and numbers into the texts the windows show, and decides when the
 * not-calibrated warning and the second-instance box appear. Tube texts start from one current
 * frame record: the emitter id is matched to a side and a PCB, then localized pieces are joined
 * around the result. The tube test log and the warning box are created on first use and kept for
 * later calls.
 */
#include "gui/GuiHelpers.h"

#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "gui/PageGlobals.h"
#include "store/Log.h"
#include "pipeline/GuiState.h"
#include "devices/HidCommands.h"
#include "store/ServerConfig.h"
#include "irengine/IrEngine.h"
#include "pipeline/ConnectPool.h"
#include "platform/Prompt.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <cstdarg>
#include <cstdio>
#include <mutex>

MULTIIRTYPEINFO g_gui_stCurMultiIRInfo;
int g_gui_nMultiIRMirror = 0;

namespace {
// GetLocalStr leaves its text in the shared g_strLocalStr; returning it by value lets one
// expression join several texts without a later call replacing an earlier one.
QString L(int id) {
    GetLocalStr(id);
    return g_strLocalStr;
}

// Side of an emitter on the current record (0 bottom, 1 right, 2 top, 3 left:
// the first whose range holds it) and, on it, the last PCB holding it (from
// 1) and the position on that PCB (from 1), both -1 when no PCB holds it.
// False when the id is on no side.
bool FindTube(int tube, int* pSide, int* pPcb, int* pPos) {
    const MULTIIRTYPEINFO& r = g_gui_stCurMultiIRInfo;
    // All the arrays here must keep the order bottom, right, top, left, because the index becomes
    // the side number from which callers derive text ids.
    const int first[4] = {r.bottomStart, r.rightStart, r.topStart, r.leftStart};
    const int last[4] = {r.bottomEnd, r.rightEnd, r.topEnd, r.leftEnd};
    const int count[4] = {r.bottomPcbNum, r.rightPcbNum, r.topPcbNum, r.leftPcbNum};
    const int* pcbFirst[4] = {r.bottomPcbStart, r.rightPcbStart, r.topPcbStart, r.leftPcbStart};
    const int* pcbLast[4] = {r.bottomPcbEnd, r.rightPcbEnd, r.topPcbEnd, r.leftPcbEnd};
    for (int s = 0; s < 4; ++s) {
        if (tube < first[s] || tube > last[s]) continue;
        *pSide = s;
        *pPcb = -1;
        *pPos = -1;
        const int n = count[s] < 0 ? 0 : (count[s] > MULTIIR_MAX_PCBS ? MULTIIR_MAX_PCBS : count[s]);
        for (int c = 0; c < n; ++c) {
            // Both ends are inclusive. If the second PCB spans 33 to 64, tube 40 gives PCB 2,
            // position 8.
            if (tube >= pcbFirst[s][c] && tube <= pcbLast[s][c]) {
                *pPcb = c + 1;
                *pPos = tube - pcbFirst[s][c] + 1;
            }
        }
        return true;
    }
    return false;
}

QString PcbPart(int pcb, int pos) {
    return QString::number(pcb) + L(559) + "PCB" + L(576) + QString::number(pos) + L(559) + L(579);
}

std::mutex g_cLightLock;
FILE* g_pLightFile = nullptr;
}  // namespace

QString FormatErrorText(const QString& text) { return "<h2><font color='red'>" + text + "</font></h2>"; }
QString FormatOkText(const QString& text) { return "<h2><font color='green'>" + text + "</font></h2>"; }

// Returns -99 for a null field, an empty one, or text that is no decimal number or does not fit an
// int.
int GetLineEditValue(const QLineEdit* pLineEdit) {
    if (!pLineEdit) {
        DebugLog(LOG_GUI, "GetLineEditValue", 3, "pLineEdit == NULL");
        return -99;
    }
    const QString t = pLineEdit->text();
    if (t.isEmpty()) return -99;
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok) {
        DebugLog(LOG_GUI, "GetLineEditValue", 3, "pLineEdit->text() to Int error");
        return -99;
    }
    return v;
}

QString GetBoardTypeText(int boardType) {
    switch (boardType) {
    case 0: return L(2);
    case 1: return L(3);
    case 2: return L(4);
    case 3: return L(5);
    case 7: return L(475);
    case 8: return L(531);
    case 9:
    case 14: return L(532);
    default: return L(460);
    }
}

int GetMaxValue(const QList<int>& values) {
    int m = -1;
    for (int v : values) m = v > m ? v : m;
    return m;
}

void BytesToHexText(const QByteArray& bytes, QString& text) {
    // Reading each byte as unsigned keeps it at two digits: 0A FF is appended as " 0A FF". The
    // later toUpper covers the whole text, including what the caller passed in.
    for (unsigned char b : bytes) text += QStringLiteral(" %1").arg(b, 2, 16, QChar('0'));
    text += '\n';
    text = text.toUpper();
}

QString GetMd5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

void LightTestDataLog(const char* format, ...) {
    std::lock_guard<std::mutex> g(g_cLightLock);
    if (!g_pLightFile) {
        char path[PATH_TEXT_MAX + 32];
        snprintf(path, sizeof(path), "%s/lighttestdata.txt", g_szConfigPath);
        // Mode "w" drops the previous run's data at the first entry; a failed open is tried again
        // on the next call.
        g_pLightFile = fopen(path, "w");
        if (!g_pLightFile) return;
    }
    va_list ap;
    va_start(ap, format);
    vfprintf(g_pLightFile, format, ap);
    va_end(ap);
    fputc(' ', g_pLightFile);
    fflush(g_pLightFile);
}

void GetTubePosText(int nSendId, QString& text) {
    int side, pcb, pos;
    if (!FindTube(nSendId, &side, &pcb, &pos)) return;
    // Ids 555 to 558 follow the side numbers 0 to 3. For an id on no side the caller's text stays
    // as it was.
    text = L(555 + side) + PcbPart(pcb, pos);
}

void GetTubeErrDetailText(int nSendId, int nRecvId, int nValue, int nLive, QString* pText) {
    int side, pcb, pos;
    if (!pText || !FindTube(nSendId, &side, &pcb, &pos)) return;
    // The side as the operator sees it: the mirroring swaps left and right
    // (1, 3) and top and bottom (2, 3).
    const int m = g_gui_nMultiIRMirror;
    // With mirror 3, side 0 gets text 557 and side 1 gets 558; PCB and position still come
    // unmirrored from the record.
    int nameId = 555;
    switch (side) {
    case 0: nameId = (m == 0 || m == 1) ? 555 : 557; break;
    case 1: nameId = (m == 0 || m == 2) ? 556 : 558; break;
    case 2: nameId = (m == 0 || m == 1) ? 557 : 555; break;
    default: nameId = (m == 0 || m == 2) ? 558 : 556; break;
    }
    // With nLive 1 the value is read from the engine now and nValue is ignored.
    const int ad = (nLive == 1) ? IREngine_ReadTestValue(1, nRecvId, nSendId) : nValue;
    *pText = L(560) + ":" + QString::number(nRecvId) + ", " + L(554) + (side == 0 ? ":" : ": ") +
             QString::number(nSendId) + ", " + L(nameId) + PcbPart(pcb, pos) + ", AD:" + QString::number(ad);
}

void GUI_NoticeIfNotCalibrate() {
    const char* fn = "GUI_NoticeIfNotCalibrate";
    // Stays true for an empty pool, so no warning appears without a board.
    bool allOk = true;
    for (int n = 0; n < g_cPool.m_nTotalNum && n < MAX_BOARD_NUM; ++n) {
        const int seq = g_cPool.GetSeqByIndex(n);
        if (seq < 0) {
            DebugLog(LOG_GUI, fn, 3, "GetValidSeq failed, return -1");
            return;
        }
        if (!g_cPool.CalInfo[seq].IsCalibrateOK) allOk = false;
    }
    if (g_gui_nBurnPageMode.load() != 0 || g_stCfgCommon.multiirtest == 1 || g_gui_nRemoteDiagnoseRunning == 1 ||
        (g_stWbHskInfo.deviceType.load() == 2 && g_stWbHskInfo.supportMode.load() > 0) || allOk)
        return;
    Gui_ShowNotCalibratedBox();
}

void Gui_ShowNotCalibratedBox() {
    // Made on first use because a widget needs the application object to exist. A call while the
    // box is still visible returns without opening it again.
    if (!g_gui_warningBox) g_gui_warningBox = std::make_unique<QMessageBox>();
    if (g_gui_warningBox->isVisible()) return;
    g_gui_warningBox->setIcon(QMessageBox::Warning);
    g_gui_warningBox->setWindowTitle(GetLangStr(671));
    g_gui_warningBox->setText(GetLangStr(160));
    Plat_ExecBox(*g_gui_warningBox);
}

int check_app_run() {
    const int rc = Folders_TakeRunLock();
    // Only 2 means the lock is held elsewhere; it is reported to the caller as 1, other results
    // pass through unchanged.
    if (rc != 2) return rc;
    // Another instance runs. This start must change nothing of it: the texts
    // are read without creating or writing any file, and nothing is logged.
    Plat_ShowBox(QMessageBox::Warning, ReadLangTextQuiet(671), ReadLangTextQuiet(476));
    return 1;
}
