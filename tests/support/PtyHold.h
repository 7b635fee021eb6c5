#pragma once
// A pty that another process plays (boardsim as a child) keeps its number
// while this test process lives: the test opens its slave and never closes
// it. The kernel hands a pty number out again only once nothing holds either
// side, so when the simulator ends (or unplugs its board) before the program
// under test, that program's retries of the old path find nothing there
// instead of another test's pty that got the same number.
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

// Opens the slave at path (a link to it is followed); false when it is not there.
inline bool HoldPtyNumber(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (!isatty(fd)) {
        ::close(fd);
        return false;
    }
    static std::mutex* s_pLock = new std::mutex;
    static std::vector<int>* s_pHeld = new std::vector<int>;
    std::lock_guard<std::mutex> g(*s_pLock);
    s_pHeld->push_back(fd);
    return true;
}
