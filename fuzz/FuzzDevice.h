#pragma once
// What the device-input fuzz targets share: a world in which one input runs
// without real waiting (a fake clock that starts at the same tick for every
// input, so a run is repeatable), the recording input backend that only
// counts, a fixed 1920x1080 screen, and two fake devices fed from the
// fuzzer's bytes:
//  - CFuzzSerial: a serial layer whose one port delivers the bytes in chunks
//    as a real port would (a byte stream split at random places);
//  - CFuzzHid: one HID collection that answers every report the host writes
//    with the next answer the input describes.
// An empty wait on either device moves the fake clock by the time waited
// (on the serial port at least 20 ms, so 1 ms polls add up quickly), so
// every time-out and silence limit runs at once.
// Header-only: the replay test compiles every target file into one program.
#include "fuzz/FuzzSupport.h"

#include "store/ServerConfig.h"
#include "devices/DevTap.h"
#include "devices/VXOHid.h"
#include "pipeline/AppBridge.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Injection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/PubUtil.h"
#include "pipeline/Screens.h"
#include "platform/Clock.h"
#include "platform/HidBackend.h"
#include "platform/Input.h"
#include "platform/Screens.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

// Splits a byte stream into the chunk sizes a port delivers: seed 0 gives the
// whole rest at once, else 1..32 bytes from a small generator.
class CFuzzChunker {
public:
    explicit CFuzzChunker(unsigned seed = 0) : m_nSeed(seed) {}
    size_t Next(size_t left) {
        if (m_nSeed == 0 || left == 0) return left;
        m_nSeed = m_nSeed * 1103515245u + 12345u;
        const size_t n = 1 + (m_nSeed >> 16) % 32;
        return n < left ? n : left;
    }
private:
    unsigned m_nSeed;
};

// The serial layer of the targets: every open succeeds (one port), reads take
// the input's bytes chunk by chunk, writes go nowhere. Thread-safe (the HL
// ring reads from a thread of its own).
class CFuzzSerial : public IPlatSerial {
public:
    // The bytes the port will deliver; bHangUp: 200 ms after they are gone
    // the port reports a hang-up (an unplugged adapter) instead of silence.
    void Load(const uint8_t* data, size_t size, unsigned chunkSeed, bool bHangUp) {
        std::lock_guard<std::mutex> g(m_lock);
        m_vData.assign(data, data + size);
        m_nPos = 0;
        m_nChunkLeft = 0;
        m_cChunker = CFuzzChunker(chunkSeed);
        m_bHangUp = bHangUp;
        m_nEmptySince = -1;
    }
    int Open(const char*, int, int* pErr) override {
        if (pErr) *pErr = 0;
        return 3;
    }
    void Close(int) override {}
    int BytesWaiting(int) override {
        std::lock_guard<std::mutex> g(m_lock);
        Arrive();
        return static_cast<int>(m_nChunkLeft);
    }
    int Read(int, unsigned char* pBuf, int n, int nTotalMs, int) override {
        if (!pBuf || n <= 0) return -1;
        std::lock_guard<std::mutex> g(m_lock);
        Arrive();
        if (m_nChunkLeft == 0) {
            // the wait ran out; at least 20 ms pass, so the HL ring reader's
            // 1 ms polls of an empty port take its consumer past its own
            // 20 ms wait at once
            Plat_Clock().SleepMs(nTotalMs > 20 ? nTotalMs : 20);
            return 0;
        }
        const size_t take = std::min(static_cast<size_t>(n), m_nChunkLeft);
        memcpy(pBuf, m_vData.data() + m_nPos, take);
        m_nPos += take;
        m_nChunkLeft -= take;
        return static_cast<int>(take);
    }
    int WaitReadable(int, int nMs) override {
        std::lock_guard<std::mutex> g(m_lock);
        Arrive();
        if (m_nChunkLeft > 0) return 1;
        if (GoneNow()) return -1;
        Plat_Clock().SleepMs(nMs > 20 ? nMs : 20);  // as an empty Read: at least 20 ms pass
        return 0;
    }
    int Write(int, const unsigned char* pBuf, int n, int) override { return pBuf && n > 0 ? n : -1; }
    int HungUp(int) override {
        std::lock_guard<std::mutex> g(m_lock);
        return GoneNow() ? 1 : 0;
    }
private:
    bool GoneNow() {
        if (!m_bHangUp || m_nPos < m_vData.size()) return false;
        const int64_t now = Plat_Clock().MonotonicMs();
        if (m_nEmptySince < 0) m_nEmptySince = now;
        return now - m_nEmptySince >= 200;
    }
    // The next chunk arrives once the last one was read.
    void Arrive() {
        if (m_nChunkLeft == 0 && m_nPos < m_vData.size()) m_nChunkLeft = m_cChunker.Next(m_vData.size() - m_nPos);
    }
    std::mutex m_lock;
    std::vector<uint8_t> m_vData;
    size_t m_nPos = 0;
    size_t m_nChunkLeft = 0;
    CFuzzChunker m_cChunker;
    bool m_bHangUp = false;
    int64_t m_nEmptySince = -1;
};

// One HID collection whose answers come from the input. The answer script is
// a list of entries, one taken per report the host writes:
//   ctl [bytes]   ctl bits 0-5: number of bytes that follow (0..63)
//                 bit 6: the answer starts with the request's first four
//                        bytes, the command turned into its answer code
//                        (F0 -> F1, F2 -> F3, F0 90 -> F1 90), so the fuzzer
//                        need not guess the block or command the host asked
//                 bit 7: padded with zeros to the report length
// Reads find the answers in order; a read with none waits on the fake clock.
class CFuzzHid : public IPlatHid {
public:
    static constexpr const char* kPath64 = "hid#vid_2757&pid_0100&mi_01#sim-fuzz";
    static constexpr const char* kPath32 = "hid#vid_4623&pid_0110#sim-fuzz";

    void Load(const uint8_t* data, size_t size, int nReportLen) {
        std::lock_guard<std::mutex> g(m_lock);
        m_vScript.assign(data, data + size);
        m_nPos = 0;
        m_dqAnswers.clear();
        m_nReportLen = nReportLen;
    }
    int Enumerate(std::vector<PLATHIDDEVICE>& vOut) override {
        vOut.clear();
        for (const char* p : {kPath32, kPath64}) {
            PLATHIDDEVICE d;
            d.path = p;
            d.vid = 0x2757;
            d.pid = 0x0100;
            vOut.push_back(d);
        }
        return 0;
    }
    std::unique_ptr<IPlatHidHandle> Open(const char* szPath, int* pErr) override;

    int HandleRead(uint8_t* pBuf, int nLen, int waitMs) {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_dqAnswers.empty()) {
            if (waitMs > 0) Plat_Clock().SleepMs(waitMs);
            return 0;
        }
        const std::vector<uint8_t> a = std::move(m_dqAnswers.front());
        m_dqAnswers.pop_front();
        const int n = std::min(nLen, static_cast<int>(a.size()));
        if (n > 0) memcpy(pBuf, a.data(), static_cast<size_t>(n));
        return n;
    }
    int HandleWrite(const uint8_t* pBuf, int nLen) {
        if (!pBuf || nLen < 1) return -1;
        std::lock_guard<std::mutex> g(m_lock);
        if (m_nPos >= m_vScript.size()) return nLen;  // the board went quiet
        const uint8_t ctl = m_vScript[m_nPos++];
        std::vector<uint8_t> a;
        if (ctl & 0x40) {
            for (int i = 0; i < 4; ++i) a.push_back(i < nLen ? pBuf[i] : 0);
            if (a[1] == 0xF0 || a[1] == 0xF2) ++a[1];
        }
        const size_t n = std::min(static_cast<size_t>(ctl & 0x3F), m_vScript.size() - m_nPos);
        a.insert(a.end(), m_vScript.begin() + static_cast<long>(m_nPos), m_vScript.begin() + static_cast<long>(m_nPos + n));
        m_nPos += n;
        if ((ctl & 0x80) && a.size() < static_cast<size_t>(m_nReportLen)) a.resize(static_cast<size_t>(m_nReportLen), 0);
        if (a.empty()) return nLen;  // no answer to this one
        m_dqAnswers.push_back(std::move(a));
        return nLen;
    }
private:
    std::mutex m_lock;
    std::vector<uint8_t> m_vScript;
    size_t m_nPos = 0;
    std::deque<std::vector<uint8_t>> m_dqAnswers;
    int m_nReportLen = 64;
};

class CFuzzHidHandle : public IPlatHidHandle {
public:
    explicit CFuzzHidHandle(CFuzzHid* pOwner) : m_pOwner(pOwner) {}
    int Read(uint8_t* pBuf, int nLen, int waitMs) override { return m_pOwner->HandleRead(pBuf, nLen, waitMs); }
    int Write(const uint8_t* pBuf, int nLen, int) override { return m_pOwner->HandleWrite(pBuf, nLen); }
private:
    CFuzzHid* m_pOwner;
};

inline std::unique_ptr<IPlatHidHandle> CFuzzHid::Open(const char* szPath, int* pErr) {
    if (pErr) *pErr = 0;
    if (!szPath || (strcmp(szPath, kPath32) != 0 && strcmp(szPath, kPath64) != 0)) {
        if (pErr) *pErr = 2;
        return nullptr;
    }
    return std::make_unique<CFuzzHidHandle>(this);
}

// A tap that only counts what reaches the pipeline (nothing grows).
class CFuzzCountingTap : public IDevOutputTap {
public:
    void CursorData(int, const CURSORDATA&) override { ++m_nPoints; }
    void PenLeft(int, int, int) override { ++m_nPenLeft; }
    unsigned m_nPoints = 0;
    unsigned m_nPenLeft = 0;
};

// The tick at the start of every input: 100000 ms after the program clock's
// first reading, as the clock's start is set.
constexpr int kFuzzStartTickMs = 100001;

// The process-wide pieces, made once.
struct FUZZDEVWORLD {
    CFakeClock clock;
    int64_t nStartMs = 0;
    CRecordingInput input;
    CFixedScreens screens{{PLATSCREEN{0, 0, 1920, 1080}}};
    CFuzzSerial serial;
    CFuzzHid hid;
    CFuzzCountingTap tap;
};

inline FUZZDEVWORLD& FuzzDev_World() {
    static FUZZDEVWORLD* s_pWorld = [] {
        Fuzz_Setup();
        // the program clock counts from its first reading: take it on the real clock first
        (void)Pub_GetTickMs();
        auto* w = new FUZZDEVWORLD;
        w->nStartMs = Plat_Clock().MonotonicMs() + 100000;
        w->input.SetKeep(false);
        return w;
    }();
    return *s_pWorld;
}

// One input's world: installed on construction (clock back at its start,
// settings at their defaults, an empty pool, the pipeline's tables reset as
// the pipeline tests reset them), taken away again at the end so
// other targets in the same program see the real backends.
class CFuzzDevScope {
public:
    CFuzzDevScope() : m_w(FuzzDev_World()) {
        m_w.clock.Set(m_w.nStartMs);
        Plat_SetClock(&m_w.clock);
        // every input starts at the same tick (the tick never goes back by itself)
        Pub_RestartTickForTest(kFuzzStartTickMs);
        Plat_SetInput(&m_w.input);
        Plat_SetScreens(&m_w.screens);
        Plat_SetSerial(&m_w.serial);
        Plat_SetHid(&m_w.hid);
        Dev_SetOutputTap(&m_w.tap);
        g_nDebugLevel = 0;
        ResetServerConfig();
        Pool_ResetForTest();
        PubData_Reset();
        Injection_Reset();
        CapPens_Reset();
        HotkeyActions_Reset();
        KeySim_Reset();
        PipelineSetup_Reset();
        WinAPP_ResetState();
        Pub_FreshScreenInfo();
        g_stCfgCommon.rover = 0;
    }
    ~CFuzzDevScope() {
        Pool_ResetForTest();
        Dev_SetOutputTap(nullptr);
        Plat_SetHid(nullptr);
        Plat_SetSerial(nullptr);
        Plat_SetScreens(nullptr);
        Plat_SetInput(nullptr);
        Plat_SetClock(nullptr);
    }
    CFuzzDevScope(const CFuzzDevScope&) = delete;
    CFuzzDevScope& operator=(const CFuzzDevScope&) = delete;
    FUZZDEVWORLD& World() { return m_w; }
private:
    FUZZDEVWORLD& m_w;
};

// Calibration points that map raw 0..65535 onto the whole desktop.
inline void FuzzDev_IdentityCal(CALPOINT* p) {
    const int lo = 2048, mid = 32768, hi = 63488;
    const CALPOINT pts[9] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid},
                             {hi, hi},   {mid, hi}, {lo, hi},  {lo, mid}};
    memset(p, 0, sizeof(CALPOINT) * 17);
    for (int i = 0; i < 9; ++i) p[i] = pts[i];
}

// A serial board in pool slot 0 the way the scan leaves it for its read
// thread (the serial tests register theirs the same way), calibrated 1:1.
inline CONNECTINFO& FuzzDev_SerialBoard(int comNo, int baud, int boardType, int subType, int connectType) {
    CONNECTINFO& ci = g_cPool.ConInfo[0];
    memset(&ci, 0, sizeof(ci));
    ci.comNo = comNo;
    ci.baudrate = baud;
    ci.boardType = boardType;
    ci.subType = subType;
    ci.connectType = connectType;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", "/dev/ttyFUZZ0");
    CALPOINT pts[17];
    FuzzDev_IdentityCal(pts);
    {
        std::lock_guard<std::mutex> g(g_mtxPipeline);
        g_cPool.SetCalInfo(0, 17, pts);
    }
    g_cPool.Slot[0] = 1;
    g_cPool.m_nTotalNum = 1;
    return ci;
}
