#pragma once
// serverconfig.dat as the device settings pages write it: the configuration
// folder made writable, the file opened, the keys written, then Finish()
// writes the file and hides the folder again. Finish() says whether the file
// really holds the keys: a page reports a save as done only then.
#include "store/IniFile.h"

#include <QString>

class CDialogConfigFile {
public:
    CDialogConfigFile();
    ~CDialogConfigFile();
    CDialogConfigFile(const CDialogConfigFile&) = delete;
    CDialogConfigFile& operator=(const CDialogConfigFile&) = delete;

    CIniFile& Ini() { return m_ini; }
    // Writes the file and hides the folder; false (logged at level 3) when the
    // file could not be written. A second call only answers the first result.
    bool Finish(const char* szFn);

private:
    CIniFile m_ini;
    bool m_bFinished = false;
    bool m_bOk = false;
};

// "<configuration folder>/serverconfig.dat".
QString DialogConfigPath();
