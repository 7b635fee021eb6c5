/*
 * Measures packet loss on the wireless dongle's port. DongleDataPkgTest_Start stores the wanted
 * count and starts one worker, which opens the port, sends the request and feeds peeked bytes to
 * DonglePkt_Take until the last number or a stop arrives. Caller and worker share only the atomics
 * below: the stop flag goes in, the counts come out through DongleDataPkgTest_Status. The loss is
 * expected minus real.
 */
#include "devices/DonglePktTest.h"

#include "store/Log.h"
#include "devices/COMDevice.h"
#include "devices/VXOWireless.h"
#include "pipeline/ThreadTable.h"

#include <chrono>
#include <cstdio>
#include <thread>

std::atomic<int> g_nDonglePkgNeed{0};
std::atomic<int> g_nDonglePkgReal{0};
std::atomic<int> g_nDonglePkgExpect{0};
std::atomic<int> g_nDonglePkgStop{0};

namespace {
std::atomic<uint32_t> g_nDonglePkgThreadId{0};
std::atomic<bool> g_bDonglePkgRunning{false};
const int kPrevWorkerWaitMs = 2000;
}  // namespace

// Judges only whether the front byte starts a package. With 55 7E 0D at the front it answers
// DPKT_SKIP with one byte used, and the next call sees the 7E. *pSeq and *pCount are written for a
// whole package alone.
int DonglePkt_Take(const unsigned char* p, int n, int* pUsed, int* pSeq, int* pCount) {
    *pUsed = 0;
    if (!p || n <= 0) return DPKT_NEED_MORE;
    // The fixed bytes of a package, checked as far as the bytes go.
    static const struct { int at; unsigned char v; } fixed[] = {{0, 0x7E}, {1, 0x0D}, {2, 0x00}, {3, 0xFA}};
    // Going in order refuses a wrong start early: 7E 04 fails at index 1 though only two bytes
    // came, while 7E 0D fits so far and has to wait for more.
    for (const auto& f : fixed) {
        if (f.at >= n) return DPKT_NEED_MORE;
        if (p[f.at] != f.v) {
            *pUsed = 1;
            return DPKT_SKIP;
        }
    }
    if (n < DPKT_LEN) return DPKT_NEED_MORE;
    if (p[14] != 0xCE) {
        *pUsed = 1;
        return DPKT_SKIP;
    }
    *pUsed = DPKT_LEN;
    *pSeq = p[12];
    *pCount = p[13];
    return DPKT_PACKAGE;
}

int DongleDataPkgTest_Running() { return g_bDonglePkgRunning.load() ? 1 : 0; }

int DongleDataPkgTest_Start(int n) {
    const char* fn = "DongleDataPkgTest_Start";
    // The count travels in one byte.
    if (n <= 0 || n > DPKT_MAX_COUNT) {
        DebugLog(LOG_COM, fn, 3, "package count %d out of 1..%d", n, DPKT_MAX_COUNT);
        return 1;
    }
    // One worker at a time: the last one is asked to end and awaited (bounded).
    if (g_bDonglePkgRunning.load()) {
        // This call blocks for up to 2000 ms until the old worker drops its running flag, so that
        // the new one does not share the port with it.
        g_nDonglePkgStop.store(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPrevWorkerWaitMs);
        while (g_bDonglePkgRunning.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (g_bDonglePkgRunning.load()) {
            DebugLog(LOG_COM, fn, 3, "the last data package test does not end");
            return 1;
        }
    }
    // Both are set before the thread exists: the worker reads the count as it starts, and a stop
    // flag cleared later could wipe out a stop asked for in between.
    g_nDonglePkgStop.store(0);
    g_nDonglePkgNeed.store(n);
    DebugLog(LOG_COM, fn, 6, "start (%d) packages test", n);
    // Set ahead of the creation, because a worker that fails at once clears it in DONE; set
    // afterwards, the flag would stay true with no worker left.
    g_bDonglePkgRunning.store(true);
    if (VOS_CreateThread(&g_nDonglePkgThreadId, DongleDataPkgTst_ThreadFn, nullptr) != 0) {
        g_bDonglePkgRunning.store(false);
        g_nDonglePkgNeed.store(0);
        DebugLog(LOG_COM, fn, 3, "data package test thread create failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "data package test thread create OK.");
    DebugLog(LOG_COM, fn, 6, "start success");
    return 0;
}

int DongleDataPkgTest_Status(int* pReceived, int* pExpected) {
    const int real = g_nDonglePkgReal.load(), need = g_nDonglePkgExpect.load();
    if (pReceived) *pReceived = real;
    if (pExpected) *pExpected = need;
    DebugLog(LOG_COM, "DongleDataPkgTest_Status", 6, "real num[%d], need num[%d]", real, need);
    return 0;
}

void DongleDataPkgTest_Stop() {
    g_nDonglePkgStop.store(1);
    DebugLog(LOG_COM, "DongleDataPkgTest_Stop", 6, "stopped");
}

unsigned DongleDataPkgTst_ThreadFn(void*) {
    const char* fn = "DongleDataPkgTst_ThreadFn";
    struct DONE {
        // Runs on every return path. The running flag drops last, since DongleDataPkgTest_Start
        // takes it as leave to reuse the count and the thread id.
        ~DONE() {
            g_nDonglePkgNeed.store(0);
            VOS_ReleaseThread(&g_nDonglePkgThreadId);
            g_bDonglePkgRunning.store(false);
        }
    } done;
    const int need = g_nDonglePkgNeed.load();
    char path[COM_PATH_SIZE] = {0};
    int com = 0;
    if (g_cWireless.GetDongleInfo(&com) != 1 || COM_MakePortPath(com, path) != 0) path[0] = 0;
    COMDevice port;
    if (!path[0] || port.OpenCom(path, WL_BAUD, 8, '1', 'N') != 1) {
        DebugLog(LOG_COM, fn, 3, "open (%s) with 115200 failed", path);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s), baud=115200 OK", path);
    g_nDonglePkgReal.store(0);
    g_nDonglePkgExpect.store(0);
    int last = -1;
    const unsigned char cmd[6] = {0x7E, 0x04, 0x00, 0x21, static_cast<unsigned char>(need), 0xCE};
    if (port.WriteCom(cmd, 6) != 1) {
        DebugLog(LOG_COM, fn, 3, "send cmd(%s) failed", ByteArrayToHexStr(cmd, 6));
        port.CloseCom();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "send cmd(%s) OK", ByteArrayToHexStr(cmd, 6));
    unsigned char buf[DPKT_LEN];
    // Ends once number need - 1 has come. With need 5 and packages 0, 1, 3, 4 received, real is 4
    // and expected 5: one lost.
    while (g_nDonglePkgExpect.load() < need) {
        if (g_nDonglePkgStop.load() == 1) {
            // Raising expected to the full count makes the packages not yet received show as lost.
            g_nDonglePkgExpect.store(need);
            break;
        }
        // Up to one package's bytes, looked at before they are taken: a
        // package is taken whole, anything else one byte at a time.
        int got = port.PeekIRData(buf, DPKT_LEN, DPKT_READ_WAIT_MS);
        if (got < 0) {
            // fewer than 15 bytes came: a stray byte at their front is dropped all the same
            got = port.Unread() < DPKT_LEN ? port.Unread() : DPKT_LEN;
            if (got <= 0 || port.PeekIRData(buf, got, 0) != got) continue;
        }
        int used = 0, seq = 0, count = 0;
        const int kind = DonglePkt_Take(buf, got, &used, &seq, &count);
        // Nothing is skipped for DPKT_NEED_MORE, so a partial package stays in front and the next
        // peek sees it with more bytes behind it.
        if (used > 0) port.SkipBytes(used);
        if (kind == DPKT_PACKAGE && count == need) {
            if (seq != last) g_nDonglePkgReal.fetch_add(1);
            last = seq;
            g_nDonglePkgExpect.store(seq + 1);
            DebugLog(LOG_COM, fn, 7, "package %d: real num[%d]", seq, g_nDonglePkgReal.load());
        } else if (kind == DPKT_PACKAGE) {
            DebugLog(LOG_COM, fn, 6, "package %d of a test of %d skipped", seq, count);
        }
        if (used > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    port.CloseCom();
    DebugLog(LOG_COM, fn, 6, "test ends: real num[%d], need num[%d]", g_nDonglePkgReal.load(),
             g_nDonglePkgExpect.load());
    return 0;
}
