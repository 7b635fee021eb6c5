/*
 * Finds the settings folder, fills it from the factory folder and guards against a second running
 * program. The folder type tells where it came from: 1 for a line in configpos.dat, 2 for the
 * user's own folder, 3 for the program's folder in the portable edition. Tests that call
 * SetConfigDirPath first let CreateServerConfigIfMissing write the factory settings, since those
 * are what gets copied or read. UseInProcess comes before that.
 */
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {
// Returns the permission bits alone. 0xFFFF, for a path that can't be read, lies above 0777 and so
// never matches an expected mode.
unsigned Mode(const QString& p) {
    struct stat st;
    return stat(QFile::encodeName(p).constData(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}
}  // namespace

TEST(Folders, ConfigPosLines) {
    CTestEnv env;
    env.UseInProcess();
    const QString abs = env.Root() + "/chosen";
    // The first usable line wins. When none is left, the result is type 2 with the user's folder,
    // so a bad line never ends in an error.
    struct { QString text; int type; QString folder; } cases[] = {
        {"// comment\n\n" + abs + "\n", 1, abs},
        {"# comment\n  " + abs + "  \r\n", 1, abs},
        {"//" + abs + "\n", 2, env.UserConfigDir()},          // "//" starts a comment
        {"ab\n" + abs + "/x/../y\n", 1, abs + "/y"},          // two characters: skipped; path cleaned
        {"a/b\n", 2, env.UserConfigDir()},                   // "/" in the second place: skipped
        {"relcfg\n", 1, env.ProgramDir() + "/relcfg"},        // relative to the program folder
        {"/" + QString(400, 'p') + "\n", 2, env.UserConfigDir()},  // does not fit: skipped
    };
    for (const auto& c : cases) {
        WriteTextFile(env.FactoryDir() + "/configpos.dat", c.text);
        char out[PATH_TEXT_MAX];
        EXPECT_EQ(Pub_GetUserDataPath(out, sizeof(out)), c.type) << c.text.left(40).toStdString();
        EXPECT_EQ(QString::fromLocal8Bit(out), c.folder) << c.text.left(40).toStdString();
    }
}

TEST(Folders, FirstStartCopiesTheFactoryFolderPrivately) {
    CTestEnv env;
    env.UseInProcess();
    CreateServerConfigIfMissing();
    ASSERT_TRUE(QFile::exists(env.FactoryDir() + "/serverconfig.dat"));
    ASSERT_EQ(SetConfigDirPath(), 0);
    EXPECT_EQ(UserDataType, 2);
    EXPECT_EQ(QString::fromLocal8Bit(g_szConfigPath), env.UserConfigDir());
    // The modes are part of the contract: the folder and the copied files are open to their owner
    // alone.
    EXPECT_EQ(Mode(env.UserConfigDir()), 0700u);
    for (const char* f : {"serverconfig.dat", "lang.dat"}) {
        EXPECT_TRUE(QFile::exists(env.UserConfigDir() + "/" + f)) << f;
        EXPECT_EQ(Mode(env.UserConfigDir() + "/" + f), 0600u) << f;
    }
    // A second start finds serverconfig.dat and copies nothing.
    WriteTextFile(env.UserConfigDir() + "/lang.dat", "[STRID_1]\nLANG_ENG=mine\n");
    ASSERT_EQ(SetConfigDirPath(), 0);
    // The edited text survives because serverconfig.dat is already there, which alone decides
    // whether the copy is made.
    EXPECT_EQ(ReadTextFile(env.UserConfigDir() + "/lang.dat"), "[STRID_1]\nLANG_ENG=mine\n");
}

TEST(Folders, PortableEditionUsesTheProgramsConfigFolder) {
    CTestEnv env;
    env.UseInProcess();
    CreateServerConfigIfMissing();
    // Adds the key right below the section header in the generated file, so the other factory
    // settings stay as they are.
    WriteTextFile(env.FactoryDir() + "/serverconfig.dat",
                  ReadTextFile(env.FactoryDir() + "/serverconfig.dat").replace("[COMMON]\n", "[COMMON]\nportable=1\n"));
    ASSERT_EQ(SetConfigDirPath(), 0);
    EXPECT_EQ(UserDataType, 3);
    EXPECT_EQ(QString::fromLocal8Bit(g_szConfigPath), env.FactoryDir());
    // Nothing may be left in the user's folder, not even an empty directory.
    EXPECT_FALSE(QFileInfo::exists(env.UserConfigDir()));
}

TEST(Folders, ConfigPosFolderIsTypeOne) {
    CTestEnv env;
    env.UseInProcess();
    CreateServerConfigIfMissing();
    WriteTextFile(env.FactoryDir() + "/configpos.dat", "// where\n" + env.Root() + "/school\n");
    ASSERT_EQ(SetConfigDirPath(), 0);
    EXPECT_EQ(UserDataType, 1);
    // The chosen folder did not exist before. It is created and filled from the factory folder
    // just like the user's own.
    EXPECT_TRUE(QFile::exists(env.Root() + "/school/serverconfig.dat"));
}

TEST(Folders, CopyDirectoryOverwriteRules) {
    CTestEnv env;
    const QString src = env.Root() + "/src", dst = env.Root() + "/dst";
    WriteTextFile(src + "/a.dat", "new");
    WriteTextFile(src + "/sub/b.dat", "deep");
    WriteTextFile(src + "/.hidden", "skip");
    WriteTextFile(dst + "/a.dat", "old");
    WriteTextFile(dst + "/only.dat", "kept");
    // a.dat exists on both sides, so a copy without overwriting reports false and leaves the old
    // text.
    EXPECT_FALSE(CopyDirectory(QFile::encodeName(src), QFile::encodeName(dst), false));
    EXPECT_EQ(ReadTextFile(dst + "/a.dat"), "old");
    EXPECT_TRUE(CopyDirectory(QFile::encodeName(src), QFile::encodeName(dst), true));
    EXPECT_EQ(ReadTextFile(dst + "/a.dat"), "new");
    EXPECT_EQ(ReadTextFile(dst + "/sub/b.dat"), "deep");
    // Overwriting merges the folders: a file found only in the target stays, subfolders are
    // followed and hidden files are left out.
    EXPECT_EQ(ReadTextFile(dst + "/only.dat"), "kept");
    EXPECT_FALSE(QFile::exists(dst + "/.hidden"));
}

TEST(Folders, SingleInstanceLockInTheRuntimeFolder) {
    CTestEnv env;
    env.UseInProcess();
    ASSERT_EQ(check_app_run(), 0);
    EXPECT_TRUE(QFile::exists(env.RuntimeDir() + "/touchhub.lock"));
    // Releasing removes the file as well, so no stale lock is left in the runtime folder.
    ReleaseAppRunLock();
    EXPECT_FALSE(QFile::exists(env.RuntimeDir() + "/touchhub.lock"));
}
