// The smart pen's keys by the SMARTPEN settings, against the recording input
// backend, the recording process starter and the log.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "boardservices/SmartPen.h"
#include "devices/EMCom.h"
#include "pipeline/ConnectPool.h"
#include "platform/Input.h"
#include "platform/Process.h"
#include "platform/WindowClass.h"
#include "support/TestEnv.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Declared here by hand; the tests both preset it and read it back to see the writing mode change.
extern std::atomic<int> g_com_nCurWritingMode;

namespace {
std::string g_strOpenClass;  // the window class the fake desktop shows
// Matches the whole class name, so a test also proves which name the code asks for. An empty
// g_strOpenClass stands for a desktop without the window.
int FakeWindows(const char* szClass) { return g_strOpenClass == szClass ? 1 : 0; }

// Expected events of a key combination: first the downs, then the ups in the same order, not
// reversed. Keys({0x11, 'P'}) gives key(0x11,down), key(0x50,down), key(0x11,up), key(0x50,up).
std::vector<std::string> Keys(std::initializer_list<int> vks) {
    std::vector<std::string> out;
    char b[40];
    for (const char* dir : {"down", "up"})
        for (int vk : vks) {
            snprintf(b, sizeof(b), "key(0x%02X,%s)", vk, dir);
            out.push_back(b);
        }
    return out;
}
}  // namespace

class SmartPenKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.UseInProcess();
        g_nDebugLevel = 8;
        // Keys and program starts are recorded instead of reaching the desktop the tests run on.
        Plat_SetInput(&m_input);
        Plat_SetProcess(&m_process);
        Plat_SetWindowClassQuery(FakeWindows);
        g_strOpenClass.clear();
        // Known start for the globals the key handler works with: writing mode 6, no board in the
        // pool, no NFC reader.
        g_com_nCurWritingMode = 6;
        g_cPool.m_nTotalNum = 0;
        g_nNFCDeviceType = 0;
    }
    void TearDown() override {
        // The recorders are members of the fixture and are destroyed after this, so the platform
        // layer must let go of them first.
        Plat_SetInput(nullptr);
        Plat_SetProcess(nullptr);
        Plat_SetWindowClassQuery(nullptr);
        g_cPool.m_nTotalNum = 0;
        CloseLogFiles();
    }
    QString Log(const char* file) {
        CloseLogFiles();
        return ReadTextFile(m_env.UserConfigDir() + "/" + file);
    }
    CTestEnv m_env;
    CRecordingInput m_input;
    CRecordingProcess m_process;
};

TEST_F(SmartPenKeysTest, KeysBySettings) {
    // Keys 1 to 4 send fixed keystrokes. Key 7 goes by PenFuction: 0 leads to SystemFuction, 1 to
    // PPTFuction, 3 to device control, where DevCtrlChoose 1 with AIO 3 sends a keystroke and no
    // NFC command. A value outside the known ones, such as 4, sends nothing. PenFuction 2 and the
    // drawing program (0 with SystemFuction 0) have their own tests below.
    struct ROW { int key, pen, sys, ppt, dev, aio; std::vector<std::string> keys; } rows[] = {
        {1, 0, 0, 0, 0, 0, Keys({0x21})},
        {2, 0, 0, 0, 0, 0, Keys({0x74})},
        {3, 0, 0, 0, 0, 0, Keys({0x22})},
        {4, 0, 0, 0, 0, 0, {"key(0x12,down)", "key(0x73,down)", "key(0x12,up)", "key(0x73,up)"}},
        {6, 0, 0, 0, 0, 0, {}},
        {8, 0, 0, 0, 0, 0, {}},
        {0, 0, 0, 0, 0, 0, {}},
        {7, 0, 1, 0, 0, 0, Keys({0x12, 0x73})},
        {7, 0, 2, 0, 0, 0, Keys({0x74})},
        {7, 0, 3, 0, 0, 0, Keys({0x1B})},
        {7, 0, 4, 0, 0, 0, {}},
        {7, 1, 0, 0, 0, 0, Keys({0x74})},
        {7, 1, 0, 1, 0, 0, Keys({'W'})},
        {7, 1, 0, 2, 0, 0, Keys({'B'})},
        {7, 1, 0, 3, 0, 0, Keys({0x11, 'P'})},
        {7, 1, 0, 4, 0, 0, {}},
        {7, 3, 0, 0, 1, 3, Keys({0xAD})},  // volume mute
        {7, 4, 0, 0, 0, 0, {}},
    };
    for (const ROW& r : rows) {
        // Events add up in the recorder; without this a row would be compared with the keys of the
        // rows before it.
        m_input.Clear();
        g_stCfgSmartPen.PenFuction = r.pen;
        g_stCfgSmartPen.SystemFuction = r.sys;
        g_stCfgSmartPen.PPTFuction = r.ppt;
        g_stCfgSmartPen.DevCtrlChoose = r.dev;
        g_stCfgSmartPen.AIO = r.aio;
        HID_ProcessSmartPenKeypress(r.key);
        EXPECT_EQ(m_input.Events(), r.keys) << "key " << r.key << " pen " << r.pen << " sys " << r.sys << " ppt "
                                            << r.ppt;
    }
    EXPECT_TRUE(m_process.Entries().empty());
}

// Key 5 switches the mode between 6 and 8, and each switch is passed on to the application as
// -keyno. With m_nTotalNum at 0 the mode stays at 6 and a log line gives the reason.
TEST_F(SmartPenKeysTest, WritingModeTogglesOnlyWithABoard) {
    g_nHowToStartApp = 1;
    snprintf(g_szAppPath, CFG_PATH_SIZE, "%s", "/nonexistent/wb-app");
    HID_ProcessSmartPenKeypress(5);
    EXPECT_EQ(g_com_nCurWritingMode.load(), 6);
    EXPECT_TRUE(Log("debug_com.txt").contains("  No board connected now"));
    g_cPool.m_nTotalNum = 1;
    HID_ProcessSmartPenKeypress(5);
    EXPECT_EQ(g_com_nCurWritingMode.load(), 8);
    HID_ProcessSmartPenKeypress(5);
    EXPECT_EQ(g_com_nCurWritingMode.load(), 6);
    const QString pub = Log("debug_pub.txt");
    const int first = pub.indexOf("-solutionid=6 -keyno=8");
    EXPECT_GE(first, 0);
    // Searching from the first hit proves the order: the command with 8 comes before the one with
    // 6, as the mode went 6, 8, 6.
    EXPECT_GT(pub.indexOf("-solutionid=6 -keyno=6", first), first);
    // key 7 with the writing software: the setting's mode
    g_stCfgSmartPen.PenFuction = 2;
    g_stCfgSmartPen.WriteSoft = 3;
    HID_ProcessSmartPenKeypress(7);
    EXPECT_TRUE(Log("debug_pub.txt").contains("-solutionid=6 -keyno=3"));
    EXPECT_TRUE(Log("debug_com.txt").contains(" Pen:4, short click, howToStartApp:1"));
}

TEST_F(SmartPenKeysTest, DrawingProgramStartsUnlessItsWindowIsOpen) {
    g_stCfgSmartPen.PenFuction = 0;
    g_stCfgSmartPen.SystemFuction = 0;
    HID_ProcessSmartPenKeypress(7);  // no program set: a log line only
    EXPECT_TRUE(m_process.Entries().empty());
    EXPECT_TRUE(Log("debug_com.txt").contains("no drawing program set (SMARTPEN/DrawProgram)"));
    snprintf(g_stCfgSmartPen.DrawProgram, sizeof(g_stCfgSmartPen.DrawProgram), "%s", "/usr/bin/kolourpaint");
    HID_ProcessSmartPenKeypress(7);
    ASSERT_EQ(m_process.Entries().size(), 1u);
    EXPECT_EQ(m_process.Entries()[0].program, QString("/usr/bin/kolourpaint"));
    EXPECT_TRUE(m_process.Entries()[0].args.isEmpty());
    // The window class asked for is the last part of the program's path. With that window open the
    // key starts nothing, so the count stays at 1.
    g_strOpenClass = "kolourpaint";
    HID_ProcessSmartPenKeypress(7);
    EXPECT_EQ(m_process.Entries().size(), 1u);
    EXPECT_TRUE(m_input.Events().empty());
}

TEST_F(SmartPenKeysTest, DeviceControlWithoutPeripheralsFailsAndSaysSo) {
    g_stCfgSmartPen.PenFuction = 3;
    // DevCtrlChoose picks the target, Pad or AIO the command: Pad 0 sends 16 and Pad 4 sends 02,
    // AIO 0 sends 05 and AIO 1 sends 04. The NFC line holds a whole 7-byte control frame (7E to
    // CE) wrapped in 7F 08 AA and CF, 11 bytes like the panel's own frame.
    struct ROW { int dev, pad, aio; const char* line; } rows[] = {
        {0, 0, 0, "  SendCtrlCmdToPanel_Start (7F 08 99 54 48 42 30 31 01 16 CF ) failed, CurDevCtrlPadCheck:0"},
        {0, 4, 0, "  SendCtrlCmdToPanel_Start (7F 08 99 54 48 42 30 31 01 02 CF ) failed, CurDevCtrlPadCheck:4"},
        {1, 0, 0, "  SendCtrlCmdToNFC_Start (7F 08 AA 7E 05 00 7A A1 05 CE CF ) failed, CurDevCtrlAIOCheck:0"},
        {1, 0, 1, "  SendCtrlCmdToNFC_Start (7F 08 AA 7E 05 00 7A A1 04 CE CF ) failed, CurDevCtrlAIOCheck:1"},
    };
    for (const ROW& r : rows) {
        g_stCfgSmartPen.DevCtrlChoose = r.dev;
        g_stCfgSmartPen.Pad = r.pad;
        g_stCfgSmartPen.AIO = r.aio;
        HID_ProcessSmartPenKeypress(7);
        EXPECT_TRUE(Log("debug_com.txt").contains(r.line)) << r.line;
    }
    // Pad 5 or more sends nothing
    const int before = Log("debug_com.txt").count("SendCtrlCmdToPanel_Start (");
    g_stCfgSmartPen.DevCtrlChoose = 0;
    g_stCfgSmartPen.Pad = 5;
    HID_ProcessSmartPenKeypress(7);
    EXPECT_EQ(Log("debug_com.txt").count("SendCtrlCmdToPanel_Start ("), before);
}
