/*
 * Gives the tests a device they can script and global state they can reset. A test plugs a
 * CScriptBoard into the simulator through CIrTestBase::Plug, fills its answers and then runs host
 * code. A host write arrives in OnHostWrite, which logs it, picks a reply list and queues it as
 * input reports; CountWrites checks the log. The engine, pool and device control tables are
 * global, so CIrTestBase clears them before and after a test. Fill answers before a host thread
 * starts, because the tests edit the map without the lock.
 */
#pragma once
// A scripted frame in the in-process HID simulator: byte fixtures answer the
// host's reports, and every host write is recorded. Time runs on a fake clock.
#include "store/Log.h"
#include "devices/DeviceRequests.h"
#include "devices/HidScan.h"
#include "devices/VXOHid.h"
#include "irengine/IrEngine.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSim.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A 64-byte report from hex text, zero-padded.
inline std::vector<uint8_t> Rep64(const std::string& hex) {
    std::vector<uint8_t> v = HexBytes(hex);
    v.resize(64, 0);
    return v;
}
// Low byte first: 300 = 0x012C is stored as 2C 01. Both at and at + 1 must lie inside v.
inline void Put16(std::vector<uint8_t>& v, size_t at, int x) {
    v[at] = static_cast<uint8_t>(x & 0xFF);
    v[at + 1] = static_cast<uint8_t>((x >> 8) & 0xFF);
}
inline void PutF(std::vector<uint8_t>& v, size_t at, float f) {
    uint32_t u;
    // memcpy takes the bit pattern, where a cast would convert the value: 1.0f is 0x3F800000 and
    // goes out as 00 00 80 3F.
    memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}

class CScriptBoard : public IHidSimBoard {
public:
    // Answers to a host report whose first bytes match a key (longest key wins).
    std::map<std::vector<uint8_t>, std::vector<std::vector<uint8_t>>> answers;
    std::vector<std::vector<uint8_t>> writes;
    std::function<void(const std::vector<uint8_t>&)> onWrite;
    CHidSimBackend* sim = nullptr;
    int id = -1;
    std::mutex mtx;

    int OnHostWrite(int, const uint8_t* p, int n) override {
        std::vector<uint8_t> q(p, p + n);
        std::vector<std::vector<uint8_t>> out;
        {
            // The lock covers only the log and the key search. Replies go out from the copy after
            // it is released, so onWrite may call CountWrites without blocking on mtx.
            std::lock_guard<std::mutex> g(mtx);
            writes.push_back(q);
            size_t best = 0;
            for (const auto& kv : answers) {
                const auto& k = kv.first;
                // The length test comes first to keep std::equal inside q. An empty key never
                // beats best = 0.
                if (k.size() <= q.size() && k.size() > best && std::equal(k.begin(), k.end(), q.begin())) {
                    best = k.size();
                    out = kv.second;
                }
            }
        }
        for (const auto& a : out) sim->SendInput(id, a.data(), static_cast<int>(a.size()));
        if (onWrite) onWrite(q);
        return 0;
    }
    void Send(const std::vector<uint8_t>& r) { sim->SendInput(id, r.data(), static_cast<int>(r.size())); }
    int CountWrites(const std::vector<uint8_t>& prefix) {
        std::lock_guard<std::mutex> g(mtx);
        int c = 0;
        for (const auto& w : writes)
            if (w.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), w.begin())) ++c;
        return c;
    }
    // Every work-mode command 02 04 m answers 02 04 m 00 (accepted).
    void AcceptWorkModes() {
        for (int m : {0, 1, 2, 3, 5, 10, 0xAA}) {
            std::vector<uint8_t> k = {0x02, 0x04, static_cast<uint8_t>(m)};
            std::vector<uint8_t> a(64, 0);
            a[0] = 0x02;
            a[1] = 0x04;
            a[2] = static_cast<uint8_t>(m);
            answers[k] = {a};
        }
    }
};

class CIrTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        g_nDebugLevel = 0;
        Plat_SetClock(&m_clock);
        m_sim.SetClockOnlyWaits(true);
        Plat_SetHid(&m_sim);
        HID_ResetDevTables();
        HidScan_Reset();
        VOS_ClearThreadTable();
        Pool_ResetForTest();
        DevCtrl_Reset();
        IREngine_ResetAll();
    }
    void TearDown() override {
        // The handle closes while its device is still plugged, and devices leave m_sim before the
        // derived fixture's board is destroyed. The null backend and clock keep the platform layer
        // from pointing at members of a dead fixture.
        m_dev.CloseHID();
        for (int id : m_ids) m_sim.RemoveDevice(id);
        Plat_SetHid(nullptr);
        HidScan_Reset();
        HID_ResetDevTables();
        IREngine_ResetAll();
        Pool_ResetForTest();
        DevCtrl_Reset();
        Plat_SetClock(nullptr);
    }
    // Plugs a scripted board (interface 1 of vid:pid, report 1 in, reports 2..5 both ways, 64 bytes); its path.
    std::string Plug(CScriptBoard& b, uint16_t vid = 0x4623, uint16_t pid = 0x011a, const char* name = "irt") {
        HIDSIMDEVICE d;
        d.vid = vid;
        d.pid = pid;
        d.iface = 1;
        d.nInterfaces = 2;
        d.name = name;
        d.descriptor = boardsim::MakeReportIdsDescriptor(64, {1, 2, 3, 4, 5});
        b.sim = &m_sim;
        b.id = m_sim.AddDevice(d, &b);
        // EXPECT, because gtest's ASSERT returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_GE(b.id, 0);
        m_ids.push_back(b.id);
        std::vector<PLATHIDDEVICE> v;
        m_sim.Enumerate(v);
        for (const auto& e : v)
            if (e.path.find(std::string("sim-") + name) != std::string::npos) return e.path;
        return std::string();
    }
    CFakeClock m_clock{1000000};
    CHidSimBackend m_sim;
    HIDDevice m_dev;
    std::vector<int> m_ids;
};
