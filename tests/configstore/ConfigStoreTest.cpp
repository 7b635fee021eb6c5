// The settings writer on a user's own serverconfig.dat: a save leaves every
// line whose value reads back unchanged exactly as the user wrote it.
#include "config/ConfigFixture.h"
#include "boardservices/SettingsApply.h"
#include "store/ConfigAccess.h"
#include "store/IniFile.h"
#include "store/ServerConfig.h"

#include <QFile>
#include <QLocale>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The start-up order of the section ids.
const int kStartOrder[] = {0, 1, 12, 2, 6, 7, 8, 9, 10, 11, 3, 4, 18, 19, 13, 14, 15, 16,
                           20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Reads the file as start-up does: language and log level first, then every section.
void ReadAsStartup(const QString& path) {
    // The encoded path is held in a variable because both GetConfigValue calls below take a
    // pointer into it; a temporary would be gone after the first call.
    const QByteArray local = QFile::encodeName(path);
    const int lang = GetConfigValue("LANGUAGE/Langtype", local.constData());
    // GetConfigValue answers -100 for a key that is not in the file, so a file without Langtype
    // gives language 1, and one without debuglevel gives level 0.
    g_nLanguage = (lang == -100) ? 1 : lang;
    // Langtype=0 leaves the choice to SetLanguage, which puts another number into g_nLanguage.
    // Memory then differs from the file although the user changed nothing, and a save must not
    // take that for a change.
    if (g_nLanguage == 0) SetLanguage();
    const int level = GetConfigValue("COMMON/debuglevel", local.constData());
    g_nDebugLevel = (level == -100) ? 0 : level;
    CIniFile s(path);
    for (int id : kStartOrder) ReadCfgField(s, id);
    Settings_ApplyAll();
}

// The marker for a file that cannot be opened keeps it apart from an empty file, which is one of
// the fixtures below and reads as no bytes at all.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The prefix has 14 bytes, and 14 + 386 = 400. Reading cuts the path to 299 bytes, so writing the
// value in memory back would shorten the user's line.
const QByteArray kLongPath = "/home/teacher/" + QByteArray(386, 'p');  // 400 bytes, the field holds 299

// A user's file: comments, blank lines, sections and keys touchhub does not
// know, keys in their own case, values the readers interpret, owned values
// outside the form's ranges.
QByteArray UserFile() {
    // The keys showmenu and IP occur in two sections each, so a writer that looked for the key
    // alone could hit the wrong line. DebugLevel and rightClick differ in case from the names the
    // code uses, and 07 is a spelling that a number printed again would lose.
    return "; settings of room 12, edited by hand\n"
           "[COMMON]\n"
           "version=20260101\n"
           "Manufacture=1\n"
           "DebugLevel=7\n"
           "needconnect=0\n"
           "totalconnect=4\n"
           "rightClick = 0   ; no right click in this room\n"
           "slowsmoothLMD=07\n"
           "usemergemode=5\n"
           "enabletouch=1\n"
           "IEEE1=1\n"
           "myOwnFlag=yes\n"
           "\n"
           "[LANGUAGE]\n"
           "Langtype=0\n"
           "1=ENG\n"
           "[PATH]\n"
           "appPath=" + kLongPath + "\n"
           "VazozAppPath=\"/opt/draw it/run.sh\"\n"
           "# the screen program is not set\n"
           "[MyTool]\n"
           "colour=blue\n"
           "[EMIRPARAM]\n"
           "posrate0=1.9315260\n"
           "posrate2=-0\n"
           "posrate7=32849.546875\n"
           "[AP]\n"
           "showmenu=7\n"
           "[LAN]\n"
           "enableLan=2\n"
           "IP=\n"
           "mac=00-1a-2b-3c-4d-5e\n"
           "[TUIO]\n"
           "enabletuio=0\n"
           "IP=\n"
           "port=3333\n"
           "[SCANSET]\n"
           "scantype=99\n"
           "[Imcc]\n"
           "showmenu=1\n";
}

// Lines of a file; the test compares them one by one.
QList<QByteArray> Lines(const QByteArray& bytes) { return bytes.split('\n'); }

// Adds raw access to serverconfig.dat and puts back the globals that ReadAsStartup and the tests
// change, since these outlive a single test.
class ConfigStoreTest : public ConfigFixture {
protected:
    QString File() const { return CfgFile("serverconfig.dat"); }
    void WriteBytes(const QByteArray& bytes) {
        // Opened without the text flag, so the CR LF pairs of a fixture reach the disk as they
        // are. The destructor of f flushes and closes the file before a test reads it.
        QFile f(File());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void TearDown() override {
        // The fault hook is static and would go on failing the writes of later tests, so it is
        // removed whether or not the test got as far as removing it.
        CIniFile::SetWriteFault(nullptr);
        ResetServerConfig();
        g_nLanguage = 1;
        g_nDebugLevel = 0;
        ConfigFixture::TearDown();
    }
};

}  // namespace

// Each file makes the full round trip: bytes to disk, start-up read, save, bytes compared.
// Comparing bytes and not values also catches changed line ends, lost comments and added keys.
TEST_F(ConfigStoreTest, SavingUnchangedSettingsLeavesTheFileByteIdentical) {
    struct FIXTURE {
        const char* szName;
        QByteArray bytes;
    };
    QByteArray crlf = UserFile();
    crlf.replace("\n", "\r\n");
    const std::vector<FIXTURE> files = {
        {"user file", UserFile()},
        {"user file with CR LF", crlf},
        {"keys missing read their defaults, nothing is added", "[COMMON]\nversion=1\n"},
        {"empty file", ""},
        {"every value a non-number", "[COMMON]\nrelease=abc\nenabletouch=x\n[MT]\nenableMT=\n[LANGUAGE]\nLangtype=no\n"},
    };
    for (const FIXTURE& f : files) {
        SCOPED_TRACE(f.szName);
        // Starts each file from reset settings, so a value left in memory by the previous file
        // cannot pass for one read from this one.
        ResetServerConfig();
        WriteBytes(f.bytes);
        ReadAsStartup(File());
        ASSERT_EQ(SaveConfigToFile(), 0);
        EXPECT_EQ(ReadBytes(File()), f.bytes);
    }
    // the user file did exercise what the rule protects
    ResetServerConfig();
    // The loop ended with a different file on disk, so the user file is written and read once more
    // before memory is looked at.
    WriteBytes(UserFile());
    ReadAsStartup(File());
    // The file says 0 and memory holds 1, yet the loop above showed the line kept: the save cannot
    // simply compare the number in memory with the number in the file.
    EXPECT_EQ(g_stCfgCommon.needconnect, 1);
    EXPECT_EQ(g_nLanguage, LanguageForCountry(QLocale::system().country(), nullptr));
    // 299 of the 400 bytes were kept, which proves that the long line went through the cut.
    EXPECT_EQ(strlen(g_szAppPath), 299u);
    EXPECT_EQ(g_nDebugLevel.load(), 7);
    EXPECT_EQ(g_stCfgCommon.totalconnect, 4);
    EXPECT_EQ(g_stCfgCommon.slowsmoothLMD, 7);
    // The file has an empty IP here and memory holds a default; the empty line still has to
    // survive a save.
    EXPECT_STREQ(g_stCfgTUIO.IP, "127.0.0.1");
}

// Each row changes one setting in memory after the start-up read and names the single line that
// may differ afterwards. The other lines must match byte for byte, including those whose value in
// memory differs from their text.
TEST_F(ConfigStoreTest, OneChangedValueChangesItsLineOnlyInPlace) {
    struct CHANGE {
        const char* szName;
        std::function<void()> change;
        QByteArray before;  // the line as the user wrote it
        QByteArray after;   // the line after the save
    };
    // The language row adds 1 to what Langtype=0 resolves to on this machine, so the value is a
    // real change in whatever country the test runs. The MAC row changes the last byte only, but
    // the address is one value on one line, so all of it is written anew in upper case.
    const std::vector<CHANGE> changes = {
        {"touch off", [] { g_stCfgCommon.enabletouch = 0; }, "enabletouch=1", "enabletouch=0"},
        {"key case kept, comment dropped with the old value", [] { g_stCfgCommon.rightclick = 1; },
         "rightClick = 0   ; no right click in this room", "rightClick=1"},
        {"mixed-case key", [] { g_nDebugLevel = 6; }, "DebugLevel=7", "DebugLevel=6"},
        {"interpreted spelling replaced once the value changes", [] { g_stCfgCommon.slowsmoothLMD = 20; },
         "slowsmoothLMD=07", "slowsmoothLMD=20"},
        {"language chosen", [] { g_nLanguage = LanguageForCountry(QLocale::system().country(), nullptr) + 1; },
         "Langtype=0", "Langtype=" + QByteArray::number(LanguageForCountry(QLocale::system().country(), nullptr) + 1)},
        {"new path", [] { strcpy(g_szAppPath, "/opt/board"); }, "appPath=" + kLongPath, "appPath=/opt/board"},
        {"rate", [] { g_afEM2IRPosRate[0] = 2.0f; }, "posrate0=1.9315260", "posrate0=2"},
        {"MAC", [] { g_stCfgLan.mac[5] = 0x5F; }, "mac=00-1a-2b-3c-4d-5e", "mac=00-1A-2B-3C-4D-5F"},
        {"TUIO host", [] { strcpy(g_stCfgTUIO.IP, "10.0.0.9"); }, "IP=", "IP=10.0.0.9"},
        {"owned value out of range", [] { g_nIsAPNFC = 1; }, "showmenu=7", "showmenu=1"},
    };
    for (const CHANGE& c : changes) {
        SCOPED_TRACE(c.szName);
        ResetServerConfig();
        WriteBytes(UserFile());
        ReadAsStartup(File());
        c.change();
        ASSERT_EQ(SaveConfigToFile(), 0);
        const QList<QByteArray> was = Lines(UserFile());
        const QList<QByteArray> now = Lines(ReadBytes(File()));
        // Equal counts show that no line was added or removed, and they keep the index i valid for
        // both lists in the loop below.
        ASSERT_EQ(now.size(), was.size());
        int nChanged = 0;
        for (int i = 0; i < was.size(); ++i) {
            if (was[i] == now[i]) continue;
            ++nChanged;
            EXPECT_EQ(was[i], c.before);
            EXPECT_EQ(now[i], c.after);
        }
        // Exactly one: 0 would mean that the change was not saved, 2 or more that a neighbouring
        // line was rewritten too.
        EXPECT_EQ(nChanged, 1);
    }
}

// Covers the two places a new line can go: into a section the file already has, and into a section
// that has to be created.
TEST_F(ConfigStoreTest, AChangedKeyMissingFromTheFileJoinsItsSection) {
    WriteBytes(UserFile());
    ReadAsStartup(File());
    g_nEnableMT = 1;                 // no [MT] section yet
    g_stCfgCommon.doubleclick = 0;   // [COMMON] has no doubleclick line
    ASSERT_EQ(SaveConfigToFile(), 0);
    QByteArray expected = UserFile();
    // The new key follows the last key of [COMMON] and stays ahead of the blank line that parts it
    // from [LANGUAGE]. The missing section goes to the end of the file after a blank line of its
    // own.
    expected.replace("myOwnFlag=yes\n", "myOwnFlag=yes\ndoubleclick=0\n");
    expected += "\n[MT]\nenableMT=1\n";
    EXPECT_EQ(ReadBytes(File()), expected);
}

TEST_F(ConfigStoreTest, AFailedWriteIsReportedAndLeavesTheFile) {
    g_nDebugLevel = 3;
    WriteBytes(UserFile());
    ReadAsStartup(File());
    g_stCfgCommon.enabletouch = 0;
    // The hook is asked with the path of the file to be written, and true makes that write fail.
    CIniFile::SetWriteFault([](const QString& path) { return path.endsWith("serverconfig.dat"); });
    EXPECT_EQ(SaveConfigToFile(), 1);
    EXPECT_EQ(ReadBytes(File()), UserFile());
    EXPECT_TRUE(GuiLog().contains("the settings are not saved"));
    CIniFile::SetWriteFault(nullptr);
    // Nothing is set again before this second save. The change must therefore still be in memory,
    // and the failed save must not have counted it as stored.
    EXPECT_EQ(SaveConfigToFile(), 0);
    // The line breaks on both sides make this match a whole line and not the tail of a longer key.
    EXPECT_TRUE(ReadBytes(File()).contains("\nenabletouch=0\n"));
}
