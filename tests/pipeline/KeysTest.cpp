/*
 * Checks how key numbers, strokes on key strips and button reports become system key events,
 * test-page signals or pen state. Results are read from the recording backend, from Qt signals or
 * from globals such as g_nPreButtonNo and g_nPenUpFlag. Later tests cover capacitive pens, the
 * configuration block and the one-stylus rule. Time comes from the fixture's fake clock, so a
 * debounce runs out only when a test advances it.
 */
#include "PipelineFixture.h"

#include <QObject>

namespace {
std::vector<std::string> Keys(std::initializer_list<const char*> l) { return std::vector<std::string>(l.begin(), l.end()); }
}  // namespace

// Ctrl goes up before C, the same order as the downs and not the reverse. A count of 0 or a null
// array sends nothing.
TEST_F(CPipelineTest, KeyStrokesReleaseInPressOrder) {
    const int vk[2] = {0x11, 'C'};
    Pub_SimulateKeyToSystem(2, vk);
    EXPECT_EQ(Events(), Keys({"key(0x11,down)", "key(0x43,down)", "key(0x11,up)", "key(0x43,up)"}));
    m_input.Clear();
    Pub_SimulateKeyToSystem(0, vk);
    Pub_SimulateKeyToSystem(2, nullptr);
    EXPECT_TRUE(Events().empty());
}

TEST_F(CPipelineTest, KeyTypeTable) {
    // Values are Windows virtual-key codes. The function keys have gaps: index 20 gives 116 (F5)
    // but index 21 gives 119 (F8), so an offset cannot replace the table.
    const int expected[25] = {162, 163, 17, 160, 161, 16, 164, 165, 18, 91, 91, 92, 9,
                              27,  33,  34, 112, 113, 114, 115, 116, 119, 121, 122, 13};
    for (int i = 0; i < 25; ++i) EXPECT_EQ(KeyTypeToVK(i), expected[i]) << i;
    EXPECT_EQ(KeyTypeToVK(25), 0);
    EXPECT_EQ(KeyTypeToVK(-1), 0);
}

TEST_F(CPipelineTest, FunctionKeyTable) {
    struct Case {
        int code;
        std::vector<std::string> keys;
    };
    // Code 0 is Ctrl+Z, 10 is Alt+F4 and 18 is Windows+D; in 18 both keys carry the extended flag,
    // while the Ctrl and Alt strokes have none. Code 17 lies between valid codes yet sends
    // nothing.
    const Case cases[] = {
        {0, Keys({"key(0x11,down)", "key(0x5A,down)", "key(0x11,up)", "key(0x5A,up)"})},
        {1, Keys({"key(0x22,down)", "key(0x22,up)"})},
        {9, Keys({"key(0x08,down)", "key(0x08,up)"})},
        {10, Keys({"key(0x12,down)", "key(0x73,down)", "key(0x12,up)", "key(0x73,up)"})},
        {18, Keys({"key(0x5B,down,ext)", "key(0x44,down,ext)", "key(0x5B,up,ext)", "key(0x44,up,ext)"})},
        {31, Keys({"key(0xAF,down,ext)", "key(0xAF,up,ext)"})},
        {41, Keys({"key(0x11,down)", "key(0x41,down)", "key(0x11,up)", "key(0x41,up)"})},
        {17, Keys({})},
    };
    for (const Case& c : cases) {
        m_input.Clear();
        SimulateFunctionKey(601, c.code);
        EXPECT_EQ(Events(), c.keys) << c.code;
    }
}

TEST_F(CPipelineTest, OskariDigitsCycle) {
    // The fourth press shows the wrap: 3, 2, 1, then 3 again. m_input.Clear drops only the
    // recorded events, so the position in the cycle carries over between presses.
    const char* digits[4] = {"0x33", "0x32", "0x31", "0x33"};
    for (const char* d : digits) {
        m_input.Clear();
        OskariSimulateKeyPress(3);
        const std::vector<std::string> ev = Events();
        ASSERT_EQ(ev.size(), 6u);
        EXPECT_EQ(ev[2], std::string("key(") + d + ",down)");
    }
    m_input.Clear();
    OskariSimulateKeyPress(4);
    EXPECT_EQ(Events()[2], "key(0x34,down)");
    m_input.Clear();
    CorvelaSimulateKeyPress(10);
    OverseaSimulateKeyPress(14);
    NewHotKeyProcess2017(4);
    EXPECT_TRUE(Events().empty());
    // The calls above left the record empty, so index 3 counts from this press's own first event
    // without another clear.
    CorvelaSimulateKeyPress(9);
    EXPECT_EQ(Events()[3], "key(0x39,down)");
    m_input.Clear();
    PravelSimulateKeyPress(2);
    EXPECT_EQ(Events()[3], "key(0x71,down)");
}

TEST_F(CPipelineTest, DoKeyPressDebounceOf200ms) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    const size_t stroke = 4;  // Windows+D: two keys down, two up
    DoKeyPress(601, 49);
    // The press at 199 ms is dropped and does not restart the 200 ms window: the next one comes
    // only 1 ms later and acts, because time is counted from the last accepted press.
    m_clock.Advance(199);
    DoKeyPress(601, 49);
    EXPECT_EQ(Events().size(), stroke);
    m_clock.Advance(1);
    DoKeyPress(601, 49);
    EXPECT_EQ(Events().size(), 2 * stroke);
    int calibrations = 0;
    // Declared after the counter, so it is destroyed first and ends the connection before the
    // counter goes. The direct connection runs the lambda inside DoKeyPress, so no event loop is
    // needed.
    QObject ctx;
    QObject::connect(&g_cPubCom, &PUBComClass::DoCalibrate, &ctx, [&](int c) { calibrations += c == 601; },
                     Qt::DirectConnection);
    DoKeyPress(601, 48);  // a different number acts at once
    EXPECT_EQ(calibrations, 1);
    DoKeyPress(999, 7);  // unknown board
    EXPECT_EQ(Events().size(), 2 * stroke);
}

TEST_F(CPipelineTest, DoKeyPressWithTouchOff) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    g_cPool.HotInfo[0].expressKey = 20;
    g_nTouchMode = 0;
    DoKeyPress(601, 10);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(g_nSwitchTouchModeReq.load(), 0);
    DoKeyPress(601, 16);
    EXPECT_EQ(g_nSwitchTouchModeReq.load(), 1);
    m_clock.Advance(300);
    DoKeyPress(601, 49);  // 48 and 49 act whatever the touch mode
    EXPECT_EQ(Events().size(), 4u);
}

TEST_F(CPipelineTest, HotkeysOfTheRightBoardOfAPairAdd150) {
    ASSERT_EQ(ConnectIdentity(601, 0), 0);
    g_cPool.HotInfo[0].expressKey = 7;
    g_nDualMode = 3;
    g_cPool.ConInfo[0].mapType = 2;
    EXPECT_EQ(Pub_ProcessKeyPress(601, 1, PENTYPE_DOWN, 5, 0, 0, 0, 1000, 1000), 0);
    EXPECT_EQ(g_nPreButtonNo, 155);
    g_cPool.ConInfo[0].mapType = 1;
    Pub_ProcessKeyPress(601, 1, PENTYPE_DOWN, 5, 0, 0, 0, 1000, 1000);
    EXPECT_EQ(g_nPreButtonNo, 5);
}

TEST_F(CPipelineTest, HotkeyInTestModeGoesToTheTestPage) {
    ASSERT_EQ(ConnectIdentity(601, 0), 0);
    g_cPool.HotInfo[0].expressKey = 7;
    std::vector<TESTBUTTONINFO> got;
    QObject ctx;
    QObject::connect(&g_cPubCom, &PUBComClass::GetTestButton, &ctx, [&](int, TESTBUTTONINFO b) { got.push_back(b); },
                     Qt::DirectConnection);
    Pub_StartTestMode();
    EXPECT_EQ(Pub_ProcessKeyPress(601, 1, PENTYPE_DOWN, 3, 2, 11, 12, 0, 0), 0);
    Pub_ProcessButtonData(601, 4);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].buttonNo, 3);
    EXPECT_EQ(got[0].posFlag, 2);
    EXPECT_EQ(got[0].offX, 11);
    EXPECT_EQ(got[1].buttonNo, 3);  // hardware button 4 is button 3 of solution 6
    EXPECT_EQ(got[1].posFlag, 3);
    // Still -1, where the test above finds 155 and 5: in test mode a press is only reported, and
    // is not kept as the pressed key.
    EXPECT_EQ(g_nPreButtonNo, -1);
    g_cPool.ConInfo[0].comStatus = COMSTATUS_LINEARTEST;
    EXPECT_EQ(Pub_ProcessKeyPress(601, 1, PENTYPE_DOWN, 3, 2, 0, 0, 0, 0), 1);
    EXPECT_EQ(Pub_ProcessKeyPress(999, 1, PENTYPE_DOWN, 3, 2, 0, 0, 0, 0), -1);
}

TEST_F(CPipelineTest, PenTrayInTestModeIsATestPoint) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    std::vector<TESTPOINTINFO> got;
    QObject ctx;
    QObject::connect(&g_cPubCom, &PUBComClass::GetTestPoint, &ctx,
                     [&](int, int kind, TESTPOINTINFO t) {
                         EXPECT_EQ(kind, 2);
                         got.push_back(t);
                     },
                     Qt::DirectConnection);
    Pub_StartTestMode();
    Pub_ProcessPentrayData(601, 3, 9);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].penType, PENTYPE_TRAY);
    EXPECT_EQ(got[0].parm1, 3);
    EXPECT_EQ(got[0].parm2, 9);
}

TEST_F(CPipelineTest, AHotkeyPressFiresAtTheUpAndNotWhenSlidingOff) {
    g_nHotKeyFlag = 2;
    CALPOINT p[17];
    MarginCalPoints(p);
    FullLeftStrip(p);
    const HOTKEYINFO h = FiveLeftKeys();
    ASSERT_EQ(Connect(601, 2, p, CONN_HID, &h), 0);
    // The strip runs from y 800 to 5300, so 5330 lies below its last key, and x 980 is left of the
    // screen, which begins at 1000.
    Feed(601, 1, PENTYPE_DOWN, 980, 5330);  // key 49 (show the desktop), below the strip
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    EXPECT_EQ(Events(), Keys({"key(0x5B,down,ext)", "key(0x44,down,ext)", "key(0x5B,up,ext)", "key(0x44,up,ext)"}));
    m_input.Clear();
    // 500 ms is more than the 200 ms debounce, so the missing stroke below comes from sliding off,
    // not from a dropped repeat.
    m_clock.Advance(500);
    Feed(601, 1, PENTYPE_DOWN, 980, 5330);
    Feed(601, 1, PENTYPE_DOWN, 1100, 5000);  // slides onto the screen
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    for (const std::string& e : Events()) EXPECT_EQ(e.find("key("), std::string::npos) << e;
}

TEST_F(CPipelineTest, CapacitivePenKinds) {
    ASSERT_EQ(ConnectIdentity(601, 15), 0);
    struct Case {
        int w, h, kind;
    };
    // The kind does not follow from area alone: 256x10 covers 2560 and gives 2, while 120x200
    // covers 24000 and gives 3. A size of 0x0 also gives 3.
    const Case cases[] = {{50, 50, 1}, {120, 200, 3}, {120, 300, 2}, {0, 0, 3}, {256, 10, 2}};
    for (const Case& c : cases) {
        // Pen 4 is used for all the sizes, so without the reset a kind found for one could carry
        // over to the next.
        CapPens_Reset();
        for (int i = 0; i < 6; ++i) {
            CURSORDATA d = Pt(4, PENTYPE_DOWN, 30000, 30000);
            d.penWidth = c.w;
            d.penHeight = c.h;
            Pub_ProcessCapSocketData(601, 0, 0, d);
        }
        EXPECT_EQ(Pub_GetCapPenKind(0, 4), c.kind) << c.w << "x" << c.h;
    }
}

TEST_F(CPipelineTest, AShortCapacitiveStrokeStillReachesThePipelineBeforeItsUp) {
    ASSERT_EQ(ConnectIdentity(601, 15), 0);
    for (int i = 0; i < 3; ++i) {
        CURSORDATA d = Pt(1, PENTYPE_DOWN, 30000 + 500 * i, 30000);
        d.penWidth = d.penHeight = 150;
        Pub_ProcessCapSocketData(601, 0, 0, d);
    }
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 1)], 1);
    CURSORDATA up = Pt(1, PENTYPE_UP, 31000, 30000);
    up.penWidth = up.penHeight = 150;
    // The up releases the held downs first, so a stroke too short to give output by itself is not
    // lost; afterwards the pen's kind is forgotten and reads -1.
    Pub_ProcessCapSocketData(601, 0, 0, up);
    EXPECT_FALSE(Events().empty());
    EXPECT_EQ(Pub_GetCapPenKind(0, 1), -1);
}

TEST_F(CPipelineTest, ChecksumOfTheGeneralConfiguration) {
    COMMBOARDINFO info;
    memset(&info, 0, sizeof(info));
    EXPECT_EQ(Pub_CheckSumOfCommBoardInfo(info), 0u);
    reinterpret_cast<unsigned char*>(&info)[500] = 0xFF;
    EXPECT_EQ(Pub_CheckSumOfCommBoardInfo(info), 255u);
    // CheckSum and SumLen are left out of the sum. Counted as bytes, 12345 alone (0x3039) would
    // add 48 + 57 = 105.
    info.CheckSum = 12345;
    info.SumLen = 780;
    EXPECT_EQ(Pub_CheckSumOfCommBoardInfo(info), 255u);
}

TEST_F(CPipelineTest, MixHotkeyTableFromAKeyLayout) {
    COMMBOARDINFO info;
    memset(&info, 0, sizeof(info));
    KEYINFO keys;
    memset(&keys, 0, sizeof(keys));
    keys.nTotalNum = 3;
    // Slots 3, 7 and 120 of the layout are packed into entries 0, 1 and 2 in ascending order. For
    // slot 120 the horizontal pair goes in as 220 and 50 and comes out as 50 and 220, smaller
    // first.
    for (int k : {3, 7, 120}) {
        keys.nSeqNo[k] = k + 1;
        keys.X0[k] = 100 + k;
        keys.X1[k] = 50;
        keys.Y0[k] = 10;
        keys.Y1[k] = 20;
        keys.K0[k] = static_cast<uint8_t>(k);
    }
    Pub_FillCommBrdInfoMixHotkeyInfo(&info, keys);
    EXPECT_EQ(info.stMixHotkey[0].index, 0);
    EXPECT_EQ(info.stMixHotkey[0].K0, 3);
    EXPECT_EQ(info.stMixHotkey[1].K0, 7);
    EXPECT_EQ(info.stMixHotkey[2].index, 2);
    EXPECT_EQ(info.stMixHotkey[2].K0, 120);
    EXPECT_EQ(info.stMixHotkey[2].x0, 50);
    EXPECT_EQ(info.stMixHotkey[2].x1, 220);
    EXPECT_EQ(info.stMixHotkey[2].C0, 3);
    EXPECT_EQ(info.stMixHotkey[3].C0, 0);
    COMMBOARDINFO empty;
    memset(&empty, 0, sizeof(empty));
    empty.BoardType = 5;
    // The three keys stay in the layout, but with a total of 0 they are not copied.
    keys.nTotalNum = 0;
    Pub_FillCommBrdInfoMixHotkeyInfo(&empty, keys);
    EXPECT_EQ(empty.stMixHotkey[0].K0, 0);
}

TEST_F(CPipelineTest, StylusPathStatesAndTheOneStylusRule) {
    ASSERT_EQ(ConnectIdentity(601, 15), 0);
    std::lock_guard<std::mutex> g(g_mtxPipeline);
    CURSORDATA d = Pt(2, PENTYPE_DOWN, 30000, 30000);
    EXPECT_EQ(Pub_ProcessStylusData(0, 601, 1, 1, d), 1);  // stylus on
    EXPECT_EQ(g_nPenState[PENKEY(0, 2)], 1);
    EXPECT_EQ(Pub_ProcessStylusData(0, 601, 1, 2, d), 2);  // eraser hover while down
    d.penType = PENTYPE_UP;
    EXPECT_EQ(Pub_ProcessStylusData(0, 601, 1, 1, d), 2);  // the eraser is active: eraser off
    EXPECT_EQ(g_nPenState[PENKEY(0, 2)], 3);
    d.penType = PENTYPE_DOWN;
    EXPECT_EQ(Pub_ProcessStylusData(0, 601, 1, 3, d), 3);  // a bold pen continues on the ordinary path
    d.penID = 300;
    EXPECT_EQ(Pub_ProcessStylusData(0, 601, 1, 1, d), 1);
}

TEST_F(CPipelineTest, ASecondStylusIsDroppedDownAndUp) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    CURSORDATA a = Pt(1, PENTYPE_DOWN, 30000, 30000);
    a.penKind = 1;
    CURSORDATA b = Pt(2, PENTYPE_DOWN, 40000, 30000);
    b.penKind = 1;
    Pub_ProcessSpecialModeStylusAndEraserData(601, 0, a);
    Pub_ProcessSpecialModeStylusAndEraserData(601, 0, b);
    EXPECT_EQ(g_nStylusID, 1);
    // Flag 1 means not down: pen 2's down was dropped because pen 1 already holds g_nStylusID, and
    // its up below changes nothing either.
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 2)], 1);
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 1)], 0);
    b.penType = PENTYPE_UP;
    Pub_ProcessSpecialModeStylusAndEraserData(601, 0, b);
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 2)], 1);
    // Pen 1 is still down here, so it is the setting that lets the second stylus in and clears its
    // flag.
    g_stCfgCommon.supportMultiStylusPen = 1;
    b.penType = PENTYPE_DOWN;
    Pub_ProcessSpecialModeStylusAndEraserData(601, 0, b);
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 2)], 0);
}
