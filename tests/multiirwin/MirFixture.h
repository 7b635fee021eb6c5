/*
 * Helpers build receiver and emitter records, fill the current and basic value tables from them,
 * and replace the window's device calls with callbacks that count calls and return preset results.
 * The base fixture loads the configuration first, then resets the shared globals, then installs
 * the callbacks, because the reset also resets the device hooks. Tests put their own records into
 * the global type table after that. The state is process-wide, so teardown resets it again for the
 * next test.
 */
#pragma once
// The multi-IR test window and its graph offscreen: a private configuration,
// small multi_ir.dat records, value tables written directly, and the
// window's device calls answered by the test.
#include "store/ConfigAccess.h"
#include "boardservices/ScanControl.h"
#include "app/Startup.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "devices/DeviceRequests.h"
#include "devices/IRMultTest.h"
#include "diagnostics/LightImgWidget.h"
#include "diagnostics/MultiIRImgWidget.h"
#include "diagnostics/MultiIRTest.h"
#include "diagnostics/RecvImgWidget.h"
#include "diagnostics/SendImgWidget.h"
#include "diagnostics/SetLightOpenCloseTime.h"
#include "irengine/IrEngine.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PipelineSetup.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QDir>
#include <QElapsedTimer>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

// Runs the Qt event loop in slices of up to 10 ms until the condition holds or the time is up. The
// condition is evaluated once more for the result, so one that turns true in the last slice still
// counts; it must give the same answer when asked twice.
inline bool MirPumpUntil(const std::function<bool()>& cond, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

inline void MirGrab(QWidget& w, const char* name) {
    // QPixmap::save does not create folders, so the target folder has to exist first.
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    EXPECT_TRUE(w.grab().save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
}

// A record whose receivers each see one run of emitters: receiver k sees
// first[k] .. first[k] + count[k] - 1. One receiver per side unless given.
inline MULTIIRTYPEINFO MirRecord(const char* sub, const QStringList& support, const std::vector<int>& first,
                                 const std::vector<int>& count, int totalSend, int mirroring = 0) {
    MULTIIRTYPEINFO r = MULTIIRTYPEINFO();
    // The record starts zeroed and the last byte is never written, so a name that is too long is
    // cut but stays terminated.
    strncpy(r.subtype, sub, sizeof(r.subtype) - 1);
    r.supportList = support;
    r.totalRecvNum = static_cast<int>(first.size());
    r.totalSendNum = r.totalSendNum2 = totalSend;
    r.mirroring = mirroring;
    for (size_t k = 0; k < first.size(); ++k) {
        r.rangeStart[k] = first[k];
        r.rangeSize[k] = count[k];
        // The end is inclusive: first 16 with count 16 gives 31. A count of 0 puts the end below
        // the start, so loops over the range do nothing.
        r.rangeEnd[k] = first[k] + count[k] - 1;
    }
    const int quarter = r.totalRecvNum / 4;
    r.bottomRecvNum = r.rightRecvNum = r.topRecvNum = quarter;
    // The left side takes the remainder of the division: 6 receivers give 1, 1, 1 and 3.
    r.leftRecvNum = r.totalRecvNum - 3 * quarter;
    r.bottomStart = 0;
    // The sides split the emitters without gaps even when the total is not divisible by 4: 10
    // emitters give 0..1, 2..4, 5..6 and 7..9.
    r.bottomEnd = totalSend / 4 - 1;
    r.rightStart = totalSend / 4;
    r.rightEnd = totalSend / 2 - 1;
    r.topStart = totalSend / 2;
    r.topEnd = 3 * totalSend / 4 - 1;
    r.leftStart = 3 * totalSend / 4;
    r.leftEnd = totalSend - 1;
    r.bottomPcbNum = r.rightPcbNum = r.topPcbNum = r.leftPcbNum = 1;
    r.bottomPcbStart[0] = r.bottomStart, r.bottomPcbEnd[0] = r.bottomEnd;
    r.rightPcbStart[0] = r.rightStart, r.rightPcbEnd[0] = r.rightEnd;
    r.topPcbStart[0] = r.topStart, r.topPcbEnd[0] = r.topEnd;
    r.leftPcbStart[0] = r.leftStart, r.leftPcbEnd[0] = r.leftEnd;
    return r;
}

// R receivers of n emitters each, side by side (receiver k sees k*n .. k*n+n-1).
inline MULTIIRTYPEINFO MirGridRecord(const char* sub, int R, int n) {
    std::vector<int> first, count;
    for (int k = 0; k < R; ++k) {
        first.push_back(k * n);
        count.push_back(n);
    }
    return MirRecord(sub, QStringList() << sub, first, count, R * n);
}

// Writes both value tables for every emitter of every receiver (< 60) of the record.
inline void MirFillValues(const MULTIIRTYPEINFO& r, const std::function<int(int k, int s)>& cur,
                          const std::function<int(int k, int s)>& basic) {
    // All receivers are emptied first, so values from an earlier, larger record cannot remain
    // beside the new ones.
    for (int k = 0; k < MULTIIR_TABLE_RCV; ++k) {
        g_mapMultiIRCurValue[k].clear();
        g_mapMultiIRBasicValue[k].clear();
    }
    for (int k = 0; k < r.totalRecvNum && k < MULTIIR_TABLE_RCV; ++k)
        for (int s = r.rangeStart[k]; s <= r.rangeEnd[k]; ++s) {
            g_mapMultiIRCurValue[k][s] = cur(k, s);
            g_mapMultiIRBasicValue[k][s] = basic(k, s);
        }
}

// The window's device calls, answered from this record of the test.
struct MIRFAKEDEVICE {
    int nStartResult = 0;
    IRMULTTESTINFO info;
    int nStatus = 0;
    int nLineResult = 0;
    int nStarts = 0, nStops = 0, nLineStarts = 0, nSleptMs = 0;
    int nLastInterval = 0;
    void Install() {
        // The callbacks capture this, so the object must stay alive and in place while they are
        // installed.
        MULTIIRTESTDEVICE d;
        d.fnStart = [this](int ms, IRMULTTESTINFO* p) {
            // Failed starts are counted too; the caller's info is filled in only when the preset
            // result is 0.
            ++nStarts;
            nLastInterval = ms;
            if (nStartResult == 0) *p = info;
            return nStartResult;
        };
        d.fnStop = [this] { ++nStops; return 0; };
        d.fnStatus = [this](int* p) { *p = nStatus; };
        d.fnLineStart = [this] { ++nLineStarts; return nLineResult; };
        // Adds up the requested time without waiting, so tests can check it and still run fast.
        d.fnSleep = [this](int ms) { nSleptMs += ms; };
        MultiIRTest_SetDevice(d);
    }
};

// The globals the window and the views share, back to a fresh start.
inline void MirResetGlobals() {
    g_stCfgCommon.needconnect = 0;
    g_gui_bPageOpen = 0;
    g_gui_nIsScanning = 0;
    gui_WidgetType = -1;
    DataFiles_ResetTables();
    DevCtrl_Reset();
    g_gui_stCurMultiIRInfo = MULTIIRTYPEINFO();
    g_gui_nMultiIRMirror = 0;
    g_gui_bMultiIRByteData = 0;
    g_gui_nMultiIRFullScale = 5000;
    g_gui_bSendImgOpen = 0;
    g_gui_bLightTimeOpen = 0;
    memset(g_gui_szMultiIRImgPath, 0, CFG_PATH_SIZE);
    MultiIRFaults_Clear();
    Pub_ClearTestFlag();
    MultiIRImgWidget_SetSaveDialog(nullptr);
    MultiIRTest_ResetDevice();
    for (int k = 0; k < MULTIIR_TABLE_RCV; ++k) {
        g_mapMultiIRCurValue[k].clear();
        g_mapMultiIRBasicValue[k].clear();
    }
}

// A private configuration folder with the shipped data files, read as at start-up.
inline void MirReadConfig() {
    CreateServerConfigIfMissing();
    // ASSERT_EQ returns from the enclosing function on failure, which is why this helper has to
    // return void.
    ASSERT_EQ(SetConfigDirPath(), 0);
    GuiInit();
    ASSERT_EQ(Startup_LoadSettings(), 0);
}

class CMirBase : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        MirReadConfig();
        MirResetGlobals();
        dev.Install();
    }
    void TearDown() override {
        Pub_StopScan();
        MirResetGlobals();
        g_stCfgCommon.needconnect = 1;
    }
    void SetTable(const std::vector<MULTIIRTYPEINFO>& recs) {
        // Overwrites entries from index 0 and leaves later ones in place; the count set below
        // marks where the valid ones end. The list must fit the global array.
        for (size_t i = 0; i < recs.size(); ++i) MultiIRTypeInfo[i] = recs[i];
        g_nMultiIRTypeNum = static_cast<int>(recs.size());
    }
    CTestEnv env;
    // GoogleTest builds a new fixture object for each test, so the counters start at 0 and the
    // results at success.
    MIRFAKEDEVICE dev;
};
