/*
 * Opens or creates a named POSIX shared memory block and maps it into this process. Open settles
 * the name, owner, mode and size and only then keeps the descriptor; Map needs that descriptor,
 * and Close, which Open and the destructor also run, gives back both.
 */
#include "platform/SharedMemory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

std::string Plat_ShmName(const char* szName) {
    std::string n = std::string("/") + (szName ? szName : "");
    const char* suffix = getenv("TOUCHHUB_SHM_SUFFIX");
    if (suffix && *suffix && !strchr(suffix, '/')) n += suffix;
    return n;
}

int CPlatSharedMemory::Open(const char* szName, size_t nSize, bool* pbCreated) {
    Close();
    if (!szName || !*szName || nSize == 0) return EINVAL;
    const std::string name = Plat_ShmName(szName);
    bool bCreated = false;
    int fd = -1;
    // Opening first and creating with O_EXCL only on ENOENT makes bCreated exact: of two processes
    // racing, one creates and the other goes round to open.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != ENOENT) break;
        fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) bCreated = true;
        else if (errno != EEXIST) break;  // EEXIST: another process was quicker, open it
    }
    if (fd < 0) return errno ? errno : EIO;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        return e;
    }
    // A block of another user could have been planted to feed us data or
    // read ours: only our own blocks are used, and kept private.
    if (st.st_uid != geteuid()) {
        close(fd);
        return EACCES;
    }
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
        const int e = errno;
        close(fd);
        return e;
    }
    // A new object has size 0, and another process may open it before its creator sized it, so
    // whoever finds it short grows it; a larger one is never cut.
    if (static_cast<size_t>(st.st_size) < nSize && ftruncate(fd, static_cast<off_t>(nSize)) != 0) {
        const int e = errno;
        close(fd);
        return e;
    }
    m_fd = fd;
    m_nSize = nSize;
    if (pbCreated) *pbCreated = bCreated;
    return 0;
}

int CPlatSharedMemory::Map() {
    if (m_fd < 0) return EBADF;
    if (m_pData) return 0;
    void* p = mmap(nullptr, m_nSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (p == MAP_FAILED) return errno;
    m_pData = p;
    return 0;
}

void CPlatSharedMemory::Close() {
    // munmap needs the size, so m_nSize is cleared last.
    if (m_pData) munmap(m_pData, m_nSize);
    m_pData = nullptr;
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_nSize = 0;
}
