// Touch switched off while a board's press and moves still wait in its
// output queue: a board found by the real scan and read by its real thread
// presses while another output of the same board (a click's pause, played
// by another thread) still holds its queue, so its press and first moves are
// queued and not yet played when touch goes off through one of its three
// switches (the settings window's Apply, the tray entry, the partner
// application's 1425/250 0). Once everything has played, the last event of
// every button and contact is a release; the board goes on reporting and
// nothing presses again until touch is switched on; then a new press works.
// A board unplugged with its press queued ends released the same way.
// All on the virtual clock: "queued and not yet played" is a state the
// clock holds, never a race.
#include "tests/devices/BoardFixture.h"

#include "devices/EmHid.h"
#include "devices/IRMultHid.h"

#include "app/RiduDodizOvor.h"
#include "gui/PageFrame.h"
#include "pipeline/AppBridge.h"
#include "pipeline/OrderedOutput.h"
#include "platform/Prompt.h"
#include "settings/SetConfigDetail.h"
#include "store/Folders.h"
#include "tools/boardsim/BoardSimEm.h"
#include "tools/boardsim/BoardSimIrMult.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>

namespace {
// Every family's script has the same phases on the clock (10 ms a report):
// a press at 0 held for 2 s (the board reporting all the while), then
// nothing pressed (lifted, or the EM pen hovering) until 6 s, then a second
// press for 0.5 s and its lift.
constexpr int kFirstPressSteps = 200;
constexpr int kSecondPressAtMs = 6000;
constexpr int kSecondPressSteps = 50;

// What the desktop holds after the events: mouse buttons ("left", "right",
// "middle", "vleft" for the virtual mouse) and touch contacts ("contact N").
// Presses counts every event that takes hold of something not held.
struct HOLDS {
    std::set<std::string> held;
    int presses = 0;
};
HOLDS Holds(const std::vector<std::string>& ev) {
    HOLDS h;
    auto take = [&h](const std::string& what) {
        if (h.held.insert(what).second) ++h.presses;
    };
    for (const std::string& e : ev) {
        if (e.compare(0, 12, "mouse_event(") == 0) {
            for (const char* b : {"LEFT", "RIGHT", "MIDDLE"}) {
                std::string name(b);
                for (char& c : name) c = static_cast<char>(tolower(c));
                if (e.find(std::string(b) + "DOWN") != std::string::npos) take(name);
                if (e.find(std::string(b) + "UP") != std::string::npos) h.held.erase(name);
            }
        } else if (e.compare(0, 9, "LeftDown(") == 0) {
            take("vleft");
        } else if (e.compare(0, 7, "LeftUp(") == 0) {
            h.held.erase("vleft");
        } else if (e.compare(0, 11, "Mt_Contact(") == 0) {
            take("contact " + std::to_string(atoi(e.c_str() + 11)));
        } else if (e.compare(0, 11, "Mt_Liftoff(") == 0) {
            h.held.erase("contact " + std::to_string(atoi(e.c_str() + 11)));
        }
    }
    return h;
}

std::string Text(const std::set<std::string>& s) {
    std::string t;
    for (const std::string& e : s) t += e + "; ";
    return t;
}

// An IR pen: 2 s down along y 30000, lifted until 6 s, then a short stroke;
// fast enough that no hold for a right click holds its press back.
std::vector<boardsim::STROKEPOINT> IrPenScript() {
    std::vector<boardsim::STROKEPOINT> v;
    for (int i = 0; i < kFirstPressSteps; ++i) v.push_back({2000 + 300 * i, 30000, 1});
    v.push_back({2000 + 300 * kFirstPressSteps, 30000, 0, kSecondPressAtMs - 10 * kFirstPressSteps});
    for (int i = 0; i < kSecondPressSteps; ++i) v.push_back({10000 + 300 * i, 40000, 1});
    v.push_back({10000 + 300 * kSecondPressSteps, 40000, 0, 300});
    return v;
}

// An EM pen: 2 s down, then hovering (it never falls quiet) until 6 s, down
// again for 0.5 s, then hovering on.
std::vector<boardsim::EMSTEP> EmPenScript() {
    std::vector<boardsim::EMSTEP> v;
    const int steps = kSecondPressAtMs / 10 + kSecondPressSteps + 100;
    for (int i = 0; i < steps; ++i) {
        boardsim::EMSTEP s;
        const bool second = i >= kSecondPressAtMs / 10 && i < kSecondPressAtMs / 10 + kSecondPressSteps;
        s.pen = i < kFirstPressSteps || second ? boardsim::EmPen::Down : boardsim::EmPen::Hover;
        s.x = 20000 + 10 * i;
        s.y = 30000;
        v.push_back(s);
    }
    return v;
}

// Two fingers on a multi-touch IR frame: 2 s down, lifted until 6 s, then
// two fingers again for 0.5 s and lifted.
std::vector<boardsim::IRMSTEP> TwoFingerScript() {
    std::vector<boardsim::IRMSTEP> v;
    auto step = [&v](int down, int x, int delayMs) {
        boardsim::IRMSTEP s;
        s.contacts = {{0, down, x, 24000}, {1, down, x, 40000}};
        s.delayMs = delayMs;
        v.push_back(s);
    };
    for (int i = 0; i < kFirstPressSteps; ++i) step(1, 16000 + 20 * i, 0);
    step(0, 16000 + 20 * kFirstPressSteps, kSecondPressAtMs - 10 * kFirstPressSteps);
    for (int i = 0; i < kSecondPressSteps; ++i) step(1, 30000 + 40 * i, 0);
    step(0, 30000 + 40 * kSecondPressSteps, 300);
    return v;
}

class CQueuedOutputTest;
class CTouchOffQueued;
struct FAMILY {
    const char* name;
    // Plugs the board idle; the returned function starts its script.
    std::function<std::function<void()>(CQueuedOutputTest&)> plug;
    bool touchDevice;  // the contacts go to the touch device (multi-touch output on)
};
struct SWITCH {
    const char* name;
    // Switches touch off (0) or on (1) through the real entry point.
    std::function<void(CQueuedOutputTest&, int on)> set;
};
struct QUEUEDCASE {
    FAMILY family;
    SWITCH sw;
};
void PrintTo(const QUEUEDCASE& c, std::ostream* os) { *os << c.family.name << " / " << c.sw.name; }
void PrintTo(const FAMILY& f, std::ostream* os) { *os << f.name; }

class CQueuedOutputTest : public CBoardTest {
public:
    void SetUp() override {
        CBoardTest::SetUp();
        EMHID_ResetPairState();
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
        g_nDeviceScanPeriodMs = 100;
        // a user file for the settings window's save
        memcpy(m_szOldConfigPath, g_szConfigPath, sizeof(m_szOldConfigPath));
        snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(m_cfgDir.path()).constData());
        QFile f(m_cfgDir.path() + "/serverconfig.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[COMMON]\nenabletouch=1\n");
        Plat_SetPrompt(&m_prompt);
    }
    void TearDown() override {
        if (m_holder.joinable()) m_vclock.Join(m_holder);
        Plat_SetPrompt(nullptr);
        memcpy(g_szConfigPath, m_szOldConfigPath, sizeof(m_szOldConfigPath));
        g_gui_bPageOpen = 0;
        CBoardTest::TearDown();
        EMHID_ResetPairState();
    }
    std::function<void()> PlugStroke(const char* family, std::vector<boardsim::STROKEPOINT> stroke) {
        auto& b = Plug(family, "queued");
        m_pBoard = &b;
        return [&b, stroke] { b.Engine().SetStroke(stroke, false); };
    }
    std::function<void()> PlugEm(const char* family, const std::vector<boardsim::EMSTEP>& steps) {
        boardsim::BOARDDESC desc = *boardsim::FindFamily(family);
        std::vector<boardsim::STROKEPOINT> stroke;
        boardsim::EmInstall(desc, steps, stroke);
        auto& b = Plug(family, "queued", &desc);
        m_pBoard = &b;
        return [&b, stroke] { b.Engine().SetStroke(stroke, false); };
    }
    std::function<void()> PlugIrMult(const std::vector<boardsim::IRMSTEP>& steps) {
        boardsim::BOARDDESC desc = *boardsim::FindFamily("irmult");
        std::vector<boardsim::STROKEPOINT> stroke;
        boardsim::IrMultInstall(desc, steps, stroke);
        auto& b = Plug("irmult", "queued", &desc);
        m_pBoard = &b;
        return [&b, stroke] { b.Engine().SetStroke(stroke, false); };
    }
    // Opens the settings window, chooses touch on or off and presses Apply.
    void Apply(int on) {
        SetConfigDetail w;
        w.show();
        g_gui_bPageOpen = 1;
        auto* b = w.findChild<QAbstractButton*>(on ? "openFingerRadioBtn" : "closeFingerRadioBtn");
        ASSERT_NE(b, nullptr);
        b->click();
        w.findChild<QAbstractButton*>("applyBtn")->click();
        w.close();
        g_gui_bPageOpen = 0;
    }
    // Another output of the board holds its queue for ms: a turn of the board
    // whose pause another thread plays (as a click's pauses are played after
    // the turn that made them). What the board sends meanwhile waits behind it.
    void HoldBoardOutput(int comNo, int ms) {
        std::shared_ptr<void> token = Plat_ClockThread();
        m_holder = std::thread([token, comNo, ms] {
            CPlatClockThreadScope scope(token);
            CPipelineTurn turn(comNo, -1);
            Pub_OutputPause(ms);
        });
    }
    // Connects the board, holds its output and starts its script; returns
    // when its press and first moves wait in the queue, none of them played.
    void PressQueued(const FAMILY& f) {
        if (f.touchDevice) {
            m_input.SetTouchAvailable(true);
            g_nEnableMT = 1;
        }
        const std::function<void()> start = f.plug(*this);
        ASSERT_EQ(DeviceScan_Start(), 1);
        // registered, its read thread past its start (work mode set) and reading
        ASSERT_TRUE(WaitFor([] {
            return g_cPool.m_nTotalNum == 1 &&
                   __atomic_load_n(&g_cPool.ConInfo[g_cPool.GetFirstUsedSeq()].nStatus, __ATOMIC_ACQUIRE) ==
                       THREAD_RUNNING;
        }, 20000));
        RunFor(100);
        const int comNo = g_cPool.ConInfo[g_cPool.GetFirstUsedSeq()].comNo;
        m_input.Clear();
        HoldBoardOutput(comNo, 1000);
        ASSERT_TRUE(WaitFor([] { return Pub_OutputQueued() == 1; }, 1000)) << "the pause holds the board's queue";
        start();
        m_nStartMs = NowMs();
        ASSERT_TRUE(WaitFor([] { return Pub_OutputQueued() >= 12; }, 500))
            << Pub_OutputQueued() << " queued, events " << Events().size() << " reports " << m_pBoard->Engine().TouchReports();
        ASSERT_EQ(Holds(Events()).presses, 0) << "the press is queued, not played";
    }
    // Runs the clock until the board's script is at ms.
    void RunToScript(int ms) {
        const int64_t at = m_nStartMs + ms;
        if (NowMs() < at) RunFor(static_cast<int>(at - NowMs()));
    }

    RiduDodizOvor m_tray;
    boardsim::CSimHidBoard* m_pBoard = nullptr;
    std::thread m_holder;
    int64_t m_nStartMs = 0;
    CRecordingPrompt m_prompt;
    QTemporaryDir m_cfgDir;
    char m_szOldConfigPath[sizeof(g_szConfigPath)];
};

class CTouchOffQueued : public CQueuedOutputTest, public ::testing::WithParamInterface<QUEUEDCASE> {};
class CUnplugQueued : public CQueuedOutputTest, public ::testing::WithParamInterface<FAMILY> {};

TEST_P(CTouchOffQueued, NothingStaysPressedAndNothingPressesUntilTouchIsOn) {
    const QUEUEDCASE& c = GetParam();
    PressQueued(c.family);
    if (HasFatalFailure()) return;

    c.sw.set(*this, 0);
    EXPECT_EQ(g_nEnableTouch, 0);
    // everything queued plays: the press and moves, then their releases
    ASSERT_TRUE(WaitFor([] { return Pub_OutputQueued() == 0; }, 3000));
    RunFor(100);
    HOLDS h = Holds(Events());
    EXPECT_GE(h.presses, 1) << "the queued press played";
    EXPECT_EQ(Text(h.held), "") << "the last event of every button and contact is a release";

    // the board reports on (held down, then lifted or hovering): nothing presses
    const size_t events = Events().size();
    RunToScript(kSecondPressAtMs - 500);
    EXPECT_EQ(Events().size(), events) << "nothing reaches the desktop while touch is off";

    c.sw.set(*this, 1);
    EXPECT_EQ(g_nEnableTouch, 1);
    m_input.Clear();
    RunToScript(kSecondPressAtMs + 10 * kSecondPressSteps + 600);
    h = Holds(Events());
    EXPECT_GE(h.presses, 1) << "touch back on, a new press works";
    EXPECT_EQ(Text(h.held), "") << "and is released";
}

const FAMILY kFamilies[] = {
    {"EmPenHovering", [](CQueuedOutputTest& t) { return t.PlugEm("emhid", EmPenScript()); }, false},
    {"IrHidPen", [](CQueuedOutputTest& t) { return t.PlugStroke("irhid", IrPenScript()); }, false},
    {"IrMultTouchDevice", [](CQueuedOutputTest& t) { return t.PlugIrMult(TwoFingerScript()); }, true},
};
const SWITCH kSwitches[] = {
    {"SettingsWindow", [](CQueuedOutputTest& t, int on) { t.Apply(on); }},
    {"TrayEntry",
     [](CQueuedOutputTest& t, int on) {
         ASSERT_NE(g_nEnableTouch, on);
         t.m_tray.DealWithTouchSupport();
     }},
    {"PartnerApp1425_250",
     [](CQueuedOutputTest& t, int on) {
         WMMSG m;
         m.nMsg = UM_WBCOMMANDMSG;
         m.wParam = 250;
         m.lParam = on;
         t.m_tray.WmEvent(m);
     }},
};

std::vector<QUEUEDCASE> AllCases() {
    std::vector<QUEUEDCASE> v;
    for (const FAMILY& f : kFamilies)
        for (const SWITCH& s : kSwitches) v.push_back({f, s});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Switches, CTouchOffQueued, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<QUEUEDCASE>& i) {
                             return std::string(i.param.family.name) + "_" + i.param.sw.name;
                         });

// Unplugged with its press queued: the board's release goes behind the
// press, so nothing stays down once the queue has played.
TEST_P(CUnplugQueued, UnpluggedWithAPressQueuedEndsReleased) {
    PressQueued(GetParam());
    if (HasFatalFailure()) return;
    m_pBoard->Unplug();
    // a board that vanished goes at its read error or after its silence limit
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 0; }, 10000));
    ASSERT_TRUE(WaitFor([] { return Pub_OutputQueued() == 0; }, 3000));
    RunFor(100);
    const HOLDS h = Holds(Events());
    EXPECT_GE(h.presses, 1) << "the queued press played";
    EXPECT_EQ(Text(h.held), "") << "the last event of every button and contact is a release";
}

INSTANTIATE_TEST_SUITE_P(Families, CUnplugQueued, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FAMILY>& i) { return std::string(i.param.name); });
}  // namespace
