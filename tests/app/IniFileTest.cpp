/*
 * Checks the INI reader and writer on hand-written text, on damaged input and side by side with
 * QSettings. A CIniFile holds the document in memory: SetValue changes it there, and Sync writes
 * it out, touching only the lines that changed. Lookups ignore case, while the file keeps its own
 * spelling and order. Checks on written data therefore read the file again, as text, through a new
 * CIniFile or through QSettings.
 */
#include "store/IniFile.h"
#include "support/TestEnv.h"

#include <QSettings>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {
// A data file the way the board tables and settings look: comments, blank
// lines, quoted values, escapes, CRLF line ends, keys in mixed case.
const char* kFixture =
    "; factory settings\r\n"
    "[COMMON]\r\n"
    "version=26.12.16\r\n"
    "DebugLevel = 6\r\n"
    "\r\n"
    "[PATH]\r\n"
    "appPath=\"/opt/app/start board\"\r\n"
    "note=a ; comment after a value\r\n"
    "escaped=\"tab\\there \\\"q\\\"\"\r\n"
    "[Imcc]\r\n"
    "showMenu=1\r\n";
}  // namespace

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
    CTestEnv env;
    const QString p = env.Root() + "/a.ini";
    WriteTextFile(p, kFixture);
    CIniFile ini(p);
    ASSERT_TRUE(ini.Exists());
    struct { const char* key; const char* value; bool found; } cases[] = {
        {"COMMON/version", "26.12.16", true},   {"common/VERSION", "26.12.16", true},
        {"COMMON/debuglevel", "6", true},       {"PATH/appPath", "/opt/app/start board", true},
        {"path/note", "a", true},               {"PATH/escaped", "tab\there \"q\"", true},
        {"Imcc/showmenu", "1", true},           {"IMCC/SHOWMENU", "1", true},
        {"COMMON/missing", "", false},          {"nosection", "", false},
    };
    for (const auto& c : cases) {
        // Starts with the opposite of the expected answer, so a lookup that never sets the flag
        // fails the check.
        bool found = !c.found;
        EXPECT_EQ(ini.Value(c.key, QString(), &found), QString::fromUtf8(c.value)) << c.key;
        EXPECT_EQ(found, c.found) << c.key;
    }
    // Names come back in file order and in the file's spelling, even where the section was asked
    // for in another case.
    EXPECT_EQ(ini.ChildGroups(), QStringList({"COMMON", "PATH", "Imcc"}));
    EXPECT_EQ(ini.ChildKeys("path"), QStringList({"appPath", "note", "escaped"}));
}

TEST(IniFile, WriteKeepsOrderCommentsAndLineEnds) {
    CTestEnv env;
    const QString p = env.Root() + "/a.ini";
    WriteTextFile(p, kFixture);
    {
        CIniFile ini(p);
        ini.SetValue("Imcc/showMenu", "0");        // existing key, other case in the file
        ini.SetValue("common/threshold", 5);       // new key: end of its section
        ini.SetValue("LAN/IP", "0.0.0.0");         // new section: end of file
        ini.SetValue("PATH/list", "a,b");          // a comma is quoted so the value stays one text
        ASSERT_TRUE(ini.Sync());
    }
    const QString text = ReadTextFile(p);
    // The exact text matters here. threshold lands before the blank line that closes its section,
    // the new section gets a blank line in front, and added lines take the CRLF ends of the rest.
    // Untouched lines such as DebugLevel = 6 keep their spacing.
    EXPECT_EQ(text,
              "; factory settings\r\n[COMMON]\r\nversion=26.12.16\r\nDebugLevel = 6\r\nthreshold=5\r\n\r\n"
              "[PATH]\r\nappPath=\"/opt/app/start board\"\r\nnote=a ; comment after a value\r\n"
              "escaped=\"tab\\there \\\"q\\\"\"\r\nlist=\"a,b\"\r\n[Imcc]\r\nshowMenu=0\r\n\r\n[LAN]\r\nIP=0.0.0.0\r\n");
    CIniFile again(p);
    EXPECT_EQ(again.Value("path/list"), "a,b");
    EXPECT_EQ(again.Value("IMCC/showmenu"), "0");
}

TEST(IniFile, NewFileGetsCreateModeAndMissingFileReadsEmpty) {
    CTestEnv env;
    const QString p = env.Root() + "/new.ini";
    CIniFile ini(p);
    EXPECT_FALSE(ini.Exists());
    EXPECT_EQ(ini.Value("A/b", "dflt"), "dflt");
    ini.SetValue("A/b", "1");
    // The mode is for a file that Sync has to create. Such a file gets plain line feeds, as there
    // are no existing line ends to follow.
    ASSERT_TRUE(ini.Sync(0600));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(p).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadTextFile(p), "[A]\nb=1\n");
}

TEST(IniFile, UnchangedDocumentIsNotRewritten) {
    CTestEnv env;
    const QString p = env.Root() + "/a.ini";
    WriteTextFile(p, "[A]\nb = 1\n");
    CIniFile ini(p);
    ini.SetValue("A/b", "1");  // same value: the line stays as the user wrote it
    // Having nothing to write counts as success. A rewrite would have turned the line into b=1.
    ASSERT_TRUE(ini.Sync());
    EXPECT_EQ(ReadTextFile(p), "[A]\nb = 1\n");
}

TEST(IniFile, GarbageAndOversizedInputNeverBreaksReading) {
    CTestEnv env;
    const QString p = env.Root() + "/g.ini";
    // One fault per line: a byte order mark before a header without its bracket, a value without
    // key, a key without value, an empty header, an open quote, and a backslash at the end of a
    // line.
    static const char kJunk[] = "\xEF\xBB\xBF[A\n=novalue\nkey\n[]\nx=\"unterminated\n[B]\nk=\\x41\\\n";
    QByteArray junk(kJunk, sizeof(kJunk) - 1);
    // A line of 200000 characters without an equals sign. The section after it must still be
    // found.
    junk += QByteArray(200000, 'z');
    junk += "\n[C]\nbig=" + QByteArray(100000, 'v') + "\n";
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(junk);
    // Closed before reading, so that buffered bytes are on disk when CIniFile opens the file.
    f.close();
    CIniFile ini(p);
    EXPECT_EQ(ini.Value("x"), "unterminated");  // "[]" is the section of keys without group
    // \x41 is decoded to A, and the lone backslash at the end is kept, which makes two characters.
    EXPECT_EQ(ini.Value("B/k"), "A\\");
    EXPECT_EQ(ini.Value("C/big").size(), 100000);
    // Neither the unclosed header nor the key without an equals sign may turn into an entry.
    EXPECT_FALSE(ini.Contains("A/key"));
}

// The values Qt's own INI reader gives for the files as the system writes
// them (lower-case keys, so Qt's case-sensitive lookup finds them).
TEST(IniFile, ReadsLikeQSettingsOnLowerCaseFiles) {
    CTestEnv env;
    const QString p = env.Root() + "/diff.ini";
    WriteTextFile(p,
                  "[common]\nversion=19.04.10\nmanufacture=1\nname=board one\nquoted=\" padded \"\n"
                  "path=/home/u/.local/share\nsemi=a;b\nempty=\nneg=-100\nfloat=1.931526\n"
                  "[language]\n1=CHS\n2=ENG\n[strid_476]\nlang_eng=touchhub is already running.\n"
                  "lang_chs=\xe5\xb7\xb2\xe7\xbb\x8f\xe5\x9c\xa8\xe8\xbf\x90\xe8\xa1\x8c\n");
    QSettings qt(p, QSettings::IniFormat);
    // Has to come before the first access, or Qt would read the Chinese text with its default
    // codec.
    qt.setIniCodec("UTF-8");
    CIniFile ours(p);
    for (const QString& key : qt.allKeys()) {
        EXPECT_EQ(ours.Value(key), qt.value(key).toString()) << key.toStdString();
    }
    // Guards the loop above, which would pass without comparing anything if Qt found no keys. The
    // file has 9 keys in common, 2 in language and 2 in strid_476.
    EXPECT_EQ(qt.allKeys().size(), 13);
}

// What our writer produces reads back the same through Qt's reader.
TEST(IniFile, WritesWhatQSettingsReadsBack) {
    CTestEnv env;
    const QString p = env.Root() + "/w.ini";
    // Texts that a careless writer would damage: outer blanks, quotes, a backslash, a semicolon
    // that could start a comment, and characters outside ASCII.
    const QList<QPair<QString, QString>> values = {
        {"common/version", "26.12.16"}, {"common/spaces", "  lead and trail  "}, {"path/app", "/opt/a b/c"},
        {"path/quote", "say \"hi\""},   {"path/back", "a\\b"},                  {"lan/mac", "00-1A-2B-3C-4D-5E"},
        {"common/semi", "x;y"},         {"class1/name", "\xe4\xb8\x80\xe7\x8f\xad"},
    };
    CIniFile ini(p);
    for (const auto& v : values) ini.SetValue(v.first, QString::fromUtf8(v.second.toUtf8()));
    // QSettings reads from disk, so the values must be written out before it is created.
    ASSERT_TRUE(ini.Sync());
    QSettings qt(p, QSettings::IniFormat);
    qt.setIniCodec("UTF-8");
    for (const auto& v : values) EXPECT_EQ(qt.value(v.first).toString(), v.second) << v.first.toStdString();
}
