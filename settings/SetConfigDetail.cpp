/*
 * Runs the settings window: it loads the global configuration into widgets, keeps the tree and the
 * scrolled pages in step, and writes edits back. The constructor runs the loaders and then
 * RememberLoadedValues, whose record lets the save steps tell edited widgets from untouched ones.
 * ManageParamSave moves edits into the globals, then into the file, then on to the board and the
 * services. Default loads factory values into those same globals, so a snapshot is taken first and
 * is put back when the window closes without a save. The sleep times take their own path, through
 * a button and two timers.
 */
#include "settings/SetConfigDetail.h"

#include "ui_SetConfig.h"

#include "store/CfgText.h"
#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "store/LangBatch.h"
#include "store/Log.h"
#include "gui/PageHost.h"
#include "pipeline/GuiState.h"
#include "store/ServerConfig.h"
#include "boardservices/AccessPoint.h"
#include "devices/flash/FlashWriteBacks.h"
#include "boardservices/SettingsApply.h"
#include "boardservices/TuioService.h"
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/OemHid.h"
#include "boardservices/SmartPenScan.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Injection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Screens.h"
#include "pipeline/SocketServer.h"
#include "platform/Prompt.h"
#include "settings/IpLine.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDebug>
#include <QFileDialog>
#include <QKeyEvent>
#include <QRegExp>
#include <QRegExpValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cstring>

// Everything the window may change in memory, kept by Default so that Cancel,
// Esc or close can put it back.
struct SETCONFIGSNAPSHOT {
    // Take and Put have to name the same members. One missed in Take would be written back
    // uninitialised, and one missed in Put would keep its factory value after a Cancel.
    CFGCOMMON common;
    CFGPATH path;
    CFGHOTKEYSET hotkey;
    CFGSCANSET scan;
    CFGCONNECTION connection;
    CFGIRPARAM ir;
    CFGPSPARAM ps;
    CFGEMPARAM em;
    CFGEMIRPARAM emir;
    CFGLAN lan;
    CFGDIAGNOSE diagnose;
    CFGAP ap;
    CFGCAPPARAM cap;
    CFGMT mt;
    CFGSCREENRESOLUTION resolution;
    CFGTUIO tuio;
    CFGLED led;
    CFGLIGHTTEST lightTest;
    CFGNODRIVERCALIBRATE noDriver;
    CFGPROJECTOR projector;
    CFGCALIBRATEPARM calParm;
    CFGUPDATE update;
    CFGSMARTPEN smartPen;
    CFGIMCC imcc;
    BOARDPOSINFO boardPos[2];
    BOARDPOSINFO boardScr[2];
    BOARDCALINFO boardCal[8];
    BOARDCALINFO autoCal[8];
    APINFO apInfo;
    float em2IrRate[8];
    BOARDINFO emirBoardInfo;
    int language;
    int debugLevel;
    int psThreshold;   // the threshold the boards hold

    void Take() {
        common = g_stCfgCommon; path = g_stCfgPath; hotkey = g_stCfgHotkeySet; scan = g_stCfgScanSet;
        connection = g_stCfgConnection; ir = g_stCfgIRParam; ps = g_stCfgPSParam; em = g_stCfgEMParam;
        emir = g_stCfgEMIRParam; lan = g_stCfgLan; diagnose = g_stCfgDiagnose; ap = g_stCfgAP;
        cap = g_stCfgCapParam; mt = g_stCfgMT; resolution = g_stCfgScreenResolution; tuio = g_stCfgTUIO;
        led = g_stCfgLED; lightTest = g_stCfgLightTest; noDriver = g_stCfgNoDriverCalibrate;
        projector = g_stCfgProjector; calParm = g_stCfgCalibrateParm; update = g_stCfgUpdate;
        smartPen = g_stCfgSmartPen; imcc = g_stCfgImcc;
        // The number of bytes comes from the array in this struct, so its length has to agree with
        // that of the global: a shorter one would keep just the first entries, a longer one would
        // read past the global's end.
        memcpy(boardPos, g_stBoardPos, sizeof(boardPos));
        memcpy(boardScr, g_stBoardScr, sizeof(boardScr));
        memcpy(boardCal, g_stBoardCalInfo, sizeof(boardCal));
        memcpy(autoCal, g_stAutoCalInfo, sizeof(autoCal));
        memcpy(&apInfo, &g_stAPInfo, sizeof(apInfo));
        memcpy(em2IrRate, g_afEM2IRPosRate, sizeof(em2IrRate));
        memcpy(&emirBoardInfo, &g_stEMIRBoardInfo, sizeof(emirBoardInfo));
        language = g_nLanguage;
        debugLevel = g_nDebugLevel.load();
        psThreshold = g_nPSThreshold.load();
    }
    // Puts back memory alone. RestoreBeforeDefault follows up with what depends on these values,
    // such as the TUIO server.
    void Put() const {
        g_stCfgCommon = common; g_stCfgPath = path; g_stCfgHotkeySet = hotkey; g_stCfgScanSet = scan;
        g_stCfgConnection = connection; g_stCfgIRParam = ir; g_stCfgPSParam = ps; g_stCfgEMParam = em;
        g_stCfgEMIRParam = emir; g_stCfgLan = lan; g_stCfgDiagnose = diagnose; g_stCfgAP = ap;
        g_stCfgCapParam = cap; g_stCfgMT = mt; g_stCfgScreenResolution = resolution; g_stCfgTUIO = tuio;
        g_stCfgLED = led; g_stCfgLightTest = lightTest; g_stCfgNoDriverCalibrate = noDriver;
        g_stCfgProjector = projector; g_stCfgCalibrateParm = calParm; g_stCfgUpdate = update;
        g_stCfgSmartPen = smartPen; g_stCfgImcc = imcc;
        memcpy(g_stBoardPos, boardPos, sizeof(boardPos));
        memcpy(g_stBoardScr, boardScr, sizeof(boardScr));
        memcpy(g_stBoardCalInfo, boardCal, sizeof(boardCal));
        memcpy(g_stAutoCalInfo, autoCal, sizeof(autoCal));
        memcpy(&g_stAPInfo, &apInfo, sizeof(apInfo));
        memcpy(g_afEM2IRPosRate, em2IrRate, sizeof(em2IrRate));
        memcpy(&g_stEMIRBoardInfo, &emirBoardInfo, sizeof(emirBoardInfo));
        g_nLanguage = language;
        g_nDebugLevel = debugLevel;
        g_nPSThreshold = psThreshold;
    }
};

namespace {
// Each part is 200 to 249, 250 to 255, or up to three digits beginning with 0 or 1 if there are
// three; "256" fits none of them. The words "Empty" and "Zero" that ipLine::text may return do not
// match either, which is how the save steps pass over such a line.
const char* const kIpPattern = "((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)";
// Exactly two digits are needed in each part, so one MAC field holding a single character makes
// the whole address fail and the stored one stays.
const char* const kMacPattern =
    "[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}";
const char* const kOutline = "QGroupBox{border: 2px solid #009fef;}";
const char* const kPlain = "QGroupBox{border: 1px solid gray;}";

// Texts of this window that no other page uses.
enum {
    kTextPathTooLong = 850,     // a chosen path does not fit its field
    kTextSaveFailed = 851,      // serverconfig.dat could not be written
    kTextSleepTooLarge = 852,   // a sleep time above 65535
};

// When set, this function takes the place of Qt's file dialog in ChooseFile.
SETCONFIGFILEDIALOG g_fnFileDialog;
// Polling period and time limit of a sleep-time write, in milliseconds: with these values there
// are about 120 polls before the window gives up.
int g_nSleepPollMs = 1000;
int g_nSleepCutOffMs = 120000;

// An empty result means that the user cancelled; BrowsePath relies on this to leave the stored
// path alone.
QString ChooseFile(QWidget* parent, const QString& start, bool bNative) {
    if (g_fnFileDialog) return g_fnFileDialog(parent, start, bNative);
    return QFileDialog::getOpenFileName(parent, QString(), start, QString(), nullptr,
                                        bNative ? QFileDialog::Options() : QFileDialog::DontUseNativeDialog);
}

// exactMatch compares the whole text, so the patterns need no anchors and an address with anything
// before or after it is refused.
bool RegexMatches(const char* pattern, const QString& text) {
    return QRegExp(QString::fromLatin1(pattern)).exactMatch(text);
}

// Reduces a widget to one comparable value for the changed test. QAbstractButton covers check
// boxes and radio buttons alike. ipLine is a frame, not a QLineEdit, and so needs its own branch.
// A widget of another kind gives an invalid QVariant, which compares equal to the next one, so it
// would count as unchanged once recorded.
QVariant WidgetValue(const QObject* o) {
    if (auto* b = qobject_cast<const QAbstractButton*>(o)) return b->isChecked();
    if (auto* c = qobject_cast<const QComboBox*>(o)) return c->currentIndex();
    if (auto* s = qobject_cast<const QSlider*>(o)) return s->value();
    if (auto* l = qobject_cast<const QLineEdit*>(o)) return l->text();
    if (auto* ip = qobject_cast<const ipLine*>(o)) return const_cast<ipLine*>(ip)->text();
    return QVariant();
}

bool IsIRMultBoard(int type) { return type == BOARDTYPE_IRMULT || type == BOARDTYPE_IRMULT_BULK; }
}  // namespace

// Passing an empty function brings Qt's own dialog back.
void SetConfig_SetFileDialog(SETCONFIGFILEDIALOG fn) { g_fnFileDialog = std::move(fn); }

// The new times are read when the next write starts; timers already running keep the interval they
// were started with.
void SetConfig_SetSleepWriteTimes(int nPollMs, int nCutOffMs) {
    g_nSleepPollMs = nPollMs;
    g_nSleepCutOffMs = nCutOffMs;
}

// ---------------------------------------------------------------- construction

SetConfigDetail::SetConfigDetail(QWidget* parent) : QMainWindow(parent), ui(new Ui::SetConfig) {
    // Lives until the constructor ends, so it spans the text lookups of all the loaders called
    // below.
    const CLangTextBatch texts;
    ui->setupUi(this);
    // The address lines need their fields before OnInitSpecialCfgWidget fills them:
    // ipLine::setText leaves a line without fields unchanged, and the stored addresses would not
    // appear.
    ui->ipAddrInput->Init(201, 21, 0);
    ui->tuioIpEdit->Init(150, 21, 0);
    ui->macAddrInput->Init(201, 23, 1);
    setWindowTitle(GetLangStr(652));
    setWindowIcon(QIcon(QStringLiteral(":/images/setconfig.png")));
    QTreeWidget* tree = ui->treeWidget;
    // Hidden entries stay in the tree, so the later indices 4 and 5 keep their meaning and the
    // page numbers used throughout stay valid.
    tree->topLevelItem(3)->setHidden(true);
    tree->topLevelItem(2)->setHidden(true);
    move((g_nMainScreenX - 800) / 2, (g_nMainScreenY - 454) / 2);
    tree->topLevelItem(0)->setText(0, GetLangStr(615));
    tree->topLevelItem(1)->setText(0, GetLangStr(616));
    tree->topLevelItem(4)->setText(0, GetLangStr(788));
    tree->topLevelItem(4)->setHidden(true);
    ui->defaultBtn->setText(GetLangStr(658));
    ui->okBtn->setText(GetLangStr(206));
    ui->cancelBtn->setText(GetLangStr(207));
    ui->applyBtn->setText(GetLangStr(661));
    // Accepts digits of which at least one is not zero: "100" and "007" pass, while "0" stays
    // incomplete. A validator acts on typing, so the loaders can still show a stored 0 through
    // setText.
    m_pValidator = new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]*[1-9][0-9]*$")), this);
    for (QLineEdit* e : {ui->forceScanLineEdit, ui->heightLineEdit, ui->widthEdit, ui->spaceLineEdit,
                         ui->noOpDoTimeEdit, ui->doScanEdit, ui->stDeSanTimeEdit})
        e->setValidator(m_pValidator);

    // Read before the navigation tables are built, because the scroll offset of the shortcut group
    // (731 or 590) and its limit in ScrollBarValueChanged depend on it.
    m_bBoardType8or13 = IsIRMultBoard(g_cPool.ConInfo[0].boardType);
    // The same condition as mtShown in OnInitSpecialCfgWidget. It is kept in a member because
    // InitTreeNavigation enters the scroll offsets once and needs to know whether the multi-touch
    // group takes up room.
    m_bMTShown = g_stCfgCommon.usesocket != 1 && g_stCfgMT.showMTMenu != 0;
    // InitVariable comes first so that the slider table exists before the page loaders move the
    // sliders. Default repeats these five loaders in the same order.
    InitVariable();
    InitPages();
    OnInitSpecialCfgWidget();
    InitComboTexts();
    InitPenFunctionPage();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    InitTreeNavigation();
    setFixedSize(800, 507);
    // Has to follow the last loader: whatever the widgets show at this point becomes the unedited
    // state.
    RememberLoadedValues();
}

// A window freed while Default is pending (the program quits with it open)
// puts back the settings in force, so the quit path stores no factory values.
SetConfigDetail::~SetConfigDetail() { RestoreBeforeDefault(); }

// Meant to run once per window. A second run would append the flag lists and top items again and
// connect the button groups twice, so Default leaves it out of its reload.
void SetConfigDetail::InitTreeNavigation() {
    ui->defaultBtn->setCursor(Qt::PointingHandCursor);
    QScrollArea* areas[6] = {ui->scrollArea, ui->scrollArea_2, ui->scrollArea_3,
                             ui->scrollArea_4, ui->scrollArea_5, ui->scrollArea_6};
    for (int i = 0; i < 6; ++i) {
        QScrollBar* bar = areas[i]->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &SetConfigDetail::ScrollBarValueChanged);
        bar->setSingleStep(4);
        // Lets ScrollBarValueChanged, one slot for six bars, find its page from the sender.
        m_mScrollBars.insert(bar, i);
    }
    // One flag per group box that scrolling can select, by page: nine on page 0, thirteen on page
    // 1 and so on. Page 4 has none, so scrolling there leaves the tree selection alone.
    const int flagCounts[6] = {9, 13, 3, 6, 0, 6};
    for (int n : flagCounts) m_lPageFlags.append(QList<bool>(QVector<bool>(n, false).toList()));

    // With the multi-touch group hidden, the groups below it sit higher, so their offsets shrink:
    // the TUIO group is at 900 instead of 1054.
    const bool mt = m_bMTShown;
    // Ties each tree entry to its group box and to the scroll position that goes with it. These
    // offsets and the limits in ScrollBarValueChanged describe the same layout and have to be
    // changed together. For example, child 1 of page 0 sits at 105, inside the range 76 to 150
    // that the slot gives to that child.
    const struct { int page; int child; QGroupBox* box; int offset; } items[] = {
        {0, 0, ui->testGroupBox, 0}, {0, 1, ui->spacialGroupBox, 105}, {0, 2, ui->algParmGroupBox, 180},
        {0, 3, ui->keyParamGroupBox, 255}, {0, 4, ui->cloudGroupBox, 360}, {0, 5, ui->reverFuncGroupBox, 465},
        {0, 6, ui->advanceParamGroupBox, 582}, {0, 7, ui->shortcutKeyGroupBox, m_bBoardType8or13 ? 731 : 590},
        {0, 8, ui->otherGroupBox, 606},
        {1, 0, ui->useParamGroupBox, 0}, {1, 1, ui->infraredBoardGroupBox, 120}, {1, 2, ui->netBoardGroupBox, 240},
        {1, 3, ui->emirGroupBox, 390}, {1, 4, ui->psGroupBox, 465}, {1, 5, ui->emGroupBox, 540},
        {1, 6, ui->capGroupBox, 612}, {1, 7, ui->writeBoardGroupBox, 684}, {1, 8, ui->mtGroupBox, 792},
        {1, 9, ui->scanSettingGroupBox, mt ? 936 : 781}, {1, 10, ui->tuioGroupBox, mt ? 1054 : 900},
        {1, 11, ui->calParmGroupBox, mt ? 1192 : 1032}, {1, 12, ui->centralControlGroupBox, mt ? 1263 : 1114},
        {2, 0, ui->burningGroupBox, 0}, {2, 1, ui->showMenuGroupBox, 105}, {2, 2, ui->internalTestGroupBox, 191},
        {3, 0, ui->firmSettingGroupBox, 0}, {3, 1, ui->softwareSettingGroupBox, 135},
        {3, 2, ui->shortcutSettingGroupBox, 225}, {3, 3, ui->otherSettingGroupBox, 390},
        {3, 4, ui->languageSettingGroupBox, 480}, {3, 5, ui->hotkeyModeGroupBox, 555},
        {4, 0, ui->updateGroupBox_2, 0},
        {5, 0, ui->SmartPenScanSwitchGroupBox, 0}, {5, 1, ui->FuctionChooseGroupBox, 90},
        {5, 2, ui->systemFuctionGroupBox, 180}, {5, 3, ui->PPTFuctionGroupBox, 265},
        {5, 4, ui->writeSoftGroupBox, 355}, {5, 5, ui->deviceControlGroupBox, 445},
    };
    QTreeWidget* tree = ui->treeWidget;
    for (const auto& it : items)
        m_mChildItems.insert(tree->topLevelItem(it.page)->child(it.child), qMakePair(it.box, it.offset));
    for (int i = 0; i < 6; ++i) m_mTopItems.insert(tree->topLevelItem(i), qMakePair(areas[i], i));
    // Collected once so that a new selection can take the outline off all boxes without knowing
    // which one had it.
    m_lGroupBoxes = ui->stackedWidget->findChildren<QGroupBox*>();
    for (int i = 0; i < 6; ++i) m_lTopItems.append(tree->topLevelItem(i));
    tree->collapseAll();
    ui->stackedWidget->setCurrentIndex(0);
    // Selecting the first entry runs on_treeWidget_currentItemChanged, so the maps above have to
    // be filled by now. Selections made earlier by the pen page found them empty and had no effect
    // on the pages.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));

    // In the port, device, system, PPT, pad and AIO groups the button id is also the stored value.
    // Two groups differ: the scan switch has id 0 for open but stores 1, and the writing-software
    // ids 0, 1, 3 and 5 are translated by their slot.
    const struct { QButtonGroup* g; QList<QPair<QAbstractButton*, int>> ids; void (SetConfigDetail::*slot)(int); } groups[] = {
        {ui->portButtonGroup, {{ui->generalRadioButton, 0}, {ui->uDiskRadioButton, 1}},
         &SetConfigDetail::SlotPortButtonGroupClicked},
        {ui->SmartPenScanButtonGroup, {{ui->SmartPenScanOpenButton, 0}, {ui->SmartPenScanCloseButton, 1}},
         &SetConfigDetail::SlotSmartPenScanSwitchGroupClicked},
        {ui->DevCtrlButtonGroup, {{ui->interactivePadRadioButton, 0}, {ui->AIORadioButton, 1}},
         &SetConfigDetail::SlotDevCtrlBtnGroupClicked},
        {ui->systemFuctionButtonGroup,
         {{ui->DrawSoftRadioButton, 0}, {ui->ALT_F4_RadioButton, 1}, {ui->F5_RadioButton, 2}, {ui->ESC_RadioButton, 3}},
         &SetConfigDetail::SlotSystemFuctionBtnGroupClicked},
        {ui->PPTFuctionButtonGroup,
         {{ui->PPTBlackScreenRadioButton, 2}, {ui->PPTWhiteScreenRadioButton, 1}, {ui->PPTNotationRadioButton, 3},
          {ui->PPTFullScreenRadioButton, 0}},
         &SetConfigDetail::SlotPPTFuctionBtnGroupClicked},
        {ui->writeSoftButtonGroup,
         {{ui->NewPageRadioButton, 0}, {ui->ClearPageRadioButton, 1}, {ui->UndoRadioButton, 3}, {ui->EraseRadioButton, 5}},
         &SetConfigDetail::SlotWriteSoftBtnGroupClicked},
        {ui->interactivePadButtonGroup,
         {{ui->EnergySavingRadioButton, 0}, {ui->AloneListenRadioButton, 1}, {ui->SilenceRadioButton, 4},
          {ui->WhiteBoardRadioButton, 3}, {ui->KidLockRadioButton, 2}},
         &SetConfigDetail::SlotInteractivePadBtnGroupClicked},
        {ui->AIOButtonGroup,
         {{ui->ProjectorOFFRadioButton, 0}, {ui->ProjectorOnRadioButton, 1}, {ui->WindowsSilenceRadioButton, 3},
          {ui->WindowsWhiteBoardRadioButton, 2}},
         &SetConfigDetail::SlotAIOBtnGroupClicked},
    };
    for (const auto& g : groups) {
        // idClicked reports clicks, not setChecked, so the loaders can check buttons without
        // running these slots.
        for (const auto& b : g.ids) g.g->setId(b.first, b.second);
        connect(g.g, &QButtonGroup::idClicked, this, g.slot);
    }
    m_pPollTimer = new QTimer(this);
    connect(m_pPollTimer, &QTimer::timeout, this, &SetConfigDetail::SlotTimerOut);
    // The poll timer repeats, while this one fires once and ends a write that has not reported a
    // result in time.
    m_pCutOffTimer = new QTimer(this);
    m_pCutOffTimer->setSingleShot(true);
    connect(m_pCutOffTimer, &QTimer::timeout, this, &SetConfigDetail::SlotCloseTimer);
}

// ---------------------------------------------------------------- loaders

void SetConfigDetail::SetGroupTitle(QGroupBox* box, int page, int child, int textId) {
    // One string serves both the box and its tree entry, so the two cannot drift apart. An entry
    // missing from the tree is skipped.
    const QString t = GetLangStr(textId);
    box->setTitle(t);
    if (QTreeWidgetItem* top = ui->treeWidget->topLevelItem(page))
        if (QTreeWidgetItem* c = top->child(child)) c->setText(0, t);
}

// Binds each slider to its number field and to the int it edits. The pointers lead straight into
// the global structs, which Default and Cancel overwrite in place, so the pointers stay valid.
// SaveGeneralCfg later writes through them.
void SetConfigDetail::InitVariable() {
    const struct { QSlider* s; QLineEdit* e; int* v; } sliders[] = {
        {ui->slowLMDSlider, ui->slowLMDLineEdit, &g_stCfgCommon.slowsmoothLMD},
        {ui->smoothSlider, ui->smoothLineEdit, &g_stCfgCommon.PHD},
        {ui->sensitivitySlider, ui->sensitivityLineEdit, &g_stCfgIRParam.LMD},
        {ui->stabilitySlider, ui->stabilityLineEdit, &g_stCfgIRParam.WDD},
        {ui->psThresholdSlider, ui->psThresholdLineEdit, &g_stCfgPSParam.threshold},
        {ui->emLMDSlider, ui->emLMDLineEdit, &g_stCfgEMParam.LMD},
    };
    // Default runs this again. The contains test keeps valueChanged from being connected twice,
    // while insert just replaces the entry with an equal one.
    for (const auto& s : sliders) {
        if (!m_mSliders.contains(s.s))
            connect(s.s, &QSlider::valueChanged, this, &SetConfigDetail::SliderValueChanged);
        m_mSliders.insert(s.s, qMakePair(s.e, s.v));
    }
    DebugLog(LOG_GUI, "InitVariable", 6, "  Init parameter finish!");
}

// A slider row: the slider takes the value (clamped), its mirror the value as stored.
static void LoadSlider(QSlider* s, QLineEdit* e, int v) {
    // The order matters: setValue may run SliderValueChanged, which puts the clamped number into
    // the field, and setText then replaces it with the stored one. With a slider that ends at 100,
    // a stored 120 shows the slider at 100 and the text "120".
    s->setValue(v);
    e->setText(QString::number(v));
}

// Fills page 0 from the globals. As Default calls it again on a window in use, it has to set each
// state both ways and not rely on fresh widgets.
void SetConfigDetail::InitPages() {
    const CFGCOMMON& c = g_stCfgCommon;
    // group titles and texts of page 0
    SetGroupTitle(ui->testGroupBox, 0, 0, 617);
    SetGroupTitle(ui->spacialGroupBox, 0, 1, 618);
    SetGroupTitle(ui->algParmGroupBox, 0, 2, 709);
    SetGroupTitle(ui->keyParamGroupBox, 0, 3, 619);
    SetGroupTitle(ui->cloudGroupBox, 0, 4, 710);
    SetGroupTitle(ui->reverFuncGroupBox, 0, 5, 703);
    SetGroupTitle(ui->advanceParamGroupBox, 0, 6, 732);
    SetGroupTitle(ui->shortcutKeyGroupBox, 0, 7, 666);
    SetGroupTitle(ui->otherGroupBox, 0, 8, 723);
    const struct { QWidget* w; int id; } texts[] = {
        {ui->shortcurTestCheckBox, 134}, {ui->mulInfraredTestCheckBox, 545}, {ui->simulationShortcutCheckBox, 487},
        {ui->linearTestCheckBox, 570}, {ui->openFingerRadioBtn, 603}, {ui->closeFingerRadioBtn, 604},
        {ui->slowLMDLabel, 708}, {ui->softwarePathLabel, 687}, {ui->browseAppPathBtn, 668},
        {ui->startSoftwareLabel, 620}, {ui->cloudPathScanBtn, 668}, {ui->cloudPathLabel, 716},
        {ui->apSettingLabel, 715}, {ui->closeRadioButton, 627}, {ui->wheelRadioButton, 704},
        {ui->centerKeyRadioButton, 705}, {ui->stDeSanTimeLabel, 735}, {ui->doScanLabel, 734},
        {ui->noOpDoTimeLabel, 733}, {ui->burnnerButton, 469}, {ui->selectAppLabel, 667},
        {ui->selectAppScanBtn, 668}, {ui->doubleClickCheckBox, 701}, {ui->rightClickCheckBox, 702},
        {ui->logCheckBox, 625}, {ui->noDriverCalibrateCheckBox, 756}, {ui->setProjectorCheckBox, 757},
        {ui->autoCopyCheckBox, 737}, {ui->setImccCheckBox, 846}, {ui->lampCheckBox, 609},
    };
    // The table mixes buttons and labels, which have no common setText in Qt, so each entry is
    // cast to find out which one it is.
    for (const auto& t : texts) {
        if (auto* b = qobject_cast<QAbstractButton*>(t.w)) b->setText(GetLangStr(t.id));
        else if (auto* l = qobject_cast<QLabel*>(t.w)) l->setText(GetLangStr(t.id));
    }
    int i = 0;
    // setItemText renames rows the form already has and adds none; the order of the ids is
    // therefore the order of the rows.
    for (int id : {621, 622, 623, 624}) ui->startSoftwareComboBox->setItemText(i++, GetLangStr(id));
    i = 0;
    for (int id : {627, 721, 722}) ui->apSettingBox->setItemText(i++, GetLangStr(id));

    ui->shortcurTestCheckBox->setChecked(c.hotkeytestpage == 1);
    ui->simulationShortcutCheckBox->setChecked(c.simulatehotkey == 1);
    ui->linearTestCheckBox->setChecked(c.lineartest == 1);
    ui->mulInfraredTestCheckBox->setChecked(c.multiirtest == 1);
    (c.enabletouch == 1 ? ui->openFingerRadioBtn : ui->closeFingerRadioBtn)->setChecked(true);
    LoadSlider(ui->slowLMDSlider, ui->slowLMDLineEdit, c.slowsmoothLMD);
    // Rows and stored values differ for the first two: stored 0 is row 1 and stored 1 is row 0,
    // while 2 and 3 are the same in both. Anything else shows row 0. SaveGeneralCfg holds the
    // reverse mapping, and both have to change together.
    const int start = c.howtostartapp == 0 ? 1 : (c.howtostartapp == 2 || c.howtostartapp == 3) ? c.howtostartapp : 0;
    ui->startSoftwareComboBox->setCurrentIndex(start);
    ui->softwarePathLineEdit->setText(QString::fromUtf8(g_stCfgPath.appPath));
    ui->cloudPathLine->setText(QString::fromUtf8(g_stCfgPath.cloudpath));
    // Any level other than 0 shows as checked. A level such as 3 survives a save as long as the
    // box is not touched; toggling it gives 6 or 0.
    ui->logCheckBox->setChecked(g_nDebugLevel.load() != 0);
    ui->noDriverCalibrateCheckBox->setChecked(g_stCfgNoDriverCalibrate.showmenu != 0);
    const int ap = g_stCfgAP.showmenu;
    // A value outside 0 to 2 has no row, so the combo and the cloud path widgets stay as they are.
    if (ap >= 0 && ap <= 2) {
        ui->apSettingBox->setCurrentIndex(ap);
        ui->cloudPathScanBtn->setEnabled(ap != 0);
        ui->cloudPathLine->setEnabled(ap != 0);
    }
    (c.rover == 0 ? ui->closeRadioButton : c.rover == 1 ? ui->wheelRadioButton : ui->centerKeyRadioButton)
        ->setChecked(true);
    ui->doubleClickCheckBox->setChecked(c.doubleclick == 1);
    ui->rightClickCheckBox->setChecked(c.rightclick == 1);
    // The duplicate-display aspect correction it drives is off on Linux.
    ui->autoCopyCheckBox->setChecked(g_stCfgMT.configduplicate == 1);
    ui->autoCopyCheckBox->setVisible(false);
    ui->setProjectorCheckBox->setChecked(g_stCfgProjector.showmenu == 1);
    ui->setImccCheckBox->setChecked(g_stCfgImcc.showmenu == 1);
    ui->selectAppLineEdit->setText(QString::fromUtf8(g_stCfgPath.VazozAppPath));
    // Starts as zeros so that the fields have defined numbers even if the call fills nothing in.
    // The order is that of the arguments SetSleepIntervalParams gets in on_burnnerButton_clicked.
    int times[3] = {0, 0, 0};
    GetSleepIntervalParams(times);
    ui->noOpDoTimeEdit->setText(QString::number(times[0]));
    ui->doScanEdit->setText(QString::number(times[1]));
    ui->stDeSanTimeEdit->setText(QString::number(times[2]));

    QTreeWidgetItem* top0 = ui->treeWidget->topLevelItem(0);
    const bool shortcut = c.manufacture == 10;
    // The box and its tree entry are hidden together. ScrollBarValueChanged also looks at the
    // entry's hidden state to pass over the group.
    ui->shortcutKeyGroupBox->setVisible(shortcut);
    top0->child(7)->setHidden(!shortcut);
    // The count is tested first, since entry 0 of the pool is taken to describe a board only when
    // at least one is counted.
    const bool advanced = g_cPool.m_nTotalNum >= 1 && IsIRMultBoard(g_cPool.ConInfo[0].boardType);
    ui->advanceParamGroupBox->setVisible(advanced);
    top0->child(6)->setHidden(!advanced);
}

// Fills page 1 from the globals. Besides showing values it can change one, as the socket setting
// overrides multi-touch here. It also sets dependent enabled states by direct calls, because a
// combo that is given the index it already has emits no signal.
void SetConfigDetail::OnInitSpecialCfgWidget() {
    const char* fn = "OnInitSpecialCfgWidget";
    CFGCOMMON& c = g_stCfgCommon;
    CFGMT& mt = g_stCfgMT;
    // titles and texts of page 1
    SetGroupTitle(ui->useParamGroupBox, 1, 0, 628);
    SetGroupTitle(ui->infraredBoardGroupBox, 1, 1, 629);
    SetGroupTitle(ui->netBoardGroupBox, 1, 2, 631);
    SetGroupTitle(ui->emirGroupBox, 1, 3, 675);
    SetGroupTitle(ui->psGroupBox, 1, 4, 699);
    SetGroupTitle(ui->emGroupBox, 1, 5, 706);
    SetGroupTitle(ui->capGroupBox, 1, 6, 727);
    SetGroupTitle(ui->writeBoardGroupBox, 1, 7, 630);
    SetGroupTitle(ui->mtGroupBox, 1, 8, 660);
    SetGroupTitle(ui->scanSettingGroupBox, 1, 9, 646);
    const struct { QWidget* w; int id; } texts[] = {
        {ui->uDiskRadioButton, 690}, {ui->socketLabel, 636}, {ui->maxConnectLabel, 637}, {ui->labelPortable, 691},
        {ui->generalRadioButton, 689}, {ui->touchModeLabel, 834}, {ui->smoothLabel, 203},
        {ui->sensitivityLabel, 201}, {ui->stabilityLabel, 202}, {ui->netBoardLabel, 638}, {ui->portLabel, 639},
        {ui->ipAddrLabel, 640}, {ui->macAddrLabel, 641}, {ui->emirLabel, 676}, {ui->psThresholdLabel, 700},
        {ui->emLMDLabel, 201}, {ui->sensitivityCheckBox, 725}, {ui->multiStylusPenCheckBox, 785},
        {ui->openMTCheckBox, 632}, {ui->penPressLabel, 633}, {ui->penWidthLabel, 634}, {ui->penHeigthLabel, 635},
        {ui->scanTypeLabel, 647}, {ui->specialScanLabel, 648}, {ui->forceScanLabel, 649}, {ui->tuioIPLabel, 640},
        {ui->tuioPortLabel, 639}, {ui->calParmSavePosLabel, 777}, {ui->centralControlTypeLabel, 783},
        {ui->screenCheckBox, 663}, {ui->integratedMachineCheckBox, 782},
    };
    for (const auto& t : texts) {
        if (auto* b = qobject_cast<QAbstractButton*>(t.w)) b->setText(GetLangStr(t.id));
        else if (auto* l = qobject_cast<QLabel*>(t.w)) l->setText(GetLangStr(t.id));
    }

    // 1-2: the socket choice decides multi-touch
    if (c.usesocket == 1) mt.enableMT = 0;
    else if (c.usesocket == 2) mt.enableMT = 1;
    // By now the socket choice has settled enableMT: 1 turned it off, 2 turned it on and 0 left it
    // as stored. The box therefore shows the value in force.
    ui->openMTCheckBox->setChecked(mt.enableMT == 1);
    ui->penPressLineEdit->setText(QString::number(mt.mtpenpressure));
    ui->penWidthLineEdit->setText(QString::number(mt.mtpenwidth));
    ui->penHeigthLineEdit->setText(QString::number(mt.mtpenheight));
    // Set by hand because stateChanged is not emitted when the box already had this state, and the
    // slot that normally does this would then not run.
    for (QLineEdit* e : {ui->penPressLineEdit, ui->penWidthLineEdit, ui->penHeigthLineEdit})
        e->setEnabled(mt.enableMT == 1);
    // 3: no touch device (no usable uinput)
    ui->mtStatusLabel->setWordWrap(true);
    if (g_nIsMTOK.load() != 1) ui->mtStatusLabel->setText(FormatErrorText(GetLangStr(745)));
    else ui->mtStatusLabel->clear();
    // 4
    const bool mtShown = !(c.usesocket == 1 || mt.showMTMenu == 0);
    ui->mtGroupBox->setVisible(mtShown);
    ui->treeWidget->topLevelItem(1)->child(8)->setHidden(!mtShown);
    // 5
    DebugLog(LOG_GUI, fn, 6, "  portableComboBox : setCurrentIndex:%d", c.portable);
    (c.portable != 0 ? ui->uDiskRadioButton : ui->generalRadioButton)->setChecked(true);
    // 6-7
    ui->socketComboBox->setItemText(0, GetLangStr(643));
    ui->socketComboBox->setItemText(1, GetLangStr(642));
    ui->socketComboBox->setItemText(2, GetLangStr(780));
    // A stored value without a row leaves the combo alone. As the recorded state is read from the
    // widget afterwards, the combo counts as unchanged and a save keeps the stored value. The
    // other range checks in this loader work the same way.
    if (c.usesocket >= 0 && c.usesocket <= 2) ui->socketComboBox->setCurrentIndex(c.usesocket);
    int i = 0;
    for (int id : {835, 836, 837}) ui->touchModeComboBox->setItemText(i++, GetLangStr(id));
    if (c.usemergemode >= 0 && c.usemergemode <= 2) ui->touchModeComboBox->setCurrentIndex(c.usemergemode);
    // 8-9
    ui->multiStylusPenCheckBox->setChecked(c.supportMultiStylusPen == 1);
    // The stored count starts at 1 and the rows at 0, so 1 to 3 become rows 0 to 2; SaveSpecialCfg
    // adds the 1 back.
    if (c.totalconnect >= 1 && c.totalconnect <= 3) ui->maxConnectComboBox->setCurrentIndex(c.totalconnect - 1);
    // 10
    LoadSlider(ui->smoothSlider, ui->smoothLineEdit, c.PHD);
    LoadSlider(ui->sensitivitySlider, ui->sensitivityLineEdit, g_stCfgIRParam.LMD);
    LoadSlider(ui->stabilitySlider, ui->stabilityLineEdit, g_stCfgIRParam.WDD);
    LoadSlider(ui->psThresholdSlider, ui->psThresholdLineEdit, g_stCfgPSParam.threshold);
    LoadSlider(ui->emLMDSlider, ui->emLMDLineEdit, g_stCfgEMParam.LMD);
    // 11-12
    ui->ieee1LineEdit->setText(QString::number(c.IEEE1));
    ui->ieee2LineEdit->setText(QString::number(c.IEEE2));
    ui->emirComboBox->setItemText(0, GetLangStr(678));
    ui->emirComboBox->setItemText(1, GetLangStr(677));
    // Any value other than 1 shows the first row.
    ui->emirComboBox->setCurrentIndex(g_stCfgEMIRParam.emirtogether == 1 ? 1 : 0);
    // 13-14
    i = 0;
    for (int id : {643, 644, 645}) ui->netBoardComboBox->setItemText(i++, GetLangStr(id));
    ui->tuioUseComboBox->setItemText(0, GetLangStr(643));
    ui->tuioUseComboBox->setItemText(1, GetLangStr(642));
    const bool tuioShown = g_stCfgTUIO.showtuiomenu != 0;
    ui->tuioGroupBox->setVisible(tuioShown);
    ui->treeWidget->topLevelItem(1)->child(10)->setHidden(!tuioShown);
    // On a reload the slot is still connected from the last run. Blocking the signal leaves the
    // direct call below as the one place that sets the enabled states.
    ui->tuioUseComboBox->blockSignals(true);
    ui->tuioUseComboBox->setCurrentIndex(g_stCfgTUIO.enabletuio != 0 ? 1 : 0);
    ui->tuioUseComboBox->blockSignals(false);
    ui->tuioIpEdit->setText(g_stCfgTUIO.IP);
    ui->tuioPortLineEdit->setText(QString::number(g_stCfgTUIO.port));
    SlotTuiocurrentIndexChanged(ui->tuioUseComboBox->currentIndex());
    // Default reloads the page, and each further connect without this disconnect would make one
    // change of the combo run the slot once more.
    disconnect(ui->tuioUseComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &SetConfigDetail::SlotTuiocurrentIndexChanged);
    connect(ui->tuioUseComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SetConfigDetail::SlotTuiocurrentIndexChanged);
    // 15: the network board
    const LANINFO& lan = g_stCfgLan;
    if (lan.enableLan >= 0 && lan.enableLan <= 2) ui->netBoardComboBox->setCurrentIndex(lan.enableLan);
    ui->portLineEdit->setText(QString::number(lan.port));
    // One byte longer than the stored field, so the text is terminated even when the address fills
    // the field to its last byte.
    char ip[sizeof(lan.IP) + 1];
    memcpy(ip, lan.IP, sizeof(lan.IP));
    ip[sizeof(lan.IP)] = 0;
    // An address that does not match the pattern is not shown, and the line keeps what it had.
    if (RegexMatches(kIpPattern, QString::fromLatin1(ip))) ui->ipAddrInput->setText(ip);
    char mac[20];
    // Six pairs and five dashes make 17 characters, which fit in 20 with the terminator. %02X
    // keeps the leading zero that kMacPattern asks for, so a byte of 10 becomes "0A".
    snprintf(mac, sizeof(mac), "%02X-%02X-%02X-%02X-%02X-%02X", lan.mac[0], lan.mac[1], lan.mac[2], lan.mac[3],
             lan.mac[4], lan.mac[5]);
    DebugLog(LOG_GUI, fn, 6, "  szMac == %s", mac);
    if (RegexMatches(kMacPattern, QString::fromLatin1(mac))) ui->macAddrInput->setText(mac);
    on_netBoardComboBox_currentIndexChanged(ui->netBoardComboBox->currentIndex());
    // 16-18: scanning
    ui->comCheckBox->setChecked(g_stCfgScanSet.scanCom == 1);
    ui->usbCheckBox->setChecked(g_stCfgScanSet.scanUsb == 1);
    ui->hidCheckBox->setChecked(g_stCfgScanSet.scanHID == 1);
    ui->wirelessBox->setChecked(g_stCfgScanSet.wireless == 1);
    // The portable setting locks the multi-touch box, the same rule SlotPortButtonGroupClicked
    // applies when the user switches.
    ui->openMTCheckBox->setEnabled(c.portable != 1);
    // Both boxes show one stored flag. When saving, the flag becomes 1 only if both are checked,
    // so unchecking either one clears it for both.
    ui->com1CheckBox->setChecked(g_stCfgScanSet.com12 == 1);
    ui->com2CheckBox->setChecked(g_stCfgScanSet.com12 == 1);
    // 19-23
    SetGroupTitle(ui->centralControlGroupBox, 1, 12, 781);
    ui->screenCheckBox->setChecked(g_stCfgScanSet.screentype == 1);
    ui->integratedMachineCheckBox->setChecked(g_stCfgScanSet.integratedMachineType == 1);
    ui->sensitivityCheckBox->setChecked(g_stCfgCapParam.sensivity == 1);
    ui->forceScanLineEdit->setText(QString::number(g_stCfgScanSet.specialcom));
    DebugLog(LOG_GUI, "SetConfigDetail::OnInitSpecialCfgWidget", 7, "ui->treeWidget->topLevelItem(1)->childNum: %d",
             ui->treeWidget->topLevelItem(1)->childCount());
    SetGroupTitle(ui->calParmGroupBox, 1, 11, 776);
    ui->calParmSavePosComboBox->setItemText(0, GetLangStr(778));
    ui->calParmSavePosComboBox->setItemText(1, GetLangStr(779));
    const int savePos = g_stCfgCalibrateParm.savePos;
    if (savePos >= 0 && savePos <= 1) ui->calParmSavePosComboBox->setCurrentIndex(savePos);
}

// Fills page 4. Its tree entry is hidden, yet the combo is still recorded and takes part in the
// save like the others.
void SetConfigDetail::InitComboTexts() {
    SetGroupTitle(ui->updateGroupBox_2, 4, 0, 787);
    ui->onLineUpdateeLabel_3->setText(GetLangStr(299));
    ui->updateUseComboBox_3->setItemText(0, GetLangStr(643));
    ui->updateUseComboBox_3->setItemText(1, GetLangStr(642));
    const int u = g_stCfgUpdate.enableupdate;
    if (u >= 0 && u <= 1) ui->updateUseComboBox_3->setCurrentIndex(u);
}

// ---------------------------------------------------------------- smart-pen page

void SetConfigDetail::InitPenFunctionPage() {
    QTreeWidgetItem* top5 = ui->treeWidget->topLevelItem(5);
    top5->setText(0, GetLangStr(790));
    SetGroupTitle(ui->SmartPenScanSwitchGroupBox, 5, 0, 838);
    SetGroupTitle(ui->FuctionChooseGroupBox, 5, 1, 827);
    SetGroupTitle(ui->systemFuctionGroupBox, 5, 2, 791);
    SetGroupTitle(ui->PPTFuctionGroupBox, 5, 3, 792);
    SetGroupTitle(ui->writeSoftGroupBox, 5, 4, 793);
    SetGroupTitle(ui->deviceControlGroupBox, 5, 5, 794);
    const struct { QWidget* w; int id; } texts[] = {
        {ui->SmartPenScanLabel, 839}, {ui->SmartPenScanOpenButton, 626}, {ui->SmartPenScanCloseButton, 627},
        {ui->ChooseFuctionLabel, 828}, {ui->interactivePadRadioButton, 815}, {ui->AIORadioButton, 816},
        {ui->DrawSoftRadioButton, 795}, {ui->ALT_F4_RadioButton, 796}, {ui->F5_RadioButton, 797},
        {ui->ESC_RadioButton, 798}, {ui->PPTBlackScreenRadioButton, 801}, {ui->PPTWhiteScreenRadioButton, 800},
        {ui->PPTNotationRadioButton, 802}, {ui->PPTFullScreenRadioButton, 799}, {ui->NewPageRadioButton, 803},
        {ui->ClearPageRadioButton, 804}, {ui->UndoRadioButton, 806}, {ui->EraseRadioButton, 808},
        {ui->EnergySavingRadioButton, 817}, {ui->AloneListenRadioButton, 818}, {ui->SilenceRadioButton, 821},
        {ui->WhiteBoardRadioButton, 820}, {ui->KidLockRadioButton, 819}, {ui->ProjectorOFFRadioButton, 822},
        {ui->ProjectorOnRadioButton, 823}, {ui->WindowsSilenceRadioButton, 821},
        {ui->WindowsWhiteBoardRadioButton, 849},
    };
    for (const auto& t : texts) {
        if (auto* b = qobject_cast<QAbstractButton*>(t.w)) b->setText(GetLangStr(t.id));
        else if (auto* l = qobject_cast<QLabel*>(t.w)) l->setText(GetLangStr(t.id));
    }
    int i = 0;
    for (int id : {791, 792, 793, 794}) ui->FuctionListComboBox->setItemText(i++, GetLangStr(id));
    ui->tabWidget->setTabText(0, GetLangStr(815));
    ui->tabWidget->setTabText(1, GetLangStr(816));

    const CFGSMARTPEN& p = g_stCfgSmartPen;
    // connected at the end of this loader (step 7); a reload must not run them twice
    disconnect(ui->FuctionListComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &SetConfigDetail::JumpToPenFuction);
    disconnect(ui->tabWidget, &QTabWidget::currentChanged, this, &SetConfigDetail::SlotDevCtrlBtnGroupClicked);
    // Set before JumpToPenFuction, which reads it when the stored function is 3 to decide which
    // device tab to open.
    if (p.DevCtrlChoose == 0 || p.DevCtrlChoose == 1) m_nCurDevCtlChoose = p.DevCtrlChoose;
    // A value outside 0 to 3 shows row 0, while JumpToPenFuction below gets the stored number and
    // does nothing for it.
    ui->FuctionListComboBox->setCurrentIndex(p.PenFuction >= 0 && p.PenFuction <= 3 ? p.PenFuction : 0);
    JumpToPenFuction(p.PenFuction);
    if (p.DevCtrlChoose == 0) {
        ui->interactivePadRadioButton->setChecked(true);
        // The tab signal is disconnected at this point for a reason: SlotDevCtrlBtnGroupClicked
        // would disable the system, PPT and writing groups and undo what JumpToPenFuction has just
        // enabled.
        ui->tabWidget->setCurrentIndex(0);
    } else if (p.DevCtrlChoose == 1) {
        ui->AIORadioButton->setChecked(true);
        ui->tabWidget->setCurrentIndex(1);
    }
    // The stored number is kept even if it is neither 0 nor 1. The record of loaded pen choices
    // then holds the same number, and a save without edits does not replace it.
    m_nCurDevCtlChoose = p.DevCtrlChoose;
    SetSystemFunctionChoice(p.SystemFuction);
    SetPPTFunctionChoice(p.PPTFuction);
    if (p.scan == 0) ui->SmartPenScanCloseButton->setChecked(true);
    else if (p.scan == 1) ui->SmartPenScanOpenButton->setChecked(true);
    SetWriteSoftFunctionChoice(p.WriteSoft);
    SetInteractivePadChoice(p.Pad);
    SetAIOFunctionChoice(p.AIO);
    connect(ui->FuctionListComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SetConfigDetail::JumpToPenFuction);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &SetConfigDetail::SlotDevCtrlBtnGroupClicked);
}

namespace {
// Checks the radio button of value v in a table {value, button}; a value
// without a button checks none (exclusive groups are opened for that).
void CheckChoice(QButtonGroup* group, std::initializer_list<std::pair<int, QAbstractButton*>> table, int v) {
    for (const auto& e : table)
        if (e.first == v) {
            e.second->setChecked(true);
            return;
        }
    // Qt does not let the checked button of an exclusive group be unchecked, so without this the
    // button of an earlier value would stay marked after a reload.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}
}  // namespace

// This setter and the four after it pair a button with the current-choice member that
// SavePenFunctionCfg reads. The member takes v even when no button stands for it, so an unusual
// stored value is not lost by being shown.
void SetConfigDetail::SetSystemFunctionChoice(int v) {
    CheckChoice(ui->systemFuctionButtonGroup, {{0, ui->DrawSoftRadioButton}, {1, ui->ALT_F4_RadioButton},
                                               {2, ui->F5_RadioButton}, {3, ui->ESC_RadioButton}}, v);
    m_nCurSystemFuction = v;
}

void SetConfigDetail::SetPPTFunctionChoice(int v) {
    CheckChoice(ui->PPTFuctionButtonGroup, {{0, ui->PPTFullScreenRadioButton}, {1, ui->PPTWhiteScreenRadioButton},
                                            {2, ui->PPTBlackScreenRadioButton}, {3, ui->PPTNotationRadioButton}}, v);
    m_nCurPPTFuction = v;
}

// The stored numbers 3, 9, 10 and 14 are not the button ids. SlotWriteSoftBtnGroupClicked holds
// the other half of this mapping, and a new button has to be added to both.
void SetConfigDetail::SetWriteSoftFunctionChoice(int v) {
    CheckChoice(ui->writeSoftButtonGroup, {{3, ui->NewPageRadioButton}, {9, ui->UndoRadioButton},
                                           {10, ui->EraseRadioButton}, {14, ui->ClearPageRadioButton}}, v);
    m_nCurWriteSoft = v;
}

void SetConfigDetail::SetInteractivePadChoice(int v) {
    CheckChoice(ui->interactivePadButtonGroup,
                {{0, ui->EnergySavingRadioButton}, {1, ui->AloneListenRadioButton}, {2, ui->KidLockRadioButton},
                 {3, ui->WhiteBoardRadioButton}, {4, ui->SilenceRadioButton}}, v);
    m_nCurPad = v;
}

void SetConfigDetail::SetAIOFunctionChoice(int v) {
    CheckChoice(ui->AIOButtonGroup, {{0, ui->ProjectorOFFRadioButton}, {1, ui->ProjectorOnRadioButton},
                                     {2, ui->WindowsWhiteBoardRadioButton}, {3, ui->WindowsSilenceRadioButton}}, v);
    m_nCurAIO = v;
}

// Enables the one group that belongs to the chosen pen function and disables the other three. The
// two device radio buttons are of use only for function 3, so they are hidden for the rest. An
// index outside 0 to 3 changes nothing. InitPenFunctionPage calls this directly, and afterwards
// the combo's signal does.
void SetConfigDetail::JumpToPenFuction(int index) {
    QTreeWidgetItem* top5 = ui->treeWidget->topLevelItem(5);
    if (index >= 0 && index <= 2) {
        ui->interactivePadRadioButton->hide();
        ui->AIORadioButton->hide();
        ui->treeWidget->setCurrentItem(top5->child(index + 1));
        ui->systemFuctionGroupBox->setEnabled(index == 0);
        ui->PPTFuctionGroupBox->setEnabled(index == 1);
        ui->writeSoftGroupBox->setEnabled(index == 2);
        ui->deviceControlGroupBox->setEnabled(false);
    } else if (index == 3) {
        ui->interactivePadRadioButton->show();
        ui->AIORadioButton->show();
        ui->systemFuctionGroupBox->setEnabled(false);
        ui->PPTFuctionGroupBox->setEnabled(false);
        ui->writeSoftGroupBox->setEnabled(false);
        ui->deviceControlGroupBox->setEnabled(true);
        ui->treeWidget->setCurrentItem(top5->child(4));
        DebugLog(LOG_GUI, "SetConfigDetail::JumpToPenFuction", 7, "m_nCurDevCtlChoose = %d", m_nCurDevCtlChoose);
        // A choice other than 0 or 1 has no tab; the device group is then enabled but no button is
        // picked.
        if (m_nCurDevCtlChoose == 0 || m_nCurDevCtlChoose == 1) {
            ui->interactivePadRadioButton->setChecked(m_nCurDevCtlChoose == 0);
            ui->AIORadioButton->setChecked(m_nCurDevCtlChoose == 1);
            SlotDevCtrlBtnGroupClicked(m_nCurDevCtlChoose);
        }
    }
}

// Serves both the radio buttons and the tab widget, which share the numbers 0 and 1, and so keeps
// the two in step whichever of them the user clicks.
void SetConfigDetail::SlotDevCtrlBtnGroupClicked(int id) {
    if (id != 0 && id != 1) return;
    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(5)->child(4));
    // Changing the tab emits currentChanged, which is connected to this same slot. The nested run
    // finds the tab already current, so no further signal follows and the recursion ends.
    ui->tabWidget->setCurrentWidget(id == 0 ? ui->tab : ui->tab_2);
    ui->systemFuctionGroupBox->setEnabled(false);
    ui->PPTFuctionGroupBox->setEnabled(false);
    ui->writeSoftGroupBox->setEnabled(false);
    ui->deviceControlGroupBox->setEnabled(true);
    (id == 0 ? ui->interactivePadRadioButton : ui->AIORadioButton)->setChecked(true);
    m_nCurDevCtlChoose = id;
}

// Clicks on the pen pages are noted in members and not in the configuration. They reach it through
// SavePenFunctionCfg, so closing the window without a save drops them.
void SetConfigDetail::SlotSystemFuctionBtnGroupClicked(int id) {
    DebugLog(LOG_GUI, "SetConfigDetail::SlotSystemFuctionBtnGroupClicked", 7, "id = %d", id);
    if (id >= 0 && id <= 3) m_nCurSystemFuction = id;
}

void SetConfigDetail::SlotPPTFuctionBtnGroupClicked(int id) {
    DebugLog(LOG_GUI, "SetConfigDetail::SlotPPTFuctionBtnGroupClicked", 7, "id = %d", id);
    if (id >= 0 && id <= 3) m_nCurPPTFuction = id;
}

// Translates button ids into stored numbers: 0 to 3, 1 to 14, 3 to 9 and 5 to 10. An unknown id
// keeps the last choice.
void SetConfigDetail::SlotWriteSoftBtnGroupClicked(int id) {
    switch (id) {
    case 0: m_nCurWriteSoft = 3; break;
    case 1: m_nCurWriteSoft = 14; break;
    case 3: m_nCurWriteSoft = 9; break;
    case 5: m_nCurWriteSoft = 10; break;
    default: break;
    }
}

void SetConfigDetail::SlotInteractivePadBtnGroupClicked(int id) {
    DebugLog(LOG_GUI, "SetConfigDetail::SlotInteractivePadBtnGroupClicked", 7, "id = %d", id);
    if (id >= 0 && id <= 4) m_nCurPad = id;
}

void SetConfigDetail::SlotAIOBtnGroupClicked(int id) {
    DebugLog(LOG_GUI, "SetConfigDetail::SlotAIOBtnGroupClicked", 7, "id = %d", id);
    if (id >= 0 && id <= 4) m_nCurAIO = id;
}

// Open has id 0 and stores 1, close has id 1 and stores 0. Unlike the other pen slots this one
// writes the global at once; ManageParamSave reads it there to start or stop the scan.
void SetConfigDetail::SlotSmartPenScanSwitchGroupClicked(int id) {
    DebugLog(LOG_GUI, "SetConfigDetail::SlotSmartPenScanSwitchGroupClicked", 7, "choose %d", id);
    if (id == 0) g_stCfgSmartPen.scan = 1;
    else if (id == 1) g_stCfgSmartPen.scan = 0;
}

// The pen choices live in members instead of single widgets, so they are compared with
// m_lLoadedPen and not through Changed. The combo is an ordinary widget and uses the normal test.
void SetConfigDetail::SavePenFunctionCfg() {
    CFGSMARTPEN& p = g_stCfgSmartPen;
    if (Changed(ui->FuctionListComboBox)) p.PenFuction = ui->FuctionListComboBox->currentIndex();
    const int now[6] = {m_nCurDevCtlChoose, m_nCurSystemFuction, m_nCurPPTFuction,
                        m_nCurWriteSoft, m_nCurPad, m_nCurAIO};
    int* dst[6] = {&p.DevCtrlChoose, &p.SystemFuction, &p.PPTFuction, &p.WriteSoft, &p.Pad, &p.AIO};
    // now, dst and m_lLoadedPen have to list the six choices in the same order. A choice with no
    // recorded value counts as changed and is written.
    for (int k = 0; k < 6; ++k)
        if (k >= m_lLoadedPen.size() || now[k] != m_lLoadedPen[k]) *dst[k] = now[k];
}

// ---------------------------------------------------------------- navigation

void SetConfigDetail::on_treeWidget_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*) {
    // All boxes go back to the plain border first, so at most one is outlined afterwards, and none
    // if there is no current entry.
    for (QGroupBox* g : m_lGroupBoxes) g->setStyleSheet(QString::fromLatin1(kPlain));
    if (!current) return;
    auto top = m_mTopItems.find(current);
    // A page entry acts as a shortcut to its first group: the entry is expanded, and that group's
    // box gets the outline and its offset the scroll bar.
    if (top != m_mTopItems.end()) {
        if (!current->isExpanded()) current->setExpanded(true);
        const auto child = m_mChildItems.value(current->child(0));
        if (child.first) child.first->setStyleSheet(QString::fromLatin1(kOutline));
        QScrollBar* bar = top->first->verticalScrollBar();
        bar->blockSignals(true);
        bar->setValue(child.second);
        bar->blockSignals(false);
        ui->stackedWidget->setCurrentIndex(top->second);
        return;
    }
    auto it = m_mChildItems.find(current);
    if (it == m_mChildItems.end()) return;
    const auto page = m_mTopItems.value(current->parent());
    if (!page.first) return;
    ui->stackedWidget->setCurrentIndex(page.second);
    it->first->setStyleSheet(QString::fromLatin1(kOutline));
    QScrollBar* bar = page.first->verticalScrollBar();
    // With signals on, ScrollBarValueChanged would pick an entry from the new position and could
    // move the selection away from the one just clicked. On page 0, offset 606 of child 8 lies
    // below the limit 620 of child 7, so with child 6 hidden and child 7 shown the selection would
    // jump back to 7.
    bar->blockSignals(true);
    bar->setValue(it->second);
    bar->blockSignals(false);
}

// The reverse of the tree slot: when the user scrolls, the tree entry for the group at that
// position is selected. That selection runs on_treeWidget_currentItemChanged, which outlines the
// box and sets the bar with signals blocked, so the two slots do not call each other in a loop.
void SetConfigDetail::ScrollBarValueChanged(int v) {
    int page = m_mScrollBars.value(qobject_cast<QScrollBar*>(sender()), 0);
    if (page > 5) return;
    QTreeWidgetItem* top0 = ui->treeWidget->topLevelItem(0);
    QTreeWidgetItem* top1 = ui->treeWidget->topLevelItem(1);
    int c = -1;
    switch (page) {
    case 0:
        // The limits are upper bounds tested in rising order, so the first that fits wins: 200 is
        // above 150 but not above 225 and gives child 2. Hidden groups take up no room, so their
        // tests are skipped and the position falls through to the next group.
        if (v <= 75) c = 0;
        else if (v <= 150) c = 1;
        else if (v <= 225) c = 2;
        else if (v <= 315) c = 3;
        else if (v <= 420) c = 4;
        else if (v <= 540) c = 5;
        else if (!top0->child(6)->isHidden() && v <= 681) c = 6;
        else if (!top0->child(7)->isHidden() && v <= (m_bBoardType8or13 ? 762 : 620)) c = 7;
        else c = 8;
        break;
    case 1: {
        // The first eight groups have fixed limits. Beyond 742 the layout depends on whether the
        // multi-touch group is shown: 800 means child 8 when it is, and child 9 when it is hidden.
        const int lim[] = {75, 190, 330, 435, 511, 579, 646, 742};
        for (int k = 0; k < 8 && c < 0; ++k)
            if (v <= lim[k]) c = k;
        if (c >= 0) break;
        if (top1->child(8)->isHidden()) {
            if (v <= 848) c = 9;
            else if (v <= 1000) c = 10;
            else if (v <= 1030) c = 11;
            else if (v <= 1102) c = 12;
        } else {
            if (v <= 886) c = 8;
            else if (v <= 998) c = 9;
            else if (v <= 1184) c = 10;
            else if (v <= 1260) c = 11;
            else if (v <= 1270) c = 12;
        }
        break;
    }
    case 2: c = v <= 60 ? 0 : v <= 150 ? 1 : 2; break;
    case 3: c = v <= 75 ? 0 : v <= 180 ? 1 : v <= 330 ? 2 : v <= 435 ? 3 : v <= 525 ? 4 : 5; break;
    case 5: {
        const int lim[] = {75, 170, 270, 340, 400, 470};
        for (int k = 0; k < 6 && c < 0; ++k)
            if (v <= lim[k]) c = k;
        break;
    }
    default: break;
    }
    // c is still -1 when the position lies past the last limit, such as above 470 on page 5. The
    // selection then stays where it is.
    if (c < 0 || page >= m_lPageFlags.size() || c >= m_lPageFlags[page].size()) return;
    QList<bool>& flags = m_lPageFlags[page];
    // The flag marks the child this slot selected last on the page. While scrolling stays within
    // that child's range nothing is selected again; a new child clears the old flag first, so one
    // flag per page is set.
    if (flags[c]) return;
    for (bool& f : flags) f = false;
    flags[c] = true;
    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(page)->child(c));
}

// ---------------------------------------------------------------- buttons and closing

void SetConfigDetail::on_okBtn_clicked() {
    // close() runs closeEvent before it returns, and without this flag that would put back the
    // settings from before Default just as they are about to be saved. The widgets still hold the
    // edits afterwards, so ManageParamSave can read them.
    m_bClosingForSave = true;
    close();
    ManageParamSave();
    m_bClosingForSave = false;
}

// Saves with the window left open. The save drops the snapshot and records the widgets anew, so a
// later Cancel goes back no further than this point.
void SetConfigDetail::on_applyBtn_clicked() { ManageParamSave(); }

void SetConfigDetail::on_cancelBtn_clicked() { close(); }

void SetConfigDetail::on_defaultBtn_clicked() {
    // The first Default keeps what is in force, for a Cancel.
    if (!m_pBeforeDefault) {
        // Taken before the factory file overwrites the globals. A second Default in a row keeps
        // this first snapshot, since one taken then would hold factory values and Cancel would
        // have nothing to return to.
        m_pBeforeDefault.reset(new SETCONFIGSNAPSHOT);
        m_pBeforeDefault->Take();
    }
    const int boardThreshold = g_nPSThreshold.load();
    const CLangTextBatch texts;
    // If the factory file cannot be read, nothing is applied, but the pages are still reloaded
    // below. Unsaved widget edits are thus replaced by what the globals hold.
    if (ReadDefaultCfgValue() != 0)
        DebugLog(LOG_GUI, "on_defaultBtn_clicked", 3, "  no factory serverconfig.dat");
    else
        Settings_ApplyAll();
    // The boards still hold the old threshold: the factory one was only
    // recorded, so the save must see it as a change and send it.
    g_nPSThreshold = boardThreshold;
    InitVariable();
    InitPages();
    OnInitSpecialCfgWidget();
    InitComboTexts();
    InitPenFunctionPage();
    // The factory values are in the globals already, so they become the unedited state. The save
    // then writes to the globals just what the user changes after Default, and the file gets the
    // rest from memory.
    RememberLoadedValues();
}

// Undoes a Default that was not saved. Without a snapshot it returns at once, so closeEvent and
// the destructor can both call it. The pointer is moved out first, and a second call finds nothing
// to do.
void SetConfigDetail::RestoreBeforeDefault() {
    if (!m_pBeforeDefault) return;
    std::unique_ptr<SETCONFIGSNAPSHOT> s = std::move(m_pBeforeDefault);
    // Copied before Put overwrites it, because the comparison below needs both the settings being
    // left and the ones coming back.
    const CFGTUIO factoryTuio = g_stCfgTUIO;
    s->Put();
    // The factory file may have started, stopped or moved the TUIO server.
    const CFGTUIO& t = g_stCfgTUIO;
    if (factoryTuio.enabletuio != t.enabletuio || factoryTuio.port != t.port ||
        strncmp(factoryTuio.IP, t.IP, sizeof(t.IP)) != 0) {
        // The running server may still use the factory address or port, so it is stopped in any
        // case and started again only if the restored settings ask for it. With equal settings it
        // is left running undisturbed.
        TUIO_StopServer();
        if (t.enabletuio == 1) TUIO_StartServer(t.IP, t.port);
    }
    // Comes after Put, which has restored g_nLanguage.
    GetLangInfo();
    DebugLog(LOG_GUI, "SetConfigDetail::RestoreBeforeDefault", 6, "  the settings before Default are back");
}

// QMainWindow, unlike QDialog, does not close on Esc by itself. close() leads into closeEvent, so
// Esc undoes a pending Default just as Cancel does.
void SetConfigDetail::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        g_gui_bPageOpen = 0;
        e->accept();
        close();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

// The common end of OK, Cancel, Esc and the title bar button, which is why the undoing sits here
// and not in the single slots.
void SetConfigDetail::closeEvent(QCloseEvent* e) {
    e->accept();
    g_gui_bPageOpen = 0;
    // OK saves after the close; every other close after Default cancels it.
    if (!m_bClosingForSave) RestoreBeforeDefault();
}

// ---------------------------------------------------------------- the unchanged-widget rule

void SetConfigDetail::RememberLoadedValues() {
    // The values are read back from the widgets and not from the globals, since a widget may not
    // be able to show what is stored. If a slider ending at 100 stands for a stored 120, the
    // record says 100; left alone, it counts as unchanged and 120 survives the save.
    m_mLoaded.clear();
    const QObject* owned[] = {
        ui->shortcurTestCheckBox, ui->simulationShortcutCheckBox, ui->linearTestCheckBox,
        ui->mulInfraredTestCheckBox, ui->openFingerRadioBtn, ui->closeFingerRadioBtn, ui->startSoftwareComboBox,
        ui->logCheckBox, ui->noDriverCalibrateCheckBox, ui->apSettingBox, ui->closeRadioButton,
        ui->wheelRadioButton, ui->centerKeyRadioButton, ui->doubleClickCheckBox, ui->rightClickCheckBox,
        ui->autoCopyCheckBox, ui->setProjectorCheckBox, ui->setImccCheckBox, ui->slowLMDSlider, ui->smoothSlider,
        ui->sensitivitySlider, ui->stabilitySlider, ui->psThresholdSlider, ui->emLMDSlider, ui->socketComboBox,
        ui->touchModeComboBox, ui->multiStylusPenCheckBox, ui->openMTCheckBox, ui->penPressLineEdit,
        ui->penWidthLineEdit, ui->penHeigthLineEdit, ui->generalRadioButton, ui->uDiskRadioButton,
        ui->maxConnectComboBox, ui->ieee1LineEdit, ui->ieee2LineEdit, ui->emirComboBox, ui->netBoardComboBox,
        ui->portLineEdit, ui->ipAddrInput, ui->macAddrInput, ui->comCheckBox, ui->usbCheckBox, ui->hidCheckBox,
        ui->wirelessBox, ui->com1CheckBox, ui->com2CheckBox, ui->forceScanLineEdit, ui->sensitivityCheckBox,
        ui->tuioPortLineEdit, ui->tuioIpEdit, ui->tuioUseComboBox, ui->calParmSavePosComboBox, ui->screenCheckBox,
        ui->integratedMachineCheckBox, ui->updateUseComboBox_3, ui->FuctionListComboBox,
    };
    for (const QObject* o : owned) m_mLoaded.insert(o, WidgetValue(o));
    // Same order as the array now in SavePenFunctionCfg, which compares the two by position.
    m_lLoadedPen = {m_nCurDevCtlChoose, m_nCurSystemFuction, m_nCurPPTFuction,
                    m_nCurWriteSoft, m_nCurPad, m_nCurAIO};
}

// A widget missing from the record counts as changed, so forgetting to list one means it is
// written at each save rather than that its edits are lost.
bool SetConfigDetail::Changed(const QObject* w) const {
    auto it = m_mLoaded.find(w);
    return it == m_mLoaded.end() || WidgetValue(w) != it.value();
}

// ---------------------------------------------------------------- saving

namespace {
// A check box counts 1 when checked.
int Checked(const QAbstractButton* b) { return b->isChecked() ? 1 : 0; }
// A line edit's value into v unless the -99 rule keeps the old value.
void StoreEdit(const QLineEdit* e, int* v) {
    // -99 is the mark for "nothing usable", so that number itself cannot be stored through this
    // function.
    const int n = GetLineEditValue(e);
    if (n != -99) *v = n;
}
// A port: an empty edit, a non-number or a value above 65535 keeps the old port.
void StorePort(const QLineEdit* e, int* v) {
    // 65535 is still taken; 65536 and negative numbers leave the old port in place.
    const int n = GetLineEditValue(e);
    if (n == -99 || n > 65535 || n < 0) return;
    *v = n;
}
}  // namespace

// Writes page 0 into the globals, and with it all six sliders, including those shown on page 1. It
// works on memory only; ManageParamSave writes the file once the other save steps have run.
void SetConfigDetail::SaveGeneralCfg() {
    CFGCOMMON& c = g_stCfgCommon;
    // The boxes can store just 0 or 1, but load as checked only for 1. A stored 2 therefore shows
    // unchecked and stays 2 until the user toggles the box, which is what the Changed test
    // protects.
    const struct { QAbstractButton* b; int* v; } checks[] = {
        {ui->shortcurTestCheckBox, &c.hotkeytestpage}, {ui->simulationShortcutCheckBox, &c.simulatehotkey},
        {ui->linearTestCheckBox, &c.lineartest}, {ui->mulInfraredTestCheckBox, &c.multiirtest},
        {ui->noDriverCalibrateCheckBox, &g_stCfgNoDriverCalibrate.showmenu},
        {ui->doubleClickCheckBox, &c.doubleclick}, {ui->rightClickCheckBox, &c.rightclick},
        {ui->autoCopyCheckBox, &g_stCfgMT.configduplicate}, {ui->setProjectorCheckBox, &g_stCfgProjector.showmenu},
        {ui->setImccCheckBox, &g_stCfgImcc.showmenu},
    };
    for (const auto& k : checks)
        if (Changed(k.b)) *k.v = Checked(k.b);
    // Either button of the pair may report the change. The value goes through Pub_SetEnableTouch
    // instead of a plain assignment.
    if (Changed(ui->openFingerRadioBtn) || Changed(ui->closeFingerRadioBtn))
        Pub_SetEnableTouch(Checked(ui->openFingerRadioBtn));
    if (Changed(ui->startSoftwareComboBox)) {
        const int i = ui->startSoftwareComboBox->currentIndex();
        // The reverse of the loader's mapping: row 1 stores 0, rows 2 and 3 store their own
        // number, and any other row stores 1.
        c.howtostartapp = i == 1 ? 0 : (i == 2 || i == 3) ? i : 1;
    }
    if (Changed(ui->logCheckBox)) g_nDebugLevel = ui->logCheckBox->isChecked() ? 6 : 0;
    if (Changed(ui->apSettingBox)) g_stCfgAP.showmenu = ui->apSettingBox->currentIndex();
    // The Wi-Fi step follows the setting in force.
    if (g_stCfgAP.showmenu == 1) {
        // This step runs at each save with the setting at 1, whether or not the combo was changed.
        GetAPParam_Start(&g_stAPInfo);
    } else if (g_stCfgAP.showmenu == 2) {
        const QByteArray file = (QString::fromLocal8Bit(g_szConfigPath) + "/serverconfig.dat").toLocal8Bit();
        const char* fn = "SaveGeneralCfg";
        // Each field is cleared before it is filled, so a shorter text leaves no tail of the one
        // before it.
        memset(g_stAPInfo.IP, 0, sizeof(g_stAPInfo.IP));
        CopyCfgText(g_stAPInfo.IP, sizeof(g_stAPInfo.IP), GetConfigString("AP/IP", file.constData()), fn, "AP/IP");
        memset(g_stAPInfo.ssid, 0, sizeof(g_stAPInfo.ssid));
        CopyCfgText(g_stAPInfo.ssid, sizeof(g_stAPInfo.ssid), GetConfigString("AP/ssid", file.constData()), fn,
                    "AP/ssid");
        const QByteArray stored = GetConfigString("AP/pwd", file.constData()).toUtf8();
        // One byte longer than the stored text and filled with zeros. The result is read as a C
        // string below, so it has to end in a zero whatever length comes out.
        QByteArray clear(stored.size() + 1, '\0');
        DescrambleCfgPassword(stored.constData(), clear.data(), clear.size());
        CopyCfgText(g_stAPInfo.pwd, sizeof(g_stAPInfo.pwd), QByteArray(clear.constData()), fn, "AP/pwd");
    }
    if (Changed(ui->closeRadioButton) || Changed(ui->wheelRadioButton) || Changed(ui->centerKeyRadioButton))
        c.rover = ui->closeRadioButton->isChecked() ? 0 : ui->wheelRadioButton->isChecked() ? 1 : 2;
    // This field is display only: its path enters the global through the browse button, so the
    // text is refreshed from there and not read back.
    ui->selectAppLineEdit->setText(QString::fromUtf8(g_stCfgPath.VazozAppPath));
    // Goes through the pointers set up by InitVariable. It has to happen before ManageParamSave
    // passes the PS threshold on, because that is one of these six values.
    for (auto it = m_mSliders.begin(); it != m_mSliders.end(); ++it)
        if (Changed(it.key())) *it.value().second = it.key()->value();
}

// Writes page 1 into the globals and sets off what follows from it: socket thread, work mode and
// TUIO server. The socket step comes first because the multi-touch step further down depends on
// its result.
void SetConfigDetail::SaveSpecialCfg() {
    CFGCOMMON& c = g_stCfgCommon;
    CFGMT& mt = g_stCfgMT;
    // 1: the socket choice forces multi-touch only when it was changed
    if (Changed(ui->socketComboBox)) {
        c.usesocket = ui->socketComboBox->currentIndex();
        // The check box is moved along with enableMT in all three cases. For choice 0 the
        // multi-touch step below reads that box, and it would otherwise bring back the old state.
        if (c.usesocket == 1) {
            mt.enableMT = 0;
            ui->openMTCheckBox->setChecked(false);
            StartSocketThread();
        } else if (c.usesocket == 2) {
            mt.enableMT = 1;
            ui->openMTCheckBox->setChecked(true);
            StartSocketThread();
        } else {
            mt.enableMT = 1;
            ui->openMTCheckBox->setChecked(true);
        }
    }
    // 2-3: touch mode and the work modes that follow from it
    if (Changed(ui->touchModeComboBox)) c.usemergemode = ui->touchModeComboBox->currentIndex();
    const int M = c.usemergemode;
    // Runs at each save while a board is counted, not only after a change of the combo. The
    // comparison with the current mode keeps a save without edits from sending a switch.
    if (g_cPool.m_nTotalNum >= 1) {
        const int S = g_stWbHskInfo.supportMode.load();
        const int W = g_nHidCurWorkMode.load();
        // M is the chosen touch mode and S what the board reports as supported. M = 1 gives merge
        // mode for any S above 0. M = 2 gives merge mode when S is 1 and special mode when S is 2.
        // M = 0 goes back to driver mode. Any other pairing leaves the work mode alone.
        if ((S > 0 && M == 1) || (S == 1 && M == 2)) {
            if (W != HID_WMODE_MERGE) Pub_SwitchWorkMode(HID_WMODE_MERGE);
        } else if (S == 2 && M == 2) {
            if (W != HID_WMODE_SPECIAL) Pub_SwitchWorkMode(HID_WMODE_SPECIAL);
        } else if (M == 0 && W != HID_WMODE_DRIVER) {
            Pub_SwitchWorkMode(HID_WMODE_DRIVER);
            GUI_NoticeIfNotCalibrate();
        }
        const int OS = g_nOEMSupportMode.load();
        const int OW = g_nSwitchOEMWorkModeValue.load();
        if (OS == 0) {
            if (OW != 1) Pub_SwitchOEMWorkMode(1);
        } else if (OS == 1) {
            if (OW != 2) Pub_SwitchOEMWorkMode(2);
            else if (M == 0) Pub_SwitchOEMWorkMode(1);
        } else if (M == 0 && OW != 1) {
            Pub_SwitchOEMWorkMode(1);
        }
    }
    // 4-5
    if (Changed(ui->multiStylusPenCheckBox)) c.supportMultiStylusPen = Checked(ui->multiStylusPenCheckBox);
    // With socket choice 1 or 2 enableMT was settled above, so the box and the pen sizes count
    // only for choice 0.
    if (c.usesocket == 0) {
        if (Changed(ui->openMTCheckBox)) mt.enableMT = Checked(ui->openMTCheckBox);
        if (Changed(ui->penPressLineEdit)) StoreEdit(ui->penPressLineEdit, &mt.mtpenpressure);
        if (Changed(ui->penWidthLineEdit)) StoreEdit(ui->penWidthLineEdit, &mt.mtpenwidth);
        if (Changed(ui->penHeigthLineEdit)) StoreEdit(ui->penHeigthLineEdit, &mt.mtpenheight);
    }
    // 6-9
    if (Changed(ui->generalRadioButton) || Changed(ui->uDiskRadioButton)) {
        if (ui->generalRadioButton->isChecked()) c.portable = 0;
        else if (ui->uDiskRadioButton->isChecked()) c.portable = 1;
    }
    // Row 0 stands for one connection, so rows 0 to 2 are stored as 1 to 3.
    if (Changed(ui->maxConnectComboBox)) c.totalconnect = ui->maxConnectComboBox->currentIndex() + 1;
    if (Changed(ui->ieee1LineEdit)) StoreEdit(ui->ieee1LineEdit, &c.IEEE1);
    if (Changed(ui->ieee2LineEdit)) StoreEdit(ui->ieee2LineEdit, &c.IEEE2);
    if (Changed(ui->emirComboBox)) g_stCfgEMIRParam.emirtogether = ui->emirComboBox->currentIndex();
    // 10: the network board
    LANINFO& lan = g_stCfgLan;
    if (Changed(ui->netBoardComboBox)) {
        const int i = ui->netBoardComboBox->currentIndex();
        // A combo without a selection reports -1, which must not reach the stored setting.
        if (i >= 0 && i <= 2) lan.enableLan = i;
    }
    if (Changed(ui->portLineEdit)) StorePort(ui->portLineEdit, &lan.port);
    if (Changed(ui->ipAddrInput)) {
        const QString ip = ui->ipAddrInput->text();
        // "Empty" and "Zero" from ipLine::text fail this pattern, so a cleared line or one whose
        // first part is 0 keeps the old address.
        if (!ip.isEmpty() && RegexMatches(kIpPattern, ip)) {
            memset(lan.IP, 0, sizeof(lan.IP));
            CopyCfgText(lan.IP, sizeof(lan.IP), ip.toLatin1(), "SaveSpecialCfg", "LAN/IP");
        }
    }
    if (Changed(ui->macAddrInput)) {
        const QString mac = ui->macAddrInput->text();
        if (!mac.isEmpty() && RegexMatches(kMacPattern, mac)) {
            const QStringList parts = mac.split('-', Qt::SkipEmptyParts);
            for (int k = 0; k < parts.size() && k < 6; ++k) {
                bool ok = false;
                // The pattern has let through exactly two hexadecimal digits per part, so each
                // value lies between 0 and 255 and fits its byte: "0A" becomes 10.
                const int b = parts[k].toShort(&ok, 16);
                if (!ok) DebugLog(LOG_GUI, "SaveSpecialCfg", 3, "  strMacList.at(%d).toShort Error!!", k);
                lan.mac[k] = static_cast<unsigned char>(ok ? b : 0);
            }
        }
    }
    // 11-14: scanning
    CFGSCANSET& sc = g_stCfgScanSet;
    if (Changed(ui->comCheckBox) || Changed(ui->usbCheckBox) || Changed(ui->hidCheckBox)) {
        // All three are stored as soon as one has changed, so that the combined number always
        // agrees with them. COM counts 4, USB 2 and HID 1: COM and HID together give 5.
        sc.scanCom = Checked(ui->comCheckBox);
        sc.scanUsb = Checked(ui->usbCheckBox);
        sc.scanHID = Checked(ui->hidCheckBox);
        sc.scantype = 4 * sc.scanCom + 2 * sc.scanUsb + sc.scanHID;
    }
    if (Changed(ui->wirelessBox)) sc.wireless = Checked(ui->wirelessBox);
    if (Changed(ui->com1CheckBox) || Changed(ui->com2CheckBox))
        sc.com12 = ui->com1CheckBox->isChecked() && ui->com2CheckBox->isChecked() ? 1 : 0;
    if (Changed(ui->forceScanLineEdit)) StoreEdit(ui->forceScanLineEdit, &sc.specialcom);
    if (Changed(ui->sensitivityCheckBox)) g_stCfgCapParam.sensivity = Checked(ui->sensitivityCheckBox);
    // 15-17: TUIO; the server follows the setting in force
    CFGTUIO& t = g_stCfgTUIO;
    if (Changed(ui->tuioPortLineEdit)) StorePort(ui->tuioPortLineEdit, &t.port);
    if (Changed(ui->tuioIpEdit)) {
        const QString ip = ui->tuioIpEdit->text();
        if (!ip.isEmpty() && RegexMatches(kIpPattern, ip)) {
            memset(t.IP, 0, sizeof(t.IP));
            CopyCfgText(t.IP, 17, ip.toLatin1(), "SaveSpecialCfg", "TUIO/IP");
        }
    }
    if (Changed(ui->tuioUseComboBox)) t.enabletuio = ui->tuioUseComboBox->currentIndex() != 0 ? 1 : 0;
    // Restarted at each save while enabled, so a new address or port takes effect without a
    // separate test. The stop comes first so that the old server does not keep running beside the
    // new one.
    if (t.enabletuio != 0) {
        TUIO_StopServer();
        TUIO_StartServer(t.IP, t.port);
    } else {
        TUIO_StopServer();
    }
    // 18-19
    if (Changed(ui->calParmSavePosComboBox)) g_stCfgCalibrateParm.savePos = ui->calParmSavePosComboBox->currentIndex();
    if (Changed(ui->screenCheckBox) || Changed(ui->integratedMachineCheckBox)) {
        // Stored as a pair for the same reason as the scan flags: the combined type counts the
        // screen as 2 and the integrated machine as 1, so both together give 3.
        sc.screentype = Checked(ui->screenCheckBox);
        sc.integratedMachineType = Checked(ui->integratedMachineCheckBox);
        sc.centralctrltype = 2 * sc.screentype + sc.integratedMachineType;
    }
}

// The one route by which edits become permanent, used by OK and Apply. The three save steps have
// to finish before the file is written, since SaveConfigToFile takes no values from here and so
// relies on the globals. Work for the board, the pen scan and the menu follows from the same
// globals.
void SetConfigDetail::ManageParamSave() {
    const char* fn = "ManageParamSave";
    SaveGeneralCfg();
    SaveSpecialCfg();
    if (Changed(ui->updateUseComboBox_3)) g_stCfgUpdate.enableupdate = ui->updateUseComboBox_3->currentIndex();
    SavePenFunctionCfg();
    DebugLog(LOG_GUI, fn, 6, "  Save Config to File:");
    PutConfigInfoToLog();
    // A failed write is reported but does not stop the rest: the new values stay in force in
    // memory and are still passed on below.
    if (SaveConfigToFile() != 0)
        Plat_ShowBox(QMessageBox::Warning, GetLangStr(671), GetLangStr(kTextSaveFailed));
    // The values are stored: a later Cancel keeps them.
    m_pBeforeDefault.reset();
    DebugLog(LOG_GUI, fn, 6, " Call SetPSThreshold_Start(%d, 1) to set PSThreshold", g_stCfgPSParam.threshold);
    SetPSThreshold_Start(g_stCfgPSParam.threshold, 1);
    const bool shortcut = g_stCfgCommon.manufacture == 10;
    // InitPages is not run after a save, so the visibility of the shortcut group is worked out
    // here again by the same rule.
    ui->shortcutKeyGroupBox->setVisible(shortcut);
    if (shortcut) ui->selectAppLineEdit->setText(QString::fromUtf8(g_stCfgPath.VazozAppPath));
    ui->treeWidget->topLevelItem(0)->child(7)->setHidden(!shortcut);
    if (g_stCfgCommon.multiirtest == 1) ReadMultiIRDat();
    // A scan that is already stopped is not stopped again.
    if (g_stCfgSmartPen.scan == 1) SmartPenDeviceScan_Start();
    else if (g_nSmartPenScanStatus.load() != SMARTPEN_SCAN_STOPPED) SmartPenDeviceScan_Stop(0);
    GetLangInfo();
    Gui_HostUpdateMenu();
    // The saved state becomes the new reference, so a following Apply writes only what is edited
    // from now on.
    RememberLoadedValues();
}

// ---------------------------------------------------------------- small slots

void SetConfigDetail::SliderValueChanged(int value) {
    // One slot for all sliders; the sender tells which number field to update. Only the text
    // follows the movement, and the setting itself waits for the save.
    auto* s = qobject_cast<QSlider*>(sender());
    auto it = m_mSliders.find(s);
    if (it != m_mSliders.end()) it.value().first->setText(QString::number(value));
}

// The cloud path is of use only when the setting is not in its first row. InitPages applies the
// same rule when it loads the page.
void SetConfigDetail::on_apSettingBox_currentIndexChanged(int index) {
    ui->cloudPathScanBtn->setEnabled(index != 0);
    ui->cloudPathLine->setEnabled(index != 0);
}

// Row 1 opens the port and IP address for editing, row 2 the MAC address, and row 0 none of them.
// The loader calls this directly, so the states are right even if the combo did not move.
void SetConfigDetail::on_netBoardComboBox_currentIndexChanged(int index) {
    if (index < 0 || index > 2) return;
    ui->portLineEdit->setEnabled(index == 1);
    ui->ipAddrInput->setEnabled(index == 1);
    ui->macAddrInput->setEnabled(index == 2);
}

void SetConfigDetail::on_openMTCheckBox_stateChanged(int state) {
    for (QLineEdit* e : {ui->penPressLineEdit, ui->penWidthLineEdit, ui->penHeigthLineEdit})
        e->setEnabled(state == Qt::Checked);
}

// Any row but the first opens the address and port. OnInitSpecialCfgWidget also calls this itself,
// since it blocks the combo's signal while loading.
void SetConfigDetail::SlotTuiocurrentIndexChanged(int index) {
    ui->tuioIpEdit->setEnabled(index != 0);
    ui->tuioPortLineEdit->setEnabled(index != 0);
}

// The U-disk choice clears the multi-touch box and locks it. Going back to general unlocks it and
// shows the value from the configuration, not a tick the user may have set in this window before.
void SetConfigDetail::SlotPortButtonGroupClicked(int id) {
    DebugLog(LOG_GUI, "SlotPortButtonGroupClicked", 6, "  PortableComboBox Index Changed:%d", id);
    if (id == 1) {
        ui->openMTCheckBox->setChecked(false);
        ui->openMTCheckBox->setEnabled(false);
    } else {
        ui->openMTCheckBox->setEnabled(true);
        ui->openMTCheckBox->setChecked(g_stCfgMT.enableMT == 1);
    }
}

// ---------------------------------------------------------------- file choosers

bool SetConfigDetail::StorePath(const QString& path, char* field, int nSize) {
    // The length is measured in UTF-8 bytes, as that is what the field holds: an accented letter
    // takes two. One byte is kept for the terminator, so a field of 260 would take a path of up to
    // 259 bytes. On failure the field stays untouched.
    const QByteArray utf8 = path.toUtf8();
    if (utf8.size() > nSize - 1) {
        DebugLog(LOG_GUI, "SetConfigDetail::SlotPortButtonGroupClicked", 3, "  path of %d bytes does not fit its %d-byte field",
                 static_cast<int>(utf8.size()), nSize);
        Plat_ShowBox(QMessageBox::Warning, GetLangStr(671), GetLangStr(kTextPathTooLong));
        return false;
    }
    // Zeroing the whole field first supplies the terminator and removes the rest of a longer old
    // path.
    memset(field, 0, static_cast<size_t>(nSize));
    memcpy(field, utf8.constData(), static_cast<size_t>(utf8.size()));
    return true;
}

void SetConfigDetail::BrowsePath(char* field, int nSize, QLineEdit* edit, bool bNative, const char* szLogName,
                                 const char* szCancelLine) {
    const char* fn = "SetConfigDetail";
    // The dialog opens at the path now stored, and an empty result leaves everything as it was.
    // The path goes into the global at once rather than through the Changed test, and reaches the
    // file with the next save.
    const QString chosen = ChooseFile(this, QString::fromUtf8(field), bNative);
    if (chosen.isEmpty()) {
        DebugLog(LOG_GUI, fn, 6, "%s", szCancelLine);
        return;
    }
    // The edit is updated only after the path has been stored, so it does not show one that was
    // refused for its length.
    if (!StorePath(chosen, field, nSize)) return;
    DebugLog(LOG_GUI, fn, 6, "  %s: %s", szLogName, field);
    edit->setText(chosen);
}

void SetConfigDetail::on_browseAppPathBtn_clicked() {
    BrowsePath(g_stCfgPath.appPath, sizeof(g_stCfgPath.appPath), ui->softwarePathLineEdit, false, "g_szAppPath",
               "  user cancel to select App Path! Not save path to g_szAppPath!");
}

void SetConfigDetail::on_cloudPathScanBtn_clicked() {
    BrowsePath(g_stCfgPath.cloudpath, sizeof(g_stCfgPath.cloudpath), ui->cloudPathLine, false, "g_szAppPath",
               "  user cancel to select App Path! Not save path to g_szCloudPath!");
}

// This chooser asks for the native dialog, while the other two pass false and get Qt's own.
void SetConfigDetail::on_selectAppScanBtn_clicked() {
    BrowsePath(g_stCfgPath.VazozAppPath, sizeof(g_stCfgPath.VazozAppPath), ui->selectAppLineEdit, true,
               "g_acHotkeyCustomedAppFullPath",
               "  user cancel to select special Vazoz hotkey application! Not save path to "
               "g_acHotkeyCustomedAppFullPath!");
}

// ---------------------------------------------------------------- sleep-time write

void SetConfigDetail::SetSleepStatus(int id1, int id2, bool ok) {
    const QString t = GetLangStr(id1) + GetLangStr(id2);
    ui->statusLabel->setText(ok ? FormatOkText(t) : FormatErrorText(t));
}

// Checks all three times before handing any of them on, so a bad third value cannot leave a
// half-changed set. The first edit that fails is named in the status line and ends the attempt.
// The write then runs in the background, and the two timers watch it.
void SetConfigDetail::on_burnnerButton_clicked() {
    ui->statusLabel->clear();
    const struct { QLineEdit* e; int id; } edits[] = {
        {ui->noOpDoTimeEdit, 733}, {ui->doScanEdit, 734}, {ui->stDeSanTimeEdit, 735}};
    int v[3];
    for (int k = 0; k < 3; ++k) {
        if (edits[k].e->text().isEmpty()) {
            SetSleepStatus(edits[k].id, 599, false);
            return;
        }
        bool ok = false;
        // ok is false for text too long for an int as well as for text that is no number. 65535 is
        // still accepted and 65536 is not.
        v[k] = edits[k].e->text().toInt(&ok, 10);
        // block 0x25 holds 16-bit times
        if (!ok || v[k] < 0 || v[k] > 65535) {
            SetSleepStatus(edits[k].id, kTextSleepTooLarge, false);
            return;
        }
    }
    // The arguments follow the order of the edits table: no-operation time, scan time, then the
    // third edit.
    SetSleepIntervalParams(v[0], v[1], v[2]);
    m_pPollTimer->start(g_nSleepPollMs);
    m_pCutOffTimer->start(g_nSleepCutOffMs);
    // Disabled until a result or the time limit arrives, so a second write cannot start while one
    // is being watched.
    ui->burnnerButton->setEnabled(false);
    ui->statusLabel->setText(FormatOkText(GetLangStr(736)));
}

// Asks for the state of the write at each tick: 1 means still going on, 0 done and -1 failed.
// Either end stops the polling and frees the button. The cut-off timer is left running, because
// SlotCloseTimer checks whether polling is still active and a new write restarts that timer
// anyway.
void SetConfigDetail::SlotTimerOut() {
    switch (GetSleepIntervalChanged()) {
    case 1: ui->statusLabel->setText(FormatOkText(GetLangStr(736))); break;
    case 0:
        m_pPollTimer->stop();
        SetSleepStatus(469, 591, true);
        ui->burnnerButton->setEnabled(true);
        break;
    case -1:
        m_pPollTimer->stop();
        SetSleepStatus(469, 546, false);
        ui->burnnerButton->setEnabled(true);
        break;
    default: break;
    }
}

void SetConfigDetail::SlotCloseTimer() {
    // An idle poll timer means the result has already been shown, and the late cut-off must not
    // replace it with a failure.
    if (!m_pPollTimer->isActive()) return;
    // Giving up is shown with the same texts as a failed write, and the button is freed so that
    // the user can try again.
    m_pPollTimer->stop();
    SetSleepStatus(469, 546, false);
    ui->burnnerButton->setEnabled(true);
}
