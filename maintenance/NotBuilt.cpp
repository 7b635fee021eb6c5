// The maintenance tools are not built yet.
#include "app/NotBuilt.h"
#include "maintenance/MaintenancePages.h"

void FirmUpgrade::ResetSerialPage() { NOT_BUILT_YET(LOG_GUI, "FirmUpgrade::ResetSerialPage"); }
void FirmUpgrade::SetBurnProtocol(int) { NOT_BUILT_YET(LOG_GUI, "FirmUpgrade::SetBurnProtocol"); }
void FirmUpgrade::SetDeviceIndex(int) { NOT_BUILT_YET(LOG_GUI, "FirmUpgrade::SetDeviceIndex"); }
