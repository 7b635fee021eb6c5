// The NFC reader and the control panel on pty pairs, played by the simulator:
// found by the real scans, their threads running, requests served byte for
// byte, the announcement received on loopback, and no password in the log.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "boardservices/AccessPoint.h"
#include "boardservices/ControlPanel.h"
#include "boardservices/NfcReader.h"
#include "devices/DeviceScan.h"
#include "devices/EMCom.h"
#include "pipeline/ConnectPool.h"
#include "support/FakeAPModule.h"
#include "support/HexBytes.h"
#include "support/TestEnv.h"
#include "tools/boardsim/BoardSimSerial.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
typedef std::vector<uint8_t> BYTES;

bool WaitUntil(const std::function<bool()>& cond, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// A UDP receiver on loopback that the announcement is pointed at.
class CAnnounceReceiver {
public:
    CAnnounceReceiver() {
        m_nSock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_nSock, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(m_nSock, reinterpret_cast<sockaddr*>(&a), &len);
        setenv("TOUCHHUB_ANNOUNCE_ADDR", ("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1);
    }
    ~CAnnounceReceiver() {
        unsetenv("TOUCHHUB_ANNOUNCE_ADDR");
        close(m_nSock);
    }
    // The next datagram within ms (empty when none came).
    BYTES Next(int ms) {
        pollfd p{m_nSock, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return BYTES();
        unsigned char b[256];
        const ssize_t r = recv(m_nSock, b, sizeof(b), 0);
        return r > 0 ? BYTES(b, b + r) : BYTES();
    }

private:
    int m_nSock = -1;
};

int32_t LE32(const BYTES& b, size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

std::string HexOf(const char* text) {
    std::string out;
    char b[4];
    for (const char* p = text; *p; ++p) {
        snprintf(b, sizeof(b), "%02X ", static_cast<unsigned char>(*p));
        out += b;
    }
    return out.substr(0, out.size() - 1);
}

std::vector<int> Types(const std::vector<BYTES>& frames) {
    std::vector<int> t;
    for (const BYTES& f : frames) t.push_back(f.size() > 4 ? f[4] : -1);
    return t;
}

std::string CardId() {
    std::lock_guard<std::mutex> g(g_com_mtxNfcCard);
    return g_com_szNfcCardId;
}
}  // namespace

class NfcReaderSerial : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.UseInProcess();
        g_nDebugLevel = 8;
        g_nNFCDeviceType = 0;
        g_cPool.m_nTotalNum = 1;  // the machine's touch board
        g_stCfgScanSet.integratedMachineType = 1;  // the EM scan of an integrated machine
        memset(&g_stAPInfo, 0, sizeof(g_stAPInfo));
        strcpy(g_stAPInfo.ssid, "classroom-7");
        strcpy(g_stAPInfo.pwd, "s3cret!pw");
        strcpy(g_stAPInfo.IP, "192.168.8.20");
        strcpy(g_stAPInfo.ndef, "vxo://board");
        strcpy(g_stAPInfo.pwd_5G, "5Gs3cret");
        g_nHowToStartApp = 1;
        snprintf(g_szAppPath, CFG_PATH_SIZE, "%s", "/nonexistent/wb-app");
    }
    void TearDown() override {
        g_cPool.m_nTotalNum = 0;
        EXPECT_TRUE(WaitUntil([] { return NFC_ReaderFound() == 0; }, 4000));
        g_nNFCDeviceType = 0;
        CloseLogFiles();
    }
    // Every line is flushed as it is written: the log is read while open (a
    // closed log starts anew at the next line of a thread still running).
    QString ComLog() {
        return ReadTextFile(m_env.UserConfigDir() + "/debug_com.txt");
    }
    CTestEnv m_env;
};

TEST_F(NfcReaderSerial, FoundByTheScanServesWritesCardsAndAnnounces) {
    CAnnounceReceiver rx;
    boardsim::CSerialBoardSim sim(*boardsim::FindSerialFamily("nfc"));
    ASSERT_EQ(sim.Start(), 0);
    EXPECT_EQ(EMCOM_Scan(0, sim.Path().c_str(), 0, 0), 1);  // a reader is no board
    EXPECT_EQ(g_nNFCDeviceType.load(), 1);
    ASSERT_TRUE(WaitUntil([] { return NFC_ReaderFound() == 1; }, 2000));

    // the access-point parameters: six frames, the 5 GHz SSID left out as it is empty
    sim.ClearHostBytes();
    ASSERT_EQ(SetAPInfoToNFC_Start(&g_stAPInfo), 0);
    ASSERT_TRUE(WaitUntil([] { return GetAPInfoToNFCStatus() != 1; }, 8000));
    EXPECT_EQ(GetAPInfoToNFCStatus(), 0);
    std::vector<BYTES> frames = sim.Frames();
    EXPECT_EQ(Types(frames), (std::vector<int>{0x65, 0x66, 0x67, 0x69, 0x6F}));
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[1].size(), 40u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames[1].data() + 7)), "s3cret!pw");  // the reader gets it

    // a control frame and its answer
    const BYTES ctrl = HexBytes("7E 05 00 7A A1 04 CE");
    unsigned char answer[7] = {0};
    EXPECT_EQ(SendCtrlCmdToNFC_Start(ctrl.data(), answer), 0);
    EXPECT_EQ(BYTES(answer, answer + 7), HexBytes("7E 05 00 FA A1 00 CE"));

    // a card after line noise starts the application with its text
    EXPECT_EQ(sim.SendCard("CARD-0077", 2, true), 48);
    EXPECT_TRUE(WaitUntil([] { return CardId() == "CARD-0077"; }, 3000));
    EXPECT_EQ(g_com_nNfcType.load(), 2);

    // the announcement: reader without projector control, flag 1; every 2000 ms
    BYTES d = rx.Next(3000);
    ASSERT_EQ(d.size(), 64u);
    const auto t1 = std::chrono::steady_clock::now();
    d = rx.Next(3000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t1).count();
    ASSERT_EQ(d.size(), 64u);
    EXPECT_EQ(std::string(d.begin(), d.begin() + 10), "tessdevice");
    EXPECT_EQ(LE32(d, 20), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(d.data() + 24), "ZUT-vb38");
    EXPECT_EQ(LE32(d, 60), 8487);
    EXPECT_GE(ms, 1800);
    EXPECT_LE(ms, 2200);

    const QString log = ComLog();
    EXPECT_TRUE(log.contains("  Save to AP info to NFC OK"));
    for (const char* secret : {"s3cret!pw", "5Gs3cret"}) {
        EXPECT_FALSE(log.contains(secret)) << secret;
        EXPECT_FALSE(log.contains(QString::fromStdString(HexOf(secret)))) << secret;
    }

    // no board any more: the thread ends and the reader counts as absent
    g_cPool.m_nTotalNum = 0;
    EXPECT_TRUE(WaitUntil([] { return NFC_ReaderFound() == 0; }, 4000));
    EXPECT_EQ(g_nNFCDeviceType.load(), 0);
    EXPECT_EQ(GetAPInfoToNFCStatus(), -1);
    EXPECT_TRUE(ComLog().contains("no connection now"));
}

// The reader's thread first reads the access point (mode 1); a Set of the
// page that asks for the hand-over meanwhile is kept, not lost to the thread's
// start (the page would wait for an answer that never comes).
TEST_F(NfcReaderSerial, HandOverAskedWhileTheReaderStartsIsKept) {
    CFakeAPModule module;
    module.SetValue(AP_INDEX_SSID, "");  // no SSID: the thread's read fails
    module.SetDelay(AP_INDEX_SSID, 1000);
    WriteTextFile(m_env.Root() + "/proc/net/route",
                  "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                  "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    AP_SetRoots(nullptr, (m_env.Root() + "/proc").toUtf8().constData());
    AP_SetModulePort(module.Port());
    snprintf(g_stCfgAP.szInterface, sizeof(g_stCfgAP.szInterface), "%s", "lo");
    g_stCfgAP.showmenu = 1;
    boardsim::CSerialBoardSim sim(*boardsim::FindSerialFamily("nfc"));
    ASSERT_EQ(sim.Start(), 0);
    EXPECT_EQ(EMCOM_Scan(0, sim.Path().c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitUntil([] { return NFC_ReaderFound() == 1; }, 2000));
    EXPECT_TRUE(module.WaitFrameCount(1, 5000));  // the thread asks the module
    sim.ClearHostBytes();
    ASSERT_EQ(SetAPInfoToNFC_Start(&g_stAPInfo), 0);
    EXPECT_TRUE(WaitUntil([] { return GetAPInfoToNFCStatus() != 1; }, 10000));
    EXPECT_EQ(GetAPInfoToNFCStatus(), 0);
    EXPECT_EQ(Types(sim.Frames()), (std::vector<int>{0x65, 0x66, 0x67, 0x69, 0x6F}));
    AP_SetRoots(nullptr, nullptr);
    AP_SetModulePort(0);
    g_stCfgAP.szInterface[0] = 0;
    g_stCfgAP.showmenu = 0;
}

TEST_F(NfcReaderSerial, ProjectorCodesWithScriptedRejections) {
    CAnnounceReceiver rx;
    boardsim::CSerialBoardSim sim(*boardsim::FindSerialFamily("nfc-pjt"));
    ASSERT_EQ(sim.Start(), 0);
    EXPECT_EQ(EMCOM_Scan(0, sim.Path().c_str(), 0, 0), 1);
    EXPECT_EQ(g_nNFCDeviceType.load(), 2);
    ASSERT_TRUE(WaitUntil([] { return NFC_ReaderFound() == 1; }, 2000));
    PROJECTORINFO p;
    memset(&p.dev, 0, sizeof(p.dev));
    strcpy(p.dev.szName, "PJ-1");
    p.dev.ucSerialLen = 6;
    p.dev.stPowerOff = {2, {0xAA, 0x0F}};
    p.dev.stPowerOn = {3, {0xAA, 0x01, 0x02}};
    p.dev.stECOECO = {40, {0x11}};  // cut to 31
    // one rejected commit is retried; two fail the request
    struct ROW { int rejects; int status; size_t commits; } rows[] = {{1, 0, 2}, {2, 2, 2}, {0, 0, 1}};
    for (const ROW& r : rows) {
        sim.RejectCommits(r.rejects);
        const size_t before = sim.Frames().size();
        ASSERT_EQ(SetProjectorParamToNFC_Start(&p), 0);
        ASSERT_TRUE(WaitUntil([] { return GetProjectorParamToNFCStatus() != 1; }, 8000));
        EXPECT_EQ(GetProjectorParamToNFCStatus(), r.status) << r.rejects;
        const std::vector<BYTES> all = sim.Frames();
        const std::vector<BYTES> frames(all.begin() + static_cast<long>(before), all.end());
        std::vector<int> want = {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99};
        want.insert(want.end(), r.commits, 0x6F);
        EXPECT_EQ(Types(frames), want) << r.rejects;
        ASSERT_EQ(frames.size(), want.size());
        EXPECT_EQ(frames[1], HexBytes("7E 07 00 7A 92 AA 01 02 CE"));  // PowerOn by name
        EXPECT_EQ(frames[2], HexBytes("7E 06 00 7A 93 AA 0F CE"));
        EXPECT_EQ(frames[3], HexBytes("7E 04 00 7A 94 CE"));           // an empty slot: 6 bytes
        EXPECT_EQ(frames[8].size(), 37u);                               // 31 code bytes
    }
    const BYTES d = rx.Next(3000);
    ASSERT_EQ(d.size(), 64u);
    EXPECT_EQ(LE32(d, 20), 0);  // projector control: flag 0
}

class PanelSerial : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.UseInProcess();
        g_nDebugLevel = 8;
        PanelCOM_Reset();
    }
    void TearDown() override {
        PanelCOM_Reset();
        unsetenv("TOUCHHUB_EXTRA_SERIAL");
        CloseLogFiles();
    }
    CTestEnv m_env;
};

TEST_F(PanelSerial, FoundByTheScanAtItsRateAndCommandedThere) {
    struct ROW { const char* family; int baud; } rows[] = {{"panel", 115200}, {"panel-19200", 19200}};
    for (const ROW& r : rows) {
        PanelCOM_Reset();
        boardsim::CSerialBoardSim sim(*boardsim::FindSerialFamily(r.family));
        ASSERT_EQ(sim.Start(), 0);
        setenv("TOUCHHUB_EXTRA_SERIAL", sim.Path().c_str(), 1);
        CAnnounceReceiver rx;
        EXPECT_EQ(PANELCOMDEV_Scan(), 0) << r.family;
        EXPECT_EQ(g_stPanelInfo.connected, 1);
        EXPECT_EQ(g_stPanelInfo.baud, r.baud) << r.family;
        EXPECT_STREQ(g_stPanelInfo.szPath, sim.Path().c_str());
        EXPECT_STREQ(g_stPanelInfo.szName, "kolta-348.2");
        // a command opens the port at the recorded rate
        const size_t before = sim.Frames().size();
        unsigned char f[11], a[12] = {0};
        PANEL_BuildFrame(0x16, f);
        EXPECT_EQ(SendCtrlCmdToPanel_Start(f, a), 0) << r.family;
        EXPECT_EQ(a[0], 0x7F);
        EXPECT_EQ(a[9], 0x16);
        EXPECT_EQ(a[11], 0xCF);
        const std::vector<BYTES> frames = sim.Frames();
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(frames.back(), BYTES(f, f + 11));
        // a second scan keeps the panel and leaves the port alone
        EXPECT_EQ(PanelCOM_Scan(sim.Path().c_str()), 0);
        EXPECT_EQ(sim.Frames().size(), before + 1);
        // the panel thread's announcement: flag 0, its own model text, the application port
        const BYTES d = rx.Next(3000);
        ASSERT_EQ(d.size(), 64u) << r.family;
        EXPECT_EQ(LE32(d, 20), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(d.data() + 24), "kolta-vex");
        EXPECT_EQ(LE32(d, 60), 8487);
    }
}

TEST_F(PanelSerial, WrongEchoOrSilenceIsNoPanel) {
    struct ROW { boardsim::SerialFault fault; } rows[] = {{boardsim::SerialFault::BadChecksum},
                                                          {boardsim::SerialFault::NoAnswer}};
    for (const ROW& r : rows) {
        boardsim::CSerialBoardSim sim(*boardsim::FindSerialFamily("panel"));
        boardsim::SERIALFAULT f;
        f.kind = r.fault;
        sim.AddFault(f);
        ASSERT_EQ(sim.Start(), 0);
        EXPECT_EQ(PanelCOM_Scan(sim.Path().c_str()), 1);
        EXPECT_EQ(g_stPanelInfo.connected, 0);
        // the handshake at 115200 only: at 19200 the panel hears noise
        EXPECT_EQ(sim.Frames().size(), 1u);
    }
}
