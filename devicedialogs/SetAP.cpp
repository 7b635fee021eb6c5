/*
 * Shows and changes the Wi-Fi settings of an access point. The constructor builds the form, and
 * InitTexts fills its lines from the shared record g_stAPInfo. On the way back, CheckInput copies
 * accepted lines into the m_str members, FillApParam packs those into an APINFO, and
 * on_setBtn_clicked takes that to serverconfig.dat, the access point and the NFC reader, in that
 * order. m_nMode decides which fields are shown and which of these targets take part. Two
 * one-second timers follow the slow work: one polls the NFC reader, the other drives the progress
 * bar while the internet script runs. The same lines can also be shown as a QR code.
 */
#include "devicedialogs/SetAP.h"

#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "boardservices/AccessPoint.h"
#include "boardservices/NfcReader.h"
#include "pipeline/Screens.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <qrencode.h>

namespace {
// Ids for GetLangStr, reached through Lang. Several are fragments that callers join into one
// message, such as a field name followed by kTextFillIn, so a changed id can affect more than one
// sentence.
enum {
    kTextCancel = 207,
    kTextFillIn = 599,
    kTextFailedSuffix = 611,
    kTextLocalAddress = 640,
    kTextAccessPoint = 652,
    kTextSet = 661,
    kTextWarning = 671,
    kTextTitle = 710,
    kTextPassword = 711,
    kTextSSID = 712,
    kTextShowPassword = 714,
    kTextReading = 717,
    kTextLocalIP = 718,
    kTextShortPassword = 719,
    kTextApplying = 720,
    kTextBack = 740,
    kTextScanTip = 741,
    kTextQrTip = 742,
    kTextNfc = 744,
    kTextTooLong = 2251,
    kTextWriteFailed = 2252,
};
// Bytes of an APINFO text field without its terminator.
const int kApTextMax = 32;
// Counted in ticks of m_pProgressTimer, which fires every 1000 ms, so the progress bar runs for
// about 50 seconds.
const int kProgressTicks = 50;
// Each of these two replaces the whole style sheet of a side button, so anything both states need
// must be written in both.
const char kSkinOn[] = "background-color:rgb(240,240,240);border:0px;";
const char kSkinOff[] = "background-color:transparent;border:0px;";
// The address lines look like the settings window's: borderless fields in one
// light-gray frame on white.
const char kAddressLineStyle[] =
    "QLineEdit{border: none; background: transparent;}\n"
    "ipLine{border: 1px solid lightgray; border-radius: 2px; background: white;}";

QString Lang(int id) { return GetLangStr(id); }
// "What: outcome", as the other pages word an outcome of a named part
// ("NFC reader: The operation succeeded.").
QString Outcome(int what, int outcome) { return Lang(what) + QStringLiteral(": ") + Lang(outcome); }

// Copies at most size - 1 bytes after zeroing the whole field, so the result always ends in a zero
// byte. The size must be at least 1, because size - 1 is unsigned and would wrap. The limit counts
// UTF-8 bytes, not characters; CheckInput refuses long texts beforehand so that nothing is cut
// here.
void CopyText(char* dst, size_t size, const QString& text) {
    memset(dst, 0, size);
    const QByteArray b = text.toUtf8();
    memcpy(dst, b.constData(), std::min(static_cast<size_t>(b.size()), size - 1));
}
}  // namespace

bool AP_IsFullIPv4(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255) return false;
    return true;
}

// Returns one pixel per module, or a null image when the text is empty or the library cannot
// encode it; callers must test isNull.
QImage AP_QrImage(const QString& text) {
    if (text.isEmpty()) return QImage();
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that holds the text, and the last
    // argument keeps upper and lower case apart, which names and passwords need.
    QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code) return QImage();
    // A reader needs a light margin of four modules around the symbol. A symbol 25 modules wide
    // therefore gives an image 25 + 2 * 4 = 33 pixels wide.
    const int quiet = 4;
    const int w = code->width;
    const int side = w + 2 * quiet;
    QImage img(side, side, QImage::Format_Indexed8);
    img.setColorCount(3);
    img.setColor(0, qRgba(255, 255, 255, 255));
    img.setColor(1, qRgba(0, 0, 0, 255));
    img.setColor(2, qRgba(0, 0, 0, 255));
    // Index 0 is white, so the margin is already finished here and the loop only has to set the
    // dark modules.
    img.fill(0);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            if (code->data[y * w + x] & 1) img.setPixel(x + quiet, y + quiet, 1);
    // The symbol belongs to the caller of QRcode_encodeString, so it is freed once its modules
    // have been copied.
    QRcode_free(code);
    return img;
}

// ---------------------------------------------------------------- the page

SetAP::SetAP(QWidget* parent) : CToolPage<QDialog>(parent) {
    // The mode is read once and kept, so a later change of g_stCfgAP.showmenu does not affect an
    // open page.
    m_nMode = g_stCfgAP.showmenu;
    BuildForm();
    setWindowTitle(Lang(kTextTitle));
    apIpEdit->Init(155, 21, 0);
    iplineEdit->Init(155, 21, 0);

    // The timer has to exist before InitTexts runs, because InitTexts ends by starting it.
    m_pNfcTimer = new QTimer(this);
    connect(m_pNfcTimer, &QTimer::timeout, this, &SetAP::SlotSetToNFCStatus);
    InitTexts();

    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(431, 311);
    setMinimumSize(420, 242);
    move((g_nMainScreenX - width()) / 2, (g_nMainScreenY - height()) / 2);
    // This limit counts characters while the record counts bytes, so CheckInput still measures the
    // UTF-8 length.
    for (QLineEdit* e : {lineEditSSID, lineEditPwd, lineEditSSID_5G, lineEditPwd_5G}) e->setMaxLength(kApTextMax);
    lineEditPwd->installEventFilter(this);
    lineEditPwd_5G->installEventFilter(this);
    setBtn->installEventFilter(this);

    // Mode 2 leaves out the access point address and the NDEF text and sets no validators. Every
    // other mode shows both, restricts names and passwords to plain letters and digits (names also
    // take "." and "-" after the first character), and makes the local address read-only.
    if (m_nMode == 2) {
        apIPLabel->hide();
        apIpEdit->hide();
        ndefLabel->hide();
        ndefEdit->hide();
        iplineEdit->setReadOnly(false);
    } else {
        const QRegularExpression pwd(QStringLiteral("^[A-Za-z0-9]+$"));
        const QRegularExpression ssid(QStringLiteral("^[A-Za-z0-9]+[A-Za-z0-9.-]+$"));
        lineEditPwd->setValidator(new QRegularExpressionValidator(pwd, lineEditPwd));
        lineEditPwd_5G->setValidator(new QRegularExpressionValidator(pwd, lineEditPwd_5G));
        lineEditSSID->setValidator(new QRegularExpressionValidator(ssid, lineEditSSID));
        lineEditSSID_5G->setValidator(new QRegularExpressionValidator(ssid, lineEditSSID_5G));
        apIPLabel->show();
        apIpEdit->show();
        ndefLabel->show();
        ndefEdit->show();
        iplineEdit->setReadOnly(true);
    }

    m_pProgressTimer = new QTimer(this);
    connect(m_pProgressTimer, &QTimer::timeout, this, &SetAP::slotUpdateProgressBarTimeout);
    // Only mode 1 asks the access point itself. On success GetValue goes through InitTexts a
    // second time, so the lines are filled anew.
    if (m_nMode == 1) GetValue();

    // Page 3 is the 2.4 GHz page, matching pushButton_wifi, which BuildForm has already drawn as
    // selected.
    stackedWidget->setCurrentIndex(3);
    for (QPushButton* b : {pushButton_wifi, pushButton_5G, pushButton_ip})
        connect(b, &QPushButton::clicked, this, &SetAP::SlotChangeButtonSkin);
    connect(pushButtonCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(showPswBox, &QCheckBox::clicked, this, &SetAP::on_showPswBox_clicked);
    connect(showPswBox_2, &QCheckBox::clicked, this, &SetAP::on_showPswBox_2_clicked);
    connect(setBtn, &QPushButton::clicked, this, &SetAP::on_setBtn_clicked);
    connect(lineEditPwd, &QLineEdit::editingFinished, this, &SetAP::on_lineEditPwd_editingFinished);
    connect(lineEditPwd_5G, &QLineEdit::editingFinished, this, &SetAP::on_lineEditPwd_5G_editingFinished);
    connect(returnButton, &QPushButton::clicked, this, &SetAP::on_returnButton_clicked);
    connect(markButton, &QPushButton::clicked, this, &SetAP::on_markButton_clicked);
}

// Creates every widget and layout but sets no translated text; InitTexts does that, so it can only
// run after this. The order of the addWidget calls on stackedWidget fixes the page numbers used
// elsewhere: 0 addresses, 1 QR code, 2 5 GHz, 3 2.4 GHz.
void SetAP::BuildForm() {
    auto name = [](QWidget* w, const char* n) { w->setObjectName(QLatin1String(n)); };
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top, 1);

    widget = new QWidget(this);
    name(widget, "widget");
    widget->setStyleSheet(QStringLiteral("background-color: rgb(206, 206, 206);"));
    auto* bar = new QVBoxLayout(widget);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    pushButton_wifi = new QPushButton(QStringLiteral("Wi-Fi"), widget);
    name(pushButton_wifi, "pushButton_wifi");
    pushButton_5G = new QPushButton(QStringLiteral("Wi-Fi(5G)"), widget);
    name(pushButton_5G, "pushButton_5G");
    pushButton_ip = new QPushButton(QStringLiteral("IP"), widget);
    name(pushButton_ip, "pushButton_ip");
    for (QPushButton* b : {pushButton_wifi, pushButton_5G, pushButton_ip}) {
        b->setMinimumSize(87, 42);
        b->setStyleSheet(QLatin1String(kSkinOff));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line
        // would then click one of them.
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    bar->addStretch(1);
    pushButton_wifi->setStyleSheet(QLatin1String(kSkinOn));
    top->addWidget(widget);

    stackedWidget = new QStackedWidget(this);
    name(stackedWidget, "stackedWidget");
    top->addWidget(stackedWidget, 1);

    // page 0: addresses and NDEF
    auto* page = new QWidget;
    name(page, "page");
    auto* g0 = new QGridLayout(page);
    apIPLabel = new QLabel(QStringLiteral("AP IP"), page);
    name(apIPLabel, "apIPLabel");
    apIpEdit = new ipLine(page);
    name(apIpEdit, "apIpEdit");
    labelIP = new QLabel(page);
    name(labelIP, "labelIP");
    iplineEdit = new ipLine(page);
    name(iplineEdit, "iplineEdit");
    for (ipLine* line : {apIpEdit, iplineEdit}) line->setStyleSheet(QLatin1String(kAddressLineStyle));
    ndefLabel = new QLabel(QStringLiteral("NDEF"), page);
    name(ndefLabel, "ndefLabel");
    ndefEdit = new QLineEdit(page);
    name(ndefEdit, "ndefEdit");
    ndefEdit->setFixedWidth(155);
    g0->addWidget(apIPLabel, 0, 0);
    g0->addWidget(apIpEdit, 0, 1);
    g0->addWidget(labelIP, 1, 0);
    g0->addWidget(iplineEdit, 1, 1);
    g0->addWidget(ndefLabel, 2, 0);
    g0->addWidget(ndefEdit, 2, 1);
    g0->setRowStretch(3, 1);
    stackedWidget->addWidget(page);

    // page 1: QR code
    auto* page2 = new QWidget;
    name(page2, "page_2");
    auto* g1 = new QVBoxLayout(page2);
    g1->setContentsMargins(0, 0, 0, 0);
    g1->setSpacing(2);
    tipsLabel = new QLabel(page2);
    name(tipsLabel, "tipsLabel");
    tipsLabel->setAlignment(Qt::AlignCenter);
    showPicLabel = new QLabel(page2);
    name(showPicLabel, "showPicLabel");
    // ShowQrCode scales the symbol to exactly this size; change both together.
    showPicLabel->setFixedSize(160, 155);
    showPicLabel->setAlignment(Qt::AlignCenter);
    returnButton = new QPushButton(page2);
    name(returnButton, "returnButton");
    returnButton->setAutoDefault(false);
    g1->addWidget(tipsLabel);
    g1->addWidget(showPicLabel, 0, Qt::AlignHCenter);
    g1->addWidget(returnButton, 0, Qt::AlignHCenter);
    stackedWidget->addWidget(page2);

    // pages 2 (5 GHz) and 3 (2.4 GHz)
    auto wifiPage = [&](const char* pageName, QLabel*& lSsid, QLineEdit*& eSsid, QLabel*& lPwd, QLineEdit*& ePwd,
                        QCheckBox*& box, const char* const names[5]) {
        // The pointers come in as references, so the widgets created here land in the members of
        // the band being built. The names array is read in the order name label, name line,
        // password label, password line, check box.
        auto* p = new QWidget;
        name(p, pageName);
        auto* g = new QGridLayout(p);
        lSsid = new QLabel(p);
        name(lSsid, names[0]);
        eSsid = new QLineEdit(p);
        name(eSsid, names[1]);
        eSsid->setFixedWidth(143);
        lPwd = new QLabel(p);
        name(lPwd, names[2]);
        ePwd = new QLineEdit(p);
        name(ePwd, names[3]);
        ePwd->setFixedWidth(143);
        box = new QCheckBox(p);
        name(box, names[4]);
        g->addWidget(lSsid, 0, 0);
        g->addWidget(eSsid, 0, 1);
        g->addWidget(lPwd, 1, 0);
        g->addWidget(ePwd, 1, 1);
        g->addWidget(box, 2, 1);
        g->setRowStretch(3, 1);
        stackedWidget->addWidget(p);
    };
    static const char* const k5G[5] = {"labelSSID_5G", "lineEditSSID_5G", "labelPwd_5G", "lineEditPwd_5G", "showPswBox_2"};
    static const char* const k24[5] = {"labelSSID", "lineEditSSID", "labelPwd", "lineEditPwd", "showPswBox"};
    // The 5 GHz page must be added first: these two calls give it index 2 and the 2.4 GHz page
    // index 3.
    wifiPage("page_3", labelSSID_5G, lineEditSSID_5G, labelPwd_5G, lineEditPwd_5G, showPswBox_2, k5G);
    wifiPage("page_4", labelSSID, lineEditSSID, labelPwd, lineEditPwd, showPswBox, k24);

    auto* status = new QHBoxLayout;
    labelStatus = new QLabel(this);
    name(labelStatus, "labelStatus");
    labelStatus->setMinimumSize(150, 28);
    labelStatus->setAlignment(Qt::AlignCenter);
    labelStatus->setWordWrap(true);
    progressBar = new QProgressBar(this);
    name(progressBar, "progressBar");
    progressBar->setMaximumWidth(150);
    progressBar->setTextVisible(true);
    status->addWidget(labelStatus, 1);
    status->addWidget(progressBar);
    outer->addLayout(status);

    auto* buttons = new QHBoxLayout;
    markButton = new QPushButton(this);
    name(markButton, "markButton");
    markButton->setFlat(true);
    markButton->setFixedSize(40, 40);
    markButton->setStyleSheet(QStringLiteral("background-image: url(:/images/mark.png);"));
    markButton->setAutoDefault(false);
    setBtn = new QPushButton(this);
    name(setBtn, "setBtn");
    setBtn->setAutoDefault(false);
    pushButtonCancel = new QPushButton(this);
    name(pushButtonCancel, "pushButtonCancel");
    pushButtonCancel->setAutoDefault(false);
    pushButtonCancel->setDefault(false);
    buttons->addWidget(markButton);
    buttons->addStretch(1);
    buttons->addWidget(setBtn);
    buttons->addWidget(pushButtonCancel);
    outer->addLayout(buttons);
}

// Refreshes the record, then the captions and lines. It is called from the constructor and again
// from GetValue, so everything in it has to bear repeating. Text typed but not yet set is
// overwritten.
void SetAP::InitTexts() {
    GetExternWifiParam_Start(&g_stAPInfo);
    labelIP->setText(Lang(kTextLocalIP));
    labelSSID->setText(Lang(kTextSSID));
    labelSSID_5G->setText(Lang(kTextSSID));
    labelPwd->setText(Lang(kTextPassword));
    labelPwd_5G->setText(Lang(kTextPassword));
    showPswBox->setText(Lang(kTextShowPassword));
    showPswBox_2->setText(Lang(kTextShowPassword));
    tipsLabel->setText(Lang(kTextScanTip));
    returnButton->setText(Lang(kTextBack));
    setBtn->setText(Lang(kTextSet));
    pushButtonCancel->setText(Lang(kTextCancel));
    markButton->setToolTip(Lang(kTextQrTip));
    lineEditPwd->setEchoMode(QLineEdit::Password);
    lineEditPwd_5G->setEchoMode(QLineEdit::Password);

    // strnlen stops at the end of the field, so a record field without a terminating zero is not
    // read past its end.
    const QString local = QString::fromUtf8(g_stAPInfo.IP, static_cast<int>(strnlen(g_stAPInfo.IP, sizeof(g_stAPInfo.IP))));
    // Only a complete address is put into the line, which is then disabled. Otherwise the line
    // keeps what it held and stays enabled.
    if (AP_IsFullIPv4(local)) {
        iplineEdit->setText(local);
        iplineEdit->setEnabled(false);
    }
    const QString ap = QString::fromUtf8(g_stAPInfo.apip, static_cast<int>(strnlen(g_stAPInfo.apip, sizeof(g_stAPInfo.apip))));
    if (AP_IsFullIPv4(ap)) {
        apIpEdit->setText(ap);
        apIpEdit->setEnabled(false);
    }
    auto field = [](const char* p, size_t n) { return QString::fromUtf8(p, static_cast<int>(strnlen(p, n))); };
    lineEditSSID->setText(field(g_stAPInfo.ssid, sizeof(g_stAPInfo.ssid)));
    lineEditPwd->setText(field(g_stAPInfo.pwd, sizeof(g_stAPInfo.pwd)));
    lineEditSSID_5G->setText(field(g_stAPInfo.ssid_5G, sizeof(g_stAPInfo.ssid_5G)));
    lineEditPwd_5G->setText(field(g_stAPInfo.pwd_5G, sizeof(g_stAPInfo.pwd_5G)));
    ndefEdit->setText(field(g_stAPInfo.ndef, sizeof(g_stAPInfo.ndef)));
    // The access point address is for display in every mode, also when no full address was found
    // above.
    apIpEdit->setReadOnly(true);
    progressBar->hide();

    SetAPInfoToNFC_Start(&g_stAPInfo);
    // The NFC result is fetched later by SlotSetToNFCStatus. Starting a timer that already runs
    // only restarts its interval, so repeated calls do not add up.
    m_pNfcTimer->start(1000);
}

// A result other than 0 counts as failure: the 2.4 GHz name and password are emptied and the
// status line says what could not be read. The 5 GHz, address and NDEF lines keep their contents.
void SetAP::GetValue() {
    const char* fn = "SetAP::GetValue";
    labelStatus->clear();
    if (GetAPParam_Start(&g_stAPInfo) != 0) {
        DebugLog(LOG_GUI, fn, 3, " Get value failed in AP Page.");
        lineEditSSID->clear();
        lineEditPwd->clear();
        labelStatus->setText(FormatErrorText(Lang(kTextReading) + Lang(kTextAccessPoint) + Lang(kTextFailedSuffix)));
        return;
    }
    DebugLog(LOG_GUI, fn, 6, " Get value success in AP Page.");
    InitTexts();
}

// Returns 0 with the m_str members set, or -1 with the reason in labelStatus. The first failed
// check ends it, and the members change only after all checks have passed, so a refusal leaves the
// last accepted values in place.
int SetAP::CheckInput() {
    const char* fn = "SetAP::CheckInput";
    auto refuse = [this](const QString& text) {
        labelStatus->setText(FormatErrorText(text));
        return -1;
    };
    // An address line that is not a full IPv4 address (a half-filled line,
    // "Empty", "Zero") never reaches the record, the file or the reader.
    const QString ip = iplineEdit->text();
    if (!AP_IsFullIPv4(ip)) return refuse(Lang(kTextLocalAddress) + Lang(kTextFillIn));
    if (lineEditSSID->text().isEmpty()) return refuse(Lang(kTextSSID) + Lang(kTextFillIn));
    if (lineEditPwd->text().isEmpty()) return refuse(Lang(kTextPassword) + Lang(kTextFillIn));
    // Seven characters are refused here and eight accepted, in mode 1 only; in other modes a short
    // password brings just the message box of PasswordLeft.
    if (m_nMode == 1 && lineEditPwd->text().size() < 8) return refuse(Lang(kTextShortPassword));
    if (ndefEdit->text().isEmpty()) return refuse(QStringLiteral("NDEF") + Lang(kTextFillIn));
    // Each text field of the record holds 32 bytes: a longer text is refused, never cut.
    const struct { QLineEdit* edit; QString label; } sized[] = {
        {lineEditSSID, Lang(kTextSSID)},
        {lineEditPwd, Lang(kTextPassword)},
        {lineEditSSID_5G, Lang(kTextSSID) + QStringLiteral(" (5G)")},
        {lineEditPwd_5G, Lang(kTextPassword) + QStringLiteral(" (5G)")},
        {ndefEdit, QStringLiteral("NDEF")},
    };
    // The 5 GHz lines are checked for length alone and may stay empty. The count is in UTF-8
    // bytes: 11 characters of 3 bytes each make 33 and are refused, although the line itself
    // allows 32 characters.
    for (const auto& s : sized)
        if (s.edit->text().toUtf8().size() > kApTextMax) return refuse(s.label + Lang(kTextTooLong));

    m_strIP = ip;
    m_strSSID = lineEditSSID->text();
    m_strPwd = lineEditPwd->text();
    m_strSSID5G = lineEditSSID_5G->text();
    m_strPwd5G = lineEditPwd_5G->text();
    m_strNdef = ndefEdit->text();
    const QString apIp = apIpEdit->text();
    // The access point address is optional: unless it is complete it becomes an empty string,
    // which FillApParam turns into a field of zeros.
    m_strApIP = AP_IsFullIPv4(apIp) ? apIp : QString();
    // The values go to the log without the two passwords; keep it that way when adding fields.
    DebugLog(LOG_GUI, fn, 6, "  Input Info to Set");
    DebugLog(LOG_GUI, fn, 6, "      strIP:%s", m_strIP.toUtf8().constData());
    DebugLog(LOG_GUI, fn, 6, "      strSSID:%s", m_strSSID.toUtf8().constData());
    DebugLog(LOG_GUI, fn, 6, "      strSSID_5G:%s", m_strSSID5G.toUtf8().constData());
    DebugLog(LOG_GUI, fn, 6, "      strNdef:%s", m_strNdef.toUtf8().constData());
    DebugLog(LOG_GUI, fn, 6, "      strApIP:%s", m_strApIP.toUtf8().constData());
    return 0;
}

// Works from the members, not from the lines, so a successful CheckInput has to come first. The
// memset also leaves zeros in any field of APINFO that is not copied below. A null pointer is
// ignored.
void SetAP::FillApParam(APINFO* pAP) const {
    if (!pAP) return;
    memset(pAP, 0, sizeof(*pAP));
    CopyText(pAP->apip, sizeof(pAP->apip), m_strApIP);
    CopyText(pAP->IP, sizeof(pAP->IP), m_strIP);
    CopyText(pAP->ssid, sizeof(pAP->ssid), m_strSSID);
    CopyText(pAP->pwd, sizeof(pAP->pwd), m_strPwd);
    CopyText(pAP->ndef, sizeof(pAP->ndef), m_strNdef);
    CopyText(pAP->ssid_5G, sizeof(pAP->ssid_5G), m_strSSID5G);
    CopyText(pAP->pwd_5G, sizeof(pAP->pwd_5G), m_strPwd5G);
}

void SetAP::on_setBtn_clicked() {
    const char* fn = "SetAP::on_setBtn_clicked";
    labelStatus->clear();
    if (CheckInput() != 0) return;
    // A local record is used so that g_stAPInfo keeps its old values if the file cannot be
    // written.
    APINFO ap;
    FillApParam(&ap);
    DebugLog(LOG_GUI, fn, 6, "  apip:%s", ap.apip);
    char pwd[300], pwd5G[300];
    // The file gets the output of ScrambleCfgPassword, while the access point and the NFC reader
    // are handed the record with the passwords as typed.
    ScrambleCfgPassword(ap.pwd, pwd, sizeof(pwd));
    ScrambleCfgPassword(ap.pwd_5G, pwd5G, sizeof(pwd5G));

    const QString path = QString::fromLocal8Bit(g_szConfigPath) + "/serverconfig.dat";
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "%s not exits", path.toLocal8Bit().constData());
        return;
    }
    // This call with 0 is paired with the one with 1 after Sync. There is no return between them,
    // and a new one would skip the second call.
    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile ini(path);
    // Only mode 2 stores the address, names and passwords in the file. In the other modes the NDEF
    // text is the one value written.
    if (m_nMode == 2) {
        ini.SetValue(QStringLiteral("AP/IP"), m_strIP);
        ini.SetValue(QStringLiteral("AP/ssid"), m_strSSID);
        ini.SetValue(QStringLiteral("AP/pwd"), QString::fromUtf8(pwd));
        ini.SetValue(QStringLiteral("AP/ssid_5G"), m_strSSID5G);
        ini.SetValue(QStringLiteral("AP/pwd_5G"), QString::fromUtf8(pwd5G));
    }
    ini.SetValue(QStringLiteral("AP/ndef"), m_strNdef);
    // The result of Sync decides whether the new settings go any further, so it must be taken
    // before anything is applied.
    const bool written = ini.Sync();
    SetCfgDirAttr(g_szConfigPath, 1);
    memset(pwd, 0, sizeof(pwd));
    memset(pwd5G, 0, sizeof(pwd5G));
    if (!written) {
        // Nothing is applied or handed to the reader when the settings could not be stored.
        DebugLog(LOG_GUI, fn, 3, "write %s failed, access point settings not applied", path.toLocal8Bit().constData());
        labelStatus->setText(FormatErrorText(Lang(kTextWriteFailed)));
        return;
    }

    if (m_nMode == 1) {
        if (APParam_SetAll_Start(&ap) == 0) {
            PageStatusOk(labelStatus, kTextSucceeded);
            DebugLog(LOG_GUI, fn, 6, "Local wifi Set succeed");
        } else {
            PageStatusError(labelStatus, kTextFailed);
            DebugLog(LOG_GUI, fn, 3, "Local wifi Set failure");
        }
    }
    // From here on the shared record holds the new values. This has to precede both the NFC call
    // and RequestInternetScript, which pass that record on.
    FillApParam(&g_stAPInfo);
    SetAPInfoToNFC_Start(&g_stAPInfo);
    m_pNfcTimer->start(1000);
    if (m_nMode == 1) RequestInternetScript();
}

// Status 0 means done and 2 means failed; both stop the polling. Any other value leaves the timer
// running, and the question is asked again a second later.
void SetAP::SlotSetToNFCStatus() {
    const char* fn = "SetAP::SlotSetToNFCStatus";
    const int s = GetAPInfoToNFCStatus();
    if (s == 0) {
        m_pNfcTimer->stop();
        labelStatus->setText(FormatOkText(Lang(kTextNfc) + Lang(kTextSucceeded)));
        DebugLog(LOG_GUI, fn, 6, "   Set to NFC succeed");
    } else if (s == 2) {
        m_pNfcTimer->stop();
        labelStatus->setText(FormatErrorText(Lang(kTextNfc) + Lang(kTextFailed)));
        DebugLog(LOG_GUI, fn, 3, "   Set to NFC failure");
    }
}

// Checks the lines again, starts the script with the shared record and returns at once;
// slotUpdateProgressBarTimeout reports the outcome. The record must already hold the settings,
// since CheckInput fills only the members.
void SetAP::RequestInternetScript() {
    labelStatus->clear();
    if (CheckInput() != 0) return;
    labelStatus->setText(FormatOkText(Lang(kTextApplying)));
    // The QR button stays off while the script has its time; the last progress tick enables it
    // again.
    markButton->setEnabled(false);
    APParam_RunInternetScript(&g_stAPInfo);
    m_nProgressTicks = 0;
    progressBar->reset();
    progressBar->setValue(0);
    progressBar->show();
    m_pProgressTimer->start(1000);
}

// The bar shows elapsed time, not real progress: tick 1 gives 1 * 100 / 50 = 2 percent, tick 25
// gives 50. The connection is tested once, at tick 50, even if it was up earlier.
void SetAP::slotUpdateProgressBarTimeout() {
    const char* fn = "SetAP::slotUpdateProgressBarTimeout";
    ++m_nProgressTicks;
    progressBar->setValue(m_nProgressTicks * 100 / kProgressTicks);
    if (m_nProgressTicks < kProgressTicks) return;
    // Counter, bar, timer and QR button are all reset before the test, so the page is ready for
    // another run whatever the result.
    m_nProgressTicks = 0;
    progressBar->setValue(100);
    progressBar->hide();
    m_pProgressTimer->stop();
    markButton->setEnabled(true);
    if (AP_TestConnect(&g_stAPInfo) == 0) {
        labelStatus->setText(FormatOkText(Outcome(kTextTitle, kTextSucceeded)));
        DebugLog(LOG_GUI, fn, 6, " Apply success");
    } else {
        labelStatus->setText(FormatErrorText(Outcome(kTextTitle, kTextFailed)));
        DebugLog(LOG_GUI, fn, 4, "Unfinished Apply");
    }
}

QString SetAP::QrText() const {
    QString text = lineEditSSID->text() + ';' + lineEditPwd->text() + ';' + iplineEdit->text();
    if (!lineEditSSID_5G->text().isEmpty()) text += ';' + lineEditSSID_5G->text() + ';' + lineEditPwd_5G->text();
    return text;
}

// The old picture is removed first, so a refusal by CheckInput leaves none behind; the page then
// stays where it is and the reason appears in the status line.
void SetAP::on_markButton_clicked() {
    showPicLabel->clear();
    const QString text = QrText();
    if (CheckInput() != 0) return;
    ShowQrCode(text);
    stackedWidget->setCurrentIndex(1);
}

// Text that cannot be encoded gives a plain white picture instead of an old symbol.
void SetAP::ShowQrCode(const QString& text) {
    const QImage symbol = AP_QrImage(text);
    if (symbol.isNull()) {
        ClearQrCode();
        return;
    }
    // Fast transformation repeats pixels instead of blending them, which keeps the module edges
    // hard for a scanner.
    m_cQrImage = symbol.scaled(160, 155, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    showPicLabel->setPixmap(QPixmap::fromImage(m_cQrImage));
}

// The blank image has a single palette entry, white, so filling it with index 0 colours all of it.
void SetAP::ClearQrCode() {
    QImage blank(64, 64, QImage::Format_Indexed8);
    blank.setColorCount(1);
    blank.setColor(0, qRgba(255, 255, 255, 255));
    blank.fill(0);
    showPicLabel->setPixmap(QPixmap::fromImage(blank));
    m_cQrImage = QImage();
}

void SetAP::on_showPswBox_clicked(bool checked) {
    lineEditPwd->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
}

void SetAP::on_showPswBox_2_clicked(bool checked) {
    lineEditPwd_5G->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
}

// Warns about 1 to 7 characters without changing the text or blocking anything. An empty line
// passes silently, as the 5 GHz password may be left out.
void SetAP::PasswordLeft(QLineEdit* edit) {
    edit->clearFocus();
    const int n = edit->text().size();
    if (n >= 1 && n <= 7)
        Plat_ShowBox(QMessageBox::Information, Lang(kTextWarning), Lang(kTextShortPassword), QMessageBox::Ok,
                     QMessageBox::Ok);
}

void SetAP::on_lineEditPwd_editingFinished() { PasswordLeft(lineEditPwd); }
void SetAP::on_lineEditPwd_5G_editingFinished() { PasswordLeft(lineEditPwd_5G); }

// Goes to the 2.4 GHz page, whichever page was open when the QR code was requested.
void SetAP::on_returnButton_clicked() { stackedWidget->setCurrentIndex(3); }

void SetAP::Highlight(QPushButton* button) {
    for (QPushButton* b : {pushButton_wifi, pushButton_5G, pushButton_ip})
        b->setStyleSheet(QLatin1String(b == button ? kSkinOn : kSkinOff));
}

// Serves all three side buttons and tells them apart by sender(), so a direct call, which has no
// sender, does nothing. The QR page has no side button and is reached only through markButton.
void SetAP::SlotChangeButtonSkin() {
    QPushButton* b = qobject_cast<QPushButton*>(sender());
    if (!b) return;
    Highlight(b);
    if (b == pushButton_5G)
        stackedWidget->setCurrentIndex(2);
    else if (b == pushButton_ip)
        stackedWidget->setCurrentIndex(0);
    else if (b == pushButton_wifi)
        stackedWidget->setCurrentIndex(3);
}

bool SetAP::eventFilter(QObject* obj, QEvent* ev) {
    // Enter is swallowed in the password lines. It would otherwise emit editingFinished and bring
    // up the short-password box while the user is still in the line; the check now waits until the
    // line loses focus.
    if ((obj == lineEditPwd || obj == lineEditPwd_5G) && ev->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(ev)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    // An old message disappears when the mouse button goes down, before the click is complete.
    // Returning to the base filter lets the press reach the button as usual.
    if (obj == setBtn && ev->type() == QEvent::MouseButtonPress) labelStatus->clear();
    return QDialog::eventFilter(obj, ev);
}

// Mode 2 has no way to the 5 GHz page, but its lines still hold the values from the record, and
// on_setBtn_clicked writes them back to the file.
void SetAP::showEvent(QShowEvent* ev) {
    pushButton_5G->setVisible(m_nMode != 2);
    QDialog::showEvent(ev);
}
