// A command that waits for its board's answer takes the report that answers
// it (report id, command, block or sub-command) while the board goes on
// sending touches, heart beats and notices: those reach the next reads, in
// the order they came, and none is taken as the answer. Proved against busy
// simulated boards that send such reports between each request and its
// answer.
#include "devices/HidCommands.h"
#include "devices/HidFlash.h"
#include "devices/OemFlash.h"
#include "devices/OemHid.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrMult.h"
#include "pipeline/Pipeline.h"
#include "store/Log.h"
#include "store/Version.h"
#include "support/TestEnv.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using boardsim::CSimHidBoard;
using boardsim::FAULTRULE;
using boardsim::Fault;
using BYTES = std::vector<uint8_t>;

namespace {
FAULTRULE On(uint8_t id, uint8_t cmd, int arg = -1) {
    FAULTRULE r;
    r.reportId = id;
    r.command = cmd;
    r.arg = arg;
    return r;
}

BYTES Report64(std::initializer_list<uint8_t> head) {
    BYTES r(head);
    r.resize(64, 0);
    return r;
}

// One simulated board, opened by a plain device on a fake clock.
class CBusyRig {
public:
    explicit CBusyRig(const char* family) : board(*boardsim::FindFamily(family), "busy") {
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
        EXPECT_EQ(board.Plug(sim), 0);
        // an OEM frame's commands go over its second collection
        std::string path = board.Path();
        const size_t col = path.find("&col01");
        if (strncmp(family, "oem-", 4) == 0 && col != std::string::npos) path.replace(col, 6, "&col02");
        len = dev.OpenHID(path.c_str(), HIDKIND_BOARD);
        EXPECT_GT(len, 0);
    }
    ~CBusyRig() {
        dev.CloseHID();
        board.Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
    }
    // Every report the device delivers until it has none left.
    std::vector<BYTES> Drain() {
        std::vector<BYTES> v;
        for (;;) {
            uint8_t a[HID_REPORT_MAX] = {0};
            const int n = dev.ReadHIDWait(a, HID_REPORT_MAX);
            if (n <= 0) return v;
            v.emplace_back(a, a + n);
        }
    }
    CFakeClock clock;
    CHidSimBackend sim;
    CSimHidBoard board;
    HIDDevice dev;
    int len = 0;
};
}  // namespace

// HID boards: a touch, a heart beat (report 02, like the answers) and a pen
// tray notice come between each request and its answer.
TEST(AnswerMatch, HidCommandsTakeTheirAnswerAndLeaveTheRestInOrder) {
    const std::vector<BYTES> busy = {boardsim::IrMultTouchReport({{0, 1, 1000, 2000}}), boardsim::IrMultHeartBeat(),
                                     Report64({0x03, 0x0E, 0x02})};
    struct CASE {
        const char* what;
        FAULTRULE on;
        bool answered;  // false: the board never answers
        std::function<int(CBusyRig&)> run;
        int rc;
    } cases[] = {
        {"flash block read", On(0x02, 0xF2, 0x22), true,
         [](CBusyRig& r) {
             uint8_t d[HID_FLASH_READ_LEN] = {0};
             const int rc = HID_FlashRead(&r.dev, HIDFLASH_SN, d, r.len);
             return rc == 0 && memcmp(d, "SIMIRM0001", 10) != 0 ? 99 : rc;
         },
         0},
        {"flash block write", On(0x02, 0xF0, 0x30), true,
         [](CBusyRig& r) {
             const BYTES d(HID_FLASH_WRITE_LEN, 0x5A);
             return HID_FlashWrite(&r.dev, 0x30, d.data(), r.len);
         },
         0},
        {"work mode", On(0x02, 0x04, HID_WMODE_CONFIG), true,
         [](CBusyRig& r) { return HID_WB_SetWorkMode(&r.dev, r.board.Path().c_str(), HID_WMODE_CONFIG); }, 0},
        {"touch-mode switch", On(0x02, 0xF0, 0x90), true, [](CBusyRig& r) { return HID_SwitchTouchMode(&r.dev); }, 0},
        // the reads of a connection
        {"handshake", On(0x04, 0x01), true,
         [](CBusyRig& r) {
             uint8_t proto = 0xEE;
             const int rc = HID_HandShake(&r.dev, &proto, r.len);
             return rc == 0 && proto != r.board.Engine().Desc().protocolByte ? 99 : rc;
         },
         0},
        {"board handshake", On(0x02, 0x01), true,
         [](CBusyRig& r) {
             uint8_t a[HID_REPORT_MAX] = {0};
             const int rc = COM_WB_HandShake(&r.dev, r.len, a, 0);
             return rc == 0 && a[2] != r.board.Engine().Desc().typeCode ? 99 : rc;
         },
         0},
        {"axis counts", On(0x03, 0x07), true,
         [](CBusyRig& r) {
             CONNECTINFO ci;
             memset(&ci, 0, sizeof(ci));
             ci.boardType = BOARDTYPE_IRMULT;
             g_nIRXCount = 0;
             const int rc = HID_GetIRXYCount(&r.dev, &ci);
             return rc == 0 && g_nIRXCount.load() != r.board.Engine().Desc().xCount ? 99 : rc;
         },
         0},
        {"driver version", On(0x02, 0x05), true,
         [](CBusyRig& r) {
             char saved[sizeof(g_szDriverVersion)];
             memcpy(saved, g_szDriverVersion, sizeof(saved));
             snprintf(g_szDriverVersion, sizeof(g_szDriverVersion), "18.07.25");
             const int rc = HID_GetInFwDrvVersion(&r.dev);
             memcpy(g_szDriverVersion, saved, sizeof(saved));
             return rc != 0 ? rc : strcmp(g_szInFwDrvVersion, "18.07.25") == 0 ? 0 : 99;
         },
         0},
        {"flash block read never answered", On(0x02, 0xF2, 0x22), false,
         [](CBusyRig& r) {
             uint8_t d[HID_FLASH_READ_LEN] = {0};
             return HID_FlashRead(&r.dev, HIDFLASH_SN, d, r.len);
         },
         1},
    };
    for (const CASE& c : cases) {
        CBusyRig rig("irmult");
        rig.board.Engine().AddInterjection(c.on, busy);
        if (!c.answered) {
            FAULTRULE f = c.on;
            f.kind = Fault::NoAnswer;
            rig.board.Engine().AddFault(f);
        }
        const int64_t t0 = rig.clock.MonotonicMs();
        EXPECT_EQ(c.rc, c.run(rig)) << c.what;
        if (!c.answered) {
            // the single read's usual wait: 60 ms, then 50 ms for the answer
            EXPECT_LE(rig.clock.MonotonicMs() - t0, 60 + HID_READ_WAIT_MS + 5) << c.what;
        }
        EXPECT_EQ(busy, rig.Drain()) << c.what;
    }
}

// OEM frames: a frame that keeps touching while it is configured sends a burst
// of touch reports before each answer, more than a read every 60 ms gets
// through in the command's 10 s.
TEST(AnswerMatch, OemCommandsFindTheirAnswerBehindABurstOfTouches) {
    const int kBurst = 200;
    std::vector<BYTES> burst;
    for (int i = 0; i < kBurst; ++i) burst.push_back(Report64({0x01, 0x07, static_cast<uint8_t>(i), 0x00, 0x10}));
    struct CASE {
        const char* what;
        FAULTRULE on;
        std::function<int(CBusyRig&)> run;
    } cases[] = {
        {"work mode", On(0xFE, OEMCMD_WORKMODE, OEM_WMODE_END),
         [](CBusyRig& r) { return OEM_SetWorkMode(&r.dev, OEM_WMODE_END); }},
        {"write session start", On(0xFE, OEMCMD_FLASHWRITE, OEMFLASH_START),
         [](CBusyRig& r) { return OEM_StartEndWrite(&r.dev, OEMFLASH_START); }},
        {"flash block read", On(0xFE, OEMCMD_FLASHREAD, OEMFLASH_MARKER),
         [](CBusyRig& r) { return OEM_GetFlashState(&r.dev) == OEM_FLASH_OK ? 0 : 1; }},
        {"touch-mode switch", On(0xFE, OEMCMD_TOUCHMODE), [](CBusyRig& r) { return OEM_SwitchTouchMode(&r.dev); }},
    };
    for (const CASE& c : cases) {
        CBusyRig rig("oem-irmt");
        rig.board.Engine().AddInterjection(c.on, burst);
        EXPECT_EQ(0, c.run(rig)) << c.what;
        EXPECT_EQ(burst, rig.Drain()) << c.what;
    }
}

// A report kept aside before a command is never its answer: a late answer of
// an earlier request stays with the read thread.
TEST(AnswerMatch, ReportsKeptBeforeTheCommandAreNotItsAnswer) {
    CBusyRig rig("irmult");
    const BYTES late = Report64({0x02, 0x04, 0x01});
    const BYTES touch = boardsim::IrMultTouchReport({{0, 1, 1000, 2000}});
    rig.board.SendInput(touch);
    rig.board.SendInput(late);
    uint8_t a[HID_REPORT_MAX] = {0};
    // waits for an answer that never comes: both reports are kept aside
    EXPECT_EQ(0, rig.dev.ReadHIDAnswer(a, HID_REPORT_MAX, HIDANSWER{0x02, 0xF3, 0x22}, 100));
    EXPECT_EQ(2, rig.dev.HeldCount());
    EXPECT_EQ(0, rig.dev.ReadHIDAnswer(a, HID_REPORT_MAX, HIDANSWER{0x02, 0x04, 0x01}, 100));
    EXPECT_EQ((std::vector<BYTES>{touch, late}), rig.Drain());
    // a report shorter than the answer's length is not the answer
    rig.board.SendInput(BYTES{0x02, 0xF3, 0x22});
    EXPECT_EQ(0, rig.dev.ReadHIDAnswer(a, HID_REPORT_MAX, HIDANSWER{0x02, 0xF3, 0x22, 6}, 100));
    EXPECT_EQ(1, rig.dev.HeldCount());
    rig.dev.CloseHID();
    EXPECT_EQ(0, rig.dev.HeldCount());  // nothing outlives the device
}

// A command whose board sends more reports before the answer than can be kept
// aside: the first 800 are kept and delivered in order, the rest are counted,
// logged once for the burst and counted for the board's path.
TEST(AnswerMatch, KeptReportsBeyondTheLimitAreDroppedCountedAndLogged) {
    CTestEnv env;
    env.UseInProcess();
    g_nDebugLevel = 3;
    HID_ResetDropCounts();
    std::vector<BYTES> burst;
    for (int i = 0; i < HID_HELD_MAX + 100; ++i)
        burst.push_back(Report64({0x01, 0x07, static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8)}));
    CBusyRig rig("irmult");
    rig.board.Engine().AddInterjection(On(0x02, 0xF2, 0x22), burst);
    uint8_t d[HID_FLASH_READ_LEN] = {0};
    EXPECT_EQ(0, HID_FlashRead(&rig.dev, HIDFLASH_SN, d, rig.len));
    EXPECT_EQ(HID_HELD_MAX, rig.dev.HeldCount());
    EXPECT_EQ(100u, rig.dev.HeldDrops());
    EXPECT_EQ(100u, HID_GetDropCountsOf(rig.dev.Path()).held);
    const QString log = env.UserConfigDir() + "/debug_com.txt";
    EXPECT_EQ(1, ReadTextFile(log).count("while a command waits for its answer: new ones are dropped"));
    const std::vector<BYTES> kept(burst.begin(), burst.begin() + HID_HELD_MAX);
    EXPECT_EQ(kept, rig.Drain()) << "the oldest kept, in order";
    EXPECT_EQ(1, ReadTextFile(log).count("100 reports dropped while the kept reports were full"));
    // the diagnostics' line for the board connected on that path
    Pool_ResetForTest();
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = 601;
    c.connectType = CONN_HID;
    snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", rig.dev.Path());
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    ASSERT_EQ(0, Pub_BoardConnected(c, h, f));
    HID_LogDropCounts();
    Pool_ResetForTest();
    EXPECT_EQ(1, ReadTextFile(log).count(QString("board 601 (%1): 0 reports dropped by the full read ring, 100 while a command waited")
                                             .arg(rig.dev.Path())));
    g_nDebugLevel = 0;
    CloseLogFiles();
}
