/*
 * Holds the settings in global structs and moves them as a whole between memory and
 * serverconfig.dat. SaveConfigToFile and ReadDefaultCfgValue each open one CIniFile and hand it to
 * the section functions in turn; ReadCfgField runs a single section reader chosen by id. The
 * program's other names for values are references into the same structs, so a section read or a
 * reset shows through them at once. ResetServerConfig puts the structs and board records back to
 * their starting values, and ParseCfgMac converts the text form of a MAC address.
 */
#include "store/ServerConfig.h"

#include "store/CfgText.h"
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfigKeys.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstring>

CFGCOMMON g_stCfgCommon;
CFGPATH g_stCfgPath;
CFGHOTKEYSET g_stCfgHotkeySet;
CFGSCANSET g_stCfgScanSet;
CFGCONNECTION g_stCfgConnection;
CFGIRPARAM g_stCfgIRParam;
CFGPSPARAM g_stCfgPSParam;
CFGEMPARAM g_stCfgEMParam;
CFGEMIRPARAM g_stCfgEMIRParam;
CFGLAN g_stCfgLan;
CFGDIAGNOSE g_stCfgDiagnose;
CFGAP g_stCfgAP;
CFGCAPPARAM g_stCfgCapParam;
CFGMT g_stCfgMT;
CFGSCREENRESOLUTION g_stCfgScreenResolution;
CFGTUIO g_stCfgTUIO;
CFGLED g_stCfgLED;
CFGLIGHTTEST g_stCfgLightTest;
CFGNODRIVERCALIBRATE g_stCfgNoDriverCalibrate;
CFGPROJECTOR g_stCfgProjector;
CFGCALIBRATEPARM g_stCfgCalibrateParm;
CFGUPDATE g_stCfgUpdate;
CFGSMARTPEN g_stCfgSmartPen;
CFGIMCC g_stCfgImcc;
// The positions match those ResetServerConfig sets: 1 for the first entry, 2 for the second.
BOARDPOSINFO g_stBoardPos[2] = {{{0}, 1}, {{0}, 2}};
BOARDPOSINFO g_stBoardScr[2];
BOARDCALINFO g_stBoardCalInfo[8];
BOARDCALINFO g_stAutoCalInfo[8];
APINFO g_stAPInfo;
BOARDINFO g_stEMIRBoardInfo;

// The constant copy that ResetServerConfig restores from; the working array below can change, this
// one cannot.
const float g_afEM2IRPosRateBuiltIn[8] = {1.931526f, 0.014068f, -0.0f, -245.38925f,
                                          0.003991f, -2.711368f, -0.0f, 32849.546875f};
// Starts with the same eight values as the constant array, so the rates are usable before any
// settings file is read.
float g_afEM2IRPosRate[8] = {1.931526f, 0.014068f, -0.0f, -245.38925f, 0.003991f, -2.711368f, -0.0f, 32849.546875f};

// These references name members of the structs above and hold no value of their own. They stay
// valid because the structs are static objects that are assigned in place, never replaced by
// another object.
int& g_nManufacture = g_stCfgCommon.manufacture;
int& g_nDualMode = g_stCfgCommon.DUAL;
int& g_nHowToStartApp = g_stCfgCommon.howtostartapp;
int& g_nSupportOEMBoard = g_stCfgCommon.oemboard;
int& g_nSupportOEMSoftware = g_stCfgCommon.oemsoftware;
int& g_nTotalConnectNum = g_stCfgCommon.totalconnect;
int& g_nCheckBoardFlag = g_stCfgCommon.checkboard;
int& g_nPHDLevel = g_stCfgCommon.PHD;
int& g_nUseSocketWithAPP = g_stCfgCommon.usesocket;
int& g_nShowTouchMenu = g_stCfgCommon.showTouchMenu;
int& g_nEnableTouch = g_stCfgCommon.enabletouch;
int& g_nEnableMT = g_stCfgMT.enableMT;
int& g_nHotKeyFlag = g_stCfgHotkeySet.hotkeyFlag;
int& g_nIsAPNFC = g_stCfgAP.showmenu;
CFGHOTKEYSET& g_strForceKey = g_stCfgHotkeySet;
// References to whole arrays, not pointers, so sizeof on these names gives the full buffer size.
char (&g_szAppPath)[CFG_PATH_SIZE] = g_stCfgPath.appPath;
char (&g_gui_szMultiIRImgPath)[CFG_PATH_SIZE] = g_stCfgPath.MultiIRImgPath;
char (&g_gui_szLightImgPath)[CFG_PATH_SIZE] = g_stCfgPath.LightImgPath;
// This buffer is 256 bytes, shorter than the CFG_PATH_SIZE ones above; the reference type must
// match the member's size exactly.
char (&g_acHotkeyCustomedAppFullPath)[256] = g_stCfgPath.VazozAppPath;

using namespace cfgkey;

// Bytes are written as the parts are parsed, so a failing text leaves the earlier parts already
// stored. A short text such as "1A-2B" sets the first two bytes, keeps the other four and returns
// 0.
int ParseCfgMac(const QString& text, unsigned char* mac) {
    if (!mac) return -1;
    if (text.isEmpty()) return 0;  // no MAC in the file: the bytes stay as they are
    // Because empty parts are kept, "00--2B" has an empty second part: byte 1 becomes 0, the parse
    // ends with -1 and byte 2 is not reached.
    const QStringList parts = text.split('-');  // empty parts kept
    for (int i = 0; i < parts.size(); ++i) {
        // Tested before the write, as the caller's buffer has six bytes; a seventh part returns -1
        // after the first six were stored.
        if (i >= 6) {
            DebugLog(LOG_GUI, kRead, 3, "  MAC text %s has more than 6 parts, the rest is ignored",
                     text.toUtf8().constData());
            return -1;
        }
        bool ok = false;
        const uint v = parts.at(i).toUInt(&ok, 16);
        if (!ok) {
            mac[i] = 0;
            DebugLog(LOG_GUI, kRead, 3, "  strMacList.at(%d).toShort Error!!", i);
            return -1;
        }
        // Only the low 8 bits are kept, so a part "12F" is stored as 2F.
        mac[i] = static_cast<unsigned char>(v & 0xFF);
    }
    return 0;
}

// Structs with member defaults are reset by assigning a fresh object, which keeps their addresses
// and so the references above. The language and the debug level are not touched here.
void ResetServerConfig() {
    g_stCfgCommon = CFGCOMMON();
    g_stCfgPath = CFGPATH();
    g_stCfgHotkeySet = CFGHOTKEYSET();
    g_stCfgScanSet = CFGSCANSET();
    g_stCfgConnection = CFGCONNECTION();
    g_stCfgIRParam = CFGIRPARAM();
    g_stCfgPSParam = CFGPSPARAM();
    g_stCfgEMParam = CFGEMPARAM();
    g_stCfgEMIRParam = CFGEMIRPARAM();
    g_stCfgLan = CFGLAN();
    g_stCfgDiagnose = CFGDIAGNOSE();
    g_stCfgAP = CFGAP();
    g_stCfgCapParam = CFGCAPPARAM();
    g_stCfgMT = CFGMT();
    g_stCfgScreenResolution = CFGSCREENRESOLUTION();
    g_stCfgTUIO = CFGTUIO();
    g_stCfgLED = CFGLED();
    g_stCfgLightTest = CFGLIGHTTEST();
    g_stCfgNoDriverCalibrate = CFGNODRIVERCALIBRATE();
    g_stCfgProjector = CFGPROJECTOR();
    g_stCfgCalibrateParm = CFGCALIBRATEPARM();
    g_stCfgUpdate = CFGUPDATE();
    g_stCfgSmartPen = CFGSMARTPEN();
    g_stCfgImcc = CFGIMCC();
    // The board records have no default member values, so they are zeroed as raw memory and their
    // non-zero fields are set afterwards.
    memset(g_stBoardPos, 0, sizeof(g_stBoardPos));
    g_stBoardPos[0].position = 1;
    g_stBoardPos[1].position = 2;
    memset(g_stBoardScr, 0, sizeof(g_stBoardScr));
    memset(g_stBoardCalInfo, 0, sizeof(g_stBoardCalInfo));
    memset(g_stAutoCalInfo, 0, sizeof(g_stAutoCalInfo));
    // Zero would name pool slot 0 as the owner, so both tables need -1 here to say that no board
    // owns the entry.
    for (int i = 0; i < 8; ++i) g_stBoardCalInfo[i].seq = g_stAutoCalInfo[i].seq = -1;
    memset(&g_stAPInfo, 0, sizeof(g_stAPInfo));
    memset(&g_stEMIRBoardInfo, 0, sizeof(g_stEMIRBoardInfo));
    // Zeroed rates would be of no use as defaults, so the built-in ones are copied back.
    memcpy(g_afEM2IRPosRate, g_afEM2IRPosRateBuiltIn, sizeof(g_afEM2IRPosRate));
    memset(g_pCalibratePoints, 0, sizeof(g_pCalibratePoints));
}

// The caller keeps ownership of the open file, so several sections can be read through one
// CIniFile without opening it again.
void ReadCfgField(CIniFile& settings, int id) {
    switch (id) {
    case CFG_COMMON: ReadCommonField(settings); break;
    case CFG_PATH: ReadPathField(settings); break;
    case CFG_HOTKEYSET: ReadHotkeySetField(settings); break;
    case CFG_SCANSET: ReadScanSetField(settings); break;
    case CFG_CONNECTION: ReadConnectionField(settings); break;
    case CFG_IRPARAM: ReadIRParamField(settings); break;
    case CFG_PSPARAM: ReadPSParamField(settings); break;
    case CFG_EMPARAM: ReadEMParamField(settings); break;
    case CFG_EMIRPARAM: ReadEMIRParamField(settings); break;
    case CFG_LAN: ReadLanField(settings); break;
    case CFG_DIAGNOSE: ReadDiagnoseField(settings); break;
    case CFG_BOARDPOSITION: ReadBoardPositionField(settings); break;
    case CFG_BOARDSCREEN1: ReadBoardScreen1Field(settings); break;
    case CFG_BOARDSCREEN2: ReadBoardScreen2Field(settings); break;
    case CFG_AP: ReadAPField(settings); break;
    case CFG_CLASS: ReadBoardClassField(settings); break;
    case CFG_AUTO: ReadAutoClassField(settings); break;
    case CFG_CAPPARAM: ReadCapParamField(settings); break;
    case CFG_MT: ReadMTField(settings); break;
    case CFG_SCREENRESOLUTION: ReadScreenResolutionField(settings); break;
    case CFG_TUIO: ReadTuioField(settings); break;
    case CFG_LED: ReadLedField(settings); break;
    case CFG_LIGHTTEST: ReadLightTestField(settings); break;
    case CFG_NODRIVERCALIBRATE: ReadNoDriverCalibrateField(settings); break;
    case CFG_PROJECTOR: ReadProjectorField(settings); break;
    case CFG_CALIBRATEPARM: ReadCalibrateParmField(settings); break;
    case CFG_UPDATE: ReadUpdateField(settings); break;
    case CFG_SMARTPEN: ReadSmartPenField(settings); break;
    case CFG_IMCC: ReadImccField(settings); break;
    default: break;  // 5, 10, 17, 26 and ids above 32 name no section
    }
}

// Works only on a file that already exists: a missing one gives -1 before anything is changed.
// Connection, diagnose, board position, board screens, class, auto and screen resolution have no
// writer in this sequence.
int SaveConfigToFile() {
    const char* fn = "SaveConfigToFile";
    const QString path = ServerConfigPath(g_szConfigPath);
    // Kept in a named variable because constData() points into it and the log calls below use that
    // pointer.
    const QByteArray local = path.toLocal8Bit();
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "%s not exits", local.constData());
        return -1;
    }
    // Paired with the mode 1 call after the write; a new return between the two would skip the
    // second call.
    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile s(path);
    SaveCommonField(s);
    SavePathField(s);
    SaveHotkeySetField(s);
    SaveScanSetField(s);
    SaveLanguageField(s);
    SaveIRParamField(s);
    SavePSParamField(s);
    SaveEMParamField(s);
    SaveEMIRParamField(s);
    SaveCapParamField(s);
    SaveAPField(s);
    SaveLanField(s);
    SaveMTField(s);
    SaveTuioField(s);
    SaveLedField(s);
    SaveLightTestField(s);
    SaveNoDriverCalibrateField(s);
    SaveProjectorField(s);
    SaveCalibrateParmField(s);
    SaveUpdateField(s);
    SaveSmartPenField(s);
    SaveImccField(s);
    // The result is held back so that the folder mode is set again on success and on failure
    // alike.
    const bool ok = s.Sync();
    SetCfgDirAttr(g_szConfigPath, 1);
    if (!ok) {
        DebugLog(LOG_GUI, fn, 3, "write %s failed, the settings are not saved", local.constData());
        return 1;
    }
    return 0;
}

// Reads from the program folder, not from the user's configuration folder. The language and debug
// level are taken first by path; the sections then follow through one open file.
// ReadScreenResolutionField is not among the readers run here.
int ReadDefaultCfgValue() {
    const char* fn = "ReadDefaultCfgValue";
    const QString path = QString::fromLocal8Bit(g_szProgramDir) + "/Config/serverconfig.dat";
    const QByteArray local = path.toLocal8Bit();
    DebugLog(LOG_GUI, fn, 6, "  default serverconfig.dat full path:%s", local.constData());
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 6, "  file:%s not exists", local.constData());
        return -1;
    }
    // Three cases: a missing key (-100) selects language 1, 0 leaves the choice to SetLanguage(),
    // and another number is used directly.
    const int lang = GetConfigValue("LANGUAGE/Langtype", local.constData());
    if (lang == -100)
        g_nLanguage = 1;
    else if (lang == 0)
        SetLanguage();
    else
        g_nLanguage = lang;
    // Set before the section readers run, so lines they log on channels 0-2 are filtered by the
    // new level. A missing key gives 0, which turns those channels off.
    const int level = GetConfigValue("COMMON/debuglevel", local.constData());
    g_nDebugLevel = (level == -100) ? 0 : level;

    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile s(path);
    ReadCommonField(s);
    ReadPathField(s);
    ReadDiagnoseField(s);
    ReadHotkeySetField(s);
    ReadIRParamField(s);
    ReadPSParamField(s);
    ReadEMParamField(s);
    ReadEMIRParamField(s);
    ReadLanField(s);
    ReadScanSetField(s);
    ReadConnectionField(s);
    ReadBoardClassField(s);
    ReadAutoClassField(s);
    ReadBoardPositionField(s);
    ReadBoardScreen1Field(s);
    ReadBoardScreen2Field(s);
    ReadAPField(s);
    ReadCapParamField(s);
    ReadMTField(s);
    ReadTuioField(s);
    ReadLedField(s);
    ReadLightTestField(s);
    ReadNoDriverCalibrateField(s);
    ReadProjectorField(s);
    ReadCalibrateParmField(s);
    ReadUpdateField(s);
    ReadSmartPenField(s);
    ReadImccField(s);
    SetCfgDirAttr(g_szConfigPath, 1);
    // Called after the last reader, so the log shows the values as they stand once the whole file
    // is loaded.
    PutConfigInfoToLog();
    return 0;
}

// Returns without a log line unless the user data type is 1 and the mode is 0 or 1. A null path is
// logged as an empty text, since passing null to %s is undefined.
void SetCfgDirAttr(const char* szPath, int mode) {
    if (UserDataType != 1 || (mode != 0 && mode != 1)) return;
    // Hidden folders are a Windows attribute; a Linux folder's name decides it,
    // and the configpos.dat folder keeps the name its owner chose.
    DebugLog(LOG_GUI, "SetCfgDirAttr", 7, "folder %s stays as it is (mode %d)", szPath ? szPath : "", mode);
}
