// Pipeline set-up, session-state switches of the test pages,
// work-mode requests to the touch threads, the
// partner application's auto-start, the volume query and test statistics.
#include "pipeline/PipelineSetup.h"

#include "store/Folders.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "pipeline/Injection.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "pipeline/SocketServer.h"
#include "pipeline/ThreadTable.h"
#include "pipeline/BoardWake.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>

// A request is a flag with a value beside it. The value is stored first and the flag raised with
// release order, so a thread that reads the flag with an acquire load also sees the matching mode.
std::atomic<int> g_nSwitchWorkModeReq{0}, g_nSwitchWorkModeValue{3};
std::atomic<int> g_nSwitchOEMWorkModeReq{0}, g_nSwitchOEMWorkModeValue{3};
std::atomic<int> g_nSwitchTouchModeReq{0};
std::atomic<int> g_nSwitchTouchModeResult{0};
std::atomic<int> g_nMultiIRTestFlag{0};

namespace {
// Down points counted for one pen, with the ticks of the first and last of them. speed keeps the
// latest result and survives when the count is cleared.
struct PENSPEED {
    int count, first, last, speed;
};
PENSPEED g_astPenSpeed[MAX_PEN_NUM];
// Sums of the distances from the first point of a touch rather than of raw positions, so the mean
// tells how far the contact drifted from where it landed.
struct OFFSETSUM {
    int count;
    long sumX, sumY;
    POINTINT first;
};
OFFSETSUM g_astOffset[12];
int g_anPenWord[MAX_PEN_NUM];
int g_nDClickTime = 0, g_nDClickOffset = 0;
}  // namespace

// Leaves the two work-mode values alone: the switch functions store a fresh value before they
// raise the flag again.
void PipelineSetup_Reset() {
    memset(g_astPenSpeed, 0, sizeof(g_astPenSpeed));
    memset(g_astOffset, 0, sizeof(g_astOffset));
    g_nSwitchWorkModeReq = 0;
    g_nSwitchOEMWorkModeReq = 0;
    g_nSwitchTouchModeReq = 0;
    g_nSwitchTouchModeResult = 0;
    g_nMultiIRTestFlag = 0;
}

// Brings up the shared tables in a fixed order and returns the result of the last step,
// InitCommBoardInfoSharedMemory. The settings must be loaded before the call, because the portable
// switch and the partner-edition test are read from them.
int PubInit() {
    const char* fn = "PubInit";
    if (g_stCfgCommon.portable != 0) g_nEnableMT = 0;
    else InitMT();
    GetOSVersion();
    DebugLog(LOG_PUB, fn, 6, "%s", g_strOSVersion);
    int w = 0, h = 0;
    Pub_GetMaxResolution(&w, &h);
    g_nDuplicateDisplay = 0;  // the duplicate-display aspect correction is off on Linux
    DebugLog(LOG_PUB, fn, 6, "max resolution: width[%d], height[%d]", w, h);
    // The flash-burning and light-test switches are cleared only in the
    // pipeline's own view of the settings: start-up reads "COMMON/writeflash"
    // after this to decide whether to scan, and the tray menu offers the
    // burn and light-test entries by them. The pipeline here shares the
    // program's settings and reads neither switch, so the program's values stay.
    DebugLog(LOG_PUB, fn, 6, "writeflash:%d, lighttest:%d kept for the tray menu", g_stCfgCommon.writeflash,
             g_stCfgLightTest.lighttest);
    DebugLog(LOG_PUB, fn, 6, "Driver version:%s", g_szDriverVersion);
    DebugLog(LOG_PUB, fn, 6, "g_nManufacture=%d, g_nLanguage=%d, g_nSupportOEMBoard=%d, g_nSupportOEMSoftware=%d, g_nHotKeyFlag=%d",
             g_nManufacture, g_nLanguage, g_nSupportOEMBoard, g_nSupportOEMSoftware, g_nHotKeyFlag);
    {
        // The inner braces end the turn as soon as the pen-up flags are set, so it is not held
        // through the calibration scan and the shared-memory set-up below.
        CPipelineTurn turn(0, PUB_TURN_TABLES);
        for (int& f : g_nPenUpFlag) f = 1;
    }
    // Unties the calibration records from their boards by setting seq to -1, then flags a record
    // as calibrated at its first point with a non-zero x. With x values 0, 0, 512 the flag is set
    // at k = 2 and the search stops. The loop sets hasCalInfo but does not clear it.
    for (BOARDCALINFO* table : {g_stBoardCalInfo, g_stAutoCalInfo}) {
        for (int i = 0; i < 8; ++i) {
            table[i].seq = -1;
            for (int k = 0; k < 17; ++k) {
                if (table[i].points[k].x != 0) {
                    table[i].hasCalInfo = 1;
                    DebugLog(LOG_PUB, fn, 6, "Seq %d, (%s) has Cal Info!", i, table[i].SN);
                    break;
                }
            }
        }
    }
    VOS_ClearThreadTable();
    memset(g_anPenWord, 0, sizeof(g_anPenWord));
    g_nDClickTime = g_nDClickOffset = 0;
    // This has to follow InitMT at the top, since it overrides g_nEnableMT for the partner edition
    // whatever was set there.
    if (Pub_IsPartnerEdition()) {
        g_nEnableMT = 0;
        CreateShareMemory();
    }
    if (g_nDualMode == 3) g_nTotalConnectNum = 2;
    DebugLog(LOG_PUB, fn, 6, "g_nDualMode=%d, g_nTotalConnectNum=%d", g_nDualMode, g_nTotalConnectNum);
    // The volume is read through pactl when asked (GetSystemVolume); nothing to create here.
    return InitCommBoardInfoSharedMemory();
}

// Puts the boards whose pool slot is 1 into test status; other slots keep their status.
// Pub_EndTestMode is the counterpart.
void Pub_StartTestMode() {
    for (int seq = 0; seq < MAX_BOARD_NUM; ++seq) {
        if (g_cPool.Slot[seq] != 1) continue;
        g_cPool.ConInfo[seq].comStatus = COMSTATUS_TEST;
        DebugLog(LOG_PUB, "Pub_StartTestMode", 6, "Pub_StartTestMode(seq=%d, ComNo=%d)!!!!", seq,
                 g_cPool.ConInfo[seq].comNo);
    }
}

void Pub_EndTestMode() {
    for (int seq = 0; seq < MAX_BOARD_NUM; ++seq) {
        if (g_cPool.Slot[seq] != 1) continue;
        const int comNo = g_cPool.ConInfo[seq].comNo;
        // The pen is released while the board is still in test status. With the two steps swapped,
        // the release would run against a board already back to normal.
        Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 3);
        g_cPool.ConInfo[seq].comStatus = COMSTATUS_NORMAL;
        DebugLog(LOG_PUB, "Pub_EndTestMode", 6, "Pub_EndTestMode(seq=%d, ComNo=%d)!!!!", seq, comNo);
    }
}

// Works on one board, unlike Pub_StartTestMode. Returns 0 when the status was set and 1 when no
// board has this comNo.
int Pub_StartLinearTest(int comNo) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return 1;
    g_cPool.ConInfo[seq].comStatus = COMSTATUS_LINEARTEST;
    DebugLog(LOG_PUB, "Pub_StartLinearTest", 6, "Pub_StartLinearTest(seq=%d, comNo=%d)!!!!", seq, comNo);
    return 0;
}

void Pub_EndLinearTest(int comNo) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    g_cPool.ConInfo[seq].comStatus = COMSTATUS_NORMAL;
    DebugLog(LOG_PUB, "Pub_EndLinearTest", 6, "Pub_EndLinearTest(seq=%d, comNo=%d)!!!!", seq, comNo);
}

// Returns at once with the mode it was given, which does not mean that the board has switched. The
// wake comes after the flag so that a woken thread finds the request. Two calls before the flag is
// picked up leave one request, with the later mode.
int Pub_SwitchWorkMode(int mode) {
    g_nSwitchWorkModeValue = mode;
    g_nSwitchWorkModeReq.store(1, std::memory_order_release);
    BoardWake_All();
    return mode;
}

int Pub_SwitchOEMWorkMode(int mode) {
    g_nSwitchOEMWorkModeValue = mode;
    g_nSwitchOEMWorkModeReq.store(1, std::memory_order_release);
    BoardWake_All();
    return mode;
}

// Carries no value, so raising the flag is the whole request.
void Pub_SwitchTouchMode() {
    g_nSwitchTouchModeReq.store(1, std::memory_order_release);
    BoardWake_All();
}
void Pub_SetTestFlag(int value) { g_nMultiIRTestFlag = value; }
void Pub_ClearTestFlag() { g_nMultiIRTestFlag = 0; }

// The entry is rewritten from empty on each call, so no line of the earlier setting stays behind.
// Returns 0, or -1 when the folder, the open or the write fails.
int Pub_ConfigAppAutoStart(int enable) {
    // The "Tessboard" Run value becomes an XDG autostart entry of that name;
    // disabling keeps the entry with an empty command, hidden.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart";
    if (!QDir().mkpath(dir)) {
        DebugLog(LOG_PUB, "Pub_ConfigAppAutoStart", 3, "open regedit failed");
        return -1;
    }
    QFile f(dir + "/Tessboard.desktop");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        DebugLog(LOG_PUB, "Pub_ConfigAppAutoStart", 3, "open regedit failed");
        return -1;
    }
    // applicationFilePath needs the application object; without one the path stays empty.
    QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    QByteArray text = "[Desktop Entry]\nType=Application\nName=Tessboard\n";
    // Backslashes are doubled before the other characters are escaped, otherwise the ones added
    // for those would be doubled too: a$b has to become a\$b.
    if (enable) {
        // Exec quoting: the path in double quotes with \ " ` $ escaped.
        program.replace("\\", "\\\\").replace("\"", "\\\"").replace("`", "\\`").replace("$", "\\$");
        text += "Exec=\"" + program.toUtf8() + "\"\n";
        DebugLog(LOG_PUB, "Pub_ConfigAppAutoStart", 6, "enable app to autostart");
    } else {
        text += "Exec=\nHidden=true\n";
        DebugLog(LOG_PUB, "Pub_ConfigAppAutoStart", 6, "disable app to autostart");
    }
    if (f.write(text) != text.size()) {
        DebugLog(LOG_PUB, "Pub_ConfigAppAutoStart", 3, "operation failed");
        return -1;
    }
    return 0;
}

// Runs pactl and waits up to two seconds for it, so the calling thread can block that long. On
// failure it returns false and leaves *pVolume untouched.
bool GetSystemVolume(int* pVolume) {
    if (!pVolume) return false;
    QProcess p;
    p.start(QStringLiteral("pactl"), QStringList() << "get-sink-volume" << "@DEFAULT_SINK@");
    if (!p.waitForFinished(2000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        DebugLog(LOG_PUB, "GetSystemVolume", 3, "GetDefaultAudioEndpoint");
        return false;
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The first number followed by a percent sign is taken, so with unequal channels the one
    // listed first decides: 40% and 60% give 40.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)%")).match(out);
    if (!m.hasMatch()) {
        DebugLog(LOG_PUB, "GetSystemVolume", 3, "volume read failed");
        return false;
    }
    // PulseAudio may amplify past 100 %; the volume is a percentage of the full scale
    *pVolume = std::min(m.captured(1).toInt(), 100);
    DebugLog(LOG_PUB, "GetSystemVolume", 6, "Volume:%d", *pVolume);
    return true;
}

// With compute 1 it closes the count and returns the speed; with other values it records the point
// and returns -1. -1 also stands for bad arguments and for a count of zero.
int Pub_CalcPenDownSpeed(int pen, int penType, int compute) {
    if (pen < 0 || pen >= MAX_PEN_NUM || penType < 0 || compute < 0) return -1;
    PENSPEED& s = g_astPenSpeed[pen];
    if (compute == 1) {
        if (s.count > 0) {
            const int span = Pub_TickDiff(s.last, s.first);
            // Points per second: 50 points within 400 ms give 50 * 1000 / 400 = 125. A single
            // point has a span of 0 and yields 0 instead of a division by zero.
            const int speed = span > 0 ? static_cast<int>(static_cast<long>(s.count) * 1000 / span) : 0;
            DebugLog(LOG_PUB, "Pub_CalcPenDownSpeed", 6, "pen[%d] counts[%d] in [%d]ms, speed[%d]", pen, s.count, span,
                     speed);
            s = PENSPEED{0, 0, 0, speed};
            return speed;
        }
        return -1;
    }
    const int now = Pub_GetTickMs();
    if (penType == PENTYPE_DOWN) {
        if (s.count++ == 0) s.first = now;
        s.last = now;
    } else if (penType == PENTYPE_UP) {
        // Lifting the pen drops the running count, so the speed has to be asked for before the up
        // event arrives here.
        s = PENSPEED{0, 0, 0, s.speed};
    }
    return -1;
}

// Gathers down points per MTPenID and writes the mean drift on the up event. pOffsets is indexed
// by MTPenID, so it needs room for twelve entries. A return of 0 means the point was accepted, not
// that an offset was written.
int Pub_CalcTestPointOffset(const TESTPOINTINFO* p, CALPOINT* pOffsets) {
    if (!p || !pOffsets || p->MTPenID < 0 || p->MTPenID > 11) return -1;
    OFFSETSUM& o = g_astOffset[p->MTPenID];
    if (p->penType == PENTYPE_DOWN) {
        if (o.count == 0) {
            o.first = POINTINT{p->pixX, p->pixY};
            o.sumX = o.sumY = 0;
        }
        // With pixX values 100, 102 and 104 the distances are 0, 2 and 4, so the up event reports
        // 6 / 3 = 2.
        o.sumX += p->pixX - o.first.x;
        o.sumY += p->pixY - o.first.y;
        ++o.count;
    } else if (p->penType == PENTYPE_UP) {
        if (o.count > 0) {
            pOffsets[p->MTPenID].x = static_cast<int>(o.sumX / o.count);
            pOffsets[p->MTPenID].y = static_cast<int>(o.sumY / o.count);
        }
        // A zero count makes the next down point the new reference.
        o.count = 0;
    }
    return 0;
}
