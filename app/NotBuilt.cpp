// Data-file readers that start-up calls before the settings store is complete.
#include "app/DataFiles.h"
#include "app/NotBuilt.h"

int GetXMLInfo(const char*) { NOT_BUILT_YET(LOG_GUI, "GetXMLInfo"); return -1; }
int ReadCommPcbDat() { NOT_BUILT_YET(LOG_GUI, "ReadCommPcbDat"); return -1; }
int ReadPcbDesignDat() { NOT_BUILT_YET(LOG_GUI, "ReadPcbDesignDat"); return -1; }
int ReadIRUSBDat() { NOT_BUILT_YET(LOG_GUI, "ReadIRUSBDat"); return -1; }
int ReadMultiIRDat() { NOT_BUILT_YET(LOG_GUI, "ReadMultiIRDat"); return -1; }
void AboutDatToLog() { NOT_BUILT_YET(LOG_GUI, "AboutDatToLog"); }
// The stored calibrations of boards that keep theirs in the PC (Auto<n> keys).
void SaveAutoCalInfo() { NOT_BUILT_YET(LOG_GUI, "SaveAutoCalInfo"); }
// The hotkey solution table (UnifiedDevice.xml): slot of a solution and its
// button count, and a button's type and function code.
int HotkeySolution_Find(int, int*) { NOT_BUILT_YET(LOG_GUI, "HotkeySolution_Find"); return -1; }
int HotkeySolution_KeyType(int, int) { return 0; }
int HotkeySolution_Function(int, int) { return 0; }
// The one-page-at-a-time flag of the tray pages (set by the page launchers).
int g_gui_bPageOpen = 0;
