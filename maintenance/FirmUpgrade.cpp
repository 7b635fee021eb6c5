// The burn tool window (see FirmUpgrade.h).
#include "maintenance/FirmUpgrade.h"

#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "pipeline/GuiState.h"
#include "store/ServerConfig.h"
#include "gui/PageGlobals.h"
#include "devices/flash/BurnProtocol.h"
#include "boardservices/BurnSequences.h"
#include "maintenance/BurnThread.h"
#include "pipeline/PubCom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

namespace {
// Drives the burn tool window in four page modes: 0 burns files chosen one by one, 1 a whole model
// folder, 2 a serial number, 3 a single update file. Remembered paths come from serverconfig.dat,
// and the files behind them are loaded into members. A burn click checks those, disables the
// window and starts a worker thread, while a timer on the GUI thread polls for a result other than
// -1. The polling slot reports it, re-enables the window and lets the thread quit. Closing saves
// the paths and restarts scanning once no thread is left.
FirmUpgrade::FILEDIALOG g_fnFileDialog;

// Red marks the connect button while it offers to connect, green while it offers to disconnect,
// and grey while an operation runs. The burn button stays green.
const char kStyleRed[] =
    "background-color: rgb(255, 59, 10); border: 2px solid #b53207; border-radius: 10px; font-size: 20px; "
    "color: rgb(255, 255, 255);";
const char kStyleGreen[] =
    "background-color: rgb(154, 187, 88); border: 2px solid #799345; border-radius: 10px; font-size: 20px; "
    "color: rgb(255, 255, 255);";
const char kStyleGrey[] =
    "background-color: rgb(190, 190, 190); border: 2px solid #9c9c9c; border-radius: 10px; font-size: 20px; "
    "color: rgb(255, 255, 255);";

QString U(const char* s) { return QString::fromUtf8(s); }
const char kLen14[] = "(长度为14位)";

QTableWidgetItem* CentredItem(const QString& text, bool white) {
    auto* it = new QTableWidgetItem(text);
    it->setTextAlignment(Qt::AlignCenter);
    if (white) it->setBackground(QColor(255, 255, 255));
    return it;
}

// A widget holding w centred, for a table cell.
QWidget* Centred(QWidget* w) {
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(w, 0, Qt::AlignCenter);
    return box;
}
}  // namespace

// The function is shared by all windows of this class and replaces the native file dialog in
// Browse; an empty function brings the native dialog back.
void FirmUpgrade::SetFileDialog(FILEDIALOG fn) { g_fnFileDialog = std::move(fn); }

FirmUpgrade::FirmUpgrade(const QString& title, int pageMode, QWidget* parent)
    : CToolPage<QWidget>(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      m_nPageMode(pageMode) {
    const char* fn = "FirmUpgrade::FirmUpgrade";
    memset(&m_stBurnBlock, 0, sizeof(m_stBurnBlock));
    memset(m_abyPrivateImage, 0, sizeof(m_abyPrivateImage));
    memset(m_szFwVersion, 0, sizeof(m_szFwVersion));
    memset(&m_stBoardInfo, 0, sizeof(m_stBoardInfo));
    // The form must exist before the switch below writes into its widgets, and the stored paths
    // must be read before they can be shown.
    BuildForm(title);
    ReadBurnFileDir();
    switch (m_nPageMode) {
    case 0:
        for (int r = 0; r < 3; ++r) tableWidget->item(r, 3)->setText(r == 0 ? m_strAppFile : r == 1 ? m_strConfigFile : m_strPrivateFile);
        LoadBurnFiles(true);
        break;
    case 1: FillModelList(); break;
    case 2: FillSerialModelList(); break;
    case 3: updatePathLneEdit->setText(m_strUpdateFile); break;
    default: DebugLog(LOG_GUI, fn, 3, "unknown page mode %d", m_nPageMode); break;
    }
    // Texts for the result codes the polling slots receive. A code without an entry, such as 12,
    // is reported as an abnormal return instead.
    m_mapErrorText = {{0, "Success"},
                      {1, "HIDHandShakeFailed"},
                      {2, "WBHandShakeFailed"},
                      {3, "BootloaderConnectFailed"},
                      {4, "BootloaderDisconnectFailed"},
                      {5, "BootloaderHandshakeFailed"},
                      {6, "UpgradeCommandFailed"},
                      {7, "DataPackageWriteFailed"},
                      {8, "SwitchToBootloaderModeFailed"},
                      {9, "HIDDetectFailed"},
                      {10, "ReadConfigDataFailed"},
                      {11, "WriteFlashFailed"},
                      {13, "BurnStartFailed"},
                      {14, "BurnStartRetCodeErr"},
                      {15, "BurnFailed"},
                      {16, "BurnRetCodeErr"},
                      {17, "BurnEndFailed"},
                      {18, "BurnEndRetCodeErr"},
                      {19, U("固件不匹配")}};
    // Queued, so the slot, which changes widgets, runs in the GUI thread's event loop whichever
    // thread emits the signal.
    connect(&g_cPubCom, &PUBComClass::SignalFwStartWritePkg, this, &FirmUpgrade::SlotStartWritePkg,
            Qt::QueuedConnection);
    // The timers are created stopped; the code that starts an operation also starts the timer that
    // watches it.
    auto mkTimer = [this](int ms, void (FirmUpgrade::*slot)()) {
        auto* t = new QTimer(this);
        t->setInterval(ms);
        connect(t, &QTimer::timeout, this, slot);
        return t;
    };
    m_pProgressTimer = mkTimer(50, &FirmUpgrade::SlotChangedProBarValue);
    m_pBurnTimer = mkTimer(100, &FirmUpgrade::SlotBurnManage);
    m_pConnectTimer = mkTimer(100, &FirmUpgrade::SlotConnectStatus);
    m_pDisconnectTimer = mkTimer(100, &FirmUpgrade::SlotDisConnectStatus);
    m_pSerialTimer = mkTimer(100, &FirmUpgrade::SlotBurnSerialStatus);
    // One timer serves the different delayed re-enable actions. m_fnEnable must be set before it
    // is started, and a later setting replaces a pending one.
    m_pEnableTimer = new QTimer(this);
    m_pEnableTimer->setSingleShot(true);
    connect(m_pEnableTimer, &QTimer::timeout, this, [this]() {
        if (m_fnEnable) m_fnEnable();
    });
}

FirmUpgrade::~FirmUpgrade() {
    // A thread still inside a burn finishes its operation; the window waits
    // for it rather than leave it running without an owner.
    for (auto& t : m_vThreads) {
        // The thread sits in its event loop after its operation, so without quit() the wait()
        // below would not return.
        t->quit();
        t->wait();
    }
}

// Builds all four pages whatever the mode, so slots may touch the widgets of a page that is not
// shown, as ClearSerialFields does.
void FirmUpgrade::BuildForm(const QString& title) {
    setObjectName("FirmUpgrade");
    setWindowTitle(U("烧录工具"));
    setFixedSize(529, 430);
    setFont(g_gui_fontApp);
    setStyleSheet("#FirmUpgrade,#tipsLabel,#tableWidget{\nbackground-color: rgb(224, 255, 220)\n}");
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    top->setSpacing(4);

    titleLabel = new QLabel(title, this);
    titleLabel->setObjectName("titleLabel");
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet("font-family: \"华文中宋\"; font-weight: bold; font-size: 14pt; color: rgb(67, 67, 255); "
                              "background-color: rgb(197, 217, 241);");
    top->addWidget(titleLabel);

    mainStackedWidget = new QStackedWidget(this);
    mainStackedWidget->setObjectName("mainStackedWidget");
    // page 0: file table
    auto* p0 = new QWidget;
    auto* l0 = new QVBoxLayout(p0);
    l0->setContentsMargins(0, 0, 0, 0);
    tableWidget = new QTableWidget(3, 5, p0);
    tableWidget->setObjectName("tableWidget");
    tableWidget->setHorizontalHeaderLabels({U("选项"), U("烧录文件"), U("当前版本"), U("地址"), U("添加")});
    tableWidget->verticalHeader()->setVisible(false);
    tableWidget->horizontalHeader()->setVisible(true);
    tableWidget->horizontalHeader()->setSectionsClickable(false);
    tableWidget->horizontalHeader()->setStyleSheet("QHeaderView::section{background:skyblue;}");
    const int widths[5] = {50, 100, 100, 100, 50};
    for (int c = 0; c < 5; ++c) tableWidget->setColumnWidth(c, widths[c]);
    // The path column takes the width left over by the others, in place of the 100 set above.
    tableWidget->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    tableWidget->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    const char* rows[3] = {"固件", "公共配置", "私有配置"};
    for (int r = 0; r < 3; ++r) {
        m_apRowCheck[r] = new QCheckBox;
        m_apRowCheck[r]->setObjectName(QString("rowCheck%1").arg(r));
        tableWidget->setCellWidget(r, 0, Centred(m_apRowCheck[r]));
        tableWidget->setItem(r, 1, CentredItem(U(rows[r]), false));
        tableWidget->setItem(r, 2, CentredItem(QString(), true));
        tableWidget->setItem(r, 3, CentredItem(QString(), true));
        m_apRowBrowse[r] = new QPushButton("...");
        m_apRowBrowse[r]->setObjectName(QString("rowBrowse%1").arg(r));
        m_apRowBrowse[r]->setFixedSize(30, 30);
        tableWidget->setCellWidget(r, 4, Centred(m_apRowBrowse[r]));
    }
    connect(m_apRowBrowse[0], &QPushButton::clicked, this, &FirmUpgrade::SlotAppBtnClicked);
    connect(m_apRowBrowse[1], &QPushButton::clicked, this, &FirmUpgrade::SlotConfigBtnClicked);
    connect(m_apRowBrowse[2], &QPushButton::clicked, this, &FirmUpgrade::SlotprivateBtnClicked);
    // Just the general configuration row has such a slot, because the serial number belongs to
    // that file.
    connect(m_apRowCheck[1], &QCheckBox::stateChanged, this, &FirmUpgrade::SlotConfigBoxStateChanged);
    l0->addWidget(tableWidget);
    mainStackedWidget->addWidget(p0);
    // page 1: model folders
    auto* p1 = new QWidget;
    auto* l1 = new QHBoxLayout(p1);
    l1->addWidget(new QLabel(U("型号选择："), p1));
    typeComboBox = new QComboBox(p1);
    // The slot is connected by this object name, so renaming it cuts
    // on_typeComboBox_currentIndexChanged off without a build error.
    typeComboBox->setObjectName("typeComboBox");
    typeComboBox->setEditable(true);
    typeComboBox->setMinimumWidth(220);
    l1->addWidget(typeComboBox, 1);
    createMD5Button = new QPushButton(U("生成校验码"), p1);
    createMD5Button->setObjectName("createMD5Button");
    l1->addWidget(createMD5Button);
    mainStackedWidget->addWidget(p1);
    // page 2: serial number
    auto* p2 = new QWidget;
    auto* l2 = new QVBoxLayout(p2);
    auto* r2a = new QHBoxLayout;
    r2a->addWidget(new QLabel(U("型号选择："), p2));
    serialTypeComboBox = new QComboBox(p2);
    serialTypeComboBox->setObjectName("serialTypeComboBox");
    serialTypeComboBox->setEditable(true);
    r2a->addWidget(serialTypeComboBox, 1);
    l2->addLayout(r2a);
    auto* r2b = new QHBoxLayout;
    r2b->addWidget(new QLabel(U("序列号："), p2));
    serialProLineEdit = new QLineEdit(p2);
    serialProLineEdit->setObjectName("serialProLineEdit");
    serialProLineEdit->setMaxLength(BURN_SERIAL_LEN);
    serialProLineEdit->setAlignment(Qt::AlignCenter);
    r2b->addWidget(serialProLineEdit, 1);
    serialTipsProLabel = new QLabel(U(kLen14), p2);
    serialTipsProLabel->setObjectName("serialTipsProLabel");
    serialTipsProLabel->setStyleSheet("color:red");
    r2b->addWidget(serialTipsProLabel);
    l2->addLayout(r2b);
    mainStackedWidget->addWidget(p2);
    // page 3: update file
    auto* p3 = new QWidget;
    auto* l3 = new QHBoxLayout(p3);
    l3->addWidget(new QLabel(U("文件路径："), p3));
    updatePathLneEdit = new QLineEdit(p3);
    updatePathLneEdit->setObjectName("updatePathLneEdit");
    l3->addWidget(updatePathLneEdit, 1);
    selectUpdateButton = new QPushButton("...", p3);
    selectUpdateButton->setObjectName("selectUpdateButton");
    selectUpdateButton->setFixedSize(30, 30);
    l3->addWidget(selectUpdateButton);
    mainStackedWidget->addWidget(p3);
    // A mode outside 0 to 3 falls back to showing page 0, which the constructor then leaves
    // unfilled.
    mainStackedWidget->setCurrentIndex(m_nPageMode >= 0 && m_nPageMode <= 3 ? m_nPageMode : 0);
    // The list below has stretch 2, so the file table gets three parts of the spare height to its
    // two, while the small forms of the other modes get one part.
    top->addWidget(mainStackedWidget, m_nPageMode == 0 ? 3 : 1);

    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName("stackedWidget");
    tipsLabel = new QLabel(stackedWidget);
    tipsLabel->setObjectName("tipsLabel");
    tipsLabel->setAlignment(Qt::AlignCenter);
    progressBar = new QProgressBar(stackedWidget);
    progressBar->setObjectName("progressBar");
    progressBar->setValue(0);
    // The order fixes the indices used elsewhere: 0 is the tip text, 1 the progress bar.
    stackedWidget->addWidget(tipsLabel);
    stackedWidget->addWidget(progressBar);
    stackedWidget->setCurrentIndex(0);
    stackedWidget->setFixedHeight(44);
    top->addWidget(stackedWidget);

    serialFrame = new QFrame(this);
    serialFrame->setObjectName("serialFrame");
    serialFrame->setFrameShape(QFrame::StyledPanel);
    auto* ls = new QHBoxLayout(serialFrame);
    ls->setContentsMargins(4, 2, 4, 2);
    ls->addWidget(new QLabel(U("序列号："), serialFrame));
    serialLineEdit = new QLineEdit(serialFrame);
    serialLineEdit->setObjectName("serialLineEdit");
    serialLineEdit->setMaxLength(BURN_SERIAL_LEN);
    serialLineEdit->setAlignment(Qt::AlignCenter);
    ls->addWidget(serialLineEdit, 1);
    serialTipsLabel = new QLabel(U(kLen14), serialFrame);
    serialTipsLabel->setObjectName("serialTipsLabel");
    serialTipsLabel->setStyleSheet("color:red");
    ls->addWidget(serialTipsLabel);
    serialBox = new QCheckBox(serialFrame);
    serialBox->setObjectName("serialBox");
    ls->addWidget(serialBox);
    // Appears when the general configuration row is ticked.
    serialFrame->hide();
    top->addWidget(serialFrame);

    listView = new QListView(this);
    listView->setObjectName("listView");
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setStyleSheet("background-color: rgb(255, 255, 255); font-size: 15px; color: rgb(97, 92, 255);");
    m_pListModel = new QStringListModel(this);
    listView->setModel(m_pListModel);
    top->addWidget(listView, 2);

    auto* lb = new QHBoxLayout;
    connectButton = new QPushButton(U("连接"), this);
    connectButton->setObjectName("connectButton");
    // Checkable, because the click handler tells a connect from a disconnect by the checked state
    // together with the text.
    connectButton->setCheckable(true);
    connectButton->setFixedSize(110, 43);
    connectButton->setStyleSheet(kStyleRed);
    connectButton->hide();
    burnButton = new QPushButton(U("烧录"), this);
    burnButton->setObjectName("burnButton");
    burnButton->setFixedSize(110, 43);
    burnButton->setStyleSheet(kStyleGreen);
    lb->addStretch();
    lb->addWidget(connectButton);
    lb->addWidget(burnButton);
    lb->addStretch();
    top->addLayout(lb);

    // The "on_<object>_<signal>" slots, wired by name.
    QMetaObject::connectSlotsByName(this);
    // The window size is already fixed here, so half of it can be taken off the screen centre.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

QString FirmUpgrade::TipsText() const { return tipsLabel->text(); }

// Takes effect with the next thread started; a running one keeps the protocol it was created with.
void FirmUpgrade::SetBurnProtocol(int protocol) {
    DebugLog(LOG_GUI, "FirmUpgrade::SetBurnProtocol", 6, "protocol:%d", protocol);
    m_nBurnProtocol = protocol;
}

void FirmUpgrade::SetDeviceIndex(int index) {
    DebugLog(LOG_GUI, "FirmUpgrade::SetDeviceIndex", 6, "index:%d (the burn works on the board found)", index);
}

// The tip label shows the latest message alone, the list keeps the earlier ones. The flag selects
// the tip's format and the log level, 6 or 3.
void FirmUpgrade::AddMessage(const QString& text, bool ok) {
    DebugLog(LOG_GUI, "FirmUpgrade::AddMessage", ok ? 6 : 3, "%s", text.toUtf8().constData());
    tipsLabel->setText(ok ? FormatOkText(text) : FormatErrorText(text));
    // Newest first, so the latest message is visible without scrolling.
    m_listMessages.prepend(text);
    m_pListModel->setStringList(m_listMessages);
}

// Empties the list but leaves the tip label as it is.
void FirmUpgrade::ClearMessages() {
    m_listMessages.clear();
    m_pListModel->setStringList(m_listMessages);
}

// Clearing a filled field runs the text slot, which withdraws the accepted state and sets the
// label itself. The labels are therefore reset after both fields are cleared.
void FirmUpgrade::ClearSerialFields() {
    serialLineEdit->clear();
    serialProLineEdit->clear();
    serialTipsLabel->setStyleSheet("color:red");
    serialTipsLabel->setText(U(kLen14));
    serialTipsProLabel->setStyleSheet("color:red");
    serialTipsProLabel->setText(U(kLen14));
}

void FirmUpgrade::ResetSerialPage() {
    ClearMessages();
    ClearSerialFields();
    // Enables the whole window, which must come before setFocus because a disabled widget cannot
    // take the focus.
    SlotEnbleBtnCon();
    connectButton->setChecked(false);
    serialLineEdit->setFocus();
}

// ---------------------------------------------------------------- files

void FirmUpgrade::ReadBurnFileDir() {
    const char* fn = "FirmUpgrade::ReadBurnFileDir";
    const QString path = QString::fromLocal8Bit(g_szConfigPath) + "/serverconfig.dat";
    // Without the file the remembered paths and the model root stay empty, and a burn click in
    // mode 1 stops at the empty root.
    if (!QFileInfo::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "%s not exits", path.toLocal8Bit().constData());
        return;
    }
    CIniFile ini(path);
    switch (m_nPageMode) {
    case 0:
        m_strAppFile = ini.Value("COMMON/appBurnFileDir");
        m_strConfigFile = ini.Value("COMMON/configBurnFileDir");
        m_strPrivateFile = ini.Value("COMMON/privateBurnFileDir");
        break;
    case 1: m_strBurnAppFileName = ini.Value("COMMON/burnAppFileName"); break;
    case 2: m_strBurnSerialFileName = ini.Value("COMMON/burnSerialFileName"); break;
    case 3: m_strUpdateFile = ini.Value("COMMON/updateFileDir"); break;
    default: break;
    }
    // The model folders are found under the program folder, not through a setting.
    m_strModelRoot = QString::fromLocal8Bit(g_szProgramDir) + "/app";
    DebugLog(LOG_GUI, "FirmUpgrade::ReadBurnFileDir", 7, "firmBurnFileDir: %s", m_strModelRoot.toUtf8().constData());
}

void FirmUpgrade::SaveBurnFileDir() {
    const char* fn = "FirmUpgrade::SaveBurnFileDir";
    const QString path = QString::fromLocal8Bit(g_szConfigPath) + "/serverconfig.dat";
    // A missing file is not created; the choices of this session are then not remembered.
    if (!QFileInfo::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "%s not exits", path.toLocal8Bit().constData());
        return;
    }
    // Paired with the call after the write. The early return lies before this point, so the
    // attribute is not left changed.
    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile ini(path);
    // Writes just the keys of the window's own mode, so the paths remembered by the other modes
    // survive.
    switch (m_nPageMode) {
    case 0:
        ini.SetValue("COMMON/appBurnFileDir", m_strAppFile);
        ini.SetValue("COMMON/configBurnFileDir", m_strConfigFile);
        ini.SetValue("COMMON/privateBurnFileDir", m_strPrivateFile);
        break;
    case 1: ini.SetValue("COMMON/burnAppFileName", m_strBurnAppFileName); break;
    case 2: ini.SetValue("COMMON/burnSerialFileName", m_strBurnSerialFileName); break;
    case 3: ini.SetValue("COMMON/updateFileDir", m_strUpdateFile); break;
    default: break;
    }
    // A failed write is logged without returning, so the closing attribute call still runs.
    if (!ini.Sync()) DebugLog(LOG_GUI, fn, 3, "cannot write %s", path.toLocal8Bit().constData());
    SetCfgDirAttr(g_szConfigPath, 1);
}

int FirmUpgrade::ReadFileContentConfig(BURNCONFIGBLOCK* pBlock, const QString& path, bool listRecord) {
    const int rc = BurnBlock_FromFile(path, pBlock);
    // The record is listed even when the read failed; the result code decides later whether it may
    // be burned.
    if (listRecord && !path.isEmpty()) ShowBoardInfoList(pBlock->stBoardInfo, true);
    return rc;
}

// Replaces the message list instead of adding to it, so earlier messages vanish from the list
// while the tip label keeps the last one.
void FirmUpgrade::ShowBoardInfoList(BOARDINFO info, bool withHotkeyZones) {
    DebugLog(LOG_GUI, "FirmUpgrade::ShowBoardInfoList", 7, "boardInfo.nExtraGenParmNum: %d", info.nExtraGenParmNum);
    m_listMessages = BurnBlock_RecordLines(info, withHotkeyZones);
    m_pListModel->setStringList(m_listMessages);
}

int FirmUpgrade::LoadPrivateImage(const QString& path) {
    // The count is kept beside the image because a refused file leaves the image all zero; the
    // negative count is what stops the burn.
    m_nPrivateLines = BurnFiles_ReadPrivateConfig(path, m_abyPrivateImage);
    return m_nPrivateLines;
}

// Mode 2 loads nothing, mode 3 just the application, modes 0 and 1 all three files. An empty path
// skips its file and leaves the data loaded before in place, so callers must check the paths
// themselves.
void FirmUpgrade::LoadBurnFiles(bool listRecord) {
    if (m_nPageMode == 2) return;
    if (!m_strAppFile.isEmpty()) m_baApp = BurnFiles_ReadWholeFile(m_strAppFile);
    if (m_nPageMode == 3) return;
    if (!m_strConfigFile.isEmpty()) {
        m_nConfigReadResult = ReadFileContentConfig(&m_stBurnBlock, m_strConfigFile, listRecord);
        // The length is bounded because a number that fills the field has no terminator. It
        // becomes the text that typed numbers are checked against.
        m_strExpectedSerial = QString::fromUtf8(m_stBurnBlock.stCommInfo.SN,
                                                static_cast<int>(strnlen(m_stBurnBlock.stCommInfo.SN, 32)));
    }
    if (!m_strPrivateFile.isEmpty()) LoadPrivateImage(m_strPrivateFile);
}

// A general configuration that could not be read whole is never burned.
bool FirmUpgrade::GeneralConfigUsable(int readResult) {
    // Result -2 has a message of its own; any other nonzero result is reported as a missing file.
    if (readResult == 0) return true;
    AddMessage(readResult == -2 ? U("通用配置文件缺少必需项，不能烧录") : U("通用配置文件不存在"), false);
    return false;
}

// Opens in the folder of the current choice. Callers treat an empty result as a cancelled dialog
// and keep the path they had.
QString FirmUpgrade::Browse(const QString& current) {
    const QString dir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    if (g_fnFileDialog) return g_fnFileDialog(this, "Open File", dir);
    return QFileDialog::getOpenFileName(this, "Open File", dir);
}

void FirmUpgrade::SetRowPath(int row, const QString& path) { tableWidget->item(row, 3)->setText(path); }

// Stores and shows the path alone; the bytes are read when the burn button is clicked. The private
// configuration row works the same way.
void FirmUpgrade::SlotAppBtnClicked() {
    const QString f = Browse(m_strAppFile);
    if (f.isEmpty()) return;
    m_strAppFile = f;
    SetRowPath(0, f);
}

void FirmUpgrade::SlotConfigBtnClicked() {
    const QString f = Browse(m_strConfigFile);
    if (f.isEmpty()) return;
    m_strConfigFile = f;
    SetRowPath(1, f);
    ClearMessages();
    // This file is read at once, since its record is listed and its serial number is needed while
    // the operator types.
    m_nConfigReadResult = ReadFileContentConfig(&m_stBurnBlock, m_strConfigFile, true);
    m_strExpectedSerial =
        QString::fromUtf8(m_stBurnBlock.stCommInfo.SN, static_cast<int>(strnlen(m_stBurnBlock.stCommInfo.SN, 32)));
    // The frame may have been shown disabled because no configuration file was chosen yet.
    serialFrame->setEnabled(true);
    serialLineEdit->setFocus();
}

void FirmUpgrade::SlotprivateBtnClicked() {
    const QString f = Browse(m_strPrivateFile);
    if (f.isEmpty()) return;
    m_strPrivateFile = f;
    SetRowPath(2, f);
}

void FirmUpgrade::on_selectUpdateButton_clicked() {
    const QString f = Browse(updatePathLneEdit->text());
    if (f.isEmpty()) return;
    // The field itself holds the choice: the burn click and the close handler both read the path
    // from it.
    updatePathLneEdit->setText(f);
}

void FirmUpgrade::SlotConfigBoxStateChanged(int state) {
    if (state == 0) {
        serialFrame->hide();
        return;
    }
    serialFrame->show();
    // Ticked again because unticking this box is what hides the frame. setChecked does not emit
    // clicked(), so the hiding slot is not run.
    serialBox->setChecked(true);
    if (!m_strConfigFile.isEmpty()) {
        serialFrame->setEnabled(true);
        serialLineEdit->setFocus();
    } else {
        serialFrame->setEnabled(false);
    }
}

void FirmUpgrade::on_serialBox_clicked(bool checked) {
    // The row stays ticked. The burn click tests whether the frame is visible, so with it hidden
    // the serial number from the file is burned.
    if (!checked) serialFrame->hide();
}

// ---------------------------------------------------------------- models

void FirmUpgrade::FillModelList() {
    QStringList models = QDir(m_strModelRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The blank entry at index 0 stands for no model chosen.
    models.prepend(QString());
    // Blocked while the list is rebuilt, so the selection slot does not run for entries that are
    // merely being filled in.
    typeComboBox->blockSignals(true);
    typeComboBox->clear();
    typeComboBox->addItems(models);
    typeComboBox->setCompleter(new QCompleter(models, typeComboBox));
    typeComboBox->setCurrentIndex(-1);
    typeComboBox->blockSignals(false);
    connectButton->hide();
    // A remembered model whose folder is gone is not found either and also gives -1, leaving
    // nothing selected.
    const int idx = m_strBurnAppFileName.isEmpty() ? -1 : models.indexOf(m_strBurnAppFileName);
    // The index was put to -1 above, so selecting a remembered model counts as a change and the
    // slot loads its files.
    typeComboBox->setCurrentIndex(idx);
    createMD5Button->setVisible(g_stCfgCommon.needcreateMD5 == 1);
}

void FirmUpgrade::FillSerialModelList() {
    QStringList models = QDir(m_strModelRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    models.prepend(QString());
    serialTypeComboBox->blockSignals(true);
    serialTypeComboBox->clear();
    serialTypeComboBox->addItems(models);
    serialTypeComboBox->setCompleter(new QCompleter(models, serialTypeComboBox));
    const int idx = m_strBurnSerialFileName.isEmpty() ? -1 : models.indexOf(m_strBurnSerialFileName);
    // Signals are still blocked here, unlike in FillModelList, so the slot is called directly
    // below when a real model is selected.
    serialTypeComboBox->setCurrentIndex(idx);
    serialTypeComboBox->blockSignals(false);
    if (idx > 0) on_serialTypeComboBox_currentIndexChanged(models[idx]);
    connectButton->hide();
    serialProLineEdit->setMaxLength(BURN_SERIAL_LEN);
    // This runs in the constructor and again at every show; a second connection would run the slot
    // twice for each change.
    if (!m_bSerialListConnected) {
        connect(serialProLineEdit, &QLineEdit::textChanged, this, &FirmUpgrade::on_serialLineEdit_textChanged);
        m_bSerialListConnected = true;
    }
}

void FirmUpgrade::on_typeComboBox_currentIndexChanged(const QString& model) {
    ClearMessages();
    tipsLabel->clear();
    // Emptied before anything is checked, so an early return leaves no path of the former model
    // behind and the burn click stops.
    m_strAppFile.clear();
    m_strConfigFile.clear();
    m_strPrivateFile.clear();
    if (model.isEmpty()) return;
    const QString dir = m_strModelRoot + "/" + model;
    const QStringList names = BurnFiles_ListModelFolder(dir);
    // The listing covers *.bin and *.dat, so MD5Code.txt does not count towards the three.
    if (names.size() != 3) {
        AddMessage(U("该型号中文件数目不对"), false);
        return;
    }
    const BURNFILESET set = BurnFiles_Classify(dir, names);
    // Three files can still leave a kind empty: with two names starting with "com" the later one
    // wins and one of the other kinds is missing.
    if (set.strApp.isEmpty()) AddMessage(U("固件文件不存在"), false);
    else m_strAppFile = set.strApp;
    if (set.strConfig.isEmpty()) AddMessage(U("通用配置文件不存在"), false);
    else m_strConfigFile = set.strConfig;
    if (set.strPrivate.isEmpty()) AddMessage(U("私有配置文件不存在"), false);
    else m_strPrivateFile = set.strPrivate;
    DebugLog(LOG_GUI, "FirmUpgrade::on_typeComboBox_currentIndexChanged", 7,
             "appFileDir: %s configFileDir: %s privateFileDir: %s", m_strAppFile.toUtf8().constData(),
             m_strConfigFile.toUtf8().constData(), m_strPrivateFile.toUtf8().constData());
    if (m_strAppFile.isEmpty() || m_strConfigFile.isEmpty() || m_strPrivateFile.isEmpty()) {
        createMD5Button->setEnabled(false);
        return;
    }
    createMD5Button->setEnabled(true);
    // The first empty file is reported and nothing is loaded. The paths stay set, which is why the
    // burn click tests the sizes again.
    if (BurnFiles_IsFileEmpty(m_strAppFile)) AddMessage(U("固件文件内容为空"), false);
    else if (BurnFiles_IsFileEmpty(m_strConfigFile)) AddMessage(U("通用配置文件内容为空"), false);
    else if (BurnFiles_IsFileEmpty(m_strPrivateFile)) AddMessage(U("私有配置文件内容为空"), false);
    else LoadBurnFiles(true);
}

bool FirmUpgrade::CheckMd5Code() {
    m_baApp = BurnFiles_ReadWholeFile(m_strAppFile);
    m_baConfig = BurnFiles_ReadWholeFile(m_strConfigFile);
    m_baPrivate = BurnFiles_ReadWholeFile(m_strPrivateFile);
    const QString md5File = m_strModelRoot + "/" + typeComboBox->currentText() + "/MD5Code.txt";
    const QString text = QString::fromUtf8(BurnFiles_ReadWholeFile(md5File));
    return BurnFiles_CheckCodeMatches(text, m_baApp, m_baPrivate);
}

void FirmUpgrade::on_createMD5Button_clicked() {
    // Runs the selection again, so the code is made from the folder's present files.
    on_typeComboBox_currentIndexChanged(typeComboBox->currentText());
    if (m_strAppFile.isEmpty() || m_strConfigFile.isEmpty() || m_strPrivateFile.isEmpty()) return;
    createMD5Button->setEnabled(true);
    m_baApp = BurnFiles_ReadWholeFile(m_strAppFile);
    m_baConfig = BurnFiles_ReadWholeFile(m_strConfigFile);
    m_baPrivate = BurnFiles_ReadWholeFile(m_strPrivateFile);
    QFile f(m_strModelRoot + "/" + typeComboBox->currentText() + "/MD5Code.txt");
    // Truncated, so nothing of an earlier code remains behind the new one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(BurnFiles_CheckCode(m_baApp, m_baPrivate).toLatin1());
    f.flush();
    AddMessage(U("校验码已生成！"), true);
    f.close();
}

void FirmUpgrade::on_serialTypeComboBox_currentIndexChanged(const QString& model) {
    tipsLabel->clear();
    // With a model selected, clearing a typed number runs the text slot, which withdraws an
    // acceptance made against the former model's prefix.
    serialProLineEdit->clear();
    // Every early return below leaves the prefix empty, and the burn click refuses an empty
    // prefix.
    m_strSerialPrefix.clear();
    if (model.isEmpty()) return;
    const QString dir = m_strModelRoot + "/" + model;
    const QStringList com = QDir(dir).entryList({"com*"}, QDir::Files);
    // The serial page needs just the general configuration, so exactly one file whose name starts
    // with "com" must exist; the others are not looked at.
    if (com.size() != 1) {
        AddMessage(U("通用配置文件不存在"), false);
        return;
    }
    const QString path = dir + "/" + com[0];
    if (BurnFiles_IsFileEmpty(path)) {
        AddMessage(U("通用配置文件内容为空"), false);
        return;
    }
    m_strSerialPrefix = BurnFiles_SerialPrefix(BurnFiles_ReadWholeFile(path));
    serialProLineEdit->setFocus();
}

// Serves the serial fields of pages 0 and 2; the mode decides which label is written and what the
// number is compared with. With the prefix "ABCDEFGH", "ABCDEFGH00001" is still too short at 13
// characters and "ABCDEFGH000001" is accepted.
void FirmUpgrade::on_serialLineEdit_textChanged(const QString& text) {
    const char* fn = "FirmUpgrade::on_serialLineEdit_textChanged";
    QLabel* label = serialTipsLabel;
    if (m_nPageMode == 2) {
        if (serialTypeComboBox->currentText().isEmpty()) {
            AddMessage(U("请先选择型号"), false);
            return;
        }
        // The prefix of the selected model takes the place of a number read from a configuration
        // block, which mode 2 does not load.
        m_strExpectedSerial = m_strSerialPrefix;
        label = serialTipsProLabel;
    }
    DebugLog(LOG_GUI, fn, 7, "sn: %s", m_strExpectedSerial.toUtf8().constData());
    bool ok = false;
    const QString verdict = BurnFiles_SerialCheck(text, m_strExpectedSerial, &ok);
    m_bSerialOk = ok;
    label->setStyleSheet(ok ? "color:green" : "color:red");
    label->setText(verdict);
    if (ok) {
        DebugLog(LOG_GUI, fn, 6, "  burn button get focus");
        // Moves the focus away from the field, so the next key press goes to the button and cannot
        // alter the accepted number.
        burnButton->setFocus();
        burnButton->setDefault(true);
    }
}

// ---------------------------------------------------------------- burn

void FirmUpgrade::on_burnButton_clicked() {
    ClearMessages();
    switch (m_nPageMode) {
    case 0: {
        // Reads the files again, so changes since they were chosen count. It must come before the
        // serial number is put in, because loading refills the block from the file.
        LoadBurnFiles(false);
        if (serialFrame->isVisible() && m_apRowCheck[1]->isChecked()) {
            // The typed number goes into both forms of the general configuration.
            const QByteArray sn = serialLineEdit->text().toUtf8();
            COMMBOARDINFO& c = m_stBurnBlock.stCommInfo;
            // Zeroed first and filled up to one byte less than the field, so the text stays
            // terminated and no tail of the old number remains.
            memset(c.SN, 0, sizeof(c.SN));
            memcpy(c.SN, sn.constData(), std::min<size_t>(sn.size(), sizeof(c.SN) - 1));
            // Calculated after the number is in place, since the record it is taken from has just
            // changed.
            c.CheckSum = Pub_CheckSumOfCommBoardInfo(c);
            BOARDINFO& b = m_stBurnBlock.stBoardInfo;
            memset(b.szSerialNum, 0, sizeof(b.szSerialNum));
            memcpy(b.szSerialNum, sn.constData(), std::min<size_t>(sn.size(), sizeof(b.szSerialNum) - 1));
        }
        // Each ticked row adds its bit, and the checks below look at ticked rows alone: an empty
        // private path is no obstacle while its row is unticked.
        int bits = 0;
        if (m_apRowCheck[0]->isChecked()) bits |= BURNTYPE_APP;
        if (m_apRowCheck[1]->isChecked()) bits |= BURNTYPE_GENERAL;
        if (m_apRowCheck[2]->isChecked()) bits |= BURNTYPE_SPECIAL;
        if (bits & BURNTYPE_APP) {
            if (m_strAppFile.isEmpty()) return AddMessage(U("固件的路径为空"), false);
            if (m_baApp.isEmpty()) return AddMessage(U("固件文件的内容为空"), false);
        }
        if (bits & BURNTYPE_GENERAL) {
            if (m_strConfigFile.isEmpty()) return AddMessage(U("公共配置文件的路径为空"), false);
            if (!GeneralConfigUsable(m_nConfigReadResult)) return;
        }
        if (bits & BURNTYPE_SPECIAL) {
            if (m_strPrivateFile.isEmpty()) return AddMessage(U("私有配置文件的路径为空"), false);
            // The image is all zero in this case, so burning it would replace the private
            // configuration with nothing.
            if (m_nPrivateLines == kPrivateTooManyLines) return AddMessage(U("私有配置文件超过253行，不能烧录"), false);
        }
        if (bits == 0) return AddMessage(U("请先选择烧录项！"), false);
        StartBurn(bits);
        return;
    }
    case 1:
        // The root is empty when serverconfig.dat was not found at start.
        if (m_strModelRoot.isEmpty()) return AddMessage(U("请先选择型号"), false);
        // Goes through the folder again for the text now in the box. The box is editable, so a
        // name without a folder can stand there; it lists no files and leaves the paths empty.
        on_typeComboBox_currentIndexChanged(typeComboBox->currentText());
        if (m_strAppFile.isEmpty() || m_strConfigFile.isEmpty() || m_strPrivateFile.isEmpty()) return;
        if (!CheckMd5Code()) return AddMessage(U("校验码不正确，不能烧录"), false);
        if (BurnFiles_IsFileEmpty(m_strAppFile)) return AddMessage(U("固件文件内容为空"), false);
        if (BurnFiles_IsFileEmpty(m_strConfigFile)) return AddMessage(U("通用配置文件内容为空"), false);
        if (BurnFiles_IsFileEmpty(m_strPrivateFile)) return AddMessage(U("私有配置文件内容为空"), false);
        // The selection slot skips loading when a file is empty, so the data is loaded here after
        // the size checks have passed.
        LoadBurnFiles(true);
        if (!GeneralConfigUsable(m_nConfigReadResult)) return;
        if (m_nPrivateLines == kPrivateTooManyLines) return AddMessage(U("私有配置文件超过253行，不能烧录"), false);
        // A model is burned as a whole; there is no choice of parts as in mode 0.
        StartBurn(BURNTYPE_APP | BURNTYPE_GENERAL | BURNTYPE_SPECIAL);
        return;
    case 2:
        if (serialTypeComboBox->currentText().isEmpty()) return AddMessage(U("请先选择型号"), false);
        if (m_strSerialPrefix.isEmpty()) return AddMessage(U("通用配置文件不存在"), false);
        // Holds the verdict of the last text change.
        if (!m_bSerialOk) return AddMessage(U("序列号不正确"), false);
        StartSerialBurn(serialProLineEdit->text());
        return;
    case 3:
        // Taken from the field, so a path typed by hand works as well as a browsed one.
        m_strAppFile = updatePathLneEdit->text();
        if (m_strAppFile.isEmpty()) return AddMessage(U("请先选择文件路径"), false);
        if (BurnFiles_IsFileEmpty(m_strAppFile)) return AddMessage(U("固件文件内容为空"), false);
        LoadBurnFiles(false);
        // Mode 3 loads no configuration, so the block and image handed along are still the zeros
        // of the constructor; the bits name the application alone.
        StartBurn(BURNTYPE_APP);
        return;
    default: return;
    }
}

void FirmUpgrade::SetBusy() {
    AddMessage(U("正在准备烧录..."), true);
    // Disables every control, so no second operation can be clicked while a worker has the board.
    setEnabled(false);
    connectButton->setStyleSheet(kStyleGrey);
}

// The vector owns the thread, and the returned pointer is valid until ReleaseFinishedThreads
// erases it. The finished signal is connected before the start, so a thread that ends quickly is
// not missed.
MyThread* FirmUpgrade::StartThread(std::unique_ptr<MyThread> thread) {
    ReleaseFinishedThreads();
    MyThread* p = thread.get();
    connect(p, &QThread::finished, this, &FirmUpgrade::SlotThreadFinished, Qt::QueuedConnection);
    m_vThreads.push_back(std::move(thread));
    p->start(QThread::InheritPriority);
    return p;
}

void FirmUpgrade::QuitThread(MyThread* thread) {
    // Just asks the event loop to end; the object is released later, when the finished signal
    // arrives.
    if (thread) thread->quit();
}

void FirmUpgrade::ReleaseFinishedThreads() {
    for (auto it = m_vThreads.begin(); it != m_vThreads.end();) {
        MyThread* t = it->get();
        if (!t->isFinished()) {
            ++it;
            continue;
        }
        // Makes sure the thread has fully ended before its object is destroyed.
        t->wait();
        // The plain pointers are cleared before the erase, or a later QuitThread would reach a
        // destroyed object.
        if (t == m_pBurnThread) m_pBurnThread = nullptr;
        if (t == m_pConnectThread) m_pConnectThread = nullptr;
        if (t == m_pDisconnectThread) m_pDisconnectThread = nullptr;
        if (t == m_pSerialThread) m_pSerialThread = nullptr;
        it = m_vThreads.erase(it);
    }
}

void FirmUpgrade::SlotThreadFinished() {
    ReleaseFinishedThreads();
    // Set by closeEvent when workers were still busy. It is cleared before the restart, so
    // scanning is restarted once for each such close.
    if (m_bRestartScanWhenIdle && m_vThreads.empty()) {
        m_bRestartScanWhenIdle = false;
        DebugLog(LOG_GUI, "FirmUpgrade::SlotThreadFinished", 6, "last burn thread ended, scanning restarts");
        PageRestartScan();
    }
}

void FirmUpgrade::StartBurn(int bits) {
    // The poll timer can fire only after control returns to the event loop, by which time the
    // thread has been started.
    SetBusy();
    m_pBurnTimer->start(100);
    m_pBurnThread = StartThread(std::make_unique<MyThread>(kBurnOpBurn, m_nBurnProtocol, m_baApp, m_stBurnBlock,
                                                           m_abyPrivateImage, bits));
}

// Has its own timer and slot because it ends differently from a full burn: the window is usable at
// once and the field is cleared for the next number.
void FirmUpgrade::StartSerialBurn(const QString& serial) {
    SetBusy();
    m_pSerialTimer->start(100);
    m_pSerialThread = StartThread(std::make_unique<MyThread>(kBurnOpSerial, m_nBurnProtocol, serial));
}

void FirmUpgrade::SlotStartWritePkg(int nTotalPkgNum) {
    DebugLog(LOG_GUI, "FirmUpgrade::SlotStartWritePkg", 7, "nTotalPkgNum: %d", nTotalPkgNum);
    // Range and value are set before the timer starts, because reaching the maximum is what stops
    // the timer.
    progressBar->setRange(0, nTotalPkgNum);
    progressBar->setValue(0);
    stackedWidget->setCurrentIndex(1);
    AddMessage(U("正在烧录..."), false);
    if (!m_pProgressTimer->isActive()) m_pProgressTimer->start(50);
}

void FirmUpgrade::SlotChangedProBarValue() {
    const int n = FW_GetBurnedPkgNum();
    // -1 means there is no count to show, so the bar keeps its value.
    if (n != progressBar->value() && n != -1) progressBar->setValue(n);
}

void FirmUpgrade::on_progressBar_valueChanged(int value) {
    // With 200 packages the polling ends when the bar reaches 200. A burn that fails earlier is
    // covered by SlotBurnManage, which stops the timer too.
    if (value == progressBar->maximum()) m_pProgressTimer->stop();
}

void FirmUpgrade::SlotBurnManage() {
    const int r = FW_GetBurnResult();
    // Still running: the timer stays active and asks again 100 ms later.
    if (r == -1) return;
    if (r == 0) AddMessage(U("烧录成功！"), true);
    else if (m_mapErrorText.contains(r)) AddMessage(U("烧录失败,ERROR:%1").arg(m_mapErrorText.value(r)), false);
    else {
        DebugLog(LOG_GUI, "FirmUpgrade::SlotBurnManage", 7, "isRet %d", static_cast<int>(r));
        AddMessage(U("返回异常！"), false);
    }
    if (m_nPageMode == 0) {
        // In mode 0 the window stays disabled for another 8 seconds after the result is shown.
        m_fnEnable = [this]() { SlotEnbleBtnBurn(); };
        m_pEnableTimer->start(8000);
    } else {
        // Mode 1 (and mode 3, which would otherwise stay disabled) re-enable at once.
        m_fnEnable = [this]() { SlotEnbleBtnBurn(); };
        m_pEnableTimer->start(1);
    }
    stackedWidget->setCurrentIndex(0);
    m_pBurnTimer->stop();
    m_pProgressTimer->stop();
    // The typed number has been used, so the next board needs one of its own.
    ClearSerialFields();
    // The operation is over and the thread idles in its event loop; this lets it end.
    QuitThread(m_pBurnThread);
}

void FirmUpgrade::SlotBurnSerialStatus() {
    // A serial number burn is polled through the same result as a full burn.
    const int r = FW_GetBurnResult();
    if (r == -1) return;
    if (r == 0) AddMessage(U("烧录成功"), true);
    else if (m_mapErrorText.contains(r)) AddMessage(U("烧录失败,ERROR:%1").arg(m_mapErrorText.value(r)), false);
    else {
        DebugLog(LOG_GUI, "FirmUpgrade::SlotBurnSerialStatus", 7, "isRet %d", static_cast<int>(r));
        AddMessage(U("返回异常！"), false);
    }
    // Must come before setFocus below, as a disabled window cannot give its field the focus.
    setEnabled(true);
    m_pSerialTimer->stop();
    QuitThread(m_pSerialThread);
    // Also runs the text slot, which withdraws the acceptance, so another click cannot burn the
    // same number again.
    serialProLineEdit->clear();
    serialProLineEdit->setFocus();
}

// ---------------------------------------------------------------- connect (hidden button)

void FirmUpgrade::on_connectButton_clicked() {
    ClearMessages();
    // Qt toggles a checkable button before it emits clicked(), so checked with the connect text is
    // a request to connect, and unchecked with the disconnect text a request to disconnect.
    if (connectButton->isChecked() && connectButton->text() == U("连接")) {
        setEnabled(false);
        connectButton->setStyleSheet(kStyleGrey);
        AddMessage(U("正在连接..."), true);
        m_pConnectTimer->start(100);
        // Zeroed because the record is listed after a failed connection too, which would otherwise
        // show the former board.
        memset(&m_stBoardInfo, 0, sizeof(m_stBoardInfo));
        // The worker gets the window's own version buffer and record; they are read once the
        // result is no longer -1.
        m_pConnectThread =
            StartThread(std::make_unique<MyThread>(kBurnOpConnect, m_nBurnProtocol, m_szFwVersion, &m_stBoardInfo));
    } else if (!connectButton->isChecked() && connectButton->text() == U("断开")) {
        setEnabled(false);
        connectButton->setStyleSheet(kStyleGrey);
        AddMessage(U("正在断开..."), true);
        m_pDisconnectTimer->start(100);
        m_pDisconnectThread = StartThread(std::make_unique<MyThread>(kBurnOpDisconnect, m_nBurnProtocol));
    }
}

void FirmUpgrade::SlotConnectStatus() {
    const int r = FW_GetConnectResult();
    if (r == -1) return;
    if (r == 0) {
        AddMessage(U("连接成功!"), true);
        // Forces a terminator in case the version text fills the buffer.
        m_szFwVersion[sizeof(m_szFwVersion) - 1] = 0;
        tableWidget->item(0, 2)->setText(QString::fromLatin1(m_szFwVersion));
        SlotEnbleBtnDisCon();
    } else {
        AddMessage(m_mapErrorText.contains(r) ? U("连接失败,ERROR:%1").arg(m_mapErrorText.value(r)) : U("返回异常！"),
                   false);
        // The click had already toggled the button, so the state is put back to match its connect
        // text.
        connectButton->setChecked(false);
        m_fnEnable = [this]() { SlotEnbleBtnCon(); };
        m_pEnableTimer->start(8000);
    }
    m_pConnectTimer->stop();
    QuitThread(m_pConnectThread);
    // The record takes over the list, so the connection result remains visible in the tip label
    // alone.
    ShowBoardInfoList(m_stBoardInfo, false);
}

void FirmUpgrade::SlotDisConnectStatus() {
    const int r = FW_GetDisconnectResult();
    if (r == -1) return;
    if (r == 0) {
        AddMessage(U("断开成功！"), true);
        // Even after a success the button changes 8 seconds later, together with the window being
        // enabled.
        m_fnEnable = [this]() { SlotEnbleBtnCon(); };
    } else {
        AddMessage(m_mapErrorText.contains(r) ? U("断开失败,ERROR:%1").arg(m_mapErrorText.value(r)) : U("返回异常！"),
                   false);
        // The board still counts as connected, so the button returns to checked and the next click
        // asks for a disconnect again.
        connectButton->setChecked(true);
        m_fnEnable = [this]() { SlotEnbleBtnDisCon(); };
    }
    m_pEnableTimer->start(8000);
    m_pDisconnectTimer->stop();
    QuitThread(m_pDisconnectThread);
}

// Besides changing the button this enables the whole window, and so ends the busy state set when
// an operation started.
void FirmUpgrade::SlotEnbleBtnCon() {
    connectButton->setText(U("连接"));
    connectButton->setStyleSheet(kStyleRed);
    setEnabled(true);
}

void FirmUpgrade::SlotEnbleBtnDisCon() {
    connectButton->setText(U("断开"));
    connectButton->setStyleSheet(kStyleGreen);
    setEnabled(true);
}

// After a burn the button goes back to offering a connection, whatever it showed before.
void FirmUpgrade::SlotEnbleBtnBurn() {
    SlotEnbleBtnCon();
    connectButton->setChecked(false);
    serialLineEdit->setFocus();
}

// ---------------------------------------------------------------- show and close

void FirmUpgrade::showEvent(QShowEvent* e) {
    stackedWidget->setCurrentIndex(0);
    // Refilled at every show, so model folders added in the meantime appear. The model saved at
    // the last close is selected again.
    if (m_nPageMode == 1) FillModelList();
    else if (m_nPageMode == 2) FillSerialModelList();
    QWidget::showEvent(e);
}

void FirmUpgrade::closeEvent(QCloseEvent* e) {
    const char* fn = "FirmUpgrade::closeEvent";
    // Gathers what the widgets hold now into the members that SaveBurnFileDir writes, so it must
    // run before that call.
    switch (m_nPageMode) {
    case 0:
        m_strAppFile = tableWidget->item(0, 3)->text();
        m_strConfigFile = tableWidget->item(1, 3)->text();
        m_strPrivateFile = tableWidget->item(2, 3)->text();
        break;
    case 1: m_strBurnAppFileName = typeComboBox->currentText(); break;
    case 2: m_strBurnSerialFileName = serialTypeComboBox->currentText(); break;
    case 3:
        // An emptied field does not erase the path remembered earlier.
        if (!updatePathLneEdit->text().isEmpty()) m_strUpdateFile = updatePathLneEdit->text();
        break;
    default: break;
    }
    SaveBurnFileDir();
    // With the polling stopped, no slot reacts to a result that arrives after the window is
    // closed.
    m_pProgressTimer->stop();
    m_pBurnTimer->stop();
    m_pConnectTimer->stop();
    m_pDisconnectTimer->stop();
    m_pSerialTimer->stop();
    PageCloseEvent(e);
    g_gui_nBurnPageMode = 0;
    // A thread still working keeps the board: it ends after its operation
    // (its result is not shown) and scanning restarts once none is left.
    ReleaseFinishedThreads();
    if (m_vThreads.empty()) {
        PageRestartScan();
        return;
    }
    DebugLog(LOG_GUI, fn, 6, "%d burn thread(s) still running, scanning restarts when they end",
             static_cast<int>(m_vThreads.size()));
    // These requests are remembered by threads that are still inside their operation, so each ends
    // as soon as it returns.
    for (auto& t : m_vThreads) t->quit();
    // The finished signal is queued, so its slot cannot run before this flag is set.
    m_bRestartScanWhenIdle = true;
    // The window is usable again when it is next shown.
    setEnabled(true);
}
