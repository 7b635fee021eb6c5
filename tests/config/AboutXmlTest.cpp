/*
 * Drives the about text and the ClientUpdate.xml code against real files in the private folder of
 * ConfigFixture. The about tests first fix the byte form of the text, then save it from global
 * state (g_szDriverVersion, g_cPool), read it back and find it in the gui log. The XML test writes
 * a small file, looks values up, changes them and opens the file again to see what reached the
 * disk. Since the inputs are globals, a test sets them before the save, and g_nDebugLevel before
 * the call whose log line it looks for.
 */
#include "ConfigFixture.h"
#include "app/AboutText.h"
#include "store/DataFiles.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "store/AboutData.h"
#include "store/XmlFiles.h"

#include "pipeline/ConnectPool.h"

#include <QFile>
#include <cstring>

class AboutXmlTest : public ConfigFixture {};

TEST_F(AboutXmlTest, AboutTextStreamForm) {
    const QByteArray data = AboutData_Encode(QStringLiteral("<p>Ab"));
    // Five characters make 10 bytes, so the big-endian count is 0x0A, followed by big-endian
    // UTF-16 units: 4 + 10 = 14 bytes. The length is passed because the zero bytes would end a
    // plain C string, and the literal is split because \x00 followed by A or b would be read as
    // one longer hex escape.
    EXPECT_EQ(data, QByteArray("\x00\x00\x00\x0A\x00<\x00p\x00>\x00" "A\x00" "b", 14));
    QString text;
    EXPECT_TRUE(AboutData_Decode(data, &text));
    EXPECT_EQ(text, "<p>Ab");
    const struct { QByteArray bytes; bool ok; } cases[] = {
        {QByteArray("\x00\x00\x00", 3), false},               // short header
        {QByteArray("\x7F\xFF\xFF\xFE\x00" "a", 6), false},   // count past the end
        {QByteArray("\x00\x00\x00\x03\x00" "a\x00", 7), false},  // odd count
        {QByteArray("\xFF\xFF\xFF\xFF", 4), true},            // a null text
        {QByteArray("\x00\x00\x00\x00", 4), true},
    };
    for (const auto& c : cases) EXPECT_EQ(AboutData_Decode(c.bytes, &text), c.ok) << c.bytes.toHex().constData();
}

TEST_F(AboutXmlTest, AboutFileIsWrittenReadAndLogged) {
    g_nDebugLevel = 6;
    EXPECT_EQ(GetAboutData(), "");
    snprintf(g_szDriverVersion, sizeof(g_szDriverVersion), "26.12.16");
    SaveAboutInfoToFile();
    const QString text = GetAboutData();
    EXPECT_TRUE(text.startsWith("<p>")) << text.toStdString();
    EXPECT_TRUE(text.contains("26.12.16"));
    const QFileDevice::Permissions perms = QFile::permissions(CfgFile(kszAboutDat));
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                          QFileDevice::WriteOther));
    AboutDatToLog();
    EXPECT_TRUE(GuiLog().contains("  about.dat:" + text));
    // A garbage file is refused, not read past its end.
    QFile f(CfgFile(kszAboutDat));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The count 0x40000000 is even, so only its comparison with the 7 bytes that follow can refuse
    // it.
    f.write(QByteArray("\x40\x00\x00\x00garbage", 11));
    f.close();
    EXPECT_EQ(GetAboutData(), "");
}

TEST_F(AboutXmlTest, AboutFileListsTheConnectedBoards) {
    g_cPool = CConnectPool();
    g_cPool.m_nTotalNum = 2;
    g_cPool.Slot[3] = 1;  // one counted board has no slot: skipped with a log line
    CONNECTINFO& ci = g_cPool.ConInfo[3];
    ci.boardType = 0;
    ci.connectType = 2;  // HID
    ci.firmwareVersion[0] = 0x12;
    snprintf(ci.SN, sizeof(ci.SN), "%s", "IR80-0042");
    SaveAboutInfoToFile();
    const QString text = GetAboutData();
    EXPECT_TRUE(text.contains("<p>IR-HID-")) << text.toStdString();
    // firmwareVersion is printed as eight hex bytes, here 12 and seven zeros.
    EXPECT_TRUE(text.contains("12.00.00.00.00.00.00.00<p> SN: IR80-0042")) << text.toStdString();
    EXPECT_EQ(text.count(" SN: "), 1);
    // The pool is global, so the board is taken out again before other tests run.
    g_cPool = CConnectPool();
}

TEST_F(AboutXmlTest, XmlValuesAndTheDriverVersion) {
    Write("ClientUpdate.xml",
          "<?xml version=\"1.0\"?>\n<AutoUpdater>\n<Updater>\n<UpdateConfigUrl>http://a</UpdateConfigUrl>\n"
          "<Version>1.0</Version>\n<LastUpdateTime/>\n</Updater>\n<WinOs>\n<OsVersion><x/></OsVersion>\n"
          "<OsVersion>deb12</OsVersion>\n</WinOs>\n<WinOs>\n<Other>1</Other>\n</WinOs>\n</AutoUpdater>\n");
    XmlFiles xml(CfgFile("ClientUpdate.xml"));
    EXPECT_EQ(xml.GetValue("Updater", "UpdateConfigUrl"), "http://a");
    // The last section of the name counts; it has no OsVersion.
    EXPECT_EQ(xml.GetValue("WinOs", "OsVersion"), "");
    EXPECT_EQ(xml.GetValue("Nothing", "Version"), "");
    // An unknown tag is no failure; false comes from a target that cannot be written, as the
    // missing folder below shows.
    EXPECT_TRUE(xml.SetValue("NoSuchTag", "x", CfgFile("ClientUpdate.xml")));
    EXPECT_TRUE(xml.SetValue("LastUpdateTime", "today", CfgFile("ClientUpdate.xml")));
    EXPECT_FALSE(xml.SetValue("Version", "2.0", CfgDir() + "/missing/dir/ClientUpdate.xml"));
    snprintf(g_szDriverVersion, sizeof(g_szDriverVersion), "26.12.16");
    SetDriverVerisonInClientXml();
    XmlFiles again(CfgFile("ClientUpdate.xml"));
    EXPECT_EQ(again.GetValue("Updater", "Version"), "26.12.16");
    EXPECT_EQ(again.GetValue("Updater", "LastUpdateTime"), "today");
    // Another root element: lookups find nothing.
    Write("other.xml", "<Root><Updater><Version>1</Version></Updater></Root>");
    EXPECT_EQ(XmlFiles(CfgFile("other.xml")).GetValue("Updater", "Version"), "");
    g_nDebugLevel = 6;
    Write("bad.xml", "<AutoUpdater><Updater>");
    EXPECT_EQ(XmlFiles(CfgFile("bad.xml")).GetValue("Updater", "Version"), "");
    EXPECT_TRUE(GuiLog().contains("filefile: "));
}
