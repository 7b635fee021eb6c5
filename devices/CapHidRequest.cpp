/*
 * Passes capacitive parameter commands from a requesting thread to the thread that serves the
 * board, and keeps a copy of the board's parameters from connect time. A request is checked, its
 * values go into the g_com_nCapSet atomics, and FlashReq_Raise then publishes the command type.
 * The values the board holds come from other globals, which CapParam_Current collects and
 * CapParam_KeepAtConnect stores under a mutex.
 */
#include "devices/CapHidRequest.h"

#include "store/Log.h"
#include "devices/flash/FlashWriteBacks.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/flash/StdModFlash.h"

#include <mutex>

std::atomic<int> g_com_nCapSetLMDStatus{0};
std::atomic<int> g_com_nCapSetLMDValue{-1};
std::atomic<int> g_com_nCapSetBlackBrdCover{0};
std::atomic<int> g_com_nCapSetRealtimeThreshold{8};
std::atomic<int> g_com_nCapSetEdgeSensitivity{6};
std::atomic<int> g_com_nCapSetStylusAndEraserOn{0};
std::atomic<int> g_com_nCapSetLMDResult{-1};

// The LMD range is checked for each command type, so a request for the default values (3) must
// also carry an nLMD of 0..255 or it is refused.
int CAPHIDAdjustLMD_Start(int nCmdType, int nLMD, int nIsBlackBrdCover, int nRealtimeValueThreshold,
                          int nEdgeSensitivity, int nIsStylusAndEraserOn) {
    DebugLog(LOG_COM, "CAPHIDAdjustLMD_Start", 6,
             "  CmdType:%d, nLMD:%d, nIsBlackBrdCover:%d, nRealtimeValueThreshold:%d, nEdgeSensitivity:%d, "
             "nIsStylusAndEraserOn:%d",
             nCmdType, nLMD, nIsBlackBrdCover, nRealtimeValueThreshold, nEdgeSensitivity, nIsStylusAndEraserOn);
    // a negative value would reach the flash as a wrapped byte
    if (nCmdType < 1 || nCmdType > 3 || nLMD < 0 || nLMD > 255) return -1;
    g_com_nCapSetLMDValue = nLMD;
    g_com_nCapSetBlackBrdCover = nIsBlackBrdCover;
    g_com_nCapSetRealtimeThreshold = nRealtimeValueThreshold;
    g_com_nCapSetEdgeSensitivity = nEdgeSensitivity;
    g_com_nCapSetStylusAndEraserOn = nIsStylusAndEraserOn;
    FlashReq_Raise(g_stCapCmdReq, g_com_nCapSetLMDStatus, nCmdType);
    return 0;
}

int CAPHID_GetCmdType() { return g_com_nCapSetLMDStatus.load(std::memory_order_acquire); }
int CAPHID_GetCmdResult() { return g_com_nCapSetLMDResult.load(); }

namespace {
std::mutex g_mtxCapAtConnect;
CAPPARAM g_stCapParamAtConnect;
}  // namespace

CAPPARAM CapParam_Current() {
    // Each field is loaded on its own, so a copy taken while new values are being stored can hold
    // some old and some new ones.
    CAPPARAM c;
    c.nLMD = __atomic_load_n(&g_nCapLMDValue, __ATOMIC_ACQUIRE);
    c.nIsBlackBrdCover = g_com_nCapBlackBrdCover.load();
    c.nRealtimeValueThreshold = g_com_nCapRealtimeValueThreshold.load();
    c.nEdgeSensitivity = g_com_nCapEdgeSensitivity.load();
    c.nIsStylusAndEraserOn = g_com_nCapStylusAndEraserOn.load();
    return c;
}

CAPPARAM CapParam_AtConnect() {
    std::lock_guard<std::mutex> g(g_mtxCapAtConnect);
    return g_stCapParamAtConnect;
}

void CapParam_KeepAtConnect() {
    const CAPPARAM c = CapParam_Current();
    std::lock_guard<std::mutex> g(g_mtxCapAtConnect);
    g_stCapParamAtConnect = c;
}
