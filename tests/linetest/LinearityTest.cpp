// The linearity test page offscreen: the conversion from board units to the
// picture, the red dots, the range sliders, clearing, saving into the current
// folder, the close path that ends the board's linear-test state, and the
// road of a raw point from the pipeline through the main window to the page.
#include "store/ConfigAccess.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "store/Log.h"
#include "app/MainWindow.h"
#include "gui/PageFactory.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "diagnostics/LinearTest.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"
#include "pipeline/Screens.h"
#include "platform/DeviceMonitor.h"
#include "platform/Process.h"
#include "platform/Prompt.h"
#include "platform/Screens.h"
#include "platform/WmBus.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cstring>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {
const int kW = 1920, kH = 1080;  // the picture: 1920 x 880
const QRgb kRed = qRgb(255, 0, 0);

bool PumpUntil(const std::function<bool()>& cond, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

void Grab(QWidget& w, const char* name) {
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    EXPECT_TRUE(w.grab().save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
}

int RedCount(const QImage& image) {
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (line[x] == kRed) ++n;
    }
    return n;
}

class Linearity : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        g_nDebugLevel = 0;
        Plat_SetPrompt(&prompt);
        Plat_SetDeviceMonitor(&monitor);
        Plat_SetProcess(&process);
        Plat_SetScreens(&screens);
        Pub_FreshScreenInfo();
        ASSERT_EQ(kW, g_nMainScreenX);
        ASSERT_EQ(kH, g_nMainScreenY);
        Pool_ResetForTest();
        g_gui_bPageOpen = 0;
        gui_WidgetType = -1;
        m_oldDir = QDir::currentPath();
        ASSERT_TRUE(QDir().mkpath(env.Root() + "/cwd"));
        ASSERT_TRUE(QDir::setCurrent(env.Root() + "/cwd"));
    }
    void TearDown() override {
        QDir::setCurrent(m_oldDir);
        LinearTest_SetClock(nullptr);
        Gui_SetPageFactory(nullptr);
        g_pMainWindow = nullptr;
        Pool_ResetForTest();
        g_gui_bPageOpen = 0;
        gui_WidgetType = -1;
        gui_seqNo = 0;
        Plat_SetPrompt(nullptr);
        Plat_SetDeviceMonitor(nullptr);
        Plat_SetProcess(nullptr);
        Plat_SetScreens(nullptr);
        Wm_ShutdownPosts();
    }
    // A calibrated board with the given axis flags; it becomes the current board.
    int AddBoard(int comNo, int boardType, int rl = 1, int ud = 1) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        c.boardType = boardType;
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        if (g_cPool.AddToPool(c, h, f) != 0) return -1;
        const int seq = g_cPool.GetSeqByComNo(comNo);
        g_cPool.CalInfo[seq].nRLFlag = rl;
        g_cPool.CalInfo[seq].nUDFlag = ud;
        gui_seqNo = seq;
        return seq;
    }
    CTestEnv env;
    QString m_oldDir;
    CRecordingPrompt prompt;
    CFakeDeviceMonitor monitor;
    CRecordingProcess process;
    CFixedScreens screens{{{0, 0, kW, kH}}, 0};
};
}  // namespace

TEST_F(Linearity, PageAsBuilt) {
    AddBoard(601, 8);
    LinearTest page;
    EXPECT_EQ(5, gui_WidgetType);
    EXPECT_EQ(GetLangStr(570), page.windowTitle());
    EXPECT_EQ(QSize(kW, kH), page.size());
    EXPECT_EQ(QSize(kW, kH - 200), page.Image().size());
    EXPECT_EQ(QRect(0, 200, kW, kH - 200), page.ImageRect());
    EXPECT_EQ(GetLangStr(91) + GetBoardTypeText(8), page.m_labHeading->text());
    EXPECT_EQ(20000, page.ScreenWidthRange());
    EXPECT_EQ(20000, page.ScreenHeightRange());
    for (QSlider* s : {page.m_slWidth, page.m_slHeight}) {
        EXPECT_EQ(Qt::Vertical, s->orientation());
        EXPECT_EQ(1000, s->minimum());
        EXPECT_EQ(65535, s->maximum());
        EXPECT_EQ(20000, s->value());
    }
    for (QLineEdit* e : {page.m_leWidth, page.m_leHeight}) {
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_EQ("20000", e->text());
    }
    EXPECT_EQ(GetLangStr(569), page.m_btnClear->text());
    EXPECT_EQ(GetLangStr(478), page.m_btnSave->text());
    EXPECT_EQ(QKeySequence("Ctrl+S"), page.m_btnSave->shortcut());
    EXPECT_EQ(GetLangStr(10), page.m_btnQuit->text());
    for (QPushButton* b : {page.m_btnClear, page.m_btnSave, page.m_btnQuit}) EXPECT_EQ(QSize(120, 40), b->size());
    EXPECT_EQ(0, RedCount(page.Image()));
}

TEST_F(Linearity, Conversion) {
    struct CASE {
        const char* what;
        int rl, ud;
        int w, h;  // ranges
        int x, y;
        int rc;
        int ox, oy;
    } cases[] = {
        {"middle, both flags 1", 1, 1, 20000, 20000, 10000, 10000, 0, 960, 440},
        {"middle, both flags 0", 0, 0, 20000, 20000, 10000, 10000, 0, 960, 440},
        {"quarter, both flags 0", 0, 0, 20000, 20000, 5000, 5000, 0, 1440, 660},
        {"quarter, both flags 1", 1, 1, 20000, 20000, 5000, 5000, 0, 480, 220},
        {"the range's end: one pixel right of the picture", 1, 1, 20000, 20000, 20000, 0, 0, 1920, 0},
        {"one unit less", 1, 1, 20000, 20000, 19999, 0, 0, 1919, 0},
        {"mixed flags", 0, 1, 20000, 20000, 5000, 5000, 0, 1440, 220},
        {"other ranges", 1, 1, 65535, 1000, 65535, 500, 0, 1920, 440},
        {"truncated toward zero", 1, 1, 20000, 20000, 11, 11, 0, 1, 0},
        {"width range 0", 1, 1, 0, 20000, 5000, 5000, -1, -7, -7},
        {"height range negative", 1, 1, 20000, -5, 5000, 5000, -1, -7, -7},
    };
    for (const CASE& c : cases) {
        Pool_ResetForTest();
        AddBoard(601, 8, c.rl, c.ud);
        LinearTest page;
        page.SetScreenWidthLineEditValue(c.w);
        page.SetScreenHeightLineEditValue(c.h);
        int out[2] = {-7, -7};
        EXPECT_EQ(c.rc, page.CoordConversion(c.x, c.y, out)) << c.what;
        EXPECT_EQ(c.ox, out[0]) << c.what;
        EXPECT_EQ(c.oy, out[1]) << c.what;
        // a point that cannot be converted draws nothing
        page.DrawOriginPoint(8, c.x, c.y);
        EXPECT_EQ(c.rc == 0 && c.ox < 1920 && c.oy < 880 ? 1 : 0, RedCount(page.Image())) << c.what;
    }
}

// Dots land where the ranges put them; a slider moves only later points;
// clear empties the picture.
TEST_F(Linearity, DotsSlidersAndClear) {
    AddBoard(601, 8);
    LinearTest page;
    page.show();
    page.DrawOriginPoint(8, 10000, 10000);
    EXPECT_EQ(kRed, page.Image().pixel(960, 440));
    page.m_slWidth->setValue(40000);  // the board is wider now
    EXPECT_EQ("40000", page.m_leWidth->text());
    EXPECT_EQ(40000, page.ScreenWidthRange());
    page.m_slHeight->setValue(10000);
    EXPECT_EQ("10000", page.m_leHeight->text());
    page.DrawOriginPoint(8, 10000, 5000);
    EXPECT_EQ(kRed, page.Image().pixel(960, 440));  // the earlier dot stays
    EXPECT_EQ(kRed, page.Image().pixel(480, 440));
    EXPECT_EQ(2, RedCount(page.Image()));
    // the page shows the picture under the controls
    const QImage shot = page.grab().toImage();
    EXPECT_EQ(kRed, shot.pixel(960, 640));
    EXPECT_EQ(qRgb(192, 192, 192), shot.pixel(10, kH - 10));  // light gray
    page.m_btnClear->click();
    EXPECT_EQ(0, RedCount(page.Image()));
    EXPECT_EQ(QSize(kW, kH - 200), page.Image().size());
}

// Lines drawn on a board whose axes run opposite to the screen: the page as
// the operator sees it, then saved into the current folder.
TEST_F(Linearity, PictureAndSave) {
    AddBoard(601, 8, 0, 1);
    LinearTest_SetClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
    LinearTest page;
    page.show();
    // three straight lines and one the board bends
    for (int i = 0; i <= 2000; ++i) {
        const int t = 1000 + 9 * i;
        page.DrawOriginPoint(8, t, 4000);
        page.DrawOriginPoint(8, 6000, t);
        page.DrawOriginPoint(8, t, t);
        page.DrawOriginPoint(8, t, 14000 + static_cast<int>(1500 * std::sin(t / 3000.0)));
    }
    // and the conversion cases' points: the middle, a quarter, the range's end
    for (const QPoint& pt : {QPoint(10000, 10000), QPoint(5000, 5000), QPoint(19999, 0), QPoint(20000, 0)})
        page.DrawOriginPoint(8, pt.x(), pt.y());
    EXPECT_EQ(kRed, page.Image().pixel(960, 440));
    EXPECT_EQ(kRed, page.Image().pixel(1440, 220));  // x runs opposite on this board
    EXPECT_EQ(kRed, page.Image().pixel(0, 0));  // 1920 - 1919.9, truncated
    Grab(page, "linearity_page.png");

    const QString name = page.SaveFileName();
    EXPECT_EQ(GetLangStr(570) + "_" + GetBoardTypeText(8) + "2026-03-04_050607.png", name);
    page.m_btnSave->click();
    const QString path = QDir::current().filePath(name);
    ASSERT_TRUE(QFileInfo::exists(path));
    QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(page.Image().convertToFormat(QImage::Format_RGB32), saved.convertToFormat(QImage::Format_RGB32));
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    QFile::remove(TOUCHHUB_BIN_DIR "/tests/artifacts/linearity_saved.png");
    EXPECT_TRUE(QFile::copy(path, TOUCHHUB_BIN_DIR "/tests/artifacts/linearity_saved.png"));

    // a second save within the same second replaces the first file
    page.DealWithClear();
    page.DrawOriginPoint(8, 10000, 10000);
    EXPECT_EQ(0, page.DealWithSave());
    EXPECT_EQ(1, QDir::current().entryList({"*.png"}, QDir::Files).size());
    EXPECT_EQ(1, RedCount(QImage(path).convertToFormat(QImage::Format_RGB32)));

    // a save that cannot be written: -1, nothing shown
    LinearTest_SetClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 8)); });
    ASSERT_TRUE(QDir().mkdir(page.SaveFileName()));  // a folder in the file's place
    EXPECT_EQ(-1, page.DealWithSave());
    EXPECT_TRUE(page.isVisible());

    // a separator inside a text does not lead into another folder
    const QString lang = g_szConfigPath + QStringLiteral("/lang.dat");
    QString text = ReadTextFile(lang);
    ASSERT_TRUE(text.contains("LANG_ENG=Linearity test\n"));
    text.replace("LANG_ENG=Linearity test\n", "LANG_ENG=../Linearity test\n");
    text.replace(QString::fromUtf8("LANG_CHS=线性测试\n"), QString::fromUtf8("LANG_CHS=../线性测试\n"));
    WriteTextFile(lang, text);
    ASSERT_TRUE(GetLangStr(570).startsWith("../"));
    EXPECT_FALSE(page.SaveFileName().contains('/'));
    EXPECT_EQ(0, page.DealWithSave());
    EXPECT_TRUE(QFileInfo::exists(QDir::current().filePath(page.SaveFileName())));
    EXPECT_EQ(0, QDir(env.Root()).entryList({"*.png"}, QDir::Files).size());
}

// Esc, the quit button and the window's close end the board's linear-test
// state and free the tray; the launcher opens nothing without a current board.
TEST_F(Linearity, LauncherAndClosePaths) {
    CAllPagesFactory pages;
    Gui_SetPageFactory(&pages);
    RiduDodizOvor w;
    g_pMainWindow = &w;

    // no board in the current slot: nothing opened, the tray stays free
    gui_seqNo = 0;
    w.LinearTestDialog();
    EXPECT_TRUE(w.linearTest.isNull());
    EXPECT_EQ(0, g_gui_bPageOpen);
    gui_seqNo = 9;
    w.LinearTestDialog();
    EXPECT_TRUE(w.linearTest.isNull());

    struct CASE {
        const char* what;
        std::function<void(LinearTest&)> close;
    } cases[] = {
        {"Esc", [](LinearTest& p) { QTest::keyClick(&p, Qt::Key_Escape); }},
        {"quit button", [](LinearTest& p) { p.m_btnQuit->click(); }},
        {"window close", [](LinearTest& p) { p.close(); }},
    };
    for (const CASE& c : cases) {
        Pool_ResetForTest();
        AddBoard(640, 0);
        const int seq = AddBoard(650, 8);
        w.LinearTestDialog();
        ASSERT_FALSE(w.linearTest.isNull()) << c.what;
        LinearTest& page = *w.linearTest;
        EXPECT_TRUE(page.isVisible()) << c.what;
        EXPECT_EQ(QRect(0, 0, kW, kH), page.geometry()) << c.what;
        EXPECT_TRUE(page.windowFlags() & Qt::FramelessWindowHint) << c.what;
        EXPECT_EQ(1, g_gui_bPageOpen) << c.what;
        EXPECT_EQ(COMSTATUS_LINEARTEST, g_cPool.ConInfo[seq].comStatus) << c.what;
        EXPECT_EQ(COMSTATUS_NORMAL, g_cPool.ConInfo[0].comStatus) << c.what;
        // a second tray page stays closed while this one is open
        w.LinearTestDialog();
        EXPECT_EQ(&page, w.linearTest.data()) << c.what;
        c.close(page);
        EXPECT_FALSE(page.isVisible()) << c.what;
        EXPECT_EQ(COMSTATUS_NORMAL, g_cPool.ConInfo[seq].comStatus) << c.what;
        EXPECT_EQ(0, g_gui_bPageOpen) << c.what;
        EXPECT_EQ(-1, gui_WidgetType) << c.what;
    }
}

// A raw point of a board in the linear-test state goes from the board's
// thread through the pipeline and the main window to a red dot on the page.
TEST_F(Linearity, RawPointsReachThePage) {
    CAllPagesFactory pages;
    Gui_SetPageFactory(&pages);
    RiduDodizOvor w;
    g_pMainWindow = &w;
    Gui_ConnectPubCom(g_pMainWindow);
    const int seq = AddBoard(601, 8);
    w.LinearTestDialog();
    ASSERT_FALSE(w.linearTest.isNull());
    std::thread board([] {
        CURSORDATA d;
        memset(&d, 0, sizeof(d));
        d.penID = 1;
        d.penType = 1;
        for (int k = 0; k < 5; ++k) {
            d.x = 2000 + 4000 * k;
            d.y = 10000;
            Pub_ProcessCursorData(601, d);
        }
    });
    board.join();
    ASSERT_TRUE(PumpUntil([&] { return RedCount(w.linearTest->Image()) == 5; }));
    for (int k = 0; k < 5; ++k) EXPECT_EQ(kRed, w.linearTest->Image().pixel((2000 + 4000 * k) * kW / 20000, 440));
    w.linearTest->close();
    EXPECT_EQ(COMSTATUS_NORMAL, g_cPool.ConInfo[seq].comStatus);
    QObject::disconnect(&g_cPubCom, nullptr, &w, nullptr);
}
