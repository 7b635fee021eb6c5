#pragma once
// The program folder, the configuration folder and the single-instance check.
//
// The program folder holds the executable and, in "Config", the factory copy
// of every data file. The configuration folder holds the copy that is read
// and written at run time; it is (by UserDataType):
//   1  the folder named in the program's "Config/configpos.dat"
//   2  "VXODriver" in the common application-data folder ($XDG_DATA_HOME)
//   3  the program's "Config" folder itself (portable edition, or 2 failed)
// The configuration folder is private to its user: created 0700, files 0600,
// since the settings name programs that touchhub starts.

#define PATH_TEXT_MAX 300

extern char g_szProgramDir[PATH_TEXT_MAX];
extern char g_szConfigPath[PATH_TEXT_MAX];
extern int UserDataType;

// Sets the 8-bit text codec and records the program folder.
void InitAppDirPath();
const char* Pub_GetProgramDir();
// Writes the factory settings file "Config/serverconfig.dat" when it is missing
// and the program folder is writable (the build makes it; see factorysettings).
void CreateServerConfigIfMissing();
// The configuration folder into szPath (nSize bytes); returns its type 1, 2 or 3.
// Reads configpos.dat afresh each time; may create the application-data folder.
int Pub_GetUserDataPath(char* szPath, int nSize = PATH_TEXT_MAX);
// The same choice without creating anything (used by a refused second start,
// which must change nothing); the folder may not exist.
int Pub_PeekUserDataPath(char* szPath, int nSize = PATH_TEXT_MAX);
// Chooses and prepares the configuration folder; 0, or -1 when unusable.
int SetConfigDirPath();
// Copies a folder tree (folders 0700, files 0600); false at the first failure.
bool CopyDirectory(const char* szSrc, const char* szDst, bool bOverwrite);
// Makes every entry of the folder private to its owner (no access by others); 0 or -1.
int SetFilesPermission(const char* szDir);
// Takes the instance lock: 0 taken, 1 the lock cannot be made (said on
// stderr), 2 another instance holds it. Shows nothing: check_app_run
// (gui/GuiHelpers.h) tells the user.
int Folders_TakeRunLock();
// Drops the instance lock (before the process is replaced by another program).
void ReleaseAppRunLock();
