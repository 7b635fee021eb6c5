#pragma once
// The board models the board-information dialog offers and the hotkey layout
// templates, both read from data files of the configuration folder.
//
// "boardmodels.dat": a board-information file (store/BoardInfoFile.h) whose
// groups are numbered 0, 1, ...; each group is one model record read with the
// extended keys, plus two keys of our own for the private parameter bytes
// that board-information files leave empty:
//   parm=1,2,3      aucParm bytes (decimal, at most 30; "parmnum" says how many are used)
//   parm2=4,5       aucParm2 bytes of combined EM+IR models
// A record goes to the table of its board kind (BoardModel_TableOfType).
//
// "hotkeylayouts.dat": one group per layout template (at most 50), any group
// name; keys:
//   type=3                     the layout id a record's nExpressKey names (not 0)
//   left=10.00.00 11.00.00 -   the left strip's slots in order: the key codes
//   right=...                  K0.K1.K3 in hexadecimal, "-" an empty slot;
//   bottom=...                 at most 50 slots per strip
// The key rectangles are not stored: they follow from the strip end points.
#include "store/BoardInfo.h"
#include "pipeline/BoardConfig.h"

#include <vector>

#define BOARDMODEL_TABLE_NUM 9
#define BOARDMODEL_MAX 200
#define BOARDMODEL_MAX_GROUPS (BOARDMODEL_TABLE_NUM * BOARDMODEL_MAX)

inline constexpr const char* kszBoardModelsDat = "boardmodels.dat";
inline constexpr const char* kszHotkeyLayoutsDat = "hotkeylayouts.dat";

// The model table of a board kind: 0 for type 0; 1 for types 1, 10 and 12;
// 2 for type 2; 3 for type 3; 4 for type 7; 5 for types 8, 16 and 17; 6 for
// type 11; 7 for type 13; 8 for type 15; -1 for the kinds without a table.
int BoardModel_TableOfType(int nBoardType);
// The records of one table in file order (empty for a bad index).
const std::vector<BOARDINFO>& BoardModel_Table(int nTable);
// Empties every table.
void BoardModels_Reset();
// Reads the model file into the tables (emptied first). The number of
// records taken, -1 when the file is missing. A group that lacks a
// mandatory key, names a kind without a table or finds its table full is
// dropped with a level-3 log line, as are groups beyond the first 1800.
int BoardModels_Read(const char* szPath);
// Reads the layout file into g_stHotkeyLayoutTemplate (emptied first). The
// number of templates taken, -1 when the file is missing. A group with a bad
// slot text or type 0 is dropped; groups beyond 50 and slots beyond 50 per
// strip are dropped with a level-3 log line.
int HotkeyLayouts_Read(const char* szPath);
// Both files from the configuration folder (start-up).
void BoardModels_ReadDataFiles();
