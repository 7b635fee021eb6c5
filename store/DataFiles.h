#pragma once
// The data files of the configuration folder: the board type tables, the
// hotkey solution table, the PCB design files, the About text and the
// auto-calibration keys. Each reader bounds every count, index and text it
// takes from a file before it touches a table: an oversized entry is dropped
// or cut with a level-3 log line.
#include <QString>
#include <QStringList>

#include "store/AboutData.h"

// File names, in the configuration folder and shipped in the program's Config folder.
inline constexpr const char* kszUnifiedDeviceXml = "UnifiedDevice.xml";
inline constexpr const char* kszIrUsbDat = "ir_usb.dat";
inline constexpr const char* kszMultiIrDat = "multi_ir.dat";
inline constexpr const char* kszPcbDesignDat = "pcbdesign.dat";
inline constexpr const char* kszCommPcbDat = "commpcb.dat";
inline constexpr const char* kszProjectorDat = "projector.dat";
inline constexpr const char* kszAboutDat = "about.dat";
inline constexpr const char* kszLangDat = "lang.dat";
// The online update's settings (maintenance/VxoUpdate.h).
inline constexpr const char* kszClientUpdateXml = "ClientUpdate.xml";

// ---- ir_usb.dat: the hotkey layout of every IR board type (100 records).
#define IRUSB_MAX_TYPES 100
struct IRUSBTYPEINFO {
    int type;           // board type ("%d/type", hexadecimal)
    int expresskey;     // hotkey solution number
    int leftkeynum;
    int rightkeynum;
    int levelkeynum;
    int height;
    int width;
    int interval;
};
extern IRUSBTYPEINFO IRUSBTypeInfo[IRUSB_MAX_TYPES];
// 1 once the data-file error box has been shown in this run.
extern int g_nIRUSBErrorBoxShown;

// ---- multi_ir.dat: receiver and sender layout of every multi-touch IR sub-type (50 records).
#define MULTIIR_MAX_TYPES 50
#define MULTIIR_MAX_RANGES 90
#define MULTIIR_MAX_PCBS 10
struct MULTIIRTYPEINFO {
    char subtype[20];
    QStringList supportList;
    int totalRecvNum;           // also the number of id ranges, at most 90
    int totalSendNum;
    int totalSendNum2;          // copy of totalSendNum
    int mirroring;
    int rangeSize[MULTIIR_MAX_RANGES];   // endid - startid + 1
    int rangeStart[MULTIIR_MAX_RANGES];
    int rangeEnd[MULTIIR_MAX_RANGES];
    int bottomStart, bottomEnd, rightStart, rightEnd, topStart, topEnd, leftStart, leftEnd;
    int bottomPcbNum, rightPcbNum, topPcbNum, leftPcbNum;      // at most 10 each
    int bottomRecvNum, rightRecvNum, topRecvNum, leftRecvNum;
    int bottomPcbStart[MULTIIR_MAX_PCBS], bottomPcbEnd[MULTIIR_MAX_PCBS];
    int rightPcbStart[MULTIIR_MAX_PCBS], rightPcbEnd[MULTIIR_MAX_PCBS];
    int topPcbStart[MULTIIR_MAX_PCBS], topPcbEnd[MULTIIR_MAX_PCBS];
    int leftPcbStart[MULTIIR_MAX_PCBS], leftPcbEnd[MULTIIR_MAX_PCBS];
};
extern MULTIIRTYPEINFO MultiIRTypeInfo[MULTIIR_MAX_TYPES];
extern int g_nMultiIRTypeNum;

// ---- UnifiedDevice.xml: what each hotkey button of a solution does.
#define HOTKEY_MAX_SOLUTIONS 40
#define HOTKEY_MAX_BUTTONS 150
enum { APPONLY = 0, SERVERONLY = 1, COMPOUND = 2, OTHERTYPE = 3 };
struct HOTKEYSOLUTION {
    int solutionId;
    int buttonCount;
    int type;           // APPONLY, SERVERONLY, COMPOUND or OTHERTYPE
    int function;       // server function code (0 UNDO ... 17 WINDOWSWITCH, 200 NULL)
};
extern HOTKEYSOLUTION HotkeySolutionTable[HOTKEY_MAX_SOLUTIONS][HOTKEY_MAX_BUTTONS];

// Readers (the PCB design files: irengine/PcbDesignDat.h). Each returns 0 when the file was read, -1 when it is missing.
int GetXMLInfo(const char* szXmlPath);   // slots used; 100 unopenable; -1 null path
int ReadIRUSBDat();
int ReadMultiIRDat();

// The eight auto-calibration entries into serverconfig.dat; 0, -1 when the
// file is missing, 1 when the write failed.
int SaveAutoCalInfo();
// The data-file error box: warning icon, title text 671, OK.
void ShowCfgErrorBox(const QString& text);

// Back to the zeroed tables of a new start (tests).
void DataFiles_ResetTables();
