// The projector page, the code editor and the support list on Qt's offscreen
// platform, against a projector.dat of their own: what the editor writes for
// a new, an overwritten and a copied model, the renumbering after a delete,
// the codes and names it refuses, a failed write, the page's list refreshed
// by the editor, and the apply poll without a reader.
#include "ApTestFixture.h"

#include "gui/PageFactory.h"
#include "app/RiduDodizOvor.h"
#include "boardservices/NfcReader.h"
#include "devicedialogs/ProjectorPages.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <memory>

namespace {
// Four models; model 2 has a support list and hand-set serial bits.
const char kFourModels[] =
    "[1]\nName=Alpha\nCheckBit=0x00\nLenBit=0x08\nStopBit=0x01\nBaudrate=9600\nsupportlist=A1 A2\n"
    "PowerOn=7E:30:0D\nPowerOff=7E:31:0D\nRGBInput=\nHDMInput=\nStandbyNormal=\nStandbySaving=\n"
    "ECONormal=\nECOECO=\nPowerUpCode=\nCodeTimeLag=\n\n"
    "[2]\nName=Beta\nCheckBit=0x80\nLenBit=0x07\nStopBit=0x02\nBaudrate=19200\nsupportlist=B1\n"
    "PowerOn='PWR ON':0D\nPowerOff='PWR OFF':0D\nRGBInput=\nHDMInput=\nStandbyNormal=\nStandbySaving=\n"
    "ECONormal=\nECOECO=\nPowerUpCode=\nCodeTimeLag=\n\n"
    "[3]\nName=Gamma\nCheckBit=0xC0\nLenBit=0x08\nStopBit=0x01\nBaudrate=115200\nsupportlist=G1 G2 G3\n"
    "PowerOn=01\nPowerOff=02\nRGBInput=03\nHDMInput=04\nStandbyNormal=\nStandbySaving=\n"
    "ECONormal=\nECOECO=\nPowerUpCode=\nCodeTimeLag=\n\n"
    "[4]\nName=Delta\nCheckBit=0x00\nLenBit=0x08\nStopBit=0x01\nBaudrate=4800\n"
    "PowerOn=0A\nPowerOff=0B\nRGBInput=\nHDMInput=\nStandbyNormal=\nStandbySaving=\n"
    "ECONormal=\nECOECO=\nPowerUpCode=\nCodeTimeLag=\n";

// Red and Green build the expected label from a string id through the same lookup and formatter
// calls, so the checks don't depend on the wording in the language file.
QString Red(int id) { return FormatErrorText(GetLangStr(id)); }
QString Green(int id) { return FormatOkText(GetLangStr(id)); }
}  // namespace

// Adds a private projector.dat and a known apply status to the world that CApWorld sets up. A test
// writes the file first, then opens the page or editor, then reads the result back from disk with
// Dat.
class Projector : public CApWorld {
protected:
    void SetUp() override {
        CApWorld::SetUp();
        // The status is a global, and ApplyPollsAndTimesOut leaves it at 0. Without the reset here
        // and in TearDown, a later test could read that leftover as the answer to its own request.
        g_com_nSavePjtInfoStatus = -1;
    }
    void TearDown() override {
        // Editors opened by the page's btCustom belong to no variable of the test, so they are
        // looked up here. They are collected before the first delete, which keeps the loop from
        // touching a widget that is already gone. Editors held by a unique_ptr died with the test
        // body and can't be deleted twice.
        QList<QWidget*> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<projectorCodeEdit*>(w) || qobject_cast<projectorSupportList*>(w)) windows << w;
        // The windows go before CApWorld::TearDown, while the world they were opened in still
        // stands.
        qDeleteAll(windows);
        g_com_nSavePjtInfoStatus = -1;
        CApWorld::TearDown();
    }
    QString DatPath() const { return cfg + "/projector.dat"; }
    void WriteDat(const QString& text) { WriteTextFile(DatPath(), text); }
    // Opens the file anew on each call, so a check sees what reached the disk and not what an
    // editor or the table holds. A missing key and an empty value both come back as an empty text.
    QString Dat(const QString& key) const { return CIniFile(DatPath()).Value(key); }
    // Reloads the table before building the editor, because WriteDat changes the file behind the
    // program's back. Call it after WriteDat. The caller owns the window, which closes when the
    // pointer goes out of scope.
    std::unique_ptr<projectorCodeEdit> Editor() {
        ReloadProjectorTable();
        auto e = std::make_unique<projectorCodeEdit>();
        e->show();
        return e;
    }
    // Chooses the serial settings and the two required codes.
    static void FillRequired(projectorCodeEdit* e) {
        // Entry 0 of both boxes means nothing chosen, which the editor refuses, so the indexes
        // here must not be 0.
        e->comboBoxBaudrate->setCurrentIndex(4);  // 9600
        e->comboBoxCheckBit->setCurrentIndex(3);  // even
        // Commas and uneven spaces are deliberate: a save has to turn this into 0D:0A:'PWR ON',
        // with the space inside the quotes kept.
        e->lineEditPowerOn->setText("0D, 0A ,'PWR ON'");
        e->lineEditPowerOff->setText("01");
    }
};

TEST_F(Projector, CodeTextsAsTheReaderTakesThem) {
    // Blanks around an item go, blanks inside quotes stay. The next check shows that an empty item
    // between two separators is kept and not merged away.
    EXPECT_EQ(NormalizeCode("0D: 0A :'PWR ON'", ':'), "0D:0A:'PWR ON'");
    EXPECT_EQ(NormalizeCode(" 0D::0A ", ':'), "0D::0A");
    // 0 means accepted and -1 refused. A quoted character and a hexadecimal item count one byte
    // each, and 31 bytes is the most that passes: 30 letters plus 0D make 31, one more item makes
    // 32. One-digit and lower-case items are fine.
    struct { const char* code; int expect; } cases[] = {
        {"", 0},
        {"0D:0A:'PWR ON'", 0},
        {"A:ff:7e", 0},
        {"0G", -1},                       // not hexadecimal
        {"'PWR':Z", -1},
        {"'ABCDEFGHIJKLMNOPQRSTUVWXYZABCD'", 0},   // 30 bytes
        {"'ABCDEFGHIJKLMNOPQRSTUVWXYZABCD':0D", 0}, // 31 bytes
        {"'ABCDEFGHIJKLMNOPQRSTUVWXYZABCD':0D:0A", -1},  // 32 bytes
        {"'a,b'", -1},                    // the reader splits at the comma
    };
    for (const auto& c : cases) EXPECT_EQ(CheckProjectorCode(QString::fromUtf8(c.code)), c.expect) << c.code;
    // Far below the length limit, so the refusal comes from the characters outside ASCII.
    EXPECT_EQ(CheckProjectorCode(QString::fromUtf8("'日本'")), -1);
}

TEST_F(Projector, PageWithoutFileCannotApplyButOpensTheEditor) {
    QFile::remove(DatPath());
    SetProjector page;
    // The page is built here without the launcher, so the open flag is set by hand. Otherwise the
    // check at the end, that Escape clears it, would prove nothing.
    g_gui_bPageOpen = 1;
    page.show();
    EXPECT_EQ(page.comboModel->count(), 0);
    EXPECT_FALSE(page.btApply->isEnabled());
    EXPECT_EQ(page.statusLabel->text(), Red(759));
    EXPECT_EQ(g_nValidPjtNum, 0);
    SaveArtifact(&page, "projector_page_empty.png");
    // Counts the visible editors among all top-level widgets, since the page hands out no pointer
    // to the ones it opens.
    auto editors = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<projectorCodeEdit*>(w) && w->isVisible();
        return n;
    };
    page.btCustom->click();
    page.btCustom->click();
    EXPECT_EQ(editors(), 2) << "each click opens another editor";
    // Sent straight to the page, so the result doesn't depend on which of the three open windows
    // has the focus. The two editors stay behind for TearDown.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&page, &esc);
    EXPECT_FALSE(page.isVisible());
    EXPECT_EQ(g_gui_bPageOpen, 0);
}

TEST_F(Projector, ApplyPollsAndTimesOut) {
    WriteDat(kFourModels);
    SetProjector page;
    g_gui_bPageOpen = 1;
    page.show();
    ASSERT_EQ(page.comboModel->count(), 4);
    EXPECT_EQ(page.comboModel->itemText(1), "Beta");
    SaveArtifact(&page, "projector_page_filled.png");
    // no reader and no machine: the first poll reports the failure
    page.comboModel->setCurrentIndex(1);
    page.btApply->click();
    // The click only starts the timers: a poll every 500 ms and a limit of 10000 ms, which leaves
    // room for about 20 polls. The test then calls the slots itself, so it needs no event loop and
    // no waiting.
    EXPECT_TRUE(page.PollTimer()->isActive());
    EXPECT_EQ(page.PollTimer()->interval(), 500);
    EXPECT_EQ(page.TimeoutTimer()->interval(), 10000);
    page.slotCheckStatus();
    EXPECT_EQ(page.statusLabel->text(), Red(506));
    EXPECT_FALSE(page.PollTimer()->isActive());
    EXPECT_FALSE(page.TimeoutTimer()->isActive());

    // a request nobody takes: 758 while pending, 506 at the time-out, a late success changes nothing
    page.btApply->click();
    // Set after the click, so the next poll reads this value whatever the click left in the
    // status. 1 stands for a pending request, 0 for one that ended well.
    g_com_nSavePjtInfoStatus = 1;
    page.slotCheckStatus();
    EXPECT_EQ(page.statusLabel->text(), Green(758));
    page.SlotSetProjectorTimeout();
    EXPECT_EQ(page.statusLabel->text(), Red(506));
    EXPECT_FALSE(page.PollTimer()->isActive());
    g_com_nSavePjtInfoStatus = 0;
    // The status now says success, yet the time-out slot must leave the error text standing,
    // because the request was already given up.
    page.SlotSetProjectorTimeout();
    EXPECT_EQ(page.statusLabel->text(), Red(506));
    // a request that ends: 498
    page.btApply->click();
    g_com_nSavePjtInfoStatus = 0;
    page.slotCheckStatus();
    EXPECT_EQ(page.statusLabel->text(), Green(498));
}

TEST_F(Projector, EditorAddsOverwritesAndCopies) {
    WriteDat(kFourModels);
    SetProjector page;  // opened with models: its list follows the editor
    auto e = Editor();
    // Four models give five entries, as entry 0 is the new-model text 770. Entry n is therefore
    // model n and group [n], which the index checks below rely on.
    EXPECT_EQ(e->comboBoxName->count(), 5);
    EXPECT_EQ(e->comboBoxName->currentText(), GetLangStr(770));
    SaveArtifact(e.get(), "projector_editor_new.png");

    // a new model: group 5, normalised codes, serial bits "0x00"
    e->comboBoxName->setEditText("Epsilon");
    // The name matches no model, so the save appends: four models are there, and the new group is
    // 4 + 1 = 5.
    FillRequired(e.get());
    e->pushButtonSave->click();
    EXPECT_EQ(e->labelStatus->text(), Green(479));
    EXPECT_EQ(Dat("5/Name"), "Epsilon");
    EXPECT_EQ(Dat("5/PowerOn"), "0D:0A:'PWR ON'");
    EXPECT_EQ(Dat("5/CheckBit"), "0xC0");
    // Length and stop bits have no box in FillRequired. A new model gets 0x00 for both, while an
    // overwritten one keeps its own values, as the check on model 2 below shows.
    EXPECT_EQ(Dat("5/LenBit"), "0x00");
    EXPECT_EQ(Dat("5/StopBit"), "0x00");
    EXPECT_EQ(Dat("5/Baudrate"), "9600");
    EXPECT_EQ(g_nValidPjtNum, 5);
    EXPECT_EQ(e->comboBoxName->currentIndex(), 5);
    // The page lists models only, without a new-model entry, so it shows 5 where the editor shows
    // 6. Nothing here asks the page to refresh: the editor's save does it and selects the saved
    // model.
    EXPECT_EQ(page.comboModel->count(), 5);
    EXPECT_EQ(page.comboModel->currentText(), "Epsilon");

    // overwrite: the typed name of an existing model, whichever entry was shown
    e->comboBoxName->setCurrentIndex(1);  // Alpha shown
    // The file separates items with colons and the editor shows commas: 7E:30:0D becomes 7E,30,0D.
    // Saving turns them back.
    EXPECT_EQ(e->lineEditPowerOn->text(), "7E,30,0D");
    EXPECT_EQ(e->comboBoxBaudrate->currentText(), "9600");
    // The typed name picks the group, not the entry that was loaded. Alpha is shown, but the save
    // goes to group 2 because Beta is there.
    e->comboBoxName->setEditText("Beta");
    e->lineEditPowerOn->setText("55");
    e->pushButtonSave->click();
    EXPECT_EQ(Dat("2/Name"), "Beta");
    EXPECT_EQ(Dat("2/PowerOn"), "55");
    // A save must not rebuild the group from the form alone, or the support list would be lost.
    EXPECT_EQ(Dat("2/supportlist"), "B1");
    EXPECT_EQ(Dat("2/LenBit"), "0x07") << "hand-set serial bits stay";
    EXPECT_EQ(Dat("2/StopBit"), "0x02");
    EXPECT_EQ(g_nValidPjtNum, 5);
    EXPECT_EQ(e->comboBoxName->currentText(), "Beta");

    // copy: a new name while a model is shown
    e->comboBoxName->setCurrentIndex(3);  // Gamma
    // No model has this name, so the save makes group 6 from the codes on show. The support list
    // is not taken along and stays with Gamma.
    e->comboBoxName->setEditText("Gamma copy");
    e->pushButtonSave->click();
    EXPECT_EQ(Dat("6/Name"), "Gamma copy");
    EXPECT_EQ(Dat("6/HDMInput"), "04");
    EXPECT_EQ(Dat("6/CheckBit"), "0xC0");
    EXPECT_TRUE(Dat("6/supportlist").isEmpty());
    EXPECT_EQ(Dat("3/supportlist"), "G1 G2 G3");
    SaveArtifact(e.get(), "projector_editor_existing.png");

    // a model read with unknown parity or rate leaves those boxes as they were
    e->comboBoxName->setCurrentIndex(0);
    // The editor goes to entry 0 before the file is replaced, so that choosing entry 2 below is a
    // real change of index. Qt sends no currentIndexChanged when the index stays the same, and the
    // model would not be loaded.
    WriteDat(QString(kFourModels).replace("CheckBit=0x80", "CheckBit=0x40").replace("Baudrate=19200", "Baudrate=14400"));
    ReloadProjectorTable();
    // Both boxes get a position other than 0 first, so a reset to the empty choice would be
    // noticed.
    e->comboBoxBaudrate->setCurrentIndex(2);
    e->comboBoxCheckBit->setCurrentIndex(1);
    e->comboBoxName->setCurrentIndex(2);
    EXPECT_EQ(e->comboBoxBaudrate->currentIndex(), 2);
    EXPECT_EQ(e->comboBoxCheckBit->currentIndex(), 1);
}

TEST_F(Projector, EditorRefusesWhatCannotBeReadBack) {
    WriteDat(kFourModels);
    auto e = Editor();
    // The whole file is compared after each refusal, which also catches a save that writes part of
    // a group before it finds the fault.
    const QString before = ReadTextFile(DatPath());
    const QString fill = GetLangStr(599);
    struct CASE {
        const char* name;
        QString model;
        // Positions in the two boxes, not values. 0 is the entry for nothing chosen.
        int baud, parity;
        QString on, off, rgb;
        QString expect;
    } cases[] = {
        {"no name", "", 4, 1, "01", "02", "", GetLangStr(764) + fill},
        {"new-model entry", GetLangStr(770), 4, 1, "01", "02", "", GetLangStr(764) + GetLangStr(405)},
        {"no rate", "M", 0, 1, "01", "02", "", GetLangStr(769) + GetLangStr(762)},
        {"no parity", "M", 4, 0, "01", "02", "", GetLangStr(769) + GetLangStr(763)},
        {"no power on", "M", 4, 1, "", "02", "", "Power On" + fill},
        {"no power off", "M", 4, 1, "01", "", "", "Power Off" + fill},
        {"name of 64 bytes", QString(64, 'x'), 4, 1, "01", "02", "", GetLangStr(764) + GetLangStr(2253)},
        {"name with slash", "HD/2", 4, 1, "01", "02", "", GetLangStr(764) + GetLangStr(2253)},
        {"code item not hex", "M", 4, 1, "0G", "02", "", "Power On" + GetLangStr(2255)},
        {"code of 32 bytes", "M", 4, 1, "01", "02", "'" + QString(31, 'R') + "':0D", "RGB Input" + GetLangStr(2255)},
    };
    // Every case sets all six inputs again, so nothing is carried over from the case before and
    // one fault alone decides the message. That message starts with the field and ends with the
    // reason.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        e->comboBoxName->setEditText(c.model);
        e->comboBoxBaudrate->setCurrentIndex(c.baud);
        e->comboBoxCheckBit->setCurrentIndex(c.parity);
        e->lineEditPowerOn->setText(c.on);
        e->lineEditPowerOff->setText(c.off);
        e->lineEditRGBInput->setText(c.rgb);
        e->pushButtonSave->click();
        EXPECT_EQ(e->labelStatus->text(), FormatErrorText(c.expect));
        EXPECT_EQ(ReadTextFile(DatPath()), before);
    }
    // a name of 63 bytes is taken
    e->comboBoxName->setEditText(QString(63, 'x'));
    // The last case left a code of 32 bytes in this box. The rate, the parity and the two required
    // codes it left are valid, so the name alone is tested.
    e->lineEditRGBInput->clear();
    e->pushButtonSave->click();
    EXPECT_EQ(e->labelStatus->text(), Green(479));
    EXPECT_EQ(Dat("5/Name"), QString(63, 'x'));
}

TEST_F(Projector, EditorRefusesAThirtyThirdModel) {
    QString dat;
    for (int i = 1; i <= 32; ++i)
        dat += QString("[%1]\nName=M%1\nCheckBit=0x00\nLenBit=0x00\nStopBit=0x00\nBaudrate=9600\nPowerOn=01\nPowerOff=02\n").arg(i);
    WriteDat(dat);
    auto e = Editor();
    // Makes sure that all 32 groups were read. With fewer in the table, the refusal below would
    // not be about the limit.
    ASSERT_EQ(g_nValidPjtNum, 32);
    e->comboBoxName->setEditText("M33");
    FillRequired(e.get());
    e->pushButtonSave->click();
    EXPECT_EQ(e->labelStatus->text(), Red(2254));
    EXPECT_FALSE(ReadTextFile(DatPath()).contains("M33"));
    // overwriting one of the 32 still works
    e->comboBoxName->setEditText("M32");
    // The refused save left the form filled, so M32 gets the codes meant for M33: its PowerOn
    // changes from 01 to the three-item code. The limit applies to new names only.
    e->pushButtonSave->click();
    EXPECT_EQ(e->labelStatus->text(), Green(479));
    EXPECT_EQ(Dat("32/PowerOn"), "0D:0A:'PWR ON'");
}

TEST_F(Projector, DeleteRenumbersAndKeepsEveryKey) {
    WriteDat(kFourModels);
    SetProjector page;
    auto e = Editor();
    // nothing chosen
    e->pushButtonDelete->click();
    EXPECT_EQ(e->labelStatus->text(), FormatErrorText(GetLangStr(769) + GetLangStr(764)));
    // the confirmation's default is Cancel: a prompt that answers with it deletes nothing
    CRecordingPrompt defaults;
    // Records the question and answers with its default. The prompt is a local object, so the
    // fixture's own is put back below, and the real delete needs that one to get its confirmation.
    Plat_SetPrompt(&defaults);
    e->comboBoxName->setCurrentIndex(2);
    e->pushButtonDelete->click();
    EXPECT_EQ(Dat("4/Name"), "Delta");
    ASSERT_EQ(defaults.Entries().size(), 1u);
    EXPECT_EQ(defaults.Entries()[0].text, GetLangStr(772));
    Plat_SetPrompt(&prompt);

    e->comboBoxName->setCurrentIndex(2);  // Beta
    e->pushButtonDelete->click();
    EXPECT_EQ(e->labelStatus->text(), FormatOkText(GetLangStr(760) + GetLangStr(771)));
    EXPECT_EQ(g_nValidPjtNum, 3);
    const QStringList groups = CIniFile(DatPath()).ChildGroups();
    // ChildGroups follows the order in the file, not the numbers. [2] now stands behind [3], but
    // the numbers still run from 1 to 3 without a gap.
    EXPECT_EQ(groups, QStringList({"1", "3", "2"})) << "group 4 is gone";
    EXPECT_EQ(Dat("1/Name"), "Alpha");
    EXPECT_EQ(Dat("1/supportlist"), "A1 A2");
    // Gamma moves from 3 to 2 and Delta from 4 to 3. The whole group has to move, including keys
    // the editor doesn't show, or a support list would end up with the wrong model.
    EXPECT_EQ(Dat("2/Name"), "Gamma");
    EXPECT_EQ(Dat("2/supportlist"), "G1 G2 G3");
    EXPECT_EQ(Dat("2/Baudrate"), "115200");
    EXPECT_EQ(Dat("2/CheckBit"), "0xC0");
    EXPECT_EQ(Dat("2/HDMInput"), "04");
    EXPECT_EQ(Dat("3/Name"), "Delta");
    EXPECT_EQ(Dat("3/LenBit"), "0x08") << "the serial bits stay as read";
    EXPECT_EQ(Dat("3/StopBit"), "0x01");
    EXPECT_EQ(Dat("3/PowerOff"), "0B");
    EXPECT_EQ(e->comboBoxName->currentIndex(), 1);
    EXPECT_EQ(page.comboModel->count(), 3);
    EXPECT_EQ(page.comboModel->currentText(), "Alpha");

    // the support list opened afterwards numbers the remaining models
    projectorSupportList list;
    const QString text = list.textBrowserSupportList->toPlainText();
    // Delta has no supportlist key and is still listed, with an empty value.
    EXPECT_EQ(text, "[1]\nName=Alpha\nSupportList=A1 A2\n[2]\nName=Gamma\nSupportList=G1 G2 G3\n"
                    "[3]\nName=Delta\nSupportList=");
    list.show();
    SaveArtifact(&list, "projector_support_list.png");
}

TEST_F(Projector, DeletingTheOnlyModelLeavesAnEmptyFile) {
    // Cuts the fixture text just before the second group, which leaves Alpha alone.
    WriteDat(QString(kFourModels).left(QString(kFourModels).indexOf("[2]")));
    auto e = Editor();
    ASSERT_EQ(g_nValidPjtNum, 1);
    e->comboBoxName->setCurrentIndex(1);
    e->pushButtonDelete->click();
    EXPECT_EQ(g_nValidPjtNum, 0);
    EXPECT_TRUE(CIniFile(DatPath()).ChildGroups().isEmpty());
    // Only the new-model entry remains, and the status is the same text 759 that the page shows
    // when there is no file.
    EXPECT_EQ(e->comboBoxName->count(), 1);
    EXPECT_EQ(e->labelStatus->text(), Red(759));
    projectorSupportList empty;
    EXPECT_TRUE(empty.textBrowserSupportList->toPlainText().isEmpty());
    // a model saved afterwards is group 1
    e->comboBoxName->setEditText("Fresh");
    FillRequired(e.get());
    e->pushButtonSave->click();
    // The next number comes from the count, so it starts again at 1 after the last model is gone.
    EXPECT_EQ(Dat("1/Name"), "Fresh");
    EXPECT_EQ(g_nValidPjtNum, 1);
}

TEST_F(Projector, FailedWriteIsNotReportedAsSaved) {
    WriteDat(kFourModels);
    auto e = Editor();
    const QString before = ReadTextFile(DatPath());
    // Makes every write through CIniFile fail. The hook is static and outlives this test unless it
    // is cleared, which happens below.
    CIniFile::SetWriteFault([](const QString&) { return true; });
    e->comboBoxName->setEditText("Epsilon");
    FillRequired(e.get());
    e->pushButtonSave->click();
    EXPECT_EQ(e->labelStatus->text(), Red(2252));
    e->comboBoxName->setCurrentIndex(1);
    e->pushButtonDelete->click();
    EXPECT_EQ(e->labelStatus->text(), Red(2252));
    EXPECT_EQ(ReadTextFile(DatPath()), before);
    // The count has to stay in step with the file: neither the failed save nor the failed delete
    // may change it.
    EXPECT_EQ(g_nValidPjtNum, 4);
    // and without projector.dat nothing is created
    CIniFile::SetWriteFault({});
    // The fault is lifted before this, so the missing file below is due to the editor's refusal to
    // create one and not to a blocked write.
    QFile::remove(DatPath());
    e->comboBoxName->setEditText("Epsilon");
    FillRequired(e.get());
    e->pushButtonSave->click();
    EXPECT_FALSE(QFile::exists(DatPath()));
}

TEST_F(Projector, LauncherOpensOnePageAtATime) {
    WriteDat(kFourModels);
    CAllPagesFactory pages;
    // The launcher gets its pages from this factory. The inner block destroys the launcher and its
    // pages before the factory is taken away and goes out of scope.
    Gui_SetPageFactory(&pages);
    {
        RiduDodizOvor w;
        w.DealWithSetProjector();
        ASSERT_FALSE(w.setProjector.isNull());
        EXPECT_TRUE(w.setProjector->isVisible());
        EXPECT_EQ(g_gui_bPageOpen, 1);
        // The projector page is still open, so no second page may be created and the pointer stays
        // null.
        w.DealWithSetAP();
        EXPECT_TRUE(w.setAP.isNull());
        w.setProjector->btCancel->click();
        EXPECT_EQ(g_gui_bPageOpen, 0);
        g_stCfgAP.showmenu = 2;
        w.DealWithSetAP();
        ASSERT_FALSE(w.setAP.isNull());
        EXPECT_TRUE(w.setAP->isVisible());
        // Both ways out, the cancel button above and a plain close here, have to clear the flag,
        // or no further page would open.
        w.setAP->close();
        EXPECT_EQ(g_gui_bPageOpen, 0);
    }
    Gui_SetPageFactory(nullptr);
}
