#pragma once
// The folders the system asks Windows for, in their Linux form.
#include <QString>

// The common application-data folder: $XDG_DATA_HOME, else ~/.local/share.
// Not created here.
QString Plat_CommonAppDataDir();
// The runtime folder: $XDG_RUNTIME_DIR, else Qt's runtime location (created 0700).
QString Plat_RuntimeDir();
// The folder of the running executable, forward slashes, no trailing slash.
QString Plat_ProgramDir();
// Creates one folder level with the given mode; 0 when it exists afterwards.
int Plat_MakeDir(const QString& path, unsigned mode);
