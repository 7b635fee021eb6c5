/*
 * Checks settings requested by the GUI and leaves them in per-board request slots, without talking
 * to a board itself. The slots are indexed by the connection's seq number, and the read threads
 * pick them up.
 */
#include "devices/DeviceRequests.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/EMCom.h"
#include "devices/IRCom.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PubUtil.h"
#include "pipeline/BoardWake.h"

std::atomic<int> g_nPSThreshold{400};

int SetPSThreshold_Start(int nThreshold, int nApply) {
    const char* fn = "SetPSThreshold_Start";
    if (nThreshold < 300 || nThreshold > 3000) {
        DebugLog(LOG_COM, fn, 3, "invalid ps threshold %d", nThreshold);
        return -1;
    }
    // Stores and compares in one step. With 400 held, a call with 400 returns here even if nApply
    // is 1, so no board gets a request.
    if (g_nPSThreshold.exchange(nThreshold) == nThreshold) return 0;
    if (nApply == 1) {
        if (g_nTotalConnectNum < 1) {
            DebugLog(LOG_COM, fn, 3, "no connection");
            return 0;
        }
        // each board's read thread serves its own request
        for (int i = 0; i < g_cPool.m_nTotalNum && i < MAX_BOARD_NUM; ++i) {
            // Turns the position in the pool into the seq that indexes ConInfo and the request
            // slots; a negative seq is skipped.
            const int seq = g_cPool.GetSeqByIndex(i);
            if (seq < 0 || g_cPool.ConInfo[seq].boardType != 2) continue;
            g_anPSThresholdReq[seq] = 1;
            DebugLog(LOG_COM, fn, 6, "set ps threshold");
        }
    }
    Pub_Sleep(1000);
    return 0;
}

int SetIRParamRate_Start(int nResponse, int nEquable) {
    const char* fn = "SetIRParamRate_Start";
    if (nResponse < 0 || nResponse > 254 || nEquable < 0 || nEquable > 100) {
        // Logs the value that failed; if both are out of range, that is nResponse.
        DebugLog(LOG_COM, fn, 3, "invalid input paramter(%d)", (nResponse < 0 || nResponse > 254) ? nResponse : nEquable);
        return 1;
    }
    // one request per board: each IR read thread sends it to its own board
    for (int seq = 0; seq < MAX_BOARD_NUM; ++seq) {
        g_anIRResponseRateReq[seq] = nResponse;
        g_anIREquableRateReq[seq] = nEquable;
    }
    DebugLog(LOG_COM, fn, 6, "response rate[%d], equable rate[%d]", nResponse, nEquable);
    return 0;
}
