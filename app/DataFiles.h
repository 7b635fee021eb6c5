#pragma once
// Readers of the data files in the configuration folder.
int GetXMLInfo(const char* szXmlPath);   // UnifiedDevice.xml, the hotkey solution table
int ReadCommPcbDat();                    // commpcb.dat
int ReadPcbDesignDat();                  // pcbdesign.dat
int ReadIRUSBDat();                      // ir_usb.dat
int ReadMultiIRDat();                    // multi_ir.dat
void AboutDatToLog();                    // about.dat into the gui log
