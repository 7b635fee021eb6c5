// The section writers of serverconfig.dat: one per section, each storing only
// the keys whose value changed (the store rule of ServerConfigKeys.cpp).
#include "store/ServerConfig.h"

#include "store/CfgText.h"
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfigKeys.h"

#include <QLocale>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace cfgkey;


// Each row pairs a key with the value in memory and the value a missing line stands for. The third
// column has to agree with the reader's default: if they differed, a changed setting could be
// taken for unchanged and be lost at the next start. A new field of this section needs a row here
// to be stored at all.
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
    // The rows are copies taken when the table was built. The debug level, which lives in an
    // atomic of its own and not in the section's struct, is therefore loaded once, so the value
    // compared and the value stored are the same even if another thread changes the level
    // meanwhile.
    for (const auto& k : keys) StoreInt(s, k.key, k.v, k.def);
}

// The sizes passed are those of the whole buffers, which holds only while these fields are char
// arrays. Were one turned into a pointer, sizeof would silently give the size of the pointer.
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

// Compares the language in use with the one the stored line would lead to, not with the line's own
// number. With 0 in the file, a country that gives 2 and language 2 in use, nothing is written and
// the choice stays automatic. If the user then picks 1, 2 differs from 1 and the line becomes 1,
// which ends the automatic choice.
void SaveLanguageField(CIniFile& s) {
    // Read back as start-up reads it: missing is 1, 0 the language of the
    // system's country (an automatic 0 stays 0 while that is the language in use).
    bool found = false;
    const QString text = s.Value(QStringLiteral("LANGUAGE/Langtype"), QString(), &found);
    // A missing line gives 1 and so never reaches the country lookup; only a line that reads as 0
    // does.
    int back = found ? IntOfText(text) : 1;
    if (back == 0) back = LanguageForCountry(QLocale::system().country(), nullptr);
    if (back != g_nLanguage) s.SetValue(QStringLiteral("LANGUAGE/Langtype"), g_nLanguage);
}
void SaveIRParamField(CIniFile& s) {
    StoreInt(s, "IRPARAM/LMD", g_stCfgIRParam.LMD, 100);
    StoreInt(s, "IRPARAM/WDD", g_stCfgIRParam.WDD, 0);
}
void SavePSParamField(CIniFile& s) { StoreInt(s, "PSPARAM/threshold", g_stCfgPSParam.threshold, 400); }
// The LMD key occurs in two sections with different defaults, 100 under IRPARAM and 1 here, so the
// two calls are not interchangeable.
void SaveEMParamField(CIniFile& s) { StoreInt(s, "EMPARAM/LMD", g_stCfgEMParam.LMD, 1); }

// Stores the flag, then eight rates under the keys posrate0 to posrate7. Each rate is logged
// whether or not it is written, so the log shows the full set at every save.
void SaveEMIRParamField(CIniFile& s) {
    StoreInt(s, "EMIRPARAM/emirtogether", g_stCfgEMIRParam.emirtogether, 0);
    for (int i = 0; i < 8; ++i) {
        const double v = g_afEM2IRPosRate[i];
        DebugLog(LOG_GUI, "SaveEMIRParamField", 6, "g_afEM2IRPosRate[%d] == %f", i, v);
        // Read back as the reader does: missing or 0 is the built-in rate.
        const QString key = QStringLiteral("EMIRPARAM/posrate%1").arg(i);
        bool found = false;
        const QString text = s.Value(key, QString(), &found);
        // Text that is no number also converts to 0.0 and so counts as the built-in rate, just
        // like a missing line.
        const double d = found ? text.trimmed().toDouble() : 0.0;
        // The narrowing to float has to come before the comparison. A rate of 0.1f is stored as
        // 0.100000001; as a double that text differs from the float's exact value, but cast to
        // float it is the same number again, so the next save leaves the line alone.
        const float back = (!found || d == 0.0) ? g_afEM2IRPosRateBuiltIn[i] : static_cast<float>(d);
        // Nine significant digits read back as the same float.
        if (back != g_afEM2IRPosRate[i]) s.SetValue(key, QString::number(v, 'g', 9));
    }
}

void SaveCapParamField(CIniFile& s) { StoreInt(s, "CAPPARAM/sensivity", g_stCfgCapParam.sensivity, 0); }
// This key is all lower case, unlike the showMenu keys of the Projector, Imcc and
// NoDriverCalibrate sections; the strings, not the field names, decide what stands in the file.
void SaveAPField(CIniFile& s) { StoreInt(s, "AP/showmenu", g_stCfgAP.showmenu, 0); }

void SaveLanField(CIniFile& s) {
    StoreInt(s, "LAN/enableLan", g_stCfgLan.enableLan, 0);
    StoreInt(s, "LAN/port", g_stCfgLan.port, 0);
    // The default comes from a freshly constructed LANINFO, so it follows the struct's own initial
    // value. The temporary lives until the end of the whole call, which keeps the pointer valid
    // for StoreText.
    StoreText(s, "LAN/IP", g_stCfgLan.IP, sizeof(g_stCfgLan.IP), LANINFO().IP);
    // read back over the bytes a start begins with, as ReadMac does
    unsigned char back[6];
    // The buffer is filled before parsing so that bytes ParseCfgMac leaves untouched have the
    // value they have after a start, not stack contents.
    memcpy(back, LANINFO().mac, sizeof(back));
    ParseCfgMac(s.Value(QStringLiteral("LAN/mac")), back);
    // Bytes are compared and not text, so another spelling of the same address in the file is no
    // reason to rewrite the line.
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

// The spelling of keys such as PenFuction is part of the file format. Changing it here alone would
// store the value under a key the reader does not look up.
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
