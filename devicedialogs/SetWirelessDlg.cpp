/*
 * Lists the wireless nodes as rows, bound ones first, and turns the user's choice of rows into
 * unbind, rename and bind calls. Node access goes through IWirelessNodes, so another
 * implementation can replace the real g_cWireless. Search and Bind first show a status text and
 * disable the buttons, then do their work from a single-shot timer; a successful bind leads
 * through two more timers to a refreshed list. BuildNodeList is the step that creates the rows and
 * enables the buttons again. A row's position stands for its node index, so rows and the counts
 * m_nAct and m_nUnact must change together.
 */
#include "devicedialogs/SetWirelessDlg.h"

#include "store/CfgText.h"
#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "diagnostics/DongleSignalTest.h"
#include "platform/Prompt.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

namespace {
enum {
    kTextBindOk = 123, kTextBindFailed = 124, kTextTitle = 515, kTextSearch = 516, kTextBind = 517,
    kTextBinding = 521, kTextSearching = 525, kTextOneOnly = 533, kTextNoneChecked = 534,
    kTextWarning = 671, kTextSignal = 673,
};

// Plain forwarding to the global g_cWireless; the protocol and both node counts are read with
// atomic loads.
class CRealWirelessNodes : public IWirelessNodes {
public:
    int Protocol() override { return g_cWireless.m_nProtocol.load(); }
    int ActCount() override { return g_cWireless.m_nTotalActNodes.load(); }
    int UnactCount() override { return g_cWireless.m_nTotalUnactNodes.load(); }
    int GetActNode(int i, WLNODE* p) override { return g_cWireless.GetActNode(i, p); }
    int GetUnactNode(int i, WLNODE* p) override { return g_cWireless.GetUnactNode(i, p); }
    void RefreshAllNodes(int m) override { g_cWireless.RefreshAllNodes(m); }
    int BindNode(int l, int i, const char* d) override { return g_cWireless.BindNode(l, i, d); }
    int UnbindNode(int i) override { return g_cWireless.UnbindNode(i); }
    void QuitSet() override { g_cWireless.QuitSet(); }
    int DongleSignalDetech_Start() override { return g_cWireless.DongleSignalDetech_Start(); }
};
// Not owned: whoever sets it must keep the object alive while it is set.
IWirelessNodes* g_pWirelessOverride = nullptr;

// The description as the bind frame carries it: at most 16 bytes of UTF-8,
// never half a character.
QByteArray DescBytes(const QString& text) { return CutUtf8(text.toUtf8(), SetWirelessDlg::kDescBytes); }

// The copy is one byte longer than the field, so a description that fills szDesc completely still
// ends in a zero.
QString StoredDesc(const WLNODE& n) {
    char d[sizeof(n.szDesc) + 1] = {0};
    memcpy(d, n.szDesc, sizeof(n.szDesc));
    return QString::fromUtf8(d);
}
}  // namespace

// The choice is made anew at each call, so an override takes effect from the next call on, and
// setting null brings the real nodes back.
IWirelessNodes& Wireless_Nodes() {
    static CRealWirelessNodes real;
    return g_pWirelessOverride ? *g_pWirelessOverride : real;
}
void Wireless_SetNodes(IWirelessNodes* p) { g_pWirelessOverride = p; }

QString SetWirelessDlg::NodeText(const WLNODE& node) {
    QString t;
    // Each byte brings its own trailing space, so the text reads like "01 02 03 04 05 06 07 08 ,
    // name".
    for (int i = 0; i < 8; ++i) t += QString::asprintf("%02X ", node.acAddr[i]);
    return t + ", " + StoredDesc(node);
}

SetWirelessDlg::SetWirelessDlg(QWidget* parent)
    : CToolPage<QDialog>(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(GetLangStr(kTextTitle));
    setFixedSize(500, 500);
    m_pNodeArea = new QGroupBox(this);
    m_pNodeLayout = new QVBoxLayout(m_pNodeArea);
    // BuildNodeList removes the layout's last item as the stretch, so one must be there before the
    // first build.
    m_pNodeLayout->addStretch();

    m_btnSearch = new QPushButton(GetLangStr(kTextSearch), this);
    m_btnBind = new QPushButton(GetLangStr(kTextBind), this);
    m_btnSignal = new QPushButton(GetLangStr(kTextSignal), this);
    m_btnClose = AddCloseButton(this);
    for (QPushButton* b : {m_btnSearch, m_btnBind, m_btnSignal, m_btnClose}) {
        b->setFixedHeight(30);
        b->setAutoDefault(false);
    }
    // Disabled until BuildNodeList has run: Bind without rows would have nothing to work on.
    for (QPushButton* b : {m_btnSearch, m_btnBind, m_btnSignal}) b->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnSearch);
    buttons->addWidget(m_btnBind);
    buttons->addWidget(m_btnSignal);
    buttons->addWidget(m_btnClose);
    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(38);  // a heading-size status text needs a little more than 30
    m_labStatus = new QLabel(bar);
    bar->addWidget(m_labStatus, 1);
    auto* v = new QVBoxLayout(this);
    v->addWidget(m_pNodeArea, 1);
    v->addLayout(buttons);
    v->addWidget(bar);

    m_pSearchTimer = new QTimer(this);
    m_pBindTimer = new QTimer(this);
    m_pNodeListTimer = new QTimer(this);
    m_pRemoveTimer = new QTimer(this);
    for (QTimer* t : {m_pSearchTimer, m_pBindTimer, m_pNodeListTimer, m_pRemoveTimer}) t->setSingleShot(true);
    connect(m_btnSearch, &QPushButton::clicked, this, &SetWirelessDlg::StartSearchAgainTimer);
    connect(m_btnBind, &QPushButton::clicked, this, &SetWirelessDlg::StartBindTimer);
    connect(m_btnSignal, &QPushButton::clicked, this, &SetWirelessDlg::DealWithDongleSignal);
    connect(m_pSearchTimer, &QTimer::timeout, this, &SetWirelessDlg::DealWithSearchAgain);
    connect(m_pBindTimer, &QTimer::timeout, this, &SetWirelessDlg::DealWithBind);
    connect(m_pNodeListTimer, &QTimer::timeout, this, &SetWirelessDlg::UpdateNodeList);
    connect(m_pRemoveTimer, &QTimer::timeout, this, &SetWirelessDlg::DealWithRemoveBrd);
}

void SetWirelessDlg::DealWithQuit() { close(); }

// The work runs on the GUI thread, which cannot paint meanwhile. So the text is painted at once
// with repaint, and the work follows 100 ms later from the timer. The buttons are disabled so that
// no second job can be started before it.
void SetWirelessDlg::StartWork(int textId, QTimer* t) {
    PageStatusClear(m_labStatus);
    PageStatusOk(m_labStatus, textId);
    repaint();
    t->start(100);
    for (QPushButton* b : {m_btnSearch, m_btnBind, m_btnSignal}) b->setEnabled(false);
}

void SetWirelessDlg::StartSearchAgainTimer() { StartWork(kTextSearching, m_pSearchTimer); }
void SetWirelessDlg::StartBindTimer() { StartWork(kTextBinding, m_pBindTimer); }

void SetWirelessDlg::DealWithSearchAgain() {
    ClearNodeList();
    UpdateNodeList();
}

void SetWirelessDlg::UpdateNodeList() {
    Wireless_Nodes().RefreshAllNodes(0);
    BuildNodeList();
}

// Shows the nodes already known, without the refresh that UpdateNodeList does first.
void SetWirelessDlg::ShowInitialNodeInfo() { BuildNodeList(); }

// Runs one second after a successful bind. The refresh is left to another timer, so control
// returns to the event loop between emptying the list and searching.
void SetWirelessDlg::DealWithRemoveBrd() {
    PageStatusOk(m_labStatus, kTextSearching);
    ClearNodeList();
    m_pNodeListTimer->start(1);
}

void SetWirelessDlg::ClearNodeList() {
    for (ROW& r : m_vRows) {
        m_pNodeLayout->removeWidget(r.pRow);
        // Deletes the radio button and edit too, as children of the row widget, and their
        // connections with them.
        delete r.pRow;
    }
    m_vRows.clear();
    // Reset together with the rows: DealWithBind takes m_nAct as the border between bound and
    // unbound rows.
    m_nAct = m_nUnact = 0;
}

void SetWirelessDlg::AddRow(const WLNODE& node, bool bound) {
    ROW r;
    r.node = node;
    r.pRow = new QWidget(m_pNodeArea);
    auto* h = new QHBoxLayout(r.pRow);
    h->setContentsMargins(0, 0, 0, 0);
    // Every bound row starts checked, so Qt's exclusive radios (which would
    // keep one) are not used: a radio checked by hand clears all the others.
    r.pRadio = new QRadioButton(NodeText(node), r.pRow);
    r.pRadio->setAutoExclusive(false);
    // Set before toggled is connected, so building a row does not run DealWithBrdSelectChange on
    // the rows already there.
    r.pRadio->setChecked(bound);
    r.pEdit = new QLineEdit(StoredDesc(node), r.pRow);
    r.pEdit->setFixedWidth(134);
    // Counts characters, while DescBytes limits bytes: 20 ASCII letters can be typed, and the
    // first 16 are sent.
    r.pEdit->setMaxLength(20);
    r.pEdit->setEnabled(bound);
    h->addWidget(r.pRadio);
    h->addStretch();
    h->addWidget(r.pEdit);
    connect(r.pRadio, &QRadioButton::toggled, this, &SetWirelessDlg::DealWithBrdSelectChange);
    QRadioButton* radio = r.pRadio;
    // Reacts to clicked, which setChecked does not emit, so the loop cannot call itself. A click
    // on a checked radio first clears it, as it is not exclusive, and the loop then checks it
    // again.
    connect(radio, &QRadioButton::clicked, this, [this, radio] {
        for (ROW& other : m_vRows) other.pRadio->setChecked(other.pRadio == radio);
    });
    m_vRows.push_back(r);
}

void SetWirelessDlg::BuildNodeList() {
    const char* fn = "SetWirelessDlg::BuildNodeList";
    IWirelessNodes& w = Wireless_Nodes();
    const int act = w.ActCount();
    DebugLog(LOG_GUI, fn, 6, "ActNodes Num == %d", act);
    if (act < 0 || act > WL_MAX_ACT_NODES) {
        DebugLog(LOG_GUI, fn, 6, "ActNodes Num invalid");
        return;
    }
    // Both lists are read in full before the old rows go, so a count out of range returns with the
    // rows untouched.
    std::vector<WLNODE> bound, unbound;
    for (int i = 0; i < act; ++i) {
        WLNODE n;
        // Zeroed first, so whatever GetActNode leaves unset reads as zero bytes and an empty
        // description.
        memset(&n, 0, sizeof(n));
        w.GetActNode(i, &n);
        bound.push_back(n);
        DebugLog(LOG_GUI, fn, 6, "bind board %d: %s", i, NodeText(n).toUtf8().constData());
    }
    const int unact = w.UnactCount();
    DebugLog(LOG_GUI, fn, 6, "UnactNodes Num == %d", unact);
    if (unact < 0 || unact > WL_MAX_UNACT_NODES) {
        DebugLog(LOG_GUI, fn, 6, "UnactNodes Num invalid");
        return;
    }
    DebugLog(LOG_GUI, fn, 6, "Total Board Node Num == %d", act + unact);
    for (int i = 0; i < unact; ++i) {
        WLNODE n;
        memset(&n, 0, sizeof(n));
        w.GetUnactNode(i, &n);
        unbound.push_back(n);
        DebugLog(LOG_GUI, fn, 6, "unbind board %d: %s", i, NodeText(n).toUtf8().constData());
    }
    ClearNodeList();
    // The stretch stays last: rows go in front of it.
    QLayoutItem* stretch = m_pNodeLayout->takeAt(m_pNodeLayout->count() - 1);
    delete stretch;
    // Bound nodes must come first and in index order. With 2 bound and 3 unbound nodes, rows 0 and
    // 1 are bound nodes 0 and 1, and rows 2 to 4 are unbound nodes 0 to 2.
    for (const WLNODE& n : bound) AddRow(n, true);
    for (const WLNODE& n : unbound) AddRow(n, false);
    for (ROW& r : m_vRows) m_pNodeLayout->addWidget(r.pRow);
    m_pNodeLayout->addStretch();
    // Set after the rows are in place, because ClearNodeList above has zeroed both counts.
    m_nAct = act;
    m_nUnact = unact;
    EnableButtons();
}

void SetWirelessDlg::EnableButtons() {
    m_btnBind->setEnabled(!m_vRows.empty());
    m_btnSearch->setEnabled(true);
    m_btnSignal->setEnabled(true);
}

void SetWirelessDlg::DealWithBrdSelectChange(bool) {
    for (ROW& r : m_vRows) r.pEdit->setEnabled(r.pRadio->isChecked());
}

// Works in three passes: unbind the bound rows now unchecked, rename the bound rows whose
// description changed, then bind the checked unbound rows. Returns 0 when all went through, 1 when
// the choice was turned down before any node was touched, and -1 at the first refused call; the
// calls made before it are not undone.
int SetWirelessDlg::DealWithBind() {
    const char* fn = "SetWirelessDlg::DealWithBind";
    IWirelessNodes& w = Wireless_Nodes();
    const int total = static_cast<int>(m_vRows.size());
    // Keeps every row index in the passes below within m_vRows.
    const int bound = std::min(m_nAct, total);
    int checked = 0;
    for (const ROW& r : m_vRows) checked += r.pRadio->isChecked() ? 1 : 0;
    if (checked > 1) {
        DebugLog(LOG_GUI, fn, 6, "The num of board to be bined > 1");
        // Protocol 0 takes a single checked row; with any other protocol several checked rows go
        // on to the passes below.
        if (w.Protocol() == 0) {
            Plat_ShowBox(QMessageBox::Warning, GetLangStr(kTextWarning), GetLangStr(kTextOneOnly));
            EnableButtons();
            return 1;
        }
    }
    // Nothing checked is an error only without bound rows. If there are bound rows, it means that
    // all of them are to be unbound.
    if (checked == 0 && bound == 0) {
        PageStatusClear(m_labStatus);
        Plat_ShowBox(QMessageBox::Warning, GetLangStr(kTextWarning), GetLangStr(kTextNoneChecked));
        EnableButtons();
        return 1;
    }
    // Shared exit of the three passes: shows the failure, empties the row's description and
    // enables the buttons for another try. It returns -1, so callers can return its result
    // directly.
    auto fail = [&](int row, const char* what) {
        PageStatusClear(m_labStatus);
        PageStatusError(m_labStatus, kTextBindFailed);
        const QByteArray text = m_vRows[row].pRadio->text().toUtf8();
        m_vRows[row].pEdit->clear();
        EnableButtons();
        DebugLog(LOG_GUI, fn, 3, "%s board:%d, %s error!!", what, row, text.constData());
        return -1;
    };
    // Row i is passed as bound node i, so the list must not be rebuilt while the passes run.
    for (int i = 0; i < bound; ++i) {
        if (m_vRows[i].pRadio->isChecked()) continue;
        if (w.UnbindNode(i) != 1) return fail(i, "unbind");
    }
    for (int i = 0; i < bound; ++i) {
        const ROW& r = m_vRows[i];
        if (!r.pRadio->isChecked()) continue;
        const QByteArray desc = DescBytes(r.pEdit->text());
        const QByteArray stored = StoredDesc(r.node).toUtf8();
        // Both sides are UTF-8 bytes, the typed text already cut to the length that is sent. An
        // unchanged description needs no call to the node.
        if (desc == stored) continue;
        DebugLog(LOG_GUI, fn, 6, "rebind Board:%d ! For the Desc has changed from %s to %s", i, stored.constData(),
                 desc.constData());
        // A refused rename is a refused bind.
        if (w.BindNode(0, i, desc.constData()) != 1) return fail(i, "bind");
    }
    // The first argument picks the list, 0 for bound and 1 for unbound nodes, and the index counts
    // within that list: with 2 bound rows, row 3 becomes BindNode(1, 1, ...).
    for (int i = bound; i < total; ++i) {
        const ROW& r = m_vRows[i];
        if (!r.pRadio->isChecked()) continue;
        const QByteArray desc = DescBytes(r.pEdit->text());
        DebugLog(LOG_GUI, fn, 6, "will bind boad[%d] Description Text == %s", i, desc.constData());
        if (w.BindNode(1, i - bound, desc.constData()) != 1) return fail(i, "bind");
    }
    DebugLog(LOG_GUI, fn, 6, "Bind process OK!!");
    PageStatusClear(m_labStatus);
    PageStatusOk(m_labStatus, kTextBindOk);
    // Leaves the success text up for a second. On this path the buttons stay disabled until the
    // rebuilt list enables them.
    m_pRemoveTimer->start(1000);
    return 0;
}

void SetWirelessDlg::DealWithDongleSignal() {
    const char* fn = "SetWirelessDlg::DealWithDongleSignal";
    if (m_pSignalTest) m_pSignalTest->deleteLater();
    // Created without a parent, so hiding this dialog does not hide it; WA_DeleteOnClose makes it
    // delete itself when closed.
    m_pSignalTest = new DongleSignalTest;
    m_pSignalTest->setAttribute(Qt::WA_DeleteOnClose);
    m_pSignalTest->SetBindingDialog(this);
    // Hiding sends no close event, so QuitSet and the scan restart in closeEvent do not run while
    // the signal test is open.
    hide();
    // Shown before the detection starts, so a failed start can be reported in the test window,
    // this dialog being hidden by then.
    m_pSignalTest->show();
    const int r = Wireless_Nodes().DongleSignalDetech_Start();
    if (r != 0) {
        DebugLog(LOG_GUI, fn, 3, "   DongleSignalDetech_Start Error! Error Number:%d", r);
        m_pSignalTest->SetStatusLabelText(FormatErrorText(GetLangStr(kTextFailed)));
        return;
    }
    DebugLog(LOG_GUI, fn, 6, "  DongleSignalDetech_Start OK");
}

// Every way of closing the dialog passes here. The node setup is ended and the page marked closed
// before the scan for boards starts again.
void SetWirelessDlg::closeEvent(QCloseEvent* e) {
    e->accept();
    Wireless_Nodes().QuitSet();
    g_gui_bPageOpen = 0;
    DebugLog(LOG_GUI, "SetWirelessDlg::closeEvent", 6, "  begin to scan and connect board!! g_nTotalConnectNum = %d",
             g_nTotalConnectNum);
    PageRestartScan();
}
