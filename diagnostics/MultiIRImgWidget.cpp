// The receiver signal graph (not built yet: every member logs so).
#include "diagnostics/MultiIRImgWidget.h"

#include "app/NotBuilt.h"
#include "devices/IRMultTest.h"

#include <QTimer>

QList<int> g_listErrRecvID;
QList<int> g_listErrSendID;
QList<int> g_listErrValue;

#define MIG_NOT_BUILT(name) NOT_BUILT_YET(LOG_GUI, "MultiIRImgWidget::" name)

void MultiIRFaults_Clear() {
    g_listErrRecvID.clear();
    g_listErrSendID.clear();
    g_listErrValue.clear();
}
void MultiIR_Analyse(const MULTIIRTYPEINFO&, const IRMULTTESTVALUES&, const MULTIIRLIMITS&, MULTIIRANALYSIS* pOut) {
    MIG_NOT_BUILT("Analyse");
    if (pOut) *pOut = MULTIIRANALYSIS();
}
void MultiIR_UpdateFaultList(const MULTIIRANALYSIS&) { MIG_NOT_BUILT("UpdateFaultList"); }
void MultiIRImgWidget_SetSaveDialog(MultiIRSaveDialogFn) {}

MultiIRImgWidget::MultiIRImgWidget(QWidget* parent) : QWidget(parent), m_pLast(new MULTIIRANALYSIS) {
    refreshTimer = new QTimer(this);
}
MultiIRImgWidget::~MultiIRImgWidget() = default;
void MultiIRImgWidget::ResetImages() { MIG_NOT_BUILT("ResetImages"); }
void MultiIRImgWidget::SetSN(const char*) { MIG_NOT_BUILT("SetSN"); }
void MultiIRImgWidget::StartRefreshTimer(int) { MIG_NOT_BUILT("StartRefreshTimer"); }
void MultiIRImgWidget::StopRefreshTimer() { MIG_NOT_BUILT("StopRefreshTimer"); }
void MultiIRImgWidget::GetSelRecvText(QString&) { MIG_NOT_BUILT("GetSelRecvText"); }
int MultiIRImgWidget::SaveImgToFile() { MIG_NOT_BUILT("SaveImgToFile"); return -1; }
QRgb MultiIRImgWidget::BandColour(int, int) const { return 0; }
void MultiIRImgWidget::UpdateImg() { update(); }
void MultiIRImgWidget::paintEvent(QPaintEvent*) {}
void MultiIRImgWidget::mouseDoubleClickEvent(QMouseEvent*) {}
void MultiIRImgWidget::DrawAnsysImg(QPainter&) {}
void MultiIRImgWidget::DrawAxes(QPainter&) {}
void MultiIRImgWidget::DrawSaveImgAxes(QPainter&) {}
void MultiIRImgWidget::DrawAxesSized(QPainter&, const QSize&) {}
void MultiIRImgWidget::DrawGraph(QImage*, const std::vector<int>&, int, const char*) {}
int MultiIRImgWidget::Y(int) const { return 0; }
