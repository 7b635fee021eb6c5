// A finished strip or composite calibration hands the board-information burn
// window its next step through the page host: the window gets its
// hotkey-write button enabled, or, for a combined board whose strips still
// lack end points, its strip calibration button. Without a burn window open
// the pages finish the same way and enable nothing.
#include "PagesFixture.h"
#include "calibration/ComplexBrdCalibrate.h"
#include "calibration/HotkeyCalibrate.h"
#include "gui/PageHost.h"
#include "pipeline/Pipeline.h"

#include <QPushButton>
#include <cstring>

namespace {
// A page host that holds one burn window (or none).
class CBurnHost : public IPageHost {
public:
    explicit CBurnHost(QWidget* pBurn) : m_pBurn(pBurn) {}
    bool HasMainWindow() override { return true; }
    QWidget* Page(const char* szPointer) override {
        return strcmp(szPointer, "guiBurnsBoardInfo") == 0 ? m_pBurn : nullptr;
    }
    bool SetPage(const char*, QWidget*) override { return false; }
    void UpdateMenu() override {}

private:
    QWidget* m_pBurn;
};

const Point kEnds[6] = {{300, 1000}, {300, 9100}, {32000, 1000}, {32000, 9100}, {5000, 32000}, {29000, 32000}};
const int kEm[4][2] = {{1000, 1000}, {31000, 1000}, {31000, 31000}, {1000, 31000}};

class BurnButtonsTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        m_pOldHost = Gui_PageHost();
    }
    void TearDown() override {
        Gui_SetPageHost(m_pOldHost);
        PagesTest::TearDown();
    }
    template <class PAGE>
    void Open(PAGE& page, int comNo) {
        page.setWindowFlags(Qt::FramelessWindowHint);
        page.setGeometry(0, 0, g_nMainScreenX, g_nMainScreenY);
        page.OnInitDialog();
        page.show();
        Pump();
        ASSERT_EQ(Pub_StartCalibrate(comNo), 0);
    }
    // Every used strip's two end keys, in the page's target order.
    void RunStrips() {
        ASSERT_EQ(AddBoard(7, 0), 0);
        HotkeyCalibrate page;
        Open(page, 7);
        for (int step = 0; step < 6 && !page.IsCalibrateOK(); ++step)
            for (int i = 0; i < 6; ++i) page.OnWBClicked(kEnds[page.PaintCount()].x, kEnds[page.PaintCount()].y);
        EXPECT_TRUE(page.IsCalibrateOK());
        page.close();
    }
    // Four targets on a board whose IR frame sees the pen at x/2 + 100, y/2 + 50.
    void RunComposite() {
        ASSERT_EQ(AddBoard(9, 7, 5, 100, 500), 0);
        g_nEmSkipCount = g_nIrSkipCount = g_nBlinkPaintCount = 0;
        g_nIREMSPECIAL = 1;
        ComplexBrdCalibrate page;
        Open(page, 9);
        for (const auto& em : kEm) {
            for (int i = 0; i < 14 + 5; ++i) page.OnWBClicked(1, em[0], em[1]);
            for (int i = 0; i < 4 + 5; ++i) page.OnWBClicked(0, em[0] / 2 + 100, em[1] / 2 + 50);
        }
        EXPECT_TRUE(page.IsCalibrateOK());
        EXPECT_FALSE(page.IsFitRefused());
        page.close();
    }
    // The burn window's enabled buttons as letters: C strip calibration, H hotkey write.
    static std::string Enabled(const BurnBoardInfo& burn) {
        std::string s;
        if (burn.m_btnCalibrate->isEnabled()) s += 'C';
        if (burn.m_btnMultiCal->isEnabled()) s += 'M';
        if (burn.writehotkeyButton->isEnabled()) s += 'H';
        return s;
    }
    IPageHost* m_pOldHost = nullptr;
};
}  // namespace

TEST_F(BurnButtonsTest, AFinishedCalibrationEnablesTheBurnWindowsNextStep) {
    const struct {
        const char* name;
        bool composite;
        int boardType;
        int left, bottom;  // strip key counts
        bool stripEnds;    // the record holds the strips' end points
        bool burnOpen;
        const char* enabled;
    } cases[] = {
        {"strips of an EM board", false, 2, 10, 3, false, true, "H"},
        {"strips, no burn window", false, 2, 10, 0, false, false, ""},
        {"composite EM+IR board (7)", true, 7, 10, 0, false, true, "H"},
        {"combined board (11) without strips", true, 11, 0, 0, false, true, "H"},
        {"combined board (11), strips without end points", true, 11, 10, 0, false, true, "C"},
        {"combined board (11), strips with end points", true, 11, 10, 0, true, true, "H"},
        {"combined board (11), no burn window", true, 11, 10, 0, false, false, ""},
        {"composite page on another board type", true, 3, 10, 0, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pool_ResetForTest();
        memset(&g_stBoardInfo, 0, sizeof(g_stBoardInfo));
        g_stBoardInfo.nBoardType = c.boardType;
        g_stBoardInfo.nLeftHotkeyNum = c.left;
        g_stBoardInfo.nBottomHotkeyNum = c.bottom;
        g_stBoardInfo.nHotkeyHeight = 100;
        g_stBoardInfo.nHotkeyWidth = 60;
        g_stBoardInfo.nHotkeyInterval = 20;
        if (c.stripEnds) {
            g_stBoardInfo.nHotLX0 = kEnds[0].x;
            g_stBoardInfo.nHotLY0 = kEnds[0].y;
            g_stBoardInfo.nHotLX1 = kEnds[1].x;
            g_stBoardInfo.nHotLY1 = kEnds[1].y;
        }
        BurnBoardInfo burn;
        for (int b = BurnBoardInfo::kBtnDetect; b <= BurnBoardInfo::kBtnMultiCal; ++b) burn.SetButtonEnabled(b, false);
        CBurnHost host(c.burnOpen ? &burn : nullptr);
        Gui_SetPageHost(&host);
        if (c.composite) RunComposite();
        else RunStrips();
        Gui_SetPageHost(m_pOldHost);
        EXPECT_EQ(Enabled(burn), c.enabled);
    }
}
