// Requests of the calibration window and the burn pages that work on one HID
// board, and the board events (pen tray, remote control) the decoders hand on.
#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/flash/BurnProtocol.h"
#include "devices/flash/FlashWriteBacks.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/HidScan.h"
#include "devices/OemFlash.h"
#include "devices/OemHid.h"
#include "store/BoardInfo.h"
#include "pipeline/BoardConfig.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/AppBridge.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubData.h"
#include "pipeline/BoardWake.h"

#include <cstring>
#include <mutex>
#include <string>

std::atomic<int> g_nBurnBoardInfoDialogOpen{0};
std::atomic<int> g_com_nBurnHidIndex{-1};

// ---------------------------------------------------------------- calibration write-back

int SaveHIDCalibrateInfoToFlash_Start(int seq) {
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        DebugLog(LOG_COM, "SaveHIDCalibrateInfoToFlash_Start", 3, "invalid parameter, seqno is [%d]", seq);
        return -1;
    }
    CONNECTINFO& c = g_cPool.ConInfo[seq];
    // calChanged is the save-allowed flag: a calibration was stored since the last request
    std::lock_guard<std::mutex> g(g_astCalWriteReq[seq].mtx);
    // A call that fails this test still returns 0, so the result does not tell whether a write was
    // raised. A counter of 79 passes and becomes 80, after which nothing more is raised. Clearing
    // calChanged makes a second call without a new calibration do nothing.
    if (c.connectType == CONN_HID && c.calChanged == 1 && c.FlashUsedTimes >= 0 && c.FlashUsedTimes < 80) {
        c.calChanged = 0;
        ++c.FlashUsedTimes;
        // needWriteFlash only says that a write is pending, while nRaised grows with each raise,
        // so a raise that comes while an earlier one is pending can still be told apart.
        ++g_astCalWriteReq[seq].nRaised;
        __atomic_store_n(&c.needWriteFlash, 1, __ATOMIC_RELEASE);  // last: the thread finds the rest set
    }
    BoardWake_All();  // the read thread serves it at once
    return 0;
}

int SaveHIDCalibrateInfoToFlash_Status(int seq) {
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        DebugLog(LOG_COM, "SaveHIDCalibrateInfoToFlash_Status", 3, "invalid parameter, seqno is [%d]", seq);
        return -1;
    }
    const CONNECTINFO& c = g_cPool.ConInfo[seq];
    // The acquire load pairs with the release store in the start function.
    return c.connectType == CONN_HID ? __atomic_load_n(&c.needWriteFlash, __ATOMIC_ACQUIRE) : 0;
}

// ---------------------------------------------------------------- burn pages

void BurnBoardInfo_SetDialogOpen() { g_nBurnBoardInfoDialogOpen = 1; }
void BurnBoardInfo_SetDialogClosed() { g_nBurnBoardInfoDialogOpen = 0; }

namespace {
// Refreshes the board list; its size.
size_t RefreshList() {
    // The search runs with the list locked, so another thread sees either the old list or the new
    // one, and the size returned belongs to the list just stored.
    std::lock_guard<std::mutex> g(g_com_mtxHidList);
    g_com_strlistHidDevName = HID_FindAllDevice();
    return g_com_strlistHidDevName.size();
}
// Returns a copy, which stays valid when another thread refreshes the list. An index the list no
// longer has gives an empty path, not an error.
std::string ListedPath(int n) {
    std::lock_guard<std::mutex> g(g_com_mtxHidList);
    return n >= 0 && n < static_cast<int>(g_com_strlistHidDevName.size()) ? g_com_strlistHidDevName[static_cast<size_t>(n)]
                                                                          : std::string();
}
void SetDevTableEntry0(const std::string& path) {
    // A path longer than the entry is cut to fit and stays terminated.
    snprintf(g_com_stHidDevInfo[0].path, sizeof(g_com_stHidDevInfo[0].path), "%s", path.c_str());
}
}  // namespace

// Rebuilds the list, picks a candidate, puts its path into entry 0 of the device table and its
// index into g_com_nBurnHidIndex. The connect, read and burn functions below start from these two.
// When no candidate is found both keep their earlier values.
int DetectHidDevice_Start(int* pBoardType) {
    const char* fn = "DetectHidDevice_Start";
    if (!pBoardType) return 1;
    const size_t count = RefreshList();
    if (count == 0) {
        DebugLog(LOG_COM, fn, 3, "find no hid dev");
        return 1;
    }
    // A lone board is chosen without a probe, so type stays -1 and the probe further down finds
    // it.
    int candidate = -1, type = -1;
    if (count == 1) {
        candidate = 0;
    } else {
        DebugLog(LOG_COM, fn, 6, "only one hid in burn mode");
        for (int i = 0; i < static_cast<int>(count); ++i) {
            int t = -1;
            if (HID_DeviceDetect(i, &t) != 0) continue;
            // The EM half of a pair is never the candidate: its path is noted under key 1 and the
            // search goes on for the IR half. If only EM halves answer, the function fails.
            if (t == BOARDTYPE_EMIR_EM) {
                g_com_mapEmirDevPath[1] = ListedPath(i);
                DebugLog(LOG_COM, fn, 6, "emir board, forget em board");
                continue;
            }
            // Fills key 1 only while it is empty. The map outlives the call, so an EM path noted
            // earlier, even by a previous call, stays in place.
            if (t == BOARDTYPE_EMIR_IR && g_com_mapEmirDevPath.count(1) == 0) {
                g_com_mapEmirDevPath[1] = ListedPath(i);
                DebugLog(LOG_COM, fn, 6, "emir board, waiting for em found");
            }
            candidate = i;
            type = t;
            DebugLog(LOG_COM, fn, 6, "open hid device success.");
            break;
        }
        if (candidate < 0) {
            DebugLog(LOG_COM, fn, 3, "find new emir device connect error");
            return 1;
        }
    }
    SetDevTableEntry0(ListedPath(candidate));
    if (type >= 0) *pBoardType = type;
    // The IR half of a pair keeps the type from the loop. Any other candidate is probed once more,
    // and OEM_Detect runs only if HID_DeviceDetect fails. If neither answers, *pBoardType keeps
    // what it held and the result is still 0, so callers should set it beforehand.
    if (type != BOARDTYPE_EMIR_IR) {
        // the candidate's own type; a frame of another maker answers only its own handshake
        int t = -1;
        if (HID_DeviceDetect(candidate, &t) == 0 || OEM_Detect(candidate, &t) == 0) *pBoardType = t;
    }
    g_com_nBurnHidIndex = candidate;
    return 0;
}

// Opens only the first listed board and derives the protocol from byte 17 of its handshake reply.
// The result is 0 if another maker's frame answered or byte 17 is neither 1 nor 2. *pProtocol is
// written only when the function returns 0.
int DetectNewFlashProtocol_Start(int* pProtocol) {
    const char* fn = "DetectNewFlashProtocol_Start";
    if (!pProtocol) return 1;
    if (RefreshList() == 0) {
        DebugLog(LOG_COM, fn, 3, "find no hid dev");
        if (g_com_bIsImDevExists) {
            *pProtocol = 2;
            DebugLog(LOG_COM, fn, 6, "but find Im dev");
            return 0;
        }
        return 1;
    }
    const std::string path = ListedPath(0);
    HIDDevice dev;
    const int len = dev.OpenHID(path.c_str(), HIDKIND_BOARD);
    if (len <= 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s) OK.", path.c_str());
    uint8_t a[64];
    memset(a, 0, sizeof(a));
    int protocol = 0;
    if (COM_WB_HandShake(&dev, 64, a, 0) != 0) {
        // another maker's frame answers only its own handshake: the flash-block page serves it
        uint8_t oem[64];
        memset(oem, 0, sizeof(oem));
        if (OEM_HandShake(&dev, oem, 10) != 0) {
            dev.CloseHID();
            DebugLog(LOG_COM, fn, 3, "wb handshake failed");
            return 1;
        }
    } else if (a[17] == 1) {
        // A 1 in byte 17 means protocol 1 only if bytes 18 to 29 are all zero. A reply with a[17]
        // = 1 and a[20] = 5 gives protocol 2.
        bool zero = true;
        for (int i = 18; i <= 29; ++i) zero = zero && a[i] == 0;
        protocol = zero ? 1 : 2;
    } else if (a[17] == 2) {
        protocol = 2;
        // Only a result of -1 posts the driver version signal; the protocol stays 2 and the call
        // still succeeds.
        if (HID_GetInFwDrvVersion(&dev) == -1) g_cPubCom.PostSignalDriverVersionIncorrect();
    }
    dev.CloseHID();
    Pub_Sleep(60);
    *pProtocol = protocol;
    DebugLog(LOG_COM, fn, 6, "get protocol %d", protocol);
    return 0;
}

// Needs an earlier DetectHidDevice_Start, because the index is -1 until then. The scan is always
// given entry 0, so the selected path is copied there first: with index 2, the third listed path
// goes into entry 0 and is scanned from there.
int ConnectHidDevice_Start() {
    const int n = g_com_nBurnHidIndex.load();
    if (n < 0) {
        DebugLog(LOG_COM, "ConnectHidDevice_Start", 3, "get hid index [%d] error", n);
        return 1;
    }
    SetDevTableEntry0(ListedPath(n));
    return HID_Scan(0);
}

// Runs the detection itself, so a read also refreshes the list and can change the board that later
// burns go to.
int ReadHidFlashInfo_Start(BOARDINFO* pInfo, KEYINFO* pKeys) {
    const char* fn = "ReadHidFlashInfo_Start";
    if (!pInfo || !pKeys) return 1;
    // Detection can succeed without setting a type; the record then gets this 0.
    int type = 0;
    if (DetectHidDevice_Start(&type) != 0) {
        DebugLog(LOG_COM, fn, 3, "detect hid device failed.");
        return 1;
    }
    pInfo->nBoardType = type;
    const int n = g_com_nBurnHidIndex.load();
    if (n < 0) {
        DebugLog(LOG_COM, fn, 3, "get hid index [%d] error", n);
        return 1;
    }
    // Detection has just put the chosen board's path into entry 0.
    const std::string path = g_com_stHidDevInfo[0].path;
    HIDDevice dev;
    if (dev.OpenHID(path.c_str(), HIDKIND_BOARD) <= 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "open hid device failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "open hid device(%s) success.", path.c_str());
    const int rc = HID_GetFlashInfo(&dev, pInfo, pKeys);
    DebugLog(LOG_COM, fn, rc == 0 ? 6 : 3, rc == 0 ? "get flash info success." : "get flash info failed.");
    dev.CloseHID();
    return rc == 0 ? 0 : 1;
}

int WriteBoardInfo_ToBoard(const BOARDINFO* pInfo) {
    if (!pInfo) {
        DebugLog(LOG_COM, "WriteBoardInfo_ToBoard", 3, "pBoardInfo == NULL");
        return 1;
    }
    return HID_SetFlashInfo(pInfo);
}

int WriteHotkeyInfo_ToBoard(const BOARDINFO* pInfo, const KEYINFO* pKeys) {
    const char* fn = "WriteHotkeyInfo_ToBoard";
    if (!pInfo || !pKeys) {
        DebugLog(LOG_COM, fn, 3, "pBoardInfo or pKeyInfo == NULL");
        return 1;
    }
    // an IR board takes only its serial number here; OEM frames burn through their own path
    if (pInfo->nBoardType == 0 && pInfo->szSerialNum[0] != 0) return HID_SetIROnlySnFlashInfo(pInfo);
    if (pInfo->nBoardType == 16 || pInfo->nBoardType == 17) return OEM_SetFlashInfo(pInfo, pKeys);
    // Also reached by a type 0 board whose serial number is empty; it then gets the record with
    // its hotkeys.
    return HID_SetEasyFlashInfo(pInfo, pKeys);
}

// Burns in a fixed order: config mode, start block, hotkeys, position rates, end block, no-driver
// mode. The start block and the rates depend on the board type. The first step that fails closes
// the device and ends the burn, so the later steps are not sent. A result of 1 means that the open
// or a work mode change failed.
int WriteHotkeyToHidFlash_Start(const KEYINFO* pKeys, const BOARDINFO* pInfo) {
    const char* fn = "WriteHotkeyToHidFlash_Start";
    if (!pKeys || !pInfo) return ERR_HID_HOTKEY;
    // Decides the report length and which blocks are sent. It comes from pInfo and is not asked of
    // the board, so pInfo must describe the board selected by g_com_nBurnHidIndex.
    const int type = pInfo->nBoardType;
    const int len = HID_GetReportLen(type);
    const int n = g_com_nBurnHidIndex.load();
    if (n < 0) {
        DebugLog(LOG_COM, fn, 3, "get hid index [%d] error", n);
        return ERR_HID_HOTKEY;
    }
    const std::string path = ListedPath(n);
    HIDDevice dev;
    if (dev.OpenHID(path.c_str(), HIDKIND_BOARD) <= 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "open (%s) failed.", path.c_str());
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s) success.", path.c_str());
    Pub_Sleep(500);
    // Closes the device itself when the mode change fails, so the caller must return at once and
    // not use dev again.
    auto workMode = [&](int mode) {
        if (HID_WB_SetWorkMode(&dev, path.c_str(), mode) != 0) {
            dev.CloseHID();
            DebugLog(LOG_COM, fn, 3, "set work mode (%d) failed.", mode);
            return false;
        }
        DebugLog(LOG_COM, fn, 6, "set work mode (%d) OK.", mode);
        return true;
    };
    if (!workMode(HID_WMODE_CONFIG)) return 1;
    // These three types get a 0x51 start block before the data. The others go straight from config
    // mode to the hotkeys.
    const bool startBlock = type == BOARDTYPE_IR || type == BOARDTYPE_EMIR || type == BOARDTYPE_EMIR_IR;
    if (startBlock) {
        if (HID_FlashStartEndWrite(&dev, 0x51, len) != 0) {
            dev.CloseHID();
            DebugLog(LOG_COM, fn, 3, "can not start flash to write.");
            return ERR_HID_BEGIN;
        }
        DebugLog(LOG_COM, fn, 6, "hid device start write OK.");
    }
    if (HID_SetFlashHotkeyInfo(&dev, pKeys, pInfo) != 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "set hotkey info failed.");
        return ERR_HID_HOTKEY;
    }
    DebugLog(LOG_COM, fn, 6, "set hotkey info OK.");
    // Only the two EM+IR types carry position rates, so a plain IR board gets a start block but no
    // rates. A failure here returns the same code as a failed hotkey write.
    if (type == BOARDTYPE_EMIR || type == BOARDTYPE_EMIR_IR) {
        if (HID_SetFlashPosRateInfo(&dev, pInfo) != 0) {
            dev.CloseHID();
            DebugLog(LOG_COM, fn, 3, "set emir position rate info failed.");
            return ERR_HID_HOTKEY;
        }
        DebugLog(LOG_COM, fn, 6, "set emir position rate info OK.");
    }
    // Boards that got no start block are put into config mode a second time before the end block.
    if (!startBlock && !workMode(HID_WMODE_CONFIG)) return 1;
    if (HID_FlashStartEndWrite(&dev, 0x50, len) != 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "hid device end failed.");
        return ERR_HID_END;
    }
    DebugLog(LOG_COM, fn, 6, "hid device end OK.");
    // Comes after the end block, so that the whole burn runs in config mode.
    if (!workMode(HID_WMODE_NODRIVER)) return 1;
    dev.CloseHID();
    return 0;
}

// ---------------------------------------------------------------- board events

void Pentray_GetSelectedPen(const uint8_t* r, int* pPen, int* pColour) {
    if (!pPen || !pColour) return;
    *pPen = 0;
    *pColour = 0;
    // Checked after the outputs are cleared, so a null report reads as "no pen" and not as stale
    // values.
    if (!r) return;
    static const int kPen[4] = {4, 3, 2, 1}, kColour[4] = {13, 12, 11, 10};
    // The lowest bit wins: a byte of 0x06 has bits 1 and 2 set, b = 1 matches first and gives pen
    // 3 with colour 12. Bits 4 to 7 are not looked at.
    for (int b = 0; b < 4; ++b)
        if (r[2] & (1 << b)) {
            *pPen = kPen[b];
            *pColour = kColour[b];
            return;
        }
}

namespace {
// State kept between key presses, guarded by g_mtxRemote. nResPresses is needed besides nResIndex
// because index 0 is both the start value and a valid choice.
struct REMOTESTATE {
    int nResIndex = 0;     // index of the last chosen resolution
    int nResPresses = 0;   // resolution key presses so far
    int nGetPen = 0;       // "get pen" toggle
    int nLastPenButton = 0;
};
REMOTESTATE g_stRemote;
std::mutex g_mtxRemote;

// Maps the result of ChangeDesktopResolution, which uses the Windows DISP_CHANGE codes, to a log
// text and level: 6 for success, 3 for everything else.
const char* DispChangeText(int rc, int* pLevel) {
    *pLevel = 3;
    switch (rc) {
    case 0: *pLevel = 6; return "  DISP_CHANGE_SUCCESSFUL";
    case 1: return "   DISP_CHANGE_RESTART";
    case -6: return "   DISP_CHANGE_BADDUALVIEW";
    case -5: return "   DISP_CHANGE_BADPARAM";
    case -4: return "   DISP_CHANGE_BADFLAGS";
    case -3: return "   DISP_CHANGE_NOTUPDATED";
    case -2: return "   DISP_CHANGE_BADMODE";
    case -1: return "   DISP_CHANGE_FAILED";
    default: return "   Unkown error,DISP_CHANGE";
    }
}

int NextResolution() {
    const char* fn = "ScreenRemoteControlProcess";
    // Limits the configured count to the array size, so that the indices below stay inside the
    // list.
    const int num = g_stCfgScreenResolution.num < CFG_MAX_RESOLUTION ? g_stCfgScreenResolution.num : CFG_MAX_RESOLUTION;
    if (num <= 0) return 0;
    int index;
    {
        std::lock_guard<std::mutex> g(g_mtxRemote);
        // The first press looks up the maximum resolution in the list as its starting point; if it
        // is listed twice, the last match counts. Without a match the start stays at index 0, so a
        // list of several entries begins with index 1.
        if (g_stRemote.nResPresses == 0) {
            int w = 0, h = 0;
            Pub_GetMaxResolution(&w, &h);
            for (int i = 0; i < num; ++i)
                if (g_stCfgScreenResolution.resolution[i].width == w && g_stCfgScreenResolution.resolution[i].height == h)
                    g_stRemote.nResIndex = i;
        }
        ++g_stRemote.nResPresses;
        // Steps on and wraps around: with 4 entries and a start at index 3, (3 + 1) % 4 chooses
        // index 0.
        g_stRemote.nResIndex = (g_stRemote.nResIndex + 1) % num;
        // Copied out so that the mode change and the signal below run without the lock.
        index = g_stRemote.nResIndex;
    }
    // The stored index has already moved on, so the next press continues from here and does not
    // repeat the same entry.
    if (index > 9) {
        DebugLog(LOG_COM, fn, 3, "   Resolution Index(%d) error, max resolution num allowed:%d", index, CFG_MAX_RESOLUTION);
        return -1;
    }
    const int w = g_stCfgScreenResolution.resolution[index].width, h = g_stCfgScreenResolution.resolution[index].height;
    DebugLog(LOG_COM, fn, 6, "  Set screen resolution to %d*%d, Index:%d", w, h, index);
    const int rc = ChangeDesktopResolution(w, h);
    DebugLog(LOG_COM, fn, 6, "      ChangeDesktopResolution return :%d", rc);
    int level = 3;
    const char* text = DispChangeText(rc, &level);
    DebugLog(LOG_COM, fn, level, "%s", text);
    const QString tip = GetLangStr(503) + QString::number(w) + "*" + QString::number(h) + GetLangStr(rc == 0 ? 591 : 611);
    g_cPubCom.PostSignalTipsWidget(tip, 3, nullptr);
    // A refused mode change also returns 0; it shows only in the log and in the tip, which uses
    // text 611 instead of 591.
    return 0;
}
}  // namespace

int RemoteControl_ResolutionIndex() {
    std::lock_guard<std::mutex> g(g_mtxRemote);
    return g_stRemote.nResPresses == 0 ? -1 : g_stRemote.nResIndex;
}
int RemoteControl_LastPenButton() {
    std::lock_guard<std::mutex> g(g_mtxRemote);
    return g_stRemote.nLastPenButton;
}

void RemoteControl_Reset() {
    std::lock_guard<std::mutex> g(g_mtxRemote);
    // Also resets the toggle and the press count, so the next "get pen" sends 6 again and the next
    // resolution key looks up its starting point anew.
    g_stRemote = REMOTESTATE();
}

int ScreenRemoteControlProcess(const uint8_t* r, int comNo) {
    const char* fn = "ScreenRemoteControlProcess";
    if (!r || comNo < 0) return -1;
    // Bytes 2, 3 and 6 are read without a length to check against, so the caller must pass at
    // least 7 bytes.
    if (r[2] != 0x30 || r[3] != 0) return 0;
    switch (r[6]) {
    case 1: return NextResolution();
    case 2:
        APP_Start(0, 0, 0);
        DebugLog(LOG_COM, fn, 6, "  APP_Start(0)");
        return 0;
    case 3:
        g_nIsAPNFC = g_nIsAPNFC == 0 ? 1 : 0;
        DebugLog(LOG_COM, fn, 6, "  wifi switch g_nIsAPNFC:%d", g_nIsAPNFC);
        return 0;
    case 4: {
        DebugLog(LOG_COM, fn, 6, "get pen ....");
        int value;
        {
            std::lock_guard<std::mutex> g(g_mtxRemote);
            // The first press turns 0 into 1 and sends 6, the second turns it back and sends 8,
            // the third sends 6 again.
            g_stRemote.nGetPen = g_stRemote.nGetPen == 0 ? 1 : 0;
            value = g_stRemote.nGetPen == 1 ? 6 : 8;
            g_stRemote.nLastPenButton = value;
        }
        // Sent after the lock is released, so the state is not held during the call to the
        // application.
        APP_SendButtonToApp(comNo, g_nWorkPenID, 1, 6, value, 1, 0, 0);
        return 0;
    }
    default: return 0;
    }
}
