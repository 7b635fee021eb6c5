// The settings log: every section's values in the GUI log after a read.
#include "store/ServerConfig.h"

#include "store/CfgText.h"
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfigKeys.h"

#include <cstdio>

using namespace cfgkey;

// Dumps the settings records in memory to the GUI log, one heading per section and then one
// "name:value" line per setting. It takes no CIniFile and reads the global records directly, so it
// shows what the section readers left behind: defaults, clamped counts and derived flags included,
// not the raw file text. Run it after the readers, otherwise it reports the values from before the
// load. Passwords pass through Masked first. Nothing is changed here, and a new setting shows up
// in the log after a line is added for it by hand.
void PutConfigInfoToLog() {
    const char* fn = "PutConfigInfoToLog";
#define L(...) DebugLog(LOG_GUI, fn, 6, __VA_ARGS__)
    auto I = [fn](const char* name, int v) { DebugLog(LOG_GUI, fn, 6, "      %s:%d", name, v); };
    auto S = [fn](const char* name, const char* v) { DebugLog(LOG_GUI, fn, 6, "      %s:%s", name, v); };
    const CFGCOMMON& c = g_stCfgCommon;
    L("\n");
    L("  COMMON");
    // The values are copied into the table when it is built, so the loop below prints one
    // snapshot. debuglevel comes from the atomic g_nDebugLevel and not from the COMMON record,
    // hence the load().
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
    // Entries are numbered from 1 as in the file but stored from 0: with num = 2, resolution1 and
    // resolution2 come from elements 0 and 1. The second bound keeps the index inside the array
    // whatever num holds.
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

    // scanCom, scanUsb and scanHID are bits the reader took from scantype, so scantype 5 is logged
    // with 1, 0 and 1. screentype and integratedMachineType come from centralctrltype in the same
    // way.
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
    // These are the rates in effect: where the file had no rate or a zero, the reader has already
    // put the built-in one here.
    for (int i = 0; i < 8; ++i) L("      posrate%d:%f", i, static_cast<double>(g_afEM2IRPosRate[i]));
    // The record's texts are zero-terminated within their fields by the readers.
    S("subtype", QByteArray(b.acSubType, static_cast<int>(strnlen(b.acSubType, sizeof(b.acSubType)))).constData());
    // strnlen stops at the field's end, so a text filling the whole field is not read past it, and
    // the QByteArray copy adds the terminator that %s needs. The temporary lives until S returns,
    // which is long enough because the line is formatted from it during the call.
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
    // ReadLanField sets this to 0 on each read, so a 1 here was set after that read.
    I("FoundFlag", g_stCfgLan.FoundFlag);
    S("mac", MacText(g_stCfgLan.mac).toLatin1().constData());

    L("  DIAGNOSE");
    S("email", g_stCfgDiagnose.email);
    S("sendemail", g_stCfgDiagnose.sendemail);
    // An empty password logs as empty and any other as the same eight asterisks, so the log tells
    // whether one is set but not its length.
    S("sendpwd", Masked(g_stCfgDiagnose.sendpwd));
    S("mailserver", g_stCfgDiagnose.mailserver);

    L("  BoardPositon");
    S("LeftSN", g_stBoardPos[0].SN);
    S("RightSN", g_stBoardPos[1].SN);

    // n counts from 0 for the array, and n + 1 gives the section names BoardScreen1 and
    // BoardScreen2.
    for (int n = 0; n < 2; ++n) {
        L("  BoardScreen%d", n + 1);
        S("SN", g_stBoardScr[n].SN);
        I("position", g_stBoardScr[n].position);
    }

    const APINFO& a = g_stAPInfo;
    L("  AP");
    I("showmenu", g_stCfgAP.showmenu);
    // ReadAPField loads the IP, SSID and password just for showmenu 2. With another showmenu these
    // lines show what memory held before the read.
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

    // Six slots of 17 points give 102 lines, logged at level 7 instead of the 6 used above.
    for (int slot = 0; slot < 6; ++slot)
        for (int i = 0; i < 17; ++i)
            DebugLog(LOG_GUI, fn, 7, "MainWindow(g_pCalibratePoints[%d][%d].x=%6d,    g_pCalibratePoints[%d][%d].y=%6d)!!!!",
                     slot, i, g_pCalibratePoints[slot][i].x, slot, i, g_pCalibratePoints[slot][i].y);
#undef L
}
