#pragma once
// Named shared memory that other programs of the same user map by name (the
// Linux form of named file mappings): POSIX shm objects, mode 0600. A block
// is opened when it exists and created otherwise, and never unlinked, so a
// partner that still maps it keeps seeing the same block after a restart.
#include <cstddef>
#include <string>

class CPlatSharedMemory {
public:
    CPlatSharedMemory() = default;
    ~CPlatSharedMemory() { Close(); }
    CPlatSharedMemory(const CPlatSharedMemory&) = delete;
    CPlatSharedMemory& operator=(const CPlatSharedMemory&) = delete;
    // Opens the object, else creates it zero-filled with nSize bytes. 0, or the
    // errno of the failure (EACCES for an object of another user).
    // *pbCreated tells whether it was created here.
    int Open(const char* szName, size_t nSize, bool* pbCreated);
    // Maps the whole block read-write. 0, or the errno.
    int Map();
    void* Data() const { return m_pData; }
    // Unmaps and closes; the object itself stays.
    void Close();
private:
    int m_fd = -1;
    size_t m_nSize = 0;
    void* m_pData = nullptr;
};

// The object name of a block: "/" + name, plus the value of
// TOUCHHUB_SHM_SUFFIX when set (tests only: each test its own objects).
std::string Plat_ShmName(const char* szName);
