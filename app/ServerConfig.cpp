/*
 * Holds the program's settings in global structures and fills them from the ini file, one section
 * group at a time. A caller picks a group by id through ReadCfgField, which runs the matching
 * reader; the readers go through small helpers that decide what a missing or unreadable key
 * becomes. Some helpers leave a field alone when its key is absent, so ResetServerConfig has to
 * run first wherever values from an earlier load must not survive. Much of the rest of the program
 * sees the same storage through reference names, and PutConfigInfoToLog prints what is in memory,
 * not what the file says.
 */
#include "app/ServerConfig.h"

#include "app/ConfigAccess.h"
#include "app/IniFile.h"
#include "app/Log.h"
#include "pipeline/Screens.h"

#include <cmath>
#include <cstdio>
#include <cstring>

CFGCOMMON g_stCfgCommon;
CFGPATH g_stCfgPath;
CFGSCANSET g_stCfgScanSet;
CFGCONNECTION g_stCfgConnection;
CFGIRPARAM g_stCfgIRParam;
CFGPSPARAM g_stCfgPSParam;
CFGLIGHTTEST g_stCfgLightTest;
CFGEMIRPARAM g_stCfgEMIRParam;
BOARDPOSINFO g_stBoardScr[2];
BOARDINFO g_stEMIRBoardInfo;

// The fallback set of eight coefficients. ResetServerConfig copies it whole, and
// ReadEMIRParamField takes single entries from it by index, so the order here must match the
// posrate0 to posrate7 keys.
const float g_afEM2IRPosRateBuiltIn[8] = {1.931526f, 0.014068f, -0.0f, -245.38925f,
                                          0.003991f, -2.711368f, -0.0f, 32849.546875f};
// The working copy that loading overwrites. Its starting numbers repeat the built-in set so that
// it is usable before any reset or read; change both lists together.
float g_afEM2IRPosRate[8] = {1.931526f, 0.014068f, -0.0f, -245.38925f, 0.003991f, -2.711368f, -0.0f, 32849.546875f};

// These names are references into the settings structures, not copies: a write through either name
// is seen through the other at once. ResetServerConfig assigns into the same objects, so the
// references stay valid across a reset and a reload.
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
// A reference to a char array keeps the array's length in its type, so sizeof on the name gives
// the full buffer and not a pointer's size. The declared length must equal the field's exactly or
// the binding does not compile.
char (&g_szAppPath)[CFG_PATH_SIZE] = g_stCfgPath.appPath;
char (&g_gui_szMultiIRImgPath)[CFG_PATH_SIZE] = g_stCfgPath.MultiIRImgPath;
char (&g_gui_szLightImgPath)[CFG_PATH_SIZE] = g_stCfgPath.LightImgPath;
char (&g_szCloudPath)[CFG_PATH_SIZE] = g_stCfgPath.cloudpath;
// The length is written out as 256 here, so resizing VazozAppPath means changing this line too.
char (&g_acHotkeyCustomedAppFullPath)[256] = g_stCfgPath.VazozAppPath;

namespace {
// The default covers only a missing key. A key that is present but empty, not a whole decimal
// number or out of int range gives 0 instead: with COMMON/PHD the default is 3, so no key gives 3,
// "5" gives 5, and "abc" or "0x5" gives 0.
int ReadInt(CIniFile& s, const char* key, int def) {
    bool found = false;
    const QString v = s.Value(QString::fromLatin1(key), QString(), &found);
    if (!found) return def;
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// A text that replaces its field whatever the file holds (missing = empty).
void ReadTextAlways(CIniFile& s, const char* key, char* field, size_t size) {
    // A missing key comes back as an empty text here, which clears the field, so deleting a line
    // from the file removes the old value at the next read.
    const QByteArray v = s.Value(QString::fromLatin1(key)).toUtf8();
    memset(field, 0, size);
    // The limit counts UTF-8 bytes including the closing zero: a field of 256 holds 255 bytes, and
    // a Chinese character usually takes three of them. Longer text is cut without a report.
    snprintf(field, size, "%s", v.constData());
}

// A text that keeps its field when the key is missing or empty.
void ReadTextIfSet(CIniFile& s, const char* key, char* field, size_t size) {
    // Absent and empty cannot be told apart after this line, and both leave the field as it was. A
    // stored text can therefore be replaced from the file but not blanked by it; only
    // ResetServerConfig does that.
    const QByteArray v = s.Value(QString::fromLatin1(key)).toUtf8();
    if (v.isEmpty()) return;
    memset(field, 0, size);
    snprintf(field, size, "%s", v.constData());
}

// The array counts from 0 and the file's sections from 1, so n = 0 reads BoardScreen1/SN and
// BoardScreen1/position. n must be 0 or 1, the size of g_stBoardScr. When keys are missing the two
// fields differ: SN keeps its earlier text while position falls to 0.
void ReadBoardScreen(CIniFile& s, int n) {
    char key[32];
    snprintf(key, sizeof(key), "BoardScreen%d/SN", n + 1);
    ReadTextIfSet(s, key, g_stBoardScr[n].SN, sizeof(g_stBoardScr[n].SN));
    snprintf(key, sizeof(key), "BoardScreen%d/position", n + 1);
    g_stBoardScr[n].position = ReadInt(s, key, 0);
}
}  // namespace

// Puts the settings back to their state before any file was read, including the calibration
// points, which are declared outside the settings structures. It writes in place, so pointers and
// references to these objects keep working. The debug level that PutConfigInfoToLog prints is not
// touched.
void ResetServerConfig() {
    g_stCfgCommon = CFGCOMMON();
    g_stCfgPath = CFGPATH();
    g_stCfgScanSet = CFGSCANSET();
    g_stCfgConnection = CFGCONNECTION();
    g_stCfgIRParam = CFGIRPARAM();
    g_stCfgPSParam = CFGPSPARAM();
    g_stCfgLightTest = CFGLIGHTTEST();
    g_stCfgEMIRParam = CFGEMIRPARAM();
    memset(g_stBoardScr, 0, sizeof(g_stBoardScr));
    memset(&g_stEMIRBoardInfo, 0, sizeof(g_stEMIRBoardInfo));
    // An all-zero table would not be a neutral start here, so the coefficients return to the
    // built-in numbers while the board data around them is cleared.
    memcpy(g_afEM2IRPosRate, g_afEM2IRPosRateBuiltIn, sizeof(g_afEM2IRPosRate));
    memset(g_pCalibratePoints, 0, sizeof(g_pCalibratePoints));
}

// Fills the COMMON values and also the calibration points, which sit in sections of their own
// (PointInfo0 to PointInfo5). Integers that are absent take the default given on their line, so a
// second read does not keep values from the first.
void ReadCommonField(CIniFile& s) {
    CFGCOMMON& c = g_stCfgCommon;
    c.release = ReadInt(s, "COMMON/release", 0);
    c.hotkeytestpage = ReadInt(s, "COMMON/hotkeytestpage", 0);
    c.writeflash = ReadInt(s, "COMMON/writeflash", 0);
    c.readflash = ReadInt(s, "COMMON/readflash", 0);
    c.threshold = ReadInt(s, "COMMON/threshold", 0);
    GetScreenInfo();
    char key[40];
    // Six slots of 17 points, each with an x and a y key: 204 lookups from PointInfo0/px0 to
    // PointInfo5/py16. A point absent from the file becomes 0,0, replacing whatever the slot held
    // in memory.
    for (int slot = 0; slot < 6; ++slot) {
        for (int i = 0; i < 17; ++i) {
            snprintf(key, sizeof(key), "PointInfo%d/px%d", slot, i);
            g_pCalibratePoints[slot][i].x = ReadInt(s, key, 0);
            snprintf(key, sizeof(key), "PointInfo%d/py%d", slot, i);
            g_pCalibratePoints[slot][i].y = ReadInt(s, key, 0);
        }
    }
    c.manufacture = ReadInt(s, "COMMON/manufacture", 1);
    c.DUAL = ReadInt(s, "COMMON/DUAL", 0);
    c.frequencetimes = ReadInt(s, "COMMON/frequencetimes", 1);
    c.howtostartapp = ReadInt(s, "COMMON/howtostartapp", 1);
    c.oemboard = ReadInt(s, "COMMON/oemboard", 0);
    c.oemsoftware = ReadInt(s, "COMMON/oemsoftware", 0);
    c.totalconnect = ReadInt(s, "COMMON/totalconnect", 1);
    c.simulatehotkey = ReadInt(s, "COMMON/simulatehotkey", 0);
    c.checkboard = ReadInt(s, "COMMON/checkboard", 0);
    c.PHD = ReadInt(s, "COMMON/PHD", 3);
    c.usesocket = ReadInt(s, "COMMON/usesocket", 0);
    c.filterrate = ReadInt(s, "COMMON/filterrate", 0);
    c.savelangtype = ReadInt(s, "COMMON/savelangtype", 1);
    c.multiirtest = ReadInt(s, "COMMON/multiirtest", 0);
    c.supportdorv = ReadInt(s, "COMMON/supportdorv", 0);
    c.lineartest = ReadInt(s, "COMMON/lineartest", 0);
    c.multiirbasic = ReadInt(s, "COMMON/multiirbasic", 500);
    c.multiirdiff = ReadInt(s, "COMMON/multiirdiff", 15);
    c.multiircompare = ReadInt(s, "COMMON/multiircompare", 33);
    c.showTouchMenu = ReadInt(s, "COMMON/showTouchMenu", 0);
    c.remotediagnose = ReadInt(s, "COMMON/remotediagnose", 1);
    c.config = ReadInt(s, "COMMON/config", 1);
    c.rover = ReadInt(s, "COMMON/rover", 1);
    c.hotkeymode = ReadInt(s, "COMMON/hotkeymode", 0);
    c.portable = ReadInt(s, "COMMON/portable", 0);
    c.needconnect = ReadInt(s, "COMMON/needconnect", 1);
    c.needcreateMD5 = ReadInt(s, "COMMON/needcreateMD5", 1);
    c.doubleclick = ReadInt(s, "COMMON/doubleclick", 1);
    c.rightclick = ReadInt(s, "COMMON/rightclick", 1);
    c.captest = ReadInt(s, "COMMON/captest", 0);
    c.slowsmoothLMD = ReadInt(s, "COMMON/slowsmoothLMD", 10);
    c.supportotherbrd = ReadInt(s, "COMMON/supportotherbrd", 0);
    c.supportMultiStylusPen = ReadInt(s, "COMMON/supportMultiStylusPen", 0);
    c.usemergemode = ReadInt(s, "COMMON/usemergemode", 0);
    c.enabletouch = ReadInt(s, "COMMON/enabletouch", 1);
    c.showlogdlg = ReadInt(s, "COMMON/showlogdlg", 1);
    c.doubleclicklevel = ReadInt(s, "COMMON/doubleclicklevel", 10);
    c.needconnect = 1;  // always 1 in memory, whatever the file says
}

// Every path is overwritten on each read, so a key removed from the file leaves an empty path and
// not the previous one. VazozAppPath is also what g_acHotkeyCustomedAppFullPath shows.
void ReadPathField(CIniFile& s) {
    CFGPATH& p = g_stCfgPath;
    ReadTextAlways(s, "PATH/appPath", p.appPath, sizeof(p.appPath));
    ReadTextAlways(s, "PATH/screenPath", p.screenPath, sizeof(p.screenPath));
    ReadTextAlways(s, "PATH/DunmarDriverPath", p.DunmarDriverPath, sizeof(p.DunmarDriverPath));
    ReadTextAlways(s, "PATH/MultiIRImgPath", p.MultiIRImgPath, sizeof(p.MultiIRImgPath));
    ReadTextAlways(s, "PATH/LightImgPath", p.LightImgPath, sizeof(p.LightImgPath));
    ReadTextAlways(s, "PATH/VazozAppPath", p.VazozAppPath, sizeof(p.VazozAppPath));
    ReadTextAlways(s, "PATH/cloudpath", p.cloudpath, sizeof(p.cloudpath));
    ReadTextAlways(s, "PATH/privateParmPath", p.privateParmPath, sizeof(p.privateParmPath));
}

// A default of -1 keeps "not in the file" distinct from a stored 0. An unreadable value still ends
// up as 0, as ReadInt does everywhere.
void ReadConnectionField(CIniFile& s) {
    g_stCfgConnection.boardType = ReadInt(s, "CONNECTION/boardType", -1);
    g_stCfgConnection.conntype = ReadInt(s, "CONNECTION/conntype", -1);
    g_stCfgConnection.port = ReadInt(s, "CONNECTION/port", -1);
    g_stCfgConnection.baud = ReadInt(s, "CONNECTION/baud", -1);
}

// Loads the coefficients and the board description. The numbers in the description drop to 0 when
// their keys are missing, while its three texts keep what they had.
void ReadEMIRParamField(CIniFile& s) {
    g_stCfgEMIRParam.emirtogether = ReadInt(s, "EMIRPARAM/emirtogether", 0);
    for (int i = 0; i < 8; ++i) {
        bool found = false;
        const QString v = s.Value(QStringLiteral("EMIRPARAM/posrate%1").arg(i), QString(), &found);
        const double d = found ? v.trimmed().toDouble() : 0.0;
        // Zero stands for "not given": a missing key, unreadable text and a stored 0 each select
        // the built-in entry of the same index. With posrate5 absent or 0 the result is -2.711368;
        // with posrate5 = 2.5 it is 2.5. The choice is made per entry, so a file may override just
        // one of the eight.
        g_afEM2IRPosRate[i] = (d == 0.0) ? g_afEM2IRPosRateBuiltIn[i] : static_cast<float>(d);
    }
    BOARDINFO& b = g_stEMIRBoardInfo;
    ReadTextIfSet(s, "EMIRPARAM/subtype", b.acSubType, sizeof(b.acSubType));
    ReadTextIfSet(s, "EMIRPARAM/serialnum", b.szSerialNum, sizeof(b.szSerialNum));
    ReadTextIfSet(s, "EMIRPARAM/bomno", b.acBomNo, sizeof(b.acBomNo));
    b.nExpressKey = ReadInt(s, "EMIRPARAM/expresskey", 0);
    b.nLeftHotkeyNum = ReadInt(s, "EMIRPARAM/lefthotkeynum", 0);
    b.nRightHotkeyNum = ReadInt(s, "EMIRPARAM/righthotkeynum", 0);
    b.nBottomHotkeyNum = ReadInt(s, "EMIRPARAM/bottomhotkeynum", 0);
    b.nHotkeyWidth = ReadInt(s, "EMIRPARAM/hotkeywidth", 0);
    b.nHotkeyHeight = ReadInt(s, "EMIRPARAM/hotkeyheight", 0);
    b.nHotkeyInterval = ReadInt(s, "EMIRPARAM/hotkeyinterval", 0);
}

void ReadBoardScreen1Field(CIniFile& s) { ReadBoardScreen(s, 0); }
void ReadBoardScreen2Field(CIniFile& s) { ReadBoardScreen(s, 1); }

// The defaults of 75, 14 and 1200 apply only to absent keys; an unreadable value turns the limit
// into 0.
void ReadLightTestField(CIniFile& s) {
    CFGLIGHTTEST& l = g_stCfgLightTest;
    l.lighttest = ReadInt(s, "LightTest/lighttest", 0);
    l.lightdata = ReadInt(s, "LightTest/lightdata", 0);
    l.minvaluepercent = ReadInt(s, "LightTest/minvaluepercent", 75);
    l.recvminangle = ReadInt(s, "LightTest/recvminangle", 14);
    l.sendminangle = ReadInt(s, "LightTest/sendminangle", 14);
    l.recvminvalue = ReadInt(s, "LightTest/recvminvalue", 1200);
    l.sendminvalue = ReadInt(s, "LightTest/sendminvalue", 1200);
}

// Reads one group and leaves the others as they are, without resetting anything first. A new group
// needs its reader added here, since an unlisted id is ignored silently.
void ReadCfgField(CIniFile& settings, int id) {
    switch (id) {
    case CFG_COMMON: ReadCommonField(settings); break;
    case CFG_PATH: ReadPathField(settings); break;
    case CFG_CONNECTION: ReadConnectionField(settings); break;
    case CFG_EMIRPARAM: ReadEMIRParamField(settings); break;
    case CFG_BOARDSCREEN1: ReadBoardScreen1Field(settings); break;
    case CFG_BOARDSCREEN2: ReadBoardScreen2Field(settings); break;
    case CFG_LIGHTTEST: ReadLightTestField(settings); break;
    default: break;  // ids without a section, and sections whose readers come with the settings store
    }
}

// Writes the values in use, so defaults and forced values show up as they took effect: needconnect
// appears as 1 after a COMMON read even if the file has 0. Paths, connection values and EMIRPARAM
// values are not printed.
void PutConfigInfoToLog() {
    const CFGCOMMON& c = g_stCfgCommon;
    const char* fn = "PutConfigInfoToLog";
    DebugLog(LOG_GUI, fn, 6, "\n");
    DebugLog(LOG_GUI, fn, 6, "  COMMON");
    // The table is kept by hand: a field added to ReadCommonField reaches the log only if it is
    // also listed here. Values are copied when the table is built, and the rows print in this
    // order; debuglevel comes from the logger's own variable.
    const struct { const char* name; int v; } common[] = {
        {"manufacture", c.manufacture}, {"release", c.release}, {"debuglevel", g_nDebugLevel.load()},
        {"hotkeytestpage", c.hotkeytestpage}, {"writeflash", c.writeflash}, {"readflash", c.readflash},
        {"frequencetimes", c.frequencetimes}, {"totalconnect", c.totalconnect}, {"howtostartapp", c.howtostartapp},
        {"oemboard", c.oemboard}, {"oemsoftware", c.oemsoftware}, {"threshold", c.threshold}, {"DUAL", c.DUAL},
        {"simulatehotkey", c.simulatehotkey}, {"checkboard", c.checkboard}, {"PHD", c.PHD},
        {"usesocket", c.usesocket}, {"filterrate", c.filterrate}, {"savelangtype", c.savelangtype},
        {"multiirtest", c.multiirtest}, {"supportdorv", c.supportdorv}, {"lineartest", c.lineartest},
        {"multiirbasic", c.multiirbasic}, {"multiirdiff", c.multiirdiff}, {"multiircompare", c.multiircompare},
        {"showTouchMenu", c.showTouchMenu}, {"remotediagnose", c.remotediagnose}, {"config", c.config},
        {"rover", c.rover}, {"hotkeymode", c.hotkeymode}, {"portable", c.portable}, {"needconnect", c.needconnect},
        {"needcreateMD5", c.needcreateMD5}, {"doubleclick", c.doubleclick}, {"rightclick", c.rightclick},
        {"captest", c.captest}, {"slowsmoothLMD", c.slowsmoothLMD}, {"supportotherbrd", c.supportotherbrd},
        {"supportMultiStylusPen", c.supportMultiStylusPen}, {"usemergemode", c.usemergemode},
        {"enabletouch", c.enabletouch}, {"showlogdlg", c.showlogdlg}, {"doubleclicklevel", c.doubleclicklevel},
    };
    for (const auto& e : common) DebugLog(LOG_GUI, fn, 6, "      %s:%d", e.name, e.v);
    DebugLog(LOG_GUI, fn, 6, "      ");
    DebugLog(LOG_GUI, fn, 6, "  LightTest");
    DebugLog(LOG_GUI, fn, 6, "      lighttest:%d", g_stCfgLightTest.lighttest);
    DebugLog(LOG_GUI, fn, 6, "      lightdata:%d", g_stCfgLightTest.lightdata);
    DebugLog(LOG_GUI, fn, 6, "      minvaluepercent:%d", g_stCfgLightTest.minvaluepercent);
    for (int n = 0; n < 2; ++n) {
        DebugLog(LOG_GUI, fn, 6, "  BoardScreen%d", n + 1);
        DebugLog(LOG_GUI, fn, 6, "      SN:%s", g_stBoardScr[n].SN);
        DebugLog(LOG_GUI, fn, 6, "      position:%d", g_stBoardScr[n].position);
    }
}

// Changes nothing on disk: it only logs the request, and only when UserDataType is 1 and mode is 0
// or 1. A null path is logged as an empty text, because passing null to %s is undefined.
void SetCfgDirAttr(const char* szPath, int mode) {
    extern int UserDataType;
    if (UserDataType != 1 || (mode != 0 && mode != 1)) return;
    // Hidden folders are a Windows attribute; a Linux folder's name decides it,
    // and the configpos.dat folder keeps the name its owner chose.
    DebugLog(LOG_GUI, "SetCfgDirAttr", 7, "folder %s stays as it is (mode %d)", szPath ? szPath : "", mode);
}
