#pragma once
// HID transport: one open HID collection (a board, or a receiver of an
// integrated machine), its reads and writes with bounded waits, and an
// optional reader thread that keeps up to 800 unread input reports in a ring
// for owners that read slower than the board sends.
//
// Framing on this layer: an output report is passed whole, report id first,
// and written with exactly the caller's length. An input report whose report
// id (byte 0) is 0 is delivered without that byte; any other is delivered
// whole. Time-outs: a direct read waits 0 ms (QuickRead) or 50 ms (Read); a
// write waits up to 3000 ms; the reader thread waits up to 500 ms per read
// and is woken at once when the device is closed.
//
// Answers: a command that waits for its board's answer reads with
// ReadAnswer, which takes the first report the command's match accepts and
// keeps every other one (touches, heart beats, notices) for the owner's next
// reads, in order.
//
// Nothing is dropped unseen. The ring never overwrites an unread report and
// the reader thread never writes a slot the owner may be reading: with 800
// reports unread, a new one is dropped. The reader thread goes on reading
// meanwhile, because a hidraw node whose reader stops keeps only 64 reports
// and then discards new ones without a trace; here every drop is counted. A
// command waiting for its answer with 800 reports kept aside drops the new
// ones the same way. Each run of drops (a burst) writes one line to
// debug_com.txt when it begins and one with its count when it ends; the
// counts of the device (RingDrops, HeldDrops) and of its path over the run
// (HID_GetDropCounts) stay for the diagnostics.
//
// The open path is registered in one of two device tables of 8 entries:
// boards (kind 1, entry n is the board with device key 601 + n) and
// receivers (kind 0).
#include "platform/HidBackend.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define HID_DEVTABLE_SIZE 8
#define HID_RING_SIZE 800
#define HID_REPORT_MAX 64
#define HID_WRITE_WAIT_MS 3000
#define HID_READ_WAIT_MS 50
#define HID_READER_WAIT_MS 500
#define HID_READER_GONE_MS 20  // pause after a failed read, so a device that is gone does not spin
#define HID_HELD_MAX HID_RING_SIZE  // reports kept aside while a command waits for its answer
#define HID_IDLE_WAIT_MS 1000  // longest wait of a board's read thread for its next report

enum { HIDDEV_FREE = -1, HIDDEV_LISTED = -2, HIDDEV_OPEN = 1, HIDDEV_CLOSED = 0 };
enum { HIDKIND_RECEIVER = 0, HIDKIND_BOARD = 1 };

// What answers a request: report id (byte 0), command (byte 1) and, when not
// -1, the block or sub-command the answer echoes (byte 2). A command that
// waits for its board's answer takes the first report that matches; touches,
// heart beats and notices that come meanwhile are not answers.
struct HIDANSWER {
    int reportId = -1;
    int command = -1;
    int arg = -1;  // byte 2, -1 any
    int minLen = 0;  // shorter reports are not this answer
};
bool HID_AnswerMatches(const HIDANSWER& a, const uint8_t* p, int n);
typedef std::function<bool(const uint8_t* p, int n)> HIDANSWERFN;

// Reports dropped since the start of the run by the devices opened on one
// path: by the reader thread's full ring, and while a command waited for its
// answer with its kept reports full.
struct HIDDROPCOUNTS {
    std::string path;
    uint32_t ring = 0;
    uint32_t held = 0;
};
// Every path that has dropped a report, in path order.
std::vector<HIDDROPCOUNTS> HID_GetDropCounts();
// The counts of one path (zero when it never dropped).
HIDDROPCOUNTS HID_GetDropCountsOf(const char* szPath);
// Writes the counts to debug_com.txt: one line per connected HID board (its
// device key, path and both counts), one per other path that dropped.
void HID_LogDropCounts();
// Zero counts for every path (tests).
void HID_ResetDropCounts();
// The run-long counts of one path, where its devices count their drops.
struct HIDDROPCOUNTER;

// One entry of a device table (264 bytes). The second word counts the open
// objects holding the entry, so closing one never ends another's reader.
struct HIDDEVINFO {
    std::atomic<int32_t> flag;
    std::atomic<int32_t> openCount;
    char path[256];
};
static_assert(sizeof(HIDDEVINFO) == 264, "HIDDEVINFO is a 264-byte record");

extern HIDDEVINFO g_com_stHidDevInfo[HID_DEVTABLE_SIZE];
extern HIDDEVINFO g_com_stHidOtherDevInfo[HID_DEVTABLE_SIZE];

// Start-up state of both tables: every entry free (-1), no path.
void HID_ResetDevTables();
// For the board list refresh: the entry of a listed path. An entry that
// already holds the path is reused (flag -2 unless it is open); else the first
// free or closed entry that belongs to no board in the pool. -1 when the
// table is full.
int HID_ListDevEntry(const char* szPath);
// 1 when entry n of the board table belongs to a board in the pool: the board
// with key 601 + n is registered, or a registered board's device is the
// entry's path. Between the scan's close and the open by the board's read
// thread such an entry is closed, but it is never given to another path.
int HID_DevEntryOfPooledBoard(int n);
// 1 when entry n of the board table may be given to a path: no device holds
// it open and it belongs to no board in the pool.
int HID_DevEntryAvailable(int n);
// Start of a list refresh: entries listed but never opened become free again,
// keeping their path, so a board that is still there gets its entry back and
// entries of boards that left do not pile up over re-plugs.
void HID_ForgetListedDevEntries();

class VXOHid {
public:
    VXOHid();
    ~VXOHid();
    VXOHid(const VXOHid&) = delete;
    VXOHid& operator=(const VXOHid&) = delete;

    // Opens the collection named by szPath and registers it in the table of
    // nKind. The report length (64 or 32), or -1.
    int Open(const char* szPath, int nKind);
    // Stops the reader thread, closes the device, frees the entry. Always 1.
    int Close();
    // Starts the reader thread. Always 0.
    int CreateThread();
    int IsOpen() const;
    // One report without waiting (ring, or the device with a wait of 0 ms).
    int QuickRead(uint8_t* pBuf, int nLen);
    // One report waiting up to 50 ms (2000 ms from the ring while a burn page is open).
    int Read(uint8_t* pBuf, int nLen);
    // One direct read; bytes delivered, 0 when the wait ran out, -1 on error.
    int ReadReport(uint8_t* pBuf, int nLen, int waitMs);
    // The read thread's wait for its next report: up to nWaitMs from the ring
    // when the reader thread runs, ended early by BoardWake_All; without it a
    // direct read of at most HID_READ_WAIT_MS. Bytes delivered; 0 or -1 when
    // none came (a device that fails at once is waited for
    // HID_READER_GONE_MS, so a caller's loop does not spin).
    int ReadIdle(uint8_t* pBuf, int nLen, int nWaitMs);
    // With the reader thread: waits up to nWaitMs for a report in the ring
    // without taking it, ended early by BoardWake_All; 1 when one waits.
    // Without it: a pause of at most 1 ms, then 0.
    int WaitForReport(int nWaitMs);
    // One write; bytes written, 0 on time-out, -1 on error.
    int Write(const uint8_t* pBuf, int nLen);
    // The answer to a request just written: reads reports until one that
    // fnMatch accepts has come (its length) or nLimitMs have passed (0; -1
    // when the device fails). Every other report read meanwhile is kept, in
    // the order it came, and the next QuickRead and Read deliver those first,
    // so the owner's normal handling still gets each touch, heart beat and
    // notice. A report kept before the call is never taken as the answer.
    int ReadAnswer(uint8_t* pBuf, int nLen, const HIDANSWERFN& fnMatch, int nLimitMs);
    int ReadAnswer(uint8_t* pBuf, int nLen, const HIDANSWER& answer, int nLimitMs);
    // How long one Read waits for a report (the limit of a command that
    // reads a single answer).
    int ReadWaitMs() const;
    // Reports kept aside by ReadAnswer, not delivered yet.
    int HeldCount() const { return static_cast<int>(m_dqHeld.size()); }
    // Reports dropped since the device was opened: by the full ring, and by
    // ReadAnswer with HID_HELD_MAX reports kept aside.
    uint32_t RingDrops() const { return m_nRingDrops.load(); }
    uint32_t HeldDrops() const { return m_nHeldDrops.load(); }
    // Back to the state of construction without touching the ring indexes.
    void Reset();

    int ReportLen() const { return m_nReportLen; }
    int DevIndex() const { return m_nDevIndex; }
    const char* Path() const { return m_szPath; }
    int UnreadCount() const { return m_nUnread.load(); }

    // The report length a path opens with: 64 for the board and receiver
    // interfaces that carry 64-byte reports, else 32.
    static int ReportLenOfPath(const char* szPath);

protected:
    // Reads that skip the reports kept aside.
    int QuickReadNew(uint8_t* pBuf, int nLen);
    int ReadNew(uint8_t* pBuf, int nLen);
    int TakeHeld(uint8_t* pBuf, int nLen);
    // One report the reader thread cannot store (the ring is full) and the
    // end of such a run; reader thread only.
    void DropRingReport();
    void EndRingBurst();
    // One report ReadAnswer cannot keep and the end of such a run; owner only.
    void DropHeldReport();
    void EndHeldBurst();
    // The run-long counts of this device's path, found at the first drop.
    HIDDROPCOUNTER* Drops();
    int QuickReadFromBuffer(uint8_t* pBuf, int nLen);
    // Waits up to nWait for a report in the ring; bWakeable: a BoardWake_All
    // (m_bPoked) ends the wait as well.
    int ReadFromBuffer(uint8_t* pBuf, int nLen, int nWait, bool bWakeable);
    static void ReadThread(VXOHid* pObj);

    std::unique_ptr<IPlatHidHandle> m_pHandle;
    int m_nDevIndex;
    char m_szPath[256];
    uint8_t m_aInput[HID_REPORT_MAX];
    int m_bOpened;
    int m_bReadPending;
    int m_nReportLen;
    // The ring: the reader thread writes slot m_nRingWrite and then counts it
    // in m_nUnread; the owner reads slot m_nRingRead and then uncounts it. A
    // slot counted unread is never written, so the copy into it needs no lock.
    uint8_t m_aRing[HID_RING_SIZE][HID_REPORT_MAX];
    std::atomic<int> m_nRingRead;
    std::atomic<int> m_nRingWrite;
    std::thread m_cReader;
    std::atomic<bool> m_bReaderRun;
    std::atomic<int> m_nUnread;
    int m_nKind;
    // The reader thread wakes a waiting ReadFromBuffer as soon as a report is in the ring.
    std::mutex m_mtxRing;
    std::condition_variable m_cvRing;
    // Reports that came while a command waited for its answer (owner thread only).
    std::deque<std::vector<uint8_t>> m_dqHeld;
    bool m_bPoked = false;  // under m_mtxRing: a BoardWake_All came, the next ReadIdle returns
    int m_nWakeId = 0;      // BoardWake registration while the reader thread runs
    std::atomic<uint32_t> m_nRingDrops{0};
    std::atomic<uint32_t> m_nHeldDrops{0};
    int m_nRingBurst = 0;  // drops of the run going on (reader thread)
    int m_nHeldBurst = 0;  // (owner)
    std::atomic<HIDDROPCOUNTER*> m_pDrops{nullptr};  // not owned: the path's counts live for the run
};

// The board device every scan, connect step and read thread owns.
class HIDDevice : public VXOHid {
public:
    HIDDevice();
    // Resets without closing: owners call CloseHID first.
    ~HIDDevice();
    int OpenHID(const char* szPath, int nKind);
    int CloseHID();
    int CreateReadThread();
    int IsOpen() const;
    int ReadHID(uint8_t* pBuf, int nLen);
    int ReadHIDWait(uint8_t* pBuf, int nLen);
    int ReadHIDIdle(uint8_t* pBuf, int nLen, int nWaitMs) { return ReadIdle(pBuf, nLen, nWaitMs); }
    int WaitHIDReport(int nWaitMs) { return WaitForReport(nWaitMs); }
    int WriteHID(const uint8_t* pBuf, int nLen);
    int ReadHIDAnswer(uint8_t* pBuf, int nLen, const HIDANSWER& answer, int nLimitMs);
    int ReadHIDAnswer(uint8_t* pBuf, int nLen, const HIDANSWERFN& fnMatch, int nLimitMs);
};

// Bytes as "%02X " text, for the logs (at most nMax bytes shown).
void HID_HexText(const uint8_t* p, int n, char* szOut, size_t nSize);
