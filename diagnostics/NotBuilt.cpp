// The board diagnostics windows are not built yet.
#include "app/NotBuilt.h"
#include "diagnostics/DiagnosticsPages.h"

void LinearTest::GetOriginData(int, int, int) { NOT_BUILT_YET(LOG_GUI, "LinearTest::GetOriginData"); }
