/*
 * Ties the writable state of the configuration folder to the life of one object: construction
 * unlocks the folder and opens the file, and Finish() writes the file and locks the folder again.
 * The destructor calls Finish() for a page that left early.
 */
#include "devicedialogs/DialogConfigFile.h"

#include "store/Folders.h"
#include "store/Log.h"
#include "store/ServerConfig.h"

QString DialogConfigPath() { return QString::fromLocal8Bit(g_szConfigPath) + "/serverconfig.dat"; }

namespace {
// The folder is made writable before the file is read, so the order matters.
QString OpenWritable() {
    SetCfgDirAttr(g_szConfigPath, 0);
    return DialogConfigPath();
}
}  // namespace

// m_ini opens its file while members are initialised, before the constructor body, so the
// unlocking has to happen inside the initialiser.
CDialogConfigFile::CDialogConfigFile() : m_ini(OpenWritable()) {}

CDialogConfigFile::~CDialogConfigFile() {
    if (!m_bFinished) Finish("CDialogConfigFile");
}

bool CDialogConfigFile::Finish(const char* szFn) {
    if (m_bFinished) return m_bOk;
    m_bFinished = true;
    m_bOk = m_ini.Sync();
    // Runs after a failed write too, so the folder does not stay writable.
    SetCfgDirAttr(g_szConfigPath, 1);
    if (!m_bOk) DebugLog(LOG_GUI, szFn, 3, "  write %s failed", m_ini.Path().toLocal8Bit().constData());
    return m_bOk;
}
