/*
 * These tests write and read numbered flash blocks on a simulated board and check how failures are
 * told apart. A write travels as a host report into the board's engine, which stores the block; a
 * read asks for it again, and the flash state is judged from what such a read brings back. Faults
 * are loaded into the engine before the call, and a fake clock measures how long each failure
 * takes. Result codes carry meaning: 2 stands for a board without flash blocks, 1 for other
 * failures.
 */
#include "devices/HidFlash.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSimHid.h"

#include <cstring>
#include <gtest/gtest.h>

using boardsim::BOARDDESC;
using boardsim::CSimHidBoard;
using boardsim::FAULTRULE;
using boardsim::Fault;

namespace {
// The report id is fixed at 0x02, which these flash commands share. The after value lets that many
// matching commands through before the fault starts: with 2, the third write is the first to fail.
FAULTRULE Rule(uint8_t cmd, Fault kind, int param = 0, int after = 0, int count = -1) {
    FAULTRULE r;
    r.reportId = 0x02;
    r.command = cmd;
    r.kind = kind;
    r.param = param;
    r.after = after;
    r.count = count;
    return r;
}

class CFlashRig {
public:
    // Clock and simulator must be installed before the board is plugged and opened. Passing false
    // for bFlash gives a board that has no flash blocks.
    explicit CFlashRig(const char* family, bool bFlash = true) : board(Desc(family, bFlash), "flash") {
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
        EXPECT_EQ(board.Plug(sim), 0);
        len = dev.OpenHID(board.Path().c_str(), HIDKIND_BOARD);
        EXPECT_GT(len, 0);
    }
    // The global pointers are cleared here because they refer to members that are destroyed right
    // after this body.
    ~CFlashRig() {
        dev.CloseHID();
        board.Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
    }
    // Static, because it runs in the initialiser list before the members exist. The family must be
    // a known name, as the lookup result is dereferenced directly.
    static BOARDDESC Desc(const char* family, bool bFlash) {
        BOARDDESC d = *boardsim::FindFamily(family);
        d.flashBlocks = bFlash;
        return d;
    }
    CFakeClock clock;
    CHidSimBackend sim;
    CSimHidBoard board;
    HIDDevice dev;
    int len = 0;
};

// Neighbouring bytes differ by 3 and wrap at 256, so a shifted or truncated copy does not compare
// equal. Seed 7 gives 7, 10, 13 and so on.
std::vector<uint8_t> Pattern(uint8_t seed) {
    std::vector<uint8_t> v(HID_FLASH_WRITE_LEN);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i * 3);
    return v;
}
}  // namespace

TEST(HidFlash, WriteThenReadBackOn64ByteBoard) {
    CFlashRig rig("wb-em64");
    ASSERT_EQ(rig.len, 64);
    const auto data = Pattern(7);
    EXPECT_EQ(HID_FlashWrite(&rig.dev, HIDFLASH_SN, data.data(), rig.len), 0);
    const auto req = rig.board.Engine().HostReports().back();
    ASSERT_EQ(req.size(), 64u);
    EXPECT_EQ(req[0], 0x02);
    EXPECT_EQ(req[1], 0xF0);
    // Byte 2 carries the block number, here that of HIDFLASH_SN. With the 4 bytes up to index 3 as
    // a header, a 64-byte report has room for 60 data bytes.
    EXPECT_EQ(req[2], 0x22);
    EXPECT_EQ(req[3], 0x00);
    EXPECT_EQ(memcmp(req.data() + 4, data.data(), 60), 0);
    uint8_t out[HID_FLASH_READ_LEN];
    memset(out, 0, sizeof(out));
    EXPECT_EQ(HID_FlashRead(&rig.dev, HIDFLASH_SN, out, rig.len), 0);
    EXPECT_EQ(memcmp(out, data.data(), HID_FLASH_READ_LEN), 0) << "data byte k of a write is data byte k of a read";
}

TEST(HidFlash, ThirtyTwoByteBoardCarriesFewerBytes) {
    CFlashRig rig("wb-ir");
    ASSERT_EQ(rig.len, 32);
    const auto data = Pattern(1);
    EXPECT_EQ(HID_FlashWrite(&rig.dev, HIDFLASH_DEFPARAM, data.data(), rig.len), 0);
    EXPECT_EQ(rig.board.Engine().HostReports().back().size(), 32u);
    const auto stored = rig.board.Engine().Block(HIDFLASH_DEFPARAM);
    // The same 4-byte header leaves 32 - 4 = 28 data bytes on this board. The rest of the caller's
    // block is not sent, and the call still returns 0.
    EXPECT_EQ(memcmp(stored.data(), data.data(), 28), 0);
    // The source byte at index 28 is 1 + 28 * 3 = 85, so a stored 0 proves that it was not
    // transferred.
    EXPECT_EQ(stored[28], 0x00);
    uint8_t out[HID_FLASH_READ_LEN];
    // A read delivers 27 bytes here, one fewer than a write carries, and leaves the tail of the
    // buffer as it was. Callers must therefore initialise the buffer themselves.
    memset(out, 0xCC, sizeof(out));
    EXPECT_EQ(HID_FlashRead(&rig.dev, HIDFLASH_DEFPARAM, out, rig.len), 0);
    EXPECT_EQ(memcmp(out, data.data(), 27), 0);
    for (int i = 27; i < HID_FLASH_READ_LEN; ++i) EXPECT_EQ(out[i], 0xCC) << i;
}

TEST(HidFlash, ReadFaults) {
    // Only the board without flash blocks gives 2; the faults give 1. The read window lies between
    // the two late answers: 80 ms is still accepted, 500 ms is too late.
    struct { const char* name; bool flash; std::vector<FAULTRULE> faults; int result; } cases[] = {
        {"block never answers", true, {Rule(0xF2, Fault::NoAnswer)}, 1},
        {"other block echoed", true, {Rule(0xF2, Fault::WrongByte, 2)}, 1},
        {"short answer", true, {Rule(0xF2, Fault::ShortReport, 4)}, 1},
        {"board without flash blocks", false, {}, 2},
        {"answer inside the read window", true, {Rule(0xF2, Fault::LateAnswer, 80)}, 0},
        {"answer after the read window", true, {Rule(0xF2, Fault::LateAnswer, 500)}, 1},
        {"write never completes", true, {Rule(0xF2, Fault::StallWrite)}, 1},
        {"device disappears", true, {Rule(0xF2, Fault::Disconnect)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFlashRig rig("wb-em64", c.flash);
        for (const auto& f : c.faults) rig.board.Engine().AddFault(f);
        uint8_t out[HID_FLASH_READ_LEN] = {0};
        EXPECT_EQ(HID_FlashRead(&rig.dev, HIDFLASH_MARKER, out, rig.len), c.result);
    }
}

TEST(HidFlash, OldBoardAnswerWhateverItsOtherBytes) {
    CFlashRig rig("wb-em64");
    // Silences the simulated board's own answer, so the hand-made report queued below is the one
    // the read gets.
    rig.board.Engine().AddFault(Rule(0xF2, Fault::NoAnswer));
    // Bytes 0 and 1 alone identify the old board's answer. The filler 0x33 makes sure that the
    // block number and the remaining bytes play no part.
    std::vector<uint8_t> old(64, 0x33);
    old[0] = 0x02;
    old[1] = 0xFF;
    rig.board.SendInput(old);
    uint8_t out[HID_FLASH_READ_LEN] = {0};
    EXPECT_EQ(HID_FlashRead(&rig.dev, 0x21, out, rig.len), 2);
}

TEST(HidFlash, WriteFaults) {
    // A write waits far longer than a read: an answer after 4 s is still good, and giving up takes
    // at least 10 s. An answer with a wrong byte does not end that wait early.
    struct { const char* name; std::vector<FAULTRULE> faults; int result; int64_t minMs; } cases[] = {
        {"block never answers", {Rule(0xF0, Fault::NoAnswer)}, 1, 10000},
        {"answer byte 4 not 0 is skipped", {Rule(0xF0, Fault::WrongByte, 4)}, 1, 10000},
        {"late answer within 10 s", {Rule(0xF0, Fault::LateAnswer, 4000)}, 0, 4000},
        {"write never completes", {Rule(0xF0, Fault::StallWrite)}, 1, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFlashRig rig("wb-em64");
        for (const auto& f : c.faults) rig.board.Engine().AddFault(f);
        const auto data = Pattern(9);
        const int64_t t0 = rig.clock.MonotonicMs();
        EXPECT_EQ(HID_FlashWrite(&rig.dev, HIDFLASH_CAL1, data.data(), rig.len), c.result);
        EXPECT_GE(rig.clock.MonotonicMs() - t0, c.minMs);
    }
    CFlashRig rig("wb-em64", false);
    const auto data = Pattern(9);
    // A write to a board without flash blocks gives 1, not the 2 that a read gives, so a write
    // cannot be used to recognise such a board.
    EXPECT_EQ(HID_FlashWrite(&rig.dev, HIDFLASH_CAL1, data.data(), rig.len), 1);
    // Block numbers must fit in one byte: -1 and 0x100 lie just outside 0 to 0xFF.
    EXPECT_EQ(HID_FlashWrite(&rig.dev, -1, data.data(), rig.len), 1);
    EXPECT_EQ(HID_FlashWrite(&rig.dev, 0x100, data.data(), rig.len), 1);
    EXPECT_EQ(HID_FlashWrite(nullptr, 0x21, data.data(), rig.len), 1);
    EXPECT_EQ(HID_FlashWrite(&rig.dev, 0x21, nullptr, rig.len), 1);
    uint8_t out[HID_FLASH_READ_LEN];
    EXPECT_EQ(HID_FlashRead(&rig.dev, 0x21, out, 0), 1);
}

TEST(HidFlash, DisconnectInTheMiddleOfAWriteSequence) {
    CFlashRig rig("wb-em64");
    // the board takes the start block and one data block, then vanishes
    rig.board.Engine().AddFault(Rule(0xF0, Fault::Disconnect, 0, 2));
    const std::vector<uint8_t> empty(60, 0);
    const auto data = Pattern(4);
    EXPECT_EQ(HID_FlashWrite(&rig.dev, HIDFLASH_START, empty.data(), rig.len), 0);
    EXPECT_EQ(HID_FlashWrite(&rig.dev, HIDFLASH_SUBTYPE, data.data(), rig.len), 0);
    // The third write meets the fault, since the start block and HIDFLASH_SUBTYPE used up the two
    // commands let through. What was written before is not undone by the failure.
    EXPECT_EQ(HID_FlashWrite(&rig.dev, HIDFLASH_SN, data.data(), rig.len), 1);
    // Timing starts after the failed write, so it covers a call on a device that is already gone.
    // That must not run into the 3 s of a hanging write or the 10 s wait for an answer.
    const int64_t t0 = rig.clock.MonotonicMs();
    EXPECT_EQ(HID_FlashWrite(&rig.dev, HIDFLASH_END, empty.data(), rig.len), 1);
    EXPECT_LT(rig.clock.MonotonicMs() - t0, 1000) << "a vanished device fails the write at once";
    EXPECT_TRUE(rig.board.Engine().Gone());
}

// States 5 and 4 both mean the marker block could be read: 5 when it holds the expected text, 4
// when the flash is erased. States 2 and 1 match the results of HID_FlashRead for a missing flash
// and for silence.
TEST(HidFlash, FlashState) {
    {
        CFlashRig rig("wb-em64");
        std::vector<uint8_t> marker(60, 0);
        memcpy(marker.data(), "VXOHID", 6);
        rig.board.Engine().SetBlock(HIDFLASH_MARKER, marker);
        EXPECT_EQ(HID_GetFlashState(&rig.dev, 10, rig.len), 5);
    }
    {
        CFlashRig rig("wb-em64");
        EXPECT_EQ(HID_GetFlashState(&rig.dev, 10, rig.len), 4);  // erased flash
    }
    {
        CFlashRig rig("wb-em64", false);
        EXPECT_EQ(HID_GetFlashState(&rig.dev, 10, rig.len), 2);
    }
    {
        CFlashRig rig("wb-em64");
        rig.board.Engine().AddFault(Rule(0xF2, Fault::NoAnswer));
        EXPECT_EQ(HID_GetFlashState(&rig.dev, 10, rig.len), 1);
    }
}
