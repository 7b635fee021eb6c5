// The shared blocks for partner programs as another program sees them while
// touchhub runs as a whole program, and after it quit.
#include "pipeline/ShareMemory.h"
#include "platform/SharedMemory.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool WaitFor(const std::function<bool()>& cond, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}

// A reader's mapping of a block by its name, as a partner program maps it.
class CReader {
public:
    CReader(const char* name, size_t size) : m_nSize(size) {
        m_fd = shm_open(Plat_ShmName(name).c_str(), O_RDWR, 0);
        if (m_fd < 0) return;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (p != MAP_FAILED) m_p = static_cast<uint8_t*>(p);
    }
    ~CReader() {
        if (m_p) munmap(m_p, m_nSize);
        if (m_fd >= 0) close(m_fd);
    }
    bool Ok() const { return m_p != nullptr; }
    uint8_t* Data() const { return m_p; }
    int Mode() const {
        struct stat st{};
        return fstat(m_fd, &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }
    long Size() const {
        struct stat st{};
        return fstat(m_fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
    uint32_t Word(size_t off) const {
        uint32_t v = 0;
        memcpy(&v, m_p + off, 4);
        return v;
    }
private:
    int m_fd = -1;
    size_t m_nSize;
    uint8_t* m_p = nullptr;
};

class CTouchhub {
public:
    CTouchhub(CTestEnv& env, const QStringList& extra) {
        m_p.setProgram(env.InstallExecutable());
        m_p.setWorkingDirectory(env.Root());
        m_p.setEnvironment(env.Environment(extra));
        m_p.start();
    }
    ~CTouchhub() {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    bool Quit() {
        ::kill(static_cast<pid_t>(m_p.processId()), SIGTERM);
        return m_p.waitForFinished(30000) && m_p.exitStatus() == QProcess::NormalExit && m_p.exitCode() == 0;
    }
    QProcess m_p;
};
}  // namespace

TEST(SharedMemoryE2E, AReaderSeesTheBlocksWhileTouchhubRunsAndAZeroFirstWordAfterQuit) {
    CTestEnv env;
    const std::string suffix = "-e2e" + std::to_string(getpid());
    setenv("TOUCHHUB_SHM_SUFFIX", suffix.c_str(), 1);
    const QStringList extra{QStringLiteral("TOUCHHUB_SHM_SUFFIX=") + QString::fromStdString(suffix)};
    auto unlinkAll = [] {
        shm_unlink(Plat_ShmName(COMMBOARDINFO_SHM_NAME).c_str());
        shm_unlink(Plat_ShmName(PARTNERPENMAP_SHM_NAME).c_str());
    };
    const QString cfg = env.UserConfigDir() + "/serverconfig.dat";
    {
        // A first run writes the settings; then the partner edition is switched on.
        CTouchhub first(env, extra);
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(cfg); }, 60000));
        // the quit waits for the event loop: the folder is whole when it ends
        ASSERT_TRUE(first.Quit());
    }
    QString text = ReadTextFile(cfg);
    text.replace(QRegularExpression("(?m)^manufacture=.*$"), "manufacture=10");
    text.replace(QRegularExpression("(?m)^oemsoftware=.*$"), "oemsoftware=1");
    WriteTextFile(cfg, text);
    unlinkAll();

    // The partner application chose pen 2 before touchhub starts.
    {
        const int fd = shm_open(Plat_ShmName(PARTNERPENMAP_SHM_NAME).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, PARTNERPENMAP_SHM_SIZE), 0);
        const uint8_t pen2[7] = {0, 0, 2, 0, 0, 0, 0x77};
        ASSERT_EQ(write(fd, pen2, sizeof(pen2)), 7);
        close(fd);
    }

    CTouchhub th(env, extra);
    std::unique_ptr<CReader> info, map;
    ASSERT_TRUE(WaitFor([&] {
        info = std::make_unique<CReader>(COMMBOARDINFO_SHM_NAME, COMMBOARDINFO_SHM_SIZE);
        map = std::make_unique<CReader>(PARTNERPENMAP_SHM_NAME, PARTNERPENMAP_SHM_SIZE);
        return info->Ok() && map->Ok() && map->Data()[0] == 1;
    })) << "touchhub did not publish its blocks";
    // The pen map: flag 1, pen 2 kept, both no-signal flags 1, byte 6 untouched.
    EXPECT_EQ(map->Data()[0], 1);
    EXPECT_EQ(map->Data()[2] | (map->Data()[3] << 8), 2);
    EXPECT_EQ(map->Data()[4], 1);
    EXPECT_EQ(map->Data()[5], 1);
    EXPECT_EQ(map->Data()[6], 0x77);
    // The board block: created by touchhub, 4096 bytes, only for this user.
    EXPECT_EQ(info->Size(), COMMBOARDINFO_SHM_SIZE);
    EXPECT_EQ(info->Mode(), 0600);
    EXPECT_EQ(info->Word(0), 0u);
    // The fields as a connected board's connection writes them (no board
    // here): the reader's view is touchhub's block.
    info->Data()[0] = 3;
    const int32_t maxPoints = 20;
    memcpy(info->Data() + 4, &maxPoints, 4);

    ASSERT_TRUE(th.Quit());
    // After quit: the first word is 0, the rest stays; the blocks stay.
    EXPECT_EQ(info->Word(0), 0u);
    EXPECT_EQ(info->Word(4), 20u);
    EXPECT_EQ(map->Data()[2] | (map->Data()[3] << 8), 2);
    CReader again(COMMBOARDINFO_SHM_NAME, COMMBOARDINFO_SHM_SIZE);
    EXPECT_TRUE(again.Ok());
    info.reset();
    map.reset();
    unlinkAll();
    unsetenv("TOUCHHUB_SHM_SUFFIX");
}
