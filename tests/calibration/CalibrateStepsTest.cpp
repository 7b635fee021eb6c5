// The calibration page's target sequences, headless: every mode's step table
// with the strips a board has, the points each step stores, the back steps,
// and the bounds of the step history.
#include "CalFixture.h"

#include <QKeyEvent>
#include <string>
#include <vector>

namespace {
// The accepted point of step k: x = 1000 + 100 k identifies the step.
CALPOINT StepPoint(int k) { return CALPOINT{1000 + 100 * k, 3000 + 100 * k}; }

// Feeds step k to the step function of the current mode, without sampling. The mode is tested
// before the board, so the Corvela order applies in mode 0 and not in modes 1 and 2.
void Step(Calibrate& p, int k) {
    const CALPOINT pt = StepPoint(k);
    if (g_gui_nCalibrateMode == 1) p.FakeGotoNextPoint(pt.x, pt.y);
    else if (g_gui_nCalibrateMode == 2) p.Fake4GotoNextPoint(pt.x, pt.y);
    else if (p.IsCorvelaBoard()) p.CorvelaGotoNextPoint(pt.x, pt.y);
    else p.GotoNextPoint(pt.x, pt.y);
}

// Which step's point each calibration index holds ("-" none), "i:k" pairs.
std::string Stored(const Calibrate& p) {
    std::string out;
    for (int i = 0; i < 17; ++i) {
        // Turns the x made by StepPoint back into its step: 1500 gives (1500 - 1000) / 100 = 5.
        // The smallest x fed is 1100, so 0 can only mean that the index holds no point.
        const int x = p.Points()[i].x;
        if (x == 0) continue;
        out += (out.empty() ? "" : " ") + std::to_string(i) + ":" + std::to_string((x - 1000) / 100);
    }
    return out;
}

// One run of a step table. The steps field is exact: the page must be incomplete before each of
// these steps and complete after the last.
struct STEPCASE {
    const char* name;
    int mode;
    int manufacture;
    BOARDSPEC board;
    int hotkeyFlag;
    int steps;
    const char* shown;   // the target on show after each step
    const char* stored;  // calibration index : step
};

class CalibrateSteps : public CalFixture {};

// A nonzero expressKey also turns the strip check on. The values l, r and v flag the left, right
// and level strips.
BOARDSPEC Board(int type, int expressKey, int l, int r, int v) {
    BOARDSPEC b;
    b.boardType = type;
    b.expressKey = expressKey;
    b.checkKey = expressKey ? 1 : 0;
    b.left = l;
    b.right = r;
    b.level = v;
    return b;
}

// Runs each table twice over: the target shown after a step, and the index its point went to. With
// the right strip only, step 9 shows target 13, so step 10 is the touch on it and is stored at
// index 11; the run ends by showing 18. In the twenty-one point mode, nine of the grid points fill
// indices 0 to 8, for example step 11 at index 0.
TEST_F(CalibrateSteps, SequencesOfEveryModeAndStripSet) {
    const STEPCASE cases[] = {
        {"plain, hotkeys off", 0, 1, Board(0, 1, 1, 1, 1), 0, 9, "1 2 3 4 5 6 7 8 18",
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9"},
        {"plain, no strips", 0, 1, Board(0, 0, 0, 0, 0), 1, 9, "1 2 3 4 5 6 7 8 18",
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9"},
        {"CCD", 0, 1, Board(3, 0, 0, 0, 0), 1, 11, "1 2 3 4 5 6 7 8 9 10 18",
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 15:10 16:11"},
        {"all strips", 0, 1, Board(0, 1, 1, 1, 1), 1, 15, "1 2 3 4 5 6 7 8 11 12 13 14 15 16 18",
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 9:10 10:11 11:12 12:13 13:14 14:15"},
        {"right strip only", 0, 1, Board(0, 1, 0, 1, 0), 1, 11, "1 2 3 4 5 6 7 8 13 14 18",
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 11:10 12:11"},
        {"level strip only", 0, 1, Board(0, 1, 0, 0, 1), 1, 11, "1 2 3 4 5 6 7 8 15 16 18",
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 13:10 14:11"},
        {"layout 16 skips the strips", 0, 1, Board(0, 16, 1, 1, 1), 1, 9, "1 2 3 4 5 6 7 8 18",
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9"},
        {"AR3 with all strips", 0, 1, Board(2, 3, 1, 1, 1), 1, 16, "1 2 3 4 5 6 7 8 11 12 13 14 15 16 18 20",
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 9:10 10:11 11:12 12:13 13:14 14:15 15:15 16:16"},
        {"AR3 left strip only", 0, 1, Board(2, 3, 1, 0, 0), 1, 12, "1 2 3 4 5 6 7 8 11 12 12 20",
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 9:10 10:11 16:12"},
        {"AR3 without left strip", 0, 1, Board(2, 3, 0, 1, 0), 1, 12, "1 2 3 4 5 6 7 8 13 14 18 20",
         "0:1 1:2 2:3 3:4 4:5 5:6 6:7 7:8 8:9 11:10 12:11 16:12"},
        {"Corvela", 0, 22, Board(0, 0, 0, 0, 0), 1, 9, "8 7 2 0 6 3 4 5 18",
         "0:5 1:1 2:4 3:7 4:8 5:9 6:6 7:3 8:2"},
        {"Corvela with strips", 0, 23, Board(0, 1, 1, 1, 0), 1, 13, "8 7 2 0 6 3 4 5 11 12 13 14 18",
         "0:5 1:1 2:4 3:7 4:8 5:9 6:6 7:3 8:2 9:10 10:11 11:12 12:13"},
        {"twenty-one points", 1, 1, Board(0, 0, 0, 0, 0), 1, 21,
         "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 28",
         "0:11 1:1 2:3 3:5 4:12 5:21 6:19 7:17 8:10"},
        {"twenty-one points, all strips", 1, 1, Board(0, 1, 1, 1, 1), 1, 27,
         "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 28",
         "0:11 1:1 2:3 3:5 4:12 5:21 6:19 7:17 8:10 9:22 10:23 11:24 12:25 13:26 14:27"},
        {"twenty-one points, right strip", 1, 1, Board(0, 1, 0, 1, 0), 1, 23,
         "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 23 24 28",
         "0:11 1:1 2:3 3:5 4:12 5:21 6:19 7:17 8:10 11:22 12:23"},
        {"four points", 2, 1, Board(0, 0, 0, 0, 0), 1, 4, "3 5 7 18", ""},
        {"four points, left strip", 2, 1, Board(0, 1, 1, 0, 0), 1, 6, "3 5 7 11 12 18", ""},
    };
    for (const STEPCASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds its own board, so the slots of the case before have to be emptied first.
        Pool_ResetForTest();
        // 22 and 23 are the values in this table that select the Corvela order; the remaining
        // cases use 1.
        g_stCfgCommon.manufacture = c.manufacture;
        g_strForceKey.hotkeyFlag = c.hotkeyFlag;
        g_gui_nCalibrateMode = c.mode;
        gui_seqNo = AddBoard(c.board);
        ASSERT_GE(gui_seqNo, 0);
        Calibrate page;
        page.OnInitDialog();
        std::string shown;
        for (int k = 1; k <= c.steps; ++k) {
            // Catches a table that ends early, which the check after the loop alone would miss.
            EXPECT_FALSE(page.IsCalibrateOK()) << "complete before step " << k;
            Step(page, k);
            shown += (k > 1 ? " " : "") + std::to_string(page.PaintCount());
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(page.IsCalibrateOK());
        EXPECT_FALSE(page.IsSampling());
        // Mode 2 computes most points from the corners, so their x no longer names a step: the
        // mean of steps 1 and 2 is 1150, which Stored would print as step 1. The next test checks
        // those points.
        if (c.mode != 2) {
            EXPECT_EQ(Stored(page), c.stored);
        }
    }
}

// Four touched corners give nine points: each edge point is the mean of its two corners, and the
// centre lies midway on both axes.
TEST_F(CalibrateSteps, FourPointsFillTheUntouchedPointsFromTheCorners) {
    g_gui_nCalibrateMode = 2;
    gui_seqNo = AddBoard(Board(0, 1, 1, 0, 0));
    // With hotkeys on, the left strip of this board would add two steps before completion.
    g_strForceKey.hotkeyFlag = 0;
    Calibrate page;
    page.OnInitDialog();
    // The odd 901 pins the rounding: (100 + 901) / 2 is 500.5 and must be stored as 500.
    const int corners[4][2] = {{100, 100}, {901, 100}, {901, 700}, {100, 700}};
    for (const auto& c : corners) page.Fake4GotoNextPoint(c[0], c[1]);
    ASSERT_TRUE(page.IsCalibrateOK());
    const CALPOINTSET& p = page.Points();
    const int want[9][2] = {{500, 400}, {100, 100}, {500, 100}, {901, 100}, {901, 400},
                            {901, 700}, {500, 700}, {100, 700}, {100, 400}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(p[i].x, want[i][0]) << i;
        EXPECT_EQ(p[i].y, want[i][1]) << i;
    }
    // Indices 9 to 16 belong to strips and extra targets, which a run of four corners must leave
    // at 0.
    for (int i = 9; i < 17; ++i) EXPECT_EQ(p[i].x, 0) << i;
}

TEST_F(CalibrateSteps, CompletionClearsThePointsOfMissingStrips) {
    // Strip check passes but no strip is flagged: the run waits at the entry
    // step and the next points go on as left-strip steps; completion clears them.
    gui_seqNo = AddBoard(Board(0, 1, 0, 0, 0));
    Calibrate page;
    page.OnInitDialog();
    for (int k = 1; k <= 9; ++k) Step(page, k);
    EXPECT_FALSE(page.IsCalibrateOK());
    // Nine points were accepted but the count is 11: it is a position in the step table, which
    // jumps to the strip entry, and not a number of points.
    EXPECT_EQ(page.AdjustCount(), 11);
    for (int k = 10; k <= 15; ++k) Step(page, k);
    Step(page, 16);
    Step(page, 17);  // step 17: point 14, then complete
    // Steps 12..17 ran; with no strip flagged the strip points end at 0.
    EXPECT_TRUE(page.IsCalibrateOK());
    // The steps from 10 on feed an x of at least 2000, so a 0 here proves that completion cleared
    // the point.
    for (int i = 9; i <= 14; ++i) EXPECT_EQ(page.Points()[i].x, 0) << i;
}

// A run of some forward steps followed by back steps, with the position and the target expected
// afterwards.
struct BACKCASE {
    const char* name;
    int mode;
    int manufacture;
    BOARDSPEC board;
    int steps;
    int backs;
    int adjust;  // step count after the back steps
    int shown;
};

// A back step has to skip missing strips just as the forward run does. With left and level strips,
// step 11 shows target 15 and one back gives 12, not 14. In mode 2 the count and the target
// differ: count 1 shows target 3 and count 3 shows target 7.
TEST_F(CalibrateSteps, BackSteps) {
    const BACKCASE cases[] = {
        {"before the first point", 0, 1, Board(0, 0, 0, 0, 0), 0, 1, 0, 0},
        {"mode 0 one back", 0, 1, Board(0, 0, 0, 0, 0), 3, 1, 2, 2},
        {"right strip only: back to the ninth target", 0, 1, Board(0, 1, 0, 1, 0), 9, 1, 8, 8},
        {"left strip: back from its upper end", 0, 1, Board(0, 1, 1, 0, 0), 9, 1, 8, 8},
        {"all strips: back from the level strip", 0, 1, Board(0, 1, 1, 1, 1), 13, 1, 14, 14},
        {"no right strip: back from the level strip", 0, 1, Board(0, 1, 1, 0, 1), 11, 1, 12, 12},
        {"AR3 centre target", 0, 1, Board(2, 3, 1, 1, 1), 15, 1, 17, 17},
        {"Corvela: no back step", 0, 22, Board(0, 0, 0, 0, 0), 3, 1, 3, 2},
        {"mode 1 one back", 1, 1, Board(0, 0, 0, 0, 0), 3, 1, 2, 2},
        {"mode 1 no left strip: back from 23", 1, 1, Board(0, 1, 0, 1, 0), 21, 1, 20, 20},
        {"mode 2 before the first point", 2, 1, Board(0, 0, 0, 0, 0), 0, 1, 0, 1},
        {"mode 2 second corner", 2, 1, Board(0, 0, 0, 0, 0), 2, 1, 1, 3},
        {"mode 2 from the left strip", 2, 1, Board(0, 1, 1, 0, 0), 4, 1, 3, 7},
        {"mode 2 right strip only", 2, 1, Board(0, 1, 0, 1, 0), 4, 1, 3, 7},
    };
    for (const BACKCASE& c : cases) {
        SCOPED_TRACE(c.name);
        Pool_ResetForTest();
        g_stCfgCommon.manufacture = c.manufacture;
        g_gui_nCalibrateMode = c.mode;
        gui_seqNo = AddBoard(c.board);
        Calibrate page;
        page.OnInitDialog();
        for (int k = 1; k <= c.steps; ++k) Step(page, k);
        for (int b = 0; b < c.backs; ++b) {
            // Goes through the Backspace key, so the page itself picks the back step of its mode.
            // A Corvela board ignores the key and keeps both count and target.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QApplication::sendEvent(&page, &key);
        }
        EXPECT_EQ(page.AdjustCount(), c.adjust);
        EXPECT_EQ(page.PaintCount(), c.shown);
    }
}

TEST_F(CalibrateSteps, BackStepRestoresTheJumpReferenceAndClearsTheGridEntry) {
    g_gui_nCalibrateMode = 1;
    gui_seqNo = AddBoard(Board(0, 0, 0, 0, 0));
    Calibrate page;
    page.OnInitDialog();
    // The jump reference before any point has been accepted.
    EXPECT_EQ(page.OldPoint(), QPoint(65535, 65535));
    for (int k = 1; k <= 3; ++k) Step(page, k);
    EXPECT_EQ(page.OldPoint(), QPoint(StepPoint(3).x, StepPoint(3).y));
    // page.StepPoint reads the page's grid list, while the free StepPoint builds the expected
    // value; for step 3 that x is 1300.
    EXPECT_EQ(page.StepPoint(3).x(), StepPoint(3).x);
    page.FakeGotoPrePoint();
    EXPECT_EQ(page.HistoryCount(), 2);
    // After three steps and one back the reference is step 1's point, (1100, 3100), and not step
    // 2's.
    EXPECT_EQ(page.OldPoint(), QPoint(StepPoint(1).x, StepPoint(1).y));  // the entry at the new count
    // Only the entry of the undone step is cleared; step 2 keeps its point, as the next check
    // shows.
    EXPECT_EQ(page.StepPoint(3), QPoint(0, 0));
    EXPECT_EQ(page.StepPoint(2).x(), StepPoint(2).x);
}

TEST_F(CalibrateSteps, PointsAfterCompletionStayInsideTheTables) {
    // A finger left on the board after the last target keeps stepping: the
    // history and the grid list never grow past their ends, labels included.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Pool_ResetForTest();
        g_gui_nCalibrateMode = mode;
        gui_seqNo = AddBoard(Board(0, 1, 1, 1, 1));
        Calibrate page;
        page.OnInitDialog();
        // The longest table above has 27 steps, so 80 runs well past completion and past the limit
        // of 32 history entries.
        for (int k = 1; k <= 80; ++k) Step(page, k);
        EXPECT_TRUE(page.IsCalibrateOK());
        EXPECT_LT(page.HistoryCount(), 32);
        // The step count may go on growing after completion; it is the history that has to stay
        // bounded.
        EXPECT_GE(page.AdjustCount(), 28);
        page.PaintOnce();  // labels up to the target on show
        // More back steps than the history can hold, so the last ones run on an empty history and
        // must leave its count at 0.
        for (int k = 0; k < 40; ++k) page.GotoPrePoint();
        EXPECT_EQ(page.HistoryCount(), 0);
    }
}
}  // namespace
