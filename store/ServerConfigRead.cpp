// The section readers of serverconfig.dat: one per section, each filling its
// record in memory and nothing else.
#include "store/ServerConfig.h"

#include "store/CfgText.h"
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfigKeys.h"

#include <QStringList>
#include <cstdio>
#include <cstring>

using namespace cfgkey;

namespace {
// Copies the settings from an open CIniFile into the global records, one function per section or
// group of numbered sections. Keys are "section/name" paths, and the helpers in cfgkey decide what
// a missing key means: ReadInt takes the given default, ReadTextAlways empties the field, and
// ReadTextIfSet keeps what the field held. That choice matters on a second read and has to agree
// with the def and szKept the writers pass to StoreInt and StoreText, or a save misjudges which
// keys changed. No reader uses a record filled by another, so they can run in any order.
void ReadBoardScreen(CIniFile& s, int n) {
    char key[32];
    // n is the array index, the file counts from 1: n = 0 reads BoardScreen1/SN. The same buffer
    // is reused for the position key, so each key must be used before the next one is built.
    snprintf(key, sizeof(key), "BoardScreen%d/SN", n + 1);
    ReadTextIfSet(s, key, g_stBoardScr[n].SN, sizeof(g_stBoardScr[n].SN));
    snprintf(key, sizeof(key), "BoardScreen%d/position", n + 1);
    g_stBoardScr[n].position = ReadInt(s, key, 0);
}

// Class<n> / Auto<n> into a table of eight records, then the table dump.
void ReadCalTable(CIniFile& s, const char* section, BOARDCALINFO* table, const char* name, const char* nameLine) {
    // Large enough for the longest key the two callers produce, such as "Class8/px16".
    char key[40];
    for (int n = 1; n <= 8; ++n) {
        BOARDCALINFO& e = table[n - 1];
        snprintf(key, sizeof(key), "%s%d/name", section, n);
        // A missing name keeps the name already in the table, while missing points below become 0.
        // After a second read a record can therefore hold an old name with zeroed points.
        ReadTextIfSet(s, key, e.SN, sizeof(e.SN));
        // nameLine is used as the format itself, so a caller must pass a text with exactly one %s.
        DebugLog(LOG_GUI, kRead, 6, nameLine, e.SN);
        for (int i = 0; i < 17; ++i) {
            snprintf(key, sizeof(key), "%s%d/px%d", section, n, i);
            e.points[i].x = ReadInt(s, key, 0);
            snprintf(key, sizeof(key), "%s%d/py%d", section, n, i);
            e.points[i].y = ReadInt(s, key, 0);
        }
    }
    // The dump is a second pass at level 8, so it shows the finished table. It writes 280 lines: 8
    // names plus 8 * 17 points with two coordinates each.
    for (int n = 0; n < 8; ++n) {
        DebugLog(LOG_GUI, kRead, 8, "%s[%d].SN == %s", name, n, table[n].SN);
        for (int i = 0; i < 17; ++i) {
            DebugLog(LOG_GUI, kRead, 8, "%s[%d].points[%d].x == %d", name, n, i, table[n].points[i].x);
            DebugLog(LOG_GUI, kRead, 8, "%s[%d].points[%d].y == %d", name, n, i, table[n].points[i].y);
        }
    }
}
}  // namespace

// Fills the COMMON record and also the calibration points, which live in their own sections
// PointInfo0 to PointInfo5. Defaults apply to missing keys alone: without multiirbasic the value
// is 500, but a line such as "multiirbasic=abc" gives 0, because IntOfText turns unreadable text
// into 0.
void ReadCommonField(CIniFile& s) {
    CFGCOMMON& c = g_stCfgCommon;
    c.release = ReadInt(s, "COMMON/release", 0);
    c.hotkeytestpage = ReadInt(s, "COMMON/hotkeytestpage", 0);
    c.writeflash = ReadInt(s, "COMMON/writeflash", 0);
    c.readflash = ReadInt(s, "COMMON/readflash", 0);
    c.threshold = ReadInt(s, "COMMON/threshold", 0);
    char key[40];
    // Slots are numbered from 0 in the file as well, unlike the Class and Auto sections, which
    // start at 1. A missing coordinate becomes 0, so no point survives from an earlier read.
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
    // Has to stay below the needconnect read above, which would otherwise overwrite it.
    c.needconnect = 1;  // always 1 in memory, whatever the file says
}

// Every path is replaced on each read, so removing a key from the file clears its path in memory.
// sizeof gives the field's capacity here because the fields are arrays; with a pointer it would
// give the pointer's size.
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

// hotkeyFlag is 1 when its key is missing, the other values are 0.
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
    // scantype is a bit mask: 4 sets scanCom, 2 scanUsb and 1 scanHID. A value of 5 gives 1, 0, 1,
    // and the default 7 sets all three. The flags are computed once here, so code that changes
    // scantype later must update them too.
    c.scanCom = (c.scantype >> 2) & 1;
    c.scanUsb = (c.scantype >> 1) & 1;
    c.scanHID = c.scantype & 1;
    c.com12 = ReadInt(s, "SCANSET/com12", 0);
    c.specialcom = ReadInt(s, "SCANSET/specialcom", 0);
    c.wireless = ReadInt(s, "SCANSET/wireless", 0);
    c.centralctrltype = ReadInt(s, "SCANSET/centralctrltype", 0);
    // centralctrltype is split the same way, with 2 for screentype and 1 for
    // integratedMachineType: a value of 2 gives 1 and 0. Higher bits stay in centralctrltype but
    // reach neither flag.
    c.screentype = (c.centralctrltype >> 1) & 1;
    c.integratedMachineType = c.centralctrltype & 1;
}

// The default -1 keeps a missing key apart from a stored 0. A key with unreadable text still reads
// as 0, not -1.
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

// The key name LMD also exists in IRPARAM, but the two are separate settings with their own
// defaults, 1 here and 100 there.
void ReadEMParamField(CIniFile& s) { g_stCfgEMParam.LMD = ReadInt(s, "EMPARAM/LMD", 1); }

void ReadEMIRParamField(CIniFile& s) {
    g_stCfgEMIRParam.emirtogether = ReadInt(s, "EMIRPARAM/emirtogether", 0);
    for (int i = 0; i < 8; ++i) {
        bool found = false;
        // Rates are fractions, so the text is fetched directly instead of through ReadInt, which
        // would turn "0.85" into 0.
        const QString v = s.Value(QStringLiteral("EMIRPARAM/posrate%1").arg(i), QString(), &found);
        const double d = found ? v.trimmed().toDouble() : 0.0;
        g_afEM2IRPosRate[i] = (d == 0.0) ? g_afEM2IRPosRateBuiltIn[i] : static_cast<float>(d);
    }
    BOARDINFO& b = g_stEMIRBoardInfo;
    // The three texts keep their old contents when the key is missing or empty, while the numbers
    // after them fall back to 0.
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
    // Not a file setting: each read clears it, so a result found earlier does not outlive a
    // reload.
    l.FoundFlag = 0;
    // The helper gets a bare pointer without a size, so the field must have room for six bytes.
    ReadMac(s, "LAN/mac", l.mac);
}

void ReadDiagnoseField(CIniFile& s) {
    CFGDIAGNOSE& d = g_stCfgDiagnose;
    ReadTextAlways(s, "DIAGNOSE/email", d.email, sizeof(d.email));
    ReadTextAlways(s, "DIAGNOSE/sendemail", d.sendemail, sizeof(d.sendemail));
    // The file holds the scrambled form and the record the clear one, so anything that prints this
    // field has to go through Masked as the settings log does.
    ReadPassword(s, "DIAGNOSE/sendpwd", d.sendpwd, sizeof(d.sendpwd));
    ReadTextAlways(s, "DIAGNOSE/mailserver", d.mailserver, sizeof(d.mailserver));
}

void ReadBoardPositionField(CIniFile& s) {
    // The records are wiped before the positions are set; the other way round the memset would
    // erase them. The positions 1 for left and 2 for right are fixed here and do not come from the
    // file.
    memset(g_stBoardPos, 0, sizeof(g_stBoardPos));
    g_stBoardPos[0].position = 1;
    g_stBoardPos[1].position = 2;
    ReadTextAlways(s, "BoardPosition/LeftSN", g_stBoardPos[0].SN, sizeof(g_stBoardPos[0].SN));
    ReadTextAlways(s, "BoardPosition/RightSN", g_stBoardPos[1].SN, sizeof(g_stBoardPos[1].SN));
}

// The section readers take just the file, so these two wrappers bind the index: 0 for BoardScreen1
// and 1 for BoardScreen2.
void ReadBoardScreen1Field(CIniFile& s) { ReadBoardScreen(s, 0); }
void ReadBoardScreen2Field(CIniFile& s) { ReadBoardScreen(s, 1); }

void ReadAPField(CIniFile& s) {
    APINFO& a = g_stAPInfo;
    g_stCfgAP.showmenu = ReadInt(s, "AP/showmenu", 0);
    // With any other showmenu the IP, SSID and password in memory are left alone, even when the
    // file has them. Inside the block a missing pwd empties the password, whereas a missing IP or
    // ssid keeps the old text.
    if (g_stCfgAP.showmenu == 2) {
        ReadTextIfSet(s, "AP/IP", a.IP, sizeof(a.IP));
        ReadTextIfSet(s, "AP/ssid", a.ssid, sizeof(a.ssid));
        ReadPassword(s, "AP/pwd", a.pwd, sizeof(a.pwd));
    }
    // The remaining keys are read whatever showmenu is.
    ReadTextIfSet(s, "AP/ndef", a.ndef, sizeof(a.ndef));
    ReadMac(s, "AP/mac", a.mac);
    ReadTextIfSet(s, "AP/interface", g_stCfgAP.szInterface, sizeof(g_stCfgAP.szInterface));
}

// Reads the sections Class1 to Class8; ReadAutoClassField does the same for Auto1 to Auto8 with
// its own table.
void ReadBoardClassField(CIniFile& s) {
    ReadCalTable(s, "Class", g_stBoardCalInfo, "g_stBoardCalInfo", "classname == %s");
}

void ReadAutoClassField(CIniFile& s) {
    ReadCalTable(s, "Auto", g_stAutoCalInfo, "g_stAutoCalInfo", "autoCal classname == %s");
}

// The two limits default independently: a file with just minthreshold=120 gives 120 and 240.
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
    // An out-of-range count is logged and clamped, since it drives the loop that writes into the
    // fixed array. For example, -3 becomes 0 and no entry is read, and a count that is too large
    // becomes CFG_MAX_RESOLUTION.
    if (num > CFG_MAX_RESOLUTION || num < 0) {
        DebugLog(LOG_GUI, kRead, 3, "  ScreenResolution/num %d is outside 0..%d, %d entries are read", num,
                 CFG_MAX_RESOLUTION, num < 0 ? 0 : CFG_MAX_RESOLUTION);
        num = num < 0 ? 0 : CFG_MAX_RESOLUTION;
    }
    // Stores the clamped count, not the file's, so later loops over r.num stay within the array.
    // Elements from num on are not cleared and may hold values from an earlier read.
    r.num = num;
    for (int i = 1; i <= num; ++i) {
        const QString v = s.Value(QStringLiteral("ScreenResolution/resolution%1").arg(i));
        const QStringList parts = v.split('*');
        // A malformed entry is reported but still stored. "1920*1080" splits into two parts; a
        // missing key gives one empty part and ends up as 0 by 0.
        if (parts.size() != 2)
            DebugLog(LOG_GUI, kRead, 3, "  ScreenResolution/resolution%d (%s) is not width*height", i,
                     v.toUtf8().constData());
        // value() returns an empty string for a part that is not there, where indexing would run
        // out of range, so "1920" gives width 1920 and height 0. Trimming accepts "1920 * 1080",
        // and in "1920*1080*60" the third part is ignored.
        r.resolution[i - 1].width = parts.value(0).trimmed().toInt();
        r.resolution[i - 1].height = parts.value(1).trimmed().toInt();
    }
}

void ReadTuioField(CIniFile& s) {
    CFGTUIO& t = g_stCfgTUIO;
    t.showtuiomenu = ReadInt(s, "TUIO/showtuiomenu", 0);
    t.enabletuio = ReadInt(s, "TUIO/enabletuio", 0);
    // A missing or empty IP keeps the address in memory, while the numbers around it go back to 0.
    ReadTextIfSet(s, "TUIO/IP", t.IP, sizeof(t.IP));
    t.port = ReadInt(s, "TUIO/port", 0);
}

void ReadLedField(CIniFile& s) {
    g_stCfgLED.usebulk = ReadInt(s, "LED/usebulk", 1);
    g_stCfgLED.usepcbcfg = ReadInt(s, "LED/usepcbcfg", 1);
    // Unlike the TUIO address, this name is emptied when its key is missing.
    ReadTextAlways(s, "LED/pcbcfgname", g_stCfgLED.pcbcfgname, sizeof(g_stCfgLED.pcbcfgname));
}

// Missing keys give 75 for minvaluepercent, 14 for both angles and 1200 for both minimum values;
// the first two settings default to 0.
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
    // 4096 applies when the key is missing; a stored 0 is taken as 0.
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
    // The one text of this section keeps its value when the key is missing or empty, so a program
    // name set before the read stays; the numbers above do not.
    ReadTextIfSet(s, "SMARTPEN/DrawProgram", p.DrawProgram, sizeof(p.DrawProgram));
}

void ReadImccField(CIniFile& s) { g_stCfgImcc.showmenu = ReadInt(s, "Imcc/showmenu", 0); }
