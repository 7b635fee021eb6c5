#include "diagnostics/SendImgWidget.h"

#include "app/NotBuilt.h"
#include "devices/IRMultTest.h"

#include <QCloseEvent>
#include <QKeyEvent>

QList<int> g_listSendRecvID[SENDIMG_MAX_SEND];

void ShowMultiIRTestWindow() { NOT_BUILT_YET(LOG_GUI, "ShowMultiIRTestWindow"); }

SendImgWidget::SendImgWidget(QWidget* parent) : QWidget(parent) {
    for (int s = 0; s < SENDIMG_MAX_SEND; ++s) {
        m_bSendErr[s] = 1;
        m_bSendDip[s] = 0;
        m_nSendGroup[s] = 0;
    }
    OnInitWidget();
}
SendImgWidget::~SendImgWidget() = default;
void SendImgWidget::OnInitWidget() { NOT_BUILT_YET(LOG_GUI, "SendImgWidget::OnInitWidget"); }
std::vector<int> SendImgWidget::RedSenders() const {
    NOT_BUILT_YET(LOG_GUI, "SendImgWidget::RedSenders");
    return {};
}
std::vector<int> SendImgWidget::JudgeSenders(int, const IRMULTTESTVALUES&, int, int, int) {
    NOT_BUILT_YET(LOG_GUI, "SendImgWidget::JudgeSenders");
    return {};
}
void SendImgWidget::UpdateWidget() { update(); }
void SendImgWidget::paintEvent(QPaintEvent*) {}
void SendImgWidget::mouseMoveEvent(QMouseEvent*) {}
void SendImgWidget::mouseDoubleClickEvent(QMouseEvent*) { close(); }
void SendImgWidget::closeEvent(QCloseEvent* e) {
    e->accept();
    g_gui_bSendImgOpen = 0;
}
void SendImgWidget::SubWindowEscKeyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
