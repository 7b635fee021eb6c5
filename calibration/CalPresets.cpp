// The classroom preset dialogs.
#include "calibration/CalPresets.h"

#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "gui/PageHost.h"
#include "store/ServerConfig.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"

#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

namespace {
// Ids of the dialogs' texts, looked up with GetLangStr.
enum {
    kTextQuit = 10,
    kTextSaveTitle = 478,
    kTextSaved = 479,
    kTextName = 496,
    kTextSetDone = 498,
    kTextNoName = 502,
    kTextSetTitle = 503,
    kTextNoPreset = 504,
    kTextWriteFailed = 546,
};

// The length is bounded by the array, so a name that fills SN without a closing zero is still read
// correctly.
QString PresetName(int n) {
    const char* sn = g_stBoardCalInfo[n].SN;
    return QString::fromUtf8(sn, static_cast<int>(strnlen(sn, sizeof(g_stBoardCalInfo[n].SN))));
}
}  // namespace

// Cuts a name to maxBytes of UTF-8 without splitting a character. For bytes 61 E4 B8 AD and a
// limit of 3, the byte at 3 is a continuation, so n steps back over AD and B8 to E4 at 1 and only
// 61 is kept.
QByteArray Gui_CutUtf8(const QString& name, int maxBytes) {
    QByteArray b = name.toUtf8();
    if (b.size() <= maxBytes) return b;
    int n = maxBytes;
    // Back up over continuation bytes (10xxxxxx) to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(b[n]) & 0xC0) == 0x80) --n;
    return b.left(n);
}

// Builds what both dialogs share. The widgets are only created here; each derived constructor
// places them with BuildPresetLayout once its own right column exists.
CPresetDlgBase::CPresetDlgBase(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    for (int n = 0; n < 8; ++n) {
        classRoom[n] = new QRadioButton(PresetName(n), this);
        classRoom[n]->setObjectName(QStringLiteral("classRoom%1").arg(n + 1));
    }
    statusLabel = new QLabel(this);
    statusLabel->setObjectName("statusLabel");
    // Room for a status text in the large style of the shared formatters.
    statusLabel->setMinimumWidth(300);
    setMinimumSize(560, 360);
    statusTimer = new QTimer(this);
    statusTimer->setSingleShot(true);
    connect(statusTimer, &QTimer::timeout, this, &CPresetDlgBase::ClearStatusText);
}

CPresetDlgBase::~CPresetDlgBase() = default;

void CPresetDlgBase::ClearStatusText() { statusLabel->clear(); }

// Gives a pointer into the pool, not a copy, so the caller reads the board's current points. Null
// means that no valid slot is selected, and callers must check for it.
const CALIBRATEINFO* CPresetDlgBase::PresetBoardCal() {
    const int seq = g_gui_nPresetSeq;
    if (seq < 0 || seq >= MAX_BOARD_NUM) return nullptr;
    return &g_cPool.CalInfo[seq];
}

QString CPresetDlgBase::ConfigFilePath() const {
    return QString::fromLocal8Bit(g_szConfigPath) + QStringLiteral("/serverconfig.dat");
}

// Escape goes through close() so that closeEvent runs. QDialog's own handling calls reject(),
// which need not deliver that event.
void CPresetDlgBase::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Quit, Escape and the window's close button all arrive here. Without it the setScreen page would
// stay hidden and the open flag would stay set.
void CPresetDlgBase::closeEvent(QCloseEvent* e) {
    e->accept();
    if (QWidget* setScreen = Gui_HostPage("setScreen")) setScreen->show();
    g_gui_bPresetDlgOpen = 0;
}

// Shared layout: left the preset group and the status bar, right the given column.
static void BuildPresetLayout(CPresetDlgBase* d, QVBoxLayout* right) {
    auto* group = new QGroupBox(d);
    auto* g = new QVBoxLayout(group);
    // Adding the buttons to this layout makes the group box their parent, and radio buttons with
    // the same parent exclude each other.
    for (QRadioButton* r : d->classRoom) g->addWidget(r);
    auto* status = new QStatusBar(d);
    status->addWidget(d->statusLabel, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(group);
    left->addWidget(status);
    auto* all = new QHBoxLayout(d);
    all->addLayout(left);
    all->addLayout(right);
}

SaveCalDlg::SaveCalDlg(QWidget* parent) : CPresetDlgBase(parent) {
    setWindowTitle(GetLangStr(kTextSaveTitle));
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName("nameEdit");
    // The limit counts UTF-16 units, not bytes: 30 Chinese characters take 90 bytes in UTF-8,
    // which is why DealWithSave cuts the name again for SN.
    nameEdit->setMaxLength(30);
    saveButton = new QPushButton(GetLangStr(kTextSaveTitle), this);
    saveButton->setObjectName("saveButton");
    // Without this, Enter in the name field could press the button, as QDialog does with
    // auto-default buttons.
    saveButton->setAutoDefault(false);
    quitButton = new QPushButton(GetLangStr(kTextQuit), this);
    quitButton->setObjectName("quitButton");
    quitButton->setAutoDefault(false);
    auto* right = new QVBoxLayout;
    right->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(GetLangStr(kTextName), this));
    row->addWidget(nameEdit);
    right->addLayout(row);
    right->addStretch();
    right->addWidget(saveButton);
    right->addStretch();
    right->addWidget(quitButton);
    BuildPresetLayout(this, right);
    // The table's order must match the button order, since entry n is connected to classRoom[n].
    void (SaveCalDlg::*toggled[8])(bool) = {
        &SaveCalDlg::DealWithClassRoom1toggled, &SaveCalDlg::DealWithClassRoom2toggled,
        &SaveCalDlg::DealWithClassRoom3toggled, &SaveCalDlg::DealWithClassRoom4toggled,
        &SaveCalDlg::DealWithClassRoom5toggled, &SaveCalDlg::DealWithClassRoom6toggled,
        &SaveCalDlg::DealWithClassRoom7toggled, &SaveCalDlg::DealWithClassRoom8toggled};
    for (int n = 0; n < 8; ++n) connect(classRoom[n], &QRadioButton::toggled, this, toggled[n]);
    connect(saveButton, &QPushButton::clicked, this, &SaveCalDlg::DealWithSave);
    connect(quitButton, &QPushButton::clicked, this, &QWidget::close);
    // Checked after the connects, so that the first button's toggled signal reaches its slot.
    classRoom[0]->setChecked(true);
}

// A change of choice toggles two buttons, one off and one on, and only the one switched on counts.
// Its stored name replaces whatever was typed in the field.
void SaveCalDlg::Select(int n, bool state) {
    if (!state || n < 0 || n > 7) return;
    m_nSelected = n;
    nameEdit->setText(PresetName(n));
}

int SaveCalDlg::DealWithSave() {
    const char* fn = "SaveCalDlg::DealWithSave";
    statusLabel->clear();
    // Every way out from here must set the attribute back to 1, the refused save included.
    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile ini(ConfigFilePath());
    // A timer left from an earlier error would otherwise clear the new status text too soon.
    if (statusTimer->isActive()) statusTimer->stop();
    const QString name = nameEdit->text();
    const CALIBRATEINFO* cal = PresetBoardCal();
    const int n = m_nSelected;
    // Checked before anything is changed, so a refused save leaves both the preset in memory and
    // the file as they were. All these causes show the same text.
    if (name.isEmpty() || !cal || n < 0 || n > 7) {
        DebugLog(LOG_GUI, fn, 6, "no name, no preset or no board (slot %d): nothing saved", g_gui_nPresetSeq);
        statusLabel->setText(FormatErrorText(GetLangStr(kTextNoName)));
        statusTimer->start(5000);
        SetCfgDirAttr(g_szConfigPath, 1);
        return -1;
    }
    classRoom[n]->setText(name);
    BOARDCALINFO& p = g_stBoardCalInfo[n];
    memset(p.SN, 0, sizeof(p.SN));
    // One byte is held back so that the zeroed array still ends the name. The file gets the full
    // name, so it can hold a longer one than SN.
    const QByteArray cut = Gui_CutUtf8(name, static_cast<int>(sizeof(p.SN)) - 1);
    memcpy(p.SN, cut.constData(), static_cast<size_t>(cut.size()));
    ini.SetValue(QStringLiteral("Class%1/name").arg(n + 1), name);
    bool anyX = false;
    for (int i = 0; i < 17; ++i) {
        p.points[i] = cal->CalPoints[i];
        // Only x decides: 17 points with x 0 count as none even if a y is set, while a single x of
        // 1 is enough.
        if (p.points[i].x != 0) anyX = true;
        ini.SetValue(QStringLiteral("Class%1/px%2").arg(n + 1).arg(i), p.points[i].x);
        ini.SetValue(QStringLiteral("Class%1/py%2").arg(n + 1).arg(i), p.points[i].y);
    }
    // A preset holds points only when one of them has an x (as at start-up),
    // so saving an uncalibrated board never offers an empty preset to Set.
    p.hasCalInfo = anyX ? 1 : 0;
    // The preset in memory is already replaced at this point, so after a failed write it can still
    // be used while the program runs, though the file was not updated.
    const bool written = ini.Sync();
    SetCfgDirAttr(g_szConfigPath, 1);
    if (!written) {
        DebugLog(LOG_GUI, fn, 3, "write serverconfig.dat failed, preset %d not stored in the file", n + 1);
        statusLabel->setText(FormatErrorText(GetLangStr(kTextWriteFailed)));
        return -1;
    }
    statusLabel->setText(FormatOkText(GetLangStr(kTextSaved)));
    return 0;
}

SetCalDlg::SetCalDlg(QWidget* parent) : CPresetDlgBase(parent) {
    setWindowTitle(GetLangStr(kTextSetTitle));
    setButton = new QPushButton(GetLangStr(kTextSetTitle), this);
    setButton->setObjectName("setButton");
    setButton->setAutoDefault(false);
    quitButton = new QPushButton(GetLangStr(kTextQuit), this);
    quitButton->setObjectName("quitButton");
    quitButton->setAutoDefault(false);
    auto* right = new QVBoxLayout;
    right->addStretch();
    right->addWidget(setButton);
    right->addStretch();
    right->addWidget(quitButton);
    BuildPresetLayout(this, right);
    void (SetCalDlg::*toggled[8])(bool) = {
        &SetCalDlg::DealWithClassRoom1toggled, &SetCalDlg::DealWithClassRoom2toggled,
        &SetCalDlg::DealWithClassRoom3toggled, &SetCalDlg::DealWithClassRoom4toggled,
        &SetCalDlg::DealWithClassRoom5toggled, &SetCalDlg::DealWithClassRoom6toggled,
        &SetCalDlg::DealWithClassRoom7toggled, &SetCalDlg::DealWithClassRoom8toggled};
    // Only presets with stored points are shown. No button is checked here, so m_nSelected keeps
    // its initial value until the user picks one.
    bool any = false;
    for (int n = 0; n < 8; ++n) {
        connect(classRoom[n], &QRadioButton::toggled, this, toggled[n]);
        const bool used = g_stBoardCalInfo[n].hasCalInfo == 1;
        classRoom[n]->setVisible(used);
        any = any || used;
    }
    connect(setButton, &QPushButton::clicked, this, &SetCalDlg::DealWithSet);
    connect(quitButton, &QPushButton::clicked, this, &QWidget::close);
    if (!any) {
        setButton->setEnabled(false);
        statusLabel->setText(FormatErrorText(GetLangStr(kTextNoPreset)));
    }
}

void SetCalDlg::Select(int n, bool state) {
    if (state && n >= 0 && n <= 7) m_nSelected = n;
}

// Applies the preset in three steps: the pool's points for the board, the stored points of its
// calibration slot, then the file. A failed write does not undo the first two, so the board keeps
// the new points although an error is shown.
int SetCalDlg::DealWithSet() {
    statusLabel->clear();
    const int n = m_nSelected;
    if (n < 0 || n > 7) return -1;
    const int seq = g_gui_nPresetSeq;
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        DebugLog(LOG_GUI, "SetCalDlg::DealWithSet", 3, "no board in slot %d", seq);
        statusLabel->setText(FormatErrorText(GetLangStr(kTextWriteFailed)));
        return -1;
    }
    // Encoded to bytes here because SaveCalToFile takes a char pointer; it decodes them with the
    // matching QFile call.
    const QByteArray path = QFile::encodeName(ConfigFilePath());
    if (statusTimer->isActive()) statusTimer->stop();
    const BOARDCALINFO& p = g_stBoardCalInfo[n];
    g_cPool.SetCalInfo(seq, 17, p.points);
    // The slot's stored points follow, so the next calibration save or a
    // re-plug does not bring the old points back.
    const int calSeq = GetCalibrateSeq(&g_cPool.ConInfo[seq]);
    // A board without a calibration slot gives -1 and skips the copy; the upper bound keeps the
    // index inside the six slots handled here.
    if (calSeq >= 0 && calSeq < 6)
        for (int i = 0; i < 17; ++i) g_pCalibratePoints[calSeq][i] = p.points[i];
    if (!SaveCalToFile(path.constData())) {
        statusLabel->setText(FormatErrorText(GetLangStr(kTextWriteFailed)));
        return -1;
    }
    statusLabel->setText(FormatOkText(GetLangStr(kTextSetDone)));
    return 0;
}

bool SetCalDlg::SaveCalToFile(const char* configFilePath) {
    const char* fn = "SetCalDlg::SaveCalToFile";
    if (!configFilePath) {
        DebugLog(LOG_GUI, fn, 0, "szConfigFilePath == NULL");
        return false;
    }
    DebugLog(LOG_GUI, fn, 6, "server.dat file full path == %s", configFilePath);
    const int n = m_nSelected, seqSlot = g_gui_nPresetSeq;
    // These checks come before the directory attribute is changed, so this return has nothing to
    // restore.
    if (n < 0 || n > 7 || seqSlot < 0 || seqSlot >= MAX_BOARD_NUM) return false;
    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile ini(QFile::decodeName(configFilePath));
    const int seq = GetCalibrateSeq(&g_cPool.ConInfo[seqSlot]);
    DebugLog(LOG_GUI, fn, 6, "   GetCalibrateSeq() = %d", seq);
    // No calibration slot means there is no section to write to. That counts as success, so
    // DealWithSet reports the preset as set although it lives only in the pool.
    if (seq == -1) {
        DebugLog(LOG_GUI, fn, 3, "GetCalibrateSeq error!!!");
        SetCfgDirAttr(g_szConfigPath, 1);
        return true;
    }
    const BOARDCALINFO& p = g_stBoardCalInfo[n];
    for (int i = 0; i < 17; ++i) {
        // PointInfo sections use the slot number as it is, while Class sections count from 1: the
        // preset with index 2, saved as Class3/px0, goes to PointInfo0/px0 for slot 0.
        ini.SetValue(QStringLiteral("PointInfo%1/px%2").arg(seq).arg(i), p.points[i].x);
        ini.SetValue(QStringLiteral("PointInfo%1/py%2").arg(seq).arg(i), p.points[i].y);
    }
    const bool ok = ini.Sync();
    SetCfgDirAttr(g_szConfigPath, 1);
    if (!ok) DebugLog(LOG_GUI, fn, 3, "write %s failed", configFilePath);
    return ok;
}
