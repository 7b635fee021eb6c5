#pragma once
// Blocked light lines: per receiver, neighbouring senders whose change rises
// above the threshold form a run, and the run gives a line from the receiver
// to the shadow's change-weighted centre on the far side.
#include "irengine/IrEngineTypes.h"

#define LINES_MAX 90
#define LINES_MAX_PEAKS 30
#define LINE_KIND_MERGED 9

struct LINEINFO {
    int useCount;
    int group;
    int kind;   // 1 reaches the window's first sender, 2 its last, 3 wide, 4 other, 9 merged away
    int rcvX, rcvY;
    int farX, farY;
};

class CLinesInfo {
public:
    CLinesInfo();
    void Reset();
    void RefreshAll();
    void FindChangedRuns(const RCVINFO& rcv);
    void AddLineFromRun(int r, int p, int a, int b, int first, int last, const RCVINFO& rcv);
    void AddLine(int useCount, int group, int kind, int rx, int ry, int fx, int fy);
    int GetActPointNum();
    int GetMainGroup();
    bool IsLineUsable(int i) const;

    int m_anHistogram[10];
    int m_anGroupLines[8];
    int m_nSlot;
    IRPARAMHEADER m_stHeader;
    int m_nPeakNum;
    int m_anPeaks[LINES_MAX_PEAKS];
    int m_nThreshold, m_nTolerance;
    int m_nLineNum, m_nActLineNum;
    LINEINFO m_astLines[LINES_MAX];
    int m_anUseLimit[8];
};
