#include "diagnostics/ErrSendDetailDlg.h"

#include "app/NotBuilt.h"

#include <QCloseEvent>
#include <QKeyEvent>

ErrSendDetailDlg::ErrSendDetailDlg() : m_pImage(std::make_unique<QImage>(800, 600, QImage::Format_RGB32)) {
    setFixedSize(800, 600);
}
ErrSendDetailDlg::~ErrSendDetailDlg() = default;
QRect ErrSendDetailDlg::RowRect(int) { return QRect(); }
QString ErrSendDetailDlg::RowText(int) {
    NOT_BUILT_YET(LOG_GUI, "ErrSendDetailDlg::RowText");
    return QString();
}
void ErrSendDetailDlg::paintEvent(QPaintEvent*) {}
void ErrSendDetailDlg::closeEvent(QCloseEvent* e) { e->accept(); }
void ErrSendDetailDlg::SubWindowEscKeyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
