#pragma once
// Test helpers for the serial families: a pty pair with a small scripted
// board on its master side, and a tap that records what the device layer
// hands to the pipeline.
#include "devices/DevTap.h"
#include "pipeline/PubUtil.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

typedef std::vector<unsigned char> BYTES;

// The start value for a fake clock. The program clock counts from its first
// reading, so it is read once on the real clock first; a fake clock started
// at the real time then never gives a tick below 0, before or after.
inline int64_t FakeClockStart() {
    (void)Pub_GetTickMs();
    return Plat_Clock().MonotonicMs();
}

// Installs a clock for its scope: a failed ASSERT that leaves the test body
// early takes the clock away before the fixture's tear-down stops the read
// threads that still look at it.
class CClockScope {
public:
    explicit CClockScope(IPlatClock* pClock) { Plat_SetClock(pClock); }
    ~CClockScope() { Plat_SetClock(nullptr); }
    CClockScope(const CClockScope&) = delete;
    CClockScope& operator=(const CClockScope&) = delete;
};

// A fake clock that counts how often it was read. A read thread reads the
// clock right after it reports a state (its time stamps) and at every check
// of its limits, so a count that moved on tells a test the thread has looked
// at the time since then.
class CCountingClock : public IPlatClock {
public:
    explicit CCountingClock(int64_t startMs) : m_cClock(startMs) {}
    int64_t MonotonicMs() override {
        ++m_nReads;
        return m_cClock.MonotonicMs();
    }
    void SleepMs(int ms) override { m_cClock.SleepMs(ms); }
    void Advance(int64_t ms) { m_cClock.Advance(ms); }
    long Reads() const { return m_nReads.load(); }
private:
    CFakeClock m_cClock;
    std::atomic<long> m_nReads{0};
};

// The real clock, its readings counted the same way. Never destroyed: a
// thread may still be reading it when the test puts the real clock back.
class CCountedRealClock : public IPlatClock {
public:
    static CCountedRealClock& Get() {
        static CCountedRealClock* s_p = new CCountedRealClock;
        return *s_p;
    }
    int64_t MonotonicMs() override {
        ++m_nReads;
        return m_rReal.MonotonicMs();
    }
    void SleepMs(int ms) override { m_rReal.SleepMs(ms); }
    long Reads() const { return m_nReads.load(); }
private:
    CCountedRealClock() : m_rReal(Plat_Clock()) {}
    IPlatClock& m_rReal;
    std::atomic<long> m_nReads{0};
};

// Records every call of the device layer into the pipeline.
class CRecordingTap : public IDevOutputTap {
public:
    struct PENLEFT { int comNo, penID, position; };
    struct TRAY { int comNo, pen, parm1; };
    CRecordingTap() { Dev_SetOutputTap(this); }
    ~CRecordingTap() override { Dev_SetOutputTap(nullptr); }
    void CursorData(int comNo, const CURSORDATA& cd) override {
        std::lock_guard<std::mutex> g(m_cLock);
        m_vPoints.push_back(cd);
        m_vPointComNo.push_back(comNo);
    }
    void PenLeft(int comNo, int penID, int position) override {
        std::lock_guard<std::mutex> g(m_cLock);
        m_vPenLeft.push_back({comNo, penID, position});
    }
    void Button(int comNo, int buttonNo) override {
        std::lock_guard<std::mutex> g(m_cLock);
        m_vButtons.push_back({comNo, buttonNo});
    }
    void Pentray(int comNo, int pen, int parm1) override {
        std::lock_guard<std::mutex> g(m_cLock);
        m_vTray.push_back({comNo, pen, parm1});
    }
    void Connected(const CONNECTINFO& ci, const HOTKEYINFO& hi, const FREQINFO& fi) override {
        std::lock_guard<std::mutex> g(m_cLock);
        m_vConnected.push_back(ci);
        m_vHot.push_back(hi);
        m_vFreq.push_back(fi);
    }
    void Disconnected(int comNo) override {
        std::lock_guard<std::mutex> g(m_cLock);
        m_vDisconnected.push_back(comNo);
    }
    std::vector<CURSORDATA> Points() { std::lock_guard<std::mutex> g(m_cLock); return m_vPoints; }
    std::vector<PENLEFT> PenLefts() { std::lock_guard<std::mutex> g(m_cLock); return m_vPenLeft; }
    std::vector<TRAY> Trays() { std::lock_guard<std::mutex> g(m_cLock); return m_vTray; }
    std::vector<std::pair<int, int>> Buttons() { std::lock_guard<std::mutex> g(m_cLock); return m_vButtons; }
    std::vector<CONNECTINFO> ConnectedList() { std::lock_guard<std::mutex> g(m_cLock); return m_vConnected; }
    std::vector<int> DisconnectedList() { std::lock_guard<std::mutex> g(m_cLock); return m_vDisconnected; }
    void Clear() {
        std::lock_guard<std::mutex> g(m_cLock);
        m_vPoints.clear(); m_vPointComNo.clear(); m_vPenLeft.clear(); m_vTray.clear(); m_vButtons.clear();
    }
    std::mutex m_cLock;
    std::vector<CURSORDATA> m_vPoints;
    std::vector<int> m_vPointComNo;
    std::vector<PENLEFT> m_vPenLeft;
    std::vector<std::pair<int, int>> m_vButtons;
    std::vector<TRAY> m_vTray;
    std::vector<CONNECTINFO> m_vConnected;
    std::vector<HOTKEYINFO> m_vHot;
    std::vector<FREQINFO> m_vFreq;
    std::vector<int> m_vDisconnected;
};

// A pty pair whose master side is played by a scripted board. The script is
// a function called with every chunk the host wrote (the bytes seen so far
// since the last answer); it returns the bytes to answer (possibly none) and
// may consume the input. A board only answers at its own line speed.
class CPtyBoard {
public:
    typedef std::function<BYTES(BYTES& input)> SCRIPT;
    CPtyBoard() { m_bOk = Plat_OpenPty(&m_stPty) == 0; }
    ~CPtyBoard() {
        Stop();
        Plat_ClosePty(&m_stPty);
    }
    bool Ok() const { return m_bOk; }
    const char* Path() const { return m_stPty.slavePath.c_str(); }
    int LineSpeed() const { return Plat_PtyLineSpeed(m_stPty); }
    // Starts answering with the script at baud (0 = any speed).
    void Run(int baud, SCRIPT script) {
        m_nBaud = baud;
        m_fnScript = std::move(script);
        m_bRun = true;
        m_cThread = std::thread([this] { Loop(); });
    }
    void Stop() {
        m_bRun = false;
        if (m_cThread.joinable()) m_cThread.join();
    }
    // Everything the host wrote so far.
    BYTES Received() { std::lock_guard<std::mutex> g(m_cLock); return m_vAll; }
    void ClearReceived() { std::lock_guard<std::mutex> g(m_cLock); m_vAll.clear(); }
    // Writes bytes to the host now (a stroke, a heart beat).
    int Send(const BYTES& b) { return Plat_PtyWrite(m_stPty, b.data(), static_cast<int>(b.size())); }
    // Sends bytes and waits (at most ms) until the host's port holds at least that many unread bytes.
    bool Feed(const BYTES& b, int ms = 2000) {
        if (Send(b) != static_cast<int>(b.size())) return false;
        for (int i = 0; i < ms; ++i) {
            if (Plat_PtyPendingToSlave(m_stPty) >= static_cast<int>(b.size())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Waits until the host wrote at least n bytes in all (at most ms).
    bool WaitReceived(size_t n, int ms) {
        for (int i = 0; i < ms; ++i) {
            if (Received().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Received().size() >= n;
    }
private:
    void Loop() {
        BYTES pending;
        unsigned char buf[512];
        while (m_bRun) {
            const int r = Plat_PtyRead(m_stPty, buf, sizeof(buf), 5);
            if (r <= 0) continue;
            {
                std::lock_guard<std::mutex> g(m_cLock);
                m_vAll.insert(m_vAll.end(), buf, buf + r);
            }
            // a real board at another speed hears only noise and stays silent
            if (m_nBaud != 0 && LineSpeed() != m_nBaud) continue;
            pending.insert(pending.end(), buf, buf + r);
            if (m_fnScript) {
                const BYTES out = m_fnScript(pending);
                if (!out.empty()) Send(out);
            }
        }
    }
    PLATPTY m_stPty;
    bool m_bOk = false;
    int m_nBaud = 0;
    SCRIPT m_fnScript;
    std::atomic<bool> m_bRun{false};
    std::thread m_cThread;
    std::mutex m_cLock;
    BYTES m_vAll;
};

// True when v starts with the bytes of p.
inline bool StartsWith(const BYTES& v, const BYTES& p) {
    return v.size() >= p.size() && std::equal(p.begin(), p.end(), v.begin());
}

// Polls cond every ms for at most ms.
inline bool WaitFor(const std::function<bool()>& cond, int ms) {
    for (int i = 0; i < ms; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

// Waits (at most ms) until the clock was read n more times than when called:
// with n = 3 a thread that reads it once per check has made a whole check
// on the time the clock shows now.
template <class CLOCK>
inline bool WaitClockReads(const CLOCK& clk, long n, int ms) {
    const long from = clk.Reads();
    return WaitFor([&] { return clk.Reads() >= from + n; }, ms);
}
