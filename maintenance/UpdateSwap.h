#pragma once
// Installing a checked update package without ever leaving a half-installed
// program.
//
// 1. The package is listed ("7z l -slt") and refused when any entry is
//    absolute, climbs with "..", or is a link; it is extracted into a new,
//    empty staging folder (7z's exit code must be 0), which must then hold
//    only plain files and folders, among them regular files "touchhub",
//    "UnifiedDevice.xml" and "lang.dat"; "touchhub --version" run there must
//    print the offered version.
// 2. The swap: each target's new content is written beside it as
//    "NAME.update-new" and synced. A journal "touchhub-update.journal" in the
//    program folder lists every target with its backup; then, in a fixed
//    order with the executable last, each original is kept as a hard link
//    "NAME.update-old" (the executable's backup is "old_touchhub") and the new
//    file renamed over it. Any failure puts the backups back. When all renames
//    are done the journal is marked committed.
// 3. A start that finds a journal not committed puts the backups back before
//    anything reads the files (a crash or power cut in the middle of the
//    swap); a committed journal only has its leftovers cleaned.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// A folder the update may write: writable for this user and not marked
// read-only (no write bit at all, which root would otherwise ignore).
bool Update_FolderWritable(const QString& dir);
// Why an update may not replace this installation's files; empty when it may.
// A program folder that dpkg lists in dpkgInfoDir/touchhub.list belongs to the
// Debian package (package-managed: its package manager updates it, even when
// root could write it); otherwise the first of the program folder, its
// Config and the configuration folder that cannot be written is named.
QString Update_InstallRefusal(const QString& programDir, const QString& configDir,
                              const QString& dpkgInfoDir = QStringLiteral("/var/lib/dpkg/info"));
// The "7z" program (from PATH); empty when there is none.
QString Update_SevenZipProgram();
// Lists the archive and checks the listing; 0, or -1 (refused or 7z failed).
int Update_CheckArchive(const QString& archive, QString* pWhy);
// Extracts the checked archive into staging, which must not exist yet (it is
// created 0700). 0, -1 refused listing, -2 staging exists or cannot be made,
// -3 7z missing or failed (non-zero exit, no start, or over the wait),
// -4 extracted content not plain files, -5 a required file missing.
int Update_ExtractToStaging(const QString& archive, const QString& staging, int waitMs = 30000);
// Runs staging's "touchhub --version"; 0 when it prints version alone, else -1.
int Update_CheckStagedVersion(const QString& staging, const QString& version, int waitMs = 30000);

// One file the swap replaces: target gets the content of source (a file
// anywhere; it is copied beside target first).
struct UpdateSwapItem {
    QString target;
    QString source;
};

class CUpdateSwap {
public:
    // programDir holds the journal; items in install order (the executable last).
    CUpdateSwap(const QString& programDir, std::vector<UpdateSwapItem> items);
    // Writes the new files beside their targets, the journal, then renames.
    // 0 on success (journal committed); on any failure every target is put
    // back as it was, the temporary files are gone, and the result is -1.
    int Run();
    // Puts every target back from its backup and removes the journal (after a
    // successful Run, when the new program could not be started). 0 or -1.
    int Undo();
    // The journal path of a program folder.
    static QString JournalPath(const QString& programDir);
    // The backup name of a target ("old_touchhub" for the executable).
    static QString BackupPath(const QString& target);

private:
    QString m_strProgramDir;
    std::vector<UpdateSwapItem> m_items;
};

// At start, before the version check: a journal not committed is rolled back
// (1, and *pExecutableRestored tells whether the running executable's file was
// put back), a committed one is cleaned up (2); 0 when there is none; -1 when
// the rollback failed.
int Update_RecoverFromJournal(const QString& programDir, bool* pExecutableRestored = nullptr);

// Test seam of the swap's renames: while installed, each rename asks the hook
// (with its 1-based number) first; a non-zero answer makes it fail with that
// errno. The hook may also end the process to act as a crash.
void Update_SetRenameHook(std::function<int(int nRename, const QString& from, const QString& to)> hook);
// Test seam of the process replacement: while installed it is called instead
// of execv and returns the errno to report (0 counts as success).
void Update_SetExecHook(std::function<int(const QString& program)> hook);
// Replaces the process by program (no arguments beyond its name); returns
// only on failure, with errno.
int Update_ExecProgram(const QString& program);

// The swap of a staged package: lang.dat and UnifiedDevice.xml of the
// configuration folder, its ClientUpdate.xml (Version, LastUpdateTime),
// COMMON/version of serverconfig.dat (when present) and of version.dat in the
// configuration folder and in the program folder's Config (the start-up check
// reads them), and the program folder's touchhub last. The edited copies are
// written to workDir. 0, or -1 when a copy cannot be made.
int Update_BuildInstallItems(const QString& staging, const QString& workDir, const QString& programDir,
                             const QString& configDir, const QString& version, const QString& lastUpdateTime,
                             std::vector<UpdateSwapItem>* pItems);
