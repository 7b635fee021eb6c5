// Flash write-backs of the board read threads and the requests behind them.
#include "devices/flash/FlashWriteBacks.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/HidCommands.h"
#include "devices/HidFlash.h"
#include "devices/IRMultHid.h"
#include "devices/NewTouchHid.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PubData.h"
#include "pipeline/BoardWake.h"

#include <cmath>
#include <cstring>

// Carries calibration, sleep-time and sensitivity values from the program into a board's flash and
// reports the outcome through polled flags. A setter stores its values and then raises a request,
// which counts up, sets the flag and wakes the board threads. The thread serving the board notes
// the count, runs the write and stores the result only if the count has not moved. Most writes
// share one frame of work mode, start block, data, end block and return to driver mode, while the
// increment write runs its own sequence and ends in bulk mode. Values are range-checked before the
// first byte goes to the board.
FLASHREQ g_stAutoCaliReq, g_stSleepIntervalReq, g_stCapCmdReq;
FLASHREQ g_astCalWriteReq[MAX_BOARD_NUM];

// ---------------------------------------------------------------- requests

void FlashReq_Raise(FLASHREQ& r, std::atomic<int>& flag, int nValue) {
    {
        // Count and flag change under one lock. Otherwise a finishing thread could compare the old
        // count and then overwrite the flag that was just raised with its own result.
        std::lock_guard<std::mutex> g(r.mtx);
        ++r.nRaised;
        flag.store(nValue, std::memory_order_release);
    }
    BoardWake_All();  // the read thread that serves it waits on its board
}

// Call this before reading the request's parameters. If the number were taken after them, a raise
// in between would count as served although the older values were written.
unsigned FlashReq_Take(FLASHREQ& r) {
    std::lock_guard<std::mutex> g(r.mtx);
    return r.nRaised;
}

// Stores the result only when the count still equals the one taken. For example, a thread takes 5,
// a window raises again and the count becomes 6; finishing with 5 returns 0 and leaves the flag at
// its raised value, so the newer values get written too.
int FlashReq_Finish(FLASHREQ& r, std::atomic<int>& flag, unsigned nServed, int nResult) {
    std::lock_guard<std::mutex> g(r.mtx);
    if (r.nRaised != nServed) return 0;  // raised again meanwhile: served on the next pass
    flag.store(nResult, std::memory_order_release);
    return 1;
}

// The same rule for a flag that is a plain int in the pool record. The builtin gives it the
// release store that the std::atomic overload has.
int FlashReq_Finish(FLASHREQ& r, int& flag, unsigned nServed, int nResult) {
    std::lock_guard<std::mutex> g(r.mtx);
    if (r.nRaised != nServed) return 0;
    __atomic_store_n(&flag, nResult, __ATOMIC_RELEASE);
    return 1;
}

// Runs one attempt and returns its result, even when a newer request kept that result from being
// stored in needWriteFlash.
int HID_ServeCalWriteBack(HIDDevice* pDev, CONNECTINFO* pInfo, int seq) {
    if (!pInfo) return -1;
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        // Without a valid slot there is no request counter to compare with, so the flag is set to
        // failed directly and a polling window does not wait on it.
        __atomic_store_n(&pInfo->needWriteFlash, -1, __ATOMIC_RELEASE);
        return -1;
    }
    FLASHREQ& req = g_astCalWriteReq[seq];
    unsigned no = 0;
    int counter = 0;
    {
        std::lock_guard<std::mutex> g(req.mtx);  // the raise changes the counter under it
        // The save counter is read under the same lock as the request number, so both belong to
        // the same raise.
        no = req.nRaised;
        counter = pInfo->FlashUsedTimes;
    }
    CALPOINT pts[17];
    {
        // The points are copied to a local array and the turn ends with this scope, so the slow
        // exchange with the board works on the copy and does not hold the turn.
        CPipelineTurn turn(pInfo->comNo, PUB_TURN_TABLES);
        memcpy(pts, g_cPool.CalInfo[seq].CalPoints, sizeof(pts));
    }
    // HID_WriteBackCal tells bad arguments (-1) from a failed step (1); the flag knows only 0 and
    // -1, so both become -1.
    const int result = HID_WriteBackCal(pDev, seq, counter, 17, pts) == 0 ? 0 : -1;
    FlashReq_Finish(req, pInfo->needWriteFlash, no, result);
    return result;
}

// ---------------------------------------------------------------- the writes

namespace {
const char* PathOf(int seq) { return g_cPool.ConInfo[seq].sDeviceName; }
int TypeOf(int seq) { return g_cPool.ConInfo[seq].boardType; }

// One data block of a write session.
int WriteBlock(HIDDevice* pDev, int nBlock, const uint8_t* d, int nLen) {
    return HID_FlashWrite(pDev, nBlock, d, nLen) == 0 ? 0 : 1;
}

// Low byte first: 1000 (0x03E8) is stored as E8 03. Higher bits are cut off, so callers check for
// 0..65535 beforehand.
void Put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The session around one data step: work mode 1, start block, data, end
// block, driver mode. The driver mode comes back on every path once the
// switch was asked for. Returns the failing step (0 none, 1 work mode,
// 2 start, 3 data, 4 end).
template <class F>
int Session(HIDDevice* pDev, int seq, int nLen, bool bModeSwitch, const char* fn, const char* dataFail,
            const char* dataOK, int dataOKLevel, F data) {
    const int type = TypeOf(seq);
    const char* path = PathOf(seq);
    // Holds the number of the first step that failed. Each later step runs only while it is 0, so
    // no data follows a refused start and no end block follows refused data.
    int failed = 0;
    if (bModeSwitch) {
        if (HID_WB_SetWorkMode(pDev, path, HID_WMODE_CONFIG) != 0) {
            DebugLog(LOG_COM, fn, 3, "set work mode to config (%d) failed.", HID_WMODE_CONFIG);
            failed = 1;
        } else {
            DebugLog(LOG_COM, fn, 3, "set work mode to config (%d) OK.", HID_WMODE_CONFIG);
        }
    }
    if (!failed && bModeSwitch) {
        if (HID_FlashStartEndWrite(pDev, HIDFLASH_START, nLen) != 0) {
            DebugLog(LOG_COM, fn, 3, "can not start flash to write.");
            failed = 2;
        } else {
            DebugLog(LOG_COM, fn, 6, "hid device start writing OK.");
        }
    }
    if (!failed) {
        if (data() != 0) {
            DebugLog(LOG_COM, fn, 3, "%s", dataFail);
            failed = 3;
        } else {
            DebugLog(LOG_COM, fn, dataOKLevel, "%s", dataOK);
        }
    }
    if (!failed) {
        if (HID_FlashStartEndWrite(pDev, HIDFLASH_END, nLen) != 0) {
            DebugLog(LOG_COM, fn, 3, "Can't end flash writing.");
            failed = 4;
        } else {
            DebugLog(LOG_COM, fn, 6, "hid device end writing OK.");
        }
    }
    // Reached on success and after any failed step, so that the board is not left in config mode.
    // The outcome of this switch does not enter the returned step number.
    HID_ChangeToDriverModeAfterSavingCaliInfo(pDev, seq, type, path);
    return failed;
}
}  // namespace

// Chooses the mode from the slot's bulk flag first and the board type second. A CCD board gets no
// command and counts as done; a null path means the path stored for the slot.
int HID_ChangeToDriverModeAfterSavingCaliInfo(HIDDevice* pDev, int seq, int nBoardType, const char* szPath) {
    const char* fn = "HID_ChangeToDriverModeAfterSavingCaliInfo";
    if (!pDev || nBoardType < 0 || seq < 0 || seq >= MAX_BOARD_NUM) return 1;
    if (nBoardType == BOARDTYPE_CCD) return 0;
    const char* path = szPath ? szPath : PathOf(seq);
    // The bulk flag outranks the board type: an EM board whose slot is marked bulk returns to bulk
    // mode, not to the EM driver mode.
    if (g_cPool.ConInfo[seq].bulkFlag == HID_WMODE_BULK) {
        const int rc = HID_WB_SetWorkMode(pDev, path, HID_WMODE_BULK);
        Pub_Sleep(10);
        if (rc != 0) {
            DebugLog(LOG_COM, fn, 3, "set work mode to driver (%d) failed.", HID_WMODE_BULK);
            return 1;
        }
        Pub_Sleep(10);
        DebugLog(LOG_COM, fn, 6, "set work mode to driver (%d) OK.", HID_WMODE_BULK);
        return 0;
    }
    const int mode = (nBoardType == BOARDTYPE_EM || nBoardType == BOARDTYPE_EMIR || nBoardType == BOARDTYPE_EM64 ||
                      nBoardType == BOARDTYPE_EMIR_EM)
                         ? HID_WMODE_EMDRIVER
                         : HID_WMODE_DRIVER;
    if (HID_WB_SetWorkMode(pDev, path, mode) != 0) {
        DebugLog(LOG_COM, fn, 3, "set work mode to driver (%d) failed.", HID_WMODE_DRIVER);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "set work mode to driver (%d) OK.", HID_WMODE_DRIVER);
    return 0;
}

// Returns -1 for bad arguments, before the board is contacted, and 1 when any step of the session
// failed. The point count must be exactly 17 and the save counter must fit one byte.
int HID_WriteBackCal(HIDDevice* pDev, int seq, int nUsedTimes, int nPointNum, const CALPOINT* P) {
    const char* fn = "HID_WriteBackCal";
    bool ok = pDev && P && seq >= 0 && seq < MAX_BOARD_NUM && nUsedTimes >= 0 && nUsedTimes <= 255 && nPointNum == 17;
    // The test of ok in the loop condition also keeps a null P from being read.
    for (int i = 0; ok && i < 17; ++i)
        ok = P[i].x >= 0 && P[i].x <= 0xFFFF && P[i].y >= 0 && P[i].y <= 0xFFFF;
    if (!ok) {
        DebugLog(LOG_COM, fn, 3, "Invalid input parameter");
        return -1;
    }
    const int type = TypeOf(seq);
    const int L = HID_GetReportLen(type);
    const int failed = Session(pDev, seq, L, type != BOARDTYPE_CCD, fn, "set calibrate info to flash failed",
                               "set calibrate info to flash success", 6,
                               [&] { return HID_SetFlashCalibrateInfo(pDev, nUsedTimes, P, L); });
    if (failed) return 1;
    DebugLog(LOG_COM, fn, 6, "save calibrate info OK");
    return 0;
}

// Returns -1 for bad arguments or a failed data block and 1 when the mode, start or end step
// failed, so callers should test for non-zero.
int HID_SetAutoCalibrateInfo(HIDDevice* pDev, int seq, int kx, int ky, int xoff, int yoff) {
    const char* fn = "HID_SetAutoCalibrateInfo";
    if (!pDev || seq < 0 || seq >= MAX_BOARD_NUM) {
        DebugLog(LOG_COM, fn, 3, "Invalid input parameter");
        return -1;
    }
    // The block order differs from the parameter order. With kx=512, ky=256, xoff=523 and yoff=100
    // the block begins 00 02 0B 02 00 01 64 00.
    const int v[4] = {kx, xoff, ky, yoff};
    for (int x : v) {
        // a 16-bit field: a larger value would reach the board wrapped
        if (x < 0 || x > 0xFFFF) {
            DebugLog(LOG_COM, fn, 3, "auto calibrate params out of range: kx=%d,ky=%d,xoffset=%d,yoffset=%d", kx, ky,
                     xoff, yoff);
            return -1;
        }
    }
    uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    for (int i = 0; i < 4; ++i) Put16(d + 2 * i, v[i]);
    const int failed = Session(pDev, seq, 64, true, fn, "set auto calibrate params to flash failed",
                               "set auto calibrate params to flash success", 3,
                               [&] { return WriteBlock(pDev, HIDFLASH_AUTOCAL, d, 64); });
    if (failed == 3) return -1;
    if (failed) return 1;
    DebugLog(LOG_COM, fn, 6, "save auto calibrate info OK");
    return 0;
}

int HID_WriteFlashSleepInterval(HIDDevice* pDev, int seq, int t0, int t1, int t2) {
    const char* fn = "HID_WriteFlashSleepInterval";
    if (!pDev || seq < 0 || seq >= MAX_BOARD_NUM) return -1;
    const int t[3] = {t0, t1, t2};
    for (int x : t) {
        if (x < 0 || x > 0xFFFF) {
            DebugLog(LOG_COM, fn, 3, "sleep time out of range: %d %d %d", t0, t1, t2);
            return -1;
        }
    }
    uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    for (int i = 0; i < 3; ++i) Put16(d + 2 * i, t[i]);
    const int failed = Session(pDev, seq, 64, true, fn, "set sleep time params to flash failed",
                               "set sleep time params to flash success", 3,
                               [&] { return WriteBlock(pDev, HIDFLASH_SLEEP, d, 64); });
    if (failed) return -1;
    // Reached only when every step passed, so a failed write leaves g_anFlashSleepTime at its
    // earlier values.
    for (int i = 0; i < 3; ++i) {
        g_anSleepIntervalValue[i] = t[i];
        g_anFlashSleepTime[i] = t[i];
    }
    DebugLog(LOG_COM, fn, 6, "save sleep time parms OK");
    return 0;
}

// Takes the path from the caller because it has no slot number. If config mode is refused it
// returns at once, as nothing has been changed that needs undoing.
int HID_SetIncrInfoToFlash(HIDDevice* pDev, const char* szPath) {
    const char* fn = "HID_SetIncrInfoToFlash";
    if (!pDev || !szPath) return -1;
    if (HID_WB_SetWorkMode(pDev, szPath, HID_WMODE_CONFIG) != 0) {
        DebugLog(LOG_COM, fn, 3, "set work mode (%d) failed.", HID_WMODE_CONFIG);
        return -1;
    }
    DebugLog(LOG_COM, fn, 6, "set work mode (%d) OK.", HID_WMODE_CONFIG);
    int result = 0;
    // every step is tried so that the board ends in its bulk mode; any failure is the result
    if (HID_FlashStartEndWrite(pDev, HIDFLASH_START, 64) != 0) {
        DebugLog(LOG_COM, fn, 3, "can not start flash to write.");
        result = -1;
    }
    int32_t b[8];
    // The buffer has room for eight values, but only the first four go into the flash record.
    IRMULTHID_GetIncrBlock(b);
    if (HID_SetFlashIncrInfo(pDev, b[0], b[1], b[2], b[3]) != 0) {
        DebugLog(LOG_COM, fn, 3, "write sidegain failed");
        result = -1;
    }
    if (HID_FlashStartEndWrite(pDev, HIDFLASH_END, 64) != 0) {
        DebugLog(LOG_COM, fn, 3, "hid device end failed.");
        result = -1;
    }
    if (HID_WB_SetWorkMode(pDev, szPath, HID_WMODE_BULK) != 0) {
        DebugLog(LOG_COM, fn, 3, "set work mode (%d) failed", HID_WMODE_BULK);
        return -1;
    }
    DebugLog(LOG_COM, fn, 6, "set work mode to test OK");
    return result;
}

int HID_WriteFlashCapLMD(HIDDevice* pDev, int seq, int nCmdType, int nValue) {
    const char* fn = "HID_WriteFlashCapLMD";
    if (!pDev || seq < 0 || seq >= MAX_BOARD_NUM) return -1;
    if (nCmdType < 1 || nCmdType > 3) {
        DebugLog(LOG_COM, fn, 3, "invalid cmd");
        return -1;
    }
    if (nValue < 0 || nValue > 255) {
        DebugLog(LOG_COM, fn, 3, "invalid lmd value %d", nValue);
        return -1;
    }
    uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    d[0] = static_cast<uint8_t>(nCmdType);
    d[1] = static_cast<uint8_t>(nValue);
    // Types 1 and 3 send a single block without the session, so the work mode stays as it is and
    // g_nCapLMDValue is untouched. Type 2 with value 40 sends a block beginning 02 28 inside a
    // full session.
    if (nCmdType != 2) {
        // applied at once, in the driver mode; the board's answer still decides
        if (WriteBlock(pDev, HIDFLASH_CAPLMD, d, 64) != 0) {
            DebugLog(LOG_COM, fn, 3, "send cap cmd (%d) failed", nCmdType);
            return 1;
        }
        return 0;
    }
    const int failed = Session(pDev, seq, 64, true, fn, "set cap lmd info to flash failed",
                               "set cap lmd info to flash success", 6,
                               [&] { return WriteBlock(pDev, HIDFLASH_CAPLMD, d, 64); });
    if (failed) return 1;
    g_nCapLMDValue = nValue;  // the board holds it now
    DebugLog(LOG_COM, fn, 6, "save cap lmd info OK");
    return 0;
}

// ---------------------------------------------------------------- sleep times

void SetSleepIntervalParams(int t0, int t1, int t2) {
    // The values must be in place before the raise, which wakes the threads that read them. They
    // are not checked here; HID_WriteFlashSleepInterval refuses anything outside 0..65535.
    g_anSleepIntervalValue[0] = t0;
    g_anSleepIntervalValue[1] = t1;
    g_anSleepIntervalValue[2] = t2;
    FlashReq_Raise(g_stSleepIntervalReq, g_nSleepIntervalReq);
}

void GetSleepIntervalParams(int* p) {
    if (!p) return;
    for (int i = 0; i < 3; ++i) p[i] = g_anSleepIntervalValue[i].load();
}

// The acquire load pairs with the release stores in FlashReq_Raise and FlashReq_Finish. A result
// other than the raised value means the latest request has been served.
int GetSleepIntervalChanged() { return g_nSleepIntervalReq.load(std::memory_order_acquire); }

// ---------------------------------------------------------------- no-driver calibration

void CalcAutoCalibrateParams(const CALPOINT* P, int* pKx, int* pKy, int* pXOff, int* pYOff) {
    if (!P || !pKx || !pKy || !pXOff || !pYOff) return;
    // Each edge is the mean of two points, halved as integers before the conversion, so 101 and
    // 102 give 101.
    const float xs1 = static_cast<float>((P[7].x + P[1].x) / 2);
    const float xs2 = static_cast<float>((P[5].x + P[3].x) / 2);
    const float ys1 = static_cast<float>((P[3].y + P[1].y) / 2);
    const float ys2 = static_cast<float>((P[7].y + P[5].y) / 2);
    // The scale maps xs1 to 1023 and xs2 to 1023 + 30719 = 31742. With xs1=1000 and xs2=62438, kx
    // is 0.5 and the offset 1023 - 500 = 523. Equal edges give scale 0 instead of a division by
    // zero.
    const float kx = xs1 == xs2 ? 0.0f : 30719.0f / (xs2 - xs1);
    const float ky = ys1 == ys2 ? 0.0f : 30719.0f / (ys2 - ys1);
    const float M = static_cast<float>(g_stCfgNoDriverCalibrate.multiplevalue);
    // single-precision differences, the half added in double precision, cut toward zero, sign dropped last
    auto round = [](float v) {
        const double t = std::trunc(static_cast<double>(v) + 0.5);
        // A result too large for an int becomes -1, which HID_SetAutoCalibrateInfo refuses as out
        // of range.
        return std::fabs(t) > 2147483647.0 ? -1 : static_cast<int>(std::fabs(t));
    };
    *pXOff = round(1023.0f - kx * xs1);
    *pYOff = round(1023.0f - ky * ys1);
    *pKx = round(M * kx);
    *pKy = round(M * ky);
    DebugLog(LOG_COM, "CalcAutoCalibrateParams", 6,
             "xs1[%f],xs2[%f],ys1[%f],ys2[%f], kx=%f,ky=%f,xoffset=%d,yoffset=%d,nkx=%d,nky=%d", xs1, xs2, ys1, ys2,
             kx, ky, *pXOff, *pYOff, *pKx, *pKy);
}

void SaveAutoCalibrateParams(const CALPOINT* P, int* pOut) {
    if (!P) return;
    int kx = 0, ky = 0, xo = 0, yo = 0;
    CalcAutoCalibrateParams(P, &kx, &ky, &xo, &yo);
    // Stored as kx, ky, xoffset, yoffset, the argument order of HID_SetAutoCalibrateInfo and not
    // the order inside the flash block.
    g_anAutoCaliParm[0] = kx;
    g_anAutoCaliParm[1] = ky;
    g_anAutoCaliParm[2] = xo;
    g_anAutoCaliParm[3] = yo;
    if (pOut) {
        pOut[0] = kx;
        pOut[1] = ky;
        pOut[2] = xo;
        pOut[3] = yo;
    }
    // Points 9 to 14 are kept as x, y pairs: point 11 (i = 2) lands in entries 4 and 5.
    for (int i = 0; i < 6; ++i) {
        g_anAutoCaliEdge[2 * i] = P[9 + i].x;
        g_anAutoCaliEdge[2 * i + 1] = P[9 + i].y;
    }
    // Raised last, so that a woken thread finds the parameters and the edge points complete.
    FlashReq_Raise(g_stAutoCaliReq, g_nAutoCaliSaveReq);
}

int GetAutoCalibrateParamsStatus() { return g_nAutoCaliSaveReq.load(std::memory_order_acquire); }
