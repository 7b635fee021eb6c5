#pragma once
// OEM frames under test: a scripted HID collection whose answers each test
// writes as bytes (its empty reads move the fake clock at once, so the
// 10000 ms command limits cost no real time), and the in-process simulated
// frames of tools/boardsim on the same fake clock.
#include "devices/HidScan.h"
#include "devices/OemHid.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimOem.h"

#include <gtest/gtest.h>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using BYTES = std::vector<uint8_t>;

// A 64-byte OEM report: FE op param, then the data bytes given.
inline BYTES OemReport(uint8_t op, uint8_t param, const BYTES& data = {}) {
    BYTES r(64, 0);
    r[0] = 0xFE;
    r[1] = op;
    r[2] = param;
    for (size_t i = 0; i < data.size() && 3 + i < 64; ++i) r[3 + i] = data[i];
    return r;
}

class COemScriptHid : public IPlatHid {
public:
    static constexpr const char* kPath = "hid#vid_222a&pid_0001&mi_00&col02#sim-script";
    using Responder = std::function<std::vector<BYTES>(const BYTES& request)>;
    explicit COemScriptHid(CFakeClock* pClock) : m_pClock(pClock) {}
    int Enumerate(std::vector<PLATHIDDEVICE>& vOut) override {
        vOut.clear();
        PLATHIDDEVICE d;
        d.path = kPath;
        vOut.push_back(d);
        return 0;
    }
    std::unique_ptr<IPlatHidHandle> Open(const char* szPath, int* pErr) override;
    // Answers of every later write (replaces the previous responder).
    void Respond(Responder fn) {
        std::lock_guard<std::mutex> g(m_lock);
        m_fnRespond = std::move(fn);
    }
    // Back to no reports, writes or responder.
    void Reset() {
        std::lock_guard<std::mutex> g(m_lock);
        m_fnRespond = nullptr;
        m_dq.clear();
        m_vWrites.clear();
        m_nReads = 0;
    }
    // Reports waiting before any answer.
    void Queue(const BYTES& r) {
        std::lock_guard<std::mutex> g(m_lock);
        m_dq.push_back(r);
    }
    std::vector<BYTES> Writes() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_vWrites;
    }
    int Reads() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_nReads;
    }
    int Read(uint8_t* pBuf, int nLen, int waitMs) {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_nReads;
        if (m_dq.empty()) {
            if (waitMs > 0) m_pClock->Advance(waitMs);
            return 0;
        }
        const BYTES r = m_dq.front();
        m_dq.pop_front();
        const int n = std::min(nLen, static_cast<int>(r.size()));
        memcpy(pBuf, r.data(), static_cast<size_t>(n));
        return n;
    }
    int Write(const uint8_t* pBuf, int nLen) {
        std::lock_guard<std::mutex> g(m_lock);
        m_vWrites.emplace_back(pBuf, pBuf + nLen);
        if (m_fnRespond)
            for (const BYTES& a : m_fnRespond(m_vWrites.back())) m_dq.push_back(a);
        return nLen;
    }

private:
    CFakeClock* m_pClock;
    std::mutex m_lock;
    Responder m_fnRespond;
    std::deque<BYTES> m_dq;
    std::vector<BYTES> m_vWrites;
    int m_nReads = 0;
};

class COemScriptHandle : public IPlatHidHandle {
public:
    explicit COemScriptHandle(COemScriptHid* p) : m_p(p) {}
    int Read(uint8_t* pBuf, int nLen, int waitMs) override { return m_p->Read(pBuf, nLen, waitMs); }
    int Write(const uint8_t* pBuf, int nLen, int) override { return m_p->Write(pBuf, nLen); }
private:
    COemScriptHid* m_p;
};

inline std::unique_ptr<IPlatHidHandle> COemScriptHid::Open(const char* szPath, int* pErr) {
    if (pErr) *pErr = 0;
    if (!szPath || std::string(szPath) != kPath) return nullptr;
    return std::make_unique<COemScriptHandle>(this);
}

// A responder that confirms every flash write and work mode, and reads
// blocks from a map (missing blocks read FF).
inline COemScriptHid::Responder OemConfirmAll(std::map<uint8_t, BYTES>* pBlocks = nullptr) {
    return [pBlocks](const BYTES& q) -> std::vector<BYTES> {
        if (q.size() < 3 || q[0] != 0xFE) return {};
        if (q[1] == 0xB0) return {OemReport(0xB1, q[2], {0})};
        if (q[1] == 0xA2) return {OemReport(0xA3, q[2])};
        if (q[1] == 0xB2) {
            BYTES d(61, 0xFF);
            if (pBlocks && pBlocks->count(q[2])) d = (*pBlocks)[q[2]];
            return {OemReport(0xB3, q[2], d)};
        }
        return {};
    };
}

// The path of a simulated frame's command collection (its second collection).
inline std::string OemCommandPath(const boardsim::CSimHidBoard& b) {
    std::string p = b.Path();
    const size_t at = p.find("&col01");
    if (at != std::string::npos) p.replace(at, 6, "&col02");
    return p;
}
