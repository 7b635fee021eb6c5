/*
 * Asks the board server on the window-message bus to start a calibration, then shows a small modal
 * dialog whatever the outcome. InitInstance keeps the dialog on the stack; its DoModal first runs
 * OnInitDialog, which looks up the server's window, queries it with a time limit and posts the
 * start command only after a non-zero reply. Each way the request can fail ends in ShowBox, which
 * shows the text for the result code and hands the code back. Once the dialog is destroyed,
 * InitInstance flushes the posted command and then shuts the post queue down, in that order. The
 * layout works in dialog units that Aligner_DluRect scales with the dialogs' font.
 */
#include "aligner/AlignerDialog.h"

#include "platform/Prompt.h"
#include "platform/WmBus.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <cstdio>

namespace {
// Window and string resources, in the system's own words.
const char* const kCaption = "aligner";
const char* const kAboutCaption = "关于 aligner";
const char* const kAboutEntry = "关于 aligner(&A)...";   // string 101
const char* const kCloseEntry = "关闭(&C)";
const char* const kAboutVersion = "aligner 1.0 版";
const char* const kAboutLine2 = "请求白板服务程序开始校准";
const char* const kPlaceholder = "TODO: 在这里设置对话控制。";
const char* const kOk = "确定";
const char* const kCancel = "取消";

// The font must be the one set on the dialog, or the rectangle no longer fits the text drawn in
// it.
void Place(QWidget* w, const QFont& f, int x, int y, int cx, int cy) { w->setGeometry(Aligner_DluRect(f, x, y, cx, cy)); }

// Fixes the size, so the user cannot resize the dialog and the controls need no layout manager.
void SetClientSize(QDialog* d, const QFont& f, int cx, int cy) {
    const QRect r = Aligner_DluRect(f, 0, 0, cx, cy);
    d->setFixedSize(r.width(), r.height());
}
}  // namespace

QString Aligner_BoxText(int nResult, int nLanguage) {
    struct TEXTS { const char* en; const char* zh; };
    // The rows are indexed by the ALIGNER_ result codes, so their order must follow that enum. Row
    // 0 is a filler that puts code 1 on row 1.
    static const TEXTS texts[] = {
        {"", ""},
        {"Driver not run yet!", "驱动程序没有运行!"},
        {"Board not connected yet!", "白板未连接!"},
        {"Driver not responding!", "驱动程序没有响应!"},
    };
    // A null string comes back for ALIGNER_CALIBRATION_ASKED (0) and for codes outside 1 to 3,
    // before the table is read. A language other than 1 falls through to English.
    if (nResult < 1 || nResult > 3) return QString();
    return QString::fromUtf8(nLanguage == 1 ? texts[nResult].zh : texts[nResult].en);
}

QPixmap Aligner_IconPixmap() {
    // A white board in a grey frame on a blue ground, a red calibration cross on it.
    QImage img(47, 45, QImage::Format_RGB888);
    img.fill(QColor(40, 90, 170));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.setBrush(Qt::white);
    p.drawRect(4, 5, 38, 28);
    p.setPen(QPen(QColor(70, 70, 70), 2));
    p.drawLine(23, 34, 15, 43);
    p.drawLine(23, 34, 31, 43);
    p.setPen(QPen(QColor(210, 30, 30), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(23, 19), 7, 7);
    p.drawLine(23, 9, 23, 29);
    p.drawLine(13, 19, 33, 19);
    // Painting ends before the image is converted, so the pixmap is taken from a finished picture.
    p.end();
    return QPixmap::fromImage(img);
}

QIcon Aligner_Icon() { return QIcon(Aligner_IconPixmap()); }

QFont Aligner_DialogFont() {
    QFont f;
    f.setFamilies({QString::fromUtf8("宋体"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPointSize(9);
    return f;
}

// Four horizontal units make one average character width and eight vertical units one font height.
// With a width of 6 and a height of 12, (260, 7, 50, 14) becomes x 390, y 10, width 75 and height
// 21. Multiplying before dividing keeps the rounding loss below one pixel.
QRect Aligner_DluRect(const QFont& font, int x, int y, int w, int h) {
    const QFontMetrics fm(font);
    // Metrics of zero or less are replaced by 6 and 12, since a zero would collapse the controls
    // to empty rectangles.
    const int bx = fm.averageCharWidth() > 0 ? fm.averageCharWidth() : 6;
    const int by = fm.height() > 0 ? fm.height() : 12;
    return QRect(x * bx / 4, y * by / 8, w * bx / 4, h * by / 8);
}

AlignerAboutDialog::AlignerAboutDialog(QWidget* pParent) : QDialog(pParent) {
    const QFont f = Aligner_DialogFont();
    setFont(f);
    setWindowTitle(QString::fromUtf8(kAboutCaption));
    setObjectName(QStringLiteral("AlignerAboutDialog"));
    SetClientSize(this, f, 235, 55);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(Aligner_IconPixmap());
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Icon controls take the icon's own size; the resource gives only the place.
    icon->setGeometry(QRect(Aligner_DluRect(f, 11, 17, 20, 20).topLeft(), QSize(47, 45)));
    auto* version = new QLabel(QString::fromUtf8(kAboutVersion), this);
    version->setObjectName(QStringLiteral("version"));
    version->setTextFormat(Qt::PlainText);
    Place(version, f, 40, 10, 119, 8);
    auto* line2 = new QLabel(QString::fromUtf8(kAboutLine2), this);
    line2->setObjectName(QStringLiteral("line2"));
    line2->setTextFormat(Qt::PlainText);
    Place(line2, f, 40, 25, 119, 8);
    auto* ok = new QPushButton(QString::fromUtf8(kOk), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    Place(ok, f, 178, 7, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The icon may reach below the text lines: the dialog grows to hold it.
    const int need = icon->geometry().bottom() + 8;
    // With a font height of 8 the dialog is 55 pixels high and the icon spans 17 to 61, so the
    // height becomes 69. With a height of 12 it is already 82 against a need of 77 and stays.
    if (need > height()) setFixedHeight(need);
}

AlignerDialog::AlignerDialog(QWidget* pParent) : QDialog(pParent), m_hIcon(Aligner_Icon()) {
    const QFont f = Aligner_DialogFont();
    setFont(f);
    setWindowTitle(QString::fromUtf8(kCaption));
    setObjectName(QStringLiteral("AlignerDialog"));
    SetClientSize(this, f, 320, 200);
    // The controls are children of the dialog, which deletes them; the member pointers own
    // nothing.
    m_pOk = new QPushButton(QString::fromUtf8(kOk), this);
    m_pOk->setObjectName(QStringLiteral("ok"));
    m_pOk->setDefault(true);
    Place(m_pOk, f, 260, 7, 50, 14);
    m_pCancel = new QPushButton(QString::fromUtf8(kCancel), this);
    m_pCancel->setObjectName(QStringLiteral("cancel"));
    Place(m_pCancel, f, 263, 179, 50, 14);
    m_pText = new QLabel(QString::fromUtf8(kPlaceholder), this);
    m_pText->setObjectName(QStringLiteral("text1000"));
    m_pText->setTextFormat(Qt::PlainText);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pText->setWordWrap(true);
    Place(m_pText, f, 26, 69, 265, 23);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_fnRunAbout = [](AlignerAboutDialog& d) { d.exec(); };
}

AlignerDialog::~AlignerDialog() = default;

// Returns its argument unchanged, so OnInitDialog can show the box and leave with the result in
// one statement.
int AlignerDialog::ShowBox(int nResult) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kCaption), Aligner_BoxText(nResult, m_nLanguage),
                    QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setWindowIcon(m_hIcon);
    Plat_ExecBox(box);
    return nResult;
}

int AlignerDialog::OnInitDialog() {
    // The big and small icons; the About entry lives in the context menu.
    setWindowIcon(m_hIcon);
    const uint32_t server = Wm_FindWindow(ALIGNER_SERVER_CLASS, nullptr);
    if (server == 0) return ShowBox(ALIGNER_NO_SERVER);
    // A server that never answers must not freeze aligner before its window
    // shows: the query waits at most m_nReplyTimeoutMs.
    int64_t reply = 0;
    // reply counts only when the call returns WMB_OK. It starts at 0, so reading it before the
    // checks on rc would report a timeout or a vanished window as a missing board.
    const int rc = Wm_SendMessageTimeout(0, server, ALIGNER_MSG, ALIGNER_QUERY_BOARD, 0, m_nReplyTimeoutMs, &reply);
    if (rc == WMB_TIMEOUT) return ShowBox(ALIGNER_NO_REPLY);
    // A window that vanished between the look-up and the send is a server that no longer runs.
    if (rc != WMB_OK) return ShowBox(ALIGNER_NO_SERVER);
    if (reply == 0) return ShowBox(ALIGNER_NO_BOARD);
    // Posted rather than sent, so aligner does not wait while the server handles the command.
    // Success here means queued, not delivered; InitInstance checks delivery with Wm_FlushPosts.
    if (Wm_PostMessage(0, server, ALIGNER_MSG, ALIGNER_START_CALIBRATION, 0) != 0)
        std::fprintf(stderr, "aligner: the calibration command could not be queued for window %u\n", server);
    return ALIGNER_CALIBRATION_ASKED;
}

std::unique_ptr<QMenu> AlignerDialog::BuildContextMenu() {
    // The menu has both a parent and a unique_ptr. Whichever goes first is fine, as long as the
    // pointer is dropped before the dialog: a deleted QMenu takes itself off its parent's child
    // list.
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("AlignerMenu"));
    QAction* close = menu->addAction(QString::fromUtf8(kCloseEntry));
    // Both entries go through OnSysCommand, so the menu and a direct call with a command id behave
    // alike.
    connect(close, &QAction::triggered, this, [this] { OnSysCommand(ALIGNER_CLOSE_COMMAND); });
    const QString about = QString::fromUtf8(kAboutEntry);
    if (!about.isEmpty()) {
        menu->addSeparator();
        QAction* a = menu->addAction(about);
        connect(a, &QAction::triggered, this, [this] { OnSysCommand(ALIGNER_ABOUT_COMMAND); });
    }
    return menu;
}

void AlignerDialog::contextMenuEvent(QContextMenuEvent* pEvent) {
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    // exec returns only after the menu closes, so the local pointer keeps the menu alive for as
    // long as it is open.
    menu->exec(pEvent->globalPos());
}

void AlignerDialog::OnSysCommand(int nID) {
    // The mask drops the low four bits, as is usual for Windows system commands: 0x13 becomes 0x10
    // and opens the About dialog, 0xF063 becomes 0xF060 and closes. Other ids are ignored.
    if ((nID & 0xFFF0) == ALIGNER_ABOUT_COMMAND) {
        AlignerAboutDialog about(this);
        if (m_fnRunAbout) m_fnRunAbout(about);
        return;
    }
    if ((nID & 0xFFF0) == ALIGNER_CLOSE_COMMAND) reject();
}

int AlignerDialog::DoModal() {
    // The result is not used here: the dialog follows a failed request just as it follows a
    // successful one.
    OnInitDialog();
    // Headless the dialog is answered with OK at once, for scripts.
    if (Plat_IsHeadless()) return QDialog::Accepted;
    return exec();
}

bool AlignerApp::InitInstance() {
    {
        // The inner scope destroys the dialog before the flush below begins.
        AlignerDialog dlg;
        dlg.DoModal();
    }
    // The command posted to the server is written before the program ends.
    int lost = 0, refused = 0;
    if (Wm_FlushPosts(3000, &lost, &refused) != 0 || lost > 0 || refused > 0)
        std::fprintf(stderr, "aligner: the calibration command did not reach the server (%d lost, %d refused)\n",
                     lost, refused);
    Wm_ShutdownPosts();
    return false;
}
