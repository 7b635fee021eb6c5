#pragma once
// A small multi-IR frame for the views: emitters numbered bottom, right, top,
// left; receivers on each side see a window of the emitters on the opposite
// side (neighbouring windows overlap by a few emitters, so most emitters are
// seen by two receivers and the ends of a side by one). Value fixtures write
// the two value tables the way the device test does, under their lock.
#include "store/ConfigAccess.h"
#include "app/Startup.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "diagnostics/MultiIRTest.h"
#include "irengine/IrEngine.h"
#include "pipeline/Screens.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>
#include <mutex>
#include <string>

struct FRAMESPEC {
    int send[4];   // emitters per side: bottom, right, top, left
    int recv[4];   // receivers per side
    int pcb[4];    // PCBs per side
};

// The default fixture frame: 64 emitters, 14 receivers.
inline FRAMESPEC SmallFrame() { return FRAMESPEC{{20, 12, 20, 12}, {4, 3, 4, 3}, {2, 1, 2, 1}}; }

inline void BuildRecord(MULTIIRTYPEINFO& r, const FRAMESPEC& f, int mirroring = 0) {
    r = MULTIIRTYPEINFO{};
    int start[4], end[4], at = 0;
    for (int s = 0; s < 4; ++s) {
        start[s] = at;
        end[s] = at + f.send[s] - 1;
        at += f.send[s];
    }
    r.totalSendNum = r.totalSendNum2 = at;
    r.mirroring = mirroring;
    r.bottomStart = start[0], r.bottomEnd = end[0], r.rightStart = start[1], r.rightEnd = end[1];
    r.topStart = start[2], r.topEnd = end[2], r.leftStart = start[3], r.leftEnd = end[3];
    r.bottomRecvNum = f.recv[0], r.rightRecvNum = f.recv[1], r.topRecvNum = f.recv[2], r.leftRecvNum = f.recv[3];
    r.bottomPcbNum = f.pcb[0], r.rightPcbNum = f.pcb[1], r.topPcbNum = f.pcb[2], r.leftPcbNum = f.pcb[3];
    int* pcbStart[4] = {r.bottomPcbStart, r.rightPcbStart, r.topPcbStart, r.leftPcbStart};
    int* pcbEnd[4] = {r.bottomPcbEnd, r.rightPcbEnd, r.topPcbEnd, r.leftPcbEnd};
    for (int s = 0; s < 4; ++s)
        for (int p = 0; p < f.pcb[s]; ++p) {
            pcbStart[s][p] = start[s] + p * f.send[s] / f.pcb[s];
            pcbEnd[s][p] = start[s] + (p + 1) * f.send[s] / f.pcb[s] - 1;
        }
    // Receivers of side s see the opposite side's emitters.
    const int opposite[4] = {2, 3, 0, 1};
    int k = 0;
    for (int s = 0; s < 4; ++s) {
        const int o = opposite[s], n = f.recv[s], E = f.send[o];
        for (int i = 0; i < n; ++i, ++k) {
            int lo = start[o] + i * E / n - 3, hi = start[o] + (i + 1) * E / n - 1 + 3;
            lo = lo < start[o] ? start[o] : lo;
            hi = hi > end[o] ? end[o] : hi;
            r.rangeStart[k] = lo;
            r.rangeEnd[k] = hi;
            r.rangeSize[k] = hi - lo + 1;
        }
    }
    r.totalRecvNum = k;
}

// Every receiver inside the tables sees every emitter of its range at value v (both tables).
inline void FillHealthy(const MULTIIRTYPEINFO& r, int v = 2000) {
    std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
    for (int j = 0; j < MULTIIR_TABLE_RCV; ++j) {
        g_mapMultiIRCurValue[j].clear();
        g_mapMultiIRBasicValue[j].clear();
    }
    for (int j = 0; j < r.totalRecvNum && j < MULTIIR_TABLE_RCV; ++j)
        for (int s = r.rangeStart[j]; s <= r.rangeEnd[j]; ++s) {
            g_mapMultiIRCurValue[j][s] = v;
            g_mapMultiIRBasicValue[j][s] = v;
        }
}
// A dead emitter: about 0 on every receiver that sees it.
inline void KillEmitter(const MULTIIRTYPEINFO& r, int s) {
    std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
    for (int j = 0; j < r.totalRecvNum && j < MULTIIR_TABLE_RCV; ++j)
        if (r.rangeStart[j] <= s && s <= r.rangeEnd[j]) g_mapMultiIRCurValue[j][s] = 3;
}
// A weak receiver: every value at 10 %, its reference taken while weak.
inline void WeakenReceiver(const MULTIIRTYPEINFO& r, int j, int v = 200) {
    std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
    for (int s = r.rangeStart[j]; s <= r.rangeEnd[j]; ++s) {
        g_mapMultiIRCurValue[j][s] = v;
        g_mapMultiIRBasicValue[j][s] = v;
    }
}
inline void SetValue(int j, int s, int cur, int basic) {
    std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
    g_mapMultiIRCurValue[j][s] = cur;
    g_mapMultiIRBasicValue[j][s] = basic;
}

inline void SendMouse(QWidget& w, QEvent::Type type, QPoint pt) {
    QMouseEvent e(type, pt, w.mapToGlobal(pt), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

inline void SaveArtifact(const QImage& img, const QString& name) {
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    EXPECT_TRUE(img.save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name)) << name.toStdString();
}

// How a circle of a view is drawn: 'R' filled red, 'G' green ring, 'g' grey
// ring, '?' none of these (looked up on the grabbed image).
inline char CircleAt(const QImage& img, const QRect& rc) {
    if (!img.valid(rc.center())) return '?';
    const QRgb c = img.pixel(rc.center());
    if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60) return 'R';
    // the ring inside the square; its first row and column may hold a
    // neighbour's ring (an ellipse is drawn one pixel past its box)
    const QRect in = rc.adjusted(1, 1, -1, -1);
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x) {
            if (!img.valid(x, y)) continue;
            const QRgb p = img.pixel(x, y);
            if (qRed(p) == 0 && qGreen(p) == 128 && qBlue(p) == 0) return 'G';
            if (qRed(p) == 128 && qGreen(p) == 128 && qBlue(p) == 128) return 'g';
        }
    return '?';
}

// True when some pixel of the rectangle has the colour.
inline bool HasColour(const QImage& img, const QRect& rc, const QColor& c) {
    for (int y = rc.top(); y <= rc.bottom(); ++y)
        for (int x = rc.left(); x <= rc.right(); ++x)
            if (img.valid(x, y) && img.pixelColor(x, y) == c) return true;
    return false;
}

class CViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        g_gui_nMultiIRDiff = 15;
        g_gui_nMultiIRCompare = 33;
        g_gui_nMultiIRBasic = 500;
        oldX = g_nMainScreenX;
        oldY = g_nMainScreenY;
        g_nMainScreenX = 1024;
        g_nMainScreenY = 768;
        g_gui_nMultiIRMirror = 0;
        BuildRecord(g_gui_stCurMultiIRInfo, SmallFrame());
    }
    void TearDown() override {
        IREngine_ResetAll();
        g_gui_stCurMultiIRInfo = MULTIIRTYPEINFO{};
        g_gui_nMultiIRMirror = 0;
        g_nMainScreenX = oldX;
        g_nMainScreenY = oldY;
        QApplication::processEvents();
    }
    void UseRecord(const FRAMESPEC& f, int mirroring) {
        BuildRecord(g_gui_stCurMultiIRInfo, f, mirroring);
        g_gui_nMultiIRMirror = mirroring;
    }
    CTestEnv env;
    int oldX = 0, oldY = 0;
};
