// The multi-IR test window (not built yet: every member logs so).
#include "diagnostics/MultiIRTest.h"

#include "app/NotBuilt.h"
#include "app/ServerConfig.h"
#include "diagnostics/MultiIRImgWidget.h"
#include "irengine/PcbDesign.h"

MULTIIRTYPEINFO g_gui_stCurMultiIRInfo{};
int g_gui_nMultiIRMirror = 0;
int g_gui_bMultiIRByteData = 0;
int& g_gui_nMultiIRDiff = g_stCfgCommon.multiirdiff;
int& g_gui_nMultiIRCompare = g_stCfgCommon.multiircompare;
int& g_gui_nMultiIRBasic = g_stCfgCommon.multiirbasic;
int g_gui_bSendImgOpen = 0;
int g_gui_bLightTimeOpen = 0;

#define MIR_NOT_BUILT(name) NOT_BUILT_YET(LOG_GUI, "MultiIRTest::" name)

void MultiIRTest_SetDevice(const MULTIIRTESTDEVICE&) { MIR_NOT_BUILT("SetDevice"); }
void MultiIRTest_ResetDevice() {}
MultiIRTest* MultiIRTest_Window() { return nullptr; }

MultiIRTest::MultiIRTest() {}
MultiIRTest::~MultiIRTest() = default;
void MultiIRTest::SetStartButtonEnabled(bool) { MIR_NOT_BUILT("SetStartButtonEnabled"); }
void MultiIRTest::SetSubTypeComboEnabled(bool) { MIR_NOT_BUILT("SetSubTypeComboEnabled"); }
void MultiIRTest::FocusStartButton() { MIR_NOT_BUILT("FocusStartButton"); }
void MultiIRTest::StartCheckConnectTimer(int) { MIR_NOT_BUILT("StartCheckConnectTimer"); }
void MultiIRTest::SetResultText1(QString) { MIR_NOT_BUILT("SetResultText1"); }
void MultiIRTest::SetResultText2(QString) { MIR_NOT_BUILT("SetResultText2"); }
void MultiIRTest::SetRecvInfoText(QString) { MIR_NOT_BUILT("SetRecvInfoText"); }
void MultiIRTest::SetHighRecvCountText(QString) { MIR_NOT_BUILT("SetHighRecvCountText"); }
void MultiIRTest::SetGraphSelRecv(int) { MIR_NOT_BUILT("SetGraphSelRecv"); }
void MultiIRTest::SetGraphOverview(int) { MIR_NOT_BUILT("SetGraphOverview"); }
void MultiIRTest::ShowGraphRecvText(QString&) { MIR_NOT_BUILT("ShowGraphRecvText"); }
void MultiIRTest::SetRecvViewVisible(bool) { MIR_NOT_BUILT("SetRecvViewVisible"); }
int MultiIRTest::DealWithStart() { MIR_NOT_BUILT("DealWithStart"); return -1; }
int MultiIRTest::DealWithQuit() { MIR_NOT_BUILT("DealWithQuit"); return -1; }
int MultiIRTest::DealWithStop() { MIR_NOT_BUILT("DealWithStop"); return -1; }
int MultiIRTest::DealWithSave() { MIR_NOT_BUILT("DealWithSave"); return -1; }
int MultiIRTest::DealWithDetail() { MIR_NOT_BUILT("DealWithDetail"); return -1; }
int MultiIRTest::DealWithSndInfo() { MIR_NOT_BUILT("DealWithSndInfo"); return -1; }
int MultiIRTest::DealWithDrawLine() { MIR_NOT_BUILT("DealWithDrawLine"); return -1; }
void MultiIRTest::DealWithLightTime() { MIR_NOT_BUILT("DealWithLightTime"); }
int MultiIRTest::StartTest() { MIR_NOT_BUILT("StartTest"); return -1; }
void MultiIRTest::ShowImage() { MIR_NOT_BUILT("ShowImage"); }
void MultiIRTest::SetConnectStatus() { MIR_NOT_BUILT("SetConnectStatus"); }
void MultiIRTest::ResetBrdInfo(int) { MIR_NOT_BUILT("ResetBrdInfo"); }
void MultiIRTest::SetIntervalLineEditValue(int) { MIR_NOT_BUILT("SetIntervalLineEditValue"); }
void MultiIRTest::SetDiffPercentLineEditValue(int) { MIR_NOT_BUILT("SetDiffPercentLineEditValue"); }
void MultiIRTest::SetComparePercentLineEditValue(int) { MIR_NOT_BUILT("SetComparePercentLineEditValue"); }
void MultiIRTest::SetBaicValueLineEditValue(int) { MIR_NOT_BUILT("SetBaicValueLineEditValue"); }
void MultiIRTest::closeEvent(QCloseEvent* e) { PageCloseEvent(e); }
void MultiIRTest::InitUi() {}
void MultiIRTest::FillSubTypeCombo() {}
void MultiIRTest::LogCurrentInfo(const char*, const char*) {}
void MultiIRTest::StartFailed(int) {}
void MultiIRTest::SetBasicRange(int, int) {}
int MultiIRTest::FillInfoFromDesign(const char*) { return -1; }
