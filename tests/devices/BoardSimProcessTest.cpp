// The boardsim program as a separate process, reached through the same HID
// backend touchhub uses (TOUCHHUB_SIM_DIR).
#include "devices/HidCommands.h"
#include "devices/flash/BurnProtocol.h"
#include "devices/flash/StdModFlash.h"
#include "devices/HidFlash.h"
#include "platform/HidBackend.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Owns one simulator process from constructor to destructor. A test that returns early through a
// failed ASSERT still ends and reaps its child, because the destructor calls Stop().
class CBoardSimChild {
public:
    CBoardSimChild(const QString& dir, const char* family, const char* name, std::vector<std::string> extra = {}) {
        const std::string exe = std::string(TOUCHHUB_BIN_DIR) + "/boardsim";
        std::vector<std::string> args = {exe, "--family", family, "--name", name, "--dir", dir.toStdString(),
                                         "--script", "tap"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // The pointers refer to the strings held in args, so args must not change between here and
        // execv. Building the array before fork leaves the child nothing to do but execv.
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        m_nPid = fork();
        if (m_nPid == 0) {
            execv(exe.c_str(), argv.data());
            // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied
            // from the test process, which exit would run and flush a second time.
            _exit(127);
        }
    }
    ~CBoardSimChild() { Stop(); }
    // SIGTERM to our own child; its exit code.
    int Stop() {
        // Covers a failed fork and a repeated Stop(): the kept status is returned and no signal is
        // sent. Without this check the destructor would call kill(-1, SIGTERM) after an explicit
        // Stop(), and that addresses every process the user may signal.
        if (m_nPid <= 0) return m_nStatus;
        kill(m_nPid, SIGTERM);
        int st = 0;
        waitpid(m_nPid, &st, 0);
        m_nPid = -1;
        // A child killed by a signal gives -1, so a test that expects 0 requires boardsim to
        // handle SIGTERM and exit by itself.
        m_nStatus = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return m_nStatus;
    }
    pid_t Pid() const { return m_nPid; }
private:
    pid_t m_nPid = -1;
    int m_nStatus = -1;
};

// Looks every 10 ms, ms / 10 times: 5000 gives 500 looks. A value below 10 gives no look at all
// and returns false even if the file exists.
bool WaitForFile(const QString& path, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        if (QFile::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Points the HID backend of this process at a folder and puts the old environment back at the end
// of the scope. m_bHad keeps a variable that was unset apart from one that was set to an empty
// string.
class ScopedSimDir {
public:
    explicit ScopedSimDir(const QString& dir) {
        const char* old = getenv("TOUCHHUB_SIM_DIR");
        m_bHad = old != nullptr;
        if (old) m_szOld = old;
        setenv("TOUCHHUB_SIM_DIR", dir.toUtf8().constData(), 1);
    }
    ~ScopedSimDir() {
        if (m_bHad) setenv("TOUCHHUB_SIM_DIR", m_szOld.c_str(), 1);
        else unsetenv("TOUCHHUB_SIM_DIR");
    }
private:
    bool m_bHad = false;
    std::string m_szOld;
};
}  // namespace

TEST(BoardSimProcess, TouchhubTalksToTheSimulatorThroughTheSimDir) {
    // Destruction runs in reverse order: the child is stopped first, then the environment is
    // restored, and the folder it wrote into is removed last.
    QTemporaryDir dir;
    ScopedSimDir env(dir.path());
    Plat_SetHid(nullptr);  // the real backend: hidraw plus the simulator folder
    HID_ResetDevTables();
    CBoardSimChild child(dir.path(), "wb-em64", "em1");
    ASSERT_GT(child.Pid(), 0);
    // The .hid file shows that the child is up; enumerating before it exists could miss the board.
    // The same file must be gone again after Stop().
    ASSERT_TRUE(WaitForFile(dir.path() + "/em1.hid", 5000));

    std::vector<PLATHIDDEVICE> v;
    // The real backend may also list HID devices of the machine running the test, so the board is
    // picked by its name and not by its position or the list's size.
    ASSERT_EQ(Plat_Hid().Enumerate(v), 0);
    std::string path;
    for (const auto& d : v)
        if (d.path.find("#sim-em1") != std::string::npos) path = d.path;
    ASSERT_EQ(path, "hid#vid_4623&pid_0117&mi_01#sim-em1");

    HIDDevice dev, second;
    ASSERT_EQ(dev.OpenHID(path.c_str(), HIDKIND_BOARD), 64);
    ASSERT_EQ(second.OpenHID(path.c_str(), HIDKIND_BOARD), 64);
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    uint8_t type = 0;
    ASSERT_EQ(HID_WB_HandShake(&dev, &ci, &type, 64), 0);
    EXPECT_EQ(type, 10);
    EXPECT_EQ(static_cast<uint32_t>(ci.handshakeId), 0xA1B2C3D4u);
    // every connection gets every input report: the second one saw the answer too
    uint8_t buf[64];
    ASSERT_EQ(second.ReadHIDWait(buf, 64), 64);
    EXPECT_EQ(buf[0], 0x02);
    EXPECT_EQ(buf[1], 0x01);
    second.CloseHID();

    EXPECT_EQ(HID_WB_SetWorkMode(&dev, path.c_str(), 1), 0);
    uint8_t data[60];
    // Each byte differs from its neighbours, from 0xA0 up to 0xDB for i = 59, so a shifted or
    // repeated byte shows in the comparison.
    for (int i = 0; i < 60; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(HID_FlashWrite(&dev, 0x22, data, 64), 0);
    // One byte shorter than what was written: the comparison covers data[0] to data[58] and says
    // nothing about the 60th byte.
    uint8_t out[59] = {0};
    EXPECT_EQ(HID_FlashRead(&dev, 0x22, out, 64), 0);
    EXPECT_EQ(memcmp(out, data, 59), 0);

    // the simulator goes away: the device disappears from the list and reads fail
    EXPECT_EQ(child.Stop(), 0);
    EXPECT_FALSE(QFile::exists(dir.path() + "/em1.hid"));
    // dev is still open here on purpose: a connection that outlives its board must report -1, not
    // an endless run of empty reads.
    EXPECT_EQ(dev.ReadHIDWait(buf, 64), -1);
    dev.CloseHID();
    ASSERT_EQ(Plat_Hid().Enumerate(v), 0);
    for (const auto& d : v) EXPECT_EQ(d.path.find("#sim-em1"), std::string::npos);
    HID_ResetDevTables();
}

TEST(BoardSimProcess, FaultsGivenOnTheCommandLine) {
    QTemporaryDir dir;
    ScopedSimDir env(dir.path());
    Plat_SetHid(nullptr);
    HID_ResetDevTables();
    // A fault rule names the report id and command in hex, then what goes wrong, and the option
    // may be repeated. These two hit the flash read and the handshake, so the flash write below
    // still succeeds.
    CBoardSimChild child(dir.path(), "wb-ir", "ir1", {"--fault", "02:f2:noanswer", "--fault", "04:01:wrongbyte:5"});
    ASSERT_TRUE(WaitForFile(dir.path() + "/ir1.hid", 5000));
    HIDDevice dev;
    ASSERT_EQ(dev.OpenHID("hid#vid_2757&pid_0001#sim-ir1", HIDKIND_BOARD), 32);
    uint8_t data[60] = {1, 2, 3};
    EXPECT_EQ(HID_FlashWrite(&dev, 0x23, data, 32), 0);
    uint8_t out[59];
    EXPECT_EQ(HID_FlashRead(&dev, 0x23, out, 32), 1) << "the block never answers";
    uint8_t proto = 0;
    EXPECT_EQ(HID_HandShake(&dev, &proto, 32), 1) << "its handshake answer is refused";
    dev.CloseHID();
    EXPECT_EQ(child.Stop(), 0);
    HID_ResetDevTables();
}

TEST(BoardSimProcess, RefusesUnknownFamiliesAndBadNames) {
    QTemporaryDir dir;
    const std::string exe = std::string(TOUCHHUB_BIN_DIR) + "/boardsim";
    const std::string d = dir.path().toStdString();
    // Runs boardsim to its end and returns the exit code, or -1 after a signal. waitpid has no
    // time limit here, so the arguments must be ones that make the program end by itself.
    auto run = [&](std::vector<std::string> args) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(exe.c_str()));
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            const int devnull = open("/dev/null", O_WRONLY);
            // Drops the program's error text, which is expected in these runs; standard output
            // stays connected.
            dup2(devnull, 2);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    // Refused arguments give 2, a name that leads out of the folder gives 1. A boardsim that could
    // not be started gives 127, so it cannot pass for a refusal.
    EXPECT_EQ(run({"--family", "no-such-board", "--dir", d}), 2);
    EXPECT_EQ(run({"--family", "wb-ir", "--name", "../x", "--dir", d}), 1);
    EXPECT_EQ(run({"--family", "wb-ir", "--dir", d, "--script", d + "/missing.txt"}), 2);
    EXPECT_EQ(run({"--family", "wb-ir", "--dir", d, "--fault", "02:f2:explode"}), 2);
}

TEST(BoardSimProcess, StandardModuleBoardOfAChosenType) {
    QTemporaryDir dir;
    ScopedSimDir env(dir.path());
    Plat_SetHid(nullptr);
    HID_ResetDevTables();
    CBoardSimChild child(dir.path(), "stdmod-fu", "fu1", {"--type", "15"});
    ASSERT_TRUE(WaitForFile(dir.path() + "/fu1.hid", 5000));
    const char* path = "hid#vid_2757&pid_0102&mi_01&col01#sim-fu1";
    HIDDevice dev;
    ASSERT_EQ(dev.OpenHID(path, HIDKIND_BOARD), 64);
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    uint8_t type = 0;
    ASSERT_EQ(HID_WB_HandShake(&dev, &ci, &type, 64), 0);
    EXPECT_EQ(type, 15);
    EXPECT_EQ(ci.touchprotocol, 2);
    // lmd and thr start at 0, so the 60 and -5 expected below must have come from the board.
    int lmd = 0, cover = -1, thr = 0, edge = 0, stylus = 0;
    ASSERT_EQ(FU_CAP_GetPrivateParms(&dev, &lmd, &cover, &thr, &edge, &stylus), 0);
    EXPECT_EQ(lmd, 60);
    EXPECT_EQ(thr, -5);
    // a burn start of the application: code 1, then the board re-enumerates
    int code = -1;
    ASSERT_EQ(FU_BurnStart(&dev, 1, 32, 0x08000000u, 64, &code), 0);
    EXPECT_EQ(code, 1);
    uint8_t buf[64];
    int r = 0;
    // Reads past reports still queued from before the restart and stops at the first negative
    // result. The limit of 100 reads keeps the test from hanging if the board stays.
    for (int i = 0; i < 100 && r >= 0; ++i) r = dev.ReadHIDWait(buf, 64);
    EXPECT_EQ(r, -1);
    dev.CloseHID();
    // The old connection is dead after the restart, so the board is opened anew. Its path is
    // unchanged, and the handshake alone tells that the bootloader now answers.
    ASSERT_EQ(dev.OpenHID(path, HIDKIND_BOARD), 64);
    ASSERT_EQ(HID_WB_HandShake(&dev, &ci, &type, 64), 0);
    EXPECT_EQ(type, 254);  // the bootloader's mode byte 0xFF
    dev.CloseHID();
    EXPECT_EQ(child.Stop(), 0);
    HID_ResetDevTables();
}
