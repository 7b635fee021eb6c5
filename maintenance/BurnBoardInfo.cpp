// The board-information burn dialog (see the header for the operator's path).
#include "maintenance/BurnBoardInfo.h"

#include "store/CfgText.h"
#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "gui/PageHost.h"
#include "store/ServerConfig.h"
#include "gui/PageGlobals.h"
#include "devices/flash/HidFlashInfo.h"
#include "calibration/ComplexBrdCalibrate.h"
#include "calibration/HotkeyCalibrate.h"
#include "pipeline/HotkeyStrip.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceScan.h"
#include "devices/EMPenDecoder.h"
#include "maintenance/BoardModels.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubUtil.h"
#include "pipeline/Screens.h"
#include "pipeline/SocketServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

// Runs the dialog in which an operator detects a board, picks its model, enters a serial number
// and burns the result into the board's flash. The detected kind in g_nBoardType selects the model
// table; the chosen record in g_stBoardInfo and its key layout in g_stKeyInfo are what the later
// steps send. Control follows the widgets: detection fills the model list, a model change runs
// ResetInfo, and each change of the serial text runs CheckSerialNum, which opens the next button.
// Depending on the kind and on whether strip positions are known, the path then leads through the
// record write and calibration or straight to the hotkey write.
int g_nBoardType = -1;
// Filled by DealWithRead only within this dialog's code and kept apart from g_stBoardInfo and
// g_stKeyInfo, so reading a board back does not change what would be burned next.
BOARDINFO g_stFlashBoardInfo;
KEYINFO g_stFlashKeyInfo;

namespace {
// Serial numbers are 14 characters; the first 8 name the model.
constexpr int kSerialLen = 14;
constexpr int kSerialPrefix = 8;

// Texts of the dialog (lang.dat ids).
enum {
    kTextTitle = 450, kTextDetect = 451, kTextLeftNum = 452, kTextRightNum = 453, kTextBottomNum = 454,
    kTextSerial = 455, kTextWrite = 456, kTextKind = 458, kTextKindCcd = 459, kTextKindOther = 460,
    kTextWritten = 461, kTextSerialLen = 463, kTextSerialPrefix = 464, kTextHotkeyFailed = 465, kTextDone = 466,
    kTextRead = 467, kTextReadFailed = 468, kTextWriteHotkeys = 469, kTextWritingHotkeys = 470,
    kTextConnectFailed = 473, kTextWriting = 474, kTextSerialBlank = 480, kTextMultiCal = 481, kTextNeedSN = 489,
    kTextStripsUnusable = 490, kTextCalibrate = 670,
};

bool IsKind(int kind, std::initializer_list<int> kinds) {
    for (int k : kinds)
        if (k == kind) return true;
    return false;
}

// A single non-zero count is enough. Callers use this to decide whether strip coordinates are
// needed at all.
bool HasStrips(const BOARDINFO& b) {
    return b.nLeftHotkeyNum != 0 || b.nRightHotkeyNum != 0 || b.nBottomHotkeyNum != 0;
}

// The names of the private parameter bytes by board kind (empty: none shown).
QStringList PrivateNames(int kind, bool bReadBack) {
    // The position in a list is the index into aucParm, so the order must not change: for kind 3,
    // aucParm[3] is shown as T1. The length of a list also limits how many bytes are shown.
    static const QStringList ir = {"penmode", "smoothness", "sensitivity", "stability", "halfsleeptime",
                                   "sleepscaninterval", "voltageadjust", "lowlimit", "X0", "X1", "Y0", "Y1", "FX",
                                   "FY", "CXY"};
    static const QStringList em = {"P0", "P1", "P2"};
    static const QStringList ccd = {"L0", "L1", "T0", "T1", "T2", "V0", "H0"};
    static const QStringList mt = {"maxpoints", "rove", "systemmaxpts", "steptimes", "heartbeat", "mirroring",
                                   "stDiffRange", "noDiffRange", "layoutDiff", "maxGroupR", "idMoveCharg"};
    static const QStringList cap = {"maxpoints", "sensitivity", "xlines", "ylines", "xmirror", "ymirror"};
    if (kind == 0) return ir;
    if (kind == 1 || kind == 12) return em;
    // Kinds 10, 16 and 17 have names for a record from the model table but none for one read back
    // from flash, so a read-back dump of them shows parmnum without any parameter bytes.
    if (kind == 10) return bReadBack ? QStringList() : em;
    if (kind == 3) return ccd;
    if (kind == 7 || kind == 11 || kind == 8 || kind == 13) return mt;
    if (kind == 16 || kind == 17) return bReadBack ? QStringList() : mt;
    if (kind == 15) return cap;
    return {};
}

QString Line(const char* name, long long v) { return QStringLiteral("%1 == %2").arg(QLatin1String(name)).arg(v); }
// The two-argument form of arg() fills both places in one pass, so a percent sign followed by a
// digit inside the field text is not taken for a placeholder.
QString Line(const char* name, const QString& v) { return QStringLiteral("%1 == %2").arg(QLatin1String(name), v); }
// Fixed-size record fields may be full to the last byte; the search for the terminating zero ends
// at the field's size.
QString FieldText(const char* field, size_t size) { return QString::fromUtf8(field, static_cast<int>(strnlen(field, size))); }

void Append(QTextEdit* te, const QStringList& lines) {
    if (!te) {
        DebugLog(LOG_GUI, "BurnBoardInfo::ShowBoardInfo", 3, "pTextEdit == NULL");
        return;
    }
    for (const QString& l : lines) te->append(l);
}
}  // namespace

BurnBoardInfo::BurnBoardInfo() {
    // Must be set before the widgets are made: the read button and the flash text exist only in
    // read mode, and later code tests the pointer or this flag before it touches them.
    m_bReadMode = g_stCfgCommon.readflash == 1;
    setWindowTitle(GetLangStr(kTextTitle));
    setWindowFlags(Qt::WindowCloseButtonHint);
    setFixedSize(650, 600);

    auto newButton = [this](int textId) {
        auto* b = new QPushButton(GetLangStr(textId), this);
        b->setFixedHeight(40);
        b->setFixedWidth(180);
        // In a dialog, an auto-default button can be clicked by pressing Enter in another field.
        // Switching this off keeps Enter in the serial field from starting a burn.
        b->setAutoDefault(false);
        return b;
    };
    m_btnDetect = newButton(kTextDetect);
    m_btnWrite = newButton(kTextWrite);
    m_btnMultiCal = newButton(kTextMultiCal);
    m_btnCalibrate = newButton(kTextCalibrate);
    writehotkeyButton = newButton(kTextWriteHotkeys);
    if (m_bReadMode) m_btnRead = newButton(kTextRead);
    m_btnQuit = newButton(kTextClose);

    m_leBoardKind = new QLineEdit(this);
    m_leBoardKind->setReadOnly(true);
    m_cbSubType = new QComboBox(this);
    m_cbSubType->setEditable(true);
    // Text typed into the box does not become an entry, so the list holds nothing but the empty
    // first item and the models of the table.
    m_cbSubType->setInsertPolicy(QComboBox::NoInsert);
    QFont f = g_gui_fontApp;
    f.setPointSize(15);
    m_cbSubType->setFont(f);
    m_labLeftNum = new QLabel(this);
    m_labRightNum = new QLabel(this);
    m_labBottomNum = new QLabel(this);
    m_teRecord = new QTextEdit(this);
    m_teRecord->setReadOnly(true);
    if (m_bReadMode) {
        m_teFlash = new QTextEdit(this);
        m_teFlash->setReadOnly(true);
    }
    m_leSerialNum = new QLineEdit(this);
    m_leSerialNum->setMaxLength(kSerialLen);
    m_leSerialNum->setReadOnly(true);
    m_chkNeedSN = new QCheckBox(GetLangStr(kTextNeedSN), this);
    // Ticked and hidden before the signals are connected, so DealWithIsNeedSN does not run here.
    // ResetInfo shows the box for the kinds that may go without a serial number.
    m_chkNeedSN->setChecked(true);
    m_chkNeedSN->hide();
    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    m_labStatus = new QLabel(this);
    m_labStatus->setWordWrap(true);
    m_statusBar->addWidget(m_labStatus, 1);

    auto* left = new QVBoxLayout;
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(GetLangStr(kTextKind), this));
    kindRow->addWidget(m_leBoardKind);
    left->addLayout(kindRow);
    left->addWidget(m_cbSubType);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(m_labLeftNum);
    countRow->addWidget(m_labRightNum);
    countRow->addWidget(m_labBottomNum);
    left->addLayout(countRow);
    auto* texts = new QHBoxLayout;
    texts->addWidget(m_teRecord);
    if (m_teFlash) texts->addWidget(m_teFlash);
    left->addLayout(texts, 1);
    auto* serialRow = new QHBoxLayout;
    serialRow->addWidget(new QLabel(GetLangStr(kTextSerial), this));
    serialRow->addWidget(m_leSerialNum, 1);
    serialRow->addWidget(m_chkNeedSN);
    left->addLayout(serialRow);
    left->addWidget(m_statusBar);
    auto* right = new QVBoxLayout;
    right->addWidget(m_btnDetect);
    right->addStretch(1);
    if (m_btnRead) right->addWidget(m_btnRead);
    right->addWidget(m_btnWrite);
    right->addWidget(m_btnMultiCal);
    right->addWidget(m_btnCalibrate);
    right->addWidget(writehotkeyButton);
    right->addStretch(1);
    right->addWidget(m_btnQuit);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(right);
    ShowCounts(0, 0, 0);

    // The writes hold up the event loop while they run. The click slots therefore only set the
    // status text and start one of these single-shot timers; the write follows 100 ms later, after
    // the dialog has had a chance to paint.
    m_pWriteTimer = new QTimer(this);
    m_pWriteTimer->setSingleShot(true);
    m_pWriteTimer->setInterval(100);
    m_pHotkeyTimer = new QTimer(this);
    m_pHotkeyTimer->setSingleShot(true);
    m_pHotkeyTimer->setInterval(100);

    connect(m_btnDetect, &QPushButton::clicked, this, &BurnBoardInfo::SetBoardDetailInfo);
    connect(m_cbSubType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &BurnBoardInfo::ResetInfo);
    connect(m_leSerialNum, &QLineEdit::textChanged, this, &BurnBoardInfo::DealWithSerialNum);
    connect(m_chkNeedSN, &QCheckBox::stateChanged, this, &BurnBoardInfo::DealWithIsNeedSN);
    connect(m_btnWrite, &QPushButton::clicked, this, &BurnBoardInfo::DealWithWriteDefaultParam);
    connect(m_pWriteTimer, &QTimer::timeout, this, &BurnBoardInfo::DealWithWrite);
    connect(m_btnCalibrate, &QPushButton::clicked, this, &BurnBoardInfo::DealWithCalibrate);
    connect(m_btnMultiCal, &QPushButton::clicked, this, &BurnBoardInfo::DealWithMultiCalibrate);
    connect(writehotkeyButton, &QPushButton::clicked, this, &BurnBoardInfo::DealWithBurnWindows);
    connect(m_pHotkeyTimer, &QTimer::timeout, this, &BurnBoardInfo::WriteHotkeyWindows);
    if (m_btnRead) connect(m_btnRead, &QPushButton::clicked, this, &BurnBoardInfo::DealWithRead);
    connect(m_btnQuit, &QPushButton::clicked, this, &BurnBoardInfo::DealWithQuit);
    m_btnDetect->setFocus();
}

BurnBoardInfo::~BurnBoardInfo() = default;

// ------------------------------------------------------------------ calls from outside

void BurnBoardInfo::SetButtonEnabled(int button, bool enabled) {
    // An unknown id, or the read button outside read mode, leaves the pointer null and the request
    // is ignored.
    QPushButton* b = nullptr;
    switch (button) {
    case kBtnDetect: b = m_btnDetect; break;
    case kBtnWrite: b = m_btnWrite; break;
    case kBtnCalibrate: b = m_btnCalibrate; break;
    case kBtnQuit: b = m_btnQuit; break;
    case kBtnRead: b = m_bReadMode ? m_btnRead : nullptr; break;
    case kBtnHotkey: b = writehotkeyButton; break;
    case kBtnMultiCal: b = m_btnMultiCal; break;
    default: break;
    }
    if (b) b->setEnabled(enabled);
}

// Empties the board-kind field; the status label stays as it is.
void BurnBoardInfo::ClearStatus() { m_leBoardKind->clear(); }

void BurnBoardInfo::ClearAll() {
    m_labLeftNum->clear();
    m_labRightNum->clear();
    m_labBottomNum->clear();
    m_teRecord->clear();
    // Clearing a non-empty serial emits textChanged, and CheckSerialNum then writes its length
    // message into the status label. The label has to be cleared after this line, or that message
    // would stay.
    m_leSerialNum->clear();
    m_leSerialNum->setReadOnly(true);
    m_statusBar->clearMessage();
    m_labStatus->clear();
    if (m_teFlash) m_teFlash->clear();
}

// Emptying the list is no model change: ResetInfo does not run for it.
void BurnBoardInfo::ClearSubTypes() {
    const QSignalBlocker quiet(m_cbSubType);
    m_cbSubType->clear();
}

// Field 0 is the board kind and 1 the serial number; other values do nothing.
void BurnBoardInfo::SetEditReadOnly(int field, bool readOnly) {
    if (field == 0) m_leBoardKind->setReadOnly(readOnly);
    else if (field == 1) m_leSerialNum->setReadOnly(readOnly);
}

QString BurnBoardInfo::BoardKindText(int kind) {
    switch (kind) {
    case 0: return GetLangStr(2);
    case 1: case 10: case 12: return GetLangStr(3);
    case 2: return GetLangStr(4);
    case 3: return GetLangStr(kTextKindCcd);
    case 7: return GetLangStr(475);
    case 8: case 16: case 17: return GetLangStr(531);
    case 11: return QStringLiteral("新复合白板");
    case 13: return GetLangStr(688);
    case 15: return QStringLiteral("电容白板");
    default: return GetLangStr(kTextKindOther);
    }
}

// The kind comes in separately because it can differ from the record's own nBoardType: kinds 1, 10
// and 12 share a table. It selects the parameter names and the second parameter block, while the
// coordinate rows follow nBoardType.
QStringList BurnBoardInfo::RecordDump(const BOARDINFO& b, int kind, bool bReadBack) {
    QStringList l;
    l << Line("boardtype", b.nBoardType) << Line("expresskey", b.nExpressKey) << Line("hotkeywidth", b.nHotkeyWidth)
      << Line("hotkeyheight", b.nHotkeyHeight) << Line("hotkeyinterval", b.nHotkeyInterval)
      << Line("hardkeynum", b.nHardkeyNum) << Line("keytype", b.nKeyType);
    if (b.nBoardType != 7) {
        l << Line("SCRX0", b.nScrX0) << Line("SCRY0", b.nScrY0) << Line("SCRX1", b.nScrX1) << Line("SCRY1", b.nScrY1);
        const char* names[12] = {"hotLX0", "hotLY0", "hotLX1", "hotLY1", "hotRX0", "hotRY0",
                                 "hotRX1", "hotRY1", "hotBX0", "hotBY0", "hotBX1", "hotBY1"};
        const int32_t v[12] = {b.nHotLX0, b.nHotLY0, b.nHotLX1, b.nHotLY1, b.nHotRX0, b.nHotRY0,
                               b.nHotRX1, b.nHotRY1, b.nHotBX0, b.nHotBY0, b.nHotBX1, b.nHotBY1};
        for (int i = 0; i < 12; ++i) l << Line(names[i], v[i]);
    }
    // The indexes run left, top, right, bottom, which is not the left, right, bottom order of the
    // strips.
    l << Line("leftGain", b.anSideGain[0]) << Line("topGain", b.anSideGain[1]) << Line("rightGain", b.anSideGain[2])
      << Line("bottomGain", b.anSideGain[3]) << Line("supportges", b.nSupportGes) << Line("gesstarty", b.nGesStartY)
      << Line("gesendy", b.nGesEndY) << Line("bomno", FieldText(b.acBomNo, sizeof(b.acBomNo)))
      << Line("specialkey", b.nSpecialKey);
    // The nine bytes are three per strip in the order left, right, bottom, so aucSpecialKey[4] is
    // shown as rightk1. They are listed only when specialkey is exactly 1.
    if (b.nSpecialKey == 1) {
        const char* keys[9] = {"leftk0", "leftk1", "leftk2", "rightk0", "rightk1", "rightk2",
                               "bottomk0", "bottomk1", "bottomk2"};
        for (int i = 0; i < 9; ++i) l << Line(keys[i], b.aucSpecialKey[i]);
    }
    l << Line("parmnum", b.nParmNum);
    // a count from a board's flash may be anything: at most the 30 bytes the record holds
    const QStringList names = PrivateNames(kind, bReadBack);
    const int used = b.nParmNum < 0 ? 0 : (b.nParmNum > 30 ? 30 : b.nParmNum);
    // Both limits are needed. With a parmnum of 200 and kind 0, used is cut to 30 but there are
    // only 15 names, so 15 rows appear; the parmnum row above still shows 200.
    for (int i = 0; i < used && i < names.size(); ++i) l << Line(names[i].toLatin1().constData(), b.aucParm[i]);
    // Only kind 7 has this second block here, and its three bytes are listed whatever parmnum2
    // says.
    if (kind == 7) {
        l << Line("parmnum2", b.nParmNum2);
        const char* p[3] = {"P0", "P1", "P2"};
        for (int i = 0; i < 3; ++i) l << Line(p[i], b.aucParm2[i]);
    }
    return l;
}

// ------------------------------------------------------------------ helpers

void BurnBoardInfo::ShowCounts(int left, int right, int bottom) {
    m_labLeftNum->setText(GetLangStr(kTextLeftNum) + QString::number(left));
    m_labRightNum->setText(GetLangStr(kTextRightNum) + QString::number(right));
    m_labBottomNum->setText(GetLangStr(kTextBottomNum) + QString::number(bottom));
}
void BurnBoardInfo::StatusOk(int textId) { m_labStatus->setText(FormatOkText(GetLangStr(textId))); }
void BurnBoardInfo::StatusError(const QString& text) { m_labStatus->setText(FormatErrorText(text)); }
void BurnBoardInfo::StatusPlain(const QString& text) { m_labStatus->setText(text); }

void BurnBoardInfo::SetSubTypeInfo(int kind) {
    // The empty first entry means that no model is chosen yet. Adding it to the emptied list moves
    // the current index from -1 to 0, which emits currentIndexChanged and so runs ResetInfo before
    // this method goes on; the models added later do not move the index.
    m_cbSubType->addItem(QString());
    const int table = BoardModel_TableOfType(kind);
    if (table < 0) {
        DebugLog(LOG_GUI, "BurnBoardInfo::SetSubTypeInfo", 3, "SetSubTypeInfo: unknown board type");
        return;
    }
    for (const BOARDINFO& b : BoardModel_Table(table)) m_cbSubType->addItem(FieldText(b.acSubType, sizeof(b.acSubType)));
}

// Looks the selected model up by its exact name, dumps it and copies it to *pRecord. With no model
// selected, no match or a kind without a table, *pRecord is left untouched and the counts show 0.
// False is returned only for a capacitive model with unusable strips. The loop does not stop at
// the first hit: of two records with the same name both are dumped and the last one stays.
bool BurnBoardInfo::GetBoardInfo(int kind, BOARDINFO* pRecord) {
    const char* fn = "BurnBoardInfo::GetBoardInfo";
    if (!pRecord) {
        DebugLog(LOG_GUI, fn, 3, "pBoardInfo == NULL");
        return true;
    }
    const QString model = m_cbSubType->currentText();
    int counts[3] = {0, 0, 0};
    const int table = BoardModel_TableOfType(kind);
    if (!model.isEmpty() && table >= 0) {
        for (const BOARDINFO& b : BoardModel_Table(table)) {
            if (FieldText(b.acSubType, sizeof(b.acSubType)) != model) continue;
            m_teRecord->append(QStringLiteral("default param"));
            Append(m_teRecord, RecordDump(b, kind, false));
            counts[0] = b.nLeftHotkeyNum;
            counts[1] = b.nRightHotkeyNum;
            counts[2] = b.nBottomHotkeyNum;
            // Must come before the strip check below, which reads g_stBoardInfo and not pRecord;
            // that works because both callers in this file pass &g_stBoardInfo.
            memcpy(pRecord, &b, sizeof(BOARDINFO));
            // Kind 12 takes its models from the table it shares with kinds 1 and 10, so the record
            // is given the detected type before it can be burned.
            if (kind == 12) pRecord->nBoardType = 12;
            // a capacitive model's strips must come with their positions (it
            // has no strip calibration); a model without strips needs none
            if (kind == 15 && HasStrips(g_stBoardInfo) && !IsHotkeyCoordValid()) {
                DebugLog(LOG_GUI, fn, 3, "have hotkey but IsHotkeyCoordValid() return false");
                StatusError(GetLangStr(kTextStripsUnusable));
                // Leaves before ShowCounts, so the count labels stay as ResetInfo cleared them,
                // and ResetInfo keeps the serial field locked.
                return false;
            }
        }
    }
    ShowCounts(counts[0], counts[1], counts[2]);
    return true;
}

void BurnBoardInfo::AcceptSerial(const QString& text) {
    // the typed number is the whole serial number: nothing of the model's stays behind it
    char sn[sizeof(g_stBoardInfo.szSerialNum)] = {};
    // 14 characters plus the terminating zero give the limit of 15.
    CopyCfgText(sn, kSerialLen + 1, text.toUtf8(), "BurnBoardInfo::CheckSerialNum", "serialnum");
    // The number stored here has the same first eight characters as the one it replaces, so a
    // further edit can still be checked against g_stBoardInfo.
    memcpy(g_stBoardInfo.szSerialNum, sn, sizeof(sn));
}

// Returns 0 when the typed number is accepted, otherwise -1 with the reason in the status label.
// Length, outer blanks and model prefix are tested in that order and the first failure decides.
// Acceptance also stores the number in g_stBoardInfo and enables the button for the next step.
int BurnBoardInfo::CheckSerialNum() {
    const char* fn = "BurnBoardInfo::CheckSerialNum";
    m_labStatus->clear();
    const QString text = m_leSerialNum->text();
    if (text.size() != kSerialLen) {
        DebugLog(LOG_GUI, fn, 6, "The len of szSerialNum must be %d", kSerialLen);
        StatusPlain(GetLangStr(kTextSerialLen) + QString::number(kSerialLen));
        SetButtonEnabled(kBtnHotkey, false);
        return -1;
    }
    // trimmed() removes blanks at both ends, so a shorter result means that the number starts or
    // ends with one.
    if (text.trimmed().size() != kSerialLen) {
        DebugLog(LOG_GUI, fn, 6, "there is blank space in the szSerialNum");
        StatusError(GetLangStr(kTextSerialBlank));
        SetButtonEnabled(kBtnHotkey, false);
        return -1;
    }
    const QString typed = text.left(kSerialPrefix);
    // After the need-serial box was unticked the record's own number is blank and the model's
    // number sits in m_szKeptSerialNum, so the prefix has to be compared with that. Once a number
    // is accepted the flag drops and later edits use the other branch. A mismatch here goes on to
    // the error at the end; the other branch is not tried.
    if (IsKind(g_nBoardType, {0, 8, 13}) && m_bSerialKept) {
        if (typed == FieldText(m_szKeptSerialNum, sizeof(m_szKeptSerialNum)).left(kSerialPrefix)) {
            AcceptSerial(text);
            m_bSerialKept = false;
            SetButtonEnabled(kBtnHotkey, true);
            writehotkeyButton->setFocus();
            m_bNeedHotkeyCalibrate = false;
            return 0;
        }
    } else if (typed == FieldText(g_stBoardInfo.szSerialNum, sizeof(g_stBoardInfo.szSerialNum)).left(kSerialPrefix)) {
        AcceptSerial(text);
        // These kinds skip the separate record write and its calibration and go straight to the
        // hotkey write. With the flag false, WriteHotkeyWindows takes the strip positions from the
        // record.
        if (IsKind(g_nBoardType, {0, 8, 16, 13, 15, 17})) {
            m_bNeedHotkeyCalibrate = false;
            SetButtonEnabled(kBtnHotkey, true);
            writehotkeyButton->setFocus();
        } else {
            // The remaining kinds write the record first. If its strip coordinates are not usable,
            // the positions have to come from a calibration.
            m_bNeedHotkeyCalibrate = !IsHotkeyCoordValid();
            if (m_bNeedHotkeyCalibrate) DebugLog(LOG_GUI, fn, 6, "have hotkey but IsHotkeyCoordValid() return false");
            SetButtonEnabled(kBtnWrite, true);
            m_btnWrite->setFocus();
        }
        return 0;
    }
    DebugLog(LOG_GUI, fn, 6, "The first 8 bits of serialNum is incorrect");
    StatusError(GetLangStr(kTextSerialPrefix));
    SetButtonEnabled(kBtnWrite, false);
    return -1;
}

// ------------------------------------------------------------------ slots

void BurnBoardInfo::SetBoardDetailInfo() {
    // The dialog is emptied first so that nothing of the previous board is left beside the new
    // one, even when detection fails.
    const char* fn = "BurnBoardInfo::SetBoardDetailInfo";
    m_leBoardKind->clear();
    m_labLeftNum->clear();
    m_labRightNum->clear();
    m_labBottomNum->clear();
    m_teRecord->clear();
    m_leSerialNum->clear();
    m_leSerialNum->setReadOnly(true);
    m_statusBar->clearMessage();
    m_labStatus->clear();
    if (m_teFlash) m_teFlash->clear();
    ClearSubTypes();
    SetButtonEnabled(kBtnCalibrate, false);
    SetButtonEnabled(kBtnHotkey, false);
    m_chkNeedSN->hide();
    // Paints at once, so the emptied dialog is on screen before detection starts in this same
    // call.
    repaint();

    // Detection reports into a local variable, so a failure does not overwrite g_nBoardType.
    int type = -1;
    if (DetectHidDevice_Start(&type) != 0) {
        DebugLog(LOG_GUI, fn, 3, "DetectHidDevice_Start faliure");
        return;
    }
    // Has to be set before SetSubTypeInfo, because filling the list runs ResetInfo, which reads
    // g_nBoardType.
    g_nBoardType = type;
    DebugLog(LOG_GUI, fn, 6, "DetectHidDevice_Start ok!!! g_nBoardType == %d", g_nBoardType);
    if (g_nBoardType != -1) {
        SetSubTypeInfo(g_nBoardType);
        // The empty entry is current at this point, so this finds no model and only sets the three
        // counts to 0.
        GetBoardInfo(g_nBoardType, &g_stBoardInfo);
        m_leBoardKind->setText(BoardKindText(g_nBoardType));
    }
    m_teRecord->setReadOnly(true);
    // Not redundant: outside read mode the ResetInfo run set off by filling the list has just
    // unlocked the field. It must stay locked until a model is chosen.
    m_leSerialNum->setReadOnly(true);
}

// Runs on each change of the list's index, including the one made while the list is being filled.
// It discards the typed number and the dumps, then loads the new model and its key layout.
void BurnBoardInfo::ResetInfo(int) {
    m_labLeftNum->clear();
    m_labRightNum->clear();
    m_labBottomNum->clear();
    m_teRecord->clear();
    m_leSerialNum->clear();
    m_leSerialNum->setReadOnly(true);
    m_labStatus->clear();
    if (m_teFlash) m_teFlash->clear();
    DebugLog(LOG_GUI, "BurnBoardInfo::ResetInfo", 6, "  g_nBoardType:%d", g_nBoardType);
    // Must precede the template search, which goes by the nExpressKey of the record loaded here.
    const bool usable = GetBoardInfo(g_nBoardType, &g_stBoardInfo);
    // the layout template the record names (an empty entry names none)
    for (const KEYINFO& t : g_stHotkeyLayoutTemplate)
        if (t.nType != 0 && t.nType == g_stBoardInfo.nExpressKey) g_stKeyInfo = t;
    m_leSerialNum->setFocus();
    if (IsKind(g_nBoardType, {0, 8, 16, 13, 17}) && !m_cbSubType->currentText().isEmpty() && !m_bReadMode) {
        // Set before show() so that a box still hidden makes DealWithIsNeedSN return at its
        // visibility test. If the box is already visible and unticked from the previous model, the
        // slot does run.
        m_chkNeedSN->setChecked(true);
        m_chkNeedSN->show();
    }
    // a refused model takes no serial number, so nothing of it can be burned
    if (!m_bReadMode && usable) m_leSerialNum->setReadOnly(false);
}

// Also runs when code clears the field, so emptying a filled field turns the write button off as
// well. A rejected number thus never leaves that button enabled.
void BurnBoardInfo::DealWithSerialNum(const QString&) {
    if (CheckSerialNum() != 0) {
        DebugLog(LOG_GUI, "BurnBoardInfo::DealWithSerialNum", 6, "CheckSerialNum() error");
        SetButtonEnabled(kBtnWrite, false);
    }
}

void BurnBoardInfo::DealWithIsNeedSN(int state) {
    // Ignores changes made in code while the box is hidden, when the option does not apply.
    if (!m_chkNeedSN->isVisibleTo(this)) return;
    if (state == Qt::Unchecked && IsKind(g_nBoardType, {0, 8, 16, 13})) {
        // Comes first because clearing a filled field runs the serial check, which disables the
        // write and hotkey buttons and writes a message. The lines below then clear the message
        // and may enable the hotkey button again.
        m_leSerialNum->clear();
        m_labStatus->clear();
        m_leSerialNum->setReadOnly(true);
        m_bNeedHotkeyCalibrate = false;
        // Only a non-empty number is moved aside. Unticking again while the record's number is
        // already blank therefore does not overwrite the kept one with zeros.
        if (g_stBoardInfo.szSerialNum[0] != 0) {
            memset(m_szKeptSerialNum, 0, sizeof(m_szKeptSerialNum));
            memcpy(m_szKeptSerialNum, g_stBoardInfo.szSerialNum, sizeof(m_szKeptSerialNum));
            memset(g_stBoardInfo.szSerialNum, 0, sizeof(g_stBoardInfo.szSerialNum));
            m_bSerialKept = true;
        }
        // Without a calibration the positions must already be in the record; a model without
        // strips needs none.
        if (!HasStrips(g_stBoardInfo) || IsHotkeyCoordValid()) {
            SetButtonEnabled(kBtnHotkey, true);
        } else {
            DebugLog(LOG_GUI, "BurnBoardInfo::DealWithIsNeedSN", 3, "have hotkey but IsHotkeyCoordValid() return false");
            StatusError(GetLangStr(kTextStripsUnusable));
        }
    } else if (state == Qt::Checked && IsKind(g_nBoardType, {0, 8, 13})) {
        // Ticking the box again closes both burn paths until CheckSerialNum accepts a number.
        m_labStatus->clear();
        m_leSerialNum->setReadOnly(false);
        SetButtonEnabled(kBtnWrite, false);
        SetButtonEnabled(kBtnHotkey, false);
    }
}

void BurnBoardInfo::DealWithWriteDefaultParam() {
    m_labStatus->clear();
    StatusOk(kTextWriting);
    repaint();
    m_pWriteTimer->start();
}

// Burns the record and then picks the next step: finished when there are no strips, the hotkey
// write when the strip coordinates are valid, otherwise a connection and a calibration. Types 7
// and 11 take the calibration path in any case.
void BurnBoardInfo::DealWithWrite() {
    const char* fn = "BurnBoardInfo::DealWithWrite";
    DebugLog(LOG_GUI, fn, 6, "Enter DealWithWrite");
    DebugLog(LOG_GUI, fn, 6, "g_stBoardInfo.acSubType == %s",
             FieldText(g_stBoardInfo.acSubType, sizeof(g_stBoardInfo.acSubType)).toUtf8().constData());
    const int r = WriteBoardInfo_ToBoard(&g_stBoardInfo);
    if (r != OK_HID_FLASH) {
        const char* name = HID_FlashResultName(r);
        DebugLog(LOG_GUI, fn, 3, "HID_SetFlashInfo error:%s", name);
        // A result without a name leaves the status empty instead of showing an empty error; the
        // log line is written either way.
        if (name[0]) StatusError(QString::fromLatin1(name));
        else m_labStatus->clear();
        return;
    }
    DebugLog(LOG_GUI, fn, 6, "HID_SetFlashInfo OK:OK_HID_FLASH");
    StatusOk(kTextWritten);
    m_teRecord->append(Line("serialnum", FieldText(g_stBoardInfo.szSerialNum, sizeof(g_stBoardInfo.szSerialNum))));
    // Keeps types 7 and 11 out of both shortcuts below: they go on to the multi calibration even
    // without strips or with valid coordinates.
    const bool composite = g_nBoardType == 7 || g_nBoardType == 11;
    if (!HasStrips(g_stBoardInfo) && !composite) {
        StatusOk(kTextDone);
        SetButtonEnabled(kBtnCalibrate, false);
        SetButtonEnabled(kBtnHotkey, false);
        SetButtonEnabled(kBtnWrite, false);
        // This board is finished, so the next one can be detected.
        SetButtonEnabled(kBtnDetect, true);
        return;
    }
    if (IsHotkeyCoordValid() && !composite) {
        m_bNeedHotkeyCalibrate = false;
        SetButtonEnabled(kBtnHotkey, true);
        SetButtonEnabled(kBtnWrite, false);
        // Detection stays off until the strips are written, because it would replace the model in
        // use. WriteHotkeyWindows turns it on again.
        SetButtonEnabled(kBtnDetect, false);
        m_leSerialNum->setReadOnly(true);
        return;
    }
    Pub_Sleep(1000);
    // Calibration needs a connection to the board. On failure the method leaves before the write
    // button is disabled, so the operator can simply write again.
    if (ConnectHidDevice_Start() != 0) {
        StatusError(GetLangStr(kTextConnectFailed));
        SetButtonEnabled(kBtnCalibrate, false);
        return;
    }
    if (g_stBoardInfo.nBoardType == 7 || g_stBoardInfo.nBoardType == 11) {
        // Types 7 and 11 start with the multi calibration; the plain one stays disabled here.
        SetButtonEnabled(kBtnMultiCal, true);
        SetButtonEnabled(kBtnCalibrate, false);
    } else {
        SetButtonEnabled(kBtnCalibrate, true);
    }
    SetButtonEnabled(kBtnWrite, false);
    SetButtonEnabled(kBtnDetect, false);
    m_leSerialNum->setReadOnly(true);
}

void BurnBoardInfo::DealWithCalibrate() {
    m_labStatus->clear();
    // The counterpart of the 1 set in DealWithMultiCalibrate. Without it, a plain calibration of a
    // type 7 or 11 board would still run with the value of an earlier multi calibration.
    if (g_stBoardInfo.nBoardType == 7 || g_stBoardInfo.nBoardType == 11) g_nIREMSPECIAL = 0;
    auto* page = new HotkeyCalibrate(nullptr);
    // The page has no parent, so this attribute is what frees it when it closes.
    page->setAttribute(Qt::WA_DeleteOnClose);
    m_pHotkeyCalibrate = page;
    Gui_HostSetPage("hotkeyCalibrate", page);
    // Set before show(), because changing window flags hides a widget that is already visible.
    page->setWindowFlags(Qt::FramelessWindowHint);
    page->move(0, 0);
    page->resize(g_nMainScreenX, g_nMainScreenY);
    page->OnInitDialog();
    page->StartCalibrateFlash();
    page->show();
    // The port number is taken from the first entry of the connection pool. The page is already
    // set up and shown when the calibration command goes out.
    const int comNo = g_cPool.ConInfo[0].comNo;
    DebugLog(LOG_GUI, "BurnBoardInfo::DealWithCalibrate", 6, "Start Calibrate: comNo(%d)", comNo);
    Pub_StartCalibrate(comNo);
}

void BurnBoardInfo::DealWithMultiCalibrate() {
    m_labStatus->clear();
    // Both the flag and SetMultiCalibrateOn() come before the page is created and the command
    // sent, so the whole run is in multi mode.
    g_nIREMSPECIAL = 1;
    SetMultiCalibrateOn();
    auto* page = new ComplexBrdCalibrate(nullptr);
    page->setAttribute(Qt::WA_DeleteOnClose);
    Gui_HostSetPage("complexBrdCalibrate", page);
    page->setWindowFlags(Qt::FramelessWindowHint);
    page->move(0, 0);
    page->resize(g_nMainScreenX, g_nMainScreenY);
    page->OnInitDialog();
    page->StartCalibrateFlash();
    page->show();
    const int comNo = g_cPool.ConInfo[0].comNo;
    DebugLog(LOG_GUI, "BurnBoardInfo::DealWithMultiCalibrate", 6, "Start MultiCalibrate: comNo(%d)", comNo);
    Pub_StartCalibrate(comNo);
}

// Disables quit and the other follow-up buttons before the timer starts, so neither a second click
// nor the quit button can get in between the click and the write.
void BurnBoardInfo::DealWithBurnWindows() {
    DebugLog(LOG_GUI, "BurnBoardInfo::DealWithBurnWindows", 6, "DealWithBurnWindows");
    m_labStatus->clear();
    SetButtonEnabled(kBtnCalibrate, false);
    SetButtonEnabled(kBtnQuit, false);
    SetButtonEnabled(kBtnHotkey, false);
    SetButtonEnabled(kBtnMultiCal, false);
    StatusOk(kTextWritingHotkeys);
    repaint();
    m_pHotkeyTimer->start();
}

void BurnBoardInfo::WriteHotkeyWindows() {
    SetButtonEnabled(kBtnHotkey, false);
    // The socket thread and the worker threads are stopped before the flash is written.
    EndSocketThread();
    Threads_Stop();
    int r;
    // With the flag false the strip positions come from the record, and the layout has to be
    // rebuilt from them before it is written.
    if (!m_bNeedHotkeyCalibrate) {
        const BOARDINFO& b = g_stBoardInfo;
        const int pts[12] = {b.nHotLX0, b.nHotLY0, b.nHotLX1, b.nHotLY1, b.nHotRX0, b.nHotRY0,
                             b.nHotRX1, b.nHotRY1, b.nHotBX0, b.nHotBY0, b.nHotBX1, b.nHotBY1};
        memcpy(m_anHotkeyPoints, pts, sizeof(pts));
        Point points[HK_POINT_NUM];
        // The flat list holds x and y in turn, so point 2 is (pts[4], pts[5]), the first end of
        // the right strip. It has six pairs, so HK_POINT_NUM must not exceed 6.
        for (int i = 0; i < HK_POINT_NUM; ++i) points[i] = Point{pts[2 * i], pts[2 * i + 1]};
        HotkeyCalibrate::SaveHotkeyCalibrateParm(HK_POINT_NUM, points);
        SumHotkeyNum();
        HotkeyCalibrate::SetHotkeyBoundInfo();
        // Written last, after the points, the key counts and the bounds have been processed in
        // that order.
        r = WriteHotkeyInfo_ToBoard(&g_stBoardInfo, &g_stKeyInfo);
    } else {
        // The record has no usable positions in this case, so nothing is derived from it, and the
        // layout and the record go out as they stand.
        r = WriteHotkeyToHidFlash_Start(&g_stKeyInfo, &g_stBoardInfo);
    }
    if (r != 0) {
        StatusError(GetLangStr(kTextHotkeyFailed));
        // The button comes back only after a failure, so the write can be repeated without
        // entering the serial number again.
        SetButtonEnabled(kBtnHotkey, true);
    } else {
        StatusOk(kTextDone);
        SetButtonEnabled(kBtnHotkey, false);
        SetButtonEnabled(kBtnCalibrate, false);
        if (g_stBoardInfo.nBoardType == 7) SetButtonEnabled(kBtnMultiCal, false);
    }
    // Runs after success and failure alike, because DealWithBurnWindows has disabled quit and
    // DealWithWrite may have disabled detection.
    SetButtonEnabled(kBtnQuit, true);
    SetButtonEnabled(kBtnDetect, true);
    m_btnDetect->setFocus();
}

void BurnBoardInfo::DealWithRead() {
    if (m_teFlash) m_teFlash->clear();
    m_labStatus->clear();
    m_statusBar->clearMessage();
    if (ReadHidFlashInfo_Start(&g_stFlashBoardInfo, &g_stFlashKeyInfo) != 0) {
        DebugLog(LOG_GUI, "BurnBoardInfo::DealWithRead", 3, "ReadInfoFromHidDevice_Start error!");
        StatusError(GetLangStr(kTextReadFailed));
    }
    const BOARDINFO& b = g_stFlashBoardInfo;
    QStringList l{QStringLiteral("Read From Flash")};
    // The kind is taken from the flash record and not from g_nBoardType, so the names fit the data
    // that was read, even if no board has been detected in this dialog.
    l << RecordDump(b, b.nBoardType, true) << Line("leftHotkeyNum", b.nLeftHotkeyNum)
      << Line("rightHotkeyNum", b.nRightHotkeyNum) << Line("bottomHotkeyNum", b.nBottomHotkeyNum)
      << Line("serialnum", FieldText(b.szSerialNum, sizeof(b.szSerialNum)));
    Append(m_teFlash, l);
}

// Stops the threads before close(), whose closeEvent restarts the device scan.
void BurnBoardInfo::DealWithQuit() {
    DebugLog(LOG_GUI, "BurnBoardInfo::DealWithQuit", 6, "DealWithQuit BurnBoardInfo");
    EndSocketThread();
    Threads_Stop();
    close();
}

// Reached through close() in DealWithQuit and through the window's own close button, so the state
// shared with other pages is reset here for both ways out.
void BurnBoardInfo::closeEvent(QCloseEvent* e) {
    DebugLog(LOG_GUI, "BurnBoardInfo::closeEvent", 6, "closeEvent, BurnBoardInfoPage");
    PageCloseEvent(e);
    BurnBoardInfo_SetDialogClosed();
    // Reset before the scan is restarted, so the scan begins with the burn page mode already at 0.
    g_gui_nBurnPageMode = 0;
    PageRestartScan();
}
