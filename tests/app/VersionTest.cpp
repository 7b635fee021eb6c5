/*
 * Checks the version derived from the build date, the default configuration file, and what
 * Startup_LoadSettings does when a stored version differs from the driver's. The environment
 * variable TOUCHHUB_BUILD_DATE pins the date, so the expected version is 19.04.10 whenever the
 * tests are built. The VersionCheck fixture starts each test with matching versions; a test then
 * alters the text of the factory or the user file and runs the load. A mismatch in the factory
 * folder ends the start, while one in the user folder leads to a backup and a replacement.
 */
#include "store/ConfigAccess.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "platform/Prompt.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <cstdlib>
#include <gtest/gtest.h>

TEST(Version, DriverVersionFromTheBuildDate) {
    // The number packs year, month and day as yy * 65536 + mm * 256 + dd, so Apr 10 2019 gives
    // 1245184 + 1024 + 10 = 1246218. A one-digit day is padded with a space in the date but with a
    // zero in the version text.
    struct { const char* date; const char* text; int number; } cases[] = {
        {"Apr 10 2019", "19.04.10", 19 * 65536 + 4 * 256 + 10},
        {"Jan  5 2026", "26.01.05", 26 * 65536 + 1 * 256 + 5},
        {"Dec 31 2030", "30.12.31", 30 * 65536 + 12 * 256 + 31},
    };
    for (const auto& c : cases) {
        setenv("TOUCHHUB_BUILD_DATE", c.date, 1);
        char text[50] = {0};
        GetDriverVersion(text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(g_nDriverVersion, c.number);
    }
    // Has to go before the last check, which wants the real build date and not the pinned Dec 31
    // 2030.
    unsetenv("TOUCHHUB_BUILD_DATE");
    int y, m, d;
    EXPECT_EQ(ParseBuildDate("garbage", &y, &m, &d), -1);
    EXPECT_EQ(ParseBuildDate("Xyz 10 2019", &y, &m, &d), -1);
    EXPECT_EQ(ParseBuildDate(GetBuildDateText(), &y, &m, &d), 0);  // the real build date parses
}

TEST(Version, FactoryFileHasEveryDefaultKey) {
    CTestEnv env;
    env.UseInProcess();
    setenv("TOUCHHUB_BUILD_DATE", "Apr 10 2019", 1);
    const QByteArray p = QFile::encodeName(env.Root() + "/serverconfig.dat");
    WriteDefaultServerConfig(p.constData());
    EXPECT_EQ(GetConfigString("COMMON/version", p), "19.04.10");
    EXPECT_EQ(GetConfigValue("COMMON/PHD", p), 4);
    EXPECT_EQ(GetConfigValue("COMMON/app_pid", p), -1);
    EXPECT_EQ(GetConfigValue("LAN/enableLan", p), 1);
    EXPECT_EQ(GetConfigString("LAN/mac", p), "00-00-00-00-00-00");
    EXPECT_EQ(GetConfigString("LANGUAGE/13", p), "FRE");
    EXPECT_EQ(GetConfigValue("SCANSET/scantype", p), 7);
    for (int s = 0; s <= 5; ++s) {
        // px16 is the last key of a section: it reads 0, while px17 gives -100, the result for an
        // absent key. That differs from the -1 stored under app_pid.
        EXPECT_EQ(GetConfigValue(QStringLiteral("PointInfo%1/px16").arg(s).toUtf8(), p), 0);
        EXPECT_EQ(GetConfigValue(QStringLiteral("PointInfo%1/px17").arg(s).toUtf8(), p), -100);
    }
    EXPECT_EQ(GetConfigString("Auto8/name", p), "");
    EXPECT_EQ(GetConfigValue("Class8/py16", p), 0);
    EXPECT_EQ(GetConfigValue("COMMON/portable", p), -100);  // keys outside the table are absent
}

class VersionCheck : public ::testing::Test {
protected:
    // The order counts: the date must be pinned before GetDriverVersion reads it, and the
    // configuration file must exist before a test edits its version.
    void SetUp() override {
        env.UseInProcess();
        setenv("TOUCHHUB_BUILD_DATE", "Apr 10 2019", 1);
        GetDriverVersion(g_szDriverVersion);
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        Plat_SetPrompt(&prompt);
        g_gui_warningBox = std::make_unique<QMessageBox>();
    }
    // Plat_SetPrompt holds a plain pointer to the fixture's member, so it is cleared here, before
    // that member is destroyed.
    void TearDown() override {
        g_gui_warningBox.reset();
        Plat_SetPrompt(nullptr);
    }
    void SetVersion(const QString& dir, const QString& version) {
        const QString p = dir + "/serverconfig.dat";
        CIniFileSetter(p, version);
    }
    // Works on the raw text and replaces whatever follows "version=" up to the line's end,
    // wherever that occurs; other lines stay as they are. An empty version leaves the key without
    // a value.
    static void CIniFileSetter(const QString& p, const QString& version) {
        QString t = ReadTextFile(p);
        t.replace(QRegularExpression("version=[^\\n]*"), "version=" + version);
        WriteTextFile(p, t);
    }
    CTestEnv env;
    CRecordingPrompt prompt;
};

TEST_F(VersionCheck, MatchingVersionsReadTheSettings) {
    // The added port shows that matching versions let the load go on and fill g_stCfgConnection
    // from the user's file.
    WriteTextFile(env.UserConfigDir() + "/serverconfig.dat",
                  ReadTextFile(env.UserConfigDir() + "/serverconfig.dat") + "\n[CONNECTION]\nport=7\n");
    EXPECT_EQ(Startup_LoadSettings(), 0);
    EXPECT_EQ(g_stCfgConnection.port, 7);
    EXPECT_TRUE(prompt.Entries().empty());
}

TEST_F(VersionCheck, FactoryMismatchIsFatal) {
    SetVersion(env.FactoryDir(), "19.4.10");  // the texts are compared: no leading zero fails
    EXPECT_EQ(Startup_LoadSettings(), -1);
    ASSERT_EQ(prompt.Entries().size(), 1u);
    EXPECT_EQ(prompt.Entries()[0].text, "Fatal Error!Default config file version is different from DriverVersion");
}

TEST_F(VersionCheck, FactoryVersionFromVersionDat) {
    // With the version in serverconfig.dat empty, the one in version.dat is used instead.
    SetVersion(env.FactoryDir(), "");
    WriteTextFile(env.FactoryDir() + "/version.dat", "[COMMON]\nversion=19.04.10\n");
    EXPECT_EQ(Startup_LoadSettings(), 0);
    QFile::remove(env.FactoryDir() + "/version.dat");
    EXPECT_EQ(Startup_LoadSettings(), -1);  // no version anywhere: fatal
}

TEST_F(VersionCheck, UserMismatchReplacesTheFolderAndKeepsABackup) {
    const QString cfg = env.UserConfigDir();
    SetVersion(cfg, "18.01.01");
    // Marks the old folder: 1234 must turn up in the backup, and the factory's 0 in the replaced
    // file. The replacement works only while px0=0 directly follows the section line.
    WriteTextFile(cfg + "/serverconfig.dat",
                  ReadTextFile(cfg + "/serverconfig.dat").replace("PointInfo0]\npx0=0", "PointInfo0]\npx0=1234"));
    WriteTextFile(cfg + "/about.dat", "only here");
    EXPECT_EQ(Startup_LoadSettings(), 0);
    EXPECT_EQ(GetConfigString("COMMON/version", QFile::encodeName(cfg + "/serverconfig.dat")), "19.04.10");
    EXPECT_EQ(ReadTextFile(cfg + "/about.dat"), "only here");  // files only the user folder has stay
    const QString backup = cfg + ".backup-18.01.01";
    EXPECT_EQ(GetConfigValue("PointInfo0/px0", QFile::encodeName(backup + "/serverconfig.dat")), 1234);
    EXPECT_EQ(GetConfigValue("PointInfo0/px0", QFile::encodeName(cfg + "/serverconfig.dat")), 0);
    // A second replacement keeps a second backup.
    SetVersion(cfg, "18.01.01");
    EXPECT_EQ(Startup_LoadSettings(), 0);
    // The first backup already has the name with the old version, so the second gets "-2" and
    // overwrites nothing.
    EXPECT_TRUE(QFileInfo::exists(backup + "-2/serverconfig.dat"));
}
