#pragma once
// The master object of a raw-data IR board: tube layout, parameter header,
// receiver records, the index table that says which path each value of a
// frame belongs to, baseline acquisition and the per-frame differences.
//
// Frame layout (work mode 2, one byte per value): value slot 4*s + lane(r)
// carries the light of sender s as receiver r sees it, lane(r) being r's
// position on its side mod 4. Work modes 1 and 3 add a second scan range in
// the table's upper half; 7 and 8 open every section with an empty slot group.
#include "irengine/IrEngineTypes.h"

#include <mutex>

class CBaseInfo {
public:
    CBaseInfo();
    // Back to the start state (program start, tests).
    void Reset();

    // --- set-up, on the control thread before data flows ---
    int SetTubeSummary(int tbrcvnum, int rlrcvnum, int tbsndnum, int rlsndnum, float maxX, float maxY, float offsetX,
                       float offsetY, float first0, float first1, float first2, float first3);
    // Stored at its receiver number when that is inside the receiver total.
    void SetRcvInfo(RCVINFO info);
    void SetWorkMode(int mode);
    void SetGain(int g0, int g1, int g2, int g3);
    // Checks the layout, sets the header and builds the index table; 1 done, 0 refused.
    int FinishSet(int slot, int designWorkMode);
    // 64-byte packets per frame; also stores the index length of the work mode.
    int GetPackNumPerFrame();
    // 1 and a copy of receiver i, 0 when i is outside the layout.
    int GetRcvInfo(int i, RCVINFO* pOut) const;
    void AssignReceiverGroups();

    // --- data, on the processing thread ---
    void SetRawValue(int i, int value);
    void SetDiffValue(int i, int value);
    void SetDiff(int r, int k, int difference);
    // Frame start: clears the frame's changes, then runs whole queued frames.
    void ProcessAll();
    // One frame whose first packet was just taken; 1 when the next frame's first packet was taken too.
    int StartFlushProcess();
    void EndOneRound();
    void EndBaseSignal();
    void RefreshBase();
    // The value of index slot i as the frame's mode wants it (raw or difference).
    void DecodeValue(int mode, int i, int value);
    // Copies the header into the other four objects of the slot.
    void CopyHeader();
    // Held while headers are copied; a thread other than the processing
    // thread reads its header copy under it.
    std::mutex& HeaderMutex() { return m_mtxHeader; }

    int m_nSlot;
    IRPARAMHEADER m_stHeader;
    int m_nConfigured;
    int m_nTbRcvNum, m_nRlRcvNum, m_nTbSndNum, m_nRlSndNum;
    float m_fMaxX, m_fMaxY, m_fOffsetX, m_fOffsetY, m_afOffsetFirst[4];
    int m_nSndNum;
    int m_anSndXY[IRENG_MAX_SND][2];   // written directly by the tube-layout code
    int m_anSndSec[IRENG_MAX_SND];     // section of each sender (work modes 7, 8)
    int m_nRcvNum;
    RCVINFO m_astRcv[IRENG_MAX_RCV];
    int m_nChangedNum;
    int m_nBadTubeNum;
    int m_anBadTube[IRENG_MAX_BADTUBES];
    int m_nIndexLen;
    IRINDEX m_astIndex[IRENG_MAX_INDEX];
    int m_nBaseFrameNum;
    RCVINFO m_astSnapshot[IRENG_SNAPSHOTS][IRENG_MAX_RCV];
    // processing-thread state: value counter of packets handled one by one
    int m_nValueIndex;

private:
    int PositionOnSide(int r) const;
    long long IndexLength(int mode) const;
    void BuildIndexTable();
    void PutIndex(int slot, int r, int k);
    void LogLayout();
    bool InBadTubeList(int snd) const;
    // One full-data frame of PC-side baseline acquisition (EndOneRound without a baseline).
    void AcquireBaseFrame();
    std::mutex m_mtxHeader;   // header copies from two threads (SetGain while data flows)
};
