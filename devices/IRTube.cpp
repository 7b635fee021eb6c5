/*
 * Drives a tube test fixture over HID: it finds the device, checks its type, reads its gains,
 * sends test, mode, motor and stop commands, and collects what the fixture streams back. A test
 * start or a motor move first ends the previous run, exchanges its command on a handle of its own,
 * closes that handle and then starts a reader thread, which opens the stored path again. The
 * readers turn reports into the sample curve and a few counters that callers poll. The path and
 * the curve are shared under one mutex, the other shared values are atomics. A reader ends by the
 * stop flag, by its own end condition or by silence, and the reader count tells the next operation
 * when it is gone.
 */
#include "devices/IRTube.h"

#include "store/Log.h"
#include "devices/HidFlash.h"
#include "devices/HidScan.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

// Starts at 1, so nothing is meant to run. The start functions clear it just before they create a
// reader, and the reader checks it once per loop.
std::atomic<int> g_nIrTubeStop{1};
// -1 means that no mode was chosen yet; samples then enter the curve unscaled.
std::atomic<int> g_nIrTubeTestMode{-1};
std::atomic<float> g_fIrTubeSndGain{1.0f}, g_fIrTubeRcvGain{1.0f}, g_fIrTubeStdSndGain{1.0f},
    g_fIrTubeStdRcvGain{1.0f};
// Key: the running sample index from 0 within one test; value: the scaled sample. Guarded by
// g_mtxIrTube.
std::map<int, int> g_mapIrTubeRotateNumAndValue;
std::mutex g_mtxIrTube;
std::atomic<int> g_nIrTubeCenterStep{0};
std::atomic<int> g_nTubeTestSndElec{0}, g_nTubeStdSndElec{0};
// The last count a motor report gave. It is zeroed before a move command is sent, because the move
// reader ends as soon as it reaches the target.
std::atomic<int> g_ulIrTubeResetCurRotateNum{0};

namespace {
std::string g_strIrTubePath;              // under g_mtxIrTube
// StartReader raises it, and the thread functions lower it as their last step. EndReader waits for
// it to reach 0.
std::atomic<int> g_nIrTubeReaders{0};     // reader threads running
std::atomic<int> g_nIrTubeTstRunning{0};  // the test reader runs
std::atomic<int> g_nIrTubeResetTarget{0}; // the move reader's step count
std::atomic<uint32_t> g_nIrTubeTstThreadId{0};
std::atomic<uint32_t> g_nIrTubeRstThreadId{0};

// Returns a copy, so no caller holds the lock while it opens or talks to the device.
std::string PathCopy() {
    std::lock_guard<std::mutex> g(g_mtxIrTube);
    return g_strIrTubePath;
}
void SetPath(const std::string& s) {
    std::lock_guard<std::mutex> g(g_mtxIrTube);
    g_strIrTubePath = s;
}
void ClearCurve() {
    std::lock_guard<std::mutex> g(g_mtxIrTube);
    g_mapIrTubeRotateNumAndValue.clear();
}

// Low byte first: 2C 01 gives 300. The bytes are unsigned, so the result lies in 0..65535 and is
// never negative.
int Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The counterpart of Get16: 300 is written as 2C 01. Only the low 16 bits of v are sent.
void Put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void Hex(const uint8_t* p, int n, char* sz, size_t size) { HID_HexText(p, n, sz, size); }

// The stored path when it is longer than 3 characters, else a search.
bool KnownPath(std::string* pPath) {
    // A stored path is taken without a look at the device list; if the fixture has gone, the open
    // that follows fails. A stop empties the path, so the next start searches again.
    std::string s = PathCopy();
    if (s.size() <= 3) {
        if (IRTubeSearchDev() != 0) return false;
        s = PathCopy();
    }
    *pPath = s;
    return s.size() > 3;
}

// Declared ahead because EndRun calls it before its definition.
bool OpenFixture(HIDDevice& dev, const std::string& path, const char* fn);

// Ends a running reader: the stop flag, then a bounded wait. A reader that
// does not end in time is logged and left; the new one starts anyway only
// when none runs, so the caller fails.
bool EndReader(const char* fn) {
    if (g_nIrTubeReaders.load() == 0) return true;
    // The flag stays 1 after this function returns. A start must clear it again before its own
    // reader runs, or that reader would end in its first round.
    g_nIrTubeStop = 1;
    DebugLog(LOG_COM, fn, 3, "a reader thread still runs, asked to stop");
    // The steady clock keeps the wait bounded even when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(IRTUBE_READER_END_WAIT_MS);
    while (g_nIrTubeReaders.load() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (g_nIrTubeReaders.load() != 0) {
        DebugLog(LOG_COM, fn, 3, "the running reader thread did not end");
        return false;
    }
    return true;
}

// Before a new start or move: a reader that still runs is ended, and the
// fixture, still streaming that run's reports, is told to stop, so its
// reports are not taken for the answers of the next exchange.
bool EndRun(const std::string& path, const char* fn) {
    if (g_nIrTubeReaders.load() == 0) return true;
    if (!EndReader(fn)) return false;
    HIDDevice dev;
    if (!OpenFixture(dev, path, fn)) return true;  // the operation's own open reports it
    // The remaining nine bytes are zero. The result is not needed: the exchange serves to send the
    // stop and to read past reports that are still queued.
    uint8_t cmd[10] = {IRTUBE_CMD_STOP};
    (void)IRTubeDevSndCmd(&dev, IRTUBE_REPORT_ID, cmd);
    dev.CloseHID();
    return true;
}

// Opens the fixture; logs as every operation does. true when open.
bool OpenFixture(HIDDevice& dev, const std::string& path, const char* fn) {
    // A result of 0 or below counts as a failure, and the handle is closed here. After true, the
    // caller must close it on each of its own exits.
    if (dev.OpenHID(path.c_str(), HIDKIND_RECEIVER) <= 0) {
        DebugLog(LOG_COM, fn, 3, "open (%s) failed", path.c_str());
        dev.CloseHID();
        return false;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s) OK", path.c_str());
    return true;
}

float FiniteGain(float f, const char* szName) {
    if (std::isfinite(f)) return f;
    DebugLog(LOG_COM, "HID_GetFlashTubDevGainInfo", 3, "%s gain is no number, 1.0 taken", szName);
    return 1.0f;
}

// The reader's loop, shared by the test and the move reader. bMove: the
// move reader (ends at the rotation count n).
unsigned ReaderBody(const char* fn, bool bMove, int n) {
    // Copied once, so a stop that empties the stored path does not affect a reader already at
    // work.
    const std::string path = PathCopy();
    HIDDevice dev;
    if (dev.OpenHID(path.c_str(), HIDKIND_RECEIVER) <= 0) {
        DebugLog(LOG_COM, fn, 3, "open (%s) failed", path.c_str());
        dev.CloseHID();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "thread begin");
    DebugLog(LOG_COM, fn, 6, "open (%s) OK", path.c_str());
    int last = Pub_GetTickMs();
    int nSamples = 0;  // samples of earlier type-4 reports of this test
    // Mode and gains are read once, so one curve is scaled the same way from its first to its last
    // sample. They must be set before the thread starts; a later mode switch takes effect with the
    // next reader.
    const int nMode = g_nIrTubeTestMode.load();
    const float fSnd = g_fIrTubeSndGain.load(), fRcv = g_fIrTubeRcvGain.load();
    uint8_t buf[IRTUBE_REPORT_LEN];
    // Three characters for each byte and one for the terminator.
    char hex[IRTUBE_REPORT_LEN * 3 + 1];
    for (;;) {
        if (g_nIrTubeStop.load() != 0) {
            DebugLog(LOG_COM, fn, 3, bMove ? "called to stopped" : "called stopped");
            break;
        }
        // Compared with >= because a report may jump past the exact count. A move of 0 steps ends
        // here at once, since the count was zeroed before the command.
        if (bMove && g_ulIrTubeResetCurRotateNum.load() >= n) {
            DebugLog(LOG_COM, fn, 3, "reset data end");
            break;
        }
        // Measured from the last report of any kind, since even an invalid one sets the time anew
        // below. This ends the reader when the fixture is unplugged or falls silent.
        if (Pub_GetTickMs() - last > IRTUBE_SILENCE_MS) {
            DebugLog(LOG_COM, fn, 3, "long time no data");
            break;
        }
        // Cleared for each read, so a short report cannot show bytes of the one before it.
        memset(buf, 0, sizeof(buf));
        const int r = dev.ReadReport(buf, sizeof(buf), 10);
        if (r <= 0) {
            Pub_Sleep(1);
            continue;
        }
        last = Pub_GetTickMs();
        Hex(buf, r, hex, sizeof(hex));
        DebugLog(LOG_COM, fn, 6, "get (%s)", hex);
        IRTUBEREPORT rep;
        const int type = IRTube_ParseReport(buf, r, &rep);
        if (bMove) {
            // The move reader uses motor reports only. Other types, the end report included, are
            // passed over, so it ends by count, stop flag or silence.
            if (type == IRTUBE_DATA_MOTOR) g_ulIrTubeResetCurRotateNum = rep.nRotateNum;
            continue;
        }
        if (type == IRTUBE_DATA_END) {
            g_nIrTubeCenterStep = rep.nCenterStep;
            DebugLog(LOG_COM, fn, 3, "stopped, centerStep:%d", rep.nCenterStep);
            break;
        } else if (type == IRTUBE_DATA_CURRENT) {
            g_nTubeTestSndElec = rep.nTestSndElec;
            g_nTubeStdSndElec = rep.nStdSndElec;
            DebugLog(LOG_COM, fn, 6, "  Snd electricity : TestSnd:%d, StdSnd:%d", rep.nTestSndElec, rep.nStdSndElec);
        } else if (type == IRTUBE_DATA_SAMPLES) {
            if (rep.bCountCut) DebugLog(LOG_COM, fn, 3, "sample count above %d, cut", IRTUBE_MAX_SAMPLES);
            // Held for the whole report, so IRTube_CopyCurve sees either all of its samples or
            // none.
            std::lock_guard<std::mutex> g(g_mtxIrTube);
            for (int i = 0; i < rep.nCount; ++i) {
                const int v = IRTube_ScaleSample(rep.anSample[i], nMode, fSnd, fRcv);
                // The indexes go on across reports: after a first report with 5 samples, a second
                // one with 4 fills the keys 5 to 8.
                g_mapIrTubeRotateNumAndValue[nSamples + i] = v;
                DebugLog(LOG_COM, fn, 7, "rotate index[%d], value[%d]", nSamples + i, v);
            }
            nSamples += rep.nCount;
        } else {
            // Reached by reports that did not parse, by unknown types and by motor reports, which
            // have no use in a test. The reader carries on.
            DebugLog(LOG_COM, fn, 3, "invalid data");
            Pub_Sleep(1);
        }
    }
    Pub_Sleep(125);
    dev.CloseHID();
    DebugLog(LOG_COM, fn, 6, "thread end");
    return 0;
}

// Reads the answer to a request: data reports of a test or move the fixture
// is still streaming are passed over (at most 64 of them), so they are never
// taken for the answer. The length of the answer, or of the last report
// read when none matched (the caller then sees the wrong bytes), or <= 0.
int ReadAnswer(HIDDevice* pDev, uint8_t id, uint8_t sub, uint8_t* pOut) {
    int r = 0;
    for (int k = 0; k < 64; ++k) {
        memset(pOut, 0, IRTUBE_REPORT_LEN);
        r = pDev->ReadHIDWait(pOut, IRTUBE_REPORT_LEN);
        if (r <= 0) return r;
        // Returned at once: a report too short to judge, one with another report id, or the
        // awaited answer. The callers compare the bytes again, so a wrong report fails there.
        if (r < 2 || pOut[0] != IRTUBE_REPORT_ID || pOut[1] == sub) return r;
        // For a request under the fixture's own id, only the four streamed data types are skipped.
        // For a request under another id, each fixture report that gets this far is skipped.
        if (id == IRTUBE_REPORT_ID && pOut[1] != IRTUBE_DATA_SAMPLES && pOut[1] != IRTUBE_DATA_MOTOR &&
            pOut[1] != IRTUBE_DATA_CURRENT && pOut[1] != IRTUBE_DATA_END)
            return r;  // an echo of another command: a wrong answer
    }
    return r;
}

// Starts one reader; the count is raised before the thread exists, so an
// EndReader that follows at once waits for it.
int StartReader(std::atomic<uint32_t>* pId, VOS_THREADFN fnThread) {
    ++g_nIrTubeReaders;
    if (VOS_CreateThread(pId, fnThread, nullptr) != 0) {
        // The thread function never ran and cannot lower the count, so it is taken back here.
        // Otherwise the next EndReader would wait its full time for nobody.
        --g_nIrTubeReaders;
        return 1;
    }
    return 0;
}
}  // namespace

// Returns the type byte, or -1 for a null pointer, fewer than 2 bytes or a foreign report id. The
// output is cleared first, so fields that do not belong to the type read 0. An unknown type is
// returned as it is, and the caller has to sort it out.
int IRTube_ParseReport(const uint8_t* p, int n, IRTUBEREPORT* pOut) {
    if (!pOut) return -1;
    *pOut = IRTUBEREPORT();
    if (!p || n < 2 || p[0] != IRTUBE_REPORT_ID) return -1;
    uint8_t r[IRTUBE_REPORT_LEN] = {0};  // missing bytes read 0
    memcpy(r, p, static_cast<size_t>(n < IRTUBE_REPORT_LEN ? n : IRTUBE_REPORT_LEN));
    pOut->type = r[1];
    switch (r[1]) {
    case IRTUBE_DATA_END:
        pOut->nCenterStep = Get16(r + 4);
        break;
    case IRTUBE_DATA_SAMPLES:
        // Samples are taken only while byte 3 is below byte 2. With both at 4, for example, the
        // report keeps its type but has a count of 0 and adds nothing to the curve.
        if (r[3] < r[2]) {
            int count = r[4];
            if (count > IRTUBE_MAX_SAMPLES) {
                count = IRTUBE_MAX_SAMPLES;
                // Marks only a count above the array's limit. A count lowered below because the
                // report is short is not marked.
                pOut->bCountCut = 1;
            }
            // only the samples the report really holds
            const int held = n >= 5 ? (std::min(n, IRTUBE_REPORT_LEN) - 5) / 2 : 0;
            // Five header bytes come before the 16-bit samples. A 12-byte report holds (12 - 5) /
            // 2 = 3 of them, so a stated count of 8 becomes 3 and the odd last byte is unused.
            if (count > held) count = held;
            pOut->nCount = count;
            for (int i = 0; i < count; ++i) pOut->anSample[i] = Get16(r + 5 + 2 * i);
        }
        break;
    case IRTUBE_DATA_MOTOR:
        pOut->nRotateNum = Get16(r + 2);
        break;
    case IRTUBE_DATA_CURRENT:
        pOut->nTestSndElec = Get16(r + 4);
        pOut->nStdSndElec = Get16(r + 6);
        break;
    default:
        break;
    }
    return pOut->type;
}

// Mode 1 applies the sender gain, mode 0 the receiver gain, and any other mode leaves the value as
// it is. The fraction is cut, not rounded: 3 with a gain of 1.5 gives 4.5 and is stored as 4.
int IRTube_ScaleSample(int nRaw, int nMode, float fSndGain, float fRcvGain) {
    double v = nRaw;
    if (nMode == 1) v = static_cast<double>(nRaw) * (std::isfinite(fSndGain) ? fSndGain : 1.0f);
    else if (nMode == 0) v = static_cast<double>(nRaw) * (std::isfinite(fRcvGain) ? fRcvGain : 1.0f);
    v = std::trunc(v);
    // Limited before the cast, because converting a double outside the int range is undefined in
    // C++.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Returns 0 once a path is stored. When it returns 1, the path stored earlier is left as it was.
int IRTubeSearchDev() {
    const char* fn = "IRTubeSearchDev";
    const std::vector<std::string> list = HID_FindAllDevice();
    if (list.empty()) {
        DebugLog(LOG_COM, fn, 3, "find no hid dev");
        return 1;
    }
    if (list.size() > 1) DebugLog(LOG_COM, fn, 6, "too much(%d) hid device", static_cast<int>(list.size()));
    // the first path with the fixture's id: a board may be listed before it
    for (const std::string& p : list)
        if (p.find(IRTUBE_PATH_TEXT) != std::string::npos) {
            SetPath(p);
            return 0;
        }
    DebugLog(LOG_COM, fn, 3, "no ir-mult device found");
    return 1;
}

// Asks the device for its type and compares it with the expected one. The operations run it before
// their command, so a different HID device behind the path is turned away before it is told to do
// anything.
int IRTubeDevHandshake(HIDDevice* pDev, int nExpectType) {
    const char* fn = "IRTubeDevHandshake";
    if (!pDev) return 1;
    uint8_t q[IRTUBE_REPORT_LEN] = {0x02, 0x01, 0x00};
    if (pDev->WriteHID(q, sizeof(q)) <= 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    Pub_Sleep(60);
    uint8_t a[IRTUBE_REPORT_LEN] = {0};
    const int r = ReadAnswer(pDev, 0x02, 0x01, a);
    if (r <= 0) {
        DebugLog(LOG_COM, fn, 3, "read failed.");
        return 1;
    }
    char hex[IRTUBE_REPORT_LEN * 3 + 1];
    Hex(a, r, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 6, "return (%d)-(%s).", r, hex);
    // At least 13 bytes are needed because byte 12 is examined and has to be 0. Byte 2, compared
    // next, holds the device type.
    if (r < 13 || a[0] != 0x02 || a[1] != 0x01 || a[12] != 0) {
        DebugLog(LOG_COM, fn, 3, "get data wrong.");
        return 1;
    }
    if (a[2] != nExpectType) {
        DebugLog(LOG_COM, fn, 3, "TO:%d, not expect device(%d)", nExpectType, a[2]);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "get expect device OK, TO:%d", nExpectType);
    return 0;
}

// Sends one command and waits for its echo. pCmd10 must point to 10 readable bytes; they go behind
// the report id and the rest of the report is zero. Returning 0 means that the id and the command
// byte came back, not that the movement or test has finished.
int IRTubeDevSndCmd(HIDDevice* pDev, int nReportId, const uint8_t* pCmd10) {
    const char* fn = "IRTubeDevSndCmd";
    if (!pDev || !pCmd10) return 1;
    uint8_t q[IRTUBE_REPORT_LEN] = {0};
    q[0] = static_cast<uint8_t>(nReportId);
    memcpy(q + 1, pCmd10, 10);
    char hex[IRTUBE_REPORT_LEN * 3 + 1];
    // Only the id and the 10 command bytes are logged, as the rest is zero.
    Hex(q, 11, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 6, "  SndBuf:%s", hex);
    if (pDev->WriteHID(q, sizeof(q)) <= 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "write (%s)", hex);
    Pub_Sleep(1);
    uint8_t a[IRTUBE_REPORT_LEN] = {0};
    const int r = ReadAnswer(pDev, q[0], q[1], a);
    if (r <= 0) {
        DebugLog(LOG_COM, fn, 3, "read failed.");
        return 1;
    }
    Hex(a, r, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 6, "return (%d)-(%s).", r, hex);
    if (r < 2 || a[0] != q[0] || a[1] != q[1]) {
        DebugLog(LOG_COM, fn, 3, "wrong data");
        return 1;
    }
    return 0;
}

// Returns -1 for a null argument, 1 when the flash read fails, with the outputs untouched, and 0
// when all four gains are set.
int HID_GetFlashTubDevGainInfo(HIDDevice* pDev, float* pSnd, float* pRcv, float* pStdSnd, float* pStdRcv) {
    if (!pDev || !pSnd || !pRcv || !pStdSnd || !pStdRcv) return -1;
    uint8_t d[HID_FLASH_READ_LEN];
    memset(d, 0, sizeof(d));
    if (HID_FlashRead(pDev, HIDFLASH_TUBEGAIN, d, IRTUBE_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, "HID_GetFlashTubDevGainInfo", 3, "write gain failed");
        return 1;
    }
    // Erased flash reads as FF bytes. A blank first gain is taken to mean that no gains were
    // stored, so all four become 1.0.
    if (d[0] == 0xFF && d[1] == 0xFF && d[2] == 0xFF && d[3] == 0xFF) {
        *pSnd = *pRcv = *pStdSnd = *pStdRcv = 1.0f;
        return 0;
    }
    float f[4];
    // Copied rather than read through a float pointer, which a byte buffer does not allow for
    // alignment and aliasing reasons.
    memcpy(f, d, sizeof(f));
    *pSnd = FiniteGain(f[0], "sender");
    *pRcv = FiniteGain(f[1], "receiver");
    *pStdSnd = FiniteGain(f[2], "standard sender");
    *pStdRcv = FiniteGain(f[3], "standard receiver");
    return 0;
}

int IRTubeDevTest_Start(int nScanCircle, int nStepNum, int nSampleCircle, int nLightFlag, float* pSnd, float* pRcv,
                        float* pStdSnd, float* pStdRcv) {
    const char* fn = "IRTubeDevTest_Start";
    std::string path;
    if (nScanCircle <= 0 || nSampleCircle <= 0 || nLightFlag < 0 || !KnownPath(&path)) return 1;
    // Has to come before this start's own exchange: a reader left running would still write into
    // the curve, and its reports would mix with the handshake answer.
    if (!EndRun(path, fn)) return 1;
    Pub_Sleep(250);
    HIDDevice dev;
    if (!OpenFixture(dev, path, fn)) return 1;
    dev.CreateReadThread();
    if (IRTubeDevHandshake(&dev, IRTUBE_DEVICE_TYPE) != 0) {
        DebugLog(LOG_COM, fn, 3, "irtube handshake failed");
        dev.CloseHID();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "irtube handshake OK");
    float g[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A failed gain read does not fail the test; it runs with gains of 1.0.
    if (HID_GetFlashTubDevGainInfo(&dev, &g[0], &g[1], &g[2], &g[3]) != 0) {
        g[0] = g[1] = g[2] = g[3] = 1.0f;
        DebugLog(LOG_COM, fn, 3, "get tube gain info failed");
    }
    // Set before the thread is created, because the reader copies the gains when it begins.
    g_fIrTubeSndGain = g[0];
    g_fIrTubeRcvGain = g[1];
    g_fIrTubeStdSndGain = g[2];
    g_fIrTubeStdRcvGain = g[3];
    if (pSnd) *pSnd = g[0];
    if (pRcv) *pRcv = g[1];
    if (pStdSnd) *pStdSnd = g[2];
    if (pStdRcv) *pStdRcv = g[3];
    DebugLog(LOG_COM, fn, 6, "get snder gain[%f], rcver gain[%f], stdSnder gain[%f], stdRcver gain[%f]", g[0], g[1],
             g[2], g[3]);
    // The sign of nStepNum travels apart from its size: 300 is sent as 2C 01 with cmd[5] = 1, and
    // -300 as 2C 01 with cmd[5] = 0.
    const int nSteps = nStepNum < 0 ? -nStepNum : nStepNum;
    uint8_t cmd[10] = {0};
    cmd[0] = IRTUBE_CMD_START;
    Put16(cmd + 1, nSteps);
    Put16(cmd + 3, nScanCircle);
    cmd[5] = nStepNum > 0 ? 1 : 0;
    Put16(cmd + 6, nSampleCircle);
    if (IRTubeDevSndCmd(&dev, IRTUBE_REPORT_ID, cmd) != 0) {
        DebugLog(LOG_COM, fn, 3, "send irtube test command failed");
        dev.CloseHID();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "send irtube test command OK");
    // The command handle is closed before the reader opens the same path for itself.
    dev.CloseHID();
    // Cleared only now, after EndRun made sure that the old reader is gone; clearing it earlier
    // could let that one run on. It must also be 0 before the new thread looks at it.
    g_nIrTubeStop = 0;
    ClearCurve();
    DebugLog(LOG_COM, fn, 6, "irtube test begin to start");
    // Raised before the thread exists, so a caller that polls right after the start does not take
    // the test for finished.
    g_nIrTubeTstRunning = 1;
    if (StartReader(&g_nIrTubeTstThreadId, IRTubeDevTst_ThreadFn) != 0) {
        g_nIrTubeTstRunning = 0;
        DebugLog(LOG_COM, fn, 3, "irtube device test thread create failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "irtube device test thread create OK.");
    Pub_Sleep(250);
    DebugLog(LOG_COM, fn, 6, "start success");
    return 0;
}

// Does not end a running reader. That reader keeps the mode it read when it began.
int IRTubeDevTestSwitchMode_Start(int nMode) {
    const char* fn = "IRTubeDevTestSwitchMode_Start";
    std::string path;
    if (nMode < 0 || !KnownPath(&path)) return 1;
    HIDDevice dev;
    if (!OpenFixture(dev, path, fn)) return 1;
    if (IRTubeDevHandshake(&dev, IRTUBE_DEVICE_TYPE) != 0) {
        DebugLog(LOG_COM, fn, 3, "irtube handshake failed");
        dev.CloseHID();
        return 1;
    }
    g_nIrTubeTestMode = nMode;
    uint8_t cmd[10] = {0};
    cmd[0] = IRTUBE_CMD_MODE;
    // The command has one byte for the mode, so larger values are sent as 255, while the stored
    // mode keeps the full number.
    cmd[1] = static_cast<uint8_t>(nMode > 255 ? 255 : nMode);
    if (IRTubeDevSndCmd(&dev, IRTUBE_REPORT_ID, cmd) != 0) {
        DebugLog(LOG_COM, fn, 3, "send irtube test command failed");
        dev.CloseHID();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "irtube test switch mode[%d] OK", nMode);
    dev.CloseHID();
    Pub_Sleep(250);
    return 0;
}

int IRTubeDevTest_Stop() {
    const char* fn = "IRTubeDevTest_Stop";
    const std::string path = PathCopy();
    DebugLog(LOG_COM, fn, 6, "device name[%s]", path.c_str());
    // Without a known path there is no fixture to address, so the function returns before it
    // touches the curve or the stop flag.
    if (path.size() <= 3) return 1;
    ClearCurve();
    g_nIrTubeStop = 1;
    Pub_Sleep(200);
    // The result is not used: the fixture is told to stop even when the reader did not end in
    // time.
    EndReader(fn);
    ClearCurve();  // a reader may have added a report's values before it saw the flag
    HIDDevice dev;
    // On this failure the path is kept, so the stop can be called again.
    if (!OpenFixture(dev, path, fn)) return 1;
    uint8_t cmd[10] = {0};
    cmd[0] = IRTUBE_CMD_STOP;
    (void)IRTubeDevSndCmd(&dev, IRTUBE_REPORT_ID, cmd);
    uint8_t drop[IRTUBE_REPORT_LEN];
    (void)dev.ReadHID(drop, sizeof(drop));
    DebugLog(LOG_COM, fn, 3, "send irtube stop command OK");
    dev.CloseHID();
    // Makes the next start search for the fixture again, and makes a second stop return 1.
    SetPath("");
    DebugLog(LOG_COM, fn, 6, "called to stop irtube test");
    return 0;
}

// Moves the motor by nSteps, the sign giving the direction: -200 is sent as C8 00 with cmd[3] = 0,
// and the reader's target is 200. It returns once the reader is started and does not wait for the
// move to end.
int IRTubeTestMotor_Reset(int nSteps) {
    const char* fn = "IRTubeTestMotor_Reset";
    std::string path;
    if (!KnownPath(&path)) return 1;
    if (!EndRun(path, fn)) return 1;
    Pub_Sleep(250);
    HIDDevice dev;
    if (!OpenFixture(dev, path, fn)) return 1;
    if (IRTubeDevHandshake(&dev, IRTUBE_DEVICE_TYPE) != 0) {
        DebugLog(LOG_COM, fn, 3, "irtube handshake failed");
        dev.CloseHID();
        return 1;
    }
    // Zeroed after the old reader has ended and before the new command. A count left from the
    // previous move would let the new reader end at once.
    g_ulIrTubeResetCurRotateNum = 0;
    const int n = nSteps < 0 ? -nSteps : nSteps;
    uint8_t cmd[10] = {0};
    cmd[0] = IRTUBE_CMD_MOTOR;
    Put16(cmd + 1, n);
    cmd[3] = nSteps > 0 ? 1 : 0;
    if (IRTubeDevSndCmd(&dev, IRTUBE_REPORT_ID, cmd) != 0) {
        DebugLog(LOG_COM, fn, 3, "send irtube motor reset command failed");
        dev.CloseHID();
        return 1;
    }
    DebugLog(LOG_COM, fn, 3, "send irtube motor reset[%d] command OK", nSteps);
    dev.CloseHID();
    Pub_Sleep(200);
    g_nIrTubeStop = 0;
    // Must be stored before StartReader, since the thread takes its target as it begins.
    g_nIrTubeResetTarget = n;
    if (StartReader(&g_nIrTubeRstThreadId, IRTubeDevRst_ThreadFn) != 0) {
        DebugLog(LOG_COM, fn, 3, "irtube device reset thread create failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "irtube device reset thread create OK.");
    return 0;
}

unsigned IRTubeDevTst_ThreadFn(void*) {
    const unsigned r = ReaderBody("IRTubeDevTst_ThreadFn", false, 0);
    g_nIrTubeTstRunning = 0;
    VOS_ReleaseThread(&g_nIrTubeTstThreadId);
    // Lowered last: once EndReader sees 0, the thread id has been released, so the next start can
    // use the same id variable without the old thread releasing it afterwards.
    --g_nIrTubeReaders;
    return r;
}

unsigned IRTubeDevRst_ThreadFn(void*) {
    // The target is loaded once here; a value stored later does not change a move in progress.
    const unsigned r = ReaderBody("IRTubeDevRst_ThreadFn", true, g_nIrTubeResetTarget.load());
    VOS_ReleaseThread(&g_nIrTubeRstThreadId);
    --g_nIrTubeReaders;
    return r;
}

// Hands out the values in order of their sample index, as the map is sorted by key. The lock is
// held for the whole copy, so a reader waits rather than changing the map during the loop.
void IRTube_CopyCurve(std::vector<int>* pOut) {
    if (!pOut) return;
    std::lock_guard<std::mutex> g(g_mtxIrTube);
    pOut->clear();
    pOut->reserve(g_mapIrTubeRotateNumAndValue.size());
    for (const auto& kv : g_mapIrTubeRotateNumAndValue) pOut->push_back(kv.second);
}

int IRTube_CurveSize() {
    std::lock_guard<std::mutex> g(g_mtxIrTube);
    return static_cast<int>(g_mapIrTubeRotateNumAndValue.size());
}

// Counts both kinds of reader, whereas the next function reports the test reader alone.
int IRTube_ReaderRunning() { return g_nIrTubeReaders.load() != 0 ? 1 : 0; }
int IRTube_TestReaderRunning() { return g_nIrTubeTstRunning.load(); }

void IRTube_GetPath(char* szOut, size_t nSize) {
    if (!szOut || nSize == 0) return;
    // snprintf cuts a path that is too long and still ends the text with a zero.
    snprintf(szOut, nSize, "%s", PathCopy().c_str());
}

void IRTube_Reset() {
    // Comes first, so the reader has stopped writing before the curve and counters are cleared. No
    // stop command goes to the fixture here.
    EndReader("IRTube_Reset");
    SetPath("");
    ClearCurve();
    // Set here as well, because EndReader returns before it touches the flag when no reader runs.
    g_nIrTubeStop = 1;
    g_nIrTubeTestMode = -1;
    g_fIrTubeSndGain = g_fIrTubeRcvGain = g_fIrTubeStdSndGain = g_fIrTubeStdRcvGain = 1.0f;
    g_nIrTubeCenterStep = 0;
    g_nTubeTestSndElec = g_nTubeStdSndElec = 0;
    g_ulIrTubeResetCurRotateNum = 0;
}
