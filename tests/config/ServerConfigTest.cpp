/*
 * Feeds small ini texts to the section readers, the save routine and the start-up code, and
 * compares the global settings, the saved text and the log with what the text should give.
 * IntKeys() ties an integer key to the global it fills and to its default, so the same table
 * serves to scramble the memory, to check defaults and to compare a saved file with what was in
 * memory. Most tests write serverconfig.dat, call ReadAll(), which runs the readers in start-up
 * order and then applies the settings, and look at the globals. Those globals outlive a single
 * read, so a test puts a known wrong value into a field first wherever a leftover could pass for a
 * correct result.
 */
#include "ConfigFixture.h"
#include "app/Startup.h"
#include "boardservices/SettingsApply.h"
#include "store/ConfigAccess.h"
#include "store/IniFile.h"
#include "store/ServerConfig.h"
#include "devices/DeviceRequests.h"
#include "store/Version.h"
#include "boardservices/TuioService.h"
#include "pipeline/TuioServer.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// One row ties a key to the live global behind it. The pointer lets the same row be used to
// overwrite the setting before a read and to look at it afterwards.
struct INTKEY {
    // Section and key are joined by a slash; the round-trip test compares the start of this text
    // to leave out single keys or whole sections.
    const char* key;   // as the reader reads it
    int* value;
    // What the global must hold after a read of a file without the key, which need not be 0: PHD
    // gives 3 and the CONNECTION keys give -1.
    int def;
};

// Every integer key of the section readers with its default.
std::vector<INTKEY> IntKeys() {
    // The table is built anew on each call but holds addresses of globals, so rows from two calls
    // reach the same variables. An integer key added to a reader needs a row here, or the default
    // and round-trip loops pass over it. COMMON/needconnect has no row because it does not read
    // back what was stored; it is checked by hand.
    CFGCOMMON& c = g_stCfgCommon;
    return {
        {"COMMON/release", &c.release, 0}, {"COMMON/hotkeytestpage", &c.hotkeytestpage, 0},
        {"COMMON/writeflash", &c.writeflash, 0}, {"COMMON/readflash", &c.readflash, 0},
        {"COMMON/threshold", &c.threshold, 0}, {"COMMON/manufacture", &c.manufacture, 1},
        {"COMMON/DUAL", &c.DUAL, 0}, {"COMMON/frequencetimes", &c.frequencetimes, 1},
        {"COMMON/howtostartapp", &c.howtostartapp, 1}, {"COMMON/oemboard", &c.oemboard, 0},
        {"COMMON/oemsoftware", &c.oemsoftware, 0}, {"COMMON/totalconnect", &c.totalconnect, 1},
        {"COMMON/simulatehotkey", &c.simulatehotkey, 0}, {"COMMON/checkboard", &c.checkboard, 0},
        {"COMMON/PHD", &c.PHD, 3}, {"COMMON/usesocket", &c.usesocket, 0}, {"COMMON/filterrate", &c.filterrate, 0},
        {"COMMON/savelangtype", &c.savelangtype, 1}, {"COMMON/multiirtest", &c.multiirtest, 0},
        {"COMMON/supportdorv", &c.supportdorv, 0}, {"COMMON/lineartest", &c.lineartest, 0},
        {"COMMON/multiirbasic", &c.multiirbasic, 500}, {"COMMON/multiirdiff", &c.multiirdiff, 15},
        {"COMMON/multiircompare", &c.multiircompare, 33}, {"COMMON/showTouchMenu", &c.showTouchMenu, 0},
        {"COMMON/remotediagnose", &c.remotediagnose, 1}, {"COMMON/config", &c.config, 1},
        {"COMMON/rover", &c.rover, 1}, {"COMMON/hotkeymode", &c.hotkeymode, 0}, {"COMMON/portable", &c.portable, 0},
        {"COMMON/needcreateMD5", &c.needcreateMD5, 1}, {"COMMON/doubleclick", &c.doubleclick, 1},
        {"COMMON/rightclick", &c.rightclick, 1}, {"COMMON/captest", &c.captest, 0},
        {"COMMON/slowsmoothLMD", &c.slowsmoothLMD, 10}, {"COMMON/supportotherbrd", &c.supportotherbrd, 0},
        {"COMMON/supportMultiStylusPen", &c.supportMultiStylusPen, 0}, {"COMMON/usemergemode", &c.usemergemode, 0},
        {"COMMON/enabletouch", &c.enabletouch, 1}, {"COMMON/showlogdlg", &c.showlogdlg, 1},
        {"COMMON/doubleclicklevel", &c.doubleclicklevel, 10},
        {"HOTKEYSET/hotkeyflag", &g_strForceKey.hotkeyFlag, 1}, {"HOTKEYSET/expresskey", &g_strForceKey.expresskey, 0},
        {"HOTKEYSET/leftkey", &g_strForceKey.leftkey, 0}, {"HOTKEYSET/rightkey", &g_strForceKey.rightkey, 0},
        {"HOTKEYSET/levelkey", &g_strForceKey.levelkey, 0}, {"HOTKEYSET/height", &g_strForceKey.height, 0},
        {"HOTKEYSET/width", &g_strForceKey.width, 0}, {"HOTKEYSET/interval", &g_strForceKey.interval, 0},
        {"SCANSET/scantype", &g_stCfgScanSet.scantype, 7}, {"SCANSET/com12", &g_stCfgScanSet.com12, 0},
        {"SCANSET/specialcom", &g_stCfgScanSet.specialcom, 0}, {"SCANSET/wireless", &g_stCfgScanSet.wireless, 0},
        {"SCANSET/centralctrltype", &g_stCfgScanSet.centralctrltype, 0},
        {"CONNECTION/boardType", &g_stCfgConnection.boardType, -1},
        {"CONNECTION/conntype", &g_stCfgConnection.conntype, -1}, {"CONNECTION/port", &g_stCfgConnection.port, -1},
        {"CONNECTION/baud", &g_stCfgConnection.baud, -1},
        {"IRPARAM/showsetmenu", &g_stCfgIRParam.showsetmenu, 0}, {"IRPARAM/LMD", &g_stCfgIRParam.LMD, 100},
        {"IRPARAM/WDD", &g_stCfgIRParam.WDD, 0}, {"PSPARAM/threshold", &g_stCfgPSParam.threshold, 400},
        {"EMPARAM/LMD", &g_stCfgEMParam.LMD, 1}, {"EMIRPARAM/emirtogether", &g_stCfgEMIRParam.emirtogether, 0},
        {"EMIRPARAM/expresskey", &g_stEMIRBoardInfo.nExpressKey, 0},
        {"EMIRPARAM/lefthotkeynum", &g_stEMIRBoardInfo.nLeftHotkeyNum, 0},
        {"EMIRPARAM/righthotkeynum", &g_stEMIRBoardInfo.nRightHotkeyNum, 0},
        {"EMIRPARAM/bottomhotkeynum", &g_stEMIRBoardInfo.nBottomHotkeyNum, 0},
        {"EMIRPARAM/hotkeywidth", &g_stEMIRBoardInfo.nHotkeyWidth, 0},
        {"EMIRPARAM/hotkeyheight", &g_stEMIRBoardInfo.nHotkeyHeight, 0},
        {"EMIRPARAM/hotkeyinterval", &g_stEMIRBoardInfo.nHotkeyInterval, 0},
        {"LAN/enableLan", &g_stCfgLan.enableLan, 0}, {"LAN/port", &g_stCfgLan.port, 0},
        {"BoardScreen1/position", &g_stBoardScr[0].position, 0}, {"BoardScreen2/position", &g_stBoardScr[1].position, 0},
        {"AP/showmenu", &g_nIsAPNFC, 0}, {"CAPPARAM/sensivity", &g_stCfgCapParam.sensivity, 0},
        {"CAPPARAM/minthreshold", &g_stCfgCapParam.minthreshold, 90},
        {"CAPPARAM/maxthreshold", &g_stCfgCapParam.maxthreshold, 240},
        {"MT/configduplicate", &g_stCfgMT.configduplicate, 0}, {"MT/showMTMenu", &g_stCfgMT.showMTMenu, 0},
        {"MT/enableMT", &g_nEnableMT, 0}, {"MT/mtpenpressure", &g_stCfgMT.mtpenpressure, 18000},
        {"MT/mtpenwidth", &g_stCfgMT.mtpenwidth, 20}, {"MT/mtpenheight", &g_stCfgMT.mtpenheight, 20},
        {"ScreenResolution/num", &g_stCfgScreenResolution.num, 0},
        {"TUIO/showtuiomenu", &g_stCfgTUIO.showtuiomenu, 0}, {"TUIO/enabletuio", &g_stCfgTUIO.enabletuio, 0},
        {"TUIO/port", &g_stCfgTUIO.port, 0}, {"LED/usebulk", &g_stCfgLED.usebulk, 1},
        {"LED/usepcbcfg", &g_stCfgLED.usepcbcfg, 1}, {"LightTest/lighttest", &g_stCfgLightTest.lighttest, 0},
        {"LightTest/lightdata", &g_stCfgLightTest.lightdata, 0},
        {"LightTest/minvaluepercent", &g_stCfgLightTest.minvaluepercent, 75},
        {"LightTest/recvminangle", &g_stCfgLightTest.recvminangle, 14},
        {"LightTest/sendminangle", &g_stCfgLightTest.sendminangle, 14},
        {"LightTest/recvminvalue", &g_stCfgLightTest.recvminvalue, 1200},
        {"LightTest/sendminvalue", &g_stCfgLightTest.sendminvalue, 1200},
        {"NoDriverCalibrate/showmenu", &g_stCfgNoDriverCalibrate.showmenu, 0},
        {"NoDriverCalibrate/multiplevalue", &g_stCfgNoDriverCalibrate.multiplevalue, 4096},
        {"Projector/showmenu", &g_stCfgProjector.showmenu, 0},
        {"CalibrateParm/savePos", &g_stCfgCalibrateParm.savePos, 0},
        {"UPDATE/enableupdate", &g_stCfgUpdate.enableupdate, 0}, {"SMARTPEN/scan", &g_stCfgSmartPen.scan, 0},
        {"SMARTPEN/PenFuction", &g_stCfgSmartPen.PenFuction, 0},
        {"SMARTPEN/DevCtrlChoose", &g_stCfgSmartPen.DevCtrlChoose, 0},
        {"SMARTPEN/SystemFuction", &g_stCfgSmartPen.SystemFuction, 0},
        {"SMARTPEN/PPTFuction", &g_stCfgSmartPen.PPTFuction, 0}, {"SMARTPEN/WriteSoft", &g_stCfgSmartPen.WriteSoft, 0},
        {"SMARTPEN/Pad", &g_stCfgSmartPen.Pad, 0}, {"SMARTPEN/AIO", &g_stCfgSmartPen.AIO, 0},
        {"Imcc/showmenu", &g_stCfgImcc.showmenu, 0},
    };
}

// The start-up order of the section ids.
const int kStartOrder[] = {0, 1, 12, 2, 6, 7, 8, 9, 10, 11, 3, 4, 18, 19, 13, 14, 15, 16,
                           20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Stands in for the reading part of a start: one file object serves the whole run, and a new one
// is made on each call, so a test can rewrite the file and call this again to see the new text.
void ReadAll(const QString& path) {
    CIniFile s(path);
    // The order skips ids 5 and 17. Ids 10 and 26 are in it, though they have no section of their
    // own.
    for (int id : kStartOrder) ReadCfgField(s, id);
    // Applying comes after the last reader, so that it works on a complete set of settings and not
    // on a mix of new and old sections.
    Settings_ApplyAll();
}

// Every value changed to something other than its default and its initial value.
void ScrambleMemory() {
    // The first row gets 1007, the second 1008 and so on. Distinct values show up a reader or
    // writer that uses the wrong field, and the run stays below 1200, the nearest default above
    // it.
    int n = 7;
    for (const INTKEY& k : IntKeys()) *k.value = 1000 + n++;
}
}  // namespace

// Adds only a suite name of its own; the set-up comes from ConfigFixture.
class ServerConfigTest : public ConfigFixture {};

TEST_F(ServerConfigTest, EmptyFileGivesEveryDefault) {
    // Without this the globals could still hold their initial values, and a reader that does
    // nothing for a missing key would pass.
    ScrambleMemory();
    // A missing appPath has to clear the field, so it starts with a text that must be gone after
    // the read.
    strcpy(g_stCfgPath.appPath, "old");
    g_nDebugLevel = 7;
    // The server must really be running here, hence ASSERT: otherwise the later check that it is
    // stopped would pass without proving anything.
    ASSERT_EQ(TUIO_StartServer("127.0.0.1", 3333), 0);  // TUIO/enabletuio 0 stops it again
    Write("serverconfig.dat", "");
    ReadAll(CfgFile("serverconfig.dat"));
    EXPECT_EQ(g_cTuioServer.IsStarted(), 0);
    // The key is printed on a mismatch, since the two numbers alone would not tell which row
    // failed.
    for (const INTKEY& k : IntKeys()) EXPECT_EQ(*k.value, k.def) << k.key;
    EXPECT_EQ(g_stCfgCommon.needconnect, 1);
    // The three scan flags are derived from SCANSET/scantype, whose default of 7 switches each of
    // them on; screentype follows from centralctrltype, here 0.
    EXPECT_EQ(g_stCfgScanSet.scanCom, 1);
    EXPECT_EQ(g_stCfgScanSet.scanUsb, 1);
    EXPECT_EQ(g_stCfgScanSet.scanHID, 1);
    EXPECT_EQ(g_stCfgScanSet.screentype, 0);
    EXPECT_STREQ(g_stCfgTUIO.IP, "127.0.0.1");
    EXPECT_STREQ(g_stCfgPath.appPath, "");
    EXPECT_STREQ(g_stBoardPos[0].SN, "");
    // The positions are filled in even though the file has no BoardPosition section: 1 for the
    // first entry and 2 for the second.
    EXPECT_EQ(g_stBoardPos[0].position, 1);
    EXPECT_EQ(g_stBoardPos[1].position, 2);
    for (int i = 0; i < 8; ++i) {
        // The sign is compared on its own because 0.0f == -0.0f is true, so the value check below
        // would not notice a lost minus sign on a zero.
        EXPECT_EQ(std::signbit(g_afEM2IRPosRate[i]), std::signbit(g_afEM2IRPosRateBuiltIn[i])) << i;
        EXPECT_EQ(g_afEM2IRPosRate[i], g_afEM2IRPosRateBuiltIn[i]) << i;
    }
    // A literal is checked as well, because the loop compares against the built-in table and would
    // follow any change made to it.
    EXPECT_FLOAT_EQ(g_afEM2IRPosRate[3], -245.38925f);
    EXPECT_TRUE(std::signbit(g_afEM2IRPosRate[2]));
    const QString log = GuiLog();
    // Shows that the default goes beyond the settings structure: 400 from PSPARAM/threshold
    // reaches the request call and then g_nPSThreshold.
    EXPECT_TRUE(log.contains(" Call SetPSThreshold_Start(400, 0) to set PSThreshold")) << log.toStdString();
    EXPECT_EQ(g_nPSThreshold.load(), 400);
}

TEST_F(ServerConfigTest, ValuesAreReadAndNonNumbersGiveZero) {
    // The text mixes the cases in one file: other upper and lower case in section and key names, a
    // word where a number is expected, a rate of 0, and a TUIO section without an address.
    Write("serverconfig.dat",
          "[COMMON]\nmanufacture=22\nPHD=abc\nneedconnect=0\n[imcc]\nshowMenu=1\n[Projector]\nSHOWMENU=1\n"
          "[SCANSET]\nscantype=4\ncentralctrltype=3\n[EMIRPARAM]\nposrate3=0\nposrate4=2.5\n[TUIO]\nenabletuio=1\n");
    ReadAll(CfgFile("serverconfig.dat"));
    EXPECT_EQ(g_nManufacture, 22);
    // PHD=abc gives 0 and not the default 3: the default is for a missing key, while a key with
    // unreadable text counts as present.
    EXPECT_EQ(g_nPHDLevel, 0);
    EXPECT_EQ(g_stCfgCommon.needconnect, 1);
    // [imcc] with showMenu fills the same field as Imcc/showmenu, so names are matched without
    // regard to case. SHOWMENU under [Projector] shows the same for its section.
    EXPECT_EQ(g_stCfgImcc.showmenu, 1);
    EXPECT_EQ(g_stCfgProjector.showmenu, 1);
    // scantype=4 leaves only the COM flag on, while 7 sets the three flags and 5, in the
    // round-trip test, gives COM and HID.
    EXPECT_EQ(g_stCfgScanSet.scanCom, 1);
    EXPECT_EQ(g_stCfgScanSet.scanUsb, 0);
    EXPECT_EQ(g_stCfgScanSet.scanHID, 0);
    // centralctrltype=3 sets both screentype and integratedMachineType to 1; neither is given in
    // the file.
    EXPECT_EQ(g_stCfgScanSet.screentype, 1);
    EXPECT_EQ(g_stCfgScanSet.integratedMachineType, 1);
    // posrate3=0 counts as no value, so the built-in rate stays, while posrate4=2.5 replaces its
    // own. A rate of zero can therefore not be set through the file.
    EXPECT_FLOAT_EQ(g_afEM2IRPosRate[3], -245.38925f);
    EXPECT_FLOAT_EQ(g_afEM2IRPosRate[4], 2.5f);
    // Switching TUIO on without an IP line leaves the loopback address in place.
    EXPECT_STREQ(g_stCfgTUIO.IP, "127.0.0.1");
}

TEST_F(ServerConfigTest, SectionIdsWithoutSectionChangeNothing) {
    // Both sections carry values that differ from the defaults, so an id wrongly led to one of
    // them would be seen below.
    Write("serverconfig.dat", "[COMMON]\nmanufacture=9\n[LAN]\nport=5\n");
    CIniFile s(CfgFile("serverconfig.dat"));
    // ReadCfgField() is called directly with gaps in the numbering (5, 10, 17, 26), the first id
    // past the start order (33), a negative id and a far too large one. Each must return without
    // touching a setting.
    for (int id : {5, 10, 17, 26, 33, -1, 1000}) ReadCfgField(s, id);
    // 1 is the default, not the 9 in the file, as no id in the list belongs to COMMON.
    EXPECT_EQ(g_nManufacture, 1);
    EXPECT_EQ(g_stCfgLan.port, 0);
}

TEST_F(ServerConfigTest, TextsReplaceOrKeepTheirField) {
    Write("serverconfig.dat", "[LAN]\nIP=192.168.100.200\n[TUIO]\nIP=10.0.0.1\n[LED]\npcbcfgname=P86\n");
    ReadAll(CfgFile("serverconfig.dat"));
    EXPECT_STREQ(g_stCfgLan.IP, "192.168.100.200");
    EXPECT_STREQ(g_stCfgTUIO.IP, "10.0.0.1");
    // A second read with a shorter address leaves nothing of the longer one;
    // missing keys keep (LAN/IP, TUIO/IP) or clear (LED/pcbcfgname) their field.
    Write("serverconfig.dat", "[LAN]\nIP=1.2.3.4\n");
    ReadAll(CfgFile("serverconfig.dat"));
    EXPECT_STREQ(g_stCfgLan.IP, "1.2.3.4");
    // The new address takes bytes 0 to 6 and its terminator byte 7. A plain string copy would
    // leave "100.200" of the old address from byte 8 on, which the string comparison above cannot
    // see, so the remaining nine bytes are compared with zero.
    EXPECT_EQ(0, memcmp(g_stCfgLan.IP + 8, "\0\0\0\0\0\0\0\0\0", 9));
    EXPECT_STREQ(g_stCfgTUIO.IP, "10.0.0.1");
    EXPECT_STREQ(g_stCfgLED.pcbcfgname, "");
}

TEST_F(ServerConfigTest, OversizedTextsAreCutToTheirFieldWithALogLine) {
    // The level is raised before the read because the cuts are reported in the log while the file
    // is being read.
    g_nDebugLevel = 3;
    const QString longPath = QString(400, 'a');
    // 20 bytes of two-byte characters: a 20-byte field takes 9 of them, not half of the tenth.
    const QString wide = QString(10, QChar(0x00E9));
    Write("serverconfig.dat", "[PATH]\nappPath=" + longPath + "\n[LED]\npcbcfgname=" + wide +
                                  "\n[LAN]\nIP=1234567890.1234567890\n[Class1]\nname=" + QString(40, 'n') + "\n");
    ReadAll(CfgFile("serverconfig.dat"));
    // A field of 300 bytes holds 299 and the terminator. By the same rule the address is cut from
    // 21 characters to 16 and the class name from 40 to 31.
    EXPECT_EQ(strlen(g_szAppPath), 299u);
    // Nine characters take 18 of the 19 usable bytes; the tenth would need two more. Cutting at
    // byte 19 would leave an invalid UTF-8 ending.
    EXPECT_EQ(QString::fromUtf8(g_stCfgLED.pcbcfgname), QString(9, QChar(0x00E9)));
    EXPECT_EQ(strlen(g_stCfgLan.IP), 16u);
    EXPECT_EQ(strlen(g_stBoardCalInfo[0].SN), 31u);
    const QString log = GuiLog();
    EXPECT_TRUE(log.contains("PATH/appPath: 400 bytes do not fit a field of 300, cut to 299")) << log.toStdString();
    // The log counts bytes and not characters: the ten characters are reported as 20.
    EXPECT_TRUE(log.contains("LED/pcbcfgname: 20 bytes"));
    EXPECT_TRUE(log.contains("Class1/name: 40 bytes"));
}

TEST_F(ServerConfigTest, MacParse) {
    // A part that is not a hex number stores 0 in its own byte and ends the parse with -1, so
    // "0A-zz-..." leaves 0A, 00 and four untouched bytes. "-" does the same with its empty first
    // part. Fewer than six parts are no error, but more than six are, with the first six stored.
    struct CASE {
        const char* text;
        unsigned char expect[6];
        int result;
    } cases[] = {
        {"00-1a-2B-3c-4D-5e", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 0},
        {"01-02-03", {0x01, 0x02, 0x03, 0xEE, 0xEE, 0xEE}, 0},         // the rest keep their value
        {"0A-zz-0C-0D-0E-0F", {0x0A, 0x00, 0xEE, 0xEE, 0xEE, 0xEE}, -1},  // ends at the bad part
        {"1FF-02", {0xFF, 0x02, 0xEE, 0xEE, 0xEE, 0xEE}, 0},            // low 8 bits
        {"01-02-03-04-05-06-07-08", {1, 2, 3, 4, 5, 6}, -1},             // no seventh byte
        {"", {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0},              // no MAC at all
        {"-", {0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, -1},
    };
    g_nDebugLevel = 3;
    for (const CASE& c : cases) {
        unsigned char mac[6];
        // 0xEE marks the bytes the parser did not write; the expected arrays carry the same mark,
        // so a stray write or clear is caught too.
        memset(mac, 0xEE, sizeof(mac));
        EXPECT_EQ(ParseCfgMac(QString::fromLatin1(c.text), mac), c.result) << c.text;
        EXPECT_EQ(0, memcmp(mac, c.expect, 6)) << c.text;
    }
    // The index in the message counts from 0, so at(1) is the second part, the "zz" of the third
    // case.
    EXPECT_TRUE(GuiLog().contains("  strMacList.at(1).toShort Error!!"));
}

TEST_F(ServerConfigTest, APReaderReadsAddressesOnlyForMode2) {
    char stored[300];
    // The file holds passwords in scrambled form, so the test has to store one that way to get the
    // plain text back from the reader.
    ScrambleCfgPassword("secret12", stored, sizeof(stored));
    // The section text ends without showmenu, so that each of the two files below can add its own
    // mode to otherwise equal lines.
    const QString ap = QString("[AP]\nIP=192.168.1.9\nssid=room\npwd=%1\nndef=tag\nmac=01-02-03-04-05-06\n").arg(stored);
    Write("serverconfig.dat", ap + "showmenu=1\n");
    // With mode 1 the IP line must be passed over, not read and not cleared, which only a text
    // already in the field can show.
    strcpy(g_stAPInfo.IP, "keep");
    ReadAll(CfgFile("serverconfig.dat"));
    EXPECT_EQ(g_nIsAPNFC, 1);
    EXPECT_STREQ(g_stAPInfo.IP, "keep");
    EXPECT_STREQ(g_stAPInfo.ssid, "");
    EXPECT_STREQ(g_stAPInfo.pwd, "");
    // ndef and mac are taken in mode 1 as well; only the address, the ssid and the password wait
    // for mode 2.
    EXPECT_STREQ(g_stAPInfo.ndef, "tag");
    EXPECT_EQ(g_stAPInfo.mac[5], 6);
    Write("serverconfig.dat", ap + "showmenu=2\n");
    ReadAll(CfgFile("serverconfig.dat"));
    EXPECT_STREQ(g_stAPInfo.IP, "192.168.1.9");
    EXPECT_STREQ(g_stAPInfo.ssid, "room");
    EXPECT_STREQ(g_stAPInfo.pwd, "secret12");
}

TEST_F(ServerConfigTest, DiagnoseAndBoardPositionAreClearedFirst) {
    char stored[300];
    ScrambleCfgPassword("mailpw", stored, sizeof(stored));
    Write("serverconfig.dat", QString("[DIAGNOSE]\nemail=a@b.c\nsendpwd=%1\n[BoardPosition]\nLeftSN=L1\n").arg(stored));
    // Neither mailserver nor RightSN is in the file, though their sections are. Both old texts
    // must go, so that details of an earlier configuration do not mix with the new ones.
    strcpy(g_stCfgDiagnose.mailserver, "old");
    strcpy(g_stBoardPos[1].SN, "old");
    ReadAll(CfgFile("serverconfig.dat"));
    EXPECT_STREQ(g_stCfgDiagnose.email, "a@b.c");
    EXPECT_STREQ(g_stCfgDiagnose.sendpwd, "mailpw");
    EXPECT_STREQ(g_stCfgDiagnose.mailserver, "");
    EXPECT_STREQ(g_stBoardPos[0].SN, "L1");
    EXPECT_STREQ(g_stBoardPos[1].SN, "");
    EXPECT_EQ(g_stBoardPos[1].position, 2);
}

TEST_F(ServerConfigTest, ScreenResolutionListIsBounded) {
    Write("serverconfig.dat",
          "[ScreenResolution]\nnum=2\nresolution1=1920*1080\nresolution2=1280*720\n");
    // Lies just behind the two entries the file announces, so a reader that runs one too far
    // changes it.
    g_stCfgScreenResolution.resolution[2] = {7, 7};
    ReadAll(CfgFile("serverconfig.dat"));
    EXPECT_EQ(g_stCfgScreenResolution.num, 2);
    // The keys count from 1 and the array from 0: resolution1 fills entry 0 and resolution2 entry
    // 1.
    EXPECT_EQ(g_stCfgScreenResolution.resolution[0].width, 1920);
    EXPECT_EQ(g_stCfgScreenResolution.resolution[1].height, 720);
    EXPECT_EQ(g_stCfgScreenResolution.resolution[2].width, 7);

    g_nDebugLevel = 3;
    QString many = "[ScreenResolution]\nnum=12\n";
    // arg() replaces each %1 with the same number, so i = 3 gives "resolution3=3*3". Entries 11
    // and 12 exist only to exceed the limit.
    for (int i = 1; i <= 12; ++i) many += QString("resolution%1=%1*%1\n").arg(i);
    // A second line for the same key, this time without a height. The later line counts, so entry
    // 2 ends with width 800 and height 0 instead of 3 and 3.
    many += "resolution3=800\n";
    Write("serverconfig.dat", many);
    ReadAll(CfgFile("serverconfig.dat"));
    // num=12 is brought down to 10, the size of the list; entry 9, from resolution10, is the last
    // one filled.
    EXPECT_EQ(g_stCfgScreenResolution.num, 10);
    EXPECT_EQ(g_stCfgScreenResolution.resolution[9].width, 10);
    EXPECT_EQ(g_stCfgScreenResolution.resolution[2].width, 800);
    EXPECT_EQ(g_stCfgScreenResolution.resolution[2].height, 0);
    const QString log = GuiLog();
    EXPECT_TRUE(log.contains("ScreenResolution/num 12 is outside 0..10")) << log.toStdString();
    EXPECT_TRUE(log.contains("resolution3 (800) is not width*height"));
}

TEST_F(ServerConfigTest, ClassAndAutoTables) {
    // The number in the section name counts from 1, but the one in px and py is used as it stands:
    // Class2 with px16 goes to entry 1, point 16, and Auto8 with px0 to entry 7, point 0.
    Write("serverconfig.dat", "[Class2]\nname=Room 7\npx16=100\npy16=-5\n[Auto8]\nname=SN8\npx0=3\n");
    ReadAll(CfgFile("serverconfig.dat"));
    EXPECT_STREQ(g_stBoardCalInfo[1].SN, "Room 7");
    EXPECT_EQ(g_stBoardCalInfo[1].points[16].x, 100);
    EXPECT_EQ(g_stBoardCalInfo[1].points[16].y, -5);
    EXPECT_STREQ(g_stAutoCalInfo[7].SN, "SN8");
    EXPECT_EQ(g_stAutoCalInfo[7].points[0].x, 3);
}

TEST_F(ServerConfigTest, RoundTripKeepsEveryWrittenValue) {
    // Only keys a writer of the settings window writes take part.
    const char* notWritten[] = {"COMMON/multiirbasic", "COMMON/multiirdiff", "COMMON/multiircompare",
                                "COMMON/showTouchMenu", "COMMON/supportotherbrd", "COMMON/showlogdlg",
                                "COMMON/doubleclicklevel", "CONNECTION/", "IRPARAM/showsetmenu", "EMIRPARAM/e",
                                "EMIRPARAM/l", "EMIRPARAM/r", "EMIRPARAM/b", "EMIRPARAM/h", "BoardScreen",
                                "CAPPARAM/m", "ScreenResolution/", "TUIO/showtuiomenu", "LightTest/recv",
                                "LightTest/send"};
    // Keys are left out by prefix, so "CONNECTION/" drops a section and "CAPPARAM/m" drops
    // minthreshold and maxthreshold but keeps sensivity. A new key that starts like an entry is
    // dropped silently as well.
    auto written = [&](const char* key) {
        for (const char* p : notWritten)
            if (strncmp(key, p, strlen(p)) == 0) return false;
        return true;
    };
    // The save works only on an existing user file and returns -1 without one, so a small file has
    // to be there first.
    Write("serverconfig.dat", "[COMMON]\nversion=1\n");
    ScrambleMemory();
    // These two replace their scrambled numbers because other fields are derived from them; 5 and
    // 2 have known results, checked after the read.
    g_stCfgScanSet.scantype = 5;
    g_stCfgScanSet.centralctrltype = 2;
    strcpy(g_szAppPath, "/opt/app");
    strcpy(g_acHotkeyCustomedAppFullPath, "/usr/bin/x y");
    strcpy(g_stCfgTUIO.IP, "10.1.2.3");
    strcpy(g_stCfgLED.pcbcfgname, "P86");
    strcpy(g_stCfgLan.IP, "192.168.0.7");
    const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    memcpy(g_stCfgLan.mac, mac, 6);
    g_stCfgTUIO.enabletuio = 3;  // neither start nor stop
    // The values cover a minus zero, a small and a large number, and ones whose decimal text needs
    // many digits to give back exactly the same float.
    const float rates[8] = {1.1f, -0.0f, 3.3f, 0.000123456f, 5.5f, 1e9f, -7.25f, 123456.789f};
    memcpy(g_afEM2IRPosRate, rates, sizeof(rates));
    g_nLanguage = 5;
    // The values are copied now, after the special ones above are set and before the reset wipes
    // them. Taking them earlier would record the scrambled scantype and enabletuio.
    std::vector<std::pair<const char*, int>> saved;
    for (const INTKEY& k : IntKeys())
        if (written(k.key)) saved.emplace_back(k.key, *k.value);

    ASSERT_EQ(SaveConfigToFile(), 0);
    // Clears the memory between save and read, so that a value can come back only through the
    // file.
    ResetServerConfig();
    ReadAll(CfgFile("serverconfig.dat"));
    std::vector<INTKEY> keys = IntKeys();
    for (const auto& e : saved) {
        for (const INTKEY& k : keys) {
            if (strcmp(k.key, e.first) == 0) {
                EXPECT_EQ(*k.value, e.second) << e.first;
            }
        }
    }
    EXPECT_STREQ(g_szAppPath, "/opt/app");
    EXPECT_STREQ(g_acHotkeyCustomedAppFullPath, "/usr/bin/x y");
    EXPECT_STREQ(g_stCfgTUIO.IP, "10.1.2.3");
    EXPECT_STREQ(g_stCfgLED.pcbcfgname, "P86");
    EXPECT_STREQ(g_stCfgLan.IP, "192.168.0.7");
    EXPECT_EQ(0, memcmp(g_stCfgLan.mac, mac, 6));
    EXPECT_EQ(g_stCfgScanSet.scanHID, 1);
    EXPECT_EQ(g_stCfgScanSet.scanCom, 1);
    EXPECT_EQ(g_stCfgScanSet.screentype, 1);
    for (int i = 0; i < 8; ++i) {
        // The minus zero is left out, since a rate of zero in the file makes the reader keep the
        // built-in one.
        if (rates[i] != 0.0f) {
            EXPECT_EQ(g_afEM2IRPosRate[i], rates[i]) << i;
        }
    }
    // Looked up in the file itself, so it shows that the save wrote the language, whatever
    // g_nLanguage holds by now.
    EXPECT_EQ(GetConfigValue("LANGUAGE/Langtype", QFile::encodeName(CfgFile("serverconfig.dat")).constData()), 5);
}

TEST_F(ServerConfigTest, SaveWritesTheFixedFormsAndNothingPrivate) {
    Write("serverconfig.dat", "[COMMON]\nneedconnect=0\n[Imcc]\nshowmenu=0\n[Projector]\nshowmenu=0\n");
    // Reading first brings memory and file into step, so that the fields changed below are what
    // the save has to write.
    ReadAll(CfgFile("serverconfig.dat"));
    const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    memcpy(g_stCfgLan.mac, mac, 6);
    // The access point address and both passwords are changed in memory only to prove that the
    // save leaves them out.
    strcpy(g_stAPInfo.IP, "1.1.1.1");
    strcpy(g_stAPInfo.pwd, "appw");
    strcpy(g_stCfgDiagnose.sendpwd, "mailpw");
    g_stCfgImcc.showmenu = 1;
    g_afEM2IRPosRate[7] = 2.5f;
    ASSERT_EQ(SaveConfigToFile(), 0);
    const QString text = ReadTextFile(CfgFile("serverconfig.dat"));
    // needconnect reads back as 1 whatever its line says: the line stays.
    EXPECT_TRUE(text.contains("needconnect=0"));
    EXPECT_FALSE(text.contains("needconnect=1"));
    EXPECT_TRUE(text.contains("mac=00-1A-2B-3C-4D-5E"));
    // The lower-case key already there is updated, not doubled; unchanged keys are not added.
    EXPECT_EQ(text.count("showmenu=", Qt::CaseInsensitive), 2) << text.toStdString();  // Imcc, Projector
    // Two sections use the same key name; only the one under Imcc may change, and the one under
    // Projector must keep its 0.
    EXPECT_TRUE(text.contains("[Imcc]\nshowmenu=1"));
    EXPECT_TRUE(text.contains("[Projector]\nshowmenu=0"));
    EXPECT_FALSE(text.contains("NoDriverCalibrate"));
    EXPECT_FALSE(text.contains("DIAGNOSE"));
    EXPECT_FALSE(text.contains("1.1.1.1"));
    EXPECT_FALSE(text.contains("pwd"));
    // A changed rate is written with nine significant digits; the built-in ones are not written.
    EXPECT_TRUE(text.contains("posrate7=2.5\n"));
    EXPECT_FALSE(text.contains("posrate2"));
}

TEST_F(ServerConfigTest, SaveFailuresAreReported) {
    g_nDebugLevel = 3;
    // A missing file gives -1 and a failed write gives 1, so a caller can tell the two apart.
    EXPECT_EQ(SaveConfigToFile(), -1);  // no user file: nothing is created
    EXPECT_FALSE(QFile::exists(CfgFile("serverconfig.dat")));
    Write("serverconfig.dat", "[COMMON]\nrelease=0\n");
    // Differs from the file, so the save has something to write and meets the fault set below.
    g_stCfgCommon.release = 1;
    CIniFile::SetWriteFault([](const QString& path) { return path.endsWith("serverconfig.dat"); });
    EXPECT_EQ(SaveConfigToFile(), 1);
    // The fault is set on the class and not on one object, so it has to be removed here or it
    // would also hit the saves that follow.
    CIniFile::SetWriteFault(nullptr);
    // A failed save must leave the old file whole, neither shortened nor half updated.
    EXPECT_EQ(ReadTextFile(CfgFile("serverconfig.dat")), "[COMMON]\nrelease=0\n");
    const QString log = GuiLog();
    EXPECT_TRUE(log.contains("serverconfig.dat not exits"));
    EXPECT_TRUE(log.contains("the settings are not saved"));
    // The same call succeeds once the fault is gone, so the settings in memory survived the
    // failure and can be saved again.
    EXPECT_EQ(SaveConfigToFile(), 0);
}

TEST_F(ServerConfigTest, FactoryResetReadsTheFactoryFile) {
    EXPECT_EQ(ReadDefaultCfgValue(), -1);  // no factory file yet
    WriteTextFile(m_pEnv->FactoryDir() + "/serverconfig.dat",
                  "[COMMON]\nmanufacture=5\ndebuglevel=2\n[LANGUAGE]\nLangtype=4\n[ScreenResolution]\nnum=1\n"
                  "resolution1=10*10\n[MT]\nenableMT=1\n");
    // The memory differs from the factory file in both count and size, because a reset must keep
    // the screen resolutions it finds and not take the file's single 10*10 entry.
    g_stCfgScreenResolution.num = 2;
    g_stCfgScreenResolution.resolution[0] = {1920, 1080};
    g_nEnableMT = 0;
    EXPECT_EQ(ReadDefaultCfgValue(), 0);
    EXPECT_EQ(g_nManufacture, 5);
    EXPECT_EQ(g_nEnableMT, 1);
    EXPECT_EQ(g_nLanguage, 4);
    EXPECT_EQ(g_nDebugLevel.load(), 2);
    EXPECT_EQ(g_stCfgScreenResolution.num, 2);
    EXPECT_EQ(g_stCfgScreenResolution.resolution[0].width, 1920);
    // Without the two keys: language 1 and log level 0.
    WriteTextFile(m_pEnv->FactoryDir() + "/serverconfig.dat", "[COMMON]\nmanufacture=6\n");
    EXPECT_EQ(ReadDefaultCfgValue(), 0);
    EXPECT_EQ(g_nLanguage, 1);
    EXPECT_EQ(g_nDebugLevel.load(), 0);
}

// A user who switches multi-touch on by editing the one enableMT line of the
// factory file must see it take effect: the line stands where the readers
// look (MT/). Files of the older layout, with COMMON copies that nothing
// reads, are still read whole.
TEST_F(ServerConfigTest, FactoryFileMultiTouchLinesAreTheOnesTheReaderTakes) {
    const QString factory = m_pEnv->FactoryDir() + "/serverconfig.dat";
    WriteDefaultServerConfig(QFile::encodeName(factory).constData());
    const QByteArray f = QFile::encodeName(factory);
    EXPECT_EQ(GetConfigValue("MT/enableMT", f.constData()), 0);
    EXPECT_EQ(GetConfigValue("MT/showMTMenu", f.constData()), 0);
    // GetConfigValue() returns -100 for a key that is not there, which tells it apart from a key
    // set to 0.
    EXPECT_EQ(GetConfigValue("COMMON/enableMT", f.constData()), -100);
    EXPECT_EQ(GetConfigValue("COMMON/showMTMenu", f.constData()), -100);
    QString text = ReadTextFile(factory);
    // replace() changes each match it finds, so exactly one line must match, or the edit below
    // would not be the single-line edit of a user.
    ASSERT_EQ(text.count("enableMT=0"), 1);
    ASSERT_EQ(text.count("showMTMenu=0"), 1);
    text.replace("enableMT=0", "enableMT=1").replace("showMTMenu=0", "showMTMenu=1");
    WriteTextFile(factory, text);
    g_nEnableMT = 0;
    g_stCfgMT.showMTMenu = 0;
    ASSERT_EQ(ReadDefaultCfgValue(), 0);
    EXPECT_EQ(g_nEnableMT, 1);
    EXPECT_EQ(g_stCfgMT.showMTMenu, 1);

    struct {
        const char* what;
        const char* file;
        int enableMT, showMTMenu;
        int commonEnableMT;  // COMMON/enableMT after a save: kept as it was
    } cases[] = {
        {"older layout: COMMON copies only", "[COMMON]\nshowMTMenu=1\nenableMT=1\n", 0, 0, 1},
        {"both: MT/ holds", "[COMMON]\nshowMTMenu=0\nenableMT=0\n[MT]\nshowMTMenu=1\nenableMT=1\n", 1, 1, 0},
        {"both, COMMON on: MT/ holds", "[COMMON]\nenableMT=1\n[MT]\nenableMT=0\n", 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("serverconfig.dat", c.file);
        // 7 is neither of the expected results, so the reader has to store a value even where the
        // answer is 0, as for the file with COMMON copies only.
        g_nEnableMT = 7;
        g_stCfgMT.showMTMenu = 7;
        ReadAll(CfgFile("serverconfig.dat"));
        EXPECT_EQ(g_nEnableMT, c.enableMT);
        EXPECT_EQ(g_stCfgMT.showMTMenu, c.showMTMenu);
        EXPECT_EQ(SaveConfigToFile(), 0);
        const QByteArray user = QFile::encodeName(CfgFile("serverconfig.dat"));
        // The save must leave the COMMON line as it found it, even where it disagrees with the MT
        // value in use, as in the first and third case.
        EXPECT_EQ(GetConfigValue("COMMON/enableMT", user.constData()), c.commonEnableMT);
        g_nEnableMT = 7;
        ReadAll(CfgFile("serverconfig.dat"));
        EXPECT_EQ(g_nEnableMT, c.enableMT);  // the saved file reads the same
    }
}

TEST_F(ServerConfigTest, SettingsLogFollowsTheDebugLevel) {
    strcpy(g_stAPInfo.pwd, "appw");
    strcpy(g_stCfgDiagnose.sendpwd, "mailpw");
    g_stCfgScreenResolution.num = 1;
    g_stCfgScreenResolution.resolution[0] = {1920, 1080};
    // A pair that is easy to find in the log; it may appear only at level 7.
    g_pCalibratePoints[5][16] = {12, 34};
    // Three steps of the level are tried: 5 logs nothing here, 6 logs the settings, and 7 adds the
    // calibration points.
    g_nDebugLevel = 5;
    PutConfigInfoToLog();
    EXPECT_EQ(GuiLog(), "");
    g_nDebugLevel = 6;
    PutConfigInfoToLog();
    QString log = GuiLog();
    // Both passwords show as eight asterisks although they have four and six letters, so the log
    // does not give away their length either.
    for (const char* line : {"  COMMON", "      manufacture:1", "      doubleclicklevel:10", "  MT", "      mepenwidth:20",
                             "      resolution1=1920*1080", "  BoardPositon", "      apip:", "      sendpwd:********",
                             "      pwd:********", "      posrate7:32849.546875", "      mac:00-00-00-00-00-00",
                             "  CalibrateParm", "      savePos:0", "      IP:127.0.0.1"})
        EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_FALSE(log.contains("appw"));
    EXPECT_FALSE(log.contains("mailpw"));
    EXPECT_FALSE(log.contains("g_pCalibratePoints"));
    g_nDebugLevel = 7;
    PutConfigInfoToLog();
    log = GuiLog();
    // The coordinates are padded to six places, hence the four blanks before each two-digit
    // number.
    EXPECT_TRUE(log.contains("MainWindow(g_pCalibratePoints[5][16].x=    12,    g_pCalibratePoints[5][16].y=    34)!!!!"));
}

TEST_F(ServerConfigTest, StartUpReadsEverySectionOfTheUserFile) {
    // Set before GetDriverVersion() fills g_szDriverVersion, so that the version does not depend
    // on when the test was built.
    setenv("TOUCHHUB_BUILD_DATE", "Apr 10 2019", 1);
    GetDriverVersion(g_szDriverVersion);
    // The factory file has nothing but a version, so the values checked below can come only from
    // the user file.
    WriteTextFile(m_pEnv->FactoryDir() + "/serverconfig.dat", "[COMMON]\nversion=19.04.10\n");
    Write("serverconfig.dat",
          "[COMMON]\nversion=19.04.10\nrover=2\n[MT]\nenableMT=1\n[TUIO]\nIP=10.9.8.7\nport=3333\n[Imcc]\nshowMenu=1\n"
          "[SMARTPEN]\nAIO=4\n[UPDATE]\nenableupdate=1\n[CAPPARAM]\nsensivity=1\n[Auto1]\nname=S1\n"
          "[BoardPosition]\nRightSN=R\n[DIAGNOSE]\nmailserver=m\n");
    // Goes through the real start-up function instead of ReadAll(), so a section missing from the
    // program's own reading order would show here.
    ASSERT_EQ(Startup_LoadSettings(), 0);
    EXPECT_EQ(g_stCfgCommon.rover, 2);
    EXPECT_EQ(g_nEnableMT, 1);
    EXPECT_STREQ(g_stCfgTUIO.IP, "10.9.8.7");
    EXPECT_EQ(g_stCfgTUIO.port, 3333);
    EXPECT_EQ(g_stCfgImcc.showmenu, 1);
    EXPECT_EQ(g_stCfgSmartPen.AIO, 4);
    EXPECT_EQ(g_stCfgUpdate.enableupdate, 1);
    EXPECT_EQ(g_stCfgCapParam.sensivity, 1);
    EXPECT_STREQ(g_stAutoCalInfo[0].SN, "S1");
    EXPECT_STREQ(g_stBoardPos[1].SN, "R");
    EXPECT_STREQ(g_stCfgDiagnose.mailserver, "m");
}
