#pragma once
// The driver version (from the build date), the factory settings file and
// the version check that start-up makes before it reads the settings.
extern char g_szDriverVersion[50];
extern int g_nDriverVersion;

// The build date in the compiler's form ("Apr 10 2019"); TOUCHHUB_BUILD_DATE
// in the environment replaces it (tests of the version check).
const char* GetBuildDateText();
// "%02d.%02d.%02d" of year-2000, month, day into szOut; sets g_nDriverVersion.
void GetDriverVersion(char* szOut);
// Parses a build date text; 0, or -1 when it is not a date.
int ParseBuildDate(const char* szDate, int* pYear, int* pMonth, int* pDay);
// Writes the factory serverconfig.dat to the path: COMMON/version and the
// factory values of a fixed set of keys; a key it leaves out is read with its
// default.
void WriteDefaultServerConfig(const char* szPath);
// Version checks and every settings section into memory; 0 go on, -1 end
// (the factory folder's version is not the driver's: start-up says so in a
// box, see Startup_LoadSettings). It only reads: nothing is applied.
int ReadCfgValue();
void SetDriverVerisonInClientXml();
