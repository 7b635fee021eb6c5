// The access-point module against a fake module on loopback, and the adapter
// found in a fake sysfs / procfs tree.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "boardservices/AccessPoint.h"
#include "platform/VirtualClock.h"
#include "support/FakeAPModule.h"
#include "support/TestEnv.h"

#include <QDir>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
std::string Hex(const char* text) {
    std::string out;
    char b[4];
    for (const char* p = text; *p; ++p) {
        snprintf(b, sizeof(b), "%02X ", static_cast<unsigned char>(*p));
        out += b;
    }
    return out;
}

void MakeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}
}  // namespace

class AccessPointTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.UseInProcess();
        g_nDebugLevel = 8;
        // the module's adapter is "lo" here, its gateway 127.0.0.1
        const QString sys = m_env.Root() + "/sys", proc = m_env.Root() + "/proc";
        MakeFile(sys + "/class/net/eth7/device/../product", "Other adapter\n");
        MakeFile(proc + "/net/route",
                 "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                 "eth7\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                 "lo\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n"
                 "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        AP_SetRoots(sys.toUtf8().constData(), proc.toUtf8().constData());
        snprintf(g_stCfgAP.szInterface, sizeof(g_stCfgAP.szInterface), "%s", "lo");
        AP_SetModulePort(m_module.Port());
        m_module.SetValue(2, "classroom-7");
        m_module.SetValue(3, "s3cret!pw");
        m_module.SetValue(4, "classroom-7-5G");
        m_module.SetValue(5, "5Gs3cret");
    }
    void TearDown() override {
        AP_Disconnect();
        AP_SetRoots(nullptr, nullptr);
        AP_SetModulePort(0);
        g_stCfgAP.szInterface[0] = 0;
        CloseLogFiles();
    }
    QString ComLog() {
        CloseLogFiles();
        return ReadTextFile(m_env.UserConfigDir() + "/debug_com.txt");
    }
    CTestEnv m_env;
    CFakeAPModule m_module;
};

TEST_F(AccessPointTest, AdapterGatewayAndAddress) {
    EXPECT_EQ(AP_FindInterface(), "lo");
    EXPECT_EQ(GetGatewayAddress(), "127.0.0.1");
    EXPECT_EQ(GetLocalIPv4Addr(), "127.0.0.1");
    EXPECT_EQ(AP_FindLocalIPAddress("127.0.0.1"), "127.0.0.1");
    // found by its USB product name instead of the setting
    g_stCfgAP.szInterface[0] = 0;
    MakeFile(m_env.Root() + "/sys/class/net/eth7/device/../product", "ASIX AX88772B USB Ethernet\n");
    EXPECT_EQ(AP_FindInterface(), "eth7");
    EXPECT_EQ(GetGatewayAddress(), "192.168.1.1");
}

TEST_F(AccessPointTest, NoAdapterFailsWithoutTraffic) {
    g_stCfgAP.szInterface[0] = 0;
    APINFO a;
    memset(&a, 0, sizeof(a));
    EXPECT_EQ(APParam_Init(&a), 1);
    EXPECT_TRUE(ComLog().contains("get gateway ip failed"));
    EXPECT_EQ(m_module.m_nConnections.load(), 0);
}

TEST_F(AccessPointTest, ParametersReadKeepTheCallersNdefAndNoPasswordIsLogged) {
    APINFO a;
    memset(&a, 0, sizeof(a));
    strcpy(a.ndef, "mine");
    ASSERT_EQ(GetAPParam_Start(&a), 0);
    EXPECT_STREQ(a.apip, "127.0.0.1");
    EXPECT_STREQ(a.IP, "127.0.0.1");
    EXPECT_STREQ(a.ssid, "classroom-7");
    EXPECT_STREQ(a.pwd, "s3cret!pw");
    EXPECT_STREQ(a.ssid_5G, "classroom-7-5G");
    EXPECT_STREQ(a.pwd_5G, "5Gs3cret");
    EXPECT_STREQ(a.ndef, "mine");
    // changed passwords and SSIDs are written back
    g_stAPInfo = a;
    APINFO b = a;
    strcpy(b.pwd, "n3w-pass");
    strcpy(b.pwd_5G, "n3w-5G");
    ASSERT_EQ(APParam_SetAll_Start(&b), 0);
    const std::vector<BYTES> frames = m_module.Frames();
    ASSERT_EQ(frames.size(), 6u);  // four gets, two sets
    EXPECT_EQ(frames[4][3], AP_INDEX_PWD);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames[4].data() + 4)), "n3w-pass");
    EXPECT_EQ(frames[5][3], AP_INDEX_PWD5G);
    const QString log = ComLog();
    EXPECT_TRUE(log.contains("classroom-7"));
    for (const char* secret : {"s3cret!pw", "5Gs3cret", "n3w-pass", "n3w-5G"}) {
        EXPECT_FALSE(log.contains(secret)) << secret;
        EXPECT_FALSE(log.contains(QString::fromStdString(Hex(secret)).trimmed())) << secret;
    }
}

TEST_F(AccessPointTest, EqualRecordSendsNothing) {
    memset(&g_stAPInfo, 0, sizeof(g_stAPInfo));
    strcpy(g_stAPInfo.apip, "127.0.0.1");
    strcpy(g_stAPInfo.ssid, "same");
    const APINFO b = g_stAPInfo;
    EXPECT_EQ(APParam_SetAll_Start(&b), 0);
    // the module reads a connection to its end before it takes the next: once
    // the script's frame of a later one is in, anything the set sent would be too
    EXPECT_EQ(APParam_RunInternetScript(&b), 0);
    ASSERT_TRUE(m_module.WaitFrameCount(1, 10000));
    const std::vector<BYTES> frames = m_module.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][3], AP_INDEX_EXECUTE);
}

// The wait for an acknowledgement that never comes is timed on the virtual
// clock: it ends after its own AP_SET_WAIT_MS however the machine schedules
// this thread (the module never answers, so no answer can race the clock).
TEST_F(AccessPointTest, SetWithoutAckStillSucceedsAfterItsWait) {
    m_module.m_bAck = false;
    APINFO a;
    memset(&a, 0, sizeof(a));
    strcpy(a.apip, "127.0.0.1");
    ASSERT_EQ(AP_Connect(&a), 0);
    CVirtualClock clock;
    Plat_SetClock(&clock);
    unsigned char v[36] = {'x'};
    const int64_t t0 = clock.MonotonicMs();
    EXPECT_EQ(APParam_Set(AP_INDEX_SSID, v), 0);
    const int64_t ms = clock.MonotonicMs() - t0;
    Plat_SetClock(nullptr);
    EXPECT_GE(ms, AP_SET_WAIT_MS);
    EXPECT_LT(ms, AP_SET_WAIT_MS + 1000);
    EXPECT_LE(ms, AP_SET_WAIT_MS + 100) << "the wait and at most the last read's 100 ms";
    EXPECT_EQ(APParam_Set(AP_INDEX_SSID, nullptr), -1);
}

// An answer that comes after its request gave up is read by the next request
// on the connection: it carries its own index and is not taken for the next
// one's (a value read for another field, a set taken as acknowledged).
TEST_F(AccessPointTest, LateAnswerIsNotTakenForTheNextRequest) {
    APINFO a;
    memset(&a, 0, sizeof(a));
    strcpy(a.apip, "127.0.0.1");
    ASSERT_EQ(AP_Connect(&a), 0);
    m_module.SetDelay(AP_INDEX_PWD, AP_GET_WAIT_MS + 500);
    unsigned char v[36];
    ASSERT_EQ(APParam_Get(AP_INDEX_PWD, v), 0);
    EXPECT_EQ(v[0], 0) << "no answer within the wait";
    ASSERT_EQ(APParam_Get(AP_INDEX_SSID5G, v), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(v), "classroom-7-5G");
    AP_Disconnect();

    // the SSID's acknowledgement comes late, the password's never
    ASSERT_EQ(AP_Connect(&a), 0);
    m_module.SetDelay(AP_INDEX_SSID, AP_SET_WAIT_MS + 500);
    m_module.SetNoAck(AP_INDEX_PWD);
    unsigned char s[36] = {'s'}, w[36] = {'w'};
    EXPECT_EQ(APParam_Set(AP_INDEX_SSID, s), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(APParam_Set(AP_INDEX_PWD, w), 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, AP_SET_WAIT_MS - 50) << "the SSID's acknowledgement was taken for the password's";
    AP_Disconnect();
    EXPECT_EQ(ComLog().count("late answer for [" + QString::number(AP_INDEX_PWD) + "] dropped"), 1);
    EXPECT_EQ(ComLog().count("late answer for [" + QString::number(AP_INDEX_SSID) + "] dropped"), 1);
}

TEST_F(AccessPointTest, SlowAnswerWithinTheWaitIsTakenAndTheScriptRuns) {
    m_module.m_nDelayMs = 800;
    APINFO a;
    memset(&a, 0, sizeof(a));
    strcpy(a.apip, "127.0.0.1");
    ASSERT_EQ(AP_Connect(&a), 0);
    unsigned char v[36];
    ASSERT_EQ(APParam_Get(AP_INDEX_SSID, v), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(v), "classroom-7");
    AP_Disconnect();
    m_module.m_nDelayMs = 0;
    EXPECT_EQ(APParam_RunInternetScript(&a), 0);
    // the module records a frame on its own thread, maybe after the call returned
    ASSERT_TRUE(m_module.WaitFrameCount(2, 10000));
    const std::vector<BYTES> frames = m_module.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1][3], AP_INDEX_EXECUTE);
    EXPECT_STREQ(reinterpret_cast<const char*>(frames[1].data() + 4), "internet.sh");
}

TEST_F(AccessPointTest, NoModuleFailsTheConnect) {
    APINFO a;
    memset(&a, 0, sizeof(a));
    strcpy(a.apip, "127.0.0.1");
    AP_SetModulePort(1);  // nobody listens there
    EXPECT_EQ(AP_Connect(&a), 1);
    EXPECT_TRUE(ComLog().contains("connect to IP(127.0.0.1), Port(1) failed"));
    EXPECT_EQ(AP_TestConnect(nullptr), -1);
    EXPECT_EQ(GetAPParam_Start(nullptr), -1);
    EXPECT_EQ(APParam_SetAll_Start(nullptr), -1);
}
