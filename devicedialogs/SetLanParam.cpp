/*
 * Edits the shared record g_stCfgLan through three radio buttons and one address row that shows
 * the IP or the MAC field. Set and Check both pass the typed text through TakeAddress, which
 * validates it and copies it into the record; Set then writes the configuration file, while Check
 * hands a copy of the record to a worker thread. The worker touches no widget: it queues its
 * result to the GUI thread, where FinishCheck shows it and clears the busy flag. That flag is read
 * and written on the GUI thread alone, so it needs no lock.
 */
#include "devicedialogs/SetLanParam.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devicedialogs/DialogConfigFile.h"
#include "devices/LanCom.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace {
enum {
    kTextSet = 478, kTextIpEmpty = 509, kTextIpBad = 511, kTextNotUse = 535, kTextByIp = 536,
    kTextByMac = 537, kTextMacEmpty = 538, kTextMacBad = 539, kTextCheck = 564,
    kTextFoundByIp = 572, kTextFoundByMac = 573, kTextMissingByIp = 574, kTextMissingByMac = 575,
};
// Time limit in milliseconds handed to the detect call on the worker thread.
const int kDetectMs = 1000;

// 110 pixels, or what the longest address needs in the edit's font.
int EditWidth(const QLineEdit* e, const char* widest) {
    // The extra 16 pixels leave room for the edit's frame and margins around the text.
    return std::max(110, e->fontMetrics().horizontalAdvance(QString::fromLatin1(widest)) + 16);
}

QString MacText(const unsigned char* mac) {
    return QString::asprintf("%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}
}  // namespace

// Each part is limited to 0..255: 249 matches the first alternative, 255 the second and 7 or 099
// the third, while 256 matches none. A \d here is doubled for the C++ string.
const char* const SetLanParam::kIpPattern =
    "((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)";
const char* const SetLanParam::kMacPattern =
    "[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}";

SetLanParam::SetLanParam(QWidget* parent) : CToolPage<QDialog>(parent) {
    setFixedSize(400, 200);
    const int mode = g_stCfgLan.enableLan;

    m_rbNotUse = new QRadioButton(GetLangStr(kTextNotUse), this);
    m_rbByIp = new QRadioButton(GetLangStr(kTextByIp), this);
    m_rbByMac = new QRadioButton(GetLangStr(kTextByMac), this);
    // With a stored mode outside 0..2 no button is checked, and CheckedMode then returns -1.
    m_rbNotUse->setChecked(mode == 0);
    m_rbByIp->setChecked(mode == 1);
    m_rbByMac->setChecked(mode == 2);

    m_btnCheck = new QPushButton(GetLangStr(kTextCheck), this);
    m_btnSet = new QPushButton(GetLangStr(kTextSet), this);
    m_btnClose = AddCloseButton(this);
    for (QPushButton* b : {m_btnCheck, m_btnSet, m_btnClose}) {
        b->setAutoDefault(false);
        b->setFixedHeight(30);
    }
    // With a stored mode outside 0..2 the button keeps Qt's initial state.
    if (mode >= 0 && mode <= 2) m_btnCheck->setEnabled(mode != 0);

    auto* left = new QVBoxLayout;
    left->addWidget(m_rbNotUse);
    left->addWidget(m_rbByIp);
    left->addWidget(m_rbByMac);
    left->addStretch();
    m_pAddressRow = new QHBoxLayout;
    left->addLayout(m_pAddressRow);
    left->addStretch();
    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    m_labStatus = new QLabel(bar);
    // A status text in heading size takes two lines beside the buttons.
    m_labStatus->setWordWrap(true);
    m_labStatus->setMinimumHeight(PageStatusHeight(m_labStatus, 2));
    bar->addWidget(m_labStatus, 1);
    left->addWidget(bar);

    auto* right = new QVBoxLayout;
    right->addWidget(m_btnCheck);
    right->addStretch();
    right->addWidget(m_btnSet);
    right->addStretch();
    right->addWidget(m_btnClose);

    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(9, 6, 9, 0);
    left->setSpacing(2);
    top->addLayout(left, 1);
    top->addLayout(right);

    DebugLog(LOG_GUI, "SetLanParam::SetLanParam", 6, "  szMac == %s", MacText(g_stCfgLan.mac).toLatin1().constData());
    // Needs the radio buttons set and m_pAddressRow created, because it reads the first and fills
    // the second.
    RebuildAddressRow();

    // Connected last, so the setChecked calls above do not run the handlers while the page is half
    // built.
    connect(m_rbNotUse, &QRadioButton::toggled, this, &SetLanParam::DealWithNotUseLantoggled);
    connect(m_rbByIp, &QRadioButton::toggled, this, &SetLanParam::DealWithUseLanIPtoggled);
    connect(m_rbByMac, &QRadioButton::toggled, this, &SetLanParam::DealWithUseLanMactoggled);
    connect(m_btnCheck, &QPushButton::clicked, this, &SetLanParam::DealWithCheck);
    connect(m_btnSet, &QPushButton::clicked, this, &SetLanParam::DealWithSet);
}

void SetLanParam::RebuildAddressRow() {
    // On the first call the four pointers are still null and are skipped. Later calls must take
    // the old widgets out and delete them, or they would pile up as hidden children of the dialog.
    for (QWidget* w : {static_cast<QWidget*>(m_labIp), static_cast<QWidget*>(m_leIp),
                       static_cast<QWidget*>(m_labMac), static_cast<QWidget*>(m_leMac)}) {
        if (!w) continue;
        m_pAddressRow->removeWidget(w);
        delete w;
    }
    m_labIp = new QLabel("IP", this);
    m_labIp->setFixedWidth(50);
    m_leIp = new QLineEdit(this);
    m_leIp->setObjectName("ipEdit");
    m_leIp->setFixedWidth(EditWidth(m_leIp, "255.255.255.255"));
    m_leIp->setValidator(new QRegExpValidator(QRegExp(kIpPattern), m_leIp));
    // One byte longer than the field, so the text ends in a zero even if the stored address fills
    // the field completely.
    char szIp[sizeof(g_stCfgLan.IP) + 1] = {0};
    memcpy(szIp, g_stCfgLan.IP, sizeof(g_stCfgLan.IP));
    m_leIp->setText(QString::fromLatin1(szIp));
    m_labMac = new QLabel("Mac", this);
    m_labMac->setFixedWidth(50);
    m_leMac = new QLineEdit(this);
    m_leMac->setObjectName("macEdit");
    m_leMac->setFixedWidth(EditWidth(m_leMac, "DD-DD-DD-DD-DD-DD"));
    m_leMac->setValidator(new QRegExpValidator(QRegExp(kMacPattern), m_leMac));
    m_leMac->setText(MacText(g_stCfgLan.mac));

    // Both edits are created in every mode, so TakeAddress can read either one; those not in use
    // stay out of the layout and hidden. With "not use" or no choice the row is empty.
    const bool ip = m_rbByIp->isChecked();
    const bool mac = !ip && m_rbByMac->isChecked();
    if (ip) {
        m_pAddressRow->addWidget(m_labIp);
        m_pAddressRow->addWidget(m_leIp);
    } else if (mac) {
        m_pAddressRow->addWidget(m_labMac);
        m_pAddressRow->addWidget(m_leMac);
    }
    m_labIp->setVisible(ip);
    m_leIp->setVisible(ip);
    m_labMac->setVisible(mac);
    m_leMac->setVisible(mac);
}

int SetLanParam::CheckedMode() const {
    if (m_rbNotUse->isChecked()) return 0;
    if (m_rbByIp->isChecked()) return 1;
    if (m_rbByMac->isChecked()) return 2;
    return -1;
}

int SetLanParam::TakeAddress(int mode, QString* pText) {
    const char* fn = "SetLanParam::TakeAddress";
    if (mode == 1) {
        const QString text = m_leIp->text();
        if (text.isEmpty()) { PageStatusError(m_labStatus, kTextIpEmpty); return -1; }
        // The validator still lets unfinished input such as "10.0." stand in the edit, so the
        // whole text is matched again here.
        if (!QRegExp(kIpPattern).exactMatch(text)) { PageStatusError(m_labStatus, kTextIpBad); return -1; }
        // The whole previous address is replaced (the pattern allows at most 15 characters).
        memset(g_stCfgLan.IP, 0, sizeof(g_stCfgLan.IP));
        const QByteArray b = text.toLatin1();
        // Copies at most one byte less than the field holds, which keeps the last zero from the
        // memset as terminator.
        memcpy(g_stCfgLan.IP, b.constData(), std::min<size_t>(b.size(), sizeof(g_stCfgLan.IP) - 1));
        if (pText) *pText = text;
        return 0;
    }
    if (mode == 2) {
        const QString text = m_leMac->text();
        if (text.isEmpty()) { PageStatusError(m_labStatus, kTextMacEmpty); return -1; }
        if (!QRegExp(kMacPattern).exactMatch(text)) { PageStatusError(m_labStatus, kTextMacBad); return -1; }
        // Bytes are collected in a local array and copied to the record after all six have
        // converted, so a failure midway leaves the stored address whole. For example, the group
        // "1F" becomes 31.
        const QStringList parts = text.split('-');
        unsigned char mac[6];
        for (int i = 0; i < 6; ++i) {
            bool ok = false;
            const int v = i < parts.size() ? parts.at(i).toShort(&ok, 16) : 0;
            if (!ok || v < 0 || v > 255) {
                DebugLog(LOG_GUI, fn, 3, "  strMacList.at(%d).toShort Error!!", i);
                return -1;
            }
            mac[i] = static_cast<unsigned char>(v);
        }
        memcpy(g_stCfgLan.mac, mac, sizeof(mac));
        if (pText) *pText = text;
        return 0;
    }
    // Any other mode has no address to check: it succeeds and leaves pText untouched.
    return 0;
}

int SetLanParam::DealWithSet() {
    const char* fn = "SetLanParam::DealWithSet";
    PageStatusClear(m_labStatus);
    CDialogConfigFile file;
    const int checked = CheckedMode();
    // With no button checked the mode already in the record is kept and saved again.
    if (checked >= 0) g_stCfgLan.enableLan = checked;
    const int mode = g_stCfgLan.enableLan;
    // The mode is saved before the address is looked at and stands when it is refused.
    file.Ini().SetValue("LAN/enableLan", mode);
    QString text;
    // With mode 2 and a malformed MAC, for example, LAN/enableLan is set to 2, LAN/mac is not set
    // and the result is -1. Finish is called on this path too, so the mode still goes to the file.
    if (TakeAddress(mode, &text) != 0) {
        file.Finish(fn);
        return -1;
    }
    if (mode == 1) file.Ini().SetValue("LAN/IP", text);
    if (mode == 2) file.Ini().SetValue("LAN/mac", text);
    if (!file.Finish(fn)) {
        PageStatusError(m_labStatus, kTextFailed);
        return -1;
    }
    DebugLog(LOG_GUI, fn, 6, "  enableLan(%d) saved", mode);
    PageStatusOk(m_labStatus, kTextApplied);
    return 0;
}

int SetLanParam::DealWithCheck() {
    // The disabled button is not enough as a guard: choosing an address mode during a check
    // enables it again.
    if (m_bChecking) return 1;
    if (m_rbByIp->isChecked()) g_stCfgLan.enableLan = 1;
    else if (m_rbByMac->isChecked()) g_stCfgLan.enableLan = 2;
    const int mode = g_stCfgLan.enableLan;
    if (TakeAddress(mode, nullptr) != 0) return -1;
    // A finished thread stays joinable until it is joined, and assigning a new std::thread over a
    // joinable one ends the program. The wait is short, as the old thread has already queued its
    // result.
    if (m_cCheck.joinable()) m_cCheck.join();  // the last one has delivered its outcome
    m_bChecking = true;
    // Stays disabled until FinishCheck, unless an address mode is chosen meanwhile.
    m_btnCheck->setEnabled(false);
    // The search waits for the module's answers: off the GUI thread, on a copy of the record.
    const LANINFO rec = g_stCfgLan;
    // The record is captured by value, so a Set during the search cannot change what is being
    // looked for. The queued call carries the mode along, so the status text names the way that
    // was searched even if the choice has changed since.
    m_cCheck = std::thread([this, rec, mode]() {
        const int r = LanDeviceDetect_Start(&rec, kDetectMs);
        QMetaObject::invokeMethod(this, [this, r, mode]() { FinishCheck(r, mode); }, Qt::QueuedConnection);
    });
    return 0;
}

void SetLanParam::FinishCheck(int result, int mode) {
    const char* fn = "SetLanParam::DealWithCheck";
    m_bChecking = false;
    // Goes by the choice as it is now, not by the mode checked: if "not use" was chosen during the
    // search, the button stays disabled.
    m_btnCheck->setEnabled(CheckedMode() != 0);
    if (result == 0) {
        DebugLog(LOG_GUI, fn, 6, "  LanDeviceDetect OK! enableLan(%d)", mode);
        PageStatusOk(m_labStatus, mode == 1 ? kTextFoundByIp : kTextFoundByMac);
    } else {
        DebugLog(LOG_GUI, fn, 3, "  LanDeviceDetect failed! enableLan(%d)", mode);
        PageStatusError(m_labStatus, mode == 1 ? kTextMissingByIp : kTextMissingByMac);
    }
    // Emitted last, so a receiver finds the busy flag cleared and the status text set, and may
    // start another check at once.
    emit CheckFinished(result);
}

SetLanParam::~SetLanParam() {
    // Its outcome is queued to this object: deleted with it, never delivered.
    if (m_cCheck.joinable()) m_cCheck.join();
}

void SetLanParam::DealWithNotUseLantoggled(bool checked) {
    // A change of choice toggles two buttons, one off and one on; acting on the "on" signal alone
    // rebuilds the row once.
    if (!checked) return;
    m_btnCheck->setEnabled(false);
    RebuildAddressRow();
}

void SetLanParam::DealWithUseLanIPtoggled(bool checked) {
    if (!checked) return;
    m_btnCheck->setEnabled(true);
    RebuildAddressRow();
}

void SetLanParam::DealWithUseLanMactoggled(bool checked) { DealWithUseLanIPtoggled(checked); }
