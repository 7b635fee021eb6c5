/*
 * Tests the file swap alone, without server or download. SetUp stages a package, takes a snapshot
 * of both folders and lets Update_BuildInstallItems make the item list that every test hands to
 * CUpdateSwap. Run installs, Undo takes a finished swap back in the same process, and
 * Update_RecoverFromJournal settles it at the next start: here it returns 0 without a journal, 1
 * after rolling back and 2 after tidying up a committed swap. The global rename hook fails or
 * kills a chosen step.
 */
#include "store/ConfigAccess.h"
#include "maintenance/UpdateFixture.h"
#include "maintenance/UpdateSwap.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A program folder with an old touchhub and factory files, a configuration
// folder, and a staged new package.
class UpdateSwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        prog = env.ProgramDir();
        cfg = env.UserConfigDir();
        QDir().mkpath(cfg);
        WriteTextFile(prog + "/touchhub", "#!/bin/sh\necho old\n");
        chmod(QFile::encodeName(prog + "/touchhub").constData(), 0755);
        // The levels differ, 0 here and 3 in the user's copy, so a test can tell that an update
        // changes the version and keeps the user's own setting.
        WriteTextFile(prog + "/Config/serverconfig.dat", "[COMMON]\nversion=26.01.01\ndebuglevel=0\n");
        WriteTextFile(cfg + "/serverconfig.dat", "[COMMON]\nversion=26.01.01\ndebuglevel=3\n");
        WriteTextFile(cfg + "/lang.dat", "[ENG]\n1=old\n");
        WriteTextFile(cfg + "/UnifiedDevice.xml", "<old/>\n");
        WriteTextFile(cfg + "/ClientUpdate.xml",
                      "<AutoUpdater><Updater><Version>26.01.01</Version><LastUpdateTime>x</LastUpdateTime>"
                      "</Updater></AutoUpdater>\n");
        // A private mode, so that a test can see that a replaced file keeps it and does not get
        // the mode of the package's file.
        for (const QString& f : {cfg + "/serverconfig.dat", cfg + "/lang.dat"})
            chmod(QFile::encodeName(f).constData(), 0600);
        staging = env.Root() + "/staging";
        Upd_MakePackageFolder(staging, "26.12.17");
        before = Upd_Snapshot({prog, cfg});
        ASSERT_EQ(Update_BuildInstallItems(staging, env.Root() + "/work", prog, cfg, "26.12.17", "2026-12-17", &items),
                  0);
    }
    // A hook may refer to locals of the test that set it and must not outlive them.
    void TearDown() override { Update_SetRenameHook(nullptr); }

    CTestEnv env;
    QString prog, cfg, staging;
    QMap<QString, QByteArray> before;
    std::vector<UpdateSwapItem> items;
};
}  // namespace

TEST_F(UpdateSwapTest, InstallWritesEveryTargetAndTheVersionWhereStartUpReadsIt) {
    ASSERT_EQ(items.back().target, prog + "/touchhub");  // the executable last
    CUpdateSwap swap(prog, items);
    ASSERT_EQ(swap.Run(), 0);
    EXPECT_EQ(ReadTextFile(cfg + "/lang.dat"), ReadTextFile(staging + "/lang.dat"));
    EXPECT_EQ(ReadTextFile(prog + "/touchhub"), ReadTextFile(staging + "/touchhub"));
    EXPECT_EQ(ReadTextFile(prog + "/old_touchhub"), "#!/bin/sh\necho old\n");
    for (const QString& f : {prog + "/Config/serverconfig.dat", prog + "/Config/version.dat",
                             cfg + "/serverconfig.dat", cfg + "/version.dat"})
        EXPECT_EQ(GetConfigString("COMMON/version", QFile::encodeName(f)), "26.12.17") << f.toStdString();
    EXPECT_EQ(GetConfigString("COMMON/debuglevel", QFile::encodeName(cfg + "/serverconfig.dat")), "3");
    EXPECT_TRUE(ReadTextFile(cfg + "/ClientUpdate.xml").contains("<Version>26.12.17</Version>"));
    EXPECT_TRUE(ReadTextFile(cfg + "/ClientUpdate.xml").contains("<LastUpdateTime>2026-12-17</LastUpdateTime>"));
    EXPECT_EQ(QFileInfo(cfg + "/lang.dat").permissions() & QFile::ReadOther, 0);
    EXPECT_TRUE(QFileInfo(prog + "/touchhub").isExecutable());
    // The next start only cleans up the committed swap.
    bool exeRestored = true;
    // exeRestored starts out as the opposite of the expected result, so the check below proves
    // that the call sets it.
    EXPECT_EQ(Update_RecoverFromJournal(prog, &exeRestored), 2);
    EXPECT_FALSE(exeRestored);
    EXPECT_FALSE(QFileInfo::exists(CUpdateSwap::JournalPath(prog)));
    EXPECT_FALSE(QFileInfo::exists(cfg + "/lang.dat.update-old"));
    EXPECT_EQ(ReadTextFile(cfg + "/lang.dat"), ReadTextFile(staging + "/lang.dat"));
    EXPECT_EQ(Update_RecoverFromJournal(prog), 0);
}

TEST_F(UpdateSwapTest, UndoAfterTheSwapPutsEverythingBack) {
    CUpdateSwap swap(prog, items);
    ASSERT_EQ(swap.Run(), 0);
    ASSERT_EQ(swap.Undo(), 0);  // the new program could not be started
    // Equal snapshots also mean that old_touchhub, the .update-old backups and the two new
    // version.dat files are gone.
    EXPECT_EQ(Upd_Snapshot({prog, cfg}), before);
}

TEST_F(UpdateSwapTest, EveryFailingRenameLeavesBothFoldersAsTheyWere) {
    int k = 1, installs = 0;
    for (;; ++k) {
        int calls = 0;
        // Keeps the number of the last step seen. With k at 15 the run needs only 14 steps,
        // returns 0 and ends the loop. The same items serve each round, so a failed run must leave
        // the staged files usable.
        Update_SetRenameHook([&](int n, const QString&, const QString&) {
            calls = n;
            return n == k ? EIO : 0;
        });
        CUpdateSwap swap(prog, items);
        const int rc = swap.Run();
        if (rc == 0) {
            installs = 1;
            EXPECT_LT(calls, k);  // the hook never fired: every step has been tried
            break;
        }
        EXPECT_EQ(Upd_Snapshot({prog, cfg}), before) << "rename " << k;
        ASSERT_LT(k, 40);
    }
    // 8 files: 6 with an original (a backup link and a rename each), the two
    // version.dat files new (a rename only).
    EXPECT_EQ(k - 1, 14);
    EXPECT_EQ(installs, 1);
}

TEST_F(UpdateSwapTest, AProcessKilledBetweenTwoRenamesIsRolledBackAtTheNextStart) {
    for (int k = 1; k <= 14; ++k) {
        // The child gets its own copy of the hook and the items but works on the same folders. It
        // leaves with _exit, which runs no destructors, so it does not clear up what the parent
        // still needs.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Update_SetRenameHook([k](int n, const QString&, const QString&) {
                if (n == k) _exit(9);  // the power goes off before step k
                return 0;
            });
            CUpdateSwap swap(prog, items);
            swap.Run();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 9);
        bool exeRestored = false;
        EXPECT_EQ(Update_RecoverFromJournal(prog, &exeRestored), 1) << k;
        EXPECT_FALSE(exeRestored) << k;  // the executable is replaced by the last step
        EXPECT_EQ(Upd_Snapshot({prog, cfg}), before) << "killed before step " << k;
    }
    // Killed after the last rename, before the journal was marked committed.
    CUpdateSwap swap(prog, items);
    ASSERT_EQ(swap.Run(), 0);
    const QString journal = CUpdateSwap::JournalPath(prog);
    // Puts the journal back to its state before the commit. All files are already new here, so
    // recovery has to restore the executable as well and says so in exeRestored.
    WriteTextFile(journal, ReadTextFile(journal).replace("state committed", "state prepared"));
    bool exeRestored = false;
    EXPECT_EQ(Update_RecoverFromJournal(prog, &exeRestored), 1);
    EXPECT_TRUE(exeRestored);
    EXPECT_EQ(Upd_Snapshot({prog, cfg}), before);
}

TEST_F(UpdateSwapTest, ReadOnlyFolderIsRefusedBeforeAnythingChanges) {
    // Takes effect only for an ordinary user, as root may write regardless of the mode.
    chmod(QFile::encodeName(prog).constData(), 0555);
    CUpdateSwap swap(prog, items);
    EXPECT_EQ(swap.Run(), -1);
    chmod(QFile::encodeName(prog).constData(), 0755);
    EXPECT_EQ(Upd_Snapshot({prog, cfg}), before);
}
