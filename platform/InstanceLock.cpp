/*
 * Turns QLockFile's results into the three lock codes and keeps the lock object only while the
 * lock is held.
 */
#include "platform/InstanceLock.h"

#include "platform/Folders.h"

int CInstanceLock::TryLock(const QString& name) {
    m_strPath = Plat_RuntimeDir() + "/" + name + ".lock";
    m_pLock = std::make_unique<QLockFile>(m_strPath);
    m_pLock->setStaleLockTime(0);  // only a dead owner makes the lock stale
    if (m_pLock->tryLock(0)) return LOCK_OK;
    // The error is read first, because the reset destroys the object that holds it.
    const QLockFile::LockError err = m_pLock->error();
    m_pLock.reset();
    return err == QLockFile::LockFailedError ? LOCK_HELD : LOCK_ERROR;
}

void CInstanceLock::Release() {
    if (m_pLock) m_pLock->unlock();
    m_pLock.reset();
}
