/*
 * Replaces a set of installed files as one unit, so that a swap stopped midway can be undone from
 * what is on disk. The intended path is to ask whether the installation may be changed, extract
 * the archive to staging and inspect it, run the staged program for its version, build a list of
 * target and source pairs, then swap them in. The swap and its undoing meet in the journal file
 * rather than in memory, so a later process can take over from one that died. The journal is
 * written before the first rename and marked committed after the last; recovery picks its action
 * from that mark.
 */
#include "maintenance/UpdateSwap.h"

#include "store/Log.h"
#include "store/IniFile.h"
#include "maintenance/UpdateCheck.h"
#include "store/XmlFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* kFn = "ReplaceFile_Window";
// Both hooks are process-wide and start empty; an empty std::function tests false, so the real
// system calls run.
std::function<int(int, const QString&, const QString&)> g_renameHook;
std::function<int(const QString&)> g_execHook;

QByteArray Enc(const QString& p) { return QFile::encodeName(p); }

// Uses lstat, so a symbolic link is judged as a link and does not pass as the file or folder it
// points to.
bool LstatIs(const QString& path, mode_t type) {
    struct stat st;
    return lstat(Enc(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// A dangling symbolic link counts as existing here, because lstat does not follow it.
bool PathExists(const QString& path) {
    struct stat st;
    return lstat(Enc(path).constData(), &st) == 0;
}

// A rename or a new name lives in the folder, not in the file, so the folder needs its own fsync
// to survive a power cut. This is best effort: a failure is not reported.
void SyncDir(const QString& dir) {
    const int fd = open(Enc(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Copies src to a new file dst with mode, synced; false on any failure (dst removed).
bool CopySynced(const QString& src, const QString& dst, mode_t mode) {
    const int in = open(Enc(src).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL makes an existing dst a failure, so callers unlink a stale file first.
    const int out = open(Enc(dst).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof(buf));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than asked. With n = 65536 and a first write of 40960, done
        // becomes 40960 and the next round writes the remaining 24576 from that offset.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // The mode given to open is cut down by the umask, so fchmod sets it exactly. The fsync must
    // succeed before the copy counts, since a later rename puts this file in the place of the
    // original.
    ok = ok && fchmod(out, mode) == 0 && fsync(out) == 0;
    close(in);
    // close can still report a write error, so its result decides too.
    if (close(out) != 0) ok = false;
    if (!ok) unlink(Enc(dst).constData());
    return ok;
}

// Writes text to path through a synced temporary file and a rename.
bool WriteFileSynced(const QString& path, const QByteArray& text) {
    const QString tmp = path + ".tmp";
    unlink(Enc(tmp).constData());
    const int fd = open(Enc(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as failure. The two lines below test ok last, so fsync and close run
    // even after a failed write and the descriptor does not leak.
    bool ok = write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // The rename swaps the whole text in at once: a reader finds either the previous journal or
    // the new one, not a half-written mix. A failure before this point leaves the previous journal
    // in place.
    ok = ok && rename(Enc(tmp).constData(), Enc(path).constData()) == 0;
    if (!ok) unlink(Enc(tmp).constData());
    SyncDir(QFileInfo(path).absolutePath());
    return ok;
}

// The new file sits in the target's own folder because rename works only within one file system.
QString NewPath(const QString& target) { return target + ".update-new"; }

struct JournalEntry {
    // Tells rollback what a missing backup means: with true the target was not touched yet, with
    // false there was nothing to keep and the target may be a file the swap created.
    bool hadOriginal = false;
    QString target, backup;
};

// Percent encoding keeps spaces and line breaks out of the paths, so a line splits cleanly into
// four words. An existing "/opt/a b/x" is written as "item 1 %2Fopt%2Fa%20b%2Fx" followed by its
// encoded backup.
QByteArray JournalText(const std::vector<JournalEntry>& entries, bool committed) {
    QByteArray t = "touchhub-update-journal 1\n";
    t += committed ? "state committed\n" : "state prepared\n";
    for (const JournalEntry& e : entries)
        t += "item " + QByteArray(e.hadOriginal ? "1" : "0") + " " + QUrl::toPercentEncoding(e.target) + " " +
             QUrl::toPercentEncoding(e.backup) + "\n";
    return t;
}

// 1 prepared, 2 committed, 0 none, -1 unreadable.
int ReadJournal(const QString& path, std::vector<JournalEntry>* pEntries) {
    QFile f(path);
    if (!f.exists()) return 0;
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> lines = f.read(256 * 1024).split('\n');
    if (lines.isEmpty() || lines[0] != "touchhub-update-journal 1") return -1;
    int state = -1;
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> w = lines[i].split(' ');
        if (w.size() == 2 && w[0] == "state") state = w[1] == "committed" ? 2 : 1;
        if (w.size() == 4 && w[0] == "item") {
            JournalEntry e;
            e.hadOriginal = w[1] == "1";
            e.target = QUrl::fromPercentEncoding(w[2]);
            e.backup = QUrl::fromPercentEncoding(w[3]);
            if (!e.target.isEmpty() && !e.backup.isEmpty()) pEntries->push_back(e);
        }
    }
    return state;
}

// Puts every target back (last first); true when all were restored.
bool Rollback(const std::vector<JournalEntry>& entries) {
    bool ok = true;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const QByteArray t = Enc(it->target), b = Enc(it->backup);
        if (PathExists(it->backup)) {
            if (rename(b.constData(), t.constData()) != 0) {
                DebugLog(LOG_GUI, kFn, 3, "restore %s from %s failed: %s", t.constData(), b.constData(),
                         strerror(errno));
                ok = false;
            }
            unlink(b.constData());  // still there when both names were one file
        } else if (!it->hadOriginal) {
            unlink(t.constData());
        }
        unlink(Enc(NewPath(it->target)).constData());
        SyncDir(QFileInfo(it->target).absolutePath());
    }
    return ok;
}

// Counts links and renames alike, before the hook is asked. For a first item with an original and
// a second without, step 1 is the link, 2 its rename and 3 the second item's rename. The hook's
// answer goes into errno so that callers log it like a real failure.
int HookedStep(int* pStep, const QString& from, const QString& to, bool link) {
    ++*pStep;
    if (g_renameHook) {
        const int err = g_renameHook(*pStep, from, to);
        if (err != 0) {
            errno = err;
            return -1;
        }
    }
    return link ? ::link(Enc(from).constData(), Enc(to).constData())
                : ::rename(Enc(from).constData(), Enc(to).constData());
}

// Negative results are set apart from exit codes: -1 not started, -2 over the wait, -3 ended
// abnormally. waitMs applies to the start and to the run separately, so a call can last about
// twice that long.
int RunWait(QProcess& p, const QString& program, const QStringList& args, int waitMs) {
    p.start(program, args);
    if (!p.waitForStarted(waitMs)) return -1;
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        // Gives the killed process up to a second to end, so that it is collected before the
        // QProcess goes away.
        p.waitForFinished(1000);
        return -2;
    }
    if (p.exitStatus() != QProcess::NormalExit) return -3;
    return p.exitCode();
}
}  // namespace

bool Update_FolderWritable(const QString& dir) {
    struct stat st;
    if (stat(Enc(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Both tests are needed: access grants root a folder of mode 0555, while 0555 & 0222 is 0 and
    // refuses it. The mode bits alone would not tell whether this user is the one allowed to
    // write.
    return (st.st_mode & 0222) != 0 && access(Enc(dir).constData(), W_OK) == 0;
}

QString Update_InstallRefusal(const QString& programDir, const QString& configDir, const QString& dpkgInfoDir) {
    const QString prog = QDir::cleanPath(programDir);
    QFile list(dpkgInfoDir + "/touchhub.list");
    // Without a readable list the package test is skipped and only the folder checks decide.
    if (list.open(QIODevice::ReadOnly)) {
        // one installed path a line; a short file (a few dozen lines)
        while (!list.atEnd()) {
            const QByteArray line = list.readLine(4096).trimmed();
            // Both sides are cleaned so that "/opt/x/" and "/opt/x" compare equal. The match is on
            // the folder itself, not on files below it.
            if (!line.isEmpty() && QDir::cleanPath(QFile::decodeName(line)) == prog)
                return QStringLiteral("the program folder %1 is package-managed (Debian package touchhub): "
                                      "it is updated by the package manager")
                    .arg(prog);
        }
    }
    if (!Update_FolderWritable(prog)) return QStringLiteral("the program folder %1 is not writable").arg(prog);
    if (!Update_FolderWritable(prog + "/Config"))
        return QStringLiteral("the factory folder %1/Config is not writable").arg(prog);
    if (!Update_FolderWritable(configDir))
        return QStringLiteral("the configuration folder %1 is not writable").arg(QDir::cleanPath(configDir));
    return QString();
}

QString Update_SevenZipProgram() { return QStandardPaths::findExecutable(QStringLiteral("7z")); }

int Update_CheckArchive(const QString& archive, QString* pWhy) {
    const QString zip = Update_SevenZipProgram();
    if (zip.isEmpty()) {
        if (pWhy) *pWhy = QStringLiteral("no 7z program");
        return -1;
    }
    QProcess p;
    // Keeps error output out of the text that is parsed as the listing.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // The "--" ends 7z's switches, so an archive name that starts with "-" is still taken as a
    // file name.
    const int rc = RunWait(p, zip, {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), archive}, 30000);
    if (rc != 0) {
        if (pWhy) *pWhy = QStringLiteral("7z l exit %1").arg(rc);
        return -1;
    }
    return Update_CheckArchiveListing(p.readAllStandardOutput(), pWhy);
}

int Update_ExtractToStaging(const QString& archive, const QString& staging, int waitMs) {
    QString why;
    if (Update_CheckArchive(archive, &why) != 0) {
        DebugLog(LOG_GUI, "ZipUncompress", 3, "package refused: %s", why.toUtf8().constData());
        return -1;
    }
    // mkdir would also fail on an existing path, including a dangling link, so nothing old can mix
    // with the extracted files. Results -3 to -5 leave the folder behind; the caller has to remove
    // it before trying the same path again, or gets -2.
    if (PathExists(staging) || mkdir(Enc(staging).constData(), 0700) != 0) {
        DebugLog(LOG_GUI, "ZipUncompress", 3, "staging folder %s exists or cannot be made", Enc(staging).constData());
        return -2;
    }
    QProcess p;
    p.setWorkingDirectory(staging);
    const int rc = RunWait(p, Update_SevenZipProgram(),
                           {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + staging,
                            QStringLiteral("--"), archive},
                           waitMs);
    DebugLog(LOG_GUI, "ZipUncompress", 6, "szFileName == %s, 7z result %d", Enc(archive).constData(), rc);
    if (rc != 0) return -3;
    // Hidden and System make the walk include dot files, pipes, sockets and devices, which would
    // otherwise be skipped and go unnoticed. Links are not followed, and LstatIs then rejects
    // them.
    QDirIterator it(staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!LstatIs(path, S_IFREG) && !LstatIs(path, S_IFDIR)) {
            DebugLog(LOG_GUI, "ZipUncompress", 3, "not a plain file: %s", Enc(path).constData());
            return -4;
        }
    }
    for (const char* name : {"touchhub", "UnifiedDevice.xml", "lang.dat"}) {
        if (!LstatIs(staging + "/" + name, S_IFREG)) {
            DebugLog(LOG_GUI, "ZipUncompress", 3, "File: %s not exist in %s, after ZipUncompress", name,
                     Enc(staging).constData());
            return -5;
        }
    }
    // The version check runs this file, so it needs its execute bits whatever mode the archive
    // gave it.
    chmod(Enc(staging + "/touchhub").constData(), 0755);
    return 0;
}

int Update_CheckStagedVersion(const QString& staging, const QString& version, int waitMs) {
    QProcess p;
    p.setWorkingDirectory(staging);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    const int rc = RunWait(p, staging + "/touchhub", {QStringLiteral("--version")}, waitMs);
    // The whole trimmed output must equal the version: "1.2.3" with a line break passes for an
    // offered 1.2.3, "touchhub 1.2.3" does not.
    const QString out = QString::fromUtf8(p.readAllStandardOutput().left(4096)).trimmed();
    if (rc != 0 || out != version) {
        DebugLog(LOG_GUI, kFn, 3, "the package's touchhub --version gave %d \"%s\", offered %s", rc,
                 out.left(100).toUtf8().constData(), version.toUtf8().constData());
        return -1;
    }
    return 0;
}

CUpdateSwap::CUpdateSwap(const QString& programDir, std::vector<UpdateSwapItem> items)
    : m_strProgramDir(programDir), m_items(std::move(items)) {}

QString CUpdateSwap::JournalPath(const QString& programDir) { return programDir + "/touchhub-update.journal"; }

// The backup stays in the target's folder, as a hard link cannot cross file systems. Recovery
// recognises the executable's entry by the name "old_touchhub", so the name must stay the same in
// both places.
QString CUpdateSwap::BackupPath(const QString& target) {
    const QFileInfo fi(target);
    if (fi.fileName() == QLatin1String("touchhub")) return fi.absolutePath() + "/old_touchhub";
    return target + ".update-old";
}

int CUpdateSwap::Run() {
    std::vector<JournalEntry> entries;
    // This pass only looks and changes nothing on disk. It keeps entries in the same order as
    // m_items, since the next loop pairs them by index.
    for (const UpdateSwapItem& item : m_items) {
        const QString dir = QFileInfo(item.target).absolutePath();
        if (!Update_FolderWritable(dir)) {
            DebugLog(LOG_GUI, kFn, 3, "folder %s cannot be written", Enc(dir).constData());
            return -1;
        }
        JournalEntry e;
        e.target = item.target;
        e.backup = BackupPath(item.target);
        e.hadOriginal = LstatIs(item.target, S_IFREG);
        // A link, folder or device as target is refused, because the hard-link backup and the
        // rename are meant for regular files.
        if (PathExists(item.target) && !e.hadOriginal) {
            DebugLog(LOG_GUI, kFn, 3, "%s is not a plain file", Enc(item.target).constData());
            return -1;
        }
        entries.push_back(e);
    }
    // The new content beside each target, and no stale backups.
    auto dropNew = [&]() {
        for (const JournalEntry& e : entries) unlink(Enc(NewPath(e.target)).constData());
    };
    for (size_t i = 0; i < m_items.size(); ++i) {
        const JournalEntry& e = entries[i];
        mode_t mode = QFileInfo(e.target).fileName() == QLatin1String("touchhub") ? 0755 : 0600;
        struct stat st;
        // An existing target passes on its permission bits, so the 0755 and 0600 defaults count
        // only for files that are new.
        if (e.hadOriginal && stat(Enc(e.target).constData(), &st) == 0) mode = st.st_mode & 07777;
        unlink(Enc(NewPath(e.target)).constData());
        // A leftover backup would make link fail with EEXIST, and Rollback would take its old
        // content for the original. It has to go before the journal is written.
        unlink(Enc(e.backup).constData());
        if (!CopySynced(m_items[i].source, NewPath(e.target), mode)) {
            DebugLog(LOG_GUI, kFn, 3, "CopyFile: %s error", Enc(NewPath(e.target)).constData());
            dropNew();
            return -1;
        }
    }
    const QString journal = JournalPath(m_strProgramDir);
    // From here on a crash can be recovered. Were a rename done before this write, the next start
    // would not know about it.
    if (!WriteFileSynced(journal, JournalText(entries, false))) {
        DebugLog(LOG_GUI, kFn, 3, "journal %s cannot be written", Enc(journal).constData());
        dropNew();
        return -1;
    }
    int step = 0;
    for (const JournalEntry& e : entries) {
        // A hard link adds a second name and leaves the target in place, and the rename below
        // replaces it in one step, so the path has a file throughout. For lang.dat:
        // lang.dat.update-old is linked to the old content, then lang.dat.update-new becomes
        // lang.dat.
        if (e.hadOriginal && HookedStep(&step, e.target, e.backup, true) != 0) {
            DebugLog(LOG_GUI, kFn, 3, "backup %s to %s error: %s", Enc(e.target).constData(),
                     Enc(e.backup).constData(), strerror(errno));
            Undo();
            return -1;
        }
        if (HookedStep(&step, NewPath(e.target), e.target, false) != 0) {
            DebugLog(LOG_GUI, kFn, 3, "rename %s to %s error: %s", Enc(NewPath(e.target)).constData(),
                     Enc(e.target).constData(), strerror(errno));
            Undo();
            return -1;
        }
        SyncDir(QFileInfo(e.target).absolutePath());
        DebugLog(LOG_GUI, kFn, 6, "rename %s OK", Enc(e.target).constData());
    }
    // This write is the turning point: before it a start rolls the swap back, after it a start
    // keeps the new files. Backups and journal stay after success so that Undo still works until
    // then.
    if (!WriteFileSynced(journal, JournalText(entries, true))) {
        Undo();
        return -1;
    }
    return 0;
}

// Works from the journal on disk, not from m_items, and ignores whether it is prepared or
// committed; that is what allows undoing a finished Run. With no journal there are no entries and
// the result is 0.
int CUpdateSwap::Undo() {
    std::vector<JournalEntry> entries;
    const QString journal = JournalPath(m_strProgramDir);
    if (ReadJournal(journal, &entries) < 0) return -1;
    const bool ok = Rollback(entries);
    if (ok) {
        unlink(Enc(journal).constData());
        SyncDir(m_strProgramDir);
    }
    return ok ? 0 : -1;
}

int Update_RecoverFromJournal(const QString& programDir, bool* pExecutableRestored) {
    if (pExecutableRestored) *pExecutableRestored = false;
    const QString journal = CUpdateSwap::JournalPath(programDir);
    std::vector<JournalEntry> entries;
    const int state = ReadJournal(journal, &entries);
    if (state == 0) return 0;
    if (state == 2) {
        // The install finished: only the data backups are left to drop (the
        // executable's backup goes with the usual start-up clean-up).
        for (const JournalEntry& e : entries)
            if (QFileInfo(e.backup).fileName() != QLatin1String("old_touchhub")) unlink(Enc(e.backup).constData());
        unlink(Enc(journal).constData());
        SyncDir(programDir);
        return 2;
    }
    if (state < 0) {
        DebugLog(LOG_GUI, "Update_RecoverFromJournal", 3, "journal %s unreadable", Enc(journal).constData());
        return -1;
    }
    // Has to run before Rollback, which uses up the backups. Target and backup sharing inode and
    // device means the swap stopped between link and rename, so the executable is still the old
    // one and does not count as restored.
    for (const JournalEntry& e : entries) {
        struct stat b, t;
        if (pExecutableRestored && QFileInfo(e.backup).fileName() == QLatin1String("old_touchhub") &&
            lstat(Enc(e.backup).constData(), &b) == 0 &&
            (lstat(Enc(e.target).constData(), &t) != 0 || t.st_ino != b.st_ino || t.st_dev != b.st_dev))
            *pExecutableRestored = true;
    }
    if (!Rollback(entries)) return -1;
    unlink(Enc(journal).constData());
    SyncDir(programDir);
    DebugLog(LOG_GUI, "Update_RecoverFromJournal", 3, "an interrupted update was rolled back");
    return 1;
}

void Update_SetRenameHook(std::function<int(int, const QString&, const QString&)> hook) {
    g_renameHook = std::move(hook);
}

void Update_SetExecHook(std::function<int(const QString&)> hook) { g_execHook = std::move(hook); }

int Update_ExecProgram(const QString& program) {
    if (g_execHook) return g_execHook(program);
    const QByteArray p = Enc(program);
    char* const argv[] = {const_cast<char*>(p.constData()), nullptr};
    // execv returns only when it failed, so the errno below always belongs to a failure.
    execv(p.constData(), argv);
    return errno;
}

int Update_BuildInstallItems(const QString& staging, const QString& workDir, const QString& programDir,
                             const QString& configDir, const QString& version, const QString& lastUpdateTime,
                             std::vector<UpdateSwapItem>* pItems) {
    pItems->clear();
    QStringList seen;
    // Drops a target that is already listed, and the first source wins. When configDir is the
    // program folder's Config, both passes of the loop below name the same files; a second entry
    // would find the backup name taken in Run and fail the whole swap.
    auto add = [&](const QString& target, const QString& source) {
        const QString key = QFileInfo(target).absoluteFilePath();
        if (seen.contains(key)) return;
        seen << key;
        pItems->push_back({key, source});
    };
    if (!QDir().mkpath(workDir)) return -1;
    int n = 0;
    // An edited copy of an INI file with COMMON/version set.
    auto iniCopy = [&](const QString& target, bool createWhenMissing) -> bool {
        const bool exists = QFileInfo::exists(target);
        if (!exists && !createWhenMissing) return true;
        const QString copy = workDir + QStringLiteral("/%1-").arg(++n) + QFileInfo(target).fileName();
        QFile::remove(copy);
        if (exists && !QFile::copy(target, copy)) return false;
        CIniFile ini(copy);
        ini.SetValue(QStringLiteral("COMMON/version"), version);
        if (!ini.Sync(0600)) return false;
        add(target, copy);
        return true;
    };
    add(configDir + "/UnifiedDevice.xml", staging + "/UnifiedDevice.xml");
    add(configDir + "/lang.dat", staging + "/lang.dat");
    const QString client = configDir + "/ClientUpdate.xml";
    // Unlike version.dat, this file is not created when missing; the install then goes on without
    // it.
    if (QFileInfo::exists(client)) {
        const QString copy = workDir + "/ClientUpdate.xml";
        QFile::remove(copy);
        if (!QFile::copy(client, copy)) return -1;
        XmlFiles xml(copy);
        if (!xml.SetValue(QStringLiteral("LastUpdateTime"), lastUpdateTime, copy)) return -1;
        if (!xml.SetValue(QStringLiteral("Version"), version, copy)) return -1;
        add(client, copy);
    }
    const QString factory = programDir + "/Config";
    // A version.dat created here has no original, so a rollback deletes it again. A missing
    // serverconfig.dat is left missing.
    for (const QString& dir : {configDir, factory}) {
        if (!iniCopy(dir + "/serverconfig.dat", false)) return -1;
        if (!iniCopy(dir + "/version.dat", true)) return -1;
    }
    // Stays last, so the new executable appears only after its data files are in place. Rollback
    // goes backwards and therefore handles it first.
    add(programDir + "/touchhub", staging + "/touchhub");
    return 0;
}
