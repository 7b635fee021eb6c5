#include "diagnostics/RecvImgWidget.h"

#include "app/NotBuilt.h"
#include "devices/IRMultTest.h"

RecvImgWidget::RecvImgWidget(QWidget* parent) : CToolPage<QWidget>(parent) {
    for (int j = 0; j < RECVIMG_MAX_RECV; ++j) {
        m_nRecvBad[j] = 1;
        m_nRecvState[j] = kRecvBad;
    }
    setFixedSize(m_nWidth, m_nHeight);
}
void RecvImgWidget::InitWidget() { NOT_BUILT_YET(LOG_GUI, "RecvImgWidget::InitWidget"); }
void RecvImgWidget::SetBasicValue(int nValue) { m_nBasicValue = nValue; }
void RecvImgWidget::SetActive(int nActive) { m_bActive = nActive; }
std::vector<int> RecvImgWidget::RedReceivers() const {
    NOT_BUILT_YET(LOG_GUI, "RecvImgWidget::RedReceivers");
    return {};
}
std::vector<int> RecvImgWidget::JudgeReceivers(const MULTIIRTYPEINFO&, const IRMULTTESTVALUES&, int, int) {
    NOT_BUILT_YET(LOG_GUI, "RecvImgWidget::JudgeReceivers");
    return {};
}
void RecvImgWidget::UpdateWidget() { update(); }
void RecvImgWidget::paintEvent(QPaintEvent*) {}
void RecvImgWidget::mouseMoveEvent(QMouseEvent*) {}
void RecvImgWidget::mouseDoubleClickEvent(QMouseEvent*) {}
void RecvImgWidget::closeEvent(QCloseEvent* e) { e->accept(); }
int RecvImgWidget::ReceiverAt(const QPoint&) const { return -1; }
