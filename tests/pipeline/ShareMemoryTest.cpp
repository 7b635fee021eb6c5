// The shared blocks for partner programs, read by another process that maps
// them by name, as a partner program does.
#include "store/Log.h"
#include "pipeline/ShareMemory.h"
#include "platform/SharedMemory.h"
#include "support/TestEnv.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits for a child and folds its end into one number: its exit code, minus the signal number when
// it was killed (signal 11 gives -11), or a value below -1000 when waitpid itself failed. A signal
// that interrupts the wait only repeats it. The children exit with a different code for each kind
// of failed step, so the number in a failed check tells where they stopped.
int WaitChild(pid_t pid) {
    int st = 0;
    pid_t r;
    do {
        r = waitpid(pid, &st, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid) return -1000 - errno;
    return WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? -WTERMSIG(st) : -1);
}

// In a forked child: creates a block as another program would, with pen
// value v at offset 2 and a marker at offset 6 / 100, then exits (the block stays).
void CreateForeignBlock(const char* name, size_t size, uint16_t v, mode_t mode, uid_t uid) {
    const std::string n = Plat_ShmName(name);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group changes first: after setuid the process is no longer root and could not change
        // it.
        if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(7);
        // Without this the inherited mask would cut the mode, for instance 0666 to 0644 under a
        // mask of 022.
        umask(0);
        // O_EXCL makes a leftover block an error, so callers have to unlink the name first.
        const int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) _exit(8);
        uint8_t* p = static_cast<uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        if (p == MAP_FAILED) _exit(9);
        memcpy(p + 2, &v, 2);
        p[size > 100 ? 100 : 6] = 0x5A;
        // Leaves without running the exit handlers and destructors copied from the test process.
        // The mapping goes with the child, the named block does not.
        _exit(0);
    }
    ASSERT_EQ(WaitChild(pid), 0);
}

// Gives each test names of its own through the process id suffix, a log folder from m_env and a
// start without blocks, so neither a running touchhub nor an earlier test can influence the
// result.
class ShareMemory : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.UseInProcess();
        g_nDebugLevel = 7;
        m_szSuffix = "-test" + std::to_string(getpid());
        setenv("TOUCHHUB_SHM_SUFFIX", m_szSuffix.c_str(), 1);
        Unlink();
    }
    void TearDown() override {
        // The mappings are released first, then the names are removed while the suffix is still
        // set; with it unset, Unlink would look for other names.
        DeinitCommBoardInfoSharedMemory();
        ReleaseShareMemory();
        Unlink();  // tests only: touchhub itself never removes the blocks
        unsetenv("TOUCHHUB_SHM_SUFFIX");
        g_nDebugLevel = 0;
    }
    void Unlink() {
        shm_unlink(Plat_ShmName(COMMBOARDINFO_SHM_NAME).c_str());
        shm_unlink(Plat_ShmName(PARTNERPENMAP_SHM_NAME).c_str());
    }
    // The pub log written since the last call.
    std::string TakePubLog() {
        // Closing the files brings pending text to disk and lets the log start anew after the
        // removal, so the next call returns only newer lines.
        CloseLogFiles();
        char folder[512];
        if (Log_GetFolder(folder, sizeof(folder)) != 0) return std::string();
        const QString path = QString::fromUtf8(folder) + "/debug_pub.txt";
        const std::string text = ReadTextFile(path).toStdString();
        QFile::remove(path);
        return text;
    }
    CTestEnv m_env;
    std::string m_szSuffix;
};

}  // namespace

TEST_F(ShareMemory, AReaderSeesTheBoardFieldsWhileMappedAndZeroAfterDeinit) {
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const std::string name = Plat_ShmName(COMMBOARDINFO_SHM_NAME);
    // The fork comes before the block is created, so the child cannot inherit the mapping and has
    // to find it by name. Its first read blocks until the parent sends a byte, which happens once
    // the fields are filled.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The reader: maps the block by name once told, reports the first 8
        // bytes, and again after the second word from the parent.
        char go;
        if (read(toChild[0], &go, 1) != 1) _exit(2);
        const int fd = shm_open(name.c_str(), O_RDONLY, 0);
        if (fd < 0) _exit(3);
        const uint8_t* p = static_cast<const uint8_t*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
        if (p == MAP_FAILED) _exit(4);
        if (write(fromChild[1], p, 8) != 8) _exit(5);
        // The mapping stays open between the two reports, so the second one shows what the deinit
        // wrote into the shared memory itself.
        if (read(toChild[0], &go, 1) != 1) _exit(2);
        if (write(fromChild[1], p, 8) != 8) _exit(5);
        _exit(0);
    }
    ASSERT_EQ(InitCommBoardInfoSharedMemory(), 0);
    EXPECT_NE(TakePubLog().find("   Share memory CommonBoardInfo_SharedMemory not found"),
              std::string::npos);
    COMMBOARDINFOSHM* info = g_pShareBrdInfo.load();
    ASSERT_NE(info, nullptr);
    info->mSupportArea.store(3);
    info->nMaxPoints.store(20);
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 4096);

    uint8_t seen[8];
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    ASSERT_EQ(read(fromChild[0], seen, 8), 8);
    // Two little-endian 32-bit fields: mSupportArea, 3, at offset 0 and nMaxPoints, 20, at offset
    // 4.
    const uint8_t want1[8] = {3, 0, 0, 0, 20, 0, 0, 0};
    EXPECT_EQ(memcmp(seen, want1, 8), 0);

    // Clears the support area before unmapping, which tells a partner that still has the block
    // mapped that the data is no longer served. nMaxPoints keeps its 20.
    DeinitCommBoardInfoSharedMemory();
    EXPECT_EQ(g_pShareBrdInfo.load(), nullptr);
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    ASSERT_EQ(read(fromChild[0], seen, 8), 8);
    const uint8_t want2[8] = {0, 0, 0, 0, 20, 0, 0, 0};
    EXPECT_EQ(memcmp(seen, want2, 8), 0);
    EXPECT_EQ(WaitChild(pid), 0);
    // Never unlinked: the block is still there for partners that map it.
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    for (int f : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(f);
}

TEST_F(ShareMemory, AnExistingBoardBlockIsReusedNotRecreated) {
    // The uid 0 means "do not switch user", so the block belongs to the test's own user and may be
    // reused. Its mode 0644 is wider than the 0600 expected at the end.
    CreateForeignBlock(COMMBOARDINFO_SHM_NAME, 4096, 0, 0644, 0);
    // Throws away earlier log text, so that the search for "not found" covers this init alone.
    TakePubLog();
    ASSERT_EQ(InitCommBoardInfoSharedMemory(), 0);
    const std::string log = TakePubLog();
    EXPECT_EQ(log.find("not found"), std::string::npos);
    EXPECT_NE(log.find("create share memory OK"), std::string::npos);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(g_pShareBrdInfo.load());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[100], 0x5A);  // the other program's content is kept
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm" + Plat_ShmName(COMMBOARDINFO_SHM_NAME)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // made private
}

TEST_F(ShareMemory, ThePenMapKeepsPenTwoAndSetsEverythingElse) {
    struct Case {
        int before;  // -1: no block yet
        // Only a stored 2 survives; 0, 1, 7 and a new block all end up as 1.
        uint16_t after;
    } cases[] = {{-1, 1}, {2, 2}, {1, 1}, {0, 1}, {7, 1}};
    for (const Case& k : cases) {
        // Removes the block of the previous row, which would otherwise make the exclusive create
        // fail and spoil the row without a block.
        Unlink();
        if (k.before >= 0) CreateForeignBlock(PARTNERPENMAP_SHM_NAME, 7, static_cast<uint16_t>(k.before), 0600, 0);
        ASSERT_EQ(CreateShareMemory(), 0);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(g_pPartnerPenMap.load());
        ASSERT_NE(p, nullptr);
        uint16_t pen;
        memcpy(&pen, p + 2, 2);
        EXPECT_EQ(pen, k.after) << "before " << k.before;
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[4], 1);
        EXPECT_EQ(p[5], 1);
        // The foreign block is 7 bytes long, so its marker sits in byte 6; a new block is
        // zero-filled by the system.
        EXPECT_EQ(p[6], k.before >= 0 ? 0x5A : 0);  // byte 6 is never written
        ReleaseShareMemory();
        EXPECT_EQ(g_pPartnerPenMap.load(), nullptr);
    }
}

TEST_F(ShareMemory, ABlockOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    CreateForeignBlock(COMMBOARDINFO_SHM_NAME, 4096, 0, 0666, 65534);
    CreateForeignBlock(PARTNERPENMAP_SHM_NAME, 7, 2, 0666, 65534);
    // The mode 0666 would admit anyone, yet a block owned by another user is refused with EACCES,
    // the 13 in the log text below, and the pointer stays null.
    EXPECT_EQ(InitCommBoardInfoSharedMemory(), EACCES);
    EXPECT_EQ(g_pShareBrdInfo.load(), nullptr);
    EXPECT_EQ(CreateShareMemory(), EACCES);
    EXPECT_EQ(g_pPartnerPenMap.load(), nullptr);
    EXPECT_NE(TakePubLog().find("CreateShareMemory() failed1(13)"), std::string::npos);
}
