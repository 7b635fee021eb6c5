// The maintenance tools are not built yet.
#include "app/NotBuilt.h"
#include "maintenance/MaintenancePages.h"

// Supplies bodies for the BurnBoardInfo members that change buttons, status, sub types and edit
// fields; each ignores its arguments and only passes its own name to NOT_BUILT_YET.
void BurnBoardInfo::SetButtonEnabled(int, bool) { NOT_BUILT_YET(LOG_GUI, "BurnBoardInfo::SetButtonEnabled"); }
void BurnBoardInfo::ClearStatus() { NOT_BUILT_YET(LOG_GUI, "BurnBoardInfo::ClearStatus"); }
void BurnBoardInfo::ClearAll() { NOT_BUILT_YET(LOG_GUI, "BurnBoardInfo::ClearAll"); }
void BurnBoardInfo::ClearSubTypes() { NOT_BUILT_YET(LOG_GUI, "BurnBoardInfo::ClearSubTypes"); }
void BurnBoardInfo::SetEditReadOnly(bool) { NOT_BUILT_YET(LOG_GUI, "BurnBoardInfo::SetEditReadOnly"); }
