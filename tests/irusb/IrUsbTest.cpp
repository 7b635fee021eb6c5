// IR frames on USB interrupt transfers: the command answers and both report
// decoders from byte fixtures, the rate commands, and the real scan, handshake
// and read thread against the simulated frame in a simulator folder (the same
// path touchhub takes with TOUCHHUB_SIM_DIR), plus the libusb backend on a
// machine without USB devices.
#include "tests/pipeline/PipelineFixture.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/TestEnv.h"
#include "devices/BoardThreads.h"
#include "devices/DeviceScan.h"
#include "devices/IRCom.h"
#include "devices/IRUsb.h"
#include "pipeline/ThreadTable.h"
#include "platform/UsbBackend.h"
#include "platform/UsbLib.h"
#include "platform/VirtualClock.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimUsb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <memory>

using boardsim::CUsbBoardSim;
using boardsim::STROKEPOINT;
using boardsim::USBFAULT;
using boardsim::USBSIMDESC;
using boardsim::UsbFault;

namespace {

// ---------------------------------------------------------------- command answers

struct ANSWERCASE {
    const char* name;
    // The command byte the host sent last. The same report can be right for one command and wrong
    // for another, as the report with 0x15 is when Start (0x16) was sent.
    int cmd;
    BYTES report;
    // 0 means the report answers cmd. 1 covers the rest alike: wrong lead, wrong command byte,
    // missing 0x20, too short or empty.
    int result;
};

// An accepted row has 8 bytes, lead 0xFF and the command in byte 1, either plain or with 0x80 or
// 0xC0 added: 0x15, 0x95 and 0xD5 all answer Stop. Detect, Stop and Start also need 0x20 in byte
// 2. GetVer does not, because its byte 2 is already version data (0x30 or 0x42 here).
TEST(IrUsbAnswers, CommandAnswersFromTheByteTable) {
    const ANSWERCASE cases[] = {
        {"detect", 0x10, {0xFF, 0x10, 0x20, 0x01, 0x00, 0x00, 0xC8, 0x00}, 0},
        {"detect D0", 0x10, {0xFF, 0xD0, 0x20, 0x00, 0x40, 0x00, 0x30, 0x00}, 0},
        {"only 20 in byte 2", 0x10, {0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0xC8, 0x00}, 1},
        {"detect without 20", 0x10, {0xFF, 0x10, 0x21, 0x01, 0x00, 0x00, 0xC8, 0x00}, 1},
        {"detect short", 0x10, {0xFF, 0x10, 0x20, 0x01, 0x00, 0x00}, 1},
        {"stop 15", 0x15, {0xFF, 0x15, 0x20, 0, 0, 0, 0, 0}, 0},
        {"stop 95", 0x15, {0xFF, 0x95, 0x20, 0, 0, 0, 0, 0}, 0},
        {"stop D5", 0x15, {0xFF, 0xD5, 0x20, 0, 0, 0, 0, 0}, 0},
        {"stop answer to start", 0x16, {0xFF, 0x15, 0x20, 0, 0, 0, 0, 0}, 1},
        {"start 16", 0x16, {0xFF, 0x16, 0x20, 0, 0, 0, 0, 0}, 0},
        {"start D6", 0x16, {0xFF, 0xD6, 0x20, 0, 0, 0, 0, 0}, 0},
        {"start without 20", 0x16, {0xFF, 0x96, 0x00, 0, 0, 0, 0, 0}, 1},
        {"getver 17", 0x17, {0xFF, 0x17, 0x30, 0x01, 1, 2, 3, 4}, 0},
        {"getver D7", 0x17, {0xFF, 0xD7, 0x42, 0x10, 5, 6, 7, 8}, 0},
        {"getver short", 0x17, {0xFF, 0x97, 0x42, 0x10, 5, 6, 7}, 1},
        {"getver lead", 0x17, {0xFE, 0x17, 0x42, 0x10, 5, 6, 7, 8}, 1},
        {"unknown command", 0x18, {0xFF, 0xD8, 0x20, 0, 0, 0, 0, 0}, 1},
        {"empty", 0x15, {}, 1},
    };
    for (const ANSWERCASE& c : cases) {
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        g_nIRUSBReadXCount = -1;
        g_nIRUSBReadYCount = -1;
        // The empty row passes length 0 with a data pointer that may be null, so the length has to
        // be checked before any byte is read.
        EXPECT_EQ(IRUSB_CheckAnswer(c.cmd, c.report.data(), static_cast<int>(c.report.size()), &ci), c.result) << c.name;
    }
    // The Detect rows above wrote to the same globals. Starting X from 0 means the 256 below can
    // only come from the next call.
    g_nIRUSBReadXCount = 0;
    unsigned char det[] = {0xFF, 0x10, 0x20, 0x01, 0x00, 0x00, 0xC8, 0x00};
    // Detect leaves its result in the two global counts, so a null CONNECTINFO is accepted for
    // this command.
    ASSERT_EQ(IRUSB_CheckAnswer(0x10, det, 8, nullptr), 0);
    // The counts are big-endian pairs: bytes 3 and 4 are 01 00, which is 256, and bytes 5 and 6
    // are 00 C8 across the pair, which is 200.
    EXPECT_EQ(g_nIRUSBReadXCount.load(), 256);
    EXPECT_EQ(g_nIRUSBReadYCount.load(), 200);
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    unsigned char ver[] = {0xFF, 0xD7, 0x42, 0x10, 0x05, 0x06, 0x07, 0x08};
    ASSERT_EQ(IRUSB_CheckAnswer(0x17, ver, 8, &ci), 0);
    // The sub type is bytes 2 and 3 of the answer, high byte first: 0x42 and 0x10 give 0x4210. It
    // later selects the report decoder.
    EXPECT_EQ(ci.subType, 0x4210);
    // The version field takes bytes 2 to 7 as they come, so the sub type bytes appear in it a
    // second time.
    EXPECT_EQ(BYTES(ci.firmwareVersion, ci.firmwareVersion + 6), (BYTES{0x42, 0x10, 5, 6, 7, 8}));
}

// A command report is the command, two 0xFF bytes and the low byte of their sum. For Detect, 0x10
// + 0xFF + 0xFF = 0x20E, so the last byte is 0x0E.
TEST(IrUsbAnswers, CommandReports) {
    unsigned char c[4];
    const std::pair<int, BYTES> cases[] = {{0x10, {0x10, 0xFF, 0xFF, 0x0E}},
                                           {0x15, {0x15, 0xFF, 0xFF, 0x13}},
                                           {0x16, {0x16, 0xFF, 0xFF, 0x14}},
                                           {0x17, {0x17, 0xFF, 0xFF, 0x15}}};
    for (const auto& k : cases) {
        ASSERT_EQ(IRUSB_MakeCmd(k.first, c), 0);
        EXPECT_EQ(BYTES(c, c + 4), k.second);
    }
    // 0x11 is not a command. 0x18 is the response rate request, which carries a value and goes out
    // through IRUSB_SetParamRate, so the plain builder refuses it as well.
    EXPECT_EQ(IRUSB_MakeCmd(0x11, c), -1);
    EXPECT_EQ(IRUSB_MakeCmd(0x18, c), -1);
}

// ---------------------------------------------------------------- decoders

struct DECODECASE {
    const char* name;
    BYTES report;
    // The meaning depends on the decoder. With 0x3001, 1, 6 and 8 are points, 3 is no touch, 5 is
    // keys or tray and 10 is ignored. With 0x2202, no touch is 0 and an ignored report is 6. A
    // malformed report is -1 in both.
    int result;
    float x, y;  // checked for point kinds only
    // Compared for result 5 only. Values 10 to 13 are tray bits, counted downwards: bit 0 gives
    // 13, bit 1 gives 12, bit 2 gives 11 and bit 3 gives 10.
    int key;
};

// Runs the rows through IRUSB_DecodeReport, which picks the decoder from the sub type, so one
// helper serves both tables.
void RunDecodeCases(int subType, const std::vector<DECODECASE>& cases) {
    for (const DECODECASE& c : cases) {
        // The decoders remember the last tray byte. Without the reset a row's result would depend
        // on the rows before it, and two rows with the same tray byte could not both report it.
        IRUSB_ResetDecoders();
        // -1 is not an expected coordinate in any row, so a decoder that returns a point without
        // writing it is noticed.
        float x = -1, y = -1;
        int key = -1;
        const int r = IRUSB_DecodeReport(subType, c.report.data(), static_cast<int>(c.report.size()), &x, &y, &key);
        EXPECT_EQ(r, c.result) << c.name;
        // Result 6 is on the list, so the ignored row of the 2202 table is compared too and
        // expects x and y to have been set to 0.
        if (r == 1 || r == 6 || r == 8) {
            EXPECT_FLOAT_EQ(x, c.x) << c.name;
            EXPECT_FLOAT_EQ(y, c.y) << c.name;
        }
        if (r == 5) {
            EXPECT_EQ(key, c.key) << c.name;
        }
    }
}

// The high nibble of byte 1 is the mode. In the low nibble, bits 2 and 3 extend x and bits 0 and 1
// extend y, in steps of 128. For 0x0D with low bytes 0x10 and 0x20, x = 3 * 128 + 16 = 400 and y =
// 1 * 128 + 32 = 160. Bit 7 of the low bytes marks no touch, which is why they carry 7 bits of
// position.
TEST(IrUsbDecode, ModeNibbleDecoderOfOtherSubTypes) {
    // light levels L1 = L2 = 0: xa = xr + 0.5, xb = xr + 1; M1 0x40, M2 0: ya = yr + 0.625
    RunDecodeCases(0x3001, {
        {"mode 0", {0xFF, 0x00, 0x40, 0, 0, 0x50, 0, 0}, 1, 64, 80, 0},
        {"high bits", {0xFF, 0x0D, 0x10, 0, 0, 0x20, 0, 0}, 1, 400, 160, 0},
        {"mode 1 ya", {0xFF, 0x10, 0x10, 0, 0, 0x20, 0x40, 0}, 1, 16, 32.625f, 0},
        {"mode 3 absolute", {0xFF, 0x30, 0x10, 0, 0, 0x20, 0, 0}, 8, 16, 32, 0},
        {"mode 4 xa", {0xFF, 0x40, 0x10, 0, 0, 0x20, 0, 0}, 1, 16.5f, 32, 0},
        {"mode 7 kind 6", {0xFF, 0x70, 0x10, 0, 0, 0x20, 0, 0}, 6, 16, 32, 0},
        {"mode 8 xb", {0xFF, 0x80, 0x10, 0, 0, 0x20, 0, 0}, 1, 17, 32, 0},
        {"no touch", {0xFF, 0x00, 0x80, 0, 0, 0x80, 0, 0}, 3, 0, 0, 0},
        {"no touch mode 5", {0xFF, 0x50, 0x80, 0, 0, 0x80, 0, 0}, 3, 0, 0, 0},
        {"mode B ignored", {0xFF, 0xB0, 0x10, 0, 0, 0x20, 0, 0}, 10, 0, 0, 0},
        {"mode E ignored", {0xFF, 0xE0, 0x10, 0, 0, 0x20, 0, 0}, 10, 0, 0, 0},
        {"keys idle", {0xFF, 0xF0, 0, 0, 0, 0, 0, 0}, 5, 0, 0, 0},
        {"key bit 2", {0xFF, 0xF0, 0, 0, 0, 0, 0x04, 0}, 5, 0, 0, 4},
        {"key bits 0 and 4", {0xFF, 0xF0, 0, 0, 0, 0, 0x11, 0}, 5, 0, 0, 5},
        {"tray bit 0", {0xFF, 0xF0, 0, 0, 0, 0, 0, 0x01}, 5, 0, 0, 13},
        {"tray bit 3", {0xFF, 0xF0, 0, 0, 0, 0, 0, 0x08}, 5, 0, 0, 10},
        {"lead not FF", {0x7F, 0x00, 0x40, 0, 0, 0x50, 0, 0}, -1, 0, 0, 0},
        {"short", {0xFF, 0x00, 0x40, 0, 0, 0x50, 0}, -1, 0, 0, 0},
        {"empty", {}, -1, 0, 0, 0},
    });
}

// The position bits are laid out as in the other decoder: 0x0E gives x = 3 * 128 + 16 = 400 and y
// = 2 * 128 + 32 = 288. The modes differ, though. 0x20 refines x, 0x40 is the absolute point, and
// 0xC0 as well as 0xFF carries keys, so a change to one decoder's mode table must not be copied to
// the other.
TEST(IrUsbDecode, Decoder2202) {
    // L1 0x40, L2 0: xa = xr + 0.625; M1 0, M2 0: ya = yr + 0.5
    RunDecodeCases(0x2202, {
        {"x from the light levels, y raw", {0xFF, 0x20, 0x10, 0x40, 0, 0x20, 0, 0}, 1, 16.625f, 32, 0},
        {"both raw", {0xFF, 0x00, 0x10, 0x40, 0, 0x20, 0, 0}, 1, 16, 32, 0},
        {"y from the light levels", {0xFF, 0x10, 0x10, 0x40, 0, 0x20, 0, 0}, 1, 16, 32.5f, 0},
        {"high bits", {0xFF, 0x0E, 0x10, 0, 0, 0x20, 0, 0}, 1, 400, 288, 0},
        {"no touch", {0xFF, 0x00, 0x80, 0, 0, 0x80, 0, 0}, 0, 0, 0, 0},
        {"absolute", {0xFF, 0x41, 0x10, 0, 0, 0x20, 0, 0}, 8, 16, 160, 0},
        {"ignored", {0xFF, 0x80, 0x10, 0, 0, 0x20, 0, 0}, 6, 0, 0, 0},
        {"keys", {0xFF, 0xC0, 0, 0, 0, 0, 0x02, 0}, 5, 0, 0, 2},
        {"tray", {0xFF, 0xFF, 0, 0, 0, 0, 0, 0x04}, 5, 0, 0, 11},
        {"lead not FF", {0x00, 0x20, 0x10, 0x40, 0, 0x20, 0, 0}, -1, 0, 0, 0},
        {"short", {0xFF, 0x20}, -1, 0, 0, 0},
    });
}

// A tray report is told apart from a repeat by comparing byte 7 with the one stored from the last
// report. The second identical report still returns 5, but with key 0.
TEST(IrUsbDecode, PenTrayFlagOnlyWhenTheTrayByteChanges) {
    IRUSB_ResetDecoders();
    // Byte 7 is 0x02, tray bit 1, which is reported as 13 - 1 = 12.
    const unsigned char tray[8] = {0xFF, 0xF0, 0, 0, 0, 0, 0, 0x02};
    float x, y;
    int key = -1;
    EXPECT_EQ(IRUSB_PressXYPos(tray, 8, &x, &y, &key), 5);
    EXPECT_EQ(key, 12);
    EXPECT_EQ(IRUSB_PressXYPos(tray, 8, &x, &y, &key), 5);
    EXPECT_EQ(key, 0);
    // the 2202 decoder keeps a memory of its own
    unsigned char tray8[8] = {0xFF, 0xC0, 0, 0, 0, 0, 0, 0x02};
    EXPECT_EQ(IRUSB_PressXYPos8(tray8, 8, &x, &y, &key), 5);
    EXPECT_EQ(key, 12);
    EXPECT_EQ(IRUSB_PressXYPos8(tray8, 8, &x, &y, &key), 5);
    EXPECT_EQ(key, 0);
    // a key is reported every time
    const unsigned char k[8] = {0xFF, 0xF0, 0, 0, 0, 0, 0x01, 0x02};
    // Byte 7 is still 0x02 as in the first report, so the tray adds nothing here and the key in
    // byte 6 is what comes out.
    EXPECT_EQ(IRUSB_PressXYPos(k, 8, &x, &y, &key), 5);
    EXPECT_EQ(key, 1);
    EXPECT_EQ(IRUSB_PressXYPos(k, 8, &x, &y, &key), 5);
    EXPECT_EQ(key, 1);
}

// ---------------------------------------------------------------- the simulated frame

// A pipeline, a simulator folder named by TOUCHHUB_SIM_DIR and the recording
// tap. The clock is the fixture's fake one unless a test asks for the real one.
class IrUsbSim : public CPipelineTest {
protected:
    // The order matters: the folder has to be in the environment before a scan runs, and the
    // thread table and decoder memory have to be empty, because they are globals that an earlier
    // test may have filled.
    void SetUp() override {
        CPipelineTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        const char* old = getenv("TOUCHHUB_SIM_DIR");
        // Set and unset are kept apart, so that TearDown can remove the variable again where it
        // did not exist instead of leaving it empty.
        m_bHadDir = old != nullptr;
        if (old) m_szOldDir = old;
        setenv("TOUCHHUB_SIM_DIR", m_dir.path().toUtf8().constData(), 1);
        VOS_ClearThreadTable();
        IRUSB_ResetDecoders();
        g_com_nDeviceScanStatus = 0;
        // With the serial and HID bits off, a scan cycle can connect nothing but a USB frame, and
        // connection type -1 leaves no remembered device to try first.
        g_stCfgScanSet.scanCom = 0;
        g_stCfgScanSet.scanHID = 0;
        g_stCfgScanSet.scanUsb = 1;
        g_stCfgConnection.conntype = -1;
        m_pTap = std::make_unique<CRecordingTap>();
    }
    void TearDown() override {
        // The board threads end first, while their frames still exist to take the Stop command.
        // The tap goes after them because they report points and disconnects to it until they
        // finish.
        StopBoards();
        m_vSims.clear();
        m_pTap.reset();
        if (m_bHadDir) setenv("TOUCHHUB_SIM_DIR", m_szOldDir.c_str(), 1);
        else unsetenv("TOUCHHUB_SIM_DIR");
        CPipelineTest::TearDown();
    }
    // Scripted strokes are played at a pace in milliseconds, so tests that use them call this
    // before the simulator and the read thread start.
    void RealClock() { Plat_SetClock(nullptr); }
    // Starts a frame of the given family in the test's folder. The returned reference stays valid
    // when more frames are added, because the vector holds pointers and the frames themselves do
    // not move.
    CUsbBoardSim& Sim(const char* family, const char* name = "frame", const std::string& driver = "",
                      uint16_t vid = 0x04d8) {
        // Works on a copy, so the changes below do not reach the family's shared description or a
        // later test.
        USBSIMDESC d = *boardsim::FindUsbFamily(family);
        d.driver = driver;
        d.vid = vid;
        d.touchIntervalMs = 20;
        d.heartBeatMs = 60000;  // no idle reports: every release a test sees is its own
        m_vSims.push_back(std::make_unique<CUsbBoardSim>(d, m_dir.path().toStdString(), name));
        EXPECT_EQ(m_vSims.back()->Start(), 0);
        return *m_vSims.back();
    }
    static bool Running301() {
        const int seq = g_cPool.GetSeqByComNo(301);
        // The read thread writes the status from its own thread, hence the atomic load. 2 is the
        // running state; a board that is registered but still starting does not count.
        return seq >= 0 && __atomic_load_n(&g_cPool.ConInfo[seq].nStatus, __ATOMIC_ACQUIRE) == 2;
    }
    // Asks every board thread to end and waits until the pool is empty.
    static void StopBoards() {
        WaitFor([] {
            // The request is repeated at each poll, so a thread that sets its own status after the
            // first request is still asked again.
            for (int s = 0; s < MAX_BOARD_NUM; ++s)
                if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
            return g_cPool.m_nTotalNum == 0;
        }, 20000);
        // An empty pool does not yet mean that the threads are gone. The thread ids turn 0 later,
        // and only then may the frames and the tap be destroyed.
        WaitFor([] {
            for (const auto& id : g_anBoardThreadId)
                if (id.load() != 0) return false;
            return true;
        }, 20000);
    }
    // Copies the frame's record of host transfers into BYTES, so that a whole command sequence can
    // be compared at once and a mismatch shows both lists.
    static std::vector<BYTES> Commands(CUsbBoardSim& sim) {
        std::vector<BYTES> v;
        for (const auto& t : sim.HostTransfers()) v.push_back(BYTES(t.begin(), t.end()));
        return v;
    }
    QTemporaryDir m_dir;
    bool m_bHadDir = false;
    std::string m_szOldDir;
    std::vector<std::unique_ptr<CUsbBoardSim>> m_vSims;
    std::unique_ptr<CRecordingTap> m_pTap;
};

const BYTES kStop = {0x15, 0xFF, 0xFF, 0x13};
const BYTES kGetVer = {0x17, 0xFF, 0xFF, 0x15};
const BYTES kDetect = {0x10, 0xFF, 0xFF, 0x0E};
const BYTES kStart = {0x16, 0xFF, 0xFF, 0x14};

// Follows one connection through its whole life: scan, handshake, registration in the pool, the
// settings remembered for the next start, then Stop and removal.
TEST_F(IrUsbSim, ScanCycleConnectsComNo301) {
    RealClock();
    CUsbBoardSim& sim = Sim("irusb");
    DeviceScan_Cycle();
    ASSERT_TRUE(WaitFor(Running301, 20000));
    const auto list = m_pTap->ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    const CONNECTINFO& ci = list[0];
    EXPECT_EQ(ci.comNo, 301);
    EXPECT_EQ(ci.connectType, 1);
    EXPECT_EQ(ci.boardType, 0);
    EXPECT_EQ(ci.baudrate, 0);
    // Taken from the version answer below: its first two bytes, 0x30 and 0x01, make 0x3001, which
    // selects the mode-nibble decoder.
    EXPECT_EQ(ci.subType, 0x3001);
    EXPECT_EQ(ci.nRange, 256);
    EXPECT_EQ(ci.CalibrateOffset, 500);
    EXPECT_EQ(ci.CalibrateJump, 3200);
    EXPECT_STREQ(ci.sDeviceName, "/dev/vxowb-usb0");
    EXPECT_STREQ(ci.SN, "QZI-U3001-V5xx");
    EXPECT_EQ(BYTES(ci.firmwareVersion, ci.firmwareVersion + 6), (BYTES{0x30, 0x01, 1, 2, 3, 4}));
    EXPECT_EQ(g_nIRUSBReadXCount.load(), 320);
    EXPECT_EQ(g_nIRUSBReadYCount.load(), 240);
    // the handshake, then the read thread's own opening
    const auto cmds = Commands(sim);
    // More commands may follow the fourth, since the read thread also sends some, so the first
    // four are compared and the rest is left open.
    ASSERT_GE(cmds.size(), 4u);
    EXPECT_EQ(std::vector<BYTES>(cmds.begin(), cmds.begin() + 4), (std::vector<BYTES>{kStop, kGetVer, kDetect, kStart}));
    // These four values are what DevicePreConnScan reads at the next start. USB has no baud rate,
    // so -1 is stored there, while the CONNECTINFO carries 0.
    EXPECT_EQ(g_stCfgConnection.conntype, 1);
    EXPECT_EQ(g_stCfgConnection.port, 0);
    EXPECT_EQ(g_stCfgConnection.baud, -1);
    EXPECT_EQ(g_stCfgConnection.boardType, 0);
    EXPECT_TRUE(WaitFor([&] { return sim.Connections() == 1; }, 20000));
    // asked to end, the thread stops the frame and unregisters
    sim.ClearHostTransfers();
    StopBoards();
    EXPECT_EQ(g_cPool.GetSeqByComNo(301), -1);
    EXPECT_EQ(Commands(sim), (std::vector<BYTES>{kStop}));
    EXPECT_EQ(m_pTap->DisconnectedList(), (std::vector<int>{301}));
}

// The remembered connection is written by hand here instead of by an earlier scan, which checks
// the reconnect step without a full scan cycle.
TEST_F(IrUsbSim, ReconnectStepTakesTheRememberedUsbFrame) {
    RealClock();
    Sim("irusb");
    g_stCfgConnection.conntype = 1;
    g_stCfgConnection.port = 0;
    g_stCfgConnection.boardType = 0;
    DevicePreConnScan();
    EXPECT_TRUE(WaitFor(Running301, 20000));
    // with the serial bit set a USB connection is not the one tried first
    StopBoards();
    g_stCfgScanSet.scanCom = 1;
    DevicePreConnScan();
    // No waiting is needed: a successful handshake registers the board before the call returns, so
    // an empty pool at this point is final.
    EXPECT_EQ(g_cPool.GetSeqByComNo(301), -1);
}

class IrUsbStroke : public IrUsbSim, public ::testing::WithParamInterface<const char*> {};

// Compares the points that arrive at the tap with the script, in order and in number, so a lost,
// doubled or swapped report fails the test as much as a wrong position does.
TEST_P(IrUsbStroke, ScriptedStrokeReachesThePipelineAndTheLiftReleases) {
    RealClock();
    CUsbBoardSim& sim = Sim(GetParam());
    ASSERT_EQ(IRUSB_Scan(0), 0);
    ASSERT_TRUE(WaitFor(Running301, 20000));
    std::vector<STROKEPOINT> line;
    ASSERT_EQ(boardsim::LoadScript("line", line), 0);
    // Drops what connecting may have produced, so that the wait for a release below sees the one
    // from this stroke.
    m_pTap->Clear();
    sim.SetStroke(line, false);
    ASSERT_TRUE(WaitFor([&] { return sim.StrokeDone(); }, 20000));
    ASSERT_TRUE(WaitFor([&] { return !m_pTap->PenLefts().empty(); }, 20000));
    const auto pts = m_pTap->Points();
    std::vector<std::pair<int, int>> got, want;
    for (const CURSORDATA& cd : pts) {
        EXPECT_EQ(cd.penID, 1);
        EXPECT_EQ(cd.penType, 1);
        got.push_back({cd.x, cd.y});
    }
    for (const STROKEPOINT& p : line) {
        // A script entry that is not down is sent as a no-touch report and yields no point, so it
        // has no counterpart in the expected list.
        if (!p.down) continue;
        float x = 0, y = 0;
        boardsim::UsbPointUnits(sim.Desc(), p, &x, &y);
        // The pipeline carries hundredths of a frame unit as integers, and the cast truncates. The
        // expected value is built with the same cast, since rounding would be off by one for some
        // points.
        want.push_back({static_cast<int>(x * 100), static_cast<int>(y * 100)});
    }
    EXPECT_EQ(got, want);
    // the lift's no-touch report released every pen of the board
    const auto left = m_pTap->PenLefts();
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0].comNo, 301);
    // Pen id 0 stands for all pens of the board. The points themselves arrive with id 1.
    EXPECT_EQ(left[0].penID, 0);
    EXPECT_TRUE(Running301());
}

INSTANTIATE_TEST_SUITE_P(Families, IrUsbStroke, ::testing::Values("irusb", "irusb-2202"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             // Test names in this framework may hold letters, digits and
                             // underscores, so the hyphen of irusb-2202 has to go.
                             return std::string(i.param) == "irusb" ? std::string("irusb") : std::string("irusb2202");
                         });

TEST_F(IrUsbSim, NoTouchReportReleasesAtOnceAndSilenceStopsTheFrame) {
    // fake clock: the frame is silent (mute), and time only moves by the
    // reads' waits and by the test
    CUsbBoardSim& sim = Sim("irusb");
    // The third value is how often the fault applies, and -1 means without end. Reports passed to
    // SendReport still go out from the muted frame.
    sim.AddFault({UsbFault::Mute, 0, -1});
    ASSERT_EQ(IRUSB_Scan(0), 0);
    ASSERT_TRUE(WaitFor(Running301, 20000));
    ASSERT_TRUE(WaitFor([&] { return sim.Connections() == 1; }, 20000));
    m_pTap->Clear();
    sim.SendReport({0xFF, 0x00, 0x40, 0, 0, 0x50, 0, 0});
    ASSERT_TRUE(WaitFor([&] { return m_pTap->Points().size() == 1; }, 20000));
    // Raw position 64, 80 in hundredths of a unit.
    EXPECT_EQ(m_pTap->Points()[0].x, 6400);
    EXPECT_EQ(m_pTap->Points()[0].y, 8000);
    // 0x80 in both low position bytes is the no-touch report. It keeps the connection up and
    // releases the pens.
    sim.SendReport({0xFF, 0x00, 0x80, 0, 0, 0x80, 0, 0});
    ASSERT_TRUE(WaitFor([&] { return !m_pTap->PenLefts().empty(); }, 20000));
    // 6000 ms without a report: Stop, then the board is gone
    sim.ClearHostTransfers();
    // One jump over the whole limit is enough, because the thread compares the time since the last
    // report and does not count its waits.
    m_clock.Advance(6000);
    ASSERT_TRUE(WaitFor([] { return g_cPool.GetSeqByComNo(301) < 0; }, 20000));
    EXPECT_EQ(Commands(sim), (std::vector<BYTES>{kStop}));
    EXPECT_EQ(m_pTap->DisconnectedList(), (std::vector<int>{301}));
}

// The frame and the read thread on the test's virtual clock: every time below
// is exact, whatever the machine's pace.
class IrUsbOnClock : public IrUsbSim {
protected:
    void SetUp() override {
        IrUsbSim::SetUp();
        // Makes the test's thread the one that moves the time. This has to come after the base
        // SetUp, which installs the fixture's own clock.
        m_vclock.SetDriver();
        Plat_SetClock(&m_vclock);
    }
    void TearDown() override {
        // A plain wait would hang here, because the board threads sleep on the virtual clock and
        // wake only while it is being run.
        m_vclock.RunUntil([] {
            for (int s = 0; s < MAX_BOARD_NUM; ++s)
                if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
            return g_cPool.m_nTotalNum == 0;
        }, 8000);
        // Each simulated frame keeps one thread on the clock, so a count equal to the number of
        // frames means that the read threads have left it.
        m_vclock.RunUntil([this] { return m_vclock.ThreadCount() == m_nSims; }, 3000);
        // The clock is a member of this class and is destroyed before the base class members. The
        // frames are in the base, so they have to be ended here and not by the destructors.
        m_vSims.clear();
        IrUsbSim::TearDown();
    }
    // Tests on the virtual clock create frames through this method and not through Sim, because
    // TearDown compares the clock's threads with this count.
    CUsbBoardSim& ClockSim(const char* family) {
        ++m_nSims;
        return Sim(family);
    }
    // ahead of every clock an earlier test of this program ran (the program
    // clock counts from its first reading, and a tick below 0 never ages)
    CVirtualClock m_vclock{FakeClockStart() + 1000000};
    int m_nSims = 0;
};

// A touch that ends without the lift report (the frame lost it, or stopped
// reporting mid-stroke) is released 40 ms after the frame's last report, for
// every kind of point; a reported lift releases at once.
TEST_F(IrUsbOnClock, SilentFrameReleasesThePenAfter40Ms) {
    std::vector<STROKEPOINT> line;
    ASSERT_EQ(boardsim::LoadScript("line", line), 0);
    // The script has to end with the lift, or cutting off its last entry would remove a touch
    // point and the silent case would not test a lost lift.
    ASSERT_EQ(line.back().down, 0);
    std::vector<STROKEPOINT> lost(line.begin(), line.end() - 1);
    const BYTES absolute = {0xFF, 0x30, 0x10, 0, 0, 0x20, 0, 0};  // mode 3: kind 8
    const BYTES kind6 = {0xFF, 0x70, 0x10, 0, 0, 0x20, 0, 0};     // mode 7
    struct CASE {
        const char* name;
        std::vector<STROKEPOINT> stroke;  // played by the frame, 20 ms a point
        std::vector<BYTES> reports;       // or sent 20 ms apart
        int minMs, maxMs;                 // first release after the last report (the
                                          // reader's 1 ms pause between empty reads)
    };
    const CASE cases[] = {
        {"stroke with its lift", line, {}, 0, 1},
        {"stroke that goes silent", lost, {}, 40, 45},
        {"absolute points, then silence", {}, {absolute, absolute, absolute}, 40, 45},
        {"kind 6 points, then silence", {}, {kind6, kind6, kind6}, 40, 45},
    };
    CUsbBoardSim& sim = ClockSim("irusb");
    ASSERT_EQ(IRUSB_Scan(0), 0);
    ASSERT_TRUE(m_vclock.RunUntil(Running301, 3000));
    ASSERT_TRUE(m_vclock.RunUntil([&] { return sim.Connections() == 1; }, 2000));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Longer than the 40 ms release and far below the 6000 ms silence limit, so the previous
        // case is finished and the board is still connected.
        m_vclock.Advance(200);
        m_pTap->Clear();
        if (!c.stroke.empty()) {
            sim.SetStroke(c.stroke, false);
            ASSERT_TRUE(m_vclock.RunUntil([&] { return sim.StrokeDone(); }, 10000));
        } else {
            for (size_t i = 0; i < c.reports.size(); ++i) {
                // 20 ms between reports is inside the 40 ms limit, so the pen has to stay down
                // from the first report to the last.
                if (i > 0) m_vclock.Advance(20);
                sim.SendReport(c.reports[i]);
            }
        }
        const int64_t last = m_vclock.MonotonicMs();
        // The case with a lift may already be released when the stroke counts as done, so this
        // check applies to the silent cases.
        if (c.minMs > 0) {
            EXPECT_TRUE(m_pTap->PenLefts().empty()) << "released while the frame still reported";
        }
        ASSERT_TRUE(m_vclock.RunUntil([&] { return !m_pTap->PenLefts().empty(); }, 1000));
        const int64_t after = m_vclock.MonotonicMs() - last;
        EXPECT_GE(after, c.minMs);
        EXPECT_LE(after, c.maxMs);
        const auto left = m_pTap->PenLefts();
        EXPECT_EQ(left[0].comNo, 301);
        EXPECT_EQ(left[0].penID, 0);
        EXPECT_FALSE(m_pTap->Points().empty());
    }
    EXPECT_TRUE(Running301());
}

TEST_F(IrUsbSim, AbsoluteAndTrayReports) {
    CUsbBoardSim& sim = Sim("irusb");
    sim.AddFault({UsbFault::Mute, 0, -1});
    ASSERT_EQ(IRUSB_Scan(0), 0);
    ASSERT_TRUE(WaitFor(Running301, 20000));
    ASSERT_TRUE(WaitFor([&] { return sim.Connections() == 1; }, 20000));
    m_pTap->Clear();
    sim.SendReport({0xFF, 0x30, 0x10, 0, 0, 0x20, 0, 0});   // absolute point
    sim.SendReport({0xFF, 0xF0, 0, 0, 0, 0, 0, 0x02});      // pen 3 lifted from the tray
    sim.SendReport({0xFF, 0xF0, 0, 0, 0, 0, 0x01, 0x02});   // key 1
    sim.SendReport({0x00, 0x00, 0x40, 0, 0, 0x50, 0, 0});   // lead not FF: nothing
    // Two tray messages are expected from the four reports: one for the tray bit and one for the
    // key.
    ASSERT_TRUE(WaitFor([&] { return m_pTap->Trays().size() == 2; }, 20000));
    const auto pts = m_pTap->Points();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].penType, 8);
    EXPECT_EQ(pts[0].x, 1600);
    EXPECT_EQ(pts[0].y, 3200);
    const auto trays = m_pTap->Trays();
    EXPECT_EQ(trays[0].pen, 3);
    EXPECT_EQ(trays[0].parm1, 12);
    EXPECT_EQ(trays[1].pen, 0);
    // The key report repeats tray byte 0x02. Because that byte has not changed, key 1 comes
    // through and the pen is not reported a second time.
    EXPECT_EQ(trays[1].parm1, 1);
    EXPECT_GE(m_pTap->PenLefts().size(), 2u);  // every keys report releases all pens first
    // Gives the last report time to arrive. Its lead is wrong, so the point count has to stay at
    // 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_pTap->Points().size(), 1u);
    EXPECT_TRUE(Running301());
}

TEST_F(IrUsbSim, RateRequestsAndRateZeroRefused) {
    CUsbBoardSim& sim = Sim("irusb");
    USBDevice usb;
    // OpenUSB returns 1 for success and 0 for failure, the reverse of the scan and rate calls,
    // where 0 is success.
    ASSERT_EQ(usb.OpenUSB("/dev/vxowb-usb0"), 1);
    ASSERT_TRUE(WaitFor([&] { return sim.Connections() == 1; }, 20000));
    // The second argument selects the rate: 1 is the response rate, accepted up to 254, and 0 is
    // the equable rate, accepted up to 100. The values just above, 255 and 101, are refused before
    // anything is sent.
    EXPECT_EQ(IRUSB_SetParamRate(&usb, 1, 0), 1);
    EXPECT_EQ(IRUSB_SetParamRate(&usb, 0, 0), 1);
    EXPECT_EQ(IRUSB_SetParamRate(&usb, 1, 255), 1);
    EXPECT_EQ(IRUSB_SetParamRate(&usb, 0, 101), 1);
    EXPECT_TRUE(Commands(sim).empty());
    EXPECT_EQ(IRUSB_SetParamRate(&usb, 1, 254), 0);
    EXPECT_EQ(IRUSB_SetParamRate(&usb, 0, 100), 0);
    // A rate request is the command, the value, a zero and the low byte of the sum: 0x18 + 0xFE =
    // 0x116 gives 0x16, and 0x19 + 0x64 gives 0x7D.
    EXPECT_EQ(Commands(sim), (std::vector<BYTES>{{0x18, 0xFE, 0x00, 0x16}, {0x19, 0x64, 0x00, 0x7D}}));
    EXPECT_EQ(sim.ResponseRate(), 254);
    EXPECT_EQ(sim.EquableRate(), 100);
    EXPECT_EQ(usb.SendCmd(0x11), 1);  // not a command
    usb.CloseUSB();
    EXPECT_EQ(usb.SendCmd(0x10), 1);  // not open
}

TEST_F(IrUsbSim, ReadThreadSendsTheSettingsRatesOnceAndServesRequests) {
    CUsbBoardSim& sim = Sim("irusb");
    g_stCfgIRParam.showsetmenu = 1;
    g_stCfgIRParam.LMD = 30;
    g_stCfgIRParam.WDD = 0;  // 0 is refused: only the response rate goes out
    ASSERT_EQ(IRUSB_Scan(0), 0);
    ASSERT_TRUE(WaitFor(Running301, 20000));
    ASSERT_TRUE(WaitFor([&] { return sim.ResponseRate() == 30; }, 20000));
    // -1 is the simulator's value for a rate it has not received, so the refused 0 did not reach
    // the frame.
    EXPECT_EQ(sim.EquableRate(), -1);
    const int seq = g_cPool.GetSeqByComNo(301);
    // Requests from other threads go into an array indexed by pool slot, not by com number, so the
    // slot is looked up first.
    g_anIREquableRateReq[seq] = 7;
    EXPECT_TRUE(WaitFor([&] { return sim.EquableRate() == 7; }, 20000));
}

// The second value of a fault is the position of the command in the handshake, from 0: Stop,
// GetVer, Detect, Start. So 2 hits Detect and 3 hits Start. The third is the number of times;
// after a single failure the command is sent again and the scan still succeeds.
TEST_F(IrUsbSim, HandshakeFaults) {
    struct CASE {
        const char* name;
        USBFAULT fault;
        int result;
    };
    const CASE cases[] = {
        {"stop unanswered once: retried", {UsbFault::NoAnswer, 0, 1}, 0},
        {"detect late once: retried", {UsbFault::Late, 2, 1}, 0},
        {"start never answered", {UsbFault::NoAnswer, 3, -1}, 1},
    };
    int n = 0;
    for (const CASE& c : cases) {
        // Each case gets its own device name, since stopped frames stay in m_vSims until TearDown.
        CUsbBoardSim& sim = Sim("irusb", ("frame" + std::to_string(n++)).c_str());
        sim.AddFault(c.fault);
        EXPECT_EQ(IRUSB_Scan(0), c.result) << c.name;
        EXPECT_EQ(g_cPool.GetSeqByComNo(301) >= 0, c.result == 0) << c.name;
        StopBoards();
        // The frame is stopped before the next case, or the next scan could pick this one with its
        // fault.
        sim.Stop();
        m_pTap->Clear();
    }
}

TEST_F(IrUsbSim, DisconnectEndsTheThreadWithoutStop) {
    RealClock();
    CUsbBoardSim& sim = Sim("irusb");
    ASSERT_EQ(IRUSB_Scan(0), 0);
    ASSERT_TRUE(WaitFor(Running301, 20000));
    ASSERT_TRUE(WaitFor([&] { return sim.Connections() == 1; }, 20000));
    sim.AddFault({UsbFault::Disconnect, 0, 1});
    std::vector<STROKEPOINT> tap;
    boardsim::LoadScript("tap", tap);
    sim.SetStroke(tap, false);
    ASSERT_TRUE(WaitFor([&] { return sim.Gone(); }, 20000));
    ASSERT_TRUE(WaitFor([] { return g_cPool.GetSeqByComNo(301) < 0; }, 20000));
    // The touch was cut off by the disconnect, so the release comes from the ending thread and not
    // from a lift report.
    EXPECT_FALSE(m_pTap->PenLefts().empty());
    // gone from the list too: the next scan finds nothing
    EXPECT_EQ(IRUSB_Scan(0), 1);
}

// Three unusable frames are offered first, so OpenUSB has to go on after each refusal instead of
// giving up at the first device.
TEST_F(IrUsbSim, UsbOpenSkipsHeldForeignAndIncompleteDevices) {
    // sorted by path: "a" (held by a kernel driver) comes before "b"
    CUsbBoardSim& held = Sim("irusb", "a", "usbhid");
    USBSIMDESC noOut = *boardsim::FindUsbFamily("irusb");
    // Commands need an output endpoint. Sim has no parameter for it, so this frame is built by
    // hand and is m_vSims[1] below.
    noOut.epOut = 0;
    m_vSims.push_back(std::make_unique<CUsbBoardSim>(noOut, m_dir.path().toStdString(), "a2"));
    ASSERT_EQ(m_vSims.back()->Start(), 0);
    CUsbBoardSim& foreign = Sim("irusb", "a3", "", 0x1234);
    USBDevice usb;
    // With the three unusable frames alone the open fails, which shows that the later success is
    // due to the new frame.
    EXPECT_EQ(usb.OpenUSB("/dev/vxowb-usb0"), 0);
    CUsbBoardSim& avail = Sim("irusb", "b");
    EXPECT_EQ(usb.OpenUSB("/dev/vxowb-usb0"), 1);
    EXPECT_TRUE(WaitFor([&] { return avail.Connections() == 1; }, 20000));
    EXPECT_EQ(held.Connections(), 0);
    EXPECT_EQ(m_vSims[1]->Connections(), 0);
    EXPECT_EQ(foreign.Connections(), 0);
    usb.CloseUSB();
}

// ---------------------------------------------------------------- backends

TEST(IrUsbBackend, LibusbFindsNoDeviceHere) {
    CUsbLibBackend lib;
    std::vector<PLATUSBDEVICE> v;
    EXPECT_EQ(lib.Enumerate(v), 0);
    EXPECT_TRUE(v.empty());
    // and the library call finds no frame without a simulator folder
    const char* old = getenv("TOUCHHUB_SIM_DIR");
    // The text is copied because the pointer from getenv may no longer be usable after unsetenv.
    // From there on, old is only tested for null.
    const std::string keep = old ? old : "";
    unsetenv("TOUCHHUB_SIM_DIR");
    USBDevice usb;
    EXPECT_EQ(usb.usb_open(), -1);
    if (old) setenv("TOUCHHUB_SIM_DIR", keep.c_str(), 1);
}

// Finds the device folder whose busnum and devnum both match and returns its name. The interface
// folder 1-2.3:1.0 has neither file and must not disturb the search.
TEST(IrUsbBackend, PortPathFromSysfs) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = root.path() + "/bus/usb/devices";
    QDir().mkpath(base + "/1-2.3");
    QDir().mkpath(base + "/1-2.3:1.0");
    QDir().mkpath(base + "/usb1");
    WriteTextFile(base + "/1-2.3/busnum", "1\n");
    WriteTextFile(base + "/1-2.3/devnum", "7\n");
    WriteTextFile(base + "/usb1/busnum", "1\n");
    WriteTextFile(base + "/usb1/devnum", "1\n");
    const std::string r = root.path().toStdString();
    EXPECT_EQ(UsbLib_PortPath(r.c_str(), 1, 7), "1-2.3");
    EXPECT_EQ(UsbLib_PortPath(r.c_str(), 1, 1), "");  // a root hub has no port path
    // Device 7 exists on bus 1 but not on bus 2, so the device number alone is no match.
    EXPECT_EQ(UsbLib_PortPath(r.c_str(), 2, 7), "");
}

TEST(IrUsbBackend, SimulatorDescriptions) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    PLATUSBDEVICE u;
    u.vid = 0x04d8;
    u.pid = 0x0c01;
    u.iface = 0;
    u.ifClass = 0xFF;
    u.epIntIn = 0x81;
    u.epIntOut = 0x01;
    ASSERT_EQ(UsbSimDir_WriteDescription(d.c_str(), "good", u, nullptr), 0);
    // The name becomes part of a file name, so a slash is refused, and so is a driver name with a
    // space in it.
    EXPECT_EQ(UsbSimDir_WriteDescription(d.c_str(), "bad/name", u, nullptr), -1);
    EXPECT_EQ(UsbSimDir_WriteDescription(d.c_str(), "x", u, "bad driver"), -1);
    const QString q = dir.path();
    // Four descriptions that must be passed over: an input endpoint 01 without the direction bit
    // 0x80, a vendor id wider than 16 bits, missing fields, and 5000 bytes without a key. None of
    // them may keep the good one from being listed.
    WriteTextFile(q + "/outin.usb", "vid=04d8\npid=0001\ninterface=00\nclass=ff\nintin=01\nintout=01\n");
    WriteTextFile(q + "/huge.usb", "vid=104d8\npid=0001\ninterface=00\nclass=ff\nintin=81\nintout=01\n");
    WriteTextFile(q + "/missing.usb", "vid=04d8\npid=0001\n");
    WriteTextFile(q + "/garbage.usb", QString(5000, 'x'));
    std::vector<PLATUSBDEVICE> v;
    EXPECT_EQ(UsbSimDir_Enumerate(d.c_str(), v), 0);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].path, "usb#vid_04d8&pid_0c01#sim-good");
    EXPECT_EQ(v[0].epIntIn, 0x81);
    EXPECT_EQ(v[0].epIntOut, 0x01);
    EXPECT_EQ(v[0].ifClass, 0xFF);
    // A missing folder counts as an empty one. The list is cleared as well, so the entry of the
    // previous call does not survive.
    EXPECT_EQ(UsbSimDir_Enumerate((d + "/none").c_str(), v), 0);
    EXPECT_TRUE(v.empty());
    char sz[64];
    // The # separates the parts of the path, as in the one above, so a port path that contains it
    // is refused. The next call has a buffer of 10, too small for the text, and fails instead of
    // cutting it.
    EXPECT_EQ(UsbPath_Format(sz, sizeof(sz), 0x04d8, 1, "1-2#3"), -1);
    EXPECT_EQ(UsbPath_Format(sz, 10, 0x04d8, 1, "1-2"), -1);
}

}  // namespace

// The read thread sleeps until a report or the next thing due, never in
// fixed short steps: a pen down waits for its 40 ms release, an idle frame
// for at most IRUSB_IDLE_WAIT_MS (stops and rate requests), and the silence
// limit ends the last wait.
TEST(IrUsbWait, NextWaitEndsAtTheFirstDueTime) {
    struct CASE { bool penDown; int sinceMs, want; } cases[] = {
        {true, 0, 40},    {true, 25, 15},     {true, 40, 1},        {true, 90, 1},
        {false, 0, IRUSB_IDLE_WAIT_MS},       {false, 3000, IRUSB_IDLE_WAIT_MS},
        {false, 5900, 100}, {false, 6000, 1}, {false, 7000, 1},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(IRUSB_NextWaitMs(c.penDown, c.sinceMs), c.want) << c.penDown << " " << c.sinceMs;
}
