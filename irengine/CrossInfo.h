#pragma once
// Crossings of the lines of top/bottom receivers (groups 0-3) with the lines
// of right/left receivers of the paired group (g + 4); a crossing's colour is
// the group of its top/bottom line.
#include "irengine/IrEngineTypes.h"

#define CROSS_ROOM 280
#define CROSS_MAX 240

struct CROSSINFO {
    int lineA, lineB;
    int colour;
    int x, y;
    int used;
};

class CCrossInfo {
public:
    CCrossInfo();
    void Reset();
    // Rebuilds the lines of the frame, then the crossings.
    void RefreshAll();
    // The crossings of the lines as they stand (work mode 2 only).
    void BuildCrossings();
    int MarkCrossUsed(int i);

    int m_nSlot;
    IRPARAMHEADER m_stHeader;
    int m_nCrossNum;
    CROSSINFO m_astCross[CROSS_ROOM];
    int m_anColourNum[4];
    int m_nMaxColour;
};

// The intersection of the lines through (x1,y1),(x2,y2) and (x3,y3),(x4,y4):
// 1 and the point, 0 when the lines are parallel (or a pair's points coincide).
int IREngine_Intersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int* pX, int* pY);
