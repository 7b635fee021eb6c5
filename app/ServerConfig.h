#pragma once
// The in-memory settings: one group of values per serverconfig.dat section,
// filled at start by the section readers and read directly by every
// subsystem. Values keep their key's name; where the program has its own name
// for a value (g_nManufacture, g_nCheckBoardFlag, ...) that name is an alias
// of the same variable. The debug level is g_nDebugLevel (app/Log.h).
#include "maintenance/BoardInfo.h"

class CIniFile;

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

struct CFGLIGHTTEST {
    int lighttest = 0;
    int lightdata = 0;
    int minvaluepercent = 75;
    int recvminangle = 14;
    int sendminangle = 14;
    int recvminvalue = 1200;
    int sendminvalue = 1200;
};

struct CFGEMIRPARAM {
    int emirtogether = 0;
};

// A board bound to a screen (BoardScreen1/2) or to a side of a pair (BoardPosition).
struct BOARDPOSINFO {
    char SN[32];
    int position;
};

extern CFGCOMMON g_stCfgCommon;
extern CFGPATH g_stCfgPath;
extern CFGSCANSET g_stCfgScanSet;
extern CFGCONNECTION g_stCfgConnection;
extern CFGIRPARAM g_stCfgIRParam;
extern CFGPSPARAM g_stCfgPSParam;
extern CFGLIGHTTEST g_stCfgLightTest;
extern CFGEMIRPARAM g_stCfgEMIRParam;
extern BOARDPOSINFO g_stBoardScr[2];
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
extern char (&g_szAppPath)[CFG_PATH_SIZE];
extern char (&g_gui_szMultiIRImgPath)[CFG_PATH_SIZE];
extern char (&g_gui_szLightImgPath)[CFG_PATH_SIZE];
extern char (&g_szCloudPath)[CFG_PATH_SIZE];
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

// Runs the reader of one section on an open settings file.
void ReadCfgField(CIniFile& settings, int id);
void ReadCommonField(CIniFile& settings);
void ReadPathField(CIniFile& settings);
void ReadConnectionField(CIniFile& settings);
void ReadEMIRParamField(CIniFile& settings);
void ReadBoardScreen1Field(CIniFile& settings);
void ReadBoardScreen2Field(CIniFile& settings);
void ReadLightTestField(CIniFile& settings);

// Every value into the gui log.
void PutConfigInfoToLog();
// Mode 0 makes the configuration folder normal, 1 hidden, for a configpos.dat
// folder; hidden folders are a Windows attribute, so on Linux this only logs.
void SetCfgDirAttr(const char* szPath, int mode);

// The built-in EM-to-IR position rates used where the file holds 0.
extern const float g_afEM2IRPosRateBuiltIn[8];

// Back to the defaults of every value (tests; a new start).
void ResetServerConfig();
