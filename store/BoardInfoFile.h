#pragma once
// Board-information files: one annotated INI file (UTF-8) per board model,
// whose group holds the keys of a BOARDINFO record. Values may carry a
// comment after "/"; numbers are decimal, the special key codes hexadecimal.
#include "store/BoardInfo.h"

#include <cstdint>

using BOARDCOMMONINFO = BOARDINFO;

// Fills the record (zeroed by the caller) from group nGroup of the file.
// 0 read; -1 null record or path, or the file cannot be read; -2 a mandatory
// key is missing (the record holds what was read before it). bReadAll false
// ends after the gesture keys.
int GetBoardCommonInfo(int nGroup, BOARDCOMMONINFO* pstBoardInfo, const char* pszBoardInfoDatPath, bool bReadAll);
class CIniFile;
// The same on a file already read (many groups of one file); the path only names it in the log.
int GetBoardCommonInfoFromIni(int nGroup, BOARDCOMMONINFO* pstBoardInfo, const CIniFile& ini,
                              const char* pszBoardInfoDatPath, bool bReadAll);
// The key's value cut at "/" as a decimal int; -1 when the key or the file is missing.
int GetBoardInfoCfgValue(int nGroup, const char* szKey, const char* pszBoardInfoDatPath);
// The key's value cut at "/" and trimmed, in a buffer of 100 bytes that the
// next call of the thread overwrites; "-1" for a missing key; null when the
// file is missing or the path is null.
const char* GetBoardInfoCfgString(int nGroup, const char* szKey, const char* pszBoardInfoDatPath);
// The key's value as a hexadecimal 16-bit number whose low byte goes to
// *pucOut: 0; 253 not hexadecimal or missing (*pucOut 0); 255 no file or path.
int GetBoardInfoCfgCharHex(int nGroup, const char* szKey, uint8_t* pucOut, const char* pszBoardInfoDatPath);
// Logs "<group>/<key> not found in <path>".
void CfgBoardInfoError(int nGroup, const char* szKey, const char* pszBoardInfoDatPath);
