// Settings act on the next stroke of a connected board, without a restart:
// a simulated IR HID board found by the real scan thread, its strokes read by
// its read thread and turned into input on the recording backend, while the
// settings window changes a setting and applies it between two strokes.
#include "tests/devices/BoardFixture.h"

#include "store/Folders.h"
#include "gui/PageFrame.h"
#include "app/RiduDodizOvor.h"
#include "pipeline/AppBridge.h"
#include "platform/Prompt.h"
#include "settings/SetConfigDetail.h"

#include <QAbstractButton>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>
#include <cstdio>

namespace {
class CLiveSettings : public CBoardTest {
protected:
    void SetUp() override {
        CBoardTest::SetUp();
        // a user file for the window's save
        memcpy(m_szOldConfigPath, g_szConfigPath, sizeof(m_szOldConfigPath));
        snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(m_cfgDir.path()).constData());
        QFile f(m_cfgDir.path() + "/serverconfig.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[COMMON]\nenabletouch=1\n");
        Plat_SetPrompt(&m_prompt);
    }
    void TearDown() override {
        Plat_SetPrompt(nullptr);
        memcpy(g_szConfigPath, m_szOldConfigPath, sizeof(m_szOldConfigPath));
        g_gui_bPageOpen = 0;
        CBoardTest::TearDown();
    }
    // Opens the settings window, changes one widget and presses Apply.
    void Apply(const std::function<void(SetConfigDetail&)>& change) {
        SetConfigDetail w;
        w.show();
        g_gui_bPageOpen = 1;
        change(w);
        w.findChild<QAbstractButton*>("applyBtn")->click();
        w.close();
        EXPECT_TRUE(m_prompt.Entries().empty()) << "no box: the save worked";
    }
    static QAbstractButton* Button(SetConfigDetail& w, const char* name) {
        auto* p = w.findChild<QAbstractButton*>(QString::fromLatin1(name));
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    QString UserFileText() const {
        QFile f(m_cfgDir.path() + "/serverconfig.dat");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Connects one irhid board through the scan thread.
    boardsim::CSimHidBoard& Connect() {
        g_nDeviceScanPeriodMs = 100;
        auto& b = Plug("irhid", "live");
        EXPECT_EQ(DeviceScan_Start(), 1);
        EXPECT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 15000));
        return b;
    }
    // Plays one stroke to its end and gives the events it caused.
    CRecordingPrompt m_prompt;
    QTemporaryDir m_cfgDir;
    char m_szOldConfigPath[sizeof(g_szConfigPath)];

    std::vector<std::string> Play(boardsim::CSimHidBoard& b, const std::vector<boardsim::STROKEPOINT>& stroke) {
        m_input.Clear();
        const int before = b.Engine().TouchReports();
        b.Engine().SetStroke(stroke, false);
        EXPECT_TRUE(WaitFor([&] { return b.Engine().TouchReports() - before >= static_cast<int>(stroke.size()); },
                            15000));
        // the lift is the stroke's last report: on the clock, everything it
        // causes (the pen's release, a click's pauses) is done well within 500 ms
        RunFor(500);
        return Events();
    }
    // A stroke that stayed one stroke: one press, one release.
    static std::vector<std::string> OneStroke(const std::vector<std::string>& ev) {
        EXPECT_EQ(CountOf(ev, "LEFTDOWN"), 1);
        EXPECT_EQ(CountOf(ev, "LEFTUP"), 1);
        return ev;
    }
    static int CountOf(const std::vector<std::string>& ev, const char* what) {
        int n = 0;
        for (const std::string& e : ev) n += e.find(what) != std::string::npos ? 1 : 0;
        return n;
    }
    static std::vector<std::pair<int, int>> Moves(const std::vector<std::string>& ev) {
        std::vector<std::pair<int, int>> v;
        for (const std::string& e : ev) {
            int x = 0, y = 0;
            if (sscanf(e.c_str(), "SetCursorPos(%d,%d)", &x, &y) == 2) v.emplace_back(x, y);
        }
        return v;
    }
    static std::vector<boardsim::STROKEPOINT> Script(const char* name) {
        std::vector<boardsim::STROKEPOINT> v;
        EXPECT_EQ(boardsim::LoadScript(name, v), 0);
        return v;
    }
    // A slow line: 300 points 50 units apart, closer than the smoothing radius.
    static std::vector<boardsim::STROKEPOINT> SlowLine() {
        std::vector<boardsim::STROKEPOINT> v;
        for (int i = 0; i < 300; ++i) v.push_back({20000 + 50 * i, 32768, 1});
        v.push_back({20000 + 50 * 299, 32768, 0, 300});
        return v;
    }
    // A touch held still at the centre for 800 ms, then lifted.
    static std::vector<boardsim::STROKEPOINT> Hold() {
        std::vector<boardsim::STROKEPOINT> v;
        for (int i = 0; i < 80; ++i) v.push_back({32768, 32768, 1, 10});
        v.push_back({32768, 32768, 0, 300});
        return v;
    }
};
}  // namespace

TEST_F(CLiveSettings, TouchOffSilencesTheNextStrokeAndOnBringsItBack) {
    auto& b = Connect();
    const auto line = Script("line");
    auto ev = Play(b, line);
    EXPECT_EQ(CountOf(ev, "LEFTDOWN"), 1);
    EXPECT_EQ(CountOf(ev, "LEFTUP"), 1);

    Apply([](SetConfigDetail& w) { Button(w, "closeFingerRadioBtn")->click(); });
    EXPECT_EQ(g_nEnableTouch, 0);
    EXPECT_TRUE(UserFileText().contains("enabletouch=0"));
    ev = Play(b, line);
    EXPECT_EQ(CountOf(ev, "LEFTDOWN"), 0);
    EXPECT_EQ(CountOf(ev, "SetCursorPos"), 0);

    Apply([](SetConfigDetail& w) { Button(w, "openFingerRadioBtn")->click(); });
    ev = Play(b, line);
    EXPECT_EQ(CountOf(ev, "LEFTDOWN"), 1);
    EXPECT_EQ(CountOf(ev, "LEFTUP"), 1);
}

// Each of the three switches, used while the board holds the button down in
// mid-stroke (it goes on reporting, never lifting), lets the button go at
// once; touch back on, the same stroke presses it again.
TEST_F(CLiveSettings, EverySwitchOfTouchLetsAHeldButtonGoAtOnce) {
    RiduDodizOvor tray;
    struct SWITCH {
        const char* name;
        std::function<void(int on)> set;
    };
    const SWITCH switches[] = {
        {"settings window",
         [this](int on) {
             Apply([on](SetConfigDetail& w) { Button(w, on ? "openFingerRadioBtn" : "closeFingerRadioBtn")->click(); });
         }},
        {"partner application 1425/250",
         [&tray](int on) {
             WMMSG m;
             m.nMsg = UM_WBCOMMANDMSG;
             m.wParam = 250;
             m.lParam = on;
             tray.WmEvent(m);
         }},
        {"tray entry",
         [&tray](int on) {
             ASSERT_NE(g_nEnableTouch, on);
             tray.DealWithTouchSupport();
         }},
    };
    auto& b = Connect();
    auto circle = Script("circle");
    circle.pop_back();  // never lifted
    b.Engine().SetStroke(circle, true);
    for (const SWITCH& s : switches) {
        SCOPED_TRACE(s.name);
        m_input.Clear();
        ASSERT_TRUE(WaitFor([this] { return CountOf(Events(), "LEFTDOWN") == 1 && Events().size() > 20; }, 5000));
        ASSERT_EQ(CountOf(Events(), "LEFTUP"), 0);
        s.set(0);
        EXPECT_EQ(g_nEnableTouch, 0);
        EXPECT_EQ(CountOf(Events(), "LEFTUP"), 1) << "the button is let go at once";
        const size_t n = Events().size();
        RunFor(300);
        EXPECT_EQ(Events().size(), n) << "the board's reports reach nothing while touch is off";
        s.set(1);
        EXPECT_EQ(g_nEnableTouch, 1);
    }
}

TEST_F(CLiveSettings, RightClickSettingDecidesWhatAHoldGives) {
    auto& b = Connect();
    // 1: one right click and no left press; 0: no right click, the hold is
    // one left press that ends with the button up
    for (const int rightclick : {1, 0, 1}) {
        SCOPED_TRACE(rightclick);
        Apply([rightclick](SetConfigDetail& w) { Button(w, "rightClickCheckBox")->setChecked(rightclick == 1); });
        ASSERT_EQ(g_stCfgCommon.rightclick, rightclick);
        // the holds lie further apart than the double-click time (2000 ms),
        // else a second one at the same place is a double click
        RunFor(2500);
        const auto ev = Play(b, Hold());
        EXPECT_EQ(CountOf(ev, "RIGHTDOWN"), rightclick);
        EXPECT_EQ(CountOf(ev, "RIGHTUP"), rightclick);
        if (rightclick == 1) {
            EXPECT_EQ(CountOf(ev, "LEFTDOWN"), 0);
        } else {
            EXPECT_EQ(CountOf(ev, "LEFTDOWN"), 1);
            EXPECT_EQ(CountOf(ev, "LEFTUP"), 1);
            std::string last;
            for (const std::string& e : ev)
                if (e.find("LEFTDOWN") != std::string::npos || e.find("LEFTUP") != std::string::npos) last = e;
            EXPECT_NE(last.find("LEFTUP"), std::string::npos);
        }
    }
}

TEST_F(CLiveSettings, SlowSmoothingChangesTheRecordedPath) {
    auto& b = Connect();
    const auto line = SlowLine();
    auto setSlider = [this](int v) {
        Apply([v](SetConfigDetail& w) { w.findChild<QSlider*>("slowLMDSlider")->setValue(v); });
        ASSERT_EQ(g_stCfgCommon.slowsmoothLMD, v);
    };
    // 0: no smoothing, every point where the board put it
    setSlider(0);
    const auto exact = Moves(OneStroke(Play(b, line)));
    ASSERT_GE(exact.size(), 250u);
    for (const auto& m : exact) EXPECT_NEAR(m.second, 540, 1);
    // 10: the last points within the radius are averaged in, the path trails the touch
    setSlider(10);
    const auto smooth = Moves(OneStroke(Play(b, line)));
    ASSERT_GE(smooth.size(), 250u);
    EXPECT_NE(smooth, exact);
    int lagging = 0;
    for (size_t i = 10; i < smooth.size() && i < exact.size(); ++i) lagging += smooth[i].first <= exact[i].first - 2 ? 1 : 0;
    EXPECT_GE(lagging, 150);
    // back to 0: the next stroke is exact again
    setSlider(0);
    EXPECT_EQ(Moves(OneStroke(Play(b, line))), exact);
}
