#pragma once
// Readers of the data files in the configuration folder.
int GetXMLInfo(const char* szXmlPath);   // UnifiedDevice.xml, the hotkey solution table
int ReadCommPcbDat();                    // commpcb.dat
int ReadPcbDesignDat();                  // pcbdesign.dat
int ReadIRUSBDat();                      // ir_usb.dat
int ReadMultiIRDat();                    // multi_ir.dat
void AboutDatToLog();                    // about.dat into the gui log

// One IR board sub-type of ir_usb.dat: its hotkey strips.
struct IRUSBTYPEINFO {
    int type;
    int expresskey;
    int leftkey;
    int rightkey;
    int levelkey;
    int height;
    int width;
    int interval;
};
#define IRUSB_TYPE_NUM 100
extern IRUSBTYPEINFO IRUSBTypeInfo[IRUSB_TYPE_NUM];
