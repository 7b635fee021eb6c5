#include "store/ServerConfig.h"

#include "store/CfgText.h"
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/Log.h"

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
BOARDPOSINFO g_stBoardPos[2] = {{{0}, 1}, {{0}, 2}};
BOARDPOSINFO g_stBoardScr[2];
BOARDCALINFO g_stBoardCalInfo[8];
BOARDCALINFO g_stAutoCalInfo[8];
APINFO g_stAPInfo;
BOARDINFO g_stEMIRBoardInfo;

const float g_afEM2IRPosRateBuiltIn[8] = {1.931526f, 0.014068f, -0.0f, -245.38925f,
                                          0.003991f, -2.711368f, -0.0f, 32849.546875f};
float g_afEM2IRPosRate[8] = {1.931526f, 0.014068f, -0.0f, -245.38925f, 0.003991f, -2.711368f, -0.0f, 32849.546875f};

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
char (&g_szAppPath)[CFG_PATH_SIZE] = g_stCfgPath.appPath;
char (&g_gui_szMultiIRImgPath)[CFG_PATH_SIZE] = g_stCfgPath.MultiIRImgPath;
char (&g_gui_szLightImgPath)[CFG_PATH_SIZE] = g_stCfgPath.LightImgPath;
char (&g_acHotkeyCustomedAppFullPath)[256] = g_stCfgPath.VazozAppPath;

namespace {
const char* kRead = "ReadCfgField";

// A value text as the readers take it: a decimal integer, anything else 0.
int IntOfText(const QString& v) {
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : 0;
}

int ReadInt(CIniFile& s, const char* key, int def) {
    bool found = false;
    const QString v = s.Value(QString::fromLatin1(key), QString(), &found);
    return found ? IntOfText(v) : def;
}

// A text that replaces its field whatever the file holds (missing = empty).
void ReadTextAlways(CIniFile& s, const char* key, char* field, size_t size) {
    CopyCfgText(field, size, s.Value(QString::fromLatin1(key)).toUtf8(), kRead, key);
}

// A text that keeps its field when the key is missing or empty.
void ReadTextIfSet(CIniFile& s, const char* key, char* field, size_t size) {
    const QByteArray v = s.Value(QString::fromLatin1(key)).toUtf8();
    if (v.isEmpty()) return;
    CopyCfgText(field, size, v, kRead, key);
}

// A stored (scrambled) password, descrambled into its field; missing = empty.
void ReadPassword(CIniFile& s, const char* key, char* field, size_t size) {
    const QByteArray stored = s.Value(QString::fromLatin1(key)).toUtf8();
    QByteArray clear(stored.size() + 1, '\0');
    DescrambleCfgPassword(stored.constData(), clear.data(), clear.size());
    CopyCfgText(field, size, QByteArray(clear.constData()), kRead, key);
}

// "00-1A-2B-3C-4D-5E" into six bytes; see ParseCfgMac.
void ReadMac(CIniFile& s, const char* key, unsigned char* mac) {
    ParseCfgMac(s.Value(QString::fromLatin1(key)), mac);
}

void ReadBoardScreen(CIniFile& s, int n) {
    char key[32];
    snprintf(key, sizeof(key), "BoardScreen%d/SN", n + 1);
    ReadTextIfSet(s, key, g_stBoardScr[n].SN, sizeof(g_stBoardScr[n].SN));
    snprintf(key, sizeof(key), "BoardScreen%d/position", n + 1);
    g_stBoardScr[n].position = ReadInt(s, key, 0);
}

// Class<n> / Auto<n> into a table of eight records, then the table dump.
void ReadCalTable(CIniFile& s, const char* section, BOARDCALINFO* table, const char* name, const char* nameLine) {
    char key[40];
    for (int n = 1; n <= 8; ++n) {
        BOARDCALINFO& e = table[n - 1];
        snprintf(key, sizeof(key), "%s%d/name", section, n);
        ReadTextIfSet(s, key, e.SN, sizeof(e.SN));
        DebugLog(LOG_GUI, kRead, 6, nameLine, e.SN);
        for (int i = 0; i < 17; ++i) {
            snprintf(key, sizeof(key), "%s%d/px%d", section, n, i);
            e.points[i].x = ReadInt(s, key, 0);
            snprintf(key, sizeof(key), "%s%d/py%d", section, n, i);
            e.points[i].y = ReadInt(s, key, 0);
        }
    }
    for (int n = 0; n < 8; ++n) {
        DebugLog(LOG_GUI, kRead, 8, "%s[%d].SN == %s", name, n, table[n].SN);
        for (int i = 0; i < 17; ++i) {
            DebugLog(LOG_GUI, kRead, 8, "%s[%d].points[%d].x == %d", name, n, i, table[n].points[i].x);
            DebugLog(LOG_GUI, kRead, 8, "%s[%d].points[%d].y == %d", name, n, i, table[n].points[i].y);
        }
    }
}

QString MacText(const unsigned char* mac) {
    char text[20];
    snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return QString::fromLatin1(text);
}

QString Text(const char* field) { return QString::fromUtf8(field); }

// The writers' store rule: a line stays as it stands whenever reading it back
// gives the value in memory, so a save writes only the keys whose value
// changed. Comments, unknown keys and sections, key case and order stay, and a
// line the reader interprets ("07", "0" for an automatic language, a rate in
// another spelling, a path longer than its field) is not re-spelled.

// An integer key; def is what the reader takes for a missing key.
void StoreInt(CIniFile& s, const char* key, int v, int def) {
    bool found = false;
    const QString text = s.Value(QString::fromLatin1(key), QString(), &found);
    const int back = found ? IntOfText(text) : def;
    if (back != v) s.SetValue(QString::fromLatin1(key), v);
}

// A text key read into a field of size bytes. A reader that keeps its field
// for a missing or empty key (ReadTextIfSet) reads back szKept, the field's
// value at start; otherwise szKept is nullptr and a missing key reads as "".
void StoreText(CIniFile& s, const char* key, const char* field, size_t size, const char* szKept = nullptr) {
    QByteArray back = CutUtf8(s.Value(QString::fromLatin1(key)).toUtf8(), size - 1);
    const int nul = back.indexOf('\0');
    if (nul >= 0) back.truncate(nul);
    if (back.isEmpty() && szKept) back = szKept;
    if (back != QByteArray(field)) s.SetValue(QString::fromLatin1(key), Text(field));
}

// The password lines of the settings log never show the password.
const char* Masked(const char* field) { return (field && field[0]) ? "********" : ""; }

QString ServerConfigPath(const char* folder) { return QString::fromLocal8Bit(folder) + "/serverconfig.dat"; }
}  // namespace

int ParseCfgMac(const QString& text, unsigned char* mac) {
    if (!mac) return -1;
    if (text.isEmpty()) return 0;  // no MAC in the file: the bytes stay as they are
    const QStringList parts = text.split('-');  // empty parts kept
    for (int i = 0; i < parts.size(); ++i) {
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
        mac[i] = static_cast<unsigned char>(v & 0xFF);
    }
    return 0;
}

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
    memset(g_stBoardPos, 0, sizeof(g_stBoardPos));
    g_stBoardPos[0].position = 1;
    g_stBoardPos[1].position = 2;
    memset(g_stBoardScr, 0, sizeof(g_stBoardScr));
    memset(g_stBoardCalInfo, 0, sizeof(g_stBoardCalInfo));
    memset(g_stAutoCalInfo, 0, sizeof(g_stAutoCalInfo));
    for (int i = 0; i < 8; ++i) g_stBoardCalInfo[i].seq = g_stAutoCalInfo[i].seq = -1;
    memset(&g_stAPInfo, 0, sizeof(g_stAPInfo));
    memset(&g_stEMIRBoardInfo, 0, sizeof(g_stEMIRBoardInfo));
    memcpy(g_afEM2IRPosRate, g_afEM2IRPosRateBuiltIn, sizeof(g_afEM2IRPosRate));
    memset(g_pCalibratePoints, 0, sizeof(g_pCalibratePoints));
}

// ---------------------------------------------------------------- readers

void ReadCommonField(CIniFile& s) {
    CFGCOMMON& c = g_stCfgCommon;
    c.release = ReadInt(s, "COMMON/release", 0);
    c.hotkeytestpage = ReadInt(s, "COMMON/hotkeytestpage", 0);
    c.writeflash = ReadInt(s, "COMMON/writeflash", 0);
    c.readflash = ReadInt(s, "COMMON/readflash", 0);
    c.threshold = ReadInt(s, "COMMON/threshold", 0);
    char key[40];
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
    // the writer stores these two; without reading them a save would put 0 over the file's values
    c.IEEE1 = ReadInt(s, "COMMON/IEEE1", 0);
    c.IEEE2 = ReadInt(s, "COMMON/IEEE2", 0);
    c.needconnect = 1;  // always 1 in memory, whatever the file says
}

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

void ReadHotkeySetField(CIniFile& s) {
    CFGHOTKEYSET& h = g_stCfgHotkeySet;
    h.hotkeyFlag = ReadInt(s, "HOTKEYSET/hotkeyflag", 1);
    h.expresskey = ReadInt(s, "HOTKEYSET/expresskey", 0);
    h.leftkey = ReadInt(s, "HOTKEYSET/leftkey", 0);
    h.rightkey = ReadInt(s, "HOTKEYSET/rightkey", 0);
    h.levelkey = ReadInt(s, "HOTKEYSET/levelkey", 0);
    h.height = ReadInt(s, "HOTKEYSET/height", 0);
    h.width = ReadInt(s, "HOTKEYSET/width", 0);
    h.interval = ReadInt(s, "HOTKEYSET/interval", 0);
}

void ReadScanSetField(CIniFile& s) {
    CFGSCANSET& c = g_stCfgScanSet;
    c.scantype = ReadInt(s, "SCANSET/scantype", 7);
    c.scanCom = (c.scantype >> 2) & 1;
    c.scanUsb = (c.scantype >> 1) & 1;
    c.scanHID = c.scantype & 1;
    c.com12 = ReadInt(s, "SCANSET/com12", 0);
    c.specialcom = ReadInt(s, "SCANSET/specialcom", 0);
    c.wireless = ReadInt(s, "SCANSET/wireless", 0);
    c.centralctrltype = ReadInt(s, "SCANSET/centralctrltype", 0);
    c.screentype = (c.centralctrltype >> 1) & 1;
    c.integratedMachineType = c.centralctrltype & 1;
}

void ReadConnectionField(CIniFile& s) {
    g_stCfgConnection.boardType = ReadInt(s, "CONNECTION/boardType", -1);
    g_stCfgConnection.conntype = ReadInt(s, "CONNECTION/conntype", -1);
    g_stCfgConnection.port = ReadInt(s, "CONNECTION/port", -1);
    g_stCfgConnection.baud = ReadInt(s, "CONNECTION/baud", -1);
}

void ReadIRParamField(CIniFile& s) {
    g_stCfgIRParam.showsetmenu = ReadInt(s, "IRPARAM/showsetmenu", 0);
    g_stCfgIRParam.LMD = ReadInt(s, "IRPARAM/LMD", 100);
    g_stCfgIRParam.WDD = ReadInt(s, "IRPARAM/WDD", 0);
}

void ReadPSParamField(CIniFile& s) {
    g_stCfgPSParam.threshold = ReadInt(s, "PSPARAM/threshold", 400);
}

void ReadEMParamField(CIniFile& s) { g_stCfgEMParam.LMD = ReadInt(s, "EMPARAM/LMD", 1); }

void ReadEMIRParamField(CIniFile& s) {
    g_stCfgEMIRParam.emirtogether = ReadInt(s, "EMIRPARAM/emirtogether", 0);
    for (int i = 0; i < 8; ++i) {
        bool found = false;
        const QString v = s.Value(QStringLiteral("EMIRPARAM/posrate%1").arg(i), QString(), &found);
        const double d = found ? v.trimmed().toDouble() : 0.0;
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

void ReadLanField(CIniFile& s) {
    LANINFO& l = g_stCfgLan;
    l.enableLan = ReadInt(s, "LAN/enableLan", 0);
    l.port = ReadInt(s, "LAN/port", 0);
    ReadTextIfSet(s, "LAN/IP", l.IP, sizeof(l.IP));
    l.FoundFlag = 0;
    ReadMac(s, "LAN/mac", l.mac);
}

void ReadDiagnoseField(CIniFile& s) {
    CFGDIAGNOSE& d = g_stCfgDiagnose;
    ReadTextAlways(s, "DIAGNOSE/email", d.email, sizeof(d.email));
    ReadTextAlways(s, "DIAGNOSE/sendemail", d.sendemail, sizeof(d.sendemail));
    ReadPassword(s, "DIAGNOSE/sendpwd", d.sendpwd, sizeof(d.sendpwd));
    ReadTextAlways(s, "DIAGNOSE/mailserver", d.mailserver, sizeof(d.mailserver));
}

void ReadBoardPositionField(CIniFile& s) {
    memset(g_stBoardPos, 0, sizeof(g_stBoardPos));
    g_stBoardPos[0].position = 1;
    g_stBoardPos[1].position = 2;
    ReadTextAlways(s, "BoardPosition/LeftSN", g_stBoardPos[0].SN, sizeof(g_stBoardPos[0].SN));
    ReadTextAlways(s, "BoardPosition/RightSN", g_stBoardPos[1].SN, sizeof(g_stBoardPos[1].SN));
}

void ReadBoardScreen1Field(CIniFile& s) { ReadBoardScreen(s, 0); }
void ReadBoardScreen2Field(CIniFile& s) { ReadBoardScreen(s, 1); }

void ReadAPField(CIniFile& s) {
    APINFO& a = g_stAPInfo;
    g_stCfgAP.showmenu = ReadInt(s, "AP/showmenu", 0);
    if (g_stCfgAP.showmenu == 2) {
        ReadTextIfSet(s, "AP/IP", a.IP, sizeof(a.IP));
        ReadTextIfSet(s, "AP/ssid", a.ssid, sizeof(a.ssid));
        ReadPassword(s, "AP/pwd", a.pwd, sizeof(a.pwd));
    }
    ReadTextIfSet(s, "AP/ndef", a.ndef, sizeof(a.ndef));
    ReadMac(s, "AP/mac", a.mac);
    ReadTextIfSet(s, "AP/interface", g_stCfgAP.szInterface, sizeof(g_stCfgAP.szInterface));
}

void ReadBoardClassField(CIniFile& s) {
    ReadCalTable(s, "Class", g_stBoardCalInfo, "g_stBoardCalInfo", "classname == %s");
}

void ReadAutoClassField(CIniFile& s) {
    ReadCalTable(s, "Auto", g_stAutoCalInfo, "g_stAutoCalInfo", "autoCal classname == %s");
}

void ReadCapParamField(CIniFile& s) {
    g_stCfgCapParam.sensivity = ReadInt(s, "CAPPARAM/sensivity", 0);
    g_stCfgCapParam.minthreshold = ReadInt(s, "CAPPARAM/minthreshold", 90);
    g_stCfgCapParam.maxthreshold = ReadInt(s, "CAPPARAM/maxthreshold", 240);
}

void ReadMTField(CIniFile& s) {
    CFGMT& m = g_stCfgMT;
    m.configduplicate = ReadInt(s, "MT/configduplicate", 0);
    m.showMTMenu = ReadInt(s, "MT/showMTMenu", 0);
    m.enableMT = ReadInt(s, "MT/enableMT", 0);
    m.mtpenpressure = ReadInt(s, "MT/mtpenpressure", 18000);
    m.mtpenwidth = ReadInt(s, "MT/mtpenwidth", 20);
    m.mtpenheight = ReadInt(s, "MT/mtpenheight", 20);
}

void ReadScreenResolutionField(CIniFile& s) {
    CFGSCREENRESOLUTION& r = g_stCfgScreenResolution;
    int num = ReadInt(s, "ScreenResolution/num", 0);
    if (num > CFG_MAX_RESOLUTION || num < 0) {
        DebugLog(LOG_GUI, kRead, 3, "  ScreenResolution/num %d is outside 0..%d, %d entries are read", num,
                 CFG_MAX_RESOLUTION, num < 0 ? 0 : CFG_MAX_RESOLUTION);
        num = num < 0 ? 0 : CFG_MAX_RESOLUTION;
    }
    r.num = num;
    for (int i = 1; i <= num; ++i) {
        const QString v = s.Value(QStringLiteral("ScreenResolution/resolution%1").arg(i));
        const QStringList parts = v.split('*');
        if (parts.size() != 2)
            DebugLog(LOG_GUI, kRead, 3, "  ScreenResolution/resolution%d (%s) is not width*height", i,
                     v.toUtf8().constData());
        r.resolution[i - 1].width = parts.value(0).trimmed().toInt();
        r.resolution[i - 1].height = parts.value(1).trimmed().toInt();
    }
}

void ReadTuioField(CIniFile& s) {
    CFGTUIO& t = g_stCfgTUIO;
    t.showtuiomenu = ReadInt(s, "TUIO/showtuiomenu", 0);
    t.enabletuio = ReadInt(s, "TUIO/enabletuio", 0);
    ReadTextIfSet(s, "TUIO/IP", t.IP, sizeof(t.IP));
    t.port = ReadInt(s, "TUIO/port", 0);
}

void ReadLedField(CIniFile& s) {
    g_stCfgLED.usebulk = ReadInt(s, "LED/usebulk", 1);
    g_stCfgLED.usepcbcfg = ReadInt(s, "LED/usepcbcfg", 1);
    ReadTextAlways(s, "LED/pcbcfgname", g_stCfgLED.pcbcfgname, sizeof(g_stCfgLED.pcbcfgname));
}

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

void ReadNoDriverCalibrateField(CIniFile& s) {
    g_stCfgNoDriverCalibrate.showmenu = ReadInt(s, "NoDriverCalibrate/showmenu", 0);
    g_stCfgNoDriverCalibrate.multiplevalue = ReadInt(s, "NoDriverCalibrate/multiplevalue", 4096);
}

void ReadProjectorField(CIniFile& s) { g_stCfgProjector.showmenu = ReadInt(s, "Projector/showmenu", 0); }
void ReadCalibrateParmField(CIniFile& s) { g_stCfgCalibrateParm.savePos = ReadInt(s, "CalibrateParm/savePos", 0); }
void ReadUpdateField(CIniFile& s) { g_stCfgUpdate.enableupdate = ReadInt(s, "UPDATE/enableupdate", 0); }

void ReadSmartPenField(CIniFile& s) {
    CFGSMARTPEN& p = g_stCfgSmartPen;
    p.scan = ReadInt(s, "SMARTPEN/scan", 0);
    p.PenFuction = ReadInt(s, "SMARTPEN/PenFuction", 0);
    p.DevCtrlChoose = ReadInt(s, "SMARTPEN/DevCtrlChoose", 0);
    p.SystemFuction = ReadInt(s, "SMARTPEN/SystemFuction", 0);
    p.PPTFuction = ReadInt(s, "SMARTPEN/PPTFuction", 0);
    p.WriteSoft = ReadInt(s, "SMARTPEN/WriteSoft", 0);
    p.Pad = ReadInt(s, "SMARTPEN/Pad", 0);
    p.AIO = ReadInt(s, "SMARTPEN/AIO", 0);
    ReadTextIfSet(s, "SMARTPEN/DrawProgram", p.DrawProgram, sizeof(p.DrawProgram));
}

void ReadImccField(CIniFile& s) { g_stCfgImcc.showmenu = ReadInt(s, "Imcc/showmenu", 0); }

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

// ---------------------------------------------------------------- writers

void SaveCommonField(CIniFile& s) {
    const CFGCOMMON& c = g_stCfgCommon;
    // COMMON/needconnect is 1 in memory whatever its line holds (the reader
    // forces it), so reading any line back gives the value: it is never written.
    const struct { const char* key; int v; int def; } keys[] = {
        {"COMMON/manufacture", c.manufacture, 1}, {"COMMON/release", c.release, 0},
        {"COMMON/debuglevel", g_nDebugLevel.load(), 0}, {"COMMON/hotkeytestpage", c.hotkeytestpage, 0},
        {"COMMON/writeflash", c.writeflash, 0}, {"COMMON/readflash", c.readflash, 0},
        {"COMMON/frequencetimes", c.frequencetimes, 1}, {"COMMON/totalconnect", c.totalconnect, 1},
        {"COMMON/howtostartapp", c.howtostartapp, 1}, {"COMMON/oemboard", c.oemboard, 0},
        {"COMMON/oemsoftware", c.oemsoftware, 0}, {"COMMON/threshold", c.threshold, 0},
        {"COMMON/IEEE1", c.IEEE1, 0}, {"COMMON/IEEE2", c.IEEE2, 0}, {"COMMON/DUAL", c.DUAL, 0},
        {"COMMON/simulatehotkey", c.simulatehotkey, 0}, {"COMMON/checkboard", c.checkboard, 0},
        {"COMMON/PHD", c.PHD, 3}, {"COMMON/usesocket", c.usesocket, 0}, {"COMMON/filterrate", c.filterrate, 0},
        {"COMMON/savelangtype", c.savelangtype, 1}, {"COMMON/multiirtest", c.multiirtest, 0},
        {"COMMON/supportdorv", c.supportdorv, 0}, {"COMMON/lineartest", c.lineartest, 0},
        {"COMMON/remotediagnose", c.remotediagnose, 1}, {"COMMON/config", c.config, 1},
        {"COMMON/rover", c.rover, 1}, {"COMMON/hotkeymode", c.hotkeymode, 0}, {"COMMON/portable", c.portable, 0},
        {"COMMON/needcreateMD5", c.needcreateMD5, 1}, {"COMMON/doubleclick", c.doubleclick, 1},
        {"COMMON/rightclick", c.rightclick, 1}, {"COMMON/captest", c.captest, 0},
        {"COMMON/slowsmoothLMD", c.slowsmoothLMD, 10}, {"COMMON/supportMultiStylusPen", c.supportMultiStylusPen, 0},
        {"COMMON/usemergemode", c.usemergemode, 0}, {"COMMON/enabletouch", c.enabletouch, 1},
    };
    for (const auto& k : keys) StoreInt(s, k.key, k.v, k.def);
}

void SavePathField(CIniFile& s) {
    const CFGPATH& p = g_stCfgPath;
    StoreText(s, "PATH/appPath", p.appPath, sizeof(p.appPath));
    StoreText(s, "PATH/screenPath", p.screenPath, sizeof(p.screenPath));
    StoreText(s, "PATH/cloudpath", p.cloudpath, sizeof(p.cloudpath));
    StoreText(s, "PATH/DunmarDriverPath", p.DunmarDriverPath, sizeof(p.DunmarDriverPath));
    StoreText(s, "PATH/VazozAppPath", p.VazozAppPath, sizeof(p.VazozAppPath));
}

void SaveHotkeySetField(CIniFile& s) {
    const CFGHOTKEYSET& h = g_stCfgHotkeySet;
    StoreInt(s, "HOTKEYSET/hotkeyflag", h.hotkeyFlag, 1);
    StoreInt(s, "HOTKEYSET/expresskey", h.expresskey, 0);
    StoreInt(s, "HOTKEYSET/leftkey", h.leftkey, 0);
    StoreInt(s, "HOTKEYSET/rightkey", h.rightkey, 0);
    StoreInt(s, "HOTKEYSET/levelkey", h.levelkey, 0);
    StoreInt(s, "HOTKEYSET/height", h.height, 0);
    StoreInt(s, "HOTKEYSET/width", h.width, 0);
    StoreInt(s, "HOTKEYSET/interval", h.interval, 0);
}

void SaveScanSetField(CIniFile& s) {
    const CFGSCANSET& c = g_stCfgScanSet;
    StoreInt(s, "SCANSET/scantype", c.scantype, 7);
    StoreInt(s, "SCANSET/com12", c.com12, 0);
    StoreInt(s, "SCANSET/specialcom", c.specialcom, 0);
    StoreInt(s, "SCANSET/wireless", c.wireless, 0);
    StoreInt(s, "SCANSET/centralctrltype", c.centralctrltype, 0);
}

void SaveLanguageField(CIniFile& s) {
    // Read back as start-up reads it: missing is 1, 0 the language of the
    // system's country (an automatic 0 stays 0 while that is the language in use).
    bool found = false;
    const QString text = s.Value(QStringLiteral("LANGUAGE/Langtype"), QString(), &found);
    int back = found ? IntOfText(text) : 1;
    if (back == 0) back = LanguageForCountry(QLocale::system().country(), nullptr);
    if (back != g_nLanguage) s.SetValue(QStringLiteral("LANGUAGE/Langtype"), g_nLanguage);
}
void SaveIRParamField(CIniFile& s) {
    StoreInt(s, "IRPARAM/LMD", g_stCfgIRParam.LMD, 100);
    StoreInt(s, "IRPARAM/WDD", g_stCfgIRParam.WDD, 0);
}
void SavePSParamField(CIniFile& s) { StoreInt(s, "PSPARAM/threshold", g_stCfgPSParam.threshold, 400); }
void SaveEMParamField(CIniFile& s) { StoreInt(s, "EMPARAM/LMD", g_stCfgEMParam.LMD, 1); }

void SaveEMIRParamField(CIniFile& s) {
    StoreInt(s, "EMIRPARAM/emirtogether", g_stCfgEMIRParam.emirtogether, 0);
    for (int i = 0; i < 8; ++i) {
        const double v = g_afEM2IRPosRate[i];
        DebugLog(LOG_GUI, "SaveEMIRParamField", 6, "g_afEM2IRPosRate[%d] == %f", i, v);
        // Read back as the reader does: missing or 0 is the built-in rate.
        const QString key = QStringLiteral("EMIRPARAM/posrate%1").arg(i);
        bool found = false;
        const QString text = s.Value(key, QString(), &found);
        const double d = found ? text.trimmed().toDouble() : 0.0;
        const float back = (!found || d == 0.0) ? g_afEM2IRPosRateBuiltIn[i] : static_cast<float>(d);
        // Nine significant digits read back as the same float.
        if (back != g_afEM2IRPosRate[i]) s.SetValue(key, QString::number(v, 'g', 9));
    }
}

void SaveCapParamField(CIniFile& s) { StoreInt(s, "CAPPARAM/sensivity", g_stCfgCapParam.sensivity, 0); }
void SaveAPField(CIniFile& s) { StoreInt(s, "AP/showmenu", g_stCfgAP.showmenu, 0); }

void SaveLanField(CIniFile& s) {
    StoreInt(s, "LAN/enableLan", g_stCfgLan.enableLan, 0);
    StoreInt(s, "LAN/port", g_stCfgLan.port, 0);
    StoreText(s, "LAN/IP", g_stCfgLan.IP, sizeof(g_stCfgLan.IP), LANINFO().IP);
    // read back over the bytes a start begins with, as ReadMac does
    unsigned char back[6];
    memcpy(back, LANINFO().mac, sizeof(back));
    ParseCfgMac(s.Value(QStringLiteral("LAN/mac")), back);
    if (memcmp(back, g_stCfgLan.mac, sizeof(back)) != 0) s.SetValue(QStringLiteral("LAN/mac"), MacText(g_stCfgLan.mac));
}

void SaveMTField(CIniFile& s) {
    const CFGMT& m = g_stCfgMT;
    StoreInt(s, "MT/configduplicate", m.configduplicate, 0);
    StoreInt(s, "MT/showMTMenu", m.showMTMenu, 0);
    StoreInt(s, "MT/enableMT", m.enableMT, 0);
    StoreInt(s, "MT/mtpenpressure", m.mtpenpressure, 18000);
    StoreInt(s, "MT/mtpenwidth", m.mtpenwidth, 20);
    StoreInt(s, "MT/mtpenheight", m.mtpenheight, 20);
}

void SaveTuioField(CIniFile& s) {
    StoreInt(s, "TUIO/enabletuio", g_stCfgTUIO.enabletuio, 0);
    StoreText(s, "TUIO/IP", g_stCfgTUIO.IP, sizeof(g_stCfgTUIO.IP), CFGTUIO().IP);
    StoreInt(s, "TUIO/port", g_stCfgTUIO.port, 0);
}

void SaveLedField(CIniFile& s) {
    StoreInt(s, "LED/usebulk", g_stCfgLED.usebulk, 1);
    StoreInt(s, "LED/usepcbcfg", g_stCfgLED.usepcbcfg, 1);
    StoreText(s, "LED/pcbcfgname", g_stCfgLED.pcbcfgname, sizeof(g_stCfgLED.pcbcfgname));
}

void SaveLightTestField(CIniFile& s) {
    StoreInt(s, "LightTest/lighttest", g_stCfgLightTest.lighttest, 0);
    StoreInt(s, "LightTest/lightdata", g_stCfgLightTest.lightdata, 0);
    StoreInt(s, "LightTest/minvaluepercent", g_stCfgLightTest.minvaluepercent, 75);
}

void SaveNoDriverCalibrateField(CIniFile& s) {
    StoreInt(s, "NoDriverCalibrate/showMenu", g_stCfgNoDriverCalibrate.showmenu, 0);
    StoreInt(s, "NoDriverCalibrate/multiplevalue", g_stCfgNoDriverCalibrate.multiplevalue, 4096);
}

void SaveProjectorField(CIniFile& s) { StoreInt(s, "Projector/showMenu", g_stCfgProjector.showmenu, 0); }
void SaveCalibrateParmField(CIniFile& s) { StoreInt(s, "CalibrateParm/savePos", g_stCfgCalibrateParm.savePos, 0); }
void SaveUpdateField(CIniFile& s) { StoreInt(s, "UPDATE/enableupdate", g_stCfgUpdate.enableupdate, 0); }

void SaveSmartPenField(CIniFile& s) {
    const CFGSMARTPEN& p = g_stCfgSmartPen;
    StoreInt(s, "SMARTPEN/scan", p.scan, 0);
    StoreInt(s, "SMARTPEN/PenFuction", p.PenFuction, 0);
    StoreInt(s, "SMARTPEN/DevCtrlChoose", p.DevCtrlChoose, 0);
    StoreInt(s, "SMARTPEN/SystemFuction", p.SystemFuction, 0);
    StoreInt(s, "SMARTPEN/PPTFuction", p.PPTFuction, 0);
    StoreInt(s, "SMARTPEN/WriteSoft", p.WriteSoft, 0);
    StoreInt(s, "SMARTPEN/Pad", p.Pad, 0);
    StoreInt(s, "SMARTPEN/AIO", p.AIO, 0);
}

void SaveImccField(CIniFile& s) { StoreInt(s, "Imcc/showMenu", g_stCfgImcc.showmenu, 0); }

int SaveConfigToFile() {
    const char* fn = "SaveConfigToFile";
    const QString path = ServerConfigPath(g_szConfigPath);
    const QByteArray local = path.toLocal8Bit();
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "%s not exits", local.constData());
        return -1;
    }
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
    const bool ok = s.Sync();
    SetCfgDirAttr(g_szConfigPath, 1);
    if (!ok) {
        DebugLog(LOG_GUI, fn, 3, "write %s failed, the settings are not saved", local.constData());
        return 1;
    }
    return 0;
}

int ReadDefaultCfgValue() {
    const char* fn = "ReadDefaultCfgValue";
    const QString path = QString::fromLocal8Bit(g_szProgramDir) + "/Config/serverconfig.dat";
    const QByteArray local = path.toLocal8Bit();
    DebugLog(LOG_GUI, fn, 6, "  default serverconfig.dat full path:%s", local.constData());
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 6, "  file:%s not exists", local.constData());
        return -1;
    }
    const int lang = GetConfigValue("LANGUAGE/Langtype", local.constData());
    if (lang == -100)
        g_nLanguage = 1;
    else if (lang == 0)
        SetLanguage();
    else
        g_nLanguage = lang;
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
    PutConfigInfoToLog();
    return 0;
}

// ---------------------------------------------------------------- settings log

void PutConfigInfoToLog() {
    const char* fn = "PutConfigInfoToLog";
#define L(...) DebugLog(LOG_GUI, fn, 6, __VA_ARGS__)
    auto I = [fn](const char* name, int v) { DebugLog(LOG_GUI, fn, 6, "      %s:%d", name, v); };
    auto S = [fn](const char* name, const char* v) { DebugLog(LOG_GUI, fn, 6, "      %s:%s", name, v); };
    const CFGCOMMON& c = g_stCfgCommon;
    L("\n");
    L("  COMMON");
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
    for (const auto& e : common) I(e.name, e.v);
    L("      ");

    L("  LightTest");
    I("lighttest", g_stCfgLightTest.lighttest);
    I("lightdata", g_stCfgLightTest.lightdata);
    I("minvaluepercent", g_stCfgLightTest.minvaluepercent);

    const CFGMT& m = g_stCfgMT;
    L("  MT");
    I("configduplicate", m.configduplicate);
    I("showMTMenu", m.showMTMenu);
    I("enableMT", m.enableMT);
    I("mtpenpressure", m.mtpenpressure);
    I("mepenwidth", m.mtpenwidth);
    I("mtpenheight", m.mtpenheight);

    L("  TUIO");
    I("showtuiomenu", g_stCfgTUIO.showtuiomenu);
    I("enabletuio", g_stCfgTUIO.enabletuio);
    S("IP", g_stCfgTUIO.IP);
    I("port", g_stCfgTUIO.port);

    const CFGSCREENRESOLUTION& r = g_stCfgScreenResolution;
    L("  ScreenResolution");
    I("num", r.num);
    for (int i = 1; i <= r.num && i <= CFG_MAX_RESOLUTION; ++i) {
        char line[64];
        snprintf(line, sizeof(line), "resolution%d=%d*%d", i, r.resolution[i - 1].width, r.resolution[i - 1].height);
        L("      %s", line);
    }

    const CFGPATH& p = g_stCfgPath;
    L("  PATH");
    S("appPath", p.appPath);
    S("DunmarDriverPath", p.DunmarDriverPath);
    S("MultiIRImgPath", p.MultiIRImgPath);
    S("LightImgPath", p.LightImgPath);
    S("VazozAppPath", p.VazozAppPath);
    S("cloudpath", p.cloudpath);

    const CFGHOTKEYSET& h = g_stCfgHotkeySet;
    L("  HOTKEYSET");
    I("hotkeyflag", h.hotkeyFlag);
    I("expresskey", h.expresskey);
    I("leftkey", h.leftkey);
    I("rightkey", h.rightkey);
    I("levelkey", h.levelkey);
    I("height", h.height);
    I("width", h.width);
    I("interval", h.interval);

    const CFGSCANSET& sc = g_stCfgScanSet;
    L("  SCANSET");
    I("scantype", sc.scantype);
    I("scanCom", sc.scanCom);
    I("scanUsb", sc.scanUsb);
    I("scanHID", sc.scanHID);
    I("com12", sc.com12);
    I("specialcom", sc.specialcom);
    I("wireless", sc.wireless);
    I("screentype", sc.screentype);
    I("integratedMachineType", sc.integratedMachineType);

    L("  CONNECTION");
    I("boardType", g_stCfgConnection.boardType);
    I("conntype", g_stCfgConnection.conntype);
    I("port", g_stCfgConnection.port);
    I("baud", g_stCfgConnection.baud);

    L("  LANGUAGE");
    I("Langtype", g_nLanguage);

    L("  IRPARAM");
    I("showsetmenu", g_stCfgIRParam.showsetmenu);
    I("LMD", g_stCfgIRParam.LMD);
    I("WDD", g_stCfgIRParam.WDD);
    L("  PSPARAM");
    I("threshold", g_stCfgPSParam.threshold);
    L("  EMPARAM");
    I("LMD", g_stCfgEMParam.LMD);

    const BOARDINFO& b = g_stEMIRBoardInfo;
    L("  EMIRPARAM");
    I("emirtogether", g_stCfgEMIRParam.emirtogether);
    for (int i = 0; i < 8; ++i) L("      posrate%d:%f", i, static_cast<double>(g_afEM2IRPosRate[i]));
    // The record's texts are zero-terminated within their fields by the readers.
    S("subtype", QByteArray(b.acSubType, static_cast<int>(strnlen(b.acSubType, sizeof(b.acSubType)))).constData());
    S("serialnum",
      QByteArray(b.szSerialNum, static_cast<int>(strnlen(b.szSerialNum, sizeof(b.szSerialNum)))).constData());
    S("bomno", QByteArray(b.acBomNo, static_cast<int>(strnlen(b.acBomNo, sizeof(b.acBomNo)))).constData());
    I("expresskey", b.nExpressKey);
    I("lefthotkeynum", b.nLeftHotkeyNum);
    I("righthotkeynum", b.nRightHotkeyNum);
    I("bottomhotkeynum", b.nBottomHotkeyNum);
    I("hotkeywidth", b.nHotkeyWidth);
    I("hotkeyheight", b.nHotkeyHeight);
    I("hotkeyinterval", b.nHotkeyInterval);

    L("  LAN");
    I("enableLan", g_stCfgLan.enableLan);
    I("port", g_stCfgLan.port);
    S("IP", g_stCfgLan.IP);
    I("FoundFlag", g_stCfgLan.FoundFlag);
    S("mac", MacText(g_stCfgLan.mac).toLatin1().constData());

    L("  DIAGNOSE");
    S("email", g_stCfgDiagnose.email);
    S("sendemail", g_stCfgDiagnose.sendemail);
    S("sendpwd", Masked(g_stCfgDiagnose.sendpwd));
    S("mailserver", g_stCfgDiagnose.mailserver);

    L("  BoardPositon");
    S("LeftSN", g_stBoardPos[0].SN);
    S("RightSN", g_stBoardPos[1].SN);

    for (int n = 0; n < 2; ++n) {
        L("  BoardScreen%d", n + 1);
        S("SN", g_stBoardScr[n].SN);
        I("position", g_stBoardScr[n].position);
    }

    const APINFO& a = g_stAPInfo;
    L("  AP");
    I("showmenu", g_stCfgAP.showmenu);
    S("localip", a.IP);
    S("mac", MacText(a.mac).toLatin1().constData());
    S("SSID", a.ssid);
    S("pwd", Masked(a.pwd));
    S("apip", a.apip);
    S("ndef", a.ndef);

    L("  CAPPARAM");
    I("sensivity", g_stCfgCapParam.sensivity);
    I("minthreshold", g_stCfgCapParam.minthreshold);
    I("maxthreshold", g_stCfgCapParam.maxthreshold);

    L("  LED");
    I("usebulk", g_stCfgLED.usebulk);
    I("usepcbcfg", g_stCfgLED.usepcbcfg);
    S("pcbcfgname", g_stCfgLED.pcbcfgname);

    L("  NoDriverCalibrate");
    I("showMenu", g_stCfgNoDriverCalibrate.showmenu);
    I("multiplevalue", g_stCfgNoDriverCalibrate.multiplevalue);
    L("  Projector");
    I("showMenu", g_stCfgProjector.showmenu);
    L("  Imcc");
    I("showMenu", g_stCfgImcc.showmenu);
    L("  CalibrateParm");
    I("savePos", g_stCfgCalibrateParm.savePos);

    for (int slot = 0; slot < 6; ++slot)
        for (int i = 0; i < 17; ++i)
            DebugLog(LOG_GUI, fn, 7, "MainWindow(g_pCalibratePoints[%d][%d].x=%6d,    g_pCalibratePoints[%d][%d].y=%6d)!!!!",
                     slot, i, g_pCalibratePoints[slot][i].x, slot, i, g_pCalibratePoints[slot][i].y);
#undef L
}

void SetCfgDirAttr(const char* szPath, int mode) {
    if (UserDataType != 1 || (mode != 0 && mode != 1)) return;
    // Hidden folders are a Windows attribute; a Linux folder's name decides it,
    // and the configpos.dat folder keeps the name its owner chose.
    DebugLog(LOG_GUI, "SetCfgDirAttr", 7, "folder %s stays as it is (mode %d)", szPath ? szPath : "", mode);
}
