#pragma once
// The packet ring of a raw-data IR board and its data status.
//
// A bulk frame is N packets of 64 bytes (N from CBaseInfo::GetPackNumPerFrame):
//   packet 0       01 06 01 03 00 00 ...   (baseline frames: 05 06 01 00 01 03)
//   packets 1..N-2 the values, one byte each, in index-slot order, no gaps
//   packet N-1     01 06 01 04 00 00 ...   (baseline frames: 05 06 01 00 01 04)
// A frame with another length or other markers is dropped whole.
//
// One receive thread writes (write index, entries, pushed count), one
// processing thread reads (read index, taken count); each index has one
// writer. A reset asked by anyone only moves the read index up to the write
// index of that moment, on the processing side, so the receive thread never
// loses a packet it queued after the reset. A frame that would overwrite
// unread entries is dropped and counted.
#include "irengine/IrEngineTypes.h"

#include <atomic>

#define BULK_RING_SIZE 3000
#define BULK_MAX_WAITING 500
#define IRBULK_BASE_RETRY_MS 6000  // a baseline asked for and not come is asked again

class CBulkBuffer {
public:
    CBulkBuffer();
    void Reset();

    // One bulk read of the receive thread.
    void PutOneBulkData(int slot, int length, const uint8_t* pData);
    // 1 stored, 0 refused (kind not of the current status, or ring full).
    int PushEntry(int kind, const uint8_t* pPacket);
    // 1 and the oldest entry, 0 when nothing waits.
    int GetOneData(BULKENTRY* pOut);
    // switch flag * 3 + status; asks the board's baseline again after 6 s.
    int GetStatus();
    int SetStatus(int status);
    // The control thread told the board the new data kind.
    void ClearSwitchFlag() { m_nSwitchFlag.store(0); }
    // Entries queued and not yet taken (processing side).
    int Waiting();
    // Processing side: drops everything queued so far.
    void DropWaiting();
    // Processing side of slot: waits up to ms on the program clock for the
    // receive side's next bulk read (or a BoardWake_All); true when one came.
    static bool WaitForData(int slot, int ms);

    std::atomic<int> m_nReadIdx;
    std::atomic<int> m_nWriteIdx;
    std::atomic<int> m_nFrameNum;
    std::atomic<int> m_nStatus;
    std::atomic<int> m_nBaseStartMs;
    std::atomic<int> m_nSwitchFlag;
    BULKENTRY m_astRing[BULK_RING_SIZE];
    int m_nPushedPkts;
    int m_nTakenPkts;
    std::atomic<int> m_nSlot;
    IRPARAMHEADER m_stHeader;
    // packets refused because the ring was full (receive side)
    std::atomic<int> m_nDroppedPkts;
    // frames dropped for their length or markers (receive side)
    std::atomic<int> m_nBadFrames;

private:
    void PutFrame(int slot, int length, const uint8_t* pData);
    void ApplyResetRequest();
    // write index of the last reset request, -1 none (any thread writes, the reader applies)
    std::atomic<int> m_nResetTo;
};
