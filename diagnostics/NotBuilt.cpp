// The board diagnostics windows are not built yet.
#include "app/NotBuilt.h"
#include "diagnostics/DiagnosticsPages.h"

void MultiIRTest::SetStartButtonEnabled(bool) { NOT_BUILT_YET(LOG_GUI, "MultiIRTest::SetStartButtonEnabled"); }
void MultiIRTest::SetSubTypeListEnabled(bool) { NOT_BUILT_YET(LOG_GUI, "MultiIRTest::SetSubTypeListEnabled"); }
void MultiIRTest::FocusStartButton() { NOT_BUILT_YET(LOG_GUI, "MultiIRTest::FocusStartButton"); }
void MultiIRTest::StartCheckConnectTimer(int) { NOT_BUILT_YET(LOG_GUI, "MultiIRTest::StartCheckConnectTimer"); }
