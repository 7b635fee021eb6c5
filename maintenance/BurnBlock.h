#pragma once
// BURNCONFIGBLOCK: the general configuration of a burn in the three forms the
// two burn protocols take (12660 bytes):
//   0      BOARDINFO (8400)      the FW protocol's general configuration image
//   8400   KEYINFO (3472)        the key layout of the record's hotkey template
//   11872  COMMBOARDINFO (788)   the FU protocol's general configuration;
//                                its serial-number text is at byte 24
// The COMMBOARDINFO is built from the record field by field; MagicNum is
// 0xABCD, SumLen 780 and CheckSum the byte sum of its first 780 bytes, so
// an empty record gives CheckSum 376.
#include "store/BoardInfo.h"
#include "pipeline/BoardConfig.h"

#include <QStringList>

#pragma pack(push, 1)
struct BURNCONFIGBLOCK {
    BOARDINFO stBoardInfo;
    KEYINFO stKeyInfo;
    COMMBOARDINFO stCommInfo;
};
#pragma pack(pop)
static_assert(sizeof(BURNCONFIGBLOCK) == 12660, "BURNCONFIGBLOCK is 12660 bytes");
static_assert(offsetof(BURNCONFIGBLOCK, stKeyInfo) == 8400 && offsetof(BURNCONFIGBLOCK, stCommInfo) == 11872,
              "BURNCONFIGBLOCK layout");

#define COMMBOARDINFO_MAGIC 0xABCD

// The block of a record: its hotkey template's layout (zero when no template
// has the record's nExpressKey) and the COMMBOARDINFO built from both.
void BurnBlock_FromRecord(const BOARDINFO& record, BURNCONFIGBLOCK* pOut);
// Reads group 0 of a board-information file (extended keys) and builds the
// block from what was read. The reader's result: 0 read, -1 no file or
// path, -2 a mandatory key is missing (the block is built all the same).
int BurnBlock_FromFile(const QString& path, BURNCONFIGBLOCK* pOut);
// The listing of a record, one "key=value" line each, top to bottom;
// withHotkeyZones adds the twelve strip corner coordinates.
QStringList BurnBlock_RecordLines(const BOARDINFO& record, bool withHotkeyZones);
