// The device settings dialogs are not built yet.
#include "app/NotBuilt.h"
#include "devicedialogs/DeviceDialogPages.h"

void SetWirelessDlg::ShowInitialNodeInfo() { NOT_BUILT_YET(LOG_GUI, "SetWirelessDlg::ShowInitialNodeInfo"); }
