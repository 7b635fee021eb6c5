/*
 * These tests send the host's HID commands to a simulated board and check three places: the return
 * value, the state the board ends up in and the process-wide variables the host keeps. A test
 * takes a board description, may alter it, builds a rig that plugs and opens the board, and then
 * loads fault rules into the board's engine before the command runs. Answers and faults travel
 * back through the same simulator, so a case reads like an exchange on the wire. Clock, HID
 * backend and device tables are global, which is why one rig must be gone before the next is
 * built.
 */
#include "store/Version.h"
#include "devices/HidCommands.h"
#include "store/ServerConfig.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSimHid.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using boardsim::BOARDDESC;
using boardsim::CSimHidBoard;
using boardsim::FAULTRULE;
using boardsim::Fault;

namespace {
// Builds one fault for a report id and command. The meaning of param follows the kind: a byte
// index for WrongByte, milliseconds for LateAnswer, a length for ShortReport. The default count of
// -1 keeps the fault in force, as the "every time" cases need.
FAULTRULE Rule(uint8_t id, uint8_t cmd, Fault kind, int param = 0, int count = -1, int arg = -1) {
    FAULTRULE r;
    r.reportId = id;
    r.command = cmd;
    r.kind = kind;
    r.param = param;
    r.count = count;
    r.arg = arg;
    return r;
}

// One simulated board plugged into the in-process simulator, opened as the
// host opens it, on a fake clock so every time-out runs at once.
class CBoardRig {
public:
    // The clock and simulator go in before the board is plugged and opened, because both steps run
    // against them. The table reset drops entries left by an earlier rig. The checks are EXPECT
    // because gtest's ASSERT returns from the function and cannot be used in a constructor.
    explicit CBoardRig(const BOARDDESC& desc, const char* name = "board") : board(desc, name) {
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
        EXPECT_EQ(board.Plug(sim), 0);
        path = board.Path();
        reportLen = dev.OpenHID(path.c_str(), HIDKIND_BOARD);
        EXPECT_GT(reportLen, 0);
    }
    // Undoes the constructor: the handle closes while the board is still plugged, and the global
    // pointers are cleared before the clock and sim members they point to are destroyed.
    ~CBoardRig() {
        dev.CloseHID();
        board.Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
    }
    int64_t Elapsed(int64_t since) { return clock.MonotonicMs() - since; }
    // The declaration order matters: members are destroyed in reverse, so dev and board go before
    // the simulator and the clock they work with.
    CFakeClock clock;
    CHidSimBackend sim;
    CSimHidBoard board;
    HIDDevice dev;
    std::string path;
    int reportLen = 0;
};

// Returns a copy, so a test can change fields without touching the shared family table. An unknown
// name records a failure and yields a default description instead of dereferencing null.
BOARDDESC Family(const char* name) {
    const BOARDDESC* p = boardsim::FindFamily(name);
    EXPECT_NE(p, nullptr) << name;
    return p ? *p : BOARDDESC();
}
}  // namespace

TEST(HidCodes, ReportLengthOfBoardTypes) {
    // The index is the board type, so the order of the values matters. Type 40 lies beyond these
    // 18 entries and is expected to fall back to 64.
    const int want[18] = {32, 32, 32, 64, 32, 32, 32, 64, 64, 32, 64, 64, 64, 64, 32, 64, 64, 64};
    for (int t = 0; t < 18; ++t) EXPECT_EQ(HID_GetReportLen(t), want[t]) << t;
    EXPECT_EQ(HID_GetReportLen(40), 64);
}

TEST(HidCommands, HandShakeAnswersAndFaults) {
    struct { const char* name; std::vector<FAULTRULE> faults; int result; } cases[] = {
        {"good answer", {}, 0},
        {"byte 5 not 0 every time", {Rule(0x04, 0x01, Fault::WrongByte, 5)}, 1},
        {"no answer", {Rule(0x04, 0x01, Fault::NoAnswer)}, 1},
        {"short answer", {Rule(0x04, 0x01, Fault::ShortReport, 3)}, 1},
        {"answer inside the read window", {Rule(0x04, 0x01, Fault::LateAnswer, 40)}, 0},
        {"write never completes", {Rule(0x04, 0x01, Fault::StallWrite)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBoardRig rig(Family("wb-ir"));
        for (const auto& f : c.faults) rig.board.Engine().AddFault(f);
        // The seed differs from the expected 0x01, so a handshake that reports success without
        // writing the protocol byte is caught.
        uint8_t proto = 0xEE;
        EXPECT_EQ(HID_HandShake(&rig.dev, &proto, rig.reportLen), c.result);
        if (c.result == 0) {
            EXPECT_EQ(proto, 0x01);
        }
    }
    // stale answers waiting in the queue are refused one by one: four are
    // passed over before the real answer, five make the handshake fail
    for (int stale : {4, 5}) {
        CBoardRig rig(Family("wb-ir"));
        // Report id and command match a real answer and byte 5 alone is wrong, so a refusal can
        // come from no other check. The reports are queued before the handshake starts and are
        // therefore read first.
        std::vector<uint8_t> bad(32, 0);
        bad[0] = 0x04;
        bad[1] = 0x01;
        bad[5] = 0x01;
        for (int i = 0; i < stale; ++i) rig.board.SendInput(bad);
        uint8_t proto = 0;
        // With four stale reports the real answer is the fifth one looked at and is accepted. With
        // five, the real one would be the sixth, and the handshake has already given up with 1.
        EXPECT_EQ(HID_HandShake(&rig.dev, &proto, rig.reportLen), stale == 4 ? 0 : 1) << stale;
    }
    CBoardRig rig(Family("wb-ir"));
    // A null device and a zero report length both give the ordinary failure code 1. In the second
    // call proto may stay uninitialised because its value is not looked at.
    EXPECT_EQ(HID_HandShake(nullptr, nullptr, 32), 1);
    uint8_t proto;
    EXPECT_EQ(HID_HandShake(&rig.dev, &proto, 0), 1);
}

TEST(HidCommands, WbHandShakeFillsTheBoardCodes) {
    {   // IR board: sub-type from the low nibbles, firmware bytes, axis counts
        CBoardRig rig(Family("wb-ir"));
        CONNECTINFO ci;
        // Zeroing first gives fields the handshake leaves alone a known value.
        memset(&ci, 0, sizeof(ci));
        // The expected type here is 0, so the variable starts at 0xEE to prove it was written. The
        // later blocks expect 10 and 8 and can start from 0.
        uint8_t type = 0xEE;
        ASSERT_EQ(HID_WB_HandShake(&rig.dev, &ci, &type, rig.reportLen), 0);
        EXPECT_EQ(type, 0);
        EXPECT_EQ(ci.boardType, 0);
        // The low nibbles of the four hardware bytes are joined with the last byte on top: A5, 57,
        // F1, 33 give 5, 7, 1, 3, which read backwards is 0x3175.
        EXPECT_EQ(ci.subType, 0x3175);
        EXPECT_EQ(static_cast<uint32_t>(ci.handshakeId), 0x12345678u);
        // The version is the four hardware bytes followed by the handshake id, high byte first, so
        // 12 34 56 78 here is the same value as handshakeId above.
        const uint8_t fw[8] = {0xA5, 0x57, 0xF1, 0x33, 0x12, 0x34, 0x56, 0x78};
        EXPECT_EQ(memcmp(ci.firmwareVersion, fw, 8), 0);
        EXPECT_EQ(ci.firmwareType[1], 0x57);
        EXPECT_EQ(ci.connProtocol, 0);
        EXPECT_EQ(g_nIRXCount.load(), 120);
        EXPECT_EQ(g_nIRYCount.load(), 90);
        EXPECT_EQ(g_stCfgConnection.boardType, 0);
        EXPECT_EQ(g_nTouchMode.load(), 1);
    }
    {   // EM board: firmware-type byte from byte 11, support fields
        CBoardRig rig(Family("wb-em64"));
        EXPECT_EQ(rig.reportLen, 64);
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        uint8_t type = 0;
        ASSERT_EQ(HID_WB_HandShake(&rig.dev, &ci, &type, rig.reportLen), 0);
        EXPECT_EQ(type, 10);
        // On the IR board this field held the second hardware byte, 0x57. Code that reads it must
        // not assume one source for both board kinds.
        EXPECT_EQ(ci.firmwareType[1], 0x33);
        EXPECT_EQ(static_cast<uint32_t>(ci.handshakeId), 0xA1B2C3D4u);
        EXPECT_EQ(g_stWbHskInfo.deviceType.load(), 2);
        EXPECT_EQ(g_stWbHskInfo.supportMode.load(), 1);
        EXPECT_EQ(g_stWbHskInfo.supportArea.load(), 1);
    }
    {   // multi-touch frame: bulk flag, touch protocol, version words, touch off
        CBoardRig rig(Family("wb-mt"));
        EXPECT_EQ(rig.path, "hid#vid_2757&pid_0101&mi_01&col01#sim-board");
        EXPECT_EQ(rig.reportLen, 64);
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        uint8_t type = 0;
        ASSERT_EQ(HID_WB_HandShake(&rig.dev, &ci, &type, rig.reportLen), 0);
        EXPECT_EQ(type, 8);
        EXPECT_EQ(ci.bulkFlag, 0xAA);
        EXPECT_EQ(ci.touchprotocol, 1);
        // The version words checked below are not zero, and that can raise the protocol to 2;
        // ConnectProtocolFromTheHandshake walks through the combinations.
        EXPECT_EQ(ci.connProtocol, 2);
        EXPECT_EQ(g_anHidFwVersionWord[0][0].load(), 0x01020304u);
        EXPECT_EQ(g_anHidFwVersionWord[0][2].load(), 0x0A0B0C0Du);
        EXPECT_EQ(g_nTouchMode.load(), 0);
    }
}

// The protocol follows from a flag and three version words. Flag 1 gives 1 when the words are all
// zero and 2 when the last one is set. Flag 2 gives 2 even with zero words. Flags 0 and 3 give 0,
// and for flag 0 words of 5 make no difference.
TEST(HidCommands, ConnectProtocolFromTheHandshake) {
    struct { uint8_t flag; uint32_t words[3]; int want; } cases[] = {
        {1, {0, 0, 0}, 1}, {1, {0, 0, 1}, 2}, {2, {0, 0, 0}, 2}, {0, {5, 5, 5}, 0}, {3, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        // The description is altered before the rig is built, since the rig plugs the board in and
        // opens it at once.
        BOARDDESC d = Family("wb-mt");
        d.connFlag = c.flag;
        for (int i = 0; i < 3; ++i) d.versionWords[i] = c.words[i];
        CBoardRig rig(d);
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        uint8_t type = 0;
        ASSERT_EQ(HID_WB_HandShake(&rig.dev, &ci, &type, rig.reportLen), 0);
        EXPECT_EQ(ci.connProtocol, c.want) << int(c.flag);
    }
}

TEST(HidCommands, WbHandShakeFaults) {
    // maxMs is an upper bound in fake milliseconds. A missing first answer must end the handshake
    // within 200 ms, while wrong answers may be followed by further reads and get up to 10 s.
    struct { const char* name; FAULTRULE fault; int result; int64_t maxMs; } cases[] = {
        {"byte 12 not 0 every time", Rule(0x02, 0x01, Fault::WrongByte, 12), 1, 10000},
        {"first read fails: ends at once", Rule(0x02, 0x01, Fault::NoAnswer), 1, 200},
        {"echo wrong", Rule(0x02, 0x01, Fault::WrongByte, 1), 1, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBoardRig rig(Family("wb-ir"));
        rig.board.Engine().AddFault(c.fault);
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        uint8_t type = 0;
        const int64_t t0 = rig.clock.MonotonicMs();
        EXPECT_EQ(HID_WB_HandShake(&rig.dev, &ci, &type, rig.reportLen), c.result);
        EXPECT_LE(rig.Elapsed(t0), c.maxMs);
    }
    {   // two stale answers with byte 12 set are passed over
        CBoardRig rig(Family("wb-ir"));
        // Here too the reports are valid except for one byte, so it is byte 12 that gets them
        // passed over, and the board's own answer behind them is still found.
        std::vector<uint8_t> bad(32, 0);
        bad[0] = 0x02;
        bad[1] = 0x01;
        bad[12] = 0x01;
        rig.board.SendInput(bad);
        rig.board.SendInput(bad);
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        uint8_t type = 0;
        EXPECT_EQ(HID_WB_HandShake(&rig.dev, &ci, &type, rig.reportLen), 0);
    }
}

TEST(HidCommands, WorkModes) {
    // A mode has to arrive in the board's engine and also in g_nHidCurWorkMode, the host's own
    // record. Checking both catches a command that is sent but not recorded, or the reverse.
    for (int mode : {0, 1, 2, 3, 5, 7, 0xAA}) {
        CBoardRig rig(Family("wb-em64"));
        EXPECT_EQ(HID_WB_SetWorkMode(&rig.dev, rig.path.c_str(), mode), 0) << mode;
        EXPECT_EQ(rig.board.Engine().WorkMode(), mode);
        EXPECT_EQ(g_nHidCurWorkMode.load(), mode);
        EXPECT_EQ(rig.board.Engine().HostReports().back().size(), 64u);
    }
    {   // this command writes 32 bytes on the 0101 interface, though it opens with 64
        CBoardRig rig(Family("wb-mt"));
        EXPECT_EQ(HID_WB_SetWorkMode(&rig.dev, rig.path.c_str(), 3), 0);
        EXPECT_EQ(rig.board.Engine().HostReports().back().size(), 32u);
    }
    // minMs is a lower bound. A wrong echo costs the full 10 s, the same as silence, because it is
    // not taken as a final refusal. A correct answer after 3 s still counts, and a write that
    // hangs fails without the 10 s wait being required.
    struct { const char* name; FAULTRULE fault; int mode; int result; int64_t minMs; } cases[] = {
        {"no answer: 10 s", Rule(0x02, 0x04, Fault::NoAnswer), 3, 1, 10000},
        {"wrong mode echoed", Rule(0x02, 0x04, Fault::WrongByte, 2), 3, 1, 10000},
        {"late answer is still taken", Rule(0x02, 0x04, Fault::LateAnswer, 3000), 0, 0, 3000},
        {"write never completes", Rule(0x02, 0x04, Fault::StallWrite), 3, 1, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBoardRig rig(Family("wb-em64"));
        rig.board.Engine().AddFault(c.fault);
        const int64_t t0 = rig.clock.MonotonicMs();
        EXPECT_EQ(HID_WB_SetWorkMode(&rig.dev, rig.path.c_str(), c.mode), c.result);
        EXPECT_GE(rig.Elapsed(t0), c.minMs);
    }
    // A device that was not opened, together with a null path, must give the failure code 1.
    HIDDevice none;
    EXPECT_EQ(HID_WB_SetWorkMode(&none, nullptr, 3), 1);
}

TEST(HidCommands, TouchModeSwitch) {
    {   // a board that reports its state
        // The board starts with touch on, so the first call turns it off and the second turns it
        // on again. The host's g_nTouchMode has to follow the board at each step.
        CBoardRig rig(Family("wb-em64"));
        EXPECT_EQ(HID_SwitchTouchMode(&rig.dev), 0);
        EXPECT_FALSE(rig.board.Engine().TouchOn());
        EXPECT_EQ(g_nTouchMode.load(), 0);
        EXPECT_EQ(HID_SwitchTouchMode(&rig.dev), 0);
        EXPECT_EQ(g_nTouchMode.load(), 1);
        EXPECT_EQ(rig.board.Engine().HostReports().back().size(), 64u);
    }
    {   // a board that does not: successive calls alternate off and on
        BOARDDESC d = Family("wb-em64");
        d.reportsTouchState = false;
        CBoardRig rig(d);
        // This state is process-wide and may be left over from an earlier test. Starting from 0
        // makes the first call the off step, which gives the sequence 0, 1, 0 below.
        g_nCurrentTouchState = 0;
        EXPECT_EQ(HID_SwitchTouchMode(&rig.dev), 0);
        EXPECT_EQ(g_nTouchMode.load(), 0);
        EXPECT_EQ(HID_SwitchTouchMode(&rig.dev), 0);
        EXPECT_EQ(g_nTouchMode.load(), 1);
        EXPECT_EQ(HID_SwitchTouchMode(&rig.dev), 0);
        EXPECT_EQ(g_nTouchMode.load(), 0);
    }
    {   // a refusing board: its result byte
        CBoardRig rig(Family("wb-em64"));
        // Flash block writes use command 0xF0 as well, so this rule also sets arg, to 0x90, where
        // most others leave it at -1.
        rig.board.Engine().AddFault(Rule(0x02, 0xF0, Fault::WrongByte, 4, -1, 0x90));
        // The board's byte reaches the caller unchanged, so a result other than 0 and 1 is
        // possible and callers should not test for 1 alone.
        EXPECT_EQ(HID_SwitchTouchMode(&rig.dev), 0x5A);
    }
    {   // silence: 1 after 2 s
        CBoardRig rig(Family("wb-em64"));
        rig.board.Engine().AddFault(Rule(0x02, 0xF0, Fault::NoAnswer, 0, -1, 0x90));
        const int64_t t0 = rig.clock.MonotonicMs();
        EXPECT_EQ(HID_SwitchTouchMode(&rig.dev), 1);
        EXPECT_GE(rig.Elapsed(t0), 2000);
    }
}

// Whether the handle gets closed depends on the write, not on the answer. Once the command is out,
// the device is closed even if no answer comes; when the write hangs, the board has not been reset
// and the handle stays open. A result of 1 therefore does not tell the caller which of the two
// happened.
TEST(HidCommands, ResetClosesTheDevice) {
    struct { const char* name; std::vector<FAULTRULE> faults; int result; bool open; int resets; } cases[] = {
        {"answered", {}, 0, false, 1},
        {"no answer", {Rule(0x04, 0xFF, Fault::NoAnswer)}, 1, false, 1},
        {"write never completes", {Rule(0x04, 0xFF, Fault::StallWrite)}, 1, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBoardRig rig(Family("wb-em64"));
        ASSERT_EQ(HID_WB_SetWorkMode(&rig.dev, rig.path.c_str(), 3), 0);
        for (const auto& f : c.faults) rig.board.Engine().AddFault(f);
        EXPECT_EQ(HID_ResetFirmware(&rig.dev), c.result);
        EXPECT_EQ(rig.dev.IsOpen(), c.open ? 1 : 0);
        EXPECT_EQ(rig.board.Engine().Resets(), c.resets);
        // This check also runs for the hanging write, so the engine records what the host tried to
        // send even when the write does not complete.
        const auto last = rig.board.Engine().HostReports().back();
        ASSERT_EQ(last.size(), 64u);
        EXPECT_EQ(last[0], 0x04);
        for (size_t i = 1; i < 64; ++i) EXPECT_EQ(last[i], 0xFF) << i;
    }
}

TEST(HidCommands, IRAxisCounts) {
    struct { const char* name; std::vector<FAULTRULE> faults; int result; } cases[] = {
        {"answered", {}, 0},
        {"no answer", {Rule(0x03, 0x07, Fault::NoAnswer)}, 1},
        {"other answer", {Rule(0x03, 0x07, Fault::WrongByte, 1)}, 1},
        {"write never completes", {Rule(0x03, 0x07, Fault::StallWrite)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BOARDDESC d = Family("wb-ir");
        // Both counts need two bytes: 300 is 0x012C and 258 is 0x0102. Losing the high byte would
        // give 44 and 2, and swapping the bytes of 258 would give 513, so either mistake shows.
        d.xCount = 300;
        d.yCount = 258;
        CBoardRig rig(d);
        for (const auto& f : c.faults) rig.board.Engine().AddFault(f);
        // Cleared after the rig is built, as the counts are global and could hold values from
        // another test. A failed query has to leave them at 0.
        g_nIRXCount = 0;
        g_nIRYCount = 0;
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        EXPECT_EQ(HID_GetIRXYCount(&rig.dev, &ci), c.result);
        EXPECT_EQ(g_nIRXCount.load(), c.result == 0 ? 300 : 0);
        EXPECT_EQ(g_nIRYCount.load(), c.result == 0 ? 258 : 0);
        EXPECT_EQ(rig.board.Engine().HostReports().back().size(), 32u);
    }
}

TEST(HidCommands, DriverVersionCheck) {
    // The version string is global, so it is saved here and put back at the end for the tests that
    // follow.
    char saved[sizeof(g_szDriverVersion)];
    memcpy(saved, g_szDriverVersion, sizeof(saved));
    snprintf(g_szDriverVersion, sizeof(g_szDriverVersion), "18.07.25");
    // Versions compare from the first byte on. 18.08.00 is newer than 18.07.25 and gives -1.
    // 17.12.31 is older although its second byte, 12, is larger than 07, so the bytes must not be
    // compared independently.
    struct { const char* name; uint8_t wanted[3]; std::vector<FAULTRULE> faults; int result; } cases[] = {
        {"same version", {0x18, 0x07, 0x25}, {}, 0},
        {"firmware wants a newer program", {0x18, 0x08, 0x00}, {}, -1},
        {"firmware content with an older one", {0x17, 0x12, 0x31}, {}, 0},
        {"no answer", {0x18, 0x07, 0x25}, {Rule(0x02, 0x05, Fault::NoAnswer)}, 1},
        {"wrong answer, then nothing", {0x18, 0x07, 0x25}, {Rule(0x02, 0x05, Fault::WrongByte, 3)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BOARDDESC d = Family("wb-em64");
        memcpy(d.wantedDriver, c.wanted, 3);
        CBoardRig rig(d);
        for (const auto& f : c.faults) rig.board.Engine().AddFault(f);
        EXPECT_EQ(HID_GetInFwDrvVersion(&rig.dev), c.result);
        const auto req = rig.board.Engine().HostReports().back();
        ASSERT_EQ(req.size(), 64u);
        // Each pair of digits is sent as if it were hexadecimal: "18.07.25" becomes 0x18, 0x07,
        // 0x25, not 18, 7, 25.
        EXPECT_EQ(req[3], 0x18);
        EXPECT_EQ(req[4], 0x07);
        EXPECT_EQ(req[5], 0x25);
        // A result of -1 still means the board answered, so its wanted version must be stored for
        // both 0 and -1.
        if (c.result != 1) {
            char want[16];
            snprintf(want, sizeof(want), "%02X.%02X.%02X", c.wanted[0], c.wanted[1], c.wanted[2]);
            EXPECT_STREQ(g_szInFwDrvVersion, want);
        }
    }
    {
        CBoardRig rig(Family("wb-em64"));
        // A string that is not in the dotted form is refused before anything is sent, which the
        // empty report list proves.
        snprintf(g_szDriverVersion, sizeof(g_szDriverVersion), "1807");
        EXPECT_EQ(HID_GetInFwDrvVersion(&rig.dev), 1);
        EXPECT_TRUE(rig.board.Engine().HostReports().empty());
    }
    memcpy(g_szDriverVersion, saved, sizeof(saved));
}

TEST(HidCommands, HeartBeatIsNotAnswered) {
    CBoardRig rig(Family("wb-ir"));
    // The bytes not listed are zero, and the full 32 are written because that is this board's
    // report length.
    const uint8_t hb[32] = {0x02, 0x03, 0x01};
    EXPECT_EQ(rig.dev.WriteHID(hb, 32), 32);
    EXPECT_EQ(rig.board.Engine().HeartBeats(), 1);
    uint8_t buf[64];
    // A read of 0 means nothing arrived. Code that sends heart beats to such a board cannot wait
    // for a reply as proof of life.
    EXPECT_EQ(rig.dev.ReadHIDWait(buf, 64), 0);
}
