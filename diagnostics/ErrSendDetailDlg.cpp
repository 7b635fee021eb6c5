#include "diagnostics/ErrSendDetailDlg.h"

#include "gui/GuiHelpers.h"
#include "store/ConfigAccess.h"
#include "diagnostics/MultiIRImgWidget.h"
#include "diagnostics/SendImgWidget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

ErrSendDetailDlg::ErrSendDetailDlg() : m_pImage(std::make_unique<QImage>(800, 600, QImage::Format_RGB32)) {
    m_pImage->fill(Qt::white);
    // Each press of the test window's detail button makes a new dialog; a
    // closed one is never shown again.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(800, 600);
}

ErrSendDetailDlg::~ErrSendDetailDlg() = default;

QRect ErrSendDetailDlg::RowRect(int i) {
    // Two columns of 29 rows under the heading; rows from the 59th on lie
    // below the image.
    if (i <= 28) return QRect(0, 20 + 20 * i, 320, 20);
    return QRect(400, 20 * i - 560, 320, 20);
}

QString ErrSendDetailDlg::RowText(int i) {
    const int n = std::min({g_listErrSendID.size(), g_listErrRecvID.size(), g_listErrValue.size()});
    QString text;
    if (i < 0 || i >= n) return text;
    GetTubeErrDetailText(g_listErrSendID[i], g_listErrRecvID[i], g_listErrValue[i], 0, &text);
    return text;
}

namespace {
// One line in its row: single-line, the font made smaller where the text is
// wider than the room up to the next column (longer languages than the
// 320-pixel rows were made for would otherwise lose the side, PCB and value).
void DrawRow(QPainter& p, const QRect& row, int room, const QString& text) {
    QFont f = p.font();
    const QFont base = f;
    while (QFontMetrics(f).horizontalAdvance(text) > room && f.pointSizeF() > 6.0) f.setPointSizeF(f.pointSizeF() - 0.5);
    p.setFont(f);
    p.drawText(QRect(row.left(), row.top(), room, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               text);
    p.setFont(base);
}
}  // namespace

void ErrSendDetailDlg::paintEvent(QPaintEvent*) {
    {
        QPainter ip(m_pImage.get());
        // The image is cleared first, so a shorter list leaves no rows of an earlier one.
        ip.fillRect(m_pImage->rect(), Qt::white);
        ip.setPen(QColor("Red"));
        GetLocalStr(562);
        DrawRow(ip, QRect(0, 0, 320, 20), 795, g_strLocalStr);
        const int n = std::min({g_listErrSendID.size(), g_listErrRecvID.size(), g_listErrValue.size()});
        for (int i = 0; i < n; ++i) DrawRow(ip, RowRect(i), 395, RowText(i));
    }
    QPainter p(this);
    p.drawImage(0, 0, *m_pImage);
}

void ErrSendDetailDlg::closeEvent(QCloseEvent* e) {
    e->accept();
    ShowMultiIRTestWindow();
}

void ErrSendDetailDlg::SubWindowEscKeyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        ShowMultiIRTestWindow();
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
