// EM boards on serial ports: the scripted board answers from the byte tables
// of the EM protocol (hardware information, old and new handshakes).
#include "SerialTestSupport.h"
#include "store/ServerConfig.h"
#include "store/Log.h"
#include "devices/BoardThreads.h"
#include "devices/DeviceRequests.h"
#include "devices/IRCom.h"
#include "devices/EMCom.h"
#include "boardservices/NfcReader.h"
#include "devices/EMPenDecoder.h"
#include "devices/SerialIdent.h"
#include "devices/SerialPorts.h"
#include "pipeline/PubUtil.h"
#include "platform/Clock.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {
// One EM board's answers.
struct EMBOARD {
    int fw = 35;                 // firmware byte
    int kind = 1;                // device kind of the new handshake
    int code = 3;                // hardware sub-type code
    const char* model = "T5310"; // old handshake
    // Makes the new handshake's checksum one too high; the old handshake's answer carries no
    // checksum, so the flag has no effect there.
    bool badSum = false;
};

// Takes complete ComFrames off the front of the input.
std::vector<BYTES> TakeFrames(BYTES& in) {
    std::vector<BYTES> out;
    for (;;) {
        while (!in.empty() && in[0] != 0x7E) in.erase(in.begin());
        // The size is tested for 2 first because in[1] must not be read when only the 7E has
        // arrived.
        if (in.size() < 2 || in.size() < static_cast<size_t>(in[1]) + 2) return out;
        const size_t n = in[1] + 2;
        out.emplace_back(in.begin(), in.begin() + n);
        in.erase(in.begin(), in.begin() + n);
    }
}

// Builds the board's side of the dialogue. The board is captured by value, so a temporary EMBOARD
// may be passed; its model is only a pointer and must outlive the script. One call may answer
// several frames, in the order they came, and a frame that matches no branch gets no answer.
CPtyBoard::SCRIPT EMScript(const EMBOARD& b) {
    return [b](BYTES& in) {
        BYTES out;
        for (const BYTES& f : TakeFrames(in)) {
            // Both hardware queries have 9 bytes and FF at byte 4, so byte 6 tells them apart: 03
            // is answered with the firmware byte, 02 with fixed bytes.
            if (f.size() == 9 && f[4] == 0xFF && f[6] == 0x03) {
                out.insert(out.end(), {0x7E, 0x09, 0x00, 0xFA, 0xFF, 0x03, 0x03, 0x01,
                                       static_cast<unsigned char>(b.fw), 0x0C, 0xCE});
            } else if (f.size() == 9 && f[4] == 0xFF && f[6] == 0x02) {
                out.insert(out.end(), {0x7E, 0x09, 0x00, 0xFA, 0xFF, 0x03, 0x02, 0x21, 0x22, 0x0C, 0xCE});
            } else if (f.size() == 12 && f[4] == 0x10) {
                // The host picks this byte anew for each handshake and XORs its five
                // identification bytes with it. The script undoes that before comparing, so the
                // check holds whatever value was picked.
                const unsigned char c = f[5];
                bool ok = true;
                for (int i = 0; i < 5; ++i) ok = ok && (f[6 + i] ^ c) == kEMNewIdent[i];
                // A wrong identification is met with silence, not with an error frame, so the host
                // has to run into its own timeout.
                if (!ok) continue;
                BYTES a = {0x7E, 0x0B, 0x00, 0xFA, 0x10};
                // These land at answer bytes 5 to 10, so the fixed 0x05 and 0x06 are bytes 8 and
                // 9, which the connect test looks for in firmwareVersion.
                const int vals[6] = {b.kind, b.fw, b.code, 0x05, 0x06, 0x07};
                unsigned sum = 0;
                for (int v : vals) {
                    a.push_back(static_cast<unsigned char>(v ^ c));
                    // The sum runs over the masked bytes, not the plain ones, and is cut to 8
                    // bits. With the default board and c = 0x10 the bytes are 11 33 13 15 16 17,
                    // which add up to 0x99; the plain values would give 0x39.
                    sum += a.back();
                }
                a.push_back(static_cast<unsigned char>(b.badSum ? sum + 1 : sum));
                a.push_back(0xCE);
                out.insert(out.end(), a.begin(), a.end());
            } else if (f.size() == 11 && f[4] == 0x51) {
                // Same masking as in the new handshake, but with four identification bytes, which
                // makes the query 11 bytes long instead of 12.
                const unsigned char c = f[5];
                bool ok = true;
                for (int i = 0; i < 4; ++i) ok = ok && (f[6 + i] ^ c) == kEMOldIdent[i];
                if (!ok) continue;
                BYTES a = {0x7E, 0x09, 0x00, 0xFA, 0x51};
                // Exactly five characters are sent, so the model text must have at least five.
                for (int i = 0; i < 5; ++i) a.push_back(static_cast<unsigned char>(b.model[i] ^ c));
                a.push_back(0xCE);
                out.insert(out.end(), a.begin(), a.end());
            }
        }
        return out;
    };
}

// Marks the slots free and the pool empty without touching ConInfo or any thread. A read thread
// must therefore have been stopped before this runs.
void ResetPool() {
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    g_cPool.m_nTotalNum = 0;
}

// A board a scan registered (once the pipeline registers boards) is stopped again.
void StopConnected(int comNo) {
    // The lookup needs the slot still registered, so this has to come before ResetPool. With no
    // such board there is nothing to stop.
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    // A read thread sets its run state to 2 once its port is open: a stop
    // asked before that would be overwritten.
    WaitFor([&] { return g_cPool.ConInfo[seq].nStatus >= 2 || g_cPool.GetSeqByComNo(comNo) < 0; }, 5000);
    // Status 1 is the stop request. The thread unregisters its board as it ends, so a failing
    // lookup is the sign that it is done.
    g_cPool.ConInfo[seq].nStatus = 1;
    WaitFor([&] { return g_cPool.GetSeqByComNo(comNo) < 0; }, 5000);
}

// Each test starts and ends with the default configuration or an empty pool as needed, and the tap
// records what the program reports about boards and pens. Tests that register a board under a COM
// number other than 1 must stop it themselves.
class EMCom : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        ResetPool();
        g_nNFCDeviceType = 0;
    }
    void TearDown() override {
        // A scan called with COM 0 registers its board as COM 1, which is why 1 is the number
        // stopped here.
        StopConnected(1);
        ResetPool();
        g_nNFCDeviceType = 0;
    }
    CRecordingTap m_cTap;
};
}  // namespace

TEST_F(EMCom, NewHandshakeConnectsTheBoard) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(115200, EMScript(EMBOARD()));
    // The scan returns 0 when it connected a board and 1 when it did not.
    EXPECT_EQ(EMCOM_Scan(0, b.Path(), 0, 0), 0);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    const CONNECTINFO& ci = list[0];
    EXPECT_EQ(ci.comNo, 1);
    EXPECT_EQ(ci.baudrate, 115200);
    EXPECT_EQ(ci.boardType, 1);
    EXPECT_EQ(ci.connectType, 0);
    // The default board's code 3 selects this sub-type, and the serial number below ends in the
    // same digits.
    EXPECT_EQ(ci.subType, 0x312);
    EXPECT_EQ(ci.firmwareType[1], 35);
    EXPECT_EQ(ci.firmwareVersion[1], 35);
    EXPECT_EQ(ci.firmwareVersion[2], 0x05);  // answer byte 8
    EXPECT_EQ(ci.firmwareVersion[3], 0x06);  // answer byte 9
    EXPECT_EQ(ci.nRange, 1024);
    EXPECT_EQ(ci.CalibrateJump, 500);
    EXPECT_EQ(ci.FlashUsedTimes, -1);
    EXPECT_EQ(ci.nBoardScale, 3600000);
    EXPECT_STREQ(ci.SN, "QZE-5314X-V312");
    EXPECT_STREQ(ci.sDeviceName, b.Path());
    EXPECT_EQ(m_cTap.m_vHot[0].expressKey, 2);
    EXPECT_EQ(m_cTap.m_vFreq[0].nFREQ_PENDOWN_MIN, 20749);
    // the host's queries, byte for byte (the challenge byte is random)
    const BYTES got = b.Received();
    const BYTES q1 = {0x7E, 0x07, 0x00, 0x7A, 0xFF, 0x03, 0x03, 0x0A, 0xCE};
    const BYTES q2 = {0x7E, 0x07, 0x00, 0x7A, 0xFF, 0x03, 0x02, 0x0A, 0xCE};
    // Two hardware queries of 9 bytes and one new handshake of 12. The exact total also shows that
    // nothing was repeated and that the old handshake was not tried.
    ASSERT_EQ(got.size(), 9u + 9u + 12u);
    EXPECT_EQ(BYTES(got.begin(), got.begin() + 9), q1);
    EXPECT_EQ(BYTES(got.begin() + 9, got.begin() + 18), q2);
    // Only the fixed head is compared, because the bytes after it depend on the random challenge
    // byte.
    EXPECT_TRUE(StartsWith(BYTES(got.begin() + 18, got.end()), {0x7E, 0x0A, 0x00, 0x7A, 0x10}));
    EXPECT_EQ(got.back(), 0xCE);
}

TEST_F(EMCom, OldHandshakeForEarlyFirmware) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    EMBOARD eb;
    // Firmware 17 sends the host to the old handshake, where the board type and sub-type follow
    // from the model text instead of a code.
    eb.fw = 17;
    eb.model = "T5310";
    b.Run(115200, EMScript(eb));
    EXPECT_EQ(EMCOM_Scan(0, b.Path(), 0, 0), 0);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].boardType, 1);
    EXPECT_EQ(list[0].subType, 0x116);
    EXPECT_STREQ(list[0].SN, "QZE-5314L-V116");
    EXPECT_EQ(list[0].nBoardScale, 1890000);
    EXPECT_EQ(m_cTap.m_vFreq[0].nFREQ_RESERVED_MAX2, 7682);  // all twelve windows
    const BYTES got = b.Received();
    // The 11-byte old handshake comes straight after the two queries; a new handshake tried first
    // would have added 12 bytes.
    ASSERT_EQ(got.size(), 9u + 9u + 11u);
    EXPECT_TRUE(StartsWith(BYTES(got.begin() + 18, got.end()), {0x7E, 0x09, 0x00, 0x7A, 0x51}));
}

TEST_F(EMCom, FailedHandshakes) {
    struct CASE { const char* name; int boardBaud; EMBOARD eb; };
    EMBOARD badSum;
    badSum.badSum = true;
    // The first board gets as far as the handshake and is refused for its sum; the second never
    // hears a query, as the host asks at 115200.
    const CASE cases[] = {
        {"checksum error", 115200, badSum},
        {"wrong line speed: the board stays silent", 57600, EMBOARD()},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        CPtyBoard b;
        ASSERT_TRUE(b.Ok());
        b.Run(k.boardBaud, EMScript(k.eb));
        EXPECT_EQ(EMCOM_Scan(0, b.Path(), 0, 0), 1);
        EXPECT_TRUE(m_cTap.ConnectedList().empty());
    }
    // A missing path and a port that cannot be opened give the same result as a board that fails,
    // so a caller cannot tell them apart by the return value.
    EXPECT_EQ(EMCOM_Scan(0, nullptr, 0, 0), 1);
    EXPECT_EQ(EMCOM_Scan(0, "/nonexistent/tty", 0, 0), 1);
}

TEST_F(EMCom, NfcReaderIsStartedOnceAndEndsTheNewHandshake) {
    CPtyBoard b1, b2;
    ASSERT_TRUE(b1.Ok() && b2.Ok());
    EMBOARD nfc;
    // The kind is the character '0', that is 0x30, not the number 0.
    nfc.kind = '0';
    b1.Run(115200, EMScript(nfc));
    b2.Run(115200, EMScript(EMBOARD()));
    // the reader's thread runs while a board is connected: one is, and the pool has room
    g_nTotalConnectNum = 8;
    g_cPool.m_nTotalNum = 1;
    // The result is 1 although a reader was found: a reader is not a board, so nothing is
    // registered and only the NFC globals change.
    EXPECT_EQ(EMCOM_Scan(0, b1.Path(), 0, 0), 1);
    EXPECT_EQ(g_nNFCDeviceType.load(), 1);
    EXPECT_STREQ(g_szNFCPortPath, b1.Path());
    EXPECT_TRUE(m_cTap.ConnectedList().empty());
    // a board with firmware 33 or more is no longer asked the new handshake
    EXPECT_EQ(EMCOM_Scan(1, b2.Path(), 0, 0), 1);
    // 9 + 9 bytes. This board has firmware 35 and would have connected if no reader had been found
    // before it.
    EXPECT_EQ(b2.Received().size(), 18u);  // the two hardware-information queries only
    // no board any more: the reader's thread ends and the reader counts as absent
    g_cPool.m_nTotalNum = 0;
    EXPECT_TRUE(WaitFor([] { return NFC_ReaderFound() == 0; }, 4000));
    EXPECT_EQ(g_nNFCDeviceType.load(), 0);
}

TEST_F(EMCom, PressureBoardGetsItsThreshold) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    EMBOARD ps;
    // Kind 2 becomes the board type. Together with code 1 it gives sub-type 0x215, where a type-1
    // board with the same code gets 0x125.
    ps.kind = 2;
    ps.code = 1;
    b.Run(115200, EMScript(ps));
    EXPECT_EQ(EMCOM_Scan(0, b.Path(), 0, 0), 0);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].boardType, 2);
    EXPECT_EQ(list[0].subType, 0x215);
    EXPECT_EQ(list[0].nRange, 0);
    EXPECT_EQ(list[0].CalibratePoints, 60);
    EXPECT_STREQ(list[0].SN, "QZP-5314R-V215");
    // The scan does not wait for an answer to the threshold, so it can return before the scripted
    // board has read these last 14 bytes.
    ASSERT_TRUE(b.WaitReceived(9 + 9 + 12 + 14, 1000));  // the threshold frame is the last write, unanswered
    const BYTES got = b.Received();
    // The threshold stands low byte first: 0x90 0x01 is 0x0190, or 400. The length byte 0x0C plus
    // 2 gives the 14 bytes.
    const BYTES thr = {0x7E, 0x0C, 0x00, 0x7A, 0x53, 0x90, 0x01, 0, 0, 0, 0, 0, 0, 0xCE};
    ASSERT_GE(got.size(), thr.size());
    EXPECT_EQ(BYTES(got.end() - 14, got.end()), thr);
}

TEST(EMComTables, SubTypes) {
    ResetServerConfig();
    struct CASE { int manufacture; int boardType; int code; int want; };
    // The manufacturer can override the code: code 0 gives 0x115 for manufacturer 1, 0x323 for 5
    // and 0x13 for 10. Codes 2 and 9 have no sub-type.
    const CASE cases[] = {{1, 1, 0, 0x115}, {5, 1, 0, 0x323}, {10, 1, 0, 0x13}, {1, 1, 1, 0x125}, {1, 2, 1, 0x215},
                          {5, 2, 1, 0x323}, {1, 1, 3, 0x312}, {1, 1, 4, 0x315}, {1, 1, 5, 0x116}, {1, 1, 6, 0x216},
                          {1, 1, 7, 0x325}, {1, 1, 2, 0}, {1, 1, 9, 0}};
    for (const CASE& k : cases) {
        g_nManufacture = k.manufacture;
        CONNECTINFO ci;
        // The sub-type starts at 0, so an expected 0 is also met by a function that leaves the
        // field alone for an unknown code.
        memset(&ci, 0, sizeof(ci));
        ci.boardType = k.boardType;
        EMCOM_SetSubTypeByCode(&ci, k.code);
        EXPECT_EQ(ci.subType, k.want) << k.manufacture << "/" << k.code;
    }
    struct MCASE { int dual; int manufacture; const char* model; int want; };
    // The same model gives different sub-types depending on DUAL and the manufacturer: T5252 is
    // 0x225 for 2/7, 0x115 for 0/1 and unknown, so 0, for 0/2.
    const MCASE models[] = {{1, 1, "T5310", 0x112}, {1, 1, "T5340", 0x212}, {2, 4, "T5310", 0x116},
                            {2, 7, "T5252", 0x225}, {2, 2, "T5310", 0}, {0, 5, "T5306", 0x323},
                            {0, 10, "T5306", 0x13}, {0, 2, "T5252", 0}, {0, 1, "T5252", 0x115},
                            {0, 1, "T5283", 0x125}, {0, 1, "T5293", 0}, {0, 1, "T5298", 0x312},
                            {0, 1, "T5370", 0x325}, {0, 1, "X9999", 0}};
    for (const MCASE& k : models) {
        g_stCfgCommon.DUAL = k.dual;
        g_nManufacture = k.manufacture;
        EXPECT_EQ(EMCOM_SubTypeOfModel(k.model), k.want) << k.model << " " << k.dual << "/" << k.manufacture;
    }
    // The loops changed global settings, which would otherwise reach the tests that run later.
    ResetServerConfig();
}

TEST(EMComTables, FrequencyWindowsHotkeysAndSerialNumbers) {
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    // The structure is deliberately reused for one firmware after another, so a value left over
    // from the previous call would show up in the next check.
    FREQINFO f;
    ci.firmwareType[1] = 3;
    EMCOM_SetFreqInfo(&ci, &f);
    EXPECT_EQ(f.nFREQ_PENUP_MIN, 7229);
    EXPECT_EQ(f.nFREQ_ERASER_MAX, 6299);
    EXPECT_EQ(f.nFREQ_PAIBIL_MIN, 0);
    EXPECT_EQ(ci.nBoardScale, 1111111);
    // firmware 33 keeps its windows as the table gives them: minimum above maximum
    ci.firmwareType[1] = 33;
    EMCOM_SetFreqInfo(&ci, &f);
    EXPECT_EQ(f.nFREQ_PENUP_MIN, 21556);
    EXPECT_EQ(f.nFREQ_PENUP_MAX, 21176);
    EXPECT_EQ(f.nFREQ_PENDOWN_MIN, 25352);
    EXPECT_EQ(f.nFREQ_PENDOWN_MAX, 21569);
    // Firmware 40 has a second pen-up window but no PAIBIL window, while firmware 39 below does
    // fill a PAIBIUP window.
    ci.firmwareType[1] = 40;
    EMCOM_SetFreqInfo(&ci, &f);
    EXPECT_EQ(f.nFREQ_PENUP_MIN2, 23422);
    EXPECT_EQ(f.nFREQ_PAIBIL_MIN, 0);
    ci.firmwareType[1] = 39;
    EMCOM_SetFreqInfo(&ci, &f);
    EXPECT_EQ(f.nFREQ_PAIBIUP_MAX, 24657);
    // A firmware without a table entry must clear the whole structure and the board scale, not
    // keep what firmware 39 left in them.
    ci.firmwareType[1] = 50;
    EMCOM_SetFreqInfo(&ci, &f);
    FREQINFO zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(memcmp(&f, &zero, sizeof(f)), 0);
    EXPECT_EQ(ci.nBoardScale, 0);

    HOTKEYINFO h;
    // For sub-type 0x323 the board type decides the hotkey layout as well: height 160 for type 2,
    // 100 for type 1.
    ci.subType = 0x323;
    ci.boardType = 2;
    EMCOM_SetHotkeyInfo(&ci, &h);
    EXPECT_EQ(h.nHeight, 160);
    EXPECT_EQ(h.nInterval, 35);
    ci.boardType = 1;
    EMCOM_SetHotkeyInfo(&ci, &h);
    EXPECT_EQ(h.nHeight, 100);
    EXPECT_EQ(h.nHasLevelKey, 0);
    // An unknown sub-type must not keep the values of the layout set just before.
    ci.subType = 0x999;
    EMCOM_SetHotkeyInfo(&ci, &h);
    EXPECT_EQ(h.expressKey, 0);

    ci.subType = 0x13;
    EMCOM_SetSnInfo(&ci);
    EXPECT_STREQ(ci.SN, "QZE-5314B-V13");
    // A sub-type without a model name of its own still gets a serial number, built from the prefix
    // and the hexadecimal sub-type.
    ci.subType = 0x512;
    EMCOM_SetSnInfo(&ci);
    EXPECT_STREQ(ci.SN, "QZE-V512");
    ci.boardType = 0;
    // The text is emptied first because it still holds the previous number; with board type 0 it
    // has to stay empty.
    ci.SN[0] = 0;
    EMCOM_SetSnInfo(&ci);
    EXPECT_STREQ(ci.SN, "");
}

// The settings ask for a new pen-sensor threshold and IR rates: the values are
// checked, kept, and become requests that each board's read thread serves.
TEST(DeviceRequests, ThresholdAndRateRequestsForTheBoards) {
    ResetServerConfig();
    ResetPool();
    // Nothing else advances this clock, so the time that passes on it during a call is exactly the
    // pause the call made.
    CFakeClock clk(FakeClockStart());
    Plat_SetClock(&clk);
    for (auto& r : g_anPSThresholdReq) r = 0;
    g_nPSThreshold = 400;
    // slots 0 (board type 2) and 2 (board type 1) hold boards
    g_cPool.Slot[0] = g_cPool.Slot[2] = 1;
    g_cPool.m_nTotalNum = 2;
    g_cPool.ConInfo[0].boardType = 2;
    g_cPool.ConInfo[2].boardType = 1;
    struct CASE {
        int value, apply, result;
        int64_t pauseMs;  // the caller's pause
        int held, req0, req2;
    };
    // The rows build on each other and must stay in this order: 400 counts as unchanged only
    // because the two refused values before it left the threshold alone.
    const CASE cases[] = {
        {299, 1, -1, 0, 400, 0, 0},    // out of range
        {3001, 1, -1, 0, 400, 0, 0},
        {400, 1, 0, 0, 400, 0, 0},     // the value held: nothing at all
        {500, 0, 0, 1000, 500, 0, 0},  // kept, the boards not asked
        {600, 1, 0, 1000, 600, 1, 0},  // kept, the type-2 board asked
    };
    for (const CASE& c : cases) {
        const int64_t before = clk.MonotonicMs();
        EXPECT_EQ(SetPSThreshold_Start(c.value, c.apply), c.result) << c.value;
        EXPECT_EQ(clk.MonotonicMs() - before, c.pauseMs) << c.value;
        EXPECT_EQ(g_nPSThreshold.load(), c.held) << c.value;
        EXPECT_EQ(g_anPSThresholdReq[0].load(), c.req0) << c.value;
        EXPECT_EQ(g_anPSThresholdReq[2].load(), c.req2) << c.value;
    }
    // The request from the last row is cleared so that a new one would be seen.
    g_anPSThresholdReq[0] = 0;
    g_nTotalConnectNum = 0;  // no board may connect
    // The value is still accepted with 0; only the requests to the boards are left out.
    EXPECT_EQ(SetPSThreshold_Start(700, 1), 0);
    EXPECT_EQ(g_anPSThresholdReq[0].load(), 0);
    // The clock is a local object, so the global pointer must be taken back before the function
    // returns.
    Plat_SetClock(nullptr);

    struct RATE {
        int response, equable, result, stored;
    };
    // A response rate of 255 or -2 and an equable rate of 101 are refused, while 254 with 100 is
    // accepted. A refusal stores neither value, even if the other one was valid.
    for (const RATE& r : {RATE{255, 50, 1, -1}, RATE{200, 101, 1, -1}, RATE{-2, 50, 1, -1}, RATE{254, 100, 0, 254}}) {
        for (int i = 0; i < MAX_BOARD_NUM; ++i) g_anIRResponseRateReq[i] = g_anIREquableRateReq[i] = -1;
        EXPECT_EQ(SetIRParamRate_Start(r.response, r.equable), r.result) << r.response << "," << r.equable;
        // An accepted pair goes to every slot, including those without a board, although only
        // slots 0 and 2 are in use here.
        for (int i = 0; i < MAX_BOARD_NUM; ++i) {
            EXPECT_EQ(g_anIRResponseRateReq[i].load(), r.stored) << i;
            EXPECT_EQ(g_anIREquableRateReq[i].load(), r.stored < 0 ? -1 : 100) << i;
        }
    }
    // -1 means no request. Leftover rates would be served by the read threads of later tests.
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_anIRResponseRateReq[i] = g_anIREquableRateReq[i] = -1;
    ResetPool();
    ResetServerConfig();
    g_nPSThreshold = 400;
}

TEST(EMComTables, ThresholdAndHeartBeatFrames) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(0, nullptr);
    COMDevice c;
    ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);
    // The refused values must not write anything either; the exact byte comparison at the end
    // would show any extra frame.
    EXPECT_EQ(PS_SetThreshold(&c, 299), -1);
    EXPECT_EQ(PS_SetThreshold(&c, 3001), -1);
    EXPECT_EQ(PS_SetThreshold(&c, 400), 0);
    EXPECT_EQ(EMCOM_SendReplyHB(&c, 1, 5), 0);
    // 14 bytes of threshold frame and 6 bytes of heart beat reply.
    ASSERT_TRUE(b.WaitReceived(20, 1000));
    // In the reply, byte 2 is the inner id 5 passed by the caller and byte 3 is the host's
    // direction 7A.
    EXPECT_EQ(b.Received(), (BYTES{0x7E, 0x0C, 0x00, 0x7A, 0x53, 0x90, 0x01, 0, 0, 0, 0, 0, 0, 0xCE,
                                   0x7E, 0x04, 0x05, 0x7A, 0x52, 0xCE}));
}

namespace {
// The board registered by hand in slot 0, its read thread on a std::thread.
struct RUNNINGBOARD {
    std::thread th;
    void Start(const char* path, int boardType, int fw) {
        CONNECTINFO& ci = g_cPool.ConInfo[0];
        memset(&ci, 0, sizeof(ci));
        ci.comNo = 1;
        ci.boardType = boardType;
        ci.firmwareType[1] = static_cast<unsigned char>(fw);
        snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", path);
        EMCOM_SetFreqInfo(&ci, &g_cPool.FreqInfo[0]);
        g_cPool.Slot[0] = 1;
        g_cPool.m_nTotalNum = 1;
        EMCOM_ResetDecodeState(1);
        th = std::thread([] { EMCOM_ThreadFn(&g_cPool.ConInfo[0]); });
    }
    void Stop() {
        // The request is made only while the thread is running with its port open. Below 2 it has
        // either ended or failed to open the port, and the join alone is enough.
        if (g_cPool.ConInfo[0].nStatus >= 2) g_cPool.ConInfo[0].nStatus = 1;
        // The check lets Stop run twice, once from the test and once from the destructor.
        if (th.joinable()) th.join();
        // The pool is reset only after the join, because until then the thread still uses its
        // slot.
        ResetPool();
    }
    // A failed ASSERT leaves the test early, and destroying a std::thread that was not joined
    // would end the whole program. Objects the thread uses must be declared before this one so
    // that they outlive it.
    ~RUNNINGBOARD() { Stop(); }
};
// A 12-byte pen frame from the board with three 16-bit values, low byte first: x = 300 becomes 2C
// 01. Negative or larger values would lose their upper bits.
BYTES PenFrame(unsigned char type, int x, int y, int f) {
    return {0x7E, 0x0A, 0x00, 0xFA, type, static_cast<unsigned char>(x & 0xFF), static_cast<unsigned char>(x >> 8),
            static_cast<unsigned char>(y & 0xFF), static_cast<unsigned char>(y >> 8),
            static_cast<unsigned char>(f & 0xFF), static_cast<unsigned char>(f >> 8), 0xCE};
}
}  // namespace

TEST_F(EMCom, ReadThreadStrokeHeartBeatReleaseAndStop) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(115200, nullptr);
    RUNNINGBOARD rb;
    rb.Start(b.Path(), 1, 17);
    // Status 2 means the port is open. Bytes sent earlier could be missed.
    ASSERT_TRUE(WaitFor([] { return g_cPool.ConInfo[0].nStatus == 2; }, 3000));
    // a heart beat with inner id 5 is answered
    b.Send({0x7E, 0x04, 0x05, 0xFA, 0x52, 0xCE});
    ASSERT_TRUE(b.WaitReceived(6, 1000));
    EXPECT_EQ(b.Received(), (BYTES{0x7E, 0x04, 0x05, 0x7A, 0x52, 0xCE}));
    // a stroke: three pen-down points, garbage between frames, one frame for the host
    BYTES s = PenFrame(0x11, 100, 200, 11000);
    // The last 7E is a false start: followed by the next frame's 7E it reads as a length of 126, a
    // frame of 128 bytes. The second point arrives only if the reader gives this start up and
    // resumes at the real frame.
    s.insert(s.end(), {0x00, 0x13, 0x7E});
    const BYTES p2 = PenFrame(0x11, 110, 210, 11000), p3 = PenFrame(0x11, 120, 220, 12500);
    s.insert(s.end(), p2.begin(), p2.end());
    s.insert(s.end(), {0x7E, 0x06, 0x00, 0x7A, 0x11, 0, 0, 0xCE});  // direction 7A: dropped
    s.insert(s.end(), p3.begin(), p3.end());
    b.Send(s);
    // The pen-left report comes last, so once it is there the points are complete and can be
    // counted.
    ASSERT_TRUE(WaitFor([&] { return m_cTap.PenLefts().size() == 1; }, 2000));
    const auto pts = m_cTap.Points();
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].x, 100);
    EXPECT_EQ(pts[0].penType, 1);
    EXPECT_EQ(pts[1].y, 210);
    // The third frame carries 12500 instead of 11000 as its last value, and that alone turns pen
    // type 1 into 3.
    EXPECT_EQ(pts[2].penType, 3);
    EXPECT_EQ(m_cTap.PenLefts()[0].penID, 0);  // all pens of the board after 75 ms of silence
    // the pressure threshold is sent on request, for this board only
    g_anPSThresholdReq[0] = 1;
    // The 6 bytes of the heart beat reply are still in the record, so the 14-byte threshold frame
    // brings it to 20 and is compared from byte 6 on.
    ASSERT_TRUE(b.WaitReceived(20, 1000));
    const BYTES got = b.Received();
    EXPECT_EQ(BYTES(got.begin() + 6, got.end()), (BYTES{0x7E, 0x0C, 0x00, 0x7A, 0x53, 0x90, 0x01, 0, 0, 0, 0, 0, 0, 0xCE}));
    // the stop request ends the thread and unregisters the board
    rb.Stop();
    // ResetPool does not touch the status, so this 0 was written by the thread as it ended.
    EXPECT_EQ(g_cPool.ConInfo[0].nStatus, 0);
    ASSERT_EQ(m_cTap.DisconnectedList().size(), 1u);
    EXPECT_EQ(m_cTap.DisconnectedList()[0], 1);
}

TEST_F(EMCom, ReadThreadEndsAfterEightSecondsOfSilence) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    // Declared before the running board so that it is destroyed after the thread that reads it.
    CCountingClock clk(FakeClockStart());
    Plat_SetClock(&clk);
    RUNNINGBOARD rb;
    rb.Start(b.Path(), 1, 17);
    ASSERT_TRUE(WaitFor([] { return g_cPool.ConInfo[0].nStatus == 2; }, 3000));
    // Advancing the clock before the thread has noted its start time would move that time too, and
    // the silence would seem shorter than intended.
    EXPECT_TRUE(WaitClockReads(clk, 1, 5000));  // past the thread's first time stamps
    clk.Advance(7990);
    // Without a full pass on the new time, the check below would hold simply because the thread
    // had not looked yet.
    EXPECT_TRUE(WaitClockReads(clk, 3, 5000));  // a whole check on the new time
    EXPECT_TRUE(m_cTap.DisconnectedList().empty());  // not yet
    // 7990 + 20 = 8010 ms of silence, just past the limit of 8000.
    clk.Advance(20);
    EXPECT_TRUE(WaitFor([&] { return m_cTap.DisconnectedList().size() == 1; }, 5000));
    rb.Stop();
    // The real clock comes back only after the thread has been joined, since the thread reads the
    // clock until then.
    Plat_SetClock(nullptr);
    EXPECT_EQ(g_cPool.ConInfo[0].nStatus, 0);
    EXPECT_TRUE(m_cTap.PenLefts().empty());  // no pen was down
}

TEST_F(EMCom, ReadThreadWithAPortThatCannotOpen) {
    RUNNINGBOARD rb;
    rb.Start("/nonexistent/tty", 1, 17);
    // The disconnection is reported although the port never opened, so the board does not stay
    // registered. Stop then has no request to make and only joins.
    EXPECT_TRUE(WaitFor([&] { return m_cTap.DisconnectedList().size() == 1; }, 3000));
    rb.Stop();
}

// The serial steps without the scan loop: the extra port is a valid board
// port, its COM number gives back its path, and the family scan finds the board.
TEST_F(EMCom, BoardOnAnExtraPortIsFoundThroughTheEnumeration) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(115200, EMScript(EMBOARD()));
    setenv("TOUCHHUB_EXTRA_SERIAL", b.Path(), 1);
    // The directory does not exist, so the machine's own ports are not counted and the 1 is the
    // extra port alone.
    ASSERT_EQ(COM_GetValidWBComIn("/nonexistent-sys"), 1);
    char path[COM_PATH_SIZE];
    const int com = COM_GetValidPortPath(0, path);
    // The variable is needed up to the path lookup; the scan below works from the path it was
    // given.
    unsetenv("TOUCHHUB_EXTRA_SERIAL");
    EXPECT_EQ(com, 71);
    EXPECT_STREQ(path, b.Path());
    EXPECT_EQ(EMCOM_Scan(com, path, 0, 0), 0);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].comNo, 72);  // COM + 1, far below the LAN key 101
    // TearDown stops COM 1 only, so this board has to be stopped here.
    StopConnected(72);
}

// The read thread started through the thread table releases its entry as it ends.
TEST_F(EMCom, ReadThreadThroughTheThreadTable) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    // Slot 3 and COM 9 differ on purpose from each other and from 0, so a mix-up of slot and COM
    // number would show.
    CONNECTINFO& ci = g_cPool.ConInfo[3];
    memset(&ci, 0, sizeof(ci));
    ci.comNo = 9;
    ci.boardType = 1;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", b.Path());
    g_cPool.Slot[3] = 1;
    g_cPool.m_nTotalNum = 1;
    ASSERT_EQ(Dev_StartBoardThread(3, EMCOM_ThreadFn), 0);
    // The thread table holds the thread's id while it runs and 0 once the entry is released; the
    // board's hThread carries the same id.
    const uint32_t id = g_anBoardThreadId[3].load();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(ci.hThread, static_cast<int64_t>(id));
    ASSERT_TRUE(WaitFor([&] { return ci.nStatus == 2; }, 3000));
    ci.nStatus = 1;
    ASSERT_TRUE(WaitFor([&] { return g_anBoardThreadId[3].load() == 0; }, 3000));
    // -1 shows that the id is no longer known as a thread, so the id was copied before the entry
    // went back to 0.
    EXPECT_EQ(VOS_GetThreadStopFlag(id), -1);
    EXPECT_EQ(ci.nStatus, 0);
    // There is no wait here: the board must already be reported as disconnected when the thread
    // releases its table entry.
    ASSERT_EQ(m_cTap.DisconnectedList().size(), 1u);
    EXPECT_EQ(m_cTap.DisconnectedList()[0], 9);
    // Slot 8 is out of range and is refused without starting a thread.
    EXPECT_EQ(Dev_StartBoardThread(8, EMCOM_ThreadFn), -1);
    EXPECT_EQ(Dev_SeqOfConnectInfo(&ci), 3);
    CONNECTINFO other;
    // The slot is found by the address of the entry, not by its contents, so a structure outside
    // the pool has none; this one is not even filled in.
    EXPECT_EQ(Dev_SeqOfConnectInfo(&other), -1);
}
