/*
 * Lets the user pick a projector model and send its record to the NFC side, edit the models'
 * serial settings and codes, and view their support lists. The three windows share g_stPjtTable,
 * which ReloadProjectorTable fills from the projector file. The editor writes the file, reloads
 * the table and posts a refresh, on which the apply page fills its list again. Numbering ties it
 * together: table record i is group i + 1 in the file and item i + 1 in the editor's list, but
 * item i in the apply page's list.
 */
#include "devicedialogs/ProjectorPages.h"

#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "boardservices/NfcReader.h"
#include "pipeline/PubCom.h"
#include "pipeline/Screens.h"
#include "platform/Prompt.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QTimer>

PROJECTORINFO g_stPjtTable[PROJECTOR_MAX_MODELS];
// Number of leading table records in use. ReloadProjectorTable keeps it between 0 and
// PROJECTOR_MAX_MODELS, and the loops over the table rely on that bound.
int g_nValidPjtNum = 0;

namespace {
enum {
    kTextCancel = 207,
    kTextWrong = 405,
    kTextSave = 478,
    kTextSaved = 479,
    kTextApply = 503,
    kTextFillIn = 599,
    kTextPageTitle = 757,
    kTextNoModel = 759,
    kTextDelete = 760,
    kTextCodes = 761,
    kTextBaudrate = 762,
    kTextParity = 763,
    kTextModel = 764,
    kTextNoParity = 766,
    kTextOdd = 767,
    kTextEven = 768,
    kTextChoose = 769,
    kTextNewModel = 770,
    kTextDone = 771,
    kTextAskDelete = 772,
    kTextSupportList = 774,
    kTextWriteFailed = 2252,
    kTextBadName = 2253,
    kTextListFull = 2254,
    kTextBadCode = 2255,
};
// Counted in UTF-8 bytes, not characters: 21 Chinese characters of three bytes each just fit, 22
// need 66 bytes and are refused.
const int kNameMaxBytes = 63;
// Polling each 500 ms under a limit of 10000 ms asks for the result about 20 times before the
// transfer counts as failed.
const int kPollMs = 500;
const int kTimeoutMs = 10000;
// In the order of the editor's baud rate items, which start one later because item 0 is the
// "choose" prompt: "9600" is entry 3 here and item 4 there. The loop that selects the item runs to
// a fixed 10, so a new rate needs that bound changed too.
const char* const kBaudrates[] = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "128000", "256000"};
// Entry for entry the same values as kParityTexts, in the order of combo items 1 to 3: none, odd,
// even. The bytes are compared with a record, the texts are written to the file.
const uint8_t kParityBytes[] = {0x00, 0x80, 0xC0};
const char* const kParityTexts[] = {"0x00", "0x80", "0xC0"};

QString Lang(int id) { return GetLangStr(id); }

QString ProjectorDatPath() { return QString::fromLocal8Bit(g_szConfigPath) + "/" + kszProjectorDat; }

// The code keys of a group, the editor's label of each, and the record's text.
struct CODEKEY {
    const char* key;
    const char* label;
    // A pointer to member, so that one loop can reach each code of a record as r.*text.
    QString PROJECTORINFO::*text;
};
// The order is shared with CodeEdits() and with the name and field arrays in the editor's
// constructor, which are paired with this one by index. A code added or moved here must be added
// or moved in those as well, and the loops that run to 10 adjusted; otherwise a text is shown or
// saved under the wrong key.
const CODEKEY kCodeKeys[] = {
    {"PowerOn", "Power On", &PROJECTORINFO::strPowerOn},
    {"PowerOff", "Power Off", &PROJECTORINFO::strPowerOff},
    {"RGBInput", "RGB Input", &PROJECTORINFO::strRGBInput},
    {"HDMInput", "HDMI Input", &PROJECTORINFO::strHDMInput},
    {"StandbyNormal", "Standby Normal", &PROJECTORINFO::strStandbyNormal},
    {"StandbySaving", "Standby Saving", &PROJECTORINFO::strStandbySaving},
    {"ECONormal", "ECO Normal", &PROJECTORINFO::strECONormal},
    {"ECOECO", "ECO ECO", &PROJECTORINFO::strECOECO},
    {"PowerUpCode", "PowerUp Code", &PROJECTORINFO::strPowerUpCode},
    {"CodeTimeLag", "Code Time Lag", &PROJECTORINFO::strCodeTimeLag},
};

// Builds the "group/key" form of an ini entry: group 3 and "Name" give "3/Name".
QString Key(int group, const char* name) { return QStringLiteral("%1/%2").arg(group).arg(QLatin1String(name)); }

// A serial-setting text as read, or the new-model value when the file had none.
QString BitText(const QString& read) { return read.isEmpty() ? QStringLiteral("0x00") : read.simplified(); }

// Uses the widget's present size, so call it after the size is set. A 729 x 550 editor on a 1920 x
// 1080 screen goes to (595, 265).
void CenterOnScreen(QWidget* w) { w->move((g_nMainScreenX - w->width()) / 2, (g_nMainScreenY - w->height()) / 2); }
}  // namespace

// Clears each record before reading, so a file with fewer models leaves nothing of the old ones
// behind, and clamps the count to the table's bounds. Records are replaced in place: a pointer or
// reference taken before the call refers to whatever model is there afterwards.
int ReloadProjectorTable() {
    for (PROJECTORINFO& r : g_stPjtTable) r = PROJECTORINFO();
    int count = 0;
    ReadProjectorDat(g_stPjtTable, &count);
    if (count < 0) count = 0;
    if (count > PROJECTOR_MAX_MODELS) count = PROJECTOR_MAX_MODELS;
    g_nValidPjtNum = count;
    return count;
}

// Trims around each item but keeps empty items, so the number of separators does not change: " 1A
// : : 2B " becomes "1A::2B". Spaces inside an item stay.
QString NormalizeCode(const QString& text, QChar separator) {
    QStringList parts = text.split(separator);
    for (QString& p : parts) p = p.trimmed();
    return parts.join(separator);
}

// Counts the bytes a colon-separated code stands for and returns 0 if it is well formed and fits
// PROJECTOR_CODE_MAX, else -1. An item of up to two characters is one hex byte; a longer one is
// text, one byte per character without its first and last. So "02:'PON':03" counts 1 + 3 + 1 = 5.
// An empty code passes, as most code fields may stay blank.
int CheckProjectorCode(const QString& code) {
    if (code.isEmpty()) return 0;
    int bytes = 0;
    for (const QString& item : code.split(':')) {
        if (item.size() <= 2) {
            // An empty item, as between the colons of "1A::2B", is accepted and still counts as
            // one byte.
            bool ok = item.isEmpty();
            if (!item.isEmpty()) item.toUInt(&ok, 16);
            if (!ok) return -1;
            ++bytes;
        } else {
            // Each character must fit in one byte. A comma is refused inside text because the
            // editor treats commas as separators and turns them into colons when it writes a code.
            for (int i = 1; i + 1 < item.size(); ++i)
                if (item[i].unicode() > 0xFF || item[i] == QLatin1Char(',')) return -1;
            bytes += item.size() - 2;
        }
    }
    return bytes > PROJECTOR_CODE_MAX ? -1 : 0;
}

// ---------------------------------------------------------------- SetProjector

SetProjector::SetProjector(QWidget* parent) : CToolPage<QDialog>(parent) {
    auto* grid = new QGridLayout(this);
    labelProjectorType = new QLabel(this);
    labelProjectorType->setObjectName("labelProjectorType");
    comboModel = new QComboBox(this);
    comboModel->setObjectName("comboModel");
    statusLabel = new QLabel(this);
    statusLabel->setObjectName("statusLabel");
    btCustom = new QPushButton(this);
    btCustom->setObjectName("btCustom");
    btCustom->setFixedWidth(60);
    btSupportList = new QPushButton(this);
    btSupportList->setObjectName("btSupportList");
    btApply = new QPushButton(this);
    btApply->setObjectName("btApply");
    btCancel = new QPushButton(this);
    btCancel->setObjectName("btCancel");
    // Keeps Return from clicking a button, which a QDialog would otherwise allow; a transfer
    // starts only from Apply itself.
    for (QPushButton* b : {btCustom, btSupportList, btApply, btCancel}) b->setAutoDefault(false);
    grid->addWidget(labelProjectorType, 0, 0);
    grid->addWidget(comboModel, 0, 1, 1, 3);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    grid->addWidget(statusLabel, 2, 0, 1, 4);
    statusLabel->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btCustom, btSupportList, btApply, btCancel}) buttons->addWidget(b);
    grid->addLayout(buttons, 3, 0, 1, 4);
    connect(btCustom, &QPushButton::clicked, this, &SetProjector::on_btCustom_clicked);
    connect(btSupportList, &QPushButton::clicked, this, &SetProjector::on_btSupportList_clicked);

    m_pPollTimer = new QTimer(this);
    m_pTimeoutTimer = new QTimer(this);
    m_pTimeoutTimer->setSingleShot(true);

    labelProjectorType->setText(Lang(kTextModel));
    btCustom->setText(Lang(kTextCodes));
    btSupportList->setText(Lang(kTextSupportList));
    btApply->setText(Lang(kTextApply));
    btCancel->setText(Lang(kTextCancel));
    statusLabel->clear();
    setWindowTitle(Lang(kTextPageTitle));
    setFixedSize(403, 167);
    connect(btCancel, &QPushButton::clicked, this, &SetProjector::slotCancelBtClicked);

    comboModel->clear();
    // With no models the constructor ends in this branch. The code editor, the support list and
    // Cancel are connected above it and work with an empty table.
    if (ReloadProjectorTable() == 0) {
        btApply->setEnabled(false);
        statusLabel->setText(FormatErrorText(Lang(kTextNoModel)));
        return;
    }
    btApply->setEnabled(true);
    for (int i = 0; i < g_nValidPjtNum; ++i) comboModel->addItem(QString::fromUtf8(g_stPjtTable[i].dev.szName));
    connect(btApply, &QPushButton::clicked, this, &SetProjector::slotApplyBtClicked);
    connect(m_pPollTimer, &QTimer::timeout, this, &SetProjector::slotCheckStatus);
    connect(m_pTimeoutTimer, &QTimer::timeout, this, &SetProjector::SlotSetProjectorTimeout);
    connect(&g_cPubCom, &PUBComClass::SignalRefreshProjectorList, this, &SetProjector::SlotUpdateProjectorList);
}

SetProjector::~SetProjector() {
    m_pPollTimer->stop();
    m_pTimeoutTimer->stop();
}

// Starts the transfer and leaves at once; the result comes through two timers. The repeating one
// asks for the status, the single-shot one sets the limit. Applying again restarts both, so the
// new transfer gets its full time.
void SetProjector::slotApplyBtClicked() {
    const int i = comboModel->currentIndex();
    statusLabel->clear();
    // Also keeps the index inside the used part of the table before a pointer into it is handed
    // on.
    if (i < 0 || i >= g_nValidPjtNum) {
        // Nothing selected (the list was refreshed after the first model was deleted).
        statusLabel->setText(FormatErrorText(Lang(kTextChoose) + Lang(kTextModel)));
        return;
    }
    SetProjectorParamToNFC_Start(&g_stPjtTable[i]);
    m_pPollTimer->start(kPollMs);
    m_pTimeoutTimer->start(kTimeoutMs);
}

// Status 0 is success and 2 failure, and both end the polling. Status 1 shows the pending text and
// keeps polling, as does an unlisted value without changing the text; the time limit then ends the
// wait.
void SetProjector::slotCheckStatus() {
    switch (GetProjectorParamToNFCStatus()) {
    case 0:
        m_pPollTimer->stop();
        m_pTimeoutTimer->stop();
        PageStatusOk(statusLabel, kTextApplied);
        break;
    case 2:
        m_pPollTimer->stop();
        m_pTimeoutTimer->stop();
        PageStatusError(statusLabel, kTextApplyFailed);
        break;
    case 1:
        PageStatusOk(statusLabel, kTextPending);
        break;
    default:
        break;
    }
}

void SetProjector::SlotSetProjectorTimeout() {
    // An inactive poll timer means the result has already been shown, and a late timeout must not
    // replace it with a failure.
    if (!m_pPollTimer->isActive()) return;
    DebugLog(LOG_GUI, "SetProjector::SlotSetProjectorTimeout", 3, "   SetProjector timeout");
    m_pPollTimer->stop();
    PageStatusError(statusLabel, kTextApplyFailed);
}

// nIndex is an item number of the editor's list, where item 0 is the new-model entry, so 3 selects
// item 2 here. The value 0, posted after the first model is deleted, gives -1: nothing is
// selected, and Apply asks for a choice. The sender reloads the table before posting, so the names
// read here are the new ones.
void SetProjector::SlotUpdateProjectorList(int nIndex) {
    comboModel->clear();
    for (int i = 0; i < g_nValidPjtNum; ++i) comboModel->addItem(QString::fromUtf8(g_stPjtTable[i].dev.szName));
    comboModel->setCurrentIndex(nIndex - 1);
}

void SetProjector::slotCancelBtClicked() { close(); }

void SetProjector::on_btCustom_clicked() {
    auto* edit = new projectorCodeEdit(nullptr);
    edit->show();
}

void SetProjector::on_btSupportList_clicked() {
    auto* list = new projectorSupportList(nullptr);
    list->show();
}

// ---------------------------------------------------------------- the code editor

projectorCodeEdit::projectorCodeEdit(QWidget* parent) : QWidget(parent) {
    auto label = [this](const char* name, const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, w, 24);
        return l;
    };
    labelNameExits = label("labelNameExits", Lang(kTextModel), 20, 15, 120);
    comboBoxName = new QComboBox(this);
    comboBoxName->setObjectName("comboBoxName");
    comboBoxName->setGeometry(150, 15, 570, 24);
    labelBaudrate = label("labelBaudrate", Lang(kTextBaudrate), 20, 50, 120);
    comboBoxBaudrate = new QComboBox(this);
    comboBoxBaudrate->setObjectName("comboBoxBaudrate");
    comboBoxBaudrate->setGeometry(150, 50, 200, 24);
    labelCheckBit = label("labelCheckBit", Lang(kTextParity), 390, 50, 120);
    comboBoxCheckBit = new QComboBox(this);
    comboBoxCheckBit->setObjectName("comboBoxCheckBit");
    comboBoxCheckBit->setGeometry(520, 50, 200, 24);

    static const char* const kEditNames[] = {
        "lineEditPowerOn", "lineEditPowerOff", "lineEditRGBInput", "lineEditHDMIInput", "lineEditStandbyNormal",
        "lineEditStandbySaving", "lineEditECONormal", "lineEditECOECO", "lineEditPowerUpCode", "lineEditCodeTimeLag"};
    static const char* const kLabelNames[] = {
        "labelPowerOn", "labelPowerOff", "labelRGBInput", "labelHDMIInput", "labelStandbyNormal",
        "labelStandbySaving", "labelECONormal", "labelECOECO", "labelPowerUpCode", "labelCodeTimeLag"};
    // Addresses of the member pointers, so the loop below can create the fields and store them in
    // their members.
    QLineEdit** edits[] = {&lineEditPowerOn,       &lineEditPowerOff,      &lineEditRGBInput, &lineEditHDMIInput,
                           &lineEditStandbyNormal, &lineEditStandbySaving, &lineEditECONormal, &lineEditECOECO,
                           &lineEditPowerUpCode,   &lineEditCodeTimeLag};
    for (int i = 0; i < 10; ++i) {
        // Rows are 30 pixels apart, from y = 90 for the first code to y = 360 for the tenth, which
        // leaves room for the buttons at 405.
        const int y = 90 + 30 * i;
        QLabel* l = label(kLabelNames[i], QLatin1String(kCodeKeys[i].label), 20, y, 129);
        QFont small = l->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        l->setFont(small);
        *edits[i] = new QLineEdit(this);
        (*edits[i])->setObjectName(QLatin1String(kEditNames[i]));
        (*edits[i])->setGeometry(150, y, 570, 24);
    }
    // The stars stand beside rows 0 and 1, Power On and Power Off, the two codes that CheckInput
    // does not allow to be empty.
    labelRedStar = label("labelRedStar", QStringLiteral("<h3><font color='red'>*</font></h3>"), 6, 90, 12);
    labelRedStar2 = label("labelRedStar2", QStringLiteral("<h3><font color='red'>*</font></h3>"), 6, 120, 12);

    pushButtonSave = new QPushButton(Lang(kTextSave), this);
    pushButtonSave->setObjectName("pushButtonSave");
    pushButtonSave->setGeometry(150, 405, 120, 32);
    pushButtonDelete = new QPushButton(Lang(kTextDelete), this);
    pushButtonDelete->setObjectName("pushButtonDelete");
    pushButtonDelete->setGeometry(375, 405, 120, 32);
    pushButtonQuit = new QPushButton(Lang(kTextClose), this);
    pushButtonQuit->setObjectName("pushButtonQuit");
    pushButtonQuit->setGeometry(600, 405, 120, 32);
    labelStatus = new QLabel(this);
    labelStatus->setObjectName("labelStatus");
    labelStatus->setGeometry(20, 450, 700, 80);
    labelStatus->setAlignment(Qt::AlignCenter);
    labelStatus->setWordWrap(true);

    // Item 0 of both boxes is a prompt, not a value. CheckInput refuses it, which is what makes
    // the "currentIndex() - 1" lookup in the save valid.
    comboBoxBaudrate->addItem(Lang(kTextChoose));
    for (const char* b : kBaudrates) comboBoxBaudrate->addItem(QLatin1String(b));
    comboBoxCheckBit->addItem(Lang(kTextChoose));
    comboBoxCheckBit->addItem(Lang(kTextNoParity));
    comboBoxCheckBit->addItem(Lang(kTextOdd));
    comboBoxCheckBit->addItem(Lang(kTextEven));

    connect(pushButtonQuit, &QPushButton::clicked, this, &projectorCodeEdit::on_pushButtonQuit_clicked);
    connect(pushButtonDelete, &QPushButton::clicked, this, &projectorCodeEdit::on_pushButtonDelete_clicked);
    connect(pushButtonSave, &QPushButton::clicked, this, &projectorCodeEdit::on_pushButtonSave_clicked);
    connect(comboBoxName, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &projectorCodeEdit::on_comboBoxName_currentIndexChanged);

    setFixedSize(729, 550);
    CenterOnScreen(this);
    // Adding the first name changes the current index and so runs the connected slot, which clears
    // the form. All fields must therefore exist by now.
    FillNames();
    comboBoxName->setEditable(true);
    // The box is editable so that a new model's name can be typed. Without NoInsert, Return would
    // add that text as an item, and item numbers would no longer match table records.
    comboBoxName->setInsertPolicy(QComboBox::NoInsert);
    setWindowTitle(Lang(kTextCodes));
}

QList<QLineEdit*> projectorCodeEdit::CodeEdits() const {
    return {lineEditPowerOn,       lineEditPowerOff,      lineEditRGBInput,  lineEditHDMIInput,
            lineEditStandbyNormal, lineEditStandbySaving, lineEditECONormal, lineEditECOECO,
            lineEditPowerUpCode,   lineEditCodeTimeLag};
}

// Item 0 is the new-model entry and item i + 1 is record i. Refilling makes item 0 current, which
// reaches ClearForm through the index slot and wipes labelStatus too. Callers therefore select
// their item and set their message afterwards.
void projectorCodeEdit::FillNames() {
    comboBoxName->clear();
    comboBoxName->addItem(Lang(kTextNewModel));
    for (int i = 0; i < g_nValidPjtNum; ++i) {
        const QString name = QString::fromUtf8(g_stPjtTable[i].dev.szName);
        DebugLog(LOG_GUI, "projectorCodeEdit::FillNames", 6, "  Index:%d, Name:%s", i + 1, name.toUtf8().constData());
        comboBoxName->addItem(name);
    }
}

void projectorCodeEdit::ClearForm() {
    comboBoxBaudrate->setCurrentIndex(0);
    comboBoxCheckBit->setCurrentIndex(0);
    for (QLineEdit* e : CodeEdits()) e->clear();
    labelStatus->clear();
}

// Loads the record behind the chosen item. Index 0 is the new-model entry and -1 comes from an
// emptied list; both clear the form, as does an index past the models in use.
void projectorCodeEdit::on_comboBoxName_currentIndexChanged(int nIndex) {
    DebugLog(LOG_GUI, "projectorCodeEdit::on_comboBoxName_currentIndexChanged", 6, "  nIndex:%d", nIndex);
    if (nIndex <= 0 || nIndex > g_nValidPjtNum) {
        ClearForm();
        return;
    }
    const PROJECTORINFO& r = g_stPjtTable[nIndex - 1];
    for (int i = 0; i < 3; ++i)
        if (r.dev.ucCheckBit == kParityBytes[i]) comboBoxCheckBit->setCurrentIndex(i + 1);
    // The rate is stored in three bytes, lowest first: 9600 is 0x80, 0x25, 0x00. The third byte is
    // needed for rates above 65535, as in 115200, which is 0x00, 0xC2, 0x01.
    const int baud = r.dev.aucBaudrate[0] | (r.dev.aucBaudrate[1] << 8) | (r.dev.aucBaudrate[2] << 16);
    for (int i = 0; i < 10; ++i)
        if (baud == QByteArray(kBaudrates[i]).toInt()) comboBoxBaudrate->setCurrentIndex(i + 1);
    const QList<QLineEdit*> edits = CodeEdits();
    for (int i = 0; i < 10; ++i) edits[i]->setText(r.*kCodeKeys[i].text);
}

// Stops at the first problem, shows it in labelStatus and returns -1; 0 means the form can be
// written. It changes none of the input fields.
int projectorCodeEdit::CheckInput() {
    labelStatus->clear();
    auto refuse = [this](const QString& text) {
        labelStatus->setText(FormatErrorText(text));
        return -1;
    };
    const QString name = comboBoxName->currentText();
    if (name.isEmpty()) return refuse(Lang(kTextModel) + Lang(kTextFillIn));
    // The caption of the new-model entry is no name; the user has to type one over it.
    if (name == Lang(kTextNewModel)) return refuse(Lang(kTextModel) + Lang(kTextWrong));
    if (comboBoxBaudrate->currentIndex() <= 0) return refuse(Lang(kTextChoose) + Lang(kTextBaudrate));
    if (comboBoxCheckBit->currentIndex() <= 0) return refuse(Lang(kTextChoose) + Lang(kTextParity));
    if (lineEditPowerOn->text().isEmpty()) return refuse(QStringLiteral("Power On") + Lang(kTextFillIn));
    if (lineEditPowerOff->text().isEmpty()) return refuse(QStringLiteral("Power Off") + Lang(kTextFillIn));
    // The reader cuts a name at "/" and keeps 63 bytes: such a model would never be found again.
    if (name.toUtf8().size() > kNameMaxBytes || name.contains('/')) return refuse(Lang(kTextModel) + Lang(kTextBadName));
    const QList<QLineEdit*> edits = CodeEdits();
    for (int i = 0; i < 10; ++i) {
        // Exactly the conversion the save applies, so the text checked is the text written. text()
        // returns a copy, and the field keeps what was typed.
        const QString code = NormalizeCode(edits[i]->text().replace(',', ':'), ':');
        if (CheckProjectorCode(code) != 0) return refuse(QLatin1String(kCodeKeys[i].label) + Lang(kTextBadCode));
    }
    return 0;
}

// The name in the box, not the selected item, decides what is written: a name already in the table
// overwrites that model, another one is appended. After the write the table is read back from the
// file, and the list and form are filled from it.
void projectorCodeEdit::on_pushButtonSave_clicked() {
    const char* fn = "projectorCodeEdit::on_pushButtonSave_clicked";
    labelStatus->clear();
    if (CheckInput() != 0) return;
    const QString name = comboBoxName->currentText();
    const QString path = ProjectorDatPath();
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "%s not exits", path.toLocal8Bit().constData());
        return;
    }
    int found = -1;
    const QByteArray nameBytes = name.toUtf8();
    // Compares UTF-8 bytes, so names that differ only in case are different models. The first
    // match wins.
    for (int i = 0; i < g_nValidPjtNum && found < 0; ++i)
        if (nameBytes == QByteArray(g_stPjtTable[i].dev.szName)) found = i;
    if (found < 0 && g_nValidPjtNum >= PROJECTOR_MAX_MODELS) {
        // A 33rd group would never be read.
        labelStatus->setText(FormatErrorText(Lang(kTextListFull)));
        return;
    }
    // Groups count from 1. With five models, a match at record 2 overwrites group 3, and a new
    // name goes to group 6.
    const int g = found >= 0 ? found + 1 : g_nValidPjtNum + 1;
    DebugLog(LOG_GUI, fn, 6, "  nIndex:%d", g);

    // The folder has to be writable before the file is opened. It is locked again right after the
    // write and before the result is looked at, so both outcomes restore it.
    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile ini(path);
    ini.SetValue(Key(g, "Name"), name);
    ini.SetValue(Key(g, "CheckBit"), QLatin1String(kParityTexts[comboBoxCheckBit->currentIndex() - 1]));
    // An overwritten model keeps its data and stop bits as read; a new one gets "0x00".
    ini.SetValue(Key(g, "LenBit"), found >= 0 ? BitText(g_stPjtTable[found].strLenBit) : QStringLiteral("0x00"));
    ini.SetValue(Key(g, "StopBit"), found >= 0 ? BitText(g_stPjtTable[found].strStopBit) : QStringLiteral("0x00"));
    ini.SetValue(Key(g, "Baudrate"), comboBoxBaudrate->currentText());
    const QList<QLineEdit*> edits = CodeEdits();
    for (int i = 0; i < 10; ++i)
        ini.SetValue(Key(g, kCodeKeys[i].key), NormalizeCode(edits[i]->text().replace(',', ':'), ':'));
    const bool written = ini.Sync();
    SetCfgDirAttr(g_szConfigPath, 1);
    if (!written) {
        DebugLog(LOG_GUI, fn, 3, "write %s failed, model %s not saved", path.toLocal8Bit().constData(),
                 nameBytes.constData());
        labelStatus->setText(FormatErrorText(Lang(kTextWriteFailed)));
        return;
    }
    labelStatus->setText(FormatOkText(Lang(kTextSaved)));

    // Reading the file again makes the table hold what was really stored, and also settles the new
    // count that FillNames uses.
    const int count = ReloadProjectorTable();
    DebugLog(LOG_GUI, fn, 6, "  ValidCfgNum:%d", count);
    if (count == 0) {
        labelStatus->setText(FormatErrorText(Lang(kTextNoModel)));
        return;
    }
    FillNames();
    const int item = comboBoxName->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0) {
        // The slot behind this selection loads the saved record into the form. The same item
        // number is posted to the apply page, which subtracts one.
        comboBoxName->setCurrentIndex(item);
        g_cPubCom.PostSignalRefreshProjectorList(item);
    }
    // Set a second time because FillNames has cleared the label on its way through ClearForm.
    labelStatus->setText(FormatOkText(Lang(kTextSaved)));
}

// Keeps the group numbers free of gaps by moving the later models down by one. With five models
// and item 2 chosen, groups 2 and 5 are removed, and records 2, 3 and 4, which came from groups 3,
// 4 and 5, are written to groups 2, 3 and 4. When the last model is deleted, k equals n and the
// loop does nothing.
void projectorCodeEdit::on_pushButtonDelete_clicked() {
    const char* fn = "projectorCodeEdit::on_pushButtonDelete_clicked";
    const int k = comboBoxName->currentIndex();
    if (k <= 0) {
        labelStatus->setText(FormatErrorText(Lang(kTextChoose) + Lang(kTextModel)));
        return;
    }
    if (Plat_ShowBox(QMessageBox::Question, Lang(kTextDelete), Lang(kTextAskDelete),
                     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    const QString path = ProjectorDatPath();
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "%s not exits", path.toLocal8Bit().constData());
        return;
    }
    const int n = g_nValidPjtNum;
    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile ini(path);
    ini.RemoveGroup(QString::number(k));
    // Removing the last group before the move loses nothing, because its content is taken from the
    // table, not from the file.
    ini.RemoveGroup(QString::number(n));
    DebugLog(LOG_GUI, fn, 6, "  currentIndex:%d, ValidPjtNum:%d", k, n);
    // Groups between k and n are overwritten key by key, not removed first. A key added to the
    // file format must be added to this loop too, or it stays behind with the wrong model.
    for (int i = k; i < n; ++i) {
        const PROJECTORINFO& r = g_stPjtTable[i];
        ini.SetValue(Key(i, "Name"), QString::fromUtf8(r.dev.szName));
        ini.SetValue(Key(i, "CheckBit"), BitText(r.strCheckBit));
        ini.SetValue(Key(i, "LenBit"), BitText(r.strLenBit));
        ini.SetValue(Key(i, "StopBit"), BitText(r.strStopBit));
        ini.SetValue(Key(i, "Baudrate"), r.strBaudrate.simplified());
        for (const CODEKEY& c : kCodeKeys) {
            // A copy, because replace() changes the string it is called on and the table record
            // must stay as it is.
            QString code = r.*c.text;
            ini.SetValue(Key(i, c.key), code.replace(',', ':'));
        }
        // The editor has no field for this text, but it belongs to the model and has to move with
        // it.
        ini.SetValue(Key(i, "supportlist"), r.strSupportList);
    }
    const bool written = ini.Sync();
    SetCfgDirAttr(g_szConfigPath, 1);
    if (!written) {
        DebugLog(LOG_GUI, fn, 3, "write %s failed, model %d not deleted", path.toLocal8Bit().constData(), k);
        labelStatus->setText(FormatErrorText(Lang(kTextWriteFailed)));
        return;
    }
    const int count = ReloadProjectorTable();
    DebugLog(LOG_GUI, fn, 6, "  ValidCfgNum:%d", count);
    if (count == 0) {
        comboBoxName->clear();
        comboBoxName->addItem(Lang(kTextNewModel));
        labelStatus->setText(FormatErrorText(Lang(kTextNoModel)));
        return;
    }
    FillNames();
    // Selects the entry before the deleted one: after deleting item 3, item 2. After deleting item
    // 1 this is the new-model entry, which leaves an empty form here and no selection on the apply
    // page.
    comboBoxName->setCurrentIndex(k - 1);
    g_cPubCom.PostSignalRefreshProjectorList(k - 1);
    // Comes last because refilling the list clears this label.
    labelStatus->setText(FormatOkText(Lang(kTextDelete) + Lang(kTextDone)));
}

void projectorCodeEdit::on_pushButtonQuit_clicked() { close(); }

// ---------------------------------------------------------------- the support list

projectorSupportList::projectorSupportList(QWidget* parent) : QWidget(parent) {
    resize(484, 391);
    textBrowserSupportList = new QTextBrowser(this);
    textBrowserSupportList->setObjectName("textBrowserSupportList");
    textBrowserSupportList->setGeometry(0, 1, 481, 351);
    pushButtonExit = new QPushButton(QString::fromUtf8("退出"), this);
    pushButtonExit->setObjectName("pushButtonExit");
    pushButtonExit->setGeometry(370, 357, 93, 30);
    connect(pushButtonExit, &QPushButton::clicked, this, &projectorSupportList::on_pushButtonExit_clicked);
    setWindowTitle(Lang(kTextSupportList));
    CenterOnScreen(this);
    FillList();
}

// Lists the table as it is when the window is built; later edits do not change the text shown. The
// bracketed number is the record's index plus one, the same as its group number in the file.
void projectorSupportList::FillList() {
    for (int i = 0; i < g_nValidPjtNum && i < PROJECTOR_MAX_MODELS; ++i) {
        const PROJECTORINFO& r = g_stPjtTable[i];
        textBrowserSupportList->append(QStringLiteral("[%1]").arg(i + 1));
        textBrowserSupportList->append(QStringLiteral("Name=%1").arg(QString::fromUtf8(r.dev.szName)));
        textBrowserSupportList->append(QStringLiteral("SupportList=%1").arg(r.strSupportList));
    }
}

void projectorSupportList::on_pushButtonExit_clicked() { close(); }
