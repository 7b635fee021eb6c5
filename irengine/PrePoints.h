#pragma once
// Last stage of a touch frame: groups crossings of the four colours into
// candidate points, tracks them under ids 1..29 and hands the touch pipeline
// down/move (1) and up (3) records.
#include "irengine/IrEngineTypes.h"

#define PRE_MAX 29
#define PRE_GROUPS 40
#define PRE_SLOTS 30

struct PREPOINT {
    int available;
    int key;
    int x, y;
};
struct POINTGRP {
    int num;
    int cross[4];
    int x, y;
    int avgDist;
};
enum { TRACK_PENDING = 0, TRACK_DOWN = 1, TRACK_FREE = 2 };
struct TRACKSLOT {
    int id;
    int missed;
    int state;
    int confirm;
    int matched;
    int x, y;
};
struct IROUTPOINT {
    int id, state, x, y;
};

class CPrePoints {
public:
    CPrePoints();
    void Reset();
    void RefreshAll();
    int GetOneMostCloseGrp2(int act);
    void AddToPreList(PREPOINT pt);
    int PostProcess2();

    int m_nSlot;
    IRPARAMHEADER m_stHeader;
    int m_nActNum;
    int m_nPrePointNum;
    PREPOINT m_astPre[PRE_MAX];
    int m_nGrpNum;
    POINTGRP m_astGrp[PRE_GROUPS];
    int m_nActiveNum;
    TRACKSLOT m_astTrack[PRE_SLOTS];
    int m_nOutNum, m_nLastOutNum;
    IROUTPOINT m_astOut[PRE_SLOTS];
    int m_anPrevXY[PRE_SLOTS][2];
};

// The engine's distance: sqrt(dx^2 * 0.01 + dy^2 * 0.01) * 10.
double IREngine_Distance(int x1, int y1, int x2, int y2);
