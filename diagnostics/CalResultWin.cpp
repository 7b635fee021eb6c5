#include "diagnostics/CalResultWin.h"

#include "app/NotBuilt.h"

#include <QTimer>

CalResultWin::CalResultWin(QWidget* parent) : QWidget(parent), checkTimer(new QTimer(this)) {}

int CalResultWin::ParseFrame(const QByteArray&, std::vector<ResultPoint>* pOut) {
    if (pOut) pOut->clear();
    NOT_BUILT_YET(LOG_GUI, "CalResultWin::ParseFrame");
    return -1;
}
QColor CalResultWin::ColorOfId(int) { return QColor(Qt::black); }
void CalResultWin::startPlay() { NOT_BUILT_YET(LOG_GUI, "CalResultWin::startPlay"); }
void CalResultWin::checkDataRecvCount() { NOT_BUILT_YET(LOG_GUI, "CalResultWin::checkDataRecvCount"); }
void CalResultWin::DataGeted(QByteArray) { NOT_BUILT_YET(LOG_GUI, "CalResultWin::DataGeted"); }
void CalResultWin::clearScreen() { NOT_BUILT_YET(LOG_GUI, "CalResultWin::clearScreen"); }
void CalResultWin::paintEvent(QPaintEvent*) {}
void CalResultWin::keyReleaseEvent(QKeyEvent*) {}
void CalResultWin::mouseDoubleClickEvent(QMouseEvent*) {}
void CalResultWin::closeEvent(QCloseEvent*) { NOT_BUILT_YET(LOG_GUI, "CalResultWin::closeEvent"); }
void CalResultWin::ScalePoints(std::vector<ResultPoint>&) const {}
void CalResultWin::AddPoints(const std::vector<ResultPoint>&) {}
void CalResultWin::RenderStrokes() {}
