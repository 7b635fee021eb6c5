/*
 * Checks which output calls a pen stroke turns into and at which pixels. Board 601 is connected
 * with identity calibration, so 0..65535 covers a 1920x1080 screen, and the recorded output
 * strings or the globals are then compared. The path taken depends on shared state set before the
 * call: touch availability, g_nEnableMT and the pen id in g_nWorkPenID.
 */
#include "PipelineFixture.h"

#include <cstdlib>


TEST_F(CPipelineTest, OutputPathTable) {
    struct Case {
        bool touch;     // the uinput devices exist
        int enableMT;
        int startX;     // the board's screen origin
        std::vector<std::string> down;
    };
    // 32767 of 65535 on 1920 pixels is 959.98, cut to 959, and on 1080 it is 539.99, cut to 539.
    // The last row adds its screen origin: 1920 + 959 = 2879.
    const Case cases[] = {
        {false, 1, 0, {"SetCursorPos(959,539)", "mouse_event(LEFTDOWN,0)"}},
        {true, 1, 0, {"Mt_Contact(1,959,539,18000,20,20)"}},
        {true, 0, 0, {"MoveTo_Ex(959,539)", "LeftDown(1)"}},
        {true, 1, 1920, {"MoveTo_Ex(2879,539)", "LeftDown(1)"}},
    };
    for (const Case& c : cases) {
        Pool_ResetForTest();
        PubData_Reset();
        Injection_Reset();
        // Must precede the connection: g_nIsMTOK and g_nMTSupport are expected to reflect it as
        // soon as the board is connected.
        m_input.SetTouchAvailable(c.touch);
        g_nEnableMT = c.enableMT;
        ASSERT_EQ(ConnectIdentity(601, 2), 0);
        EXPECT_EQ(g_nIsMTOK.load(), c.touch ? 1 : 2);
        EXPECT_EQ(g_nMTSupport.load(), c.touch ? 1 : 0);
        Pub_SetScreenParm(601, 1920, 1080, c.startX, 0);
        // Taken only now because Connect locks the same non-recursive mutex to store the
        // calibration; holding it earlier would deadlock.
        std::lock_guard<std::mutex> g(g_mtxPipeline);
        g_nWorkPenID = GiveMTPenID(0, 601, 1);
        m_input.Clear();
        SimulateMouseDown(1, 601, 32767, 32767);
        EXPECT_EQ(Events(), c.down) << c.touch << c.enableMT << c.startX;
    }
}

TEST_F(CPipelineTest, WindowsMousePathSendsADownOnEveryCall) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    std::lock_guard<std::mutex> g(g_mtxPipeline);
    g_nWorkPenID = GiveMTPenID(0, 601, 1);
    SimulateMouseDown(1, 601, 0, 0);
    SimulateMouseDown(0, 601, 0, 0);
    // 65535 scales to 1920,1080, one past the edge, and is clamped to 1919,1079. The right click
    // below passes 0 as its first argument, so its own 0,0 is ignored and the cursor stays at that
    // last position.
    SimulateMouseUp(1, 601, 65535, 65535);
    SimulateMouseRight(0, 601, 0, 0);
    SimulateMouseWheel(-1);
    EXPECT_EQ(Events(), (std::vector<std::string>{"SetCursorPos(0,0)", "mouse_event(LEFTDOWN,0)",
                                                  "mouse_event(LEFTDOWN,0)", "SetCursorPos(1919,1079)",
                                                  "mouse_event(LEFTUP,0)", "SetCursorPos(1919,1079)",
                                                  "mouse_event(RIGHTDOWN,0)", "mouse_event(RIGHTUP,0)",
                                                  "mouse_event(WHEEL,-1)"}));
    EXPECT_EQ(SimulateMouseDown(1, 999, 0, 0), -1);
}

TEST_F(CPipelineTest, PixelsAreClampedToTheBoardsOwnScreen) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    CONNECTINFO& ci = g_cPool.ConInfo[0];
    ci.ActScreenX = 1920;
    ci.ActScreenStartX = 0;
    EXPECT_EQ(Pub_AbsToPixelX(ci, 65535), 1919);  // never the neighbour screen's first column
    ci.ActScreenStartX = 1920;
    EXPECT_EQ(Pub_AbsToPixelX(ci, 65535), 3839);
    EXPECT_EQ(Pub_AbsToPixelX(ci, 0), 1920);
    ci.ActScreenX = 0;  // a board without a screen size never divides by zero
    EXPECT_EQ(Pub_AbsToPixelX(ci, 40000), 1920);
    // With width and height both 0, two points and a leave must still get through the pipeline; no
    // output is compared.
    ci.ActScreenY = 0;
    ci.ActScreenStartX = 0;
    Feed(601, 1, PENTYPE_DOWN, 30000, 30000);
    Feed(601, 1, PENTYPE_DOWN, 30500, 30000);
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
}

TEST_F(CPipelineTest, OtherPensUseTouchContactsOnTheMultiTouchPath) {
    m_input.SetTouchAvailable(true);
    g_nEnableMT = 1;
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    std::lock_guard<std::mutex> g(g_mtxPipeline);
    const int m1 = GiveMTPenID(0, 601, 1);
    const int m2 = GiveMTPenID(0, 601, 2);
    MT_MouseDown(0, 1, 100, 200);
    MT_MouseDown(0, 2, 300, 400);
    // A second down for a contact already on the screen reports its new place under the same id.
    MT_MouseDown(0, 2, 310, 410);
    MT_MouseUp(0, 1);
    MT_MouseUp(0, 2);
    MT_MouseUp(0, 2);  // already lifted: nothing
    EXPECT_EQ(m1, 1);
    EXPECT_EQ(m2, 2);
    EXPECT_EQ(Events(), (std::vector<std::string>{"Mt_Contact(1,100,200,18000,20,20)", "Mt_Contact(2,300,400,18000,20,20)",
                                                  "Mt_Contact(2,310,410,18000,20,20)", "Mt_Liftoff(1)",
                                                  "Mt_Liftoff(2)"}));
    EXPECT_EQ(g_nMTWorkPenID, 0);
}

TEST_F(CPipelineTest, InitMTTakesTheLibraryMissingPathWithoutUinput) {
    Plat_SetInput(nullptr);  // the real backend; the tests run with TOUCHHUB_UINPUT=0
    setenv("TOUCHHUB_UINPUT", "0", 1);
    InitMT();
    EXPECT_EQ(g_nIsMTOK.load(), 2);
    EXPECT_EQ(g_nMTSupport.load(), 0);
    InitMT();  // tried once only
    EXPECT_EQ(g_nIsMTOK.load(), 2);
    Plat_SetInput(&m_input);
}
