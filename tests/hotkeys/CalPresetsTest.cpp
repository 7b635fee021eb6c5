// The classroom preset dialogs: saving the board's points under a name,
// applying a preset to the board and its calibration file, the name cut at a
// UTF-8 boundary, the empty-preset rule, failed file writes, and both dialogs
// rendered.
#include "PagesFixture.h"
#include "store/IniFile.h"
#include "calibration/CalPresets.h"
#include "pipeline/Pipeline.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {
class PresetsTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        memset(g_stBoardCalInfo, 0, sizeof(g_stBoardCalInfo));
        ASSERT_EQ(AddBoard(4, 0), 0);  // an IR board: calibration slot 0
        g_gui_nPresetSeq = 0;
        for (int i = 0; i < 17; ++i) g_cPool.CalInfo[0].CalPoints[i] = {1000 + i, 2000 + i};
    }
    void TearDown() override {
        CIniFile::SetWriteFault(nullptr);
        PagesTest::TearDown();
    }
    QString Value(const QString& key) const { return CIniFile(Settings()).Value(key); }
};
}  // namespace

TEST_F(PresetsTest, SaveStoresNamePointsAndButtonText) {
    SaveCalDlg dlg;
    dlg.show();
    EXPECT_TRUE(dlg.classRoom[0]->isChecked());
    dlg.classRoom[2]->setChecked(true);
    dlg.nameEdit->setText(QStringLiteral("Room 3"));
    EXPECT_EQ(dlg.DealWithSave(), 0);
    EXPECT_EQ(dlg.classRoom[2]->text(), "Room 3");
    EXPECT_STREQ(g_stBoardCalInfo[2].SN, "Room 3");
    EXPECT_EQ(g_stBoardCalInfo[2].hasCalInfo, 1);
    EXPECT_EQ(g_stBoardCalInfo[2].points[16].y, 2016);
    EXPECT_EQ(Value("Class3/name"), "Room 3");
    EXPECT_EQ(Value("Class3/px0"), "1000");
    EXPECT_EQ(Value("Class3/py16"), "2016");
    EXPECT_FALSE(dlg.statusLabel->text().isEmpty());
    Shot(dlg, "preset_save.png");
    // Saving over it replaces name and points.
    g_cPool.CalInfo[0].CalPoints[0] = {7, 8};
    dlg.nameEdit->setText(QStringLiteral("Lab"));
    EXPECT_EQ(dlg.DealWithSave(), 0);
    EXPECT_EQ(Value("Class3/name"), "Lab");
    EXPECT_EQ(Value("Class3/px0"), "7");
    dlg.classRoom[0]->setChecked(true);
    dlg.classRoom[2]->setChecked(true);
    EXPECT_EQ(dlg.nameEdit->text(), "Lab");
}

TEST_F(PresetsTest, SaveWithoutNameChangesNothing) {
    const QString before = ReadTextFile(Settings());
    SaveCalDlg dlg;
    dlg.nameEdit->clear();
    EXPECT_EQ(dlg.DealWithSave(), -1);
    EXPECT_TRUE(dlg.statusLabel->text().contains("red"));
    EXPECT_EQ(dlg.statusTimer->remainingTime() > 4000, true);
    EXPECT_EQ(g_stBoardCalInfo[0].hasCalInfo, 0);
    EXPECT_EQ(ReadTextFile(Settings()), before);
    dlg.ClearStatusText();
    EXPECT_TRUE(dlg.statusLabel->text().isEmpty());
}

// 30 Chinese characters (90 bytes): complete in the file, and in memory the
// first 31 bytes cut back to a character boundary (30 bytes, 10 characters).
TEST_F(PresetsTest, LongUtf8NameCutAtCharacterBoundary) {
    const QString name = QString(30, QChar(0x6559));  // 教
    SaveCalDlg dlg;
    dlg.nameEdit->setText(name);
    ASSERT_EQ(dlg.nameEdit->text(), name);
    EXPECT_EQ(dlg.DealWithSave(), 0);
    EXPECT_EQ(Value("Class1/name"), name);
    EXPECT_EQ(strlen(g_stBoardCalInfo[0].SN), 30u);
    EXPECT_EQ(QString::fromUtf8(g_stBoardCalInfo[0].SN), QString(10, QChar(0x6559)));
    struct CASE {
        QString in;
        int max;
        int bytes;
    } cases[] = {{"abc", 31, 3}, {QString(11, QChar(0x6559)), 31, 30}, {"a" + QString(11, QChar(0x6559)), 31, 31},
                 {QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), 5, 4}};
    for (const CASE& c : cases) EXPECT_EQ(Gui_CutUtf8(c.in, c.max).size(), c.bytes) << c.in.toStdString();
}

// A board whose points all have x 0 yields a preset that is not offered.
TEST_F(PresetsTest, EmptyPointsMakeNoUsablePreset) {
    for (CALPOINT& p : g_cPool.CalInfo[0].CalPoints) p = {0, 55};
    SaveCalDlg save;
    save.nameEdit->setText("blank");
    EXPECT_EQ(save.DealWithSave(), 0);
    EXPECT_EQ(g_stBoardCalInfo[0].hasCalInfo, 0);
    SetCalDlg set;
    set.show();
    EXPECT_FALSE(set.classRoom[0]->isVisible());
    EXPECT_FALSE(set.setButton->isEnabled());
    EXPECT_TRUE(set.statusLabel->text().contains("red"));
    Shot(set, "preset_set_none.png");
}

// Set applies the preset to the board at once, to the slot's stored points
// and to its "PointInfo" keys.
TEST_F(PresetsTest, SetAppliesAndWrites) {
    BOARDCALINFO& p = g_stBoardCalInfo[4];
    snprintf(p.SN, sizeof(p.SN), "Hall");
    p.hasCalInfo = 1;
    for (int i = 0; i < 17; ++i) p.points[i] = {3000 + 100 * i, 4000 + 100 * i};
    SetCalDlg dlg;
    dlg.show();
    EXPECT_TRUE(dlg.classRoom[4]->isVisible());
    EXPECT_FALSE(dlg.classRoom[0]->isVisible());
    EXPECT_EQ(dlg.DealWithSet(), -1) << "nothing selected";
    dlg.classRoom[4]->setChecked(true);
    Shot(dlg, "preset_set.png");
    EXPECT_EQ(dlg.DealWithSet(), 0);
    EXPECT_EQ(g_cPool.CalInfo[0].CalPoints[5].x, 3500);
    EXPECT_EQ(g_pCalibratePoints[0][16].y, 5600);
    EXPECT_EQ(Value("PointInfo0/px5"), "3500");
    EXPECT_EQ(Value("PointInfo0/py16"), "5600");
    EXPECT_TRUE(dlg.statusLabel->text().contains("green"));
}

// A file that cannot be written shows an error status in both dialogs.
TEST_F(PresetsTest, FailedWriteShowsError) {
    g_stBoardCalInfo[1].hasCalInfo = 1;
    for (CALPOINT& p : g_stBoardCalInfo[1].points) p = {123, 456};
    CIniFile::SetWriteFault([](const QString& path) { return path.endsWith("serverconfig.dat"); });
    SaveCalDlg save;
    save.nameEdit->setText("x");
    EXPECT_EQ(save.DealWithSave(), -1);
    EXPECT_TRUE(save.statusLabel->text().contains("red"));
    SetCalDlg set;
    set.classRoom[1]->setChecked(true);
    EXPECT_EQ(set.DealWithSet(), -1);
    EXPECT_TRUE(set.statusLabel->text().contains("red"));
    Shot(set, "preset_set_write_failed.png");
}

// A board slot outside the pool, and Esc clearing the open flag.
TEST_F(PresetsTest, BadSlotAndEsc) {
    g_stBoardCalInfo[0].hasCalInfo = 1;
    g_gui_nPresetSeq = 8;
    SaveCalDlg save;
    save.nameEdit->setText("x");
    EXPECT_EQ(save.DealWithSave(), -1);
    SetCalDlg set;
    set.classRoom[0]->setChecked(true);
    EXPECT_EQ(set.DealWithSet(), -1);
    g_gui_bPresetDlgOpen = 1;
    set.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&set, &esc);
    EXPECT_FALSE(set.isVisible());
    EXPECT_EQ(g_gui_bPresetDlgOpen, 0);
}
