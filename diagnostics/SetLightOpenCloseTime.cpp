#include "diagnostics/SetLightOpenCloseTime.h"

#include "app/NotBuilt.h"

int g_gui_nLightOpenCloseTime[4] = {0, 0, 0, 0};

setLightOpenCloseTime::setLightOpenCloseTime(QWidget* parent)
    : CToolPage<QWidget>(parent), groupBoxLightOpen(nullptr), labelOpenBig(nullptr), lineEditOpenBig(nullptr),
      sliderOpenBig(nullptr), labelOpenSmall(nullptr), lineEditOpenSmall(nullptr), sliderOpenSmall(nullptr),
      groupBoxLightClose(nullptr), labelCloseBig(nullptr), lineEditCloseBig(nullptr), sliderCloseBig(nullptr),
      labelCloseSmall(nullptr), lineEditCloseSmall(nullptr), sliderCloseSmall(nullptr),
      horizontalLayoutWidget(nullptr), horizontalLayout(nullptr), setBtn(nullptr), quitBtn(nullptr),
      labelStatus(nullptr) {
    setAttribute(Qt::WA_DeleteOnClose);
}
setLightOpenCloseTime::~setLightOpenCloseTime() = default;
void setLightOpenCloseTime::on_setBtn_clicked() { NOT_BUILT_YET(LOG_GUI, "setLightOpenCloseTime::on_setBtn_clicked"); }
void setLightOpenCloseTime::on_quitBtn_clicked() { close(); }
void setLightOpenCloseTime::CheckSetStatus() { NOT_BUILT_YET(LOG_GUI, "setLightOpenCloseTime::CheckSetStatus"); }
void setLightOpenCloseTime::DealWithTimeOut() { NOT_BUILT_YET(LOG_GUI, "setLightOpenCloseTime::DealWithTimeOut"); }
void setLightOpenCloseTime::SliderValueChanged(int) {}
void setLightOpenCloseTime::closeEvent(QCloseEvent* e) {
    e->accept();
    g_gui_bLightTimeOpen = 0;
}
