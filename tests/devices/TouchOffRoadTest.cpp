// Touch switched off while a board holds the pointer: every family's board,
// found by the real scan and read by its real thread, is mid-stroke (a pen
// or fingers down, the board reporting on and on, never lifting); switching
// touch off lets go at once of every button and every contact on the touch
// device, although the board goes on reporting and so no quiet timer ever
// fires; afterwards its reports reach the desktop no more.
#include "devices/EmHid.h"
#include "devices/IRMultHid.h"
#include "devices/IRUsb.h"
#include "tests/devices/BoardFixture.h"
#include "tools/boardsim/BoardSimEm.h"
#include "tools/boardsim/BoardSimIrMult.h"
#include "tools/boardsim/BoardSimUsb.h"

#include <QTemporaryDir>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace {
// A stroke that never lifts: n points moving slowly along y = y (and a second
// contact along y2 when y2 > 0), 10 s of reports at the family's pace.
std::vector<boardsim::STROKEPOINT> EndlessStroke(int y, int y2 = 0, int n = 1000) {
    std::vector<boardsim::STROKEPOINT> v;
    for (int i = 0; i < n; ++i) {
        const int x = 20000 + 20 * i;
        boardsim::STROKEPOINT p{x, y, 1};
        if (y2 > 0) p.contacts = {{1, x, y, 1}, {2, x, y2, 1}};
        v.push_back(p);
    }
    return v;
}

// The EM pen down for 2 s, then hovering for 10 s.
std::vector<boardsim::EMSTEP> PenDownThenHover() {
    std::vector<boardsim::EMSTEP> v;
    for (int i = 0; i < 1200; ++i) {
        boardsim::EMSTEP s;
        s.pen = i < 200 ? boardsim::EmPen::Down : boardsim::EmPen::Hover;
        s.x = 20000 + 10 * i;
        s.y = 30000;
        v.push_back(s);
    }
    return v;
}

// Fingers of an EM+IR board on its IR frame.
std::vector<boardsim::EMSTEP> IrFingers() {
    std::vector<boardsim::EMSTEP> v;
    for (int i = 0; i < 1000; ++i) {
        boardsim::EMSTEP s;
        s.irContacts = {20000 + 20 * i, 30000};
        v.push_back(s);
    }
    return v;
}

// What the desktop holds once the events have run: mouse buttons down
// ("left", "right", "middle", "vleft" for the virtual mouse) and contacts on
// the touch device ("contact N").
std::set<std::string> Held(const std::vector<std::string>& ev) {
    std::set<std::string> held;
    for (const std::string& e : ev) {
        if (e.compare(0, 12, "mouse_event(") == 0) {
            for (const char* b : {"LEFT", "RIGHT", "MIDDLE"}) {
                std::string name(b);
                for (char& c : name) c = static_cast<char>(tolower(c));
                const size_t down = e.find(std::string(b) + "DOWN"), up = e.find(std::string(b) + "UP");
                if (down != std::string::npos) held.insert(name);
                if (up != std::string::npos) held.erase(name);
            }
        } else if (e.compare(0, 9, "LeftDown(") == 0) {
            held.insert("vleft");
        } else if (e.compare(0, 7, "LeftUp(") == 0) {
            held.erase("vleft");
        } else if (e.compare(0, 11, "Mt_Contact(") == 0) {
            held.insert("contact " + std::to_string(atoi(e.c_str() + 11)));
        } else if (e.compare(0, 11, "Mt_Liftoff(") == 0) {
            held.erase("contact " + std::to_string(atoi(e.c_str() + 11)));
        }
    }
    return held;
}

std::string Text(const std::set<std::string>& s) {
    std::string t;
    for (const std::string& e : s) t += e + "; ";
    return t;
}

class CTouchOffRoad;
struct FAMILYCASE {
    const char* name;
    // Plugs the board with its endless stroke; the board's reports so far.
    std::function<std::function<int()>(CTouchOffRoad&)> plug;
    bool touchDevice;  // the strokes go to the touch device (multi-touch output on)
};
void PrintTo(const FAMILYCASE& c, std::ostream* os) { *os << c.name; }

class CTouchOffRoad : public CBoardTest, public ::testing::WithParamInterface<FAMILYCASE> {
public:
    using CBoardTest::Plug;
    void SetUp() override {
        CBoardTest::SetUp();
        EMHID_ResetPairState();
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
        IRUSB_ResetDecoders();
        g_nDeviceScanPeriodMs = 100;
    }
    void TearDown() override {
        if (m_pUsb) {
            // the frame's own thread runs on the clock: the boards go first
            DeviceScan_Stop();
            WaitFor([] {
                for (int s = 0; s < MAX_BOARD_NUM; ++s)
                    if (g_cPool.Slot[s] == 1)
                        __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
                return g_cPool.m_nTotalNum == 0;
            }, 8000);
            m_pUsb->Stop();
            m_pUsb.reset();
            unsetenv("TOUCHHUB_SIM_DIR");
        }
        CBoardTest::TearDown();
        EMHID_ResetPairState();
    }
    std::function<int()> PlugStroke(const char* family, const std::vector<boardsim::STROKEPOINT>& stroke,
                                    bool bLoop = false) {
        auto& b = Plug(family, "road");
        b.Engine().SetStroke(stroke, bLoop);
        return [&b] { return b.Engine().TouchReports(); };
    }
    std::function<int()> PlugEm(const char* family, const std::vector<boardsim::EMSTEP>& steps,
                                const char* name = "road") {
        boardsim::BOARDDESC desc = *boardsim::FindFamily(family);
        std::vector<boardsim::STROKEPOINT> stroke;
        boardsim::EmInstall(desc, steps, stroke);
        auto& b = Plug(family, name, &desc);
        b.Engine().SetStroke(stroke, false);
        return [&b] { return b.Engine().TouchReports(); };
    }
    std::function<int()> PlugIrMult(const char* script) {
        boardsim::BOARDDESC desc = *boardsim::FindFamily("irmult");
        std::vector<boardsim::IRMSTEP> steps;
        EXPECT_EQ(boardsim::LoadIrMultScript(script, steps, nullptr), 0);
        std::vector<boardsim::STROKEPOINT> stroke;
        boardsim::IrMultInstall(desc, steps, stroke);
        auto& b = Plug("irmult", "road", &desc);
        b.Engine().SetStroke(stroke, true);
        return [&b] { return b.Engine().TouchReports(); };
    }
    // An IR frame on USB interrupt transfers, announced in a simulator folder;
    // the scan calibrates nothing for it, so it gets the identity calibration.
    std::function<int()> PlugUsb() {
        EXPECT_TRUE(m_usbDir.isValid());
        setenv("TOUCHHUB_SIM_DIR", m_usbDir.path().toUtf8().constData(), 1);
        boardsim::USBSIMDESC d = *boardsim::FindUsbFamily("irusb");
        d.touchIntervalMs = 10;
        m_pUsb = std::make_unique<boardsim::CUsbBoardSim>(d, m_usbDir.path().toStdString(), "road");
        EXPECT_EQ(m_pUsb->Start(), 0);
        m_pUsb->SetStroke(EndlessStroke(16000), false);
        m_bCalibrateUsb = true;
        boardsim::CUsbBoardSim* p = m_pUsb.get();
        return [p] { return p->TouchReports(); };
    }
    std::unique_ptr<boardsim::CUsbBoardSim> m_pUsb;
    QTemporaryDir m_usbDir;
    bool m_bCalibrateUsb = false;
};

TEST_P(CTouchOffRoad, TouchOffMidStrokeLetsEverythingGoAtOnce) {
    const FAMILYCASE& c = GetParam();
    if (c.touchDevice) {
        m_input.SetTouchAvailable(true);
        g_nEnableMT = 1;
    }
    const std::function<int()> reports = c.plug(*this);
    ASSERT_EQ(DeviceScan_Start(), 1);
    // one pool entry (an EM+IR pair once both halves run)
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1 && g_com_nEmirHalves.load() != 1; }, 20000));
    if (m_bCalibrateUsb) {
        CALPOINT p[17];
        IdentityCalPoints(p);
        std::lock_guard<std::mutex> g(g_mtxPipeline);
        g_cPool.SetCalInfo(g_cPool.GetFirstUsedSeq(), 17, p);
    }
    // mid-stroke: the pointer follows the board with a button or contacts down
    const size_t want = c.touchDevice ? 2 : 1;
    ASSERT_TRUE(WaitFor([this, want] { return Held(Events()).size() >= want && Events().size() > 10; }, 10000))
        << Text(Held(Events()));
    const std::set<std::string> before = Held(Events());

    Pub_SetEnableTouch(0);

    // at once, on the same clock millisecond: nothing is held any more
    EXPECT_EQ(Text(Held(Events())), "") << "held before: " << Text(before);
    EXPECT_EQ(g_nWorkPenID, 0);
    // the board reports on (fingers still down; the EM pen down, then
    // hovering from 2 s on), and none of it reaches the desktop
    const size_t events = Events().size();
    const int sent = reports();
    RunFor(2500);
    EXPECT_GT(reports(), sent + 100) << "the board kept reporting";
    EXPECT_EQ(Events().size(), events);
    EXPECT_EQ(g_cPool.m_nTotalNum, 1);
}

const FAMILYCASE kFamilies[] = {
    {"IrHid", [](CTouchOffRoad& t) { return t.PlugStroke("irhid", EndlessStroke(30000)); }, false},
    {"EmPenHovering", [](CTouchOffRoad& t) { return t.PlugEm("emhid", PenDownThenHover()); }, false},
    {"Em64PenHovering", [](CTouchOffRoad& t) { return t.PlugEm("emhid64", PenDownThenHover()); }, false},
    {"EmIrHidPen", [](CTouchOffRoad& t) { return t.PlugEm("emirhid", PenDownThenHover()); }, false},
    {"EmIrHidFingers", [](CTouchOffRoad& t) { return t.PlugEm("emirhid", IrFingers()); }, false},
    {"EmIrPairPen",
     [](CTouchOffRoad& t) {
         t.Plug("emir-pair-ir", "pair-ir");
         return t.PlugEm("emir-pair-em", PenDownThenHover(), "pair-em");
     },
     false},
    {"IrMultTouchDevice", [](CTouchOffRoad& t) { return t.PlugIrMult("twofinger-nolift"); }, true},
    {"CapacitiveTouchDevice", [](CTouchOffRoad& t) { return t.PlugStroke("cap", EndlessStroke(24000, 40000)); },
     true},
    {"StandardModuleTouchDevice",
     [](CTouchOffRoad& t) { return t.PlugStroke("stdmod-fu", EndlessStroke(24000, 40000)); }, true},
    {"IrUsb", [](CTouchOffRoad& t) { return t.PlugUsb(); }, false},
};

INSTANTIATE_TEST_SUITE_P(Families, CTouchOffRoad, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FAMILYCASE>& i) { return std::string(i.param.name); });
}  // namespace
