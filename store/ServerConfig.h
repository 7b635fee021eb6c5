#pragma once
// The in-memory settings: one group of values per serverconfig.dat section,
// filled at start by the section readers and read directly by every
// subsystem. Values keep their key's name; where the program has its own name
// for a value (g_nManufacture, g_nCheckBoardFlag, ...) that name is an alias
// of the same variable. The debug level is g_nDebugLevel (store/Log.h).
#include "store/ConfigAccess.h"
#include "store/BoardInfo.h"

class CIniFile;
class QString;

struct CFGCOMMON {
    int release = 0;
    int hotkeytestpage = 0;
    int writeflash = 0;
    int readflash = 0;
    int threshold = 0;
    int manufacture = 1;
    int DUAL = 0;
    int frequencetimes = 1;
    int howtostartapp = 1;
    int oemboard = 0;
    int oemsoftware = 0;
    int totalconnect = 1;
    int simulatehotkey = 0;
    int checkboard = 0;
    int PHD = 3;
    int usesocket = 0;
    int filterrate = 0;
    int savelangtype = 1;
    int multiirtest = 0;
    int supportdorv = 0;
    int lineartest = 0;
    int multiirbasic = 500;
    int multiirdiff = 15;
    int multiircompare = 33;
    int showTouchMenu = 0;
    int remotediagnose = 1;
    int config = 1;
    int rover = 1;
    int hotkeymode = 0;
    int portable = 0;
    int needconnect = 1;
    int needcreateMD5 = 1;
    int doubleclick = 1;
    int rightclick = 1;
    int captest = 0;
    int slowsmoothLMD = 10;
    int supportotherbrd = 0;
    int supportMultiStylusPen = 0;
    int usemergemode = 0;
    int enabletouch = 1;
    int showlogdlg = 1;
    int doubleclicklevel = 10;
    // Written by the settings writer and shown by the settings window.
    int IEEE1 = 0;
    int IEEE2 = 0;
};

#define CFG_PATH_SIZE 300
struct CFGPATH {
    char appPath[CFG_PATH_SIZE] = {0};
    char screenPath[CFG_PATH_SIZE] = {0};
    char DunmarDriverPath[CFG_PATH_SIZE] = {0};
    char MultiIRImgPath[CFG_PATH_SIZE] = {0};
    char LightImgPath[CFG_PATH_SIZE] = {0};
    char VazozAppPath[256] = {0};
    char cloudpath[CFG_PATH_SIZE] = {0};
    char privateParmPath[CFG_PATH_SIZE] = {0};
};

// HOTKEYSET, in key order (g_strForceKey); the first member is the strip flag.
struct CFGHOTKEYSET {
    int hotkeyFlag = 1;   // HOTKEYSET/hotkeyflag
    int expresskey = 0;
    int leftkey = 0;
    int rightkey = 0;
    int levelkey = 0;
    int height = 0;
    int width = 0;
    int interval = 0;
};

// SCANSET: the two stored masks and the flags the reader splits them into.
struct CFGSCANSET {
    int scantype = 7;
    int com12 = 0;
    int specialcom = 0;
    int wireless = 0;
    int centralctrltype = 0;
    int scanCom = 1;                // scantype bit 2: serial ports
    int scanUsb = 1;                // scantype bit 1: the USB interrupt device
    int scanHID = 1;                // scantype bit 0: HID boards
    int screentype = 0;             // centralctrltype bit 1: control panel
    int integratedMachineType = 0;  // centralctrltype bit 0: integrated machine's EM board
};

struct CFGCONNECTION {
    int boardType = -1;
    int conntype = -1;
    int port = -1;
    int baud = -1;
};

struct CFGIRPARAM {
    int showsetmenu = 0;
    int LMD = 100;
    int WDD = 0;
};

struct CFGPSPARAM {
    int threshold = 400;
};

struct CFGEMPARAM {
    int LMD = 1;
};

// EMIRPARAM: the rates are g_afEM2IRPosRate, the texts and hotkey integers
// the first fields of g_stEMIRBoardInfo.
struct CFGEMIRPARAM {
    int emirtogether = 0;
};

// The LAN board record (section LAN).
struct LANINFO {
    int enableLan = 0;   // 0 none, 1 find by IP, 2 find by MAC
    int port = 0;
    char IP[17] = {0};
    unsigned char mac[6] = {0};
    int FoundFlag = 0;   // the reader sets it to 0
};
using CFGLAN = LANINFO;

#define CFG_DIAGNOSE_SIZE 300
struct CFGDIAGNOSE {
    char email[CFG_DIAGNOSE_SIZE] = {0};
    char sendemail[CFG_DIAGNOSE_SIZE] = {0};
    char sendpwd[CFG_DIAGNOSE_SIZE] = {0};  // in clear in memory, scrambled in the file
    char mailserver[CFG_DIAGNOSE_SIZE] = {0};
};

// A board bound to a screen (BoardScreen1/2) or to a side of a pair (BoardPosition).
struct BOARDPOSINFO {
    char SN[32];
    int position;
};

// The Wi-Fi access-point record of an integrated machine.
struct APINFO {
    char apip[17];      // gateway: the module's address
    char IP[17];        // local address (AP/IP)
    unsigned char mac[6];  // AP/mac
    char ssid[33];      // AP/ssid
    char pwd[33];       // AP/pwd, in clear in memory
    char ndef[33];      // AP/ndef, the text written to the NFC reader
    char ssid_5G[33];
    char pwd_5G[33];
};
static_assert(sizeof(APINFO) == 205, "APINFO layout");

struct CFGAP {
    int showmenu = 0;   // g_nIsAPNFC: 0 off, 1 values from the module, 2 from this file
    char szInterface[64] = {0};  // AP/interface: the module's network interface (empty: found by its adapter)
};

// Stored calibration of one board (Auto<n>) or classroom preset (Class<n>).
struct BOARDCALINFO {
    char SN[32];        // serial number, or the preset's name (UTF-8, at most 31 bytes)
    int hasCalInfo;     // 1 when a point has an x other than 0
    int seq;            // pool slot of the board that owns the entry, -1 none
    CALPOINT points[17];
};
static_assert(sizeof(BOARDCALINFO) == 176, "BOARDCALINFO layout");

struct CFGCAPPARAM {
    int sensivity = 0;
    int minthreshold = 90;
    int maxthreshold = 240;
};

struct CFGMT {
    int configduplicate = 0;
    int showMTMenu = 0;
    int enableMT = 0;
    int mtpenpressure = 18000;
    int mtpenwidth = 20;
    int mtpenheight = 20;
};

#define CFG_MAX_RESOLUTION 10
struct SCREENRESOLUTION {
    int width;
    int height;
};
struct CFGSCREENRESOLUTION {
    int num = 0;   // entries in use, at most CFG_MAX_RESOLUTION
    SCREENRESOLUTION resolution[CFG_MAX_RESOLUTION] = {};
};

struct CFGTUIO {
    int showtuiomenu = 0;
    int enabletuio = 0;
    char IP[20] = "127.0.0.1";
    int port = 0;
};

struct CFGLED {
    int usebulk = 1;
    int usepcbcfg = 1;
    char pcbcfgname[20] = {0};
};

struct CFGLIGHTTEST {
    int lighttest = 0;
    int lightdata = 0;
    int minvaluepercent = 75;
    int recvminangle = 14;
    int sendminangle = 14;
    int recvminvalue = 1200;
    int sendminvalue = 1200;
};

// NoDriverCalibrate/, Projector/ and Imcc/showmenu are written as "showMenu".
struct CFGNODRIVERCALIBRATE {
    int showmenu = 0;
    int multiplevalue = 4096;
};

struct CFGPROJECTOR {
    int showmenu = 0;
};

struct CFGCALIBRATEPARM {
    int savePos = 0;   // 0 calibrations in the board, 1 in this PC's settings
};

struct CFGUPDATE {
    int enableupdate = 0;
};

struct CFGSMARTPEN {
    int scan = 0;
    int PenFuction = 0;
    int DevCtrlChoose = 0;
    int SystemFuction = 0;
    int PPTFuction = 0;
    int WriteSoft = 0;
    int Pad = 0;
    int AIO = 0;
    char DrawProgram[256] = {0};  // SMARTPEN/DrawProgram: key 7's drawing program (empty: none)
};

struct CFGIMCC {
    int showmenu = 0;
};

extern CFGCOMMON g_stCfgCommon;
extern CFGPATH g_stCfgPath;
extern CFGHOTKEYSET g_stCfgHotkeySet;
extern CFGSCANSET g_stCfgScanSet;
extern CFGCONNECTION g_stCfgConnection;
extern CFGIRPARAM g_stCfgIRParam;
extern CFGPSPARAM g_stCfgPSParam;
extern CFGEMPARAM g_stCfgEMParam;
extern CFGEMIRPARAM g_stCfgEMIRParam;
extern CFGLAN g_stCfgLan;
extern CFGDIAGNOSE g_stCfgDiagnose;
extern CFGAP g_stCfgAP;
extern CFGCAPPARAM g_stCfgCapParam;
extern CFGMT g_stCfgMT;
extern CFGSCREENRESOLUTION g_stCfgScreenResolution;
extern CFGTUIO g_stCfgTUIO;
extern CFGLED g_stCfgLED;
extern CFGLIGHTTEST g_stCfgLightTest;
extern CFGNODRIVERCALIBRATE g_stCfgNoDriverCalibrate;
extern CFGPROJECTOR g_stCfgProjector;
extern CFGCALIBRATEPARM g_stCfgCalibrateParm;
extern CFGUPDATE g_stCfgUpdate;
extern CFGSMARTPEN g_stCfgSmartPen;
extern CFGIMCC g_stCfgImcc;

// Records the settings hold besides the sections' values.
extern BOARDPOSINFO g_stBoardPos[2];      // BoardPosition: 0 left (position 1), 1 right (2)
extern BOARDPOSINFO g_stBoardScr[2];      // BoardScreen1, BoardScreen2
extern BOARDCALINFO g_stBoardCalInfo[8];  // Class1..Class8
extern BOARDCALINFO g_stAutoCalInfo[8];   // Auto1..Auto8
extern APINFO g_stAPInfo;                 // AP/IP, AP/mac, AP/ssid, AP/pwd, AP/ndef
extern float g_afEM2IRPosRate[8];
extern BOARDINFO g_stEMIRBoardInfo;

// The program's own names for settings values.
extern int& g_nManufacture;
extern int& g_nDualMode;
extern int& g_nHowToStartApp;
extern int& g_nSupportOEMBoard;
extern int& g_nSupportOEMSoftware;
extern int& g_nTotalConnectNum;
extern int& g_nCheckBoardFlag;
extern int& g_nPHDLevel;
extern int& g_nUseSocketWithAPP;
extern int& g_nShowTouchMenu;
extern int& g_nEnableTouch;
extern int& g_nEnableMT;
extern int& g_nHotKeyFlag;  // HOTKEYSET/hotkeyflag
extern int& g_nIsAPNFC;
extern CFGHOTKEYSET& g_strForceKey;
extern char (&g_szAppPath)[CFG_PATH_SIZE];
extern char (&g_gui_szMultiIRImgPath)[CFG_PATH_SIZE];
extern char (&g_gui_szLightImgPath)[CFG_PATH_SIZE];
extern char (&g_acHotkeyCustomedAppFullPath)[256];

// Section ids of ReadCfgField.
enum {
    CFG_COMMON = 0, CFG_PATH = 1, CFG_HOTKEYSET = 2, CFG_SCANSET = 3, CFG_CONNECTION = 4,
    CFG_IRPARAM = 6, CFG_PSPARAM = 7, CFG_EMPARAM = 8, CFG_EMIRPARAM = 9, CFG_LAN = 11,
    CFG_DIAGNOSE = 12, CFG_BOARDPOSITION = 13, CFG_BOARDSCREEN1 = 14, CFG_BOARDSCREEN2 = 15,
    CFG_AP = 16, CFG_CLASS = 18, CFG_AUTO = 19, CFG_CAPPARAM = 20, CFG_MT = 21,
    CFG_SCREENRESOLUTION = 22, CFG_TUIO = 23, CFG_LED = 24, CFG_LIGHTTEST = 25,
    CFG_NODRIVERCALIBRATE = 27, CFG_PROJECTOR = 28, CFG_CALIBRATEPARM = 29, CFG_UPDATE = 30,
    CFG_SMARTPEN = 31, CFG_IMCC = 32
};

// Runs the reader of one section on an open settings file; ids without a
// section do nothing. A reader only fills memory: the screens, the boards'
// pen threshold and the TUIO output take the values when start-up or the
// settings window applies them (boardservices/SettingsApply.h).
void ReadCfgField(CIniFile& settings, int id);
void ReadCommonField(CIniFile& settings);
void ReadPathField(CIniFile& settings);
void ReadHotkeySetField(CIniFile& settings);
void ReadScanSetField(CIniFile& settings);
void ReadConnectionField(CIniFile& settings);
void ReadIRParamField(CIniFile& settings);
void ReadPSParamField(CIniFile& settings);
void ReadEMParamField(CIniFile& settings);
void ReadEMIRParamField(CIniFile& settings);
void ReadLanField(CIniFile& settings);
void ReadDiagnoseField(CIniFile& settings);
void ReadBoardPositionField(CIniFile& settings);
void ReadBoardScreen1Field(CIniFile& settings);
void ReadBoardScreen2Field(CIniFile& settings);
void ReadAPField(CIniFile& settings);
void ReadBoardClassField(CIniFile& settings);
void ReadAutoClassField(CIniFile& settings);
void ReadCapParamField(CIniFile& settings);
void ReadMTField(CIniFile& settings);
void ReadScreenResolutionField(CIniFile& settings);
void ReadTuioField(CIniFile& settings);
void ReadLedField(CIniFile& settings);
void ReadLightTestField(CIniFile& settings);
void ReadNoDriverCalibrateField(CIniFile& settings);
void ReadProjectorField(CIniFile& settings);
void ReadCalibrateParmField(CIniFile& settings);
void ReadUpdateField(CIniFile& settings);
void ReadSmartPenField(CIniFile& settings);
void ReadImccField(CIniFile& settings);

// The section writers: each sets its section's keys from memory.
void SaveCommonField(CIniFile& settings);
void SavePathField(CIniFile& settings);
void SaveHotkeySetField(CIniFile& settings);
void SaveScanSetField(CIniFile& settings);
void SaveLanguageField(CIniFile& settings);
void SaveIRParamField(CIniFile& settings);
void SavePSParamField(CIniFile& settings);
void SaveEMParamField(CIniFile& settings);
void SaveEMIRParamField(CIniFile& settings);
void SaveCapParamField(CIniFile& settings);
void SaveAPField(CIniFile& settings);
void SaveLanField(CIniFile& settings);
void SaveMTField(CIniFile& settings);
void SaveTuioField(CIniFile& settings);
void SaveLedField(CIniFile& settings);
void SaveLightTestField(CIniFile& settings);
void SaveNoDriverCalibrateField(CIniFile& settings);
void SaveProjectorField(CIniFile& settings);
void SaveCalibrateParmField(CIniFile& settings);
void SaveUpdateField(CIniFile& settings);
void SaveSmartPenField(CIniFile& settings);
void SaveImccField(CIniFile& settings);

// Every section into the user's serverconfig.dat; 0, or -1 when the file is
// missing or could not be written (the caller shows it).
int SaveConfigToFile();
// The factory serverconfig.dat into memory; 0, or -1 when it is missing.
// Like the section readers it only fills memory.
int ReadDefaultCfgValue();

// Every value into the gui log.
void PutConfigInfoToLog();
// Mode 0 makes the configuration folder normal, 1 hidden, for a configpos.dat
// folder; hidden folders are a Windows attribute, so on Linux this only logs.
void SetCfgDirAttr(const char* szPath, int mode);

// The built-in EM-to-IR position rates used where the file holds 0.
extern const float g_afEM2IRPosRateBuiltIn[8];

// Back to the defaults of every value (tests; a new start).
void ResetServerConfig();

// A MAC text ("00-1A-2B-3C-4D-5E") into six bytes: each "-"-separated part is
// a hexadecimal number whose low 8 bits fill the next byte. A part that is not
// hexadecimal stores 0 in its byte and ends the parse (-1); bytes after the
// last part keep their value; parts beyond the sixth are ignored (-1). An
// empty text (no key) changes nothing.
int ParseCfgMac(const QString& text, unsigned char* mac);
