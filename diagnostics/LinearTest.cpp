#include "diagnostics/LinearTest.h"

#include "app/NotBuilt.h"

LinearTest::LinearTest(QWidget* parent) : CToolPage<QWidget>(parent), m_pImage(new QImage) {}
LinearTest::~LinearTest() = default;

void LinearTest::DrawOriginPoint(int, int, int) { NOT_BUILT_YET(LOG_GUI, "LinearTest::DrawOriginPoint"); }
int LinearTest::CoordConversion(int, int, int*) {
    NOT_BUILT_YET(LOG_GUI, "LinearTest::CoordConversion");
    return -1;
}
QString LinearTest::SaveFileName() const { return QString(); }
void LinearTest::DealWithQuit() { close(); }
int LinearTest::DealWithClear() {
    NOT_BUILT_YET(LOG_GUI, "LinearTest::DealWithClear");
    return -1;
}
int LinearTest::DealWithSave() {
    NOT_BUILT_YET(LOG_GUI, "LinearTest::DealWithSave");
    return -1;
}
void LinearTest::SetScreenWidthLineEditValue(int) {}
void LinearTest::SetScreenHeightLineEditValue(int) {}
void LinearTest::paintEvent(QPaintEvent*) {}
void LinearTest::closeEvent(QCloseEvent* e) { PageCloseEvent(e); }
