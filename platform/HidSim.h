#pragma once
// The in-process HID simulator that unit tests install with Plat_SetHid().
// Each simulated interface has a description (ids, interface, port name and
// the raw report descriptor, parsed like a real one) and a board object that
// plays the device side: it hears every output report the host writes and
// answers through CHidSimBackend::SendInput. As with hidraw, every open is a
// connection of its own and every connection gets every input report.
//
// Waiting goes through the platform clock, so a test with a fake clock runs
// the host's time-outs without real waiting.
#include "platform/HidBackend.h"

#include <condition_variable>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

class CHidSimBackend;

// The device side of one simulated interface.
class IHidSimBoard {
public:
    virtual ~IHidSimBoard() = default;
    // The host wrote one output report (report id first). 0: taken; 1: the
    // write never completes (the host's write times out).
    virtual int OnHostWrite(int nDevId, const uint8_t* pData, int nLen) = 0;
    // Called while a host read waits: the board delivers reports that are due.
    virtual void OnPoll(int /*nDevId*/) {}
};

struct HIDSIMDEVICE {
    uint16_t vid = 0;
    uint16_t pid = 0;
    int iface = -1;        // -1: no interface number in the path
    int nInterfaces = 1;   // above 1: the path carries "&mi_NN"
    std::string name;      // the port text is "sim-<name>"
    std::vector<uint8_t> descriptor;
};

class CHidSimBackend : public IPlatHid {
public:
    CHidSimBackend();
    ~CHidSimBackend() override;
    // Plugs a device in; its id (>= 0), or -1 for a broken descriptor or name.
    // The board (may be null) must outlive the device.
    int AddDevice(const HIDSIMDEVICE& desc, IHidSimBoard* pBoard);
    // Unplugs: the device disappears from the list and every open connection fails.
    void RemoveDevice(int nDevId);
    // Delivers one raw input report (report id first when the interface numbers
    // its reports) to every open connection. Number of connections reached.
    int SendInput(int nDevId, const uint8_t* pData, int nLen);
    // Open connections of a device.
    int OpenCount(int nDevId);
    // Reports a connection holds at most; the oldest goes first (default 4096).
    void SetQueueLimit(size_t n) { m_nQueueLimit = n; }
    // Reads wait on the program's clock alone, never on the real one: for
    // single-threaded tests on a fake clock whose boards answer only when
    // written to or polled, so that long protocol time-outs take no real time.
    void SetClockOnlyWaits(bool b) { m_bClockOnlyWaits = b; }

    int Enumerate(std::vector<PLATHIDDEVICE>& vOut) override;
    std::unique_ptr<IPlatHidHandle> Open(const char* szPath, int* pErr) override;

    struct CONN {
        std::deque<std::vector<uint8_t>> queue;
        bool bGone = false;
        bool bWake = false;  // Wake() was called: the next read ends at once
    };
    // Used by the handles.
    int HandleRead(int nDevId, CONN& conn, const HIDCOLLECTIONINFO& col, uint8_t* pBuf, int nLen, int waitMs);
    int HandleWrite(int nDevId, CONN& conn, const uint8_t* pBuf, int nLen, int waitMs);
    void HandleClose(int nDevId, CONN* pConn);
    void HandleWake(CONN& conn);

private:
    std::atomic<bool> m_bClockOnlyWaits{false};
    struct DEV {
        HIDSIMDEVICE desc;
        IHidSimBoard* pBoard = nullptr;
        std::vector<PLATHIDDEVICE> vCols;
        std::vector<std::shared_ptr<CONN>> vConns;
    };
    std::mutex m_lock;
    std::condition_variable m_cvInput;  // a report was queued or a device went
    std::map<int, DEV> m_mapDevs;
    int m_nNextId = 0;
    size_t m_nQueueLimit = 4096;
};
