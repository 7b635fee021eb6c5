// Data-file readers that start-up calls before the settings store is complete.
#include "app/DataFiles.h"
#include "app/NotBuilt.h"
#include "app/TrayPages.h"

int GetXMLInfo(const char*) { NOT_BUILT_YET(LOG_GUI, "GetXMLInfo"); return -1; }
int ReadCommPcbDat() { NOT_BUILT_YET(LOG_GUI, "ReadCommPcbDat"); return -1; }
int ReadPcbDesignDat() { NOT_BUILT_YET(LOG_GUI, "ReadPcbDesignDat"); return -1; }
int ReadIRUSBDat() { NOT_BUILT_YET(LOG_GUI, "ReadIRUSBDat"); return -1; }
int ReadMultiIRDat() { NOT_BUILT_YET(LOG_GUI, "ReadMultiIRDat"); return -1; }
void AboutDatToLog() { NOT_BUILT_YET(LOG_GUI, "AboutDatToLog"); }

// Filled by ReadIRUSBDat once it is built; until then every IR board has no hotkeys.
IRUSBTYPEINFO IRUSBTypeInfo[IRUSB_TYPE_NUM] = {};
// Set by the burn pages of the tray once they are built.
std::atomic<int> g_gui_nBurnPageMode{0};
