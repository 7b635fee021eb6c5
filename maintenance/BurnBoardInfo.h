#pragma once
// The board-information burn window's working record and the checks the
// calibration pages call on it.
#include "maintenance/BoardInfo.h"

// The record the burn window fills from the model table and burns; the
// hotkey-strip and composite pages read its board type, strip key counts,
// nominal key size and strip end points.
extern BOARDINFO g_stBoardInfo;
