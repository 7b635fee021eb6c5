#pragma once
// The 17 calibration points of one board in their fixed order (raw board
// units): 0 centre, 1..8 clockwise from the top-left corner, 9..14 the ends of
// the left, right and level hotkey strips, 15/16 two extra targets.
#include "store/ConfigAccess.h"
#include "devices/flash/FlashWriteBacks.h"

struct CALPOINTSET {
    CALPOINT Points[17];
    CALPOINT& operator[](int i) { return Points[i]; }
    const CALPOINT& operator[](int i) const { return Points[i]; }
};

// The no-driver calibration's save: computes the four parameters kx, ky,
// xoffset, yoffset from the points into pParams and asks the board's read
// thread to write them; the status (GetAutoCalibrateParamsStatus) is 1 while
// pending, 0 done, -1 failed.
inline void SaveAutoCalibrateParams(const CALPOINTSET* pSet, int pParams[4]) {
    SaveAutoCalibrateParams(pSet->Points, pParams);
}
