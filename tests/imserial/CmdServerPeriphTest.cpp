// Commands for the NFC reader, the control panel and the document camera sent
// by loopback clients through both command servers: the reader and the panel
// are played by the simulator on pty pairs and found by the real scans, the
// camera is the stand-in library. Each row checks the bytes that reach the
// peripheral and the bytes the client gets back, also when the peripheral is
// silent or absent.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "boardservices/CentralCtrl.h"
#include "boardservices/CmdServers.h"
#include "boardservices/ControlPanel.h"
#include "boardservices/DocCamera.h"
#include "boardservices/NfcReader.h"
#include "devices/DeviceScan.h"
#include "devices/EMCom.h"
#include "pipeline/ConnectPool.h"
#include "support/HexBytes.h"
#include "support/TestEnv.h"
#include "tools/boardsim/BoardSimSerial.h"

#include <QLibrary>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
typedef std::vector<uint8_t> BYTES;

bool WaitFor(const std::function<bool()>& cond, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

std::string Hex(const BYTES& b) {
    std::string s;
    char t[4];
    for (size_t i = 0; i < b.size(); ++i) {
        snprintf(t, sizeof(t), "%s%02X", i ? " " : "", b[i]);
        s += t;
    }
    return s;
}

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    close(fd);
    return ntohs(a.sin_port);
}

// A loopback client of one server.
class CClient {
public:
    explicit CClient(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 200 && !m_bOk; ++i) {
            m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
                m_bOk = true;
                break;
            }
            close(m_fd);
            m_fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~CClient() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Ok() const { return m_bOk; }
    void Send(const std::string& hex) {
        const BYTES b = HexBytes(hex);
        ASSERT_EQ(send(m_fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
    }
    // Exactly n bytes within ms as hex, "" when they did not all come.
    std::string Read(size_t n, int ms) {
        BYTES b;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (b.size() < n && Clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t c[256];
            const ssize_t r = recv(m_fd, c, std::min(sizeof(c), n - b.size()), 0);
            if (r <= 0) return r == 0 ? "closed" : "error";
            b.insert(b.end(), c, c + r);
        }
        return b.size() == n ? Hex(b) : "";
    }

private:
    int m_fd = -1;
    bool m_bOk = false;
};

// The 8489 heartbeat and its answer: sent after a frame that must get no
// answer, its answer is the next thing the client reads.
const char* const kBeat = "7F 08 AA 7E 05 00 7A 52 00 CE CF";
std::string BeatAnswer(int v) {
    return std::string("7F 08 AA 7E 05 00 FA 52 ") + (v ? "01" : "00") + " CE CF";
}

// The frames the peripheral got since `before`, as hex.
std::vector<std::string> FramesSince(boardsim::CSerialBoardSim& sim, size_t before) {
    std::vector<std::string> out;
    const std::vector<BYTES> all = sim.Frames();
    for (size_t i = before; i < all.size(); ++i) out.push_back(Hex(all[i]));
    return out;
}
}  // namespace

class CmdServerPeriph : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.UseInProcess();
        g_nDebugLevel = 8;
        m_nAppPort = FreePort();
        m_nCcPort = FreePort();
        while (m_nCcPort == m_nAppPort) m_nCcPort = FreePort();
        setenv("TOUCHHUB_CMD_APP_PORT", std::to_string(m_nAppPort).c_str(), 1);
        setenv("TOUCHHUB_CMD_CENCTRL_PORT", std::to_string(m_nCcPort).c_str(), 1);
        setenv("TOUCHHUB_CMD_BIND", "127.0.0.1", 1);
        setenv("TOUCHHUB_ANNOUNCE_ADDR", "127.0.0.1:9", 1);  // the discard port: nothing leaves the machine
        CmdServer_SetAllowPeers("");
        g_nNFCDeviceType = 0;
        g_cPool.m_nTotalNum = 1;                   // the machine's touch board
        g_stCfgScanSet.integratedMachineType = 1;  // the EM scan of an integrated machine
        memset(&g_stAPInfo, 0, sizeof(g_stAPInfo));
        g_stCfgAP.showmenu = 0;
        PanelCOM_Reset();
    }
    void TearDown() override {
        CmdServers_Stop();
        g_cPool.m_nTotalNum = 0;
        EXPECT_TRUE(WaitFor([] { return NFC_ReaderFound() == 0; }, 4000));
        g_nNFCDeviceType = 0;
        PanelCOM_Reset();
        DspControl::SetFolder(QString());
        for (const char* e : {"TOUCHHUB_CMD_APP_PORT", "TOUCHHUB_CMD_CENCTRL_PORT", "TOUCHHUB_CMD_BIND",
                              "TOUCHHUB_ANNOUNCE_ADDR", "TOUCHHUB_EXTRA_SERIAL"})
            unsetenv(e);
        CloseLogFiles();
    }
    void WaitServers() {
        ASSERT_TRUE(WaitFor([] { return CmdServer_Running(CMDSRV_APP) && CmdServer_Running(CMDSRV_CENCTRL); }, 2000));
    }
    // The com log so far. Every line is flushed when written; the file is not
    // closed here, as the servers' threads still log and a reopened com log
    // starts empty.
    QString ComLog() { return ReadTextFile(m_env.UserConfigDir() + "/debug_com.txt"); }
    CTestEnv m_env;
    int m_nAppPort = 0, m_nCcPort = 0;
};

TEST_F(CmdServerPeriph, ReaderCommandsThroughBothServers) {
    boardsim::CSerialBoardSim sim(*boardsim::FindSerialFamily("nfc"));
    ASSERT_EQ(sim.Start(), 0);
    EXPECT_EQ(EMCOM_Scan(0, sim.Path().c_str(), 0, 0), 1);  // the reader starts both servers
    ASSERT_TRUE(WaitFor([] { return NFC_ReaderFound() == 1; }, 2000));
    WaitServers();
    CClient app(m_nAppPort), cc(m_nCcPort);
    ASSERT_TRUE(app.Ok());
    ASSERT_TRUE(cc.Ok());
    struct ROW {
        const char* name;
        bool bCc;            // to 8489, else 8487
        const char* frame;   // what the client sends
        const char* reader;  // the frame the reader gets ("" none)
        const char* reply;   // the client's answer ("" none)
    };
    const ROW rows[] = {
        {"volume up", false, "7F 08 AA 7E 05 00 7A A0 05 CE CF", "7E 05 00 7A A0 05 CE",
         "7F 08 AA 7E 05 00 FA A0 00 CE CF"},
        {"projector power on", false, "7F 08 AA 7E 05 00 7A A1 04 CE CF", "7E 05 00 7A A1 04 CE",
         "7F 08 AA 7E 05 00 FA A1 00 CE CF"},
        {"display door", true, "7F 08 AA 7E 05 00 7A A2 00 CE CF", "7E 05 00 7A A2 00 CE",
         "7F 08 AA 7E 05 00 FA A2 00 CE CF"},
        {"one-key lock", true, "7F 08 AA 7E 05 00 7A A4 01 CE CF", "7E 05 00 7A A4 01 CE",
         "7F 08 AA 7E 05 00 FA A4 00 CE CF"},
        {"mute, split over two receives", true, "7F 08 AA 7E 05 00 7A|A0 03 CE CF", "7E 05 00 7A A0 03 CE",
         "7F 08 AA 7E 05 00 FA A0 00 CE CF"},
        {"heartbeat on 8489: a reader is attached", true, kBeat, "", "7F 08 AA 7E 05 00 FA 52 00 CE CF"},
        {"unknown command", true, "7F 08 AA 7E 05 00 7A A5 01 CE CF", "", ""},
        {"bad ender", true, "7F 08 AA 7E 05 00 7A A1 01 CE CE", "", ""},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        CClient& c = r.bCc ? cc : app;
        const size_t before = sim.Frames().size();
        const std::string frame = r.frame;
        const size_t bar = frame.find('|');
        if (bar == std::string::npos) {
            c.Send(frame);
        } else {
            c.Send(frame.substr(0, bar));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            c.Send(frame.substr(bar + 1));
        }
        if (*r.reply) {
            EXPECT_EQ(c.Read(11, 3000), r.reply);
        }
        if (r.bCc) {  // nothing else came before the heartbeat's answer
            cc.Send(kBeat);
            EXPECT_EQ(cc.Read(11, 3000), BeatAnswer(0));
        }
        const std::vector<std::string> got = FramesSince(sim, before);
        if (*r.reader) {
            EXPECT_EQ(got, std::vector<std::string>{r.reader});
        } else {
            EXPECT_TRUE(got.empty()) << got.front();
        }
    }

    // a silent reader: tried twice, the client gets nothing
    boardsim::SERIALFAULT mute;
    mute.kind = boardsim::SerialFault::NoAnswer;
    sim.AddFault(mute);
    const size_t before = sim.Frames().size();
    cc.Send("7F 08 AA 7E 05 00 7A A1 05 CE CF");
    cc.Send(kBeat);
    EXPECT_EQ(cc.Read(11, 5000), BeatAnswer(0));
    EXPECT_EQ(FramesSince(sim, before), std::vector<std::string>(2, "7E 05 00 7A A1 05 CE"));
    EXPECT_TRUE(ComLog().contains("Got Client, execute cmd failed"));
}

TEST_F(CmdServerPeriph, NoReaderNoUnit) {
    StartServiceThread();
    StartCentralCtrlSocketServiceThread();
    WaitServers();
    CClient app(m_nAppPort), cc(m_nCcPort);
    ASSERT_TRUE(app.Ok());
    ASSERT_TRUE(cc.Ok());
    // a reader command without reader and unit fails; the 8489 heartbeat says "no reader"
    for (CClient* c : {&app, &cc}) c->Send("7F 08 AA 7E 05 00 7A A0 02 CE CF");
    cc.Send(kBeat);
    EXPECT_EQ(cc.Read(11, 3000), BeatAnswer(1));
    app.Send("7F 08 AA 7E 05 00 7A A1 01 CE CF");
    EXPECT_EQ(app.Read(1, 300), "");
    EXPECT_GE(ComLog().count("Got Client, execute cmd failed"), 3);
}

TEST_F(CmdServerPeriph, PanelCommandsThroughBothServers) {
    for (const char* family : {"panel", "panel-19200"}) {
        SCOPED_TRACE(family);
        CmdServers_Stop();
        PanelCOM_Reset();
        boardsim::CSerialBoardSim sim(*boardsim::FindSerialFamily(family));
        ASSERT_EQ(sim.Start(), 0);
        setenv("TOUCHHUB_EXTRA_SERIAL", sim.Path().c_str(), 1);
        ASSERT_EQ(PANELCOMDEV_Scan(), 0);  // the panel starts both servers
        WaitServers();
        CClient app(m_nAppPort), cc(m_nCcPort);
        ASSERT_TRUE(app.Ok());
        ASSERT_TRUE(cc.Ok());
        unsigned char f[11];
        PANEL_BuildFrame(0x16, f);
        const std::string frame = Hex(BYTES(f, f + 11));
        const std::string ident = Hex(BYTES(f + 3, f + 8));
        struct ROW {
            const char* name;
            bool bCc;
            std::string frame;
            std::vector<std::string> panel;  // the frames the panel gets
            std::string reply;               // 8489's answer ("" none)
        };
        const std::vector<ROW> rows = {
            {"8487: to the panel, no answer", false, frame, {frame}, ""},
            {"8489: the answer's first 11 bytes", true, frame, {frame}, "7F 09 99 " + ident + " 01 16 00"},
            {"body longer than a panel frame: its first 11 bytes", true, "7F 09 99 " + ident + " 01 16 CF CF",
             {}, ""},
        };
        for (const ROW& r : rows) {
            SCOPED_TRACE(r.name);
            const size_t before = sim.Frames().size();
            (r.bCc ? cc : app).Send(r.frame);
            if (!r.reply.empty()) {
                EXPECT_EQ(cc.Read(11, 3000), r.reply);
            }
            cc.Send(kBeat);
            EXPECT_EQ(cc.Read(11, 3000), BeatAnswer(1));
            if (!r.bCc) WaitFor([&] { return sim.Frames().size() > before; }, 2000);
            EXPECT_EQ(FramesSince(sim, before), r.panel);
        }
        // a silent panel: tried twice, nothing forwarded
        boardsim::SERIALFAULT mute;
        mute.kind = boardsim::SerialFault::NoAnswer;
        sim.AddFault(mute);
        const size_t before = sim.Frames().size();
        cc.Send(frame);
        cc.Send(kBeat);
        EXPECT_EQ(cc.Read(11, 5000), BeatAnswer(1));
        EXPECT_EQ(FramesSince(sim, before), std::vector<std::string>(2, frame));
    }
    // the panel gone from the record: the command fails before any port is opened
    CmdServers_Stop();
    PanelCOM_Reset();
    StartCentralCtrlSocketServiceThread();
    ASSERT_TRUE(WaitFor([] { return CmdServer_Running(CMDSRV_CENCTRL) == 1; }, 2000));
    CClient cc(m_nCcPort);
    ASSERT_TRUE(cc.Ok());
    unsigned char f[11];
    PANEL_BuildFrame(0x16, f);
    cc.Send(Hex(BYTES(f, f + 11)));
    cc.Send(kBeat);
    EXPECT_EQ(cc.Read(11, 3000), BeatAnswer(1));
    const QString log = ComLog();
    EXPECT_TRUE(log.contains("Got Client, execute cmd failed")) << log.right(6000).toStdString();
}

namespace {
// The calls the stand-in camera library recorded since the last clear.
class CCameraRecord {
public:
    explicit CCameraRecord(const QString& path) : m_lib(path) { m_lib.load(); }
    QString Take() {
        auto calls = reinterpret_cast<const char* (*)()>(m_lib.resolve("FakeCam_Calls"));
        auto clear = reinterpret_cast<void (*)()>(m_lib.resolve("FakeCam_Clear"));
        if (!calls || !clear) return "no record";
        const QString s = QString::fromLatin1(calls());
        clear();
        return s;
    }

private:
    QLibrary m_lib;
};
}  // namespace

TEST_F(CmdServerPeriph, CameraCommandsThroughBothServers) {
    DspControl::SetFolder(QStringLiteral(FAKECAM_DIR "/full"));
    CCameraRecord rec(QStringLiteral(FAKECAM_DIR "/full/DisplayDev.so"));
    rec.Take();
    StartServiceThread();
    StartCentralCtrlSocketServiceThread();
    WaitServers();
    EXPECT_EQ(rec.Take(), "InitDll;GetCamInfo(1);InitDll;GetCamInfo(1);");  // each server start initialises
    CClient app(m_nAppPort), cc(m_nCcPort);
    ASSERT_TRUE(app.Ok());
    ASSERT_TRUE(cc.Ok());
    struct ROW {
        bool bCc;
        const char* value;
        const char* calls;
    };
    const ROW rows[] = {
        {false, "00", "SetAttrAdjustValue(0,7,6);"}, {true, "01", "SetAttrAdjustValue(0,7,5);"},
        {false, "02", "SetAttrAdjustValue(0,7,4);"}, {true, "03", "SetAttrIntValue(0,17,0);"},
        {false, "04", "SetAttrIntValue(0,17,1);"},   {true, "05", "SetAttrIntValue(0,10,1);"},
        {true, "06", ""},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.value);
        const std::string frame = std::string("7F 08 AA 7E 05 00 7A A3 ") + r.value + " CE CF";
        (r.bCc ? cc : app).Send(frame);
        cc.Send(kBeat);  // no camera answer comes before the heartbeat's
        EXPECT_EQ(cc.Read(11, 3000), BeatAnswer(1));
        // (a frame on 8487 is executed on that server's thread: wait for its call)
        if (*r.calls) {
            EXPECT_TRUE(WaitFor([&] { return rec.Take() == r.calls; }, 2000));
        } else {
            EXPECT_EQ(rec.Take(), "");
        }
    }
}

TEST_F(CmdServerPeriph, NoCameraIgnoresCameraCommands) {
    DspControl::SetFolder(QStringLiteral(FAKECAM_DIR "/nocamera"));
    CCameraRecord rec(QStringLiteral(FAKECAM_DIR "/nocamera/DisplayDev.so"));
    StartCentralCtrlSocketServiceThread();
    ASSERT_TRUE(WaitFor([] { return CmdServer_Running(CMDSRV_CENCTRL) == 1; }, 2000));
    rec.Take();
    CClient cc(m_nCcPort);
    ASSERT_TRUE(cc.Ok());
    cc.Send("7F 08 AA 7E 05 00 7A A3 05 CE CF");
    cc.Send(kBeat);
    EXPECT_EQ(cc.Read(11, 3000), BeatAnswer(1));
    EXPECT_EQ(rec.Take(), "");
    EXPECT_TRUE(ComLog().contains("usb dsp control init failed"));
}
