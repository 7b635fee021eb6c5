// The settings window offscreen: the generated form's names, kinds and
// button-group ids; loading every owned key into its widget and saving a
// changed widget back (memory and file line), Default, Default then Cancel;
// the unchanged-widget rule; visibility and enabling; the work-mode
// requests; the socket choice and multi-touch; the smart-pen page; the
// sleep-time write and its poll; the file choosers; tree and scroll
// navigation and every way out. Pages and variants go to tests/artifacts/.
#include "store/ConfigAccess.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "store/IniFile.h"
#include "store/LangBatch.h"
#include "store/Log.h"
#include "app/MainWindow.h"
#include "gui/PageFactory.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "devices/flash/FlashWriteBacks.h"
#include "devices/DeviceRequests.h"
#include "devices/EMCom.h"
#include "devices/HidCommands.h"
#include "devices/NewTouchHid.h"
#include "devices/OemHid.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "settings/IpLine.h"
#include "settings/SetConfigDetail.h"
#include "support/TestEnv.h"
#include "ui_SetConfig.h"

#include <cstdio>
#include <unistd.h>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Creates the folder first, because saving a pixmap does not create missing directories. A picture
// that can't be written marks the test as failed but lets it go on with the next one.
void Grab(QWidget* w, const QString& name) {
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    EXPECT_TRUE(w->grab().save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
}

// Reads a widget in the form KeyRows states it: a bool for check boxes and radio buttons, the
// index rather than the text for a combo box, the number for a slider, the text for the two kinds
// of edit. A widget of another kind gives an invalid QVariant.
QVariant ValueOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex();
    if (auto* s = qobject_cast<QSlider*>(w)) return s->value();
    if (auto* l = qobject_cast<QLineEdit*>(w)) return l->text();
    if (auto* ip = qobject_cast<ipLine*>(w)) return ip->text();
    return QVariant();
}

// Sets a widget as a user would leave it.
void SetValue(QWidget* w, const QVariant& v) {
    // QRadioButton is asked for before QAbstractButton, its base class, which would match it too.
    // The value is ignored here: a radio button is clicked, which checks it and unchecks the rest
    // of its group.
    if (auto* r = qobject_cast<QRadioButton*>(w)) {
        // a smart-pen group is enabled by its function; the user picks that first
        QWidget* g = r->parentWidget();
        while (g && !qobject_cast<QGroupBox*>(g)) g = g->parentWidget();
        // Null when the button has no group box above it; then nothing has to be switched.
        const bool was = g ? g->isEnabled() : true;
        // click() does nothing on a disabled button, and a button is disabled along with the group
        // box around it.
        if (g) g->setEnabled(true);
        r->click();
        // Puts the group's state back, so the save that follows sees the enabling the form itself
        // chose.
        if (g) g->setEnabled(was);
    }
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setChecked(v.toBool());
    else if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentIndex(v.toInt());
    else if (auto* s = qobject_cast<QSlider*>(w)) s->setValue(v.toInt());
    else if (auto* l = qobject_cast<QLineEdit*>(w)) l->setText(v.toString());
    else if (auto* ip = qobject_cast<ipLine*>(w)) ip->setText(v.toString().toLatin1().constData());
}

// Gives each test the state the program has before the window opens: test folders, a configuration
// file, loaded settings, a recording prompt and a fake clock. A window fills its widgets while it
// is constructed, so a test writes its keys with Fixture or Factory first and creates the
// SetConfigDetail afterwards.
class SetConfig : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        // A failed ASSERT in SetUp makes googletest skip the test body, while TearDown still runs;
        // TearDown must therefore work on a half-finished setup.
        ASSERT_EQ(SetConfigDirPath(), 0);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        user = env.UserConfigDir() + "/serverconfig.dat";
        factory = env.FactoryDir() + "/serverconfig.dat";
        Plat_SetPrompt(&prompt);
        Plat_SetClock(&clock);   // the threshold's 1000 ms pause passes at once
        // The pool, the page flag, the request flags and the support modes are globals that
        // outlive a test. They start empty or at 0, so that a request found later was made by the
        // test itself.
        Pool_ResetForTest();
        g_gui_bPageOpen = 0;
        g_nSwitchWorkModeReq = 0;
        g_nSwitchOEMWorkModeReq = 0;
        g_stWbHskInfo.supportMode = 0;
        g_nOEMSupportMode = 0;
        SetConfig_SetFileDialog(nullptr);
    }
    void TearDown() override {
        // The file-chooser test installs a lambda that refers to its own local variables, so it
        // must be gone before another window asks for a path.
        SetConfig_SetFileDialog(nullptr);
        // Clears the write fault here as well, so that a test which ended early can't make the
        // file writes of the next one fail.
        CIniFile::SetWriteFault(nullptr);
        Pool_ResetForTest();
        // The prompt and the clock are members of this fixture and die with it, so the global
        // pointers to them are reset first.
        Plat_SetPrompt(nullptr);
        Plat_SetClock(nullptr);
        g_gui_bPageOpen = 0;
    }
    // Writes keys into the user's file and reads the settings again.
    void Fixture(const std::vector<std::pair<const char*, QString>>& keys) {
        // Adds to the file instead of replacing it: keys written by an earlier call in the same
        // test stay until they are written again.
        CIniFile f(user);
        for (const auto& k : keys) f.SetValue(QString::fromLatin1(k.first), k.second);
        // The file must be written before the reload, which would otherwise bring back the old
        // values. An ASSERT in a helper leaves only the helper, so the test body goes on even
        // after a failure here.
        ASSERT_TRUE(f.Sync());
        ASSERT_EQ(Startup_LoadSettings(), 0);
        // The debug level in force is a variable of its own beside the settings, so it is set here
        // to match the file; a fixture with debuglevel 7 starts with g_nDebugLevel at 7.
        for (const auto& k : keys)
            if (QString::fromLatin1(k.first) == "COMMON/debuglevel") g_nDebugLevel = k.second.toInt();
    }
    // Keys of the factory file (the program folder's Config).
    void Factory(const std::vector<std::pair<const char*, QString>>& keys) {
        // Does not reload the settings, unlike Fixture. The values written here show once a test
        // clicks Default.
        CIniFile f(factory);
        for (const auto& k : keys) f.SetValue(QString::fromLatin1(k.first), k.second);
        ASSERT_TRUE(f.Sync());
    }
    // Opens the file anew on each call, so the answer is what was stored and not what the settings
    // hold in memory.
    QString UserValue(const char* key) const { return CIniFile(user).Value(QString::fromLatin1(key)); }
    // Puts a board with nothing but a number and a type into the pool. The number is fixed, and
    // the tests that add boards in a loop reset the pool first, so there is one board at a time.
    void AddBoard(int boardType) {
        CONNECTINFO c{};
        c.comNo = 601;
        c.boardType = boardType;
        HOTKEYINFO h{};
        FREQINFO f{};
        ASSERT_GE(g_cPool.AddToPool(c, h, f), 0);
    }
    CTestEnv env;
    QString user, factory;
    CRecordingPrompt prompt;
    CFakeClock clock;
};

// Looks a widget up by object name and type; W<QWidget> accepts a widget of whatever kind. A
// missing name is reported but does not stop the test, and the null pointer is returned, so a name
// used with this helper has to exist in the form.
template <class T>
T* W(SetConfigDetail& w, const char* name) {
    T* p = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(p, nullptr) << name;
    return p;
}
}  // namespace

// ---------------------------------------------------------------- the form

TEST_F(SetConfig, FormNamesKindsAndButtonGroupIds) {
    SetConfigDetail w;
    struct { const char* kind; std::vector<const char*> names; } kinds[] = {
        {"QTreeWidget", {"treeWidget"}},
        {"QStackedWidget", {"stackedWidget"}},
        {"QScrollArea", {"scrollArea", "scrollArea_2", "scrollArea_3", "scrollArea_4", "scrollArea_5", "scrollArea_6"}},
        {"ipLine", {"ipAddrInput", "macAddrInput", "tuioIpEdit"}},
        {"QSlider", {"slowLMDSlider", "smoothSlider", "sensitivitySlider", "stabilitySlider", "psThresholdSlider",
                     "emLMDSlider"}},
        {"QCheckBox", {"shortcurTestCheckBox", "mulInfraredTestCheckBox", "simulationShortcutCheckBox",
                       "linearTestCheckBox", "doubleClickCheckBox", "rightClickCheckBox", "logCheckBox",
                       "noDriverCalibrateCheckBox", "setProjectorCheckBox", "autoCopyCheckBox", "setImccCheckBox",
                       "sensitivityCheckBox", "multiStylusPenCheckBox", "openMTCheckBox", "comCheckBox", "usbCheckBox",
                       "hidCheckBox", "com1CheckBox", "com2CheckBox", "wirelessBox", "screenCheckBox",
                       "integratedMachineCheckBox", "writeBParamCheckBox", "lampCheckBox", "capPtTestCheckBox"}},
        {"QRadioButton", {"openFingerRadioBtn", "closeFingerRadioBtn", "closeRadioButton", "wheelRadioButton",
                          "centerKeyRadioButton", "uDiskRadioButton", "generalRadioButton", "SmartPenScanOpenButton",
                          "interactivePadRadioButton", "WindowsWhiteBoardRadioButton"}},
        {"QComboBox", {"startSoftwareComboBox", "apSettingBox", "maxConnectComboBox", "socketComboBox",
                       "touchModeComboBox", "netBoardComboBox", "emirComboBox", "tuioUseComboBox",
                       "calParmSavePosComboBox", "firmComboBox", "settingLanguageComboBox", "updateUseComboBox_3",
                       "FuctionListComboBox"}},
        {"QLineEdit", {"slowLMDLineEdit", "softwarePathLineEdit", "cloudPathLine", "stDeSanTimeEdit",
                       "noOpDoTimeEdit", "doScanEdit", "selectAppLineEdit", "portLineEdit", "ieee1LineEdit",
                       "penPressLineEdit", "penHeigthLineEdit", "forceScanLineEdit", "tuioPortLineEdit",
                       "spaceLineEdit", "heightLineEdit", "widthEdit"}},
        {"QPushButton", {"browseAppPathBtn", "cloudPathScanBtn", "burnnerButton", "selectAppScanBtn", "defaultBtn",
                         "okBtn", "cancelBtn", "applyBtn"}},
        {"QTabWidget", {"tabWidget"}},
        {"QGroupBox", {"testGroupBox", "otherGroupBox", "centralControlGroupBox", "burningGroupBox",
                       "hotkeyModeGroupBox", "updateGroupBox_2", "deviceControlGroupBox"}},
        {"QLabel", {"statusLabel", "mtStatusLabel", "label_33", "onLineUpdateeLabel_3", "tuioLabel"}},
    };
    for (const auto& k : kinds)
        for (const char* n : k.names) {
            // Asks for a plain QWidget so that a widget of the wrong kind is still found and
            // reported with its class. className() names the exact class, so a subclass of the
            // expected kind fails too.
            QWidget* p = w.findChild<QWidget*>(QString::fromLatin1(n));
            ASSERT_NE(p, nullptr) << n;
            EXPECT_STREQ(p->metaObject()->className(), k.kind) << n;
        }
    Ui::SetConfig* ui = w.Form();
    // The ids decide what is stored, so a changed id changes the meaning of existing files.
    // PPTNotationRadioButton has id 3 and SMARTPEN/PPTFuction stores 3; the writeSoft ids are
    // translated instead, ClearPageRadioButton with id 1 storing 14.
    struct { QButtonGroup* g; std::vector<std::pair<QAbstractButton*, int>> ids; } groups[] = {
        {ui->portButtonGroup, {{ui->generalRadioButton, 0}, {ui->uDiskRadioButton, 1}}},
        {ui->SmartPenScanButtonGroup, {{ui->SmartPenScanOpenButton, 0}, {ui->SmartPenScanCloseButton, 1}}},
        {ui->DevCtrlButtonGroup, {{ui->interactivePadRadioButton, 0}, {ui->AIORadioButton, 1}}},
        {ui->systemFuctionButtonGroup, {{ui->DrawSoftRadioButton, 0}, {ui->ESC_RadioButton, 3}}},
        {ui->PPTFuctionButtonGroup, {{ui->PPTBlackScreenRadioButton, 2}, {ui->PPTWhiteScreenRadioButton, 1},
                                     {ui->PPTNotationRadioButton, 3}, {ui->PPTFullScreenRadioButton, 0}}},
        {ui->writeSoftButtonGroup, {{ui->NewPageRadioButton, 0}, {ui->ClearPageRadioButton, 1},
                                    {ui->UndoRadioButton, 3}, {ui->EraseRadioButton, 5}}},
        {ui->interactivePadButtonGroup, {{ui->EnergySavingRadioButton, 0}, {ui->AloneListenRadioButton, 1},
                                         {ui->KidLockRadioButton, 2}, {ui->WhiteBoardRadioButton, 3},
                                         {ui->SilenceRadioButton, 4}}},
        {ui->AIOButtonGroup, {{ui->ProjectorOFFRadioButton, 0}, {ui->ProjectorOnRadioButton, 1},
                              {ui->WindowsWhiteBoardRadioButton, 2}, {ui->WindowsSilenceRadioButton, 3}}},
    };
    for (const auto& g : groups)
        for (const auto& b : g.ids) EXPECT_EQ(g.g->id(b.first), b.second) << b.first->objectName().toStdString();
    // tree: six pages with 9, 13, 3, 6, 1, 6 children; pages 2, 3, 4 hidden
    const int children[6] = {9, 13, 3, 6, 1, 6};
    // Other tests pick tree items by their index, such as child 3 of page 1, so a child added or
    // removed here shifts what they select.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ui->treeWidget->topLevelItem(i)->childCount(), children[i]);
    for (int i : {2, 3, 4}) EXPECT_TRUE(ui->treeWidget->topLevelItem(i)->isHidden());
    EXPECT_EQ(ui->firmComboBox->count(), 26);
    EXPECT_EQ(ui->firmComboBox->itemText(0), "Edition 1");
    EXPECT_EQ(ui->settingLanguageComboBox->count(), 25);
    // The window is not shown, and isVisible() would be false for every widget in it; isVisibleTo
    // tells whether the box would appear once the window does.
    EXPECT_FALSE(ui->autoCopyCheckBox->isVisibleTo(&w));
    EXPECT_EQ(w.size(), QSize(800, 507));
}

TEST_F(SetConfig, SetupAloneLeavesTheFormsOwnState) {
    // Runs setupUi on an empty window without SetConfigDetail, so no setting is loaded and the
    // values are those the generated form carries by itself.
    QMainWindow bare;
    Ui::SetConfig ui;
    ui.setupUi(&bare);
    EXPECT_TRUE(ui.closeRadioButton->isChecked());
    EXPECT_TRUE(ui.generalRadioButton->isChecked());
    EXPECT_EQ(ui.slowLMDSlider->value(), 1);
    EXPECT_EQ(ui.emLMDSlider->value(), 1);
    EXPECT_EQ(ui.tabWidget->currentWidget(), ui.tab_2);
    EXPECT_EQ(ui.forceScanLineEdit->text(), "0");
    EXPECT_EQ(ui.stackedWidget->currentIndex(), 0);
    // A slider clamps what it is given, so a stored threshold below 300 or above 3000 can't be
    // shown as it is. The thresholds used in these tests, 500 to 1500, lie inside the range.
    EXPECT_EQ(ui.psThresholdSlider->minimum(), 300);
    EXPECT_EQ(ui.psThresholdSlider->maximum(), 3000);
    EXPECT_EQ(ui.sensitivitySlider->maximum(), 254);
}

TEST_F(SetConfig, EveryTextComesFromLangDatInBothLanguages) {
    for (const char* code : {"ENG", "CHS"}) {
        // Set before the window is created, because the texts are fetched while it is being built.
        g_strLangCode = QString::fromLatin1(code);
        SetConfigDetail w;
        // GetLangStr gives "0" for an id it can't find, so a text of "0" marks a missing string.
        // Line edits are left out of the search, since "0" is an ordinary value there, as in
        // forceScanLineEdit.
        QStringList zero;
        for (QWidget* c : w.findChildren<QWidget*>()) {
            if (w.Form()->page_4->isAncestorOf(c)) continue;   // built-in texts only
            QStringList texts;
            if (auto* b = qobject_cast<QAbstractButton*>(c)) texts << b->text();
            if (auto* l = qobject_cast<QLabel*>(c)) texts << l->text();
            if (auto* g = qobject_cast<QGroupBox*>(c)) texts << g->title();
            if (auto* cb = qobject_cast<QComboBox*>(c))
                for (int i = 0; i < cb->count(); ++i) texts << cb->itemText(i);
            for (const QString& t : texts)
                if (t == "0") zero << c->objectName();
        }
        // Tree items are not widgets, so findChildren does not return them and they need a walk of
        // their own.
        QTreeWidgetItemIterator it(w.Form()->treeWidget);
        for (; *it; ++it)
            if ((*it)->text(0) == "0") zero << "tree item";
        if (w.windowTitle() == "0") zero << "title";
        EXPECT_TRUE(zero.isEmpty()) << code << ": " << zero.join(", ").toStdString();
        if (QString(code) == "CHS") {
            EXPECT_EQ(w.Form()->okBtn->text(), GetLangStr(206));
        }
    }
    // The language code is global; later tests expect ENG.
    g_strLangCode = QStringLiteral("ENG");
}

// ---------------------------------------------------------------- load and save

namespace {
// One owned key: its fixture value, the widget it loads into with the value
// shown, the value the user leaves, and the file line that follows.
struct KEYROW {
    const char* key;
    const char* fixture;
    const char* widget;
    QVariant loaded;
    QVariant changed;   // for a radio button: the button named in widget is clicked
    // Null when the widget that shows the value is also the one changed. The radio rows name a
    // second button here, because a radio button can't be switched off by clicking it.
    const char* changedWidget;
    const char* stored;
};

// Shown and stored values can differ. totalconnect 2 appears as index 1, and index 2 is stored as
// 3. scantype 7 becomes 3 when comCheckBox is cleared, so that box stands for the 4 in the sum.
// WriteSoft 9 checks UndoRadioButton, and a click on ClearPageRadioButton stores 14.
std::vector<KEYROW> KeyRows() {
    return {
        {"COMMON/hotkeytestpage", "1", "shortcurTestCheckBox", true, false, nullptr, "0"},
        {"COMMON/simulatehotkey", "1", "simulationShortcutCheckBox", true, false, nullptr, "0"},
        {"COMMON/lineartest", "0", "linearTestCheckBox", false, true, nullptr, "1"},
        {"COMMON/multiirtest", "0", "mulInfraredTestCheckBox", false, true, nullptr, "1"},
        {"COMMON/enabletouch", "1", "openFingerRadioBtn", true, true, "closeFingerRadioBtn", "0"},
        {"COMMON/slowsmoothLMD", "4", "slowLMDSlider", 4, 7, nullptr, "7"},
        {"COMMON/howtostartapp", "0", "startSoftwareComboBox", 1, 3, nullptr, "3"},
        {"COMMON/debuglevel", "6", "logCheckBox", true, false, nullptr, "0"},
        {"NoDriverCalibrate/showmenu", "1", "noDriverCalibrateCheckBox", true, false, nullptr, "0"},
        {"AP/showmenu", "0", "apSettingBox", 0, 2, nullptr, "2"},
        {"COMMON/rover", "1", "wheelRadioButton", true, true, "centerKeyRadioButton", "2"},
        {"COMMON/doubleclick", "1", "doubleClickCheckBox", true, false, nullptr, "0"},
        {"COMMON/rightclick", "0", "rightClickCheckBox", false, true, nullptr, "1"},
        {"MT/configduplicate", "1", "autoCopyCheckBox", true, false, nullptr, "0"},
        {"Projector/showmenu", "0", "setProjectorCheckBox", false, true, nullptr, "1"},
        {"Imcc/showmenu", "0", "setImccCheckBox", false, true, nullptr, "1"},
        {"COMMON/PHD", "2", "smoothSlider", 2, 4, nullptr, "4"},
        {"IRPARAM/LMD", "80", "sensitivitySlider", 80, 200, nullptr, "200"},
        {"IRPARAM/WDD", "10", "stabilitySlider", 10, 50, nullptr, "50"},
        {"PSPARAM/threshold", "500", "psThresholdSlider", 500, 1500, nullptr, "1500"},
        {"EMPARAM/LMD", "2", "emLMDSlider", 2, 5, nullptr, "5"},
        {"COMMON/usemergemode", "0", "touchModeComboBox", 0, 1, nullptr, "1"},
        {"COMMON/supportMultiStylusPen", "0", "multiStylusPenCheckBox", false, true, nullptr, "1"},
        {"COMMON/portable", "1", "uDiskRadioButton", true, true, "generalRadioButton", "0"},
        {"MT/enableMT", "0", "openMTCheckBox", false, true, nullptr, "1"},
        {"MT/mtpenpressure", "17000", "penPressLineEdit", "17000", "16000", nullptr, "16000"},
        {"MT/mtpenwidth", "21", "penWidthLineEdit", "21", "25", nullptr, "25"},
        {"MT/mtpenheight", "22", "penHeigthLineEdit", "22", "26", nullptr, "26"},
        {"COMMON/totalconnect", "2", "maxConnectComboBox", 1, 2, nullptr, "3"},
        {"COMMON/IEEE1", "5", "ieee1LineEdit", "5", "6", nullptr, "6"},
        {"COMMON/IEEE2", "7", "ieee2LineEdit", "7", "8", nullptr, "8"},
        {"EMIRPARAM/emirtogether", "1", "emirComboBox", 1, 0, nullptr, "0"},
        {"LAN/enableLan", "1", "netBoardComboBox", 1, 2, nullptr, "2"},
        {"LAN/port", "5000", "portLineEdit", "5000", "6000", nullptr, "6000"},
        {"LAN/IP", "192.168.1.20", "ipAddrInput", "192.168.1.20", "10.0.0.7", nullptr, "10.0.0.7"},
        {"LAN/mac", "00-1A-2B-3C-4D-5E", "macAddrInput", "00-1A-2B-3C-4D-5E", "0A-0B-0C-0D-0E-FF", nullptr,
         "0A-0B-0C-0D-0E-FF"},
        {"SCANSET/scantype", "7", "comCheckBox", true, false, nullptr, "3"},
        {"SCANSET/wireless", "0", "wirelessBox", false, true, nullptr, "1"},
        {"SCANSET/com12", "1", "com1CheckBox", true, false, nullptr, "0"},
        {"SCANSET/specialcom", "3", "forceScanLineEdit", "3", "5", nullptr, "5"},
        {"CAPPARAM/sensivity", "0", "sensitivityCheckBox", false, true, nullptr, "1"},
        {"TUIO/port", "3333", "tuioPortLineEdit", "3333", "3334", nullptr, "3334"},
        {"TUIO/IP", "127.0.0.1", "tuioIpEdit", "127.0.0.1", "127.0.0.2", nullptr, "127.0.0.2"},
        {"TUIO/enabletuio", "1", "tuioUseComboBox", 1, 0, nullptr, "0"},
        {"CalibrateParm/savePos", "0", "calParmSavePosComboBox", 0, 1, nullptr, "1"},
        {"SCANSET/centralctrltype", "1", "integratedMachineCheckBox", true, false, nullptr, "0"},
        {"UPDATE/enableupdate", "0", "updateUseComboBox_3", 0, 1, nullptr, "1"},
        {"SMARTPEN/PenFuction", "0", "FuctionListComboBox", 0, 2, nullptr, "2"},
        {"SMARTPEN/WriteSoft", "9", "UndoRadioButton", true, true, "ClearPageRadioButton", "14"},
        {"SMARTPEN/SystemFuction", "1", "ALT_F4_RadioButton", true, true, "F5_RadioButton", "2"},
        {"SMARTPEN/PPTFuction", "0", "PPTFullScreenRadioButton", true, true, "PPTNotationRadioButton", "3"},
        {"SMARTPEN/Pad", "0", "EnergySavingRadioButton", true, true, "KidLockRadioButton", "2"},
        {"SMARTPEN/AIO", "0", "ProjectorOFFRadioButton", true, true, "WindowsSilenceRadioButton", "3"},
    };
}
}  // namespace

TEST_F(SetConfig, EveryOwnedKeyLoadsSavesAndResets) {
    const auto rows = KeyRows();
    // The three extra keys bring the multi-touch and TUIO parts into use. With usesocket 1 the
    // window would switch multi-touch off and leave the pen values unread, and the MT rows would
    // fail.
    std::vector<std::pair<const char*, QString>> fx = {{"MT/showMTMenu", "1"}, {"TUIO/showtuiomenu", "1"},
                                                       {"COMMON/usesocket", "0"}};
    // All rows go into one file and one window, so a widget wired to another row's key shows up as
    // a wrong value in one of the two.
    for (const auto& r : rows) fx.push_back({r.key, QString::fromLatin1(r.fixture)});
    Fixture(fx);
    SetConfigDetail w;
    // Every loaded value is checked before the first change, because changing one widget can
    // switch others.
    for (const auto& r : rows) EXPECT_EQ(ValueOf(W<QWidget>(w, r.widget)), r.loaded) << r.key;
    // The order of the rows counts: a click on generalRadioButton can set openMTCheckBox again
    // from the setting, so the COMMON/portable row stands before the MT/enableMT row. In the
    // reverse order the click could undo the change to the box.
    for (const auto& r : rows) SetValue(W<QWidget>(w, r.changedWidget ? r.changedWidget : r.widget), r.changed);
    w.Form()->applyBtn->click();
    for (const auto& r : rows) EXPECT_EQ(UserValue(r.key), QString::fromLatin1(r.stored)) << r.key;
    // the in-memory values follow the file
    EXPECT_EQ(g_stCfgCommon.enabletouch, 0);
    // scantype went from 7 to 3, which is the COM part switched off.
    EXPECT_EQ(g_stCfgScanSet.scanCom, 0);
    // The last pair of the address typed in, FF, has to arrive as a number and not as text.
    EXPECT_EQ(g_stCfgLan.mac[5], 0xFF);
    EXPECT_EQ(g_nDebugLevel.load(), 0);
    EXPECT_EQ(g_stCfgSmartPen.WriteSoft, 14);
    // A failed save puts up a message, so an empty list also means that none was reported.
    EXPECT_TRUE(prompt.Entries().empty());

    // Default, then Apply: the factory value of every key is stored.
    const CIniFile fac(factory);
    w.Form()->defaultBtn->click();
    w.Form()->applyBtn->click();
    for (const auto& r : rows) {
        bool found = false;
        // found tells a missing key from an empty value. A key the factory file lacks has no value
        // to compare with and is passed over.
        const QString want = fac.Value(QString::fromLatin1(r.key), QString(), &found);
        if (found) {
            EXPECT_EQ(UserValue(r.key), want) << r.key;
        }
    }
}

TEST_F(SetConfig, UnchangedWidgetsStoreNothing) {
    // values the form cannot show
    Fixture({{"COMMON/totalconnect", "4"}, {"COMMON/debuglevel", "7"}, {"AP/showmenu", "5"},
             {"COMMON/usemergemode", "9"}, {"SMARTPEN/SystemFuction", "7"}, {"COMMON/slowsmoothLMD", "15"},
             {"LAN/enableLan", "3"}, {"MT/mtpenpressure", "99999"}});
    SetConfigDetail w;
    // This pair shows what the test guards against: the slider stops at 10 while the setting is
    // 15. A save that simply copied all widgets would turn 15 into 10 without the user having
    // touched it.
    EXPECT_EQ(w.Form()->slowLMDSlider->value(), 10);       // clamped
    EXPECT_EQ(w.Form()->slowLMDLineEdit->text(), "15");    // as stored
    EXPECT_FALSE(w.Form()->systemFuctionButtonGroup->checkedButton());
    // Toggled rather than set, so that it is a change whatever the factory file holds; the check
    // on rightclick below compares file and memory for the same reason.
    w.Form()->rightClickCheckBox->toggle();                // one real change
    w.Form()->applyBtn->click();
    EXPECT_EQ(g_stCfgCommon.totalconnect, 4);
    EXPECT_EQ(g_nDebugLevel.load(), 7);
    EXPECT_EQ(g_stCfgAP.showmenu, 5);
    EXPECT_EQ(g_stCfgCommon.usemergemode, 9);
    EXPECT_EQ(g_stCfgSmartPen.SystemFuction, 7);
    EXPECT_EQ(g_stCfgCommon.slowsmoothLMD, 15);
    EXPECT_EQ(g_stCfgLan.enableLan, 3);
    EXPECT_EQ(g_stCfgMT.mtpenpressure, 99999);
    EXPECT_EQ(UserValue("COMMON/totalconnect"), "4");
    EXPECT_EQ(UserValue("COMMON/rightclick"), g_stCfgCommon.rightclick ? "1" : "0");
    // a second Apply compares with what the first one stored
    w.Form()->rightClickCheckBox->toggle();
    // Two toggles leave the box as the first Apply stored it. A window that still compared with
    // the values from its opening would take this for a change and overwrite the 5 set below.
    w.Form()->rightClickCheckBox->toggle();
    const int right = g_stCfgCommon.rightclick;
    g_stCfgCommon.rightclick = 5;   // changed elsewhere meanwhile: the form leaves it
    w.Form()->applyBtn->click();
    EXPECT_EQ(g_stCfgCommon.rightclick, 5);
    // The 5 is not a value the check box can produce, so the setting gets its former value back.
    g_stCfgCommon.rightclick = right;
}

TEST_F(SetConfig, LineEditsKeepTheirSettingWhenEmptyOrOutOfRange) {
    // usesocket 0 matters for the pen width: with 1 the save does not read the pen edits at all,
    // and the empty text would keep 20 for the wrong reason.
    Fixture({{"MT/showMTMenu", "1"}, {"COMMON/usesocket", "0"}, {"MT/mtpenwidth", "20"}, {"LAN/port", "5000"},
             {"TUIO/port", "3333"}, {"TUIO/enabletuio", "0"}, {"SCANSET/specialcom", "2"}, {"COMMON/IEEE1", "4"}});
    // setting points at the live variable, so the loop after the save reads the new value through
    // it. Four of the rows expect the fixture's number back; only the TUIO port takes what was
    // typed, going from 3333 to 0.
    struct { const char* edit; const char* text; const int* setting; int want; } cases[] = {
        {"penWidthLineEdit", "", &g_stCfgMT.mtpenwidth, 20},          // empty: -99 keeps
        {"ieee1LineEdit", "x1", &g_stCfgCommon.IEEE1, 4},             // not a number
        {"portLineEdit", "65536", &g_stCfgLan.port, 5000},            // above 65535 keeps the old port
        {"tuioPortLineEdit", "0", &g_stCfgTUIO.port, 0},              // 0 is stored
        {"forceScanLineEdit", "", &g_stCfgScanSet.specialcom, 2},
    };
    SetConfigDetail w;
    for (const auto& c : cases) W<QLineEdit>(w, c.edit)->setText(c.text);
    // Calls the save itself, so the window stays open and no button is involved.
    w.ManageParamSave();
    for (const auto& c : cases) EXPECT_EQ(*c.setting, c.want) << c.edit;
}

TEST_F(SetConfig, VisibilityAndEnablingFollowTheSettings) {
    // A case lists just the widgets it is about; an empty list means that nothing of that sort is
    // checked.
    struct CASE {
        const char* name;
        std::vector<std::pair<const char*, QString>> keys;
        int boardType;   // -1 no board
        std::vector<std::pair<const char*, bool>> visible;
        std::vector<std::pair<const char*, bool>> enabled;
    } cases[] = {
        {"socket 1 hides MT", {{"COMMON/usesocket", "1"}, {"MT/showMTMenu", "1"}, {"COMMON/manufacture", "1"}}, -1,
         {{"mtGroupBox", false}, {"shortcutKeyGroupBox", false}, {"advanceParamGroupBox", false}}, {}},
        {"socket 2 shows MT", {{"COMMON/usesocket", "2"}, {"MT/showMTMenu", "1"}, {"MT/enableMT", "0"}}, -1,
         {{"mtGroupBox", true}}, {{"penPressLineEdit", true}, {"penWidthLineEdit", true}}},
        {"edition 10, IR multi-touch board",
         {{"COMMON/manufacture", "10"}, {"MT/showMTMenu", "0"}, {"COMMON/usesocket", "0"}}, 8,
         {{"shortcutKeyGroupBox", true}, {"advanceParamGroupBox", true}, {"mtGroupBox", false}}, {}},
        {"AP off", {{"AP/showmenu", "0"}}, -1, {}, {{"cloudPathScanBtn", false}, {"cloudPathLine", false}}},
        {"AP external", {{"AP/showmenu", "2"}}, -1, {}, {{"cloudPathScanBtn", true}, {"cloudPathLine", true}}},
        {"LAN by MAC", {{"LAN/enableLan", "2"}}, -1, {},
         {{"macAddrInput", true}, {"ipAddrInput", false}, {"portLineEdit", false}}},
        {"LAN by IP", {{"LAN/enableLan", "1"}}, -1, {},
         {{"macAddrInput", false}, {"ipAddrInput", true}, {"portLineEdit", true}}},
        {"TUIO off, menu hidden", {{"TUIO/enabletuio", "0"}, {"TUIO/showtuiomenu", "0"}}, -1,
         {{"tuioGroupBox", false}}, {{"tuioIpEdit", false}, {"tuioPortLineEdit", false}}},
        {"portable", {{"COMMON/portable", "1"}}, -1, {}, {{"openMTCheckBox", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pool_ResetForTest();
        if (c.boardType >= 0) AddBoard(c.boardType);
        // The file keeps the keys of the cases before, so a case has to name each key its checks
        // depend on. The edition 10 case, for instance, sets usesocket back to 0 after the 2 of
        // the case above it.
        Fixture(c.keys);
        SetConfigDetail w;
        for (const auto& v : c.visible) {
            // isHidden() reads the widget's own flag. The window is never shown here, so
            // isVisible() would say no for all of them.
            EXPECT_EQ(!W<QWidget>(w, v.first)->isHidden(), v.second) << v.first;
        }
        for (const auto& e : c.enabled) {
            QWidget* p = W<QWidget>(w, e.first);
            if (auto* ip = qobject_cast<ipLine*>(p)) {
                // the editor's fields carry the state
                const auto fields = ip->findChildren<QLineEdit*>();
                ASSERT_FALSE(fields.isEmpty());
                EXPECT_EQ(fields.first()->isEnabled(), e.second) << e.first;
            } else {
                EXPECT_EQ(p->isEnabled(), e.second) << e.first;
            }
        }
    }
    // The small slots switch the same widgets.
    Fixture({{"LAN/enableLan", "0"}, {"MT/enableMT", "1"}, {"COMMON/usesocket", "0"}});
    SetConfigDetail w;
    Ui::SetConfig* ui = w.Form();
    EXPECT_FALSE(ui->portLineEdit->isEnabled());
    // Index 1 is LAN by IP, which needs the port; no save is made, so the widgets must follow the
    // choice at once.
    ui->netBoardComboBox->setCurrentIndex(1);
    EXPECT_TRUE(ui->portLineEdit->isEnabled());
    ui->openMTCheckBox->setChecked(false);
    EXPECT_FALSE(ui->penPressLineEdit->isEnabled());
    // Portable use takes multi-touch away: the box is disabled while uDiskRadioButton is checked.
    // It was unchecked above, and going back to generalRadioButton both enables and checks it
    // again.
    ui->uDiskRadioButton->click();
    EXPECT_FALSE(ui->openMTCheckBox->isEnabled());
    ui->generalRadioButton->click();
    EXPECT_TRUE(ui->openMTCheckBox->isEnabled());
    EXPECT_TRUE(ui->openMTCheckBox->isChecked());   // MT/enableMT is 1
    ui->tuioUseComboBox->setCurrentIndex(1);
    EXPECT_TRUE(ui->tuioPortLineEdit->isEnabled());
    // without a touch device the MT status says so
    EXPECT_EQ(ui->mtStatusLabel->text(), FormatErrorText(GetLangStr(745)));
}

TEST_F(SetConfig, WorkModeRequests) {
    // S, W, M, OS and OW go, in this order, into the board's support mode, the current HID work
    // mode, COMMON/usemergemode, the OEM support mode and the last requested OEM work mode. The
    // fifth case reads: mode 5 in force, usemergemode 0, so HID mode 3 and OEM mode 1 are
    // requested.
    struct CASE {
        int S, W, M, OS, OW;
        int hid;   // requested HID work mode, -1 none
        int oem;   // requested OEM work mode, -1 none
    } cases[] = {
        {1, 3, 1, 9, 1, 5, -1},   // merge mode
        {1, 5, 1, 9, 1, -1, -1},  // already merging
        {1, 3, 2, 9, 1, 5, -1},   // special asked, board merges
        {2, 3, 2, 9, 1, 7, -1},   // special
        {0, 5, 0, 9, 2, 3, 1},    // raw coordinates: driver mode, OEM 1
        {0, 3, 0, 0, 3, -1, 1},   // OEM support 0 → OEM 1
        {0, 3, 1, 1, 1, -1, 2},   // OEM support 1 → OEM 2
        {0, 3, 0, 1, 2, -1, 1},   // ... and back to 1 in raw mode
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "S" << c.S << " W" << c.W << " M" << c.M << " OS" << c.OS);
        Pool_ResetForTest();
        // Without a board in the pool no request is made at all, as the end of this test shows.
        AddBoard(4);
        Fixture({{"COMMON/usemergemode", QString::number(c.M)}});
        g_stWbHskInfo.supportMode = c.S;
        g_nHidCurWorkMode = c.W;
        g_nOEMSupportMode = c.OS;
        g_nSwitchOEMWorkModeValue = c.OW;
        // Both flags are cleared for each case; a request left by the case before would otherwise
        // count as this one's.
        g_nSwitchWorkModeReq = 0;
        g_nSwitchOEMWorkModeReq = 0;
        SetConfigDetail w;
        w.ManageParamSave();
        // The value variable keeps its last content, so it counts only while the flag is 1;
        // otherwise the case is taken as having made no request, -1.
        EXPECT_EQ(g_nSwitchWorkModeReq.load() == 1 ? g_nSwitchWorkModeValue.load() : -1, c.hid);
        EXPECT_EQ(g_nSwitchOEMWorkModeReq.load() == 1 ? g_nSwitchOEMWorkModeValue.load() : -1, c.oem);
    }
    // no board: nothing requested
    Pool_ResetForTest();
    g_nSwitchWorkModeReq = 0;
    g_nSwitchOEMWorkModeReq = 0;
    // Mode 5 with usemergemode still 0 from the last case would ask for mode 3 if a board were
    // there, as in the fifth case. The missing board is thus the only reason for no request.
    g_nHidCurWorkMode = 5;
    SetConfigDetail w;
    w.ManageParamSave();
    EXPECT_EQ(g_nSwitchWorkModeReq.load(), 0);
    EXPECT_EQ(g_nSwitchOEMWorkModeReq.load(), 0);
    // SetUp does not reset this variable, so the test does it for those that follow.
    g_nHidCurWorkMode = -1;
}

TEST_F(SetConfig, SocketChoiceForcesMultiTouchOnlyWhenChanged) {
    struct CASE {
        const char* name;
        int socketLoaded, enableMT;
        int socketChosen;   // -1 left alone
        bool mtBox;         // openMTCheckBox as the user leaves it
        int wantMT;
    } cases[] = {
        {"left at 0, box off", 0, 1, -1, false, 0},
        {"left at 0, box on", 0, 0, -1, true, 1},
        {"left at 0, box untouched", 0, 0, -1, false, 0},
        {"changed to 0 re-checks", 2, 1, 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture({{"COMMON/usesocket", QString::number(c.socketLoaded)}, {"MT/enableMT", QString::number(c.enableMT)},
                 {"MT/showMTMenu", "1"}});
        SetConfigDetail w;
        // The socket is chosen before the box is unchecked. In the last case the box is therefore
        // off at the save, and the 1 that is stored comes from the save itself, not from the box.
        if (c.socketChosen >= 0) w.Form()->socketComboBox->setCurrentIndex(c.socketChosen);
        w.Form()->openMTCheckBox->setChecked(c.mtBox);
        w.ManageParamSave();
        EXPECT_EQ(g_stCfgMT.enableMT, c.wantMT);
        EXPECT_EQ(UserValue("MT/enableMT"), QString::number(c.wantMT));
    }
    // socket 1 at load: multi-touch goes off, the pen values are not read
    Fixture({{"COMMON/usesocket", "1"}, {"MT/enableMT", "1"}, {"MT/mtpenwidth", "20"}});
    EXPECT_EQ(g_stCfgMT.enableMT, 1);
    // The setting was 1 just before this line and is 0 just after it: constructing the window is
    // enough, no save is needed.
    SetConfigDetail w;
    EXPECT_EQ(g_stCfgMT.enableMT, 0);
    EXPECT_FALSE(w.Form()->openMTCheckBox->isChecked());
    // The typed 30 must not arrive, because the save skips the pen edits while the socket setting
    // is 1.
    w.Form()->penWidthLineEdit->setText("30");
    w.ManageParamSave();
    EXPECT_EQ(g_stCfgMT.mtpenwidth, 20);
}

// ---------------------------------------------------------------- smart-pen page

TEST_F(SetConfig, SmartPenChoicesFollowTheButtonsAndTabs) {
    // The function starts at 0 so that choosing 2 is a change; a combo box sends no signal when it
    // is set to the index it already has.
    Fixture({{"SMARTPEN/PenFuction", "0"}, {"SMARTPEN/DevCtrlChoose", "1"}, {"SMARTPEN/WriteSoft", "9"},
             {"SMARTPEN/scan", "1"}});
    SetConfigDetail w;
    Ui::SetConfig* ui = w.Form();
    EXPECT_TRUE(ui->UndoRadioButton->isChecked());
    ui->FuctionListComboBox->setCurrentIndex(2);
    EXPECT_TRUE(ui->writeSoftGroupBox->isEnabled());
    EXPECT_FALSE(ui->systemFuctionGroupBox->isEnabled());
    // The tree follows the list one place further down: function 2 selects child 3, function 3
    // selects child 4.
    EXPECT_EQ(ui->treeWidget->currentItem(), ui->treeWidget->topLevelItem(5)->child(3));
    // WriteSoft ids 0/1/3/5 store 3/14/9/10
    struct { QAbstractButton* b; int want; } writeSoft[] = {
        {ui->NewPageRadioButton, 3}, {ui->ClearPageRadioButton, 14}, {ui->UndoRadioButton, 9}, {ui->EraseRadioButton, 10}};
    // Runs while function 2 is chosen, because the buttons react to click() only when their group
    // is enabled.
    for (const auto& c : writeSoft) {
        c.b->click();
        EXPECT_EQ(w.CurWriteSoft(), c.want) << c.b->objectName().toStdString();
    }
    // the function list: 0..2 enable one group each, 3 the device control
    EXPECT_FALSE(ui->deviceControlGroupBox->isEnabled());
    EXPECT_TRUE(ui->interactivePadRadioButton->isHidden());
    ui->FuctionListComboBox->setCurrentIndex(3);
    EXPECT_FALSE(ui->interactivePadRadioButton->isHidden());
    EXPECT_TRUE(ui->deviceControlGroupBox->isEnabled());
    EXPECT_FALSE(ui->systemFuctionGroupBox->isEnabled());
    EXPECT_TRUE(ui->AIORadioButton->isChecked());
    EXPECT_EQ(ui->tabWidget->currentWidget(), ui->tab_2);
    EXPECT_EQ(ui->treeWidget->currentItem(), ui->treeWidget->topLevelItem(5)->child(4));
    // tab and radio in step
    ui->tabWidget->setCurrentIndex(0);
    EXPECT_TRUE(ui->interactivePadRadioButton->isChecked());
    EXPECT_EQ(w.CurDevCtlChoose(), 0);
    ui->AIORadioButton->click();
    EXPECT_EQ(ui->tabWidget->currentWidget(), ui->tab_2);
    EXPECT_EQ(w.CurDevCtlChoose(), 1);
    ui->KidLockRadioButton->click();
    ui->WindowsWhiteBoardRadioButton->click();
    EXPECT_EQ(w.CurPad(), 2);
    EXPECT_EQ(w.CurAIO(), 2);
    // Goes back to function 2 for one click, since the group is disabled under function 3. The
    // save with function 3 still stores 14, so the choice in a group not in use is kept.
    ui->FuctionListComboBox->setCurrentIndex(2);
    ui->ClearPageRadioButton->click();
    ui->FuctionListComboBox->setCurrentIndex(3);
    w.ManageParamSave();
    EXPECT_EQ(UserValue("SMARTPEN/WriteSoft"), "14");
    EXPECT_EQ(UserValue("SMARTPEN/PenFuction"), "3");
    EXPECT_EQ(UserValue("SMARTPEN/Pad"), "2");
    EXPECT_EQ(UserValue("SMARTPEN/AIO"), "2");
    // the scan switch acts in memory at the click, kept after Cancel
    ui->SmartPenScanCloseButton->click();
    EXPECT_EQ(g_stCfgSmartPen.scan, 0);
    ui->cancelBtn->click();
    EXPECT_EQ(g_stCfgSmartPen.scan, 0);
    // The click came after the save and reached memory only, so the file still has the fixture's
    // 1.
    EXPECT_EQ(UserValue("SMARTPEN/scan"), "1");
}

// ---------------------------------------------------------------- sleep-time write

TEST_F(SetConfig, SleepTimeWriteAndItsPoll) {
    AddBoard(8);
    SetConfigDetail w;
    Ui::SetConfig* ui = w.Form();
    // The test drives the advanced part of the page, which a board of type 8 has to bring up; it
    // stops here if that part is missing.
    ASSERT_TRUE(ui->advanceParamGroupBox->isVisibleTo(&w));
    auto status = [&] { return ui->statusLabel->text(); };
    // The first text of a message names the edit at fault, 733, 734 or 735 for the first, second
    // and third time. The second gives the reason: 599 for an empty edit, 852 for a number that is
    // too large, here 65536.
    struct { const char* t0; const char* t1; const char* t2; QString want; } refused[] = {
        {"10", "", "30", FormatErrorText(GetLangStr(734) + GetLangStr(599))},
        {"", "20", "30", FormatErrorText(GetLangStr(733) + GetLangStr(599))},
        {"10", "20", "", FormatErrorText(GetLangStr(735) + GetLangStr(599))},
        {"10", "65536", "30", FormatErrorText(GetLangStr(734) + GetLangStr(852))},
    };
    g_nSleepIntervalReq = 0;
    for (const auto& r : refused) {
        ui->noOpDoTimeEdit->setText(r.t0);
        ui->doScanEdit->setText(r.t1);
        ui->stDeSanTimeEdit->setText(r.t2);
        ui->burnnerButton->click();
        EXPECT_EQ(status(), r.want) << r.t0 << "/" << r.t1 << "/" << r.t2;
        // Refused input must leave no trace: no request for the device and no poll waiting for an
        // answer.
        EXPECT_EQ(GetSleepIntervalChanged(), 0);
        EXPECT_FALSE(w.PollTimer()->isActive());
    }
    ui->noOpDoTimeEdit->setText("10");
    ui->doScanEdit->setText("20");
    ui->stDeSanTimeEdit->setText("30");
    ui->burnnerButton->click();
    int times[3];
    // The three times must arrive in the order t0, t1, t2; distinct numbers make a swap visible.
    GetSleepIntervalParams(times);
    EXPECT_EQ(times[0], 10);
    EXPECT_EQ(times[1], 20);
    EXPECT_EQ(times[2], 30);
    EXPECT_EQ(GetSleepIntervalChanged(), 1);
    EXPECT_TRUE(w.PollTimer()->isActive());
    EXPECT_FALSE(ui->burnnerButton->isEnabled());
    EXPECT_EQ(status(), FormatOkText(GetLangStr(736)));
    // poll states: pending, then written / failed; a silent board fails at the cut-off
    struct { int state; QString want; bool ends; } polls[] = {
        {1, FormatOkText(GetLangStr(736)), false},
        {0, FormatOkText(GetLangStr(469) + GetLangStr(591)), true},
        {-1, FormatErrorText(GetLangStr(469) + GetLangStr(546)), true},
    };
    for (const auto& p : polls) {
        // The button stays disabled while a write is pending, so after the first state it has to
        // be enabled by hand for the next click to work.
        ui->burnnerButton->setEnabled(true);
        ui->burnnerButton->click();
        // Stands in for the device's answer. It is set after the click, which makes a request of
        // its own, and the slot is then called directly instead of waiting for the timer.
        g_nSleepIntervalReq = p.state;
        w.SlotTimerOut();
        EXPECT_EQ(status(), p.want) << p.state;
        EXPECT_EQ(w.PollTimer()->isActive(), !p.ends);
        EXPECT_EQ(ui->burnnerButton->isEnabled(), p.ends);
    }
    g_nSleepIntervalReq = 1;
    w.SlotCloseTimer();
    EXPECT_EQ(status(), FormatErrorText(GetLangStr(469) + GetLangStr(546)));
    EXPECT_FALSE(w.PollTimer()->isActive());
    EXPECT_TRUE(ui->burnnerButton->isEnabled());
    // the cut-off after an ended poll changes nothing
    ui->statusLabel->setText("x");
    w.SlotCloseTimer();
    EXPECT_EQ(status(), "x");
    // with short intervals the real timers give 546 for a board that never answers
    SetConfig_SetSleepWriteTimes(5, 60);
    ui->burnnerButton->click();
    // Puts a limit of 5000 ms on the loop, so that a poll that never ends shows up as a wrong
    // status text and not as a hang.
    QElapsedTimer t;
    t.start();
    while (w.PollTimer()->isActive() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(status(), FormatErrorText(GetLangStr(469) + GetLangStr(546)));
    // The times are not tied to one window, so the usual ones are put back for the windows created
    // later.
    SetConfig_SetSleepWriteTimes(1000, 120000);
    g_nSleepIntervalReq = 0;
}

// ---------------------------------------------------------------- file choosers

TEST_F(SetConfig, FileChoosersStorePathsThatFit) {
    // With AP/showmenu 0 cloudPathScanBtn would be disabled and its click would do nothing.
    Fixture({{"COMMON/manufacture", "10"}, {"AP/showmenu", "1"}});
    SetConfigDetail w;
    Ui::SetConfig* ui = w.Form();
    QString answer;
    std::vector<std::pair<QString, bool>> asked;
    // Takes the place of the dialog: it notes each question and returns whatever answer holds at
    // that moment, so the test sets answer before a click. An empty answer stands for a cancelled
    // dialog.
    SetConfig_SetFileDialog([&](QWidget*, const QString& start, bool native) {
        asked.push_back({start, native});
        return answer;
    });
    // The limits count bytes, not characters: this path has 11 characters but 15 bytes in UTF-8,
    // and it must come back unchanged.
    const QString app = QString::fromUtf8("/opt/白板/app");
    answer = app;
    ui->browseAppPathBtn->click();
    EXPECT_EQ(QString::fromUtf8(g_stCfgPath.appPath), app);
    EXPECT_EQ(ui->softwarePathLineEdit->text(), app);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].second);   // Qt's own dialog
    answer.clear();                  // cancel
    ui->browseAppPathBtn->click();
    EXPECT_EQ(QString::fromUtf8(g_stCfgPath.appPath), app);
    answer = "/opt/x/" + QString(300, 'a');   // does not fit 300 bytes
    ui->cloudPathScanBtn->click();
    EXPECT_EQ(prompt.Entries().size(), 1u);
    EXPECT_EQ(prompt.Entries()[0].text, GetLangStr(850));
    // "/opt/" has 5 bytes, so 251 more make 256, and the closing zero would need a 257th. With 250
    // the path has 255 bytes and fills the field exactly.
    answer = "/opt/" + QString(251, 'b');     // 256 bytes: too long for the 256-byte field
    ui->selectAppScanBtn->click();
    EXPECT_EQ(prompt.Entries().size(), 2u);
    EXPECT_TRUE(asked.back().second);         // the hotkey application uses the native dialog
    answer = "/opt/" + QString(250, 'b');     // 255 bytes fit
    ui->selectAppScanBtn->click();
    EXPECT_EQ(strlen(g_stCfgPath.VazozAppPath), 255u);
    // Still two messages, one for each path that was too long; the path that fits adds none.
    EXPECT_EQ(prompt.Entries().size(), 2u);
    // the file gets them only at a save
    EXPECT_NE(UserValue("PATH/appPath"), app);
    w.ManageParamSave();
    EXPECT_EQ(UserValue("PATH/appPath"), app);
}

// ---------------------------------------------------------------- Default, Cancel, failures

TEST_F(SetConfig, DefaultThenCancelPutsBackWhatWasInForce) {
    // Each factory value differs from the one the fixture sets below, so it can be seen which of
    // the two is in force. The language entry is there to show that Default followed by a way out
    // leaves the language alone.
    Factory({{"PSPARAM/threshold", "600"}, {"COMMON/totalconnect", "1"}, {"TUIO/enabletuio", "0"},
             {"COMMON/debuglevel", "0"}, {"LANGUAGE/Langtype", "1"}});
    Fixture({{"TUIO/enabletuio", "1"}, {"TUIO/port", "3335"}, {"PSPARAM/threshold", "900"},
             {"COMMON/debuglevel", "7"}, {"COMMON/rightclick", "0"}, {"COMMON/totalconnect", "4"}});
    // Read after the fixture is written; comparing the whole text later shows that neither Default
    // nor the way out wrote anything to the file.
    const QString before = ReadTextFile(user);
    const int lang = g_nLanguage;
    for (const char* way : {"cancel", "esc", "close"}) {
        SCOPED_TRACE(way);
        // A new window each time, on the same settings. A way out that failed to restore a value
        // would also spoil the start of the next round.
        SetConfigDetail w;
        w.show();
        // The window is created here without the main window, so the flag is raised by hand and
        // the way out has something to clear.
        g_gui_bPageOpen = 1;
        w.Form()->defaultBtn->click();
        EXPECT_EQ(g_stCfgPSParam.threshold, 600);
        EXPECT_EQ(g_stCfgCommon.totalconnect, 1);
        EXPECT_EQ(g_stCfgTUIO.enabletuio, 0);
        EXPECT_EQ(g_nDebugLevel.load(), 0);
        EXPECT_EQ(g_nPSThreshold.load(), 900);   // the boards keep theirs until a save
        if (QString(way) == "cancel") {
            w.Form()->cancelBtn->click();
        } else if (QString(way) == "esc") {
            // Sent straight to the window, so the test does not depend on keyboard focus, which an
            // offscreen window may not have.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&w, &esc);
        } else {
            w.close();
        }
        EXPECT_EQ(g_gui_bPageOpen, 0);
        EXPECT_EQ(g_stCfgTUIO.enabletuio, 1);
        EXPECT_EQ(g_stCfgTUIO.port, 3335);
        EXPECT_EQ(g_stCfgPSParam.threshold, 900);
        EXPECT_EQ(g_nPSThreshold.load(), 900);
        EXPECT_EQ(g_nDebugLevel.load(), 7);
        EXPECT_EQ(g_stCfgCommon.totalconnect, 4);
        EXPECT_EQ(g_nLanguage, lang);
        EXPECT_EQ(ReadTextFile(user), before);
    }
    // freed with Default pending, as at quit
    {
        // None of the three ways is used here; the destructor alone has to bring the old values
        // back.
        SetConfigDetail w;
        w.Form()->defaultBtn->click();
        EXPECT_EQ(g_stCfgCommon.totalconnect, 1);
    }
    EXPECT_EQ(g_stCfgCommon.totalconnect, 4);
    EXPECT_EQ(g_stCfgPSParam.threshold, 900);
}

TEST_F(SetConfig, OkAfterDefaultSavesAndSendsTheFactoryThreshold) {
    Factory({{"PSPARAM/threshold", "600"}, {"COMMON/totalconnect", "1"}});
    Fixture({{"PSPARAM/threshold", "900"}, {"COMMON/totalconnect", "4"}});
    AddBoard(2);   // a pressure board
    // Cleared first, so that the 1 found after OK is known to come from this save.
    g_anPSThresholdReq[0] = 0;
    SetConfigDetail w;
    w.show();
    g_gui_bPageOpen = 1;
    w.Form()->defaultBtn->click();
    w.Form()->okBtn->click();
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_EQ(UserValue("PSPARAM/threshold"), "600");
    EXPECT_EQ(UserValue("COMMON/totalconnect"), "1");
    // This is the value in force for the boards. It stayed at 900 after Default alone and follows
    // only now, with the save.
    EXPECT_EQ(g_nPSThreshold.load(), 600);
    EXPECT_EQ(g_anPSThresholdReq[0].load(), 1);   // sent to the pressure board
    // SetUp does not clear this request, so it is taken back here.
    g_anPSThresholdReq[0] = 0;
}

TEST_F(SetConfig, AFailedSaveIsShownAndTheLiveActionsStillRun) {
    Fixture({{"TUIO/enabletuio", "0"}});
    SetConfigDetail w;
    // Returning true makes the write fail, whatever the file. Installed after the window was
    // created, so that opening it is not affected.
    CIniFile::SetWriteFault([](const QString&) { return true; });
    g_nHidCurWorkMode = 5;
    AddBoard(4);
    g_nSwitchWorkModeReq = 0;
    w.Form()->rightClickCheckBox->toggle();
    w.Form()->applyBtn->click();
    CIniFile::SetWriteFault(nullptr);
    int failed = 0;
    // Counts just the message for a failed save: one Apply must give one message, however many
    // keys it wanted to store.
    for (const auto& e : prompt.Entries()) failed += e.text == GetLangStr(851);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(g_nSwitchWorkModeReq.load(), 1);   // touch mode 0: driver mode requested all the same
    EXPECT_EQ(g_nSwitchWorkModeValue.load(), 3);
    // Back to the value the other tests leave behind, since SetUp does not touch this variable.
    g_nHidCurWorkMode = -1;
}

// ---------------------------------------------------------------- navigation

TEST_F(SetConfig, TreeSelectionOutlinesOneGroupAndScrolls) {
    Fixture({{"MT/showMTMenu", "1"}, {"COMMON/usesocket", "0"}});
    SetConfigDetail w;
    w.show();
    Ui::SetConfig* ui = w.Form();
    // Collects the group boxes whose style sheet holds the 2px border, the mark of the selected
    // one. Comparing the whole list with a single name also shows that the group selected before
    // has lost its border.
    auto outlined = [&] {
        QStringList l;
        for (QGroupBox* g : ui->stackedWidget->findChildren<QGroupBox*>())
            if (g->styleSheet().contains("2px")) l << g->objectName();
        return l;
    };
    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(1)->child(3));
    EXPECT_EQ(ui->stackedWidget->currentIndex(), 1);
    EXPECT_EQ(outlined(), QStringList{"emirGroupBox"});
    // The item asks for position 390, but a scroll bar stops at its maximum, which depends on how
    // tall the contents come out with the fonts at hand.
    EXPECT_EQ(ui->scrollArea_2->verticalScrollBar()->value(),
              std::min(390, ui->scrollArea_2->verticalScrollBar()->maximum()));
    // A top-level item stands for its whole page: the first group is outlined, the page starts at
    // the top and the item opens.
    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(5));
    EXPECT_EQ(ui->stackedWidget->currentIndex(), 5);
    EXPECT_EQ(outlined(), QStringList{"SmartPenScanSwitchGroupBox"});
    EXPECT_EQ(ui->scrollArea_6->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(ui->treeWidget->topLevelItem(5)->isExpanded());
}

TEST_F(SetConfig, ScrollingSelectsTheChildOfThePage) {
    // Edition 1 without a board leaves the hotkey group and the advanced group out of page 0,
    // which the case at 541 relies on.
    Fixture({{"MT/showMTMenu", "1"}, {"COMMON/usesocket", "0"}, {"COMMON/manufacture", "1"}});
    SetConfigDetail w;
    w.show();
    Ui::SetConfig* ui = w.Form();
    QTreeWidget* tree = ui->treeWidget;
    // the slot is driven with the bar as sender, as a user's scrolling does
    auto scroll = [&](QScrollArea* area, int v) {
        // The maximum is raised before the value is set, because the bar would otherwise clamp
        // positions beyond the real height of the contents, such as 1500.
        QScrollBar* bar = area->verticalScrollBar();
        bar->setMaximum(2000);
        bar->setValue(v);
    };
    // A scroll bar sends a signal only when its value changes. The bar starts at 0, so the page 1
    // cases begin with 100 and ask for 0 afterwards.
    struct { QScrollArea* area; int page; int v; int child; } cases[] = {
        {ui->scrollArea_2, 1, 100, 1}, {ui->scrollArea_2, 1, 0, 0}, {ui->scrollArea_2, 1, 300, 2},
        {ui->scrollArea_2, 1, 800, 8}, {ui->scrollArea_2, 1, 1100, 10}, {ui->scrollArea_2, 1, 1265, 12},
        {ui->scrollArea, 0, 541, 8},     // no advanced group, no hotkey group: straight to "other"
        {ui->scrollArea, 0, 80, 1},
        {ui->scrollArea_6, 5, 200, 2}, {ui->scrollArea_6, 5, 460, 5},
    };
    for (const auto& c : cases) {
        scroll(c.area, c.v);
        EXPECT_EQ(tree->currentItem(), tree->topLevelItem(c.page)->child(c.child)) << c.page << "/" << c.v;
        EXPECT_EQ(ui->stackedWidget->currentIndex(), c.page);
    }
    // scrolling inside the range of the child the tracking chose last changes
    // nothing, even after a selection in the tree (which leaves the flags)
    ui->treeWidget->setCurrentItem(tree->topLevelItem(1)->child(0));
    scroll(ui->scrollArea_2, 1262);   // child 12 again: its flag is still set
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1)->child(0));
    // above the last range nothing happens
    scroll(ui->scrollArea_2, 1500);
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1)->child(0));
}

TEST_F(SetConfig, EveryWayOutClearsThePageFlagAndASecondChoiceOpensNothing) {
    RiduDodizOvor main;
    // Points at a local object, so it is set to null again before the test ends.
    g_pMainWindow = &main;
    main.SetConfigDialog();
    ASSERT_FALSE(main.setConfig.isNull());
    EXPECT_EQ(g_gui_bPageOpen, 1);
    // A QPointer turns null when its window is deleted, so the comparison after the second call
    // shows both that no other window was made and that the first one still lives.
    QPointer<SetConfigDetail> first = main.setConfig;
    main.SetConfigDialog();
    EXPECT_EQ(main.setConfig, first);
    const char* ways[] = {"ok", "cancel", "esc", "close"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        // The window opened above is still there and the flag is 1, and while it is 1 a further
        // call opens nothing. Clearing it by hand lets the loop open its own window.
        g_gui_bPageOpen = 0;
        main.SetConfigDialog();
        // Kept as a plain pointer and read again after the way out, so closing the window must not
        // delete it on the spot.
        SetConfigDetail* w = main.setConfig;
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        if (QString(way) == "ok") w->Form()->okBtn->click();
        else if (QString(way) == "cancel") w->Form()->cancelBtn->click();
        else if (QString(way) == "esc") {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w, &esc);
        } else w->close();
        EXPECT_EQ(g_gui_bPageOpen, 0);
        EXPECT_FALSE(w->isVisible());
    }
    // Lets posted events run while main still exists.
    QApplication::processEvents();
    g_pMainWindow = nullptr;
}

// ---------------------------------------------------------------- pictures and timings

TEST_F(SetConfig, PagesAndVariantsRendered) {
    // The pictures are meant for the eye: the test checks that each one is saved, not what it
    // shows.
    struct VARIANT {
        const char* name;
        std::vector<std::pair<const char*, QString>> keys;
        int boardType;
        int page;
        const char* item;   // group box to select, or null for the page
    } variants[] = {
        {"setconfig_mt_hidden", {{"MT/showMTMenu", "0"}}, -1, 1, nullptr},
        {"setconfig_mt_shown", {{"MT/showMTMenu", "1"}, {"COMMON/usesocket", "0"}}, -1, 1, nullptr},
        {"setconfig_advanced_type13", {{"COMMON/manufacture", "1"}}, 13, 0, nullptr},
        {"setconfig_shortcut_edition10", {{"COMMON/manufacture", "10"}}, -1, 0, nullptr},
        {"setconfig_lan_by_mac", {{"LAN/enableLan", "2"}, {"LAN/mac", "00-1A-2B-3C-4D-5E"}}, -1, 1, nullptr},
        {"setconfig_device_control", {{"SMARTPEN/PenFuction", "3"}, {"SMARTPEN/DevCtrlChoose", "0"}}, -1, 5, nullptr},
    };
    {
        SetConfigDetail w;
        w.show();
        QApplication::processEvents();
        Grab(&w, "setconfig_opened.png");
        // The contents of the scroll areas are drawn rather than the window, so a picture holds
        // the whole page and not just the part that fits on the screen.
        QWidget* contents[6] = {w.Form()->scrollAreaWidgetContents, w.Form()->scrollAreaWidgetContents_2,
                                w.Form()->scrollAreaWidgetContents_3, w.Form()->scrollAreaWidgetContents_4,
                                w.Form()->scrollAreaWidgetContents_5, w.Form()->scrollAreaWidgetContents_6};
        for (int i = 0; i < 6; ++i) {
            w.Form()->stackedWidget->setCurrentIndex(i);
            // The layout of a page that has just been switched to is settled by events, so they
            // are handled before the picture is taken.
            QApplication::processEvents();
            Grab(contents[i], QString("setconfig_page%1.png").arg(i));
        }
    }
    for (const auto& v : variants) {
        Pool_ResetForTest();
        if (v.boardType >= 0) AddBoard(v.boardType);
        Fixture(v.keys);
        SetConfigDetail w;
        w.show();
        w.Form()->stackedWidget->setCurrentIndex(v.page);
        QApplication::processEvents();
        // Goes from the page shown to its scroll area and on to the contents, which works for
        // whichever page the variant names.
        QWidget* contents = w.Form()->stackedWidget->currentWidget()->findChild<QScrollArea*>()->widget();
        Grab(contents, QString(v.name) + ".png");
    }
}

TEST_F(SetConfig, ATextBatchReadsLangDatOnce) {
    const QString lang = QString::fromLocal8Bit(g_szConfigPath) + "/lang.dat";
    const QString before = GetLangStr(652);
    // "0" would mean that id 652 is not in the file, and the comparisons below would say nothing.
    ASSERT_NE(before, "0");
    {
        const CLangTextBatch batch;
        // The whole file is replaced by one entry with an ENG text, so this test counts on ENG
        // being the language in force.
        WriteTextFile(lang, "[STRID_652]\nLANG_ENG=changed\n");
        EXPECT_EQ(GetLangStr(652), before);   // the file as the batch began
        EXPECT_EQ(GetLangStr(999999), "0");
        {
            // A batch inside a batch reads the file again, so it sees the new text. When it ends,
            // the outer batch answers with its older copy.
            const CLangTextBatch inner;
            EXPECT_EQ(GetLangStr(652), "changed");
        }
        EXPECT_EQ(GetLangStr(652), before);   // the outer batch is back
    }
    // With no batch alive the answer comes from the file as it is now.
    EXPECT_EQ(GetLangStr(652), "changed");
}

TEST_F(SetConfig, OpenAndSaveTimes) {
    QElapsedTimer t;
    t.start();
    SetConfigDetail w;
    w.show();
    QApplication::processEvents();
    const qint64 open = t.elapsed();
    t.restart();
    // One real change, so that the save has something to store.
    w.Form()->rightClickCheckBox->toggle();
    w.ManageParamSave();
    const qint64 save = t.elapsed();
    // the threshold's pause is on the fake clock
    std::printf("settings window: open %lld ms, save %lld ms\n", static_cast<long long>(open),
                static_cast<long long>(save));
    // The limits are wide enough for a slow machine and catch only a save or an opening that
    // hangs; the useful numbers are the ones printed.
    EXPECT_LT(open, 10000);
    EXPECT_LT(save, 10000);
}

namespace {
// What reaches the terminal while it lives: standard output (the file
// descriptor, so printf and std::cout count too) and Qt's debug messages.
class CTerminalCapture {
public:
    // Swaps the descriptor behind standard output for a temporary file and keeps a copy of the old
    // one. The flush comes first, so that text buffered before the capture still goes to the
    // terminal and is not counted.
    CTerminalCapture() {
        fflush(stdout);
        m_nSaved = dup(STDOUT_FILENO);
        m_pFile = tmpfile();
        // If no temporary file could be made, standard output stays as it is and only Qt's
        // messages are collected.
        if (m_pFile) dup2(fileno(m_pFile), STDOUT_FILENO);
        // A Qt message handler is a plain function pointer, so the lambda can't capture this
        // object and reaches it through the static pointer. Only one capture may therefore be
        // alive at a time.
        s_pSelf = this;
        m_pOld = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // Warnings and worse are not collected, and while this handler is installed they are
            // not passed on either.
            if (type == QtDebugMsg || type == QtInfoMsg) s_pSelf->m_lMessages << text;
        });
    }
    // Gives the terminal back even when a test returns before it calls Stop.
    ~CTerminalCapture() { Stop(); }
    // Ends the capture; what was written to standard output.
    QString Stop() {
        // A negative descriptor means that the capture has ended, so a second call, such as the
        // one from the destructor, just returns the same text.
        if (m_nSaved < 0) return m_strOut;
        qInstallMessageHandler(m_pOld);
        // Flushed before the descriptor is put back; text still in the buffer would otherwise
        // appear on the terminal and be missing from the result.
        fflush(stdout);
        dup2(m_nSaved, STDOUT_FILENO);
        close(m_nSaved);
        m_nSaved = -1;
        if (m_pFile) {
            // The writes through standard output moved the file position, which the two
            // descriptors share, so reading has to start again at the beginning.
            rewind(m_pFile);
            QByteArray b;
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof(buf), m_pFile)) > 0) b.append(buf, static_cast<int>(n));
            fclose(m_pFile);
            m_pFile = nullptr;
            m_strOut = QString::fromUtf8(b);
        }
        return m_strOut;
    }
    QStringList m_lMessages;
private:
    static CTerminalCapture* s_pSelf;
    int m_nSaved = -1;
    FILE* m_pFile = nullptr;
    QtMessageHandler m_pOld = nullptr;
    QString m_strOut;
};
CTerminalCapture* CTerminalCapture::s_pSelf = nullptr;
}  // namespace

TEST_F(SetConfig, TheWindowPrintsNoDebugLines) {
    CTerminalCapture cap;
    {
        // The inner block ends the window's life before the capture stops, so lines printed while
        // it is destroyed count as well.
        SetConfigDetail w;
        w.show();
        QApplication::processEvents();
    }
    // Stopped before the checks, because their own failure messages go to standard output and have
    // to reach the terminal.
    const QString out = cap.Stop();
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    EXPECT_TRUE(cap.m_lMessages.isEmpty()) << cap.m_lMessages.join('\n').toStdString();
}
