// Factory burns of a whole board-information record into a HID board's flash
// blocks: the common blocks, and the three sequences that open the board,
// frame the update with the start (0x51) and end (0x50) blocks in work mode 1
// and leave the board in work mode 2.
#include "store/Log.h"
#include "devices/flash/BurnProtocol.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "pipeline/PubUtil.h"

#include <cstring>
#include <string>

namespace {
// Writes a board-information record into the flash of a connected HID board, block by block, over
// a device object local to each burn. A burn picks a path from the shared device list, opens it,
// switches to work mode 1, writes its blocks and the end block, switches to work mode 2 and closes
// the device. The full and the easy burn share the common blocks and differ in what they add; the
// third writes only the serial block. A failed block normally stops the burn with that step's
// code, and the device is closed before the return.
const char* kFn = "HID_SetFlashInfo";

// The board path of a factory burn: the first listed, or (HID_SetFlashInfo
// with several boards) the first of the two 64-byte factory interfaces.
std::string BurnPath(bool bPreferFactory) {
    // The list can be refreshed by another thread, so it is searched under its mutex. The path is
    // returned as a copy, and the lock is gone before the slow open begins.
    std::lock_guard<std::mutex> g(g_com_mtxHidList);
    const auto& list = g_com_strlistHidDevName;
    if (list.empty()) return std::string();
    // With a single board there is nothing to choose, so it is taken whatever its identifiers are.
    // The comparison is case-sensitive and expects the path in lower case.
    if (bPreferFactory && list.size() > 1)
        for (const std::string& p : list)
            if (p.find("#vid_4623&pid_011a&mi_01") != std::string::npos ||
                p.find("#vid_2757&pid_0100&mi_01") != std::string::npos)
                return p;
    return list[0];
}

// Opens the board and sets work mode 1. 0, or 1 (closed again).
int OpenForBurn(HIDDevice& dev, const std::string& path, const char* fn, int okLevel) {
    // An empty path is caught before OpenHID is called. On every failure here the device is
    // already closed, so callers return 1 without closing it again.
    if (path.empty() || dev.OpenHID(path.c_str(), HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "open (%s) failed.", path.c_str());
        dev.CloseHID();
        return 1;
    }
    DebugLog(LOG_COM, fn, okLevel, "open (%s) success.", path.c_str());
    if (HID_WB_SetWorkMode(&dev, path.c_str(), 1) != 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "set work mode (%d) failed.", 1);
        return 1;
    }
    DebugLog(LOG_COM, fn, 3, "set work mode (%d) OK.", 1);
    Pub_Sleep(100);
    return 0;
}

// Lets a failing step close the device and hand back its code in one statement. The code passes
// through unchanged.
int CloseWith(HIDDevice& dev, int rc) {
    dev.CloseHID();
    return rc;
}

int StartBlock(HIDDevice& dev, int len, const char* fn) {
    if (HID_FlashStartEndWrite(&dev, 0x51, len) != 0) {
        DebugLog(LOG_COM, fn, 3, "can not start flash to write.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "hid device start write OK.");
    return 0;
}

// The side increments of the record's gains (left, top, right, bottom).
int IncrBlock(HIDDevice& dev, const BOARDINFO& info) {
    // The gains are passed from index 3 down to index 0: stored as 10, 20, 30, 40 they are sent as
    // 40, 30, 20, 10. Both burns that write this block use this helper and so keep the same order.
    return HID_SetFlashIncrInfo(&dev, info.anSideGain[3], info.anSideGain[2], info.anSideGain[1], info.anSideGain[0]);
}
}  // namespace

// Expects an open device and leaves opening, the end block and closing to its caller. The blocks
// go out in a fixed order and the first failure that counts ends the sequence, so blocks written
// before it stay sent.
int HID_SetCommonFlashInfo(HIDDevice* pDev, const BOARDINFO* pInfo) {
    const char* fn = "HID_SetCommonFlashInfo";
    if (!pDev || !pInfo) {
        DebugLog(LOG_COM, fn, 3, "get input parameters invalid");
        return 1;
    }
    const int t = pInfo->nBoardType;
    // For these types a failed init or default block is only logged and the burn goes on. A
    // failure of any other block still ends it.
    const bool lenient = t == 1 || t == 10 || t == 12;
    if (HID_SetFlashInitInfo(pDev, HID_GetReportLen(t)) != 0) {
        DebugLog(LOG_COM, fn, 3, "flash init failed.");
        if (!lenient) return ERR_HID_INIT;
    } else {
        DebugLog(LOG_COM, fn, 5, "hid device init OK.");
    }
    if (HID_SetFlashSubTypeInfo(pDev, pInfo) != 0) {
        DebugLog(LOG_COM, fn, 3, "set subtype info failed");
        return ERR_HID_SUBTYPE;
    }
    DebugLog(LOG_COM, fn, 5, "set subtype info OK.");
    // Type 0 gets no serial block here.
    if (t != 0) {
        if (HID_SetFlashSnInfo(pDev, pInfo) != 0) {
            DebugLog(LOG_COM, fn, 3, "set sn info failed");
            return ERR_HID_SN;
        }
        DebugLog(LOG_COM, fn, 5, "set sn info OK.");
    }
    if (HID_SetFlashDefaultInfo(pDev, pInfo) != 0) {
        DebugLog(LOG_COM, fn, 3, "set default info failed");
        if (!lenient) return ERR_HID_DEFAULT;
    } else {
        DebugLog(LOG_COM, fn, 5, "set default info OK.");
    }
    if (HID_SetFlashPrivateInfo(pDev, pInfo) != 0) {
        DebugLog(LOG_COM, fn, 3, "set private info failed");
        return ERR_HID_PRIVATE;
    }
    DebugLog(LOG_COM, fn, 6, "set private info OK.");
    if (HID_SetFlashDisplayInfo(pDev, pInfo) != 0) {
        DebugLog(LOG_COM, fn, 3, "set display info failed");
        return ERR_HID_DISPLAY;
    }
    DebugLog(LOG_COM, fn, 5, "set display info OK.");
    // Types 1 and 10 are complete without the pentray block. Callers treat a non-zero result as
    // failure, so OK_HID_FLASH has to stay 0.
    if (t == 1 || t == 10) return OK_HID_FLASH;
    if (HID_SetFlashPentrayInfo(pDev, pInfo) != 0) return ERR_HID_PENTRAY;
    DebugLog(LOG_COM, fn, 5, "set pentray info OK.");
    return OK_HID_FLASH;
}

// The full burn: common blocks, a zeroed calibration and, for type 13, the side increments. It
// takes no key table and writes no hotkey block.
int HID_SetFlashInfo(const BOARDINFO* pInfo) {
    const char* fn = kFn;
    if (!pInfo) {
        DebugLog(LOG_COM, fn, 3, "get input parameter invalid.");
        return 1;
    }
    const int t = pInfo->nBoardType;
    const int len = HID_GetReportLen(t);
    const std::string path = BurnPath(true);
    HIDDevice dev;
    // Opened here and not through OpenForBurn, so that a failed open is reported as ERR_HID_OPEN
    // while a refused work mode gives 1.
    if (path.empty() || dev.OpenHID(path.c_str(), HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "open (%s) failed.", path.c_str());
        dev.CloseHID();
        return ERR_HID_OPEN;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s) success.", path.c_str());
    if (HID_WB_SetWorkMode(&dev, path.c_str(), 1) != 0) {
        DebugLog(LOG_COM, fn, 3, "set work mode (%d) failed.", 1);
        return CloseWith(dev, 1);
    }
    DebugLog(LOG_COM, fn, 3, "set work mode (%d) OK.", 1);
    Pub_Sleep(100);
    // These types get the start block ahead of the common blocks.
    if ((t == 0 || t == 7 || t == 11 || t == 13 || t == 15) && StartBlock(dev, len, fn) != 0)
        return CloseWith(dev, ERR_HID_BEGIN);
    const int rc = HID_SetCommonFlashInfo(&dev, pInfo);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "HID_SetCommonFlashInfo failed with (%d)", rc);
        return CloseWith(dev, rc);
    }
    DebugLog(LOG_COM, fn, 5, "HID_SetCommonFlashInfo OK");
    // the initial calibration is written unchecked: a failure is only logged
    CALPOINT zero[17];
    // All 17 points are zero and the save counter is set to 10, so the board's earlier calibration
    // does not survive a full burn.
    memset(zero, 0, sizeof(zero));
    if (HID_SetFlashCalibrateInfo(&dev, 10, zero, len) != 0)
        DebugLog(LOG_COM, fn, 3, "set initial calibrate info to flash failed");
    else
        DebugLog(LOG_COM, fn, 5, "set initial calibrate info to flash success");
    if (t == 13) {
        // Increment failures have no code of their own and share ERR_HID_HOTKEY; the log line
        // tells the cases apart.
        if (IncrBlock(dev, *pInfo) != 0) {
            DebugLog(LOG_COM, fn, 3, "set increment info failed.");
            return CloseWith(dev, ERR_HID_HOTKEY);
        }
        DebugLog(LOG_COM, fn, 5, "set increment info OK.");
    } else if ((t == 1 || t == 3) && StartBlock(dev, len, fn) != 0) {
        return CloseWith(dev, ERR_HID_BEGIN);
    }
    if (HID_FlashStartEndWrite(&dev, 0x50, len) != 0) {
        DebugLog(LOG_COM, fn, 3, "hid device end failed.");
        return CloseWith(dev, ERR_HID_END);
    }
    DebugLog(LOG_COM, fn, 5, "hid device end OK.");
    // A refused switch to mode 2 makes the whole call return 1, even though the end block was
    // already accepted.
    if (HID_WB_SetWorkMode(&dev, path.c_str(), 2) != 0) {
        DebugLog(LOG_COM, fn, 3, "set work mode (%d) failed.", 2);
        return CloseWith(dev, 1);
    }
    DebugLog(LOG_COM, fn, 3, "set work mode (%d) OK.", 2);
    dev.CloseHID();
    DebugLog(LOG_COM, fn, 5, "close (%s) OK.", path.c_str());
    return OK_HID_FLASH;
}

// The easy burn adds hotkeys, position rates and side increments to the common blocks but leaves
// the calibration alone. It takes the first listed board, without the preference for the factory
// interfaces.
int HID_SetEasyFlashInfo(const BOARDINFO* pInfo, const KEYINFO* pKeys) {
    const char* fn = "HID_SetEasyFlashInfo";
    if (!pInfo || !pKeys) {
        DebugLog(LOG_COM, fn, 3, "get input parameter invalid.");
        return 1;
    }
    const int t = pInfo->nBoardType;
    const int len = HID_GetReportLen(t);
    const std::string path = BurnPath(false);
    HIDDevice dev;
    // A failed open and a refused work mode both come back as 1 here. The device is already
    // closed, so CloseWith is needed only from the next step on.
    if (OpenForBurn(dev, path, fn, 5) != 0) return 1;
    if (StartBlock(dev, len, fn) != 0) return CloseWith(dev, ERR_HID_BEGIN);
    const int rc = HID_SetCommonFlashInfo(&dev, pInfo);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "HID_SetCommonFlashInfo failed with (%d)", rc);
        return CloseWith(dev, rc);
    }
    DebugLog(LOG_COM, fn, 5, "HID_SetCommonFlashInfo OK");
    // Stays 0 when no hotkey block applies, which counts as success. The special-key block takes
    // precedence; otherwise a non-zero key count or a type of 8 and above selects the normal one.
    // With no keys at all, type 3 writes nothing and type 9 still writes its block.
    int hk = 0;
    if (pInfo->nSpecialKey == 1)
        hk = HID_SetFlashSpecialHotkeyInfo(&dev, pInfo, len);
    else if (pInfo->nLeftHotkeyNum != 0 || pInfo->nRightHotkeyNum != 0 || pInfo->nBottomHotkeyNum != 0 || t >= 8)
        hk = HID_SetFlashHotkeyInfo(&dev, pKeys, pInfo);
    if (hk != 0) {
        DebugLog(LOG_COM, fn, 3, "set hotkey info failed.");
        return CloseWith(dev, ERR_HID_HOTKEY);
    }
    DebugLog(LOG_COM, fn, 5, "set hotkey info OK.");
    // Only type 11 has the position-rate block. Its failure also returns ERR_HID_HOTKEY, so the
    // log is needed to tell it from a hotkey failure.
    if (t == 11) {
        if (HID_SetFlashPosRateInfo(&dev, pInfo) != 0) {
            DebugLog(LOG_COM, fn, 3, "set emir position rate info failed.");
            return CloseWith(dev, ERR_HID_HOTKEY);
        }
        DebugLog(LOG_COM, fn, 5, "set emir position rate info OK.");
    }
    if (t == 13) {
        if (IncrBlock(dev, *pInfo) != 0) {
            DebugLog(LOG_COM, fn, 3, "set increment info failed.");
            return CloseWith(dev, ERR_HID_HOTKEY);
        }
        DebugLog(LOG_COM, fn, 5, "set increment info OK.");
    }
    if (HID_FlashStartEndWrite(&dev, 0x50, len) != 0) {
        DebugLog(LOG_COM, fn, 3, "hid device end failed.");
        return CloseWith(dev, ERR_HID_END);
    }
    DebugLog(LOG_COM, fn, 5, "hid device end OK.");
    // Type 0 waits three seconds between the end block and the mode change; the other types go on
    // at once.
    if (t == 0) Pub_Sleep(3000);
    HID_WB_SetWorkMode(&dev, path.c_str(), 2);
    DebugLog(LOG_COM, fn, 5, "set work mode (%d) OK.", 2);
    dev.CloseHID();
    DebugLog(LOG_COM, fn, 5, "close (%s) OK.", path.c_str());
    return 0;
}

// Rewrites only the serial block, framed by its own start and end blocks, so the other blocks are
// not sent.
int HID_SetIROnlySnFlashInfo(const BOARDINFO* pInfo) {
    const char* fn = "HID_SetIROnlySnFlashInfo";
    if (!pInfo) {
        DebugLog(LOG_COM, fn, 3, "get input parameter invalid.");
        return 1;
    }
    // The frame length is chosen here and not by HID_GetReportLen: 64 for type 8 and 32 for every
    // other type.
    const int len = pInfo->nBoardType == 8 ? 64 : 32;
    const std::string path = BurnPath(false);
    HIDDevice dev;
    if (OpenForBurn(dev, path, fn, 5) != 0) return 1;
    if (StartBlock(dev, len, fn) != 0) return CloseWith(dev, ERR_HID_BEGIN);
    if (HID_SetFlashSnInfo(&dev, pInfo) != 0) {
        DebugLog(LOG_COM, fn, 3, "set sn info failed");
        return CloseWith(dev, ERR_HID_SN);
    }
    if (HID_FlashStartEndWrite(&dev, 0x50, len) != 0) {
        DebugLog(LOG_COM, fn, 3, "hid device end failed.");
        return CloseWith(dev, ERR_HID_END);
    }
    // Here the three-second wait applies to every board type, unlike in the easy burn.
    Pub_Sleep(3000);
    HID_WB_SetWorkMode(&dev, path.c_str(), 2);
    dev.CloseHID();
    DebugLog(LOG_COM, fn, 5, "close (%s) OK.", path.c_str());
    return 0;
}

// The name the burn window shows for a factory burn result.
const char* HID_FlashResultName(int nResult) {
    // Two result constants with the same value would not compile as case labels, so each name is
    // unambiguous. A value outside the list gives an empty string, not null, and the returned text
    // must not be freed.
    switch (nResult) {
    case OK_HID_FLASH: return "OK_HID_FLASH";
    case ERR_HID_OPEN: return "ERR_HID_OPEN";
    case ERR_HID_INIT: return "ERR_HID_INIT";
    case ERR_HID_SUBTYPE: return "ERR_HID_SUBTYPE";
    case ERR_HID_SN: return "ERR_HID_SN";
    case ERR_HID_DEFAULT: return "ERR_HID_DEFAULT";
    case ERR_HID_PRIVATE: return "ERR_HID_PRIVATE";
    case ERR_HID_HOTKEY: return "ERR_HID_HOTKEY";
    case ERR_HID_DISPLAY: return "ERR_HID_DISPLAY";
    case ERR_HID_PENTRAY: return "ERR_HID_PENTRAY";
    case ERR_HID_END: return "ERR_HID_END";
    case ERR_HID_BEGIN: return "ERR_HID_BEGIN";
    default: return "";
    }
}
