// Hotkey actions: a hotkey number of a board becomes a key sequence or a
// function of touchhub, a button for the partner application, or its start.
#include "store/DataFiles.h"
#include "store/Log.h"
#include "pipeline/WbHandshake.h"
#include "store/ServerConfig.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"

#include <cstdio>




// Entry 0 of a row carries the solutionId and buttonCount for the whole row, and the first
// matching row wins. The count is clamped to the row's length; when nothing matches, *pButtonNum
// is left as it was.
int HotkeySolution_Find(int solutionID, int* pButtonNum) {
    for (int slot = 0; slot < HOTKEY_MAX_SOLUTIONS; ++slot) {
        if (HotkeySolutionTable[slot][0].solutionId == solutionID) {
            if (pButtonNum) {
                int n = HotkeySolutionTable[slot][0].buttonCount;
                *pButtonNum = n < 0 ? 0 : (n > HOTKEY_MAX_BUTTONS ? HOTKEY_MAX_BUTTONS : n);
            }
            return slot;
        }
    }
    return -1;
}

// Indexes outside the table give 0, which DoKeyPress handles like an ordinary key of neither type
// 1 nor type 2.
int HotkeySolution_KeyType(int slot, int buttonID) {
    if (slot < 0 || slot >= HOTKEY_MAX_SOLUTIONS || buttonID < 0 || buttonID >= HOTKEY_MAX_BUTTONS) return 0;
    return HotkeySolutionTable[slot][buttonID].type;
}

int HotkeySolution_Function(int slot, int buttonID) {
    if (slot < 0 || slot >= HOTKEY_MAX_SOLUTIONS || buttonID < 0 || buttonID >= HOTKEY_MAX_BUTTONS) return 0;
    return HotkeySolutionTable[slot][buttonID].function;
}

namespace {
// One debounce state serves all boards, so the same key number from two boards within the time
// limit counts as a repeat.
std::mutex g_mtxDebounce;
int g_nLastKeyNo = -1;
int g_nLastKeyTime = 0;
}  // namespace

void HotkeyActions_Reset() {
    std::lock_guard<std::mutex> g(g_mtxDebounce);
    g_nLastKeyNo = -1;
    g_nLastKeyTime = 0;
    g_nTouchMode = 1;
}

// The checks run in order of priority and the first one that applies ends the call: debounce, keys
// 48 and 49, touch mode off, directly forwarded solutions, and then the solution table. A comNo
// that is not in the pool is dropped before it can alter the debounce state.
void DoKeyPress(int comNo, int keyNo) {
    const char* fn = "DoKeyPress";
    DebugLog(LOG_PUB, fn, 7, "KeyNo = %d, IsAppRuning() = %d, g_nSupportOEMSoftware = %d", keyNo, IsAppRuning(),
             g_nSupportOEMSoftware);
    DebugLog(LOG_PUB, fn, 6, "DoKeyPress(%d, %d) g_nDoKeyPress=%d, touchMode:%d\n", comNo, keyNo, 1, g_nTouchMode.load());
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    {
        std::lock_guard<std::mutex> g(g_mtxDebounce);
        const int now = Pub_GetTickMs();
        // A dropped repeat does not renew the stored time. A key reported at 0, 50, 100, 150 and
        // 200 ms therefore acts at 0 and again at 200.
        if (keyNo == g_nLastKeyNo && Pub_TickDiff(now, g_nLastKeyTime) < 200) return;
        g_nLastKeyNo = keyNo;
        g_nLastKeyTime = now;
    }
    // Keys 48 and 49 are served ahead of the touch-mode test, so they work with touch off and
    // under every solution.
    if (keyNo == 48) {
        SimulateFunctionKey(comNo, 11);
        return;
    }
    if (keyNo == 49) {
        SimulateFunctionKey(comNo, 18);
        return;
    }
    const int S = g_cPool.HotInfo[seq].expressKey;
    const int posFlag = g_nPreButtonSide;
    const POINTINT pix = g_stPreButtonPix;
    auto shortSend = [&]() { APP_SendButtonToApp(comNo, g_nWorkPenID, 1, S, keyNo, posFlag, 0, 0); };
    auto fullSend = [&]() { APP_SendButtonToApp(comNo, g_nWorkPenID, 1, S, keyNo, posFlag, pix.x, pix.y); };
    // With touch off, key 16 of solution 20 must still get through, as it is the key that switches
    // the touch mode.
    if (g_nTouchMode == 0) {
        if (S == 20 && keyNo == 16) {
            NewHotKeyProcess2017(16);
            DebugLog(LOG_PUB, fn, 6, "  Touch disabled, only touch mode switch hotkey valid, solutionID:%d, keyNo:%d",
                     S, keyNo);
        } else {
            DebugLog(LOG_PUB, fn, 6, "  Touch disabled, hotkey invalid");
        }
        return;
    }
    // These solutions are forwarded without a table lookup, so they need no row in
    // HotkeySolutionTable. They go out with position 0, 0.
    if (S == 13 || S == 14 || S == 17 || S == 18 || (S == 6 && (g_nManufacture == 25 || g_nManufacture == 26))) {
        shortSend();
        return;
    }
    // Key 15 is handled here only while the partner application is not running; otherwise it goes
    // on to the table like other keys.
    if (S == 20 && (keyNo == 16 || (keyNo == 15 && !IsAppRuning()))) {
        NewHotKeyProcess2017(keyNo);
        return;
    }
    int count = 0;
    const int slot = HotkeySolution_Find(S, &count);
    if (slot < 0) {
        DebugLog(LOG_PUB, fn, 6, "   Can't find solutionID(%d)", S);
        return;
    }
    // Keys of the right board of a pair (150 and above) use the entry of their key on the left board.
    const int button = keyNo >= 150 ? keyNo - 150 : keyNo;
    // button serves the lookup alone, while keyNo is passed on unchanged: key 152 reads entry 2
    // but is still sent as 152. Outside 0..149 both type and function become 0.
    const int type = (button >= 0 && button < 150) ? HotkeySolution_KeyType(slot, button) : 0;
    const int func = (button >= 0 && button < 150) ? HotkeySolution_Function(slot, button) : 0;
    DebugLog(LOG_PUB, fn, 6, "   solutionID=%d, KeyType=%d, IsAppRuning=%d\n", S, type, IsAppRuning());
    if (S == 20 && keyNo == 3) {
        fullSend();
        return;
    }
    if (type == 1) {
        SimulateFunctionKey(comNo, func);
        return;
    }
    // Type 2 is a button for the partner application while that runs, and a function of touchhub
    // otherwise.
    if (type == 2) {
        if (IsAppRuning()) fullSend();
        else SimulateFunctionKey(comNo, func);
        return;
    }
    if (IsAppRuning() || g_nSupportOEMSoftware == 1) {
        fullSend();
        return;
    }
    // Reached when the partner application is not running: three keys of solution 20 become system
    // key strokes, and the others start the application with their key number.
    if (S == 20) {
        if (keyNo == 10) {
            const int vk[1] = {0x21};
            Pub_SimulateKeyToSystem(1, vk);
        } else if (keyNo == 11) {
            const int vk[1] = {0x22};
            Pub_SimulateKeyToSystem(1, vk);
        } else if (keyNo == 13) {
            const int vk[2] = {0x5B, 'D'};
            Pub_SimulateKeyToSystem(2, vk);
        } else if (keyNo == 1 || keyNo == 2 || keyNo == 5 || keyNo == 7 || keyNo == 8 || keyNo == 9 || keyNo == 14) {
            APP_Start(5, 20, keyNo);
        } else {
            APP_Start(0, 20, keyNo);
        }
        return;
    }
    APP_Start(0, S, keyNo);
}
