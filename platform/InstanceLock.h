#pragma once
// The single-instance lock: a lock file in the runtime folder. A lock left by a
// process that died is taken over.
#include <QLockFile>
#include <QString>
#include <memory>

class CInstanceLock {
public:
    enum { LOCK_OK = 0, LOCK_HELD = 1, LOCK_ERROR = 2 };
    // Tries "<runtime folder>/<name>.lock"; LOCK_OK keeps it until Release or destruction.
    int TryLock(const QString& name);
    void Release();
    QString Path() const { return m_strPath; }
private:
    std::unique_ptr<QLockFile> m_pLock;
    QString m_strPath;
};
