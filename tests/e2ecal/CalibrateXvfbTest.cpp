// A calibration as a user does it, on a private 1920x1080 X display with a
// tray host: touchhub beside `boardsim --family irhid-distorted`, whose flash
// holds a stale straight calibration (save counter 3), so the pointer is far
// off. Tray menu -> calibration -> screen choice -> Calibrate with real input;
// the test finds each target's cross on the screen and plays the finger there
// through the simulator's standard input (then both ends of the left and
// right hotkey strips). Afterwards the board's flash and serverconfig.dat hold
// the 17 points, and the pointer lands within 2 px on a 25-point grid, also
// after a restart on the same flash file. A second board refuses the flash
// write: text 738, the page stays until Esc, the points are in the file; a
// touch in the end zone above its left strip (hotkey flag 2) and the partner
// request 1425/400 bring up the screen choice dialog.
#include "store/IniFile.h"
#include "support/TestEnv.h"
#include "tools/boardsim/BoardSim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/XvfbTray.h"

namespace {
constexpr int kW = 1920, kH = 1080;
constexpr int kTrayX = 200;  // trayer's left edge: away from the grid's corners

void Settle(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

// A wait on touchhub's log files: they grow to megabytes at level 6, so they
// are read every 40 ms rather than in a tight loop.
bool WaitLog(const std::function<bool()>& cond, int ms) {
    return XvfbWaitFor([&] {
        if (cond()) return true;
        Settle(40);
        return false;
    }, ms);
}

// A log's size now: what a later look at the log starts from.
qint64 LogSize(const QString& path) { return QFileInfo(path).size(); }
// Whether the log holds the text in what was written after `from` (only
// that part is read: the logs grow to megabytes).
bool LogSince(const QString& path, qint64 from, const char* text) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    if (f.size() < from) from = 0;  // a new log (a new run)
    f.seek(from);
    return f.readAll().contains(text);
}

// The screen choice dialog (title: text 108 in English or Chinese).
const QStringList kScreenChoiceTitles{QStringLiteral("Calibration"), QStringLiteral("定位")};
TOPLEVEL ScreenChoice(const CXvfbTray& x) { return x.Find(kScreenChoiceTitles); }

// The calibration page: the one window that covers the whole screen.
TOPLEVEL Page(const CXvfbTray& x) {
    for (const TOPLEVEL& t : x.TopLevels())
        if (t.x == 0 && t.y == 0 && t.width == kW && t.height == kH) return t;
    return TOPLEVEL{};
}
bool PageShown(const CXvfbTray& x) { return Page(x).w != 0; }

// Where the target cross is drawn (green, blinking): a horizontal green run
// of at least 50 px with a green vertical line through its middle; the
// progress bar's edges are as long but have no line through them. Read from
// the root window's pixels directly: one look costs a few milliseconds, so
// the green phase of the blink is not missed.
bool FindCross(Display* d, QPoint* pCentre) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, kW, kH, AllPlanes, ZPixmap);
    if (!img) return false;
    bool found = false;
    if (img->bits_per_pixel == 32) {
        auto isGreen = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= kW || y >= kH) return false;
            const uint32_t v = *reinterpret_cast<const uint32_t*>(img->data + static_cast<ptrdiff_t>(y) * img->bytes_per_line + x * 4);
            return (v & 0xFFFFFFu) == 0x00FF00u;
        };
        for (int y = 0; y < kH && !found; ++y) {
            int run = 0;
            for (int x = 0; x <= kW && !found; ++x) {
                if (x < kW && isGreen(x, y)) {
                    ++run;
                    continue;
                }
                if (run >= 50) {
                    const int mid = x - run / 2;
                    for (int m = mid - 2; m <= mid + 2 && !found; ++m)
                        if (isGreen(m, y - 15) && isGreen(m, y + 15) && isGreen(m, y - 5) && isGreen(m, y + 5)) {
                            *pCentre = QPoint(m, y);
                            found = true;
                        }
                }
                run = 0;
            }
        }
    }
    XDestroyImage(img);
    return found;
}

// A screen pixel in the simulator's stroke units (0..65535 across the screen).
int StrokeX(double px) { return static_cast<int>(std::lround(px * 65536.0 / kW)); }
int StrokeY(double py) { return static_cast<int>(std::lround(py * 65536.0 / kH)); }

QPoint RawOf(int sx, int sy) {
    int rx = 0, ry = 0;
    boardsim::IrHidDistortedRaw(sx, sy, &rx, &ry);
    return QPoint(rx, ry);
}

// The 17 points of a flash file written by boardsim ("40: 04 0f ..."):
// block 0x40 byte 0 the save counter, then points 0..4, 0x41 points 5..10,
// 0x42 points 11..16, each x and y big endian.
bool ReadFlashPoints(const QString& path, int* pCounter, QPoint pts[17]) {
    std::vector<uint8_t> blocks[3];
    for (const QString& line : ReadTextFile(path).split('\n')) {
        if (line.startsWith('#') || !line.contains(':')) continue;
        bool ok = false;
        const int n = line.section(':', 0, 0).trimmed().toInt(&ok, 16);
        if (!ok || n < 0x40 || n > 0x42) continue;
        for (const QString& b : line.section(':', 1).split(' ', Qt::SkipEmptyParts))
            blocks[n - 0x40].push_back(static_cast<uint8_t>(b.toInt(nullptr, 16)));
    }
    for (const auto& b : blocks)
        if (b.size() < 25) return false;
    auto at = [&](int blk, int off) {
        const std::vector<uint8_t>& b = blocks[blk];
        return QPoint(b[static_cast<size_t>(off)] << 8 | b[static_cast<size_t>(off) + 1],
                      b[static_cast<size_t>(off) + 2] << 8 | b[static_cast<size_t>(off) + 3]);
    };
    *pCounter = blocks[0][0];
    for (int i = 0; i <= 4; ++i) pts[i] = at(0, 1 + 4 * i);
    for (int i = 5; i <= 10; ++i) pts[i] = at(1, 4 * (i - 5));
    for (int i = 11; i <= 16; ++i) pts[i] = at(2, 4 * (i - 11));
    return true;
}

class CCalibrateOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = XvfbTrayMissing();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        m_exe = m_env.InstallExecutable();
        ASSERT_TRUE(XvfbFirstRun(m_env, m_exe));
        SetSetting("COMMON/debuglevel", 6);
        XVFBTRAYOPTIONS o;
        o.szScreen = "1920x1080x24";
        o.nTrayX = kTrayX;
        o.drop << "TOUCHHUB_SIM_DIR=";
        o.add << "TOUCHHUB_SIM_DIR=" + m_simDir.path();
        ASSERT_TRUE(m_x.Start(m_env.Environment(), o));
    }
    void TearDown() override {
        m_hub.reset();
        m_board.reset();
        m_x.Stop();
    }
    QString Settings() const { return m_env.UserConfigDir() + "/serverconfig.dat"; }
    QString GuiLog() const { return ReadTextFile(m_env.UserConfigDir() + "/debug_gui.txt"); }
    QString GuiFile() const { return m_env.UserConfigDir() + "/debug_gui.txt"; }
    QString PubFile() const { return m_env.UserConfigDir() + "/debug_pub.txt"; }
    QString PubLog() const { return ReadTextFile(PubFile()); }
    void SetSetting(const char* key, int value) {
        CIniFile ini(Settings());
        ini.SetValue(QString::fromLatin1(key), value);
        ASSERT_TRUE(ini.Sync());
    }
    int GuiCount(const char* text) const { return GuiLog().count(QString::fromLatin1(text)); }

    void StartBoard(const QString& flash, const QString& fault = QString()) {
        QStringList args{"--family", "irhid-distorted", "--script", "-", "--dir", m_simDir.path(), "--flash", flash};
        if (!fault.isEmpty()) args << "--fault" << fault;
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"), args, m_x.Env()));
        ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_simDir.path() + "/irhid-distorted.sock"); }, 20000));
    }
    // touchhub started and the board connected (its answer to the partner's query).
    void StartHub() {
        m_hub.reset(new CProc(m_exe, {}, m_x.Env()));
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(XvfbWaitFor([this] { return AskTouchhub() == "reply 1"; }, 90000))
            << GuiLog().right(2000).toStdString();
        // the connection ends with the board's calibration in place
        ASSERT_TRUE(WaitLog([this] { return PubLog().contains("At the end, IsCalibrateOK:"); }, 30000))
            << PubLog().right(2000).toStdString();
        std::printf("[ cal ] touchhub start to the board connected: %lld ms\n", static_cast<long long>(t.elapsed()));
    }
    void StopBoth() {
        m_hub.reset();
        m_board.reset();
    }
    QString Wmsend(const QStringList& args) {
        QProcess p;
        p.setEnvironment(m_env.Environment());
        p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QString AskTouchhub() {
        for (const QString& l : Wmsend({"1425", "225", "0"}).split('\n'))
            if (l.startsWith("reply")) return l;
        return QString();
    }
    // Points for the simulator: "x y down ms" lines on its standard input.
    void Feed(const QString& lines) {
        m_board->m_proc.write(lines.toLatin1());
        m_board->m_proc.waitForBytesWritten(10000);
    }
    // A finger resting on one place (a little jitter) for `samples` reports, then lifted.
    void Touch(int sx, int sy, int samples, int ms) {
        QString s;
        for (int i = 0; i < samples; ++i)
            s += QStringLiteral("%1 %2 1 %3\n").arg(sx + (i % 3) - 1).arg(sy + (i % 2)).arg(ms);
        s += QStringLiteral("%1 %2 0 20\n").arg(sx).arg(sy);
        Feed(s);
    }
    // Where the pointer ends after a short tap at a pixel, parked first at a
    // place no tap maps to: once touchhub let the tap go (its log) and the
    // pointer is up and still.
    POINTERSAMPLE TapAndRead(double px, double py) {
        Display* d = m_x.Dpy();
        XTestFakeMotionEvent(d, -1, 3, 7, CurrentTime);
        XSync(d, False);
        const qint64 from = LogSize(PubFile());
        Touch(StrokeX(px), StrokeY(py), 8, 5);
        EXPECT_TRUE(WaitLog([&] { return LogSince(PubFile(), from, "Pub_PenLeftBoard("); }, 30000))
            << "the tap at " << px << "," << py << " was never let go";
        POINTERSAMPLE last{3, 7, false};
        int still = 0;
        XvfbWaitFor([&] {
            const POINTERSAMPLE s = QueryPointer(d);
            still = (s.x == last.x && s.y == last.y && !s.down && !(s.x == 3 && s.y == 7)) ? still + 1 : 0;
            last = s;
            Settle(15);
            return still >= 2;
        }, 10000);
        return last;
    }
    // A finger on a target until the page took it and moved on (its log). The
    // page takes a target after 51 samples without a 40 ms pause between
    // two; a busy machine can pause the simulator, or touchhub's read
    // thread, that long, and the page then starts counting again. So the
    // finger touches (55 samples, then the lift) and, when the page got all
    // of the touch (its log has a line for each sample, and no new one came
    // for 300 ms) without taking the target, touches again, as a user would,
    // for up to ms. Whether it was taken.
    bool TouchUntilTaken(int sx, int sy, int ms) {
        const qint64 from = LogSize(GuiFile());
        QElapsedTimer t, quiet;
        t.start();
        Touch(sx, sy, 55, 4);
        quiet.start();
        int got = 0;
        while (t.elapsed() < ms) {
            QFile f(GuiFile());
            if (f.open(QIODevice::ReadOnly) && f.size() >= from) {
                f.seek(from);
                const QByteArray added = f.readAll();
                // the page moved to the next target (its step line comes after "Get One Effective Point")
                if (added.contains("Get One Effective Point") && added.contains("GotoNextPoint: m_nAdjustCount=")) return true;
                const int now = added.count("GetCalibratePoint(");
                if (now != got) quiet.restart();
                got = now;
            }
            if (quiet.elapsed() > 300) {
                std::printf("[ cal ] a touch was not taken: again\n");
                Touch(sx, sy, 55, 4);
                quiet.restart();
            }
            Settle(20);  // paces the looks at the log
        }
        return false;
    }
    // The hold-back after a calibration: touches are dropped for 2 s after
    // touchhub ended it (its log); so long is waited from the moment the
    // end is seen in the log, which comes after it.
    void WaitCalibrationHoldBack() {
        ASSERT_TRUE(WaitLog([this] { return PubLog().contains("Pub_EndCalibrate("); }, 30000))
            << "the calibration never ended";
        Settle(2100);
    }
    // Pixel errors of the pointer on the 5 x 5 grid, each one printed when over 2 px.
    std::vector<double> GridErrors() {
        std::vector<double> errs;
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) {
                const double px = 20 + i * ((kW - 40) / 4.0), py = 20 + j * ((kH - 40) / 4.0);
                const POINTERSAMPLE s = TapAndRead(px, py);
                errs.push_back(std::hypot(s.x - px, s.y - py));
                if (errs.back() > 2.0) std::printf("[ cal ] (%.0f,%.0f) -> (%d,%d)\n", px, py, s.x, s.y);
            }
        return errs;
    }
    // Tray icon, first entry (calibration): the screen choice dialog.
    TOPLEVEL OpenScreenChoiceFromTray() { return m_x.OpenFromTray({XK_Down}, kScreenChoiceTitles, 4, 3000); }
    struct RUN {
        QPoint expected[17];     // the raw points fed (strip-less ones 0)
        std::vector<double> msPerTarget;
        QElapsedTimer sinceLast;  // from the last target taken
    };
    // The step count of the page's last step, from its log ("GotoNextPoint:
    // m_nAdjustCount=A,..."): after step A (1..8) the page shows target A.
    int LastStep() const {
        const QString log = GuiLog();
        const QString key = QStringLiteral("GotoNextPoint: m_nAdjustCount=");
        const int at = log.lastIndexOf(key);
        return at < 0 ? 0 : log.mid(at + key.size()).section(',', 0, 0).toInt();
    }
    // The page is up: the first target's cross is found on the screen where
    // the page's layout puts it; each following target is the one the log's
    // step count names. The finger touches each, then the ends of the left
    // and right strips.
    void PlayTargets(RUN* pRun) {
        Display* d = m_x.Dpy();
        for (QPoint& p : pRun->expected) p = QPoint(0, 0);
        // the targets run: centre, then clockwise from the top left
        static const double kFrac[9][2] = {{0.5, 0.5}, {1 / 32., 1 / 32.}, {0.5, 1 / 32.},
                                           {31 / 32., 1 / 32.}, {31 / 32., 0.5}, {31 / 32., 31 / 32.},
                                           {0.5, 31 / 32.}, {1 / 32., 31 / 32.}, {1 / 32., 0.5}};
        const QPoint strips[4] = {{IRHID_STRIP_LEFT_X, IRHID_STRIP_FROM},
                                  {IRHID_STRIP_LEFT_X, IRHID_STRIP_TO},
                                  {IRHID_STRIP_RIGHT_X, IRHID_STRIP_FROM},
                                  {IRHID_STRIP_RIGHT_X, IRHID_STRIP_TO}};
        QPoint cross;
        if (!XvfbWaitFor([&] { return FindCross(d, &cross); }, 15000)) {  // it blinks
            m_x.Screenshot("cal-xvfb-no-cross.png");
            FAIL() << "no cross on the page";
        }
        m_x.Screenshot("cal-xvfb-first-target.png");
        EXPECT_NEAR(cross.x(), kW / 2, 2);
        EXPECT_NEAR(cross.y(), kH / 2, 2);
        for (int t = 0; t < 13; ++t) {
            int sx = 0, sy = 0;
            if (t < 9) {
                const int shown = t == 0 ? 0 : LastStep();
                EXPECT_EQ(shown, t) << "the page shows another target";
                const int k = shown >= 0 && shown < 9 ? shown : t;
                sx = StrokeX((kFrac[k][0] * kW));
                sy = StrokeY((kFrac[k][1] * kH));
            } else {
                if (t == 9) {
                    m_x.WaitStill(2000, 100);
                    m_x.Screenshot("cal-xvfb-strip-target.png");
                }
                sx = strips[t - 9].x();
                sy = strips[t - 9].y();
            }
            pRun->expected[t] = RawOf(sx, sy);
            QElapsedTimer took;
            took.start();
            ASSERT_TRUE(TouchUntilTaken(sx, sy, 60000))
                << "target " << t << " not taken\n" << GuiLog().split('\n').filter(QRegularExpression("Get One|GotoNextPoint|PenLeft|ClearSample|invalid area")).join('\n').right(6000).toStdString();
            pRun->msPerTarget.push_back(static_cast<double>(took.elapsed()));
        }
        // the strip ends were steps 12..15, the last one completing the set
        EXPECT_EQ(LastStep(), 15);
        pRun->sinceLast.start();
    }
    // One calibration slot of serverconfig.dat holds the points (within `tol` raw units).
    bool SettingsHold(const QPoint pts[17], int tol = 0) {
        CIniFile ini(Settings());
        for (int n = 0; n < 6; ++n) {
            bool all = true;
            for (int i = 0; i < 17 && all; ++i) {
                const int x = ini.Value(QStringLiteral("PointInfo%1/px%2").arg(n).arg(i)).toInt();
                const int y = ini.Value(QStringLiteral("PointInfo%1/py%2").arg(n).arg(i)).toInt();
                all = std::abs(x - pts[i].x()) <= tol && std::abs(y - pts[i].y()) <= tol;
            }
            if (all) return true;
        }
        return false;
    }

    CTestEnv m_env;
    QString m_exe;
    QTemporaryDir m_simDir, m_flashDir;
    CXvfbTray m_x;
    std::unique_ptr<CProc> m_board, m_hub;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t k = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(k, v.size() - 1)];
}
}  // namespace

TEST_F(CCalibrateOnX, FromTheTrayTheFlashHoldsTheCalibrationAndThePointerLandsWithinTwoPixels) {
    const QString flash = m_flashDir.path() + "/board.flash";
    StartBoard(flash);
    StartHub();
    // the stale calibration: the pointer is far off on the middle row
    double stale = 0;
    for (double px : {490.0, 1430.0}) {
        const POINTERSAMPLE s = TapAndRead(px, 540);
        stale = std::max(stale, std::hypot(s.x - px, s.y - 540.0));
    }
    EXPECT_GT(stale, 20.0);

    TOPLEVEL dlg = OpenScreenChoiceFromTray();
    ASSERT_NE(dlg.w, 0u) << "the screen choice dialog never showed";
    m_x.ScreenshotStill("cal-xvfb-screen-choice.png");
    m_x.Click(dlg.x + 435, dlg.y + 265);  // the board's Calibrate button
    ASSERT_TRUE(XvfbWaitFor([&] { return PageShown(m_x); }, 30000)) << "no calibration page";
    RUN run;
    PlayTargets(&run);
    if (HasFatalFailure()) return;
    // the success text shows until the flash write is confirmed
    m_x.WaitStill(1000, 50);
    m_x.Screenshot("cal-xvfb-text-103.png");
    int counter = 0;
    QPoint flashPts[17];
    ASSERT_TRUE(XvfbWaitFor([&] { return !PageShown(m_x); }, 60000)) << "the page stayed open";
    const double closeMs = static_cast<double>(run.sinceLast.elapsed());
    ASSERT_TRUE(ReadFlashPoints(flash, &counter, flashPts));
    EXPECT_EQ(counter, 4);
    // the points: 9 screen targets, then both ends of the left and right strips; no level strip, no extras
    for (int i = 0; i < 13; ++i) {
        EXPECT_NEAR(flashPts[i].x(), run.expected[i].x(), 2) << "point " << i;
        EXPECT_NEAR(flashPts[i].y(), run.expected[i].y(), 2) << "point " << i;
    }
    for (int i = 13; i < 17; ++i) EXPECT_EQ(flashPts[i], QPoint(0, 0)) << "point " << i;
    EXPECT_TRUE(SettingsHold(flashPts)) << "no PointInfo slot holds the flash's points";

    // the screen choice dialog stays behind the page: closed with its Close button
    dlg = ScreenChoice(m_x);
    if (dlg.w) m_x.Click(dlg.x + 640, dlg.y + 40);
    ASSERT_TRUE(XvfbWaitFor([&] { return ScreenChoice(m_x).w == 0; }, 20000));
    WaitCalibrationHoldBack();
    std::vector<double> errs = GridErrors();
    const double worstAfter = *std::max_element(errs.begin(), errs.end());
    EXPECT_LE(worstAfter, 2.0);

    // restart both on the same flash file: the board brings its calibration along
    StopBoth();
    StartBoard(flash);
    StartHub();
    std::vector<double> again = GridErrors();
    const double worstAgain = *std::max_element(again.begin(), again.end());
    EXPECT_LE(worstAgain, 2.0);
    // the partner's calibration request opens the screen choice dialog
    Wmsend({"1425", "400", "0"});
    EXPECT_TRUE(XvfbWaitFor([&] { return ScreenChoice(m_x).w != 0; }, 30000)) << "1425 400 opened no dialog";

    errs.insert(errs.end(), again.begin(), again.end());
    double sum = 0;
    for (double m : run.msPerTarget) sum += m;
    std::printf("[ cal ] stale calibration: pointer off by %.1f px\n", stale);
    std::printf("[ cal ] pointer error after calibration (50 samples): largest %.2f px, p99 %.2f px\n",
                *std::max_element(errs.begin(), errs.end()), Percentile(errs, 0.99));
    std::printf("[ cal ] time per target: %.0f ms (55 samples 4 ms apart, then the lift; again until taken)\n",
                sum / static_cast<double>(run.msPerTarget.size()));
    std::printf("[ cal ] last target to the page closed with the flash written: %.0f ms\n", closeMs);
}

TEST_F(CCalibrateOnX, RefusedFlashWriteKeepsThePageUntilEscAndTheEndZoneOpensTheDialog) {
    SetSetting("HOTKEYSET/hotkeyflag", 2);
    StartBoard(m_flashDir.path() + "/refusing.flash", QStringLiteral("02:f0/40:noanswer"));
    StartHub();
    TOPLEVEL dlg = OpenScreenChoiceFromTray();
    ASSERT_NE(dlg.w, 0u) << "the screen choice dialog never showed";
    m_x.Click(dlg.x + 435, dlg.y + 265);
    ASSERT_TRUE(XvfbWaitFor([&] { return PageShown(m_x); }, 30000)) << "no calibration page";
    RUN run;
    PlayTargets(&run);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitLog([&] { return GuiCount("save CalibrateInfo to Flash Error") > 0; }, 60000))
        << "the refused write was never reported";
    // the page stays: watched for 1.5 s after the report (every look, not the last)
    bool stayed = true;
    QElapsedTimer watched;
    watched.start();
    XvfbWaitFor([&] {
        stayed = stayed && PageShown(m_x);
        return !stayed || watched.elapsed() >= 1500;
    }, 60000);
    m_x.Screenshot("cal-xvfb-text-738.png");
    EXPECT_TRUE(stayed && PageShown(m_x)) << "the page closed after a refused flash write";
    QPoint pts[17];
    for (int i = 0; i < 17; ++i) pts[i] = i < 13 ? run.expected[i] : QPoint(0, 0);
    // the mean of the jittered samples lies within a unit or two of the place touched
    EXPECT_TRUE(SettingsHold(pts, 2)) << "the points are not in serverconfig.dat";
    // Esc ends the page (about a second of text 102)
    ASSERT_TRUE(m_x.WaitFocus(Page(m_x))) << "the page never took the keys";
    m_x.Key(XK_Escape);
    EXPECT_TRUE(XvfbWaitFor([&] { return !PageShown(m_x); }, 40000)) << "Esc did not end the page";

    // the end zone above the left strip (key 48) opens the screen choice dialog
    dlg = ScreenChoice(m_x);
    if (dlg.w) m_x.Click(dlg.x + 640, dlg.y + 40);
    ASSERT_TRUE(XvfbWaitFor([&] { return ScreenChoice(m_x).w == 0; }, 20000));
    WaitCalibrationHoldBack();
    Touch(300, 1000, 8, 5);
    EXPECT_TRUE(XvfbWaitFor([&] { return ScreenChoice(m_x).w != 0; }, 30000)) << "the end zone opened no dialog";
}
