/*
 * Drives OEM touch frames over HID with 64-byte command reports and turns a frame found by a scan
 * into a connected board with its own read thread. Each command goes out through Send; flash
 * writes and work modes then wait in AwaitConfirm for their echo, while the other commands that
 * expect an answer read it themselves. OEMDEV_Scan walks the device table, and OEM_Scan takes one
 * entry through handshake, flash reads, pool registration and thread start. That order matters:
 * data kept by slot needs the pool record first, and the decoder must be set up before the thread
 * reads.
 */
#include "devices/OemHid.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/BoardThreads.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/OemFlash.h"
#include "devices/OemTouch.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

// OEM_Scan sets both values after the flash reads and before the pool is asked, so a frame the
// pool then refuses still shows here.
std::atomic<int> g_nOEMDeviceType{0};
std::atomic<int> g_nOEMSupportMode{0};

namespace {
// Atomic because the setter may run on another thread than the scan; while it is null OEM_Scan
// falls back to VOS_CreateThread.
std::atomic<OEMTHREADSTARTFN> g_pfnThreadStarter{nullptr};

void Hex(const uint8_t* p, int n, char* out, size_t size) { HID_HexText(p, n, out, size); }

// One request report: FE, opcode, parameter, data.
int Send(HIDDevice* pDev, uint8_t op, uint8_t param, const uint8_t* pData61, char* hex, size_t hexSize) {
    // The initialiser zero-fills the rest, so a command without data goes out as three bytes and
    // 61 zeros; the full 64 bytes are written either way.
    uint8_t req[OEM_REPORT_LEN] = {0xFE, op, param};
    if (pData61) memcpy(req + 3, pData61, OEM_DATA_LEN);
    // Made before the write, so that callers can log the request when the write fails too. Without
    // data only the three leading bytes are shown.
    Hex(req, pData61 ? OEM_REPORT_LEN : 3, hex, hexSize);
    return pDev->WriteHID(req, OEM_REPORT_LEN) > 0 ? 0 : 1;
}

// Reads until the reply FE op+1 param [byte 3 = 0] comes or 10000 ms have
// passed since the request; 0 when it came. Touches and heart beats the frame
// sends meanwhile stay for its read thread.
int AwaitConfirm(HIDDevice* pDev, const char* fn, const char* fmt, uint8_t op, uint8_t param, bool bStatusByte) {
    // The limit counts from here and not from each read, so a stream of other replies cannot
    // stretch the wait.
    const int sent = Pub_GetTickMs();
    const HIDANSWER answer{0xFE, op + 1, param};
    while (Pub_TickDiff(Pub_GetTickMs(), sent) < OEM_COMMAND_LIMIT_MS) {
        Pub_Sleep(OEM_ANSWER_WAIT_MS);
        uint8_t a[OEM_REPORT_LEN] = {0};
        // Each read gets only what is left of the limit: with 3000 ms gone, it may wait 7000 ms.
        const int n =
            pDev->ReadHIDAnswer(a, OEM_REPORT_LEN, answer, OEM_COMMAND_LIMIT_MS - Pub_TickDiff(Pub_GetTickMs(), sent));
        if (n > 0) {
            char hex[OEM_REPORT_LEN * 3 + 4];
            Hex(a, n, hex, sizeof(hex));
            DebugLog(LOG_COM, fn, 7, fmt, param, hex);
            // With bStatusByte set, a matching reply whose byte 3 is not 0 is logged but does not
            // end the wait; reading goes on until the limit and the result is then 1.
            if (n >= 4 && a[0] == 0xFE && a[1] == op + 1 && a[2] == param && (!bStatusByte || a[3] == 0)) return 0;
        } else {
            Pub_Sleep(1);
        }
    }
    return 1;
}
}  // namespace

void OEM_SetThreadStarter(OEMTHREADSTARTFN fn) { g_pfnThreadStarter = fn; }

// A failed read ends the handshake at once, whereas a report that is not the expected answer uses
// up one of the five attempts. The upper bound of nLen is the room a reply has after FE and the
// opcode. pOut is written only on success.
int OEM_HandShake(HIDDevice* pDev, uint8_t* pOut, int nLen) {
    const char* fn = "OEM_HandShake";
    if (!pDev || !pOut || nLen < 8 || nLen > OEM_REPORT_LEN - 2) return 1;
    char hex[OEM_REPORT_LEN * 3 + 4];
    if (Send(pDev, OEMCMD_HANDSHAKE, 0, nullptr, hex, sizeof(hex)) != 0) {
        DebugLog(LOG_COM, fn, 3, "write(%s) failed.", hex);
        return 1;
    }
    DebugLog(LOG_COM, fn, 7, "write (%s)", hex);
    for (int attempt = 0; attempt < 5; ++attempt) {
        Pub_Sleep(OEM_ANSWER_WAIT_MS);
        uint8_t a[OEM_REPORT_LEN] = {0};
        // This read names no expected answer, so any report may turn up here; the opcode check and
        // the further attempts below deal with that.
        const int n = pDev->ReadHIDWait(a, OEM_REPORT_LEN);
        if (n <= 0) {
            DebugLog(LOG_COM, fn, 3, "read failed.");
            return 1;
        }
        Hex(a, n, hex, sizeof(hex));
        DebugLog(LOG_COM, fn, 7, "return (%d)-(%s).", n, hex);
        // The reply must cover the whole copy: for nLen 10 it needs at least 12 bytes.
        if (n >= 2 + nLen && a[0] == 0xFE && a[1] == OEMCMD_HANDSHAKE + 1) {
            memcpy(pOut, a + 2, static_cast<size_t>(nLen));
            return 0;
        }
        DebugLog(LOG_COM, fn, 3, "get data wrong.");
    }
    return 1;
}

// Makes one request and one read, with no retry. pOut61 must have room for OEM_DATA_LEN bytes and
// stays untouched on failure.
int OEM_Read(HIDDevice* pDev, int nBlock, uint8_t* pOut61) {
    const char* fn = "OEM_Read";
    if (!pDev || !pOut61 || nBlock < 0 || nBlock > 0xFF) return 1;
    char hex[OEM_REPORT_LEN * 3 + 4];
    if (Send(pDev, OEMCMD_FLASHREAD, static_cast<uint8_t>(nBlock), nullptr, hex, sizeof(hex)) != 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 7, "write [%d](%s)", nBlock, hex);
    Pub_Sleep(OEM_ANSWER_WAIT_MS);
    uint8_t a[OEM_REPORT_LEN] = {0};
    // The awaited answer includes the block number, so a late reply for another block is not taken
    // for this one.
    const int n = pDev->ReadHIDAnswer(a, OEM_REPORT_LEN, HIDANSWER{0xFE, OEMCMD_FLASHREAD + 1, nBlock}, pDev->ReadWaitMs());
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 3, "read failed.");
        return 1;
    }
    Hex(a, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 7, "read [%d](%s)", nBlock, hex);
    // a short reply would leave the block's tail unread: refused
    if (n < OEM_REPORT_LEN || a[0] != 0xFE || a[1] != OEMCMD_FLASHREAD + 1 || a[2] != nBlock) {
        DebugLog(LOG_COM, fn, 3, "get data error");
        return 1;
    }
    memcpy(pOut61, a + 3, OEM_DATA_LEN);
    return 0;
}

// Can block for about OEM_COMMAND_LIMIT_MS while the frame confirms. The block number has to fit
// the single parameter byte, and pData61 must hold 61 readable bytes because all of them are
// copied.
int OEM_Write(HIDDevice* pDev, int nBlock, const uint8_t* pData61) {
    const char* fn = "OEM_Write";
    if (!pDev || !pData61 || nBlock < 0 || nBlock > 0xFF) return 1;
    char hex[OEM_REPORT_LEN * 3 + 4];
    if (Send(pDev, OEMCMD_FLASHWRITE, static_cast<uint8_t>(nBlock), pData61, hex, sizeof(hex)) != 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 7, "write [%d](%s)", nBlock, hex);
    return AwaitConfirm(pDev, fn, "return [%d](%s)", OEMCMD_FLASHWRITE, static_cast<uint8_t>(nBlock), true);
}

// Returns right after the write, so a read thread can call it between two reads without waiting.
int OEM_SendHeartBeat(HIDDevice* pDev) {
    if (!pDev) return 1;
    char hex[OEM_REPORT_LEN * 3 + 4];
    return Send(pDev, OEMCMD_HEARTBEAT, 0, nullptr, hex, sizeof(hex));
}

int OEM_SetWorkMode(HIDDevice* pDev, int nMode) {
    const char* fn = "OEM_SetWorkMode";
    if (!pDev || nMode < 0 || nMode > 0xFF) {
        DebugLog(LOG_COM, fn, 3, "input parameter invalid.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 7, "begin.");
    char hex[OEM_REPORT_LEN * 3 + 4];
    if (Send(pDev, OEMCMD_WORKMODE, static_cast<uint8_t>(nMode), nullptr, hex, sizeof(hex)) != 0) {
        DebugLog(LOG_COM, fn, 3, "write (%d)-(%s) failed.", nMode, hex);
        return 1;
    }
    DebugLog(LOG_COM, fn, 7, "write (%d)-(%s).", nMode, hex);
    // The echoed mode is enough here: unlike a flash write, byte 3 of the reply is not looked at.
    if (AwaitConfirm(pDev, fn, "return (%d)-(%s).", OEMCMD_WORKMODE, static_cast<uint8_t>(nMode), false) != 0) {
        DebugLog(LOG_COM, fn, 3, "work mode (%d) not confirmed.", nMode);
        return 1;
    }
    DebugLog(LOG_COM, fn, 7, "end OK");
    return 0;
}

// The result has two sources, the frame's own result byte and 1 for a failed write or a missing
// answer, so only 0 has a single meaning.
int OEM_SwitchTouchMode(HIDDevice* pDev) {
    const char* fn = "OEM_SwitchTouchMode";
    if (!pDev) return 1;
    char hex[OEM_REPORT_LEN * 3 + 4];
    if (Send(pDev, OEMCMD_TOUCHMODE, 0, nullptr, hex, sizeof(hex)) != 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 7, "write[%d](%s)", OEM_REPORT_LEN, hex);
    // the frame needs as long to answer as for the handshake
    for (int attempt = 0; attempt < 5; ++attempt) {
        Pub_Sleep(OEM_ANSWER_WAIT_MS);
        uint8_t a[OEM_REPORT_LEN] = {0};
        const int n = pDev->ReadHIDAnswer(a, OEM_REPORT_LEN, HIDANSWER{0xFE, OEMCMD_TOUCHMODE + 1}, pDev->ReadWaitMs());
        // An empty read costs one attempt and does not end the exchange, unlike in OEM_HandShake.
        if (n <= 0) continue;
        Hex(a, n, hex, sizeof(hex));
        DebugLog(LOG_COM, fn, 7, "return [%d](%s)", n, hex);
        if (n >= 3 && a[0] == 0xFE && a[1] == OEMCMD_TOUCHMODE + 1) return a[2];
    }
    return 1;
}

// A failed read and a missing marker are kept apart because OEM_Scan gives up on the first but
// still connects a frame with the second.
int OEM_GetFlashState(HIDDevice* pDev) {
    uint8_t d[OEM_DATA_LEN] = {0};
    if (OEM_Read(pDev, OEMFLASH_MARKER, d) != 0) return OEM_FLASH_READFAIL;
    if (memcmp(d, "VXOHID", 6) != 0) {
        DebugLog(LOG_COM, "OEM_GetFlashState", 3, "can't find (VXOHID) flag.");
        return OEM_FLASH_UNINIT;
    }
    return OEM_FLASH_OK;
}

int OEM_ChangeToDriverModeAfterSavingCaliInfo(HIDDevice* pDev) {
    const char* fn = "OEM_ChangeToDriverModeAfterSavingCaliInfo";
    if (OEM_SetWorkMode(pDev, OEM_WMODE_DRIVER) != 0) {
        DebugLog(LOG_COM, fn, 3, "set work mode to driver (%d) failed.", OEM_WMODE_DRIVER);
        return 1;
    }
    DebugLog(LOG_COM, fn, 3, "set work mode to driver (%d) OK.", OEM_WMODE_DRIVER);
    return 0;
}

// Here n indexes g_com_strlistHidDevName, not the device table that OEM_Scan uses. *pBoardType is
// written only after a good handshake, and once opened the device is closed again on every path.
int OEM_Detect(int n, int* pBoardType) {
    const char* fn = "OEM_Detect";
    if (!pBoardType) return 1;
    if (n < 0 || n >= static_cast<int>(g_com_strlistHidDevName.size())) {
        DebugLog(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    // A copy, so the later log lines do not depend on the list staying unchanged.
    const std::string path = g_com_strlistHidDevName[static_cast<size_t>(n)];
    HIDDevice dev;
    if (dev.OpenHID(path.c_str(), HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s) OK.", path.c_str());
    uint8_t hs[OEM_HANDSHAKE_LEN] = {0};
    if (OEM_HandShake(&dev, hs, OEM_HANDSHAKE_LEN) != 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "hid whiteboard handshake failed.");
        return 3;
    }
    *pBoardType = hs[9] == OEM_KIND_SOFTKEY ? BOARDTYPE_OEM : 16;
    DebugLog(LOG_COM, fn, 6, "handshake OK, boartype[%d].", *pBoardType);
    dev.CloseHID();
    DebugLog(LOG_COM, fn, 6, "device (%s) closed.", path.c_str());
    return 0;
}

// Everything is gathered in a local record while the device is open, and the pool sees the board
// only after the frame has answered. Up to that point a failure only has to close the device;
// after registration it has to undo it with Pub_BoardDisconnected.
int OEM_Scan(int n) {
    const char* fn = "OEM_Scan";
    if (n < 0 || n >= HID_DEVTABLE_SIZE) return 1;
    if (g_cPool.m_nTotalNum >= g_nTotalConnectNum) {
        DebugLog(LOG_COM, fn, 3, "reach max connect num [%d]", g_nTotalConnectNum);
        return 1;
    }
    auto pc = std::make_unique<CONNECTINFO>();
    CONNECTINFO& c = *pc;
    HOTKEYINFO h;
    FREQINFO f;
    memset(&c, 0, sizeof(c));
    memset(&h, 0, sizeof(h));
    memset(&f, 0, sizeof(f));
    snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%.*s", static_cast<int>(sizeof(c.sDeviceName) - 1),
             g_com_stHidDevInfo[n].path);
    HIDDevice dev;
    const int len = dev.OpenHID(c.sDeviceName, HIDKIND_BOARD);
    if (len <= 0) {
        DebugLog(LOG_COM, fn, 3, "Open (%s) failed.", c.sDeviceName);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "OpenHID(%s) return [%d] OK.", c.sDeviceName, len);
    uint8_t hs[OEM_HANDSHAKE_LEN] = {0};
    if (OEM_HandShake(&dev, hs, OEM_HANDSHAKE_LEN) != 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "hid handshake failed.");
        return 1;
    }
    const int support = hs[8], kind = hs[9];
    DebugLog(LOG_COM, fn, 6, "  supportMode:%d", support);
    DebugLog(LOG_COM, fn, 6, "  acHandShakeBuf[9]:%d", kind);
    // Board type and slot kind are chosen separately: kind 3 gives slot kind OEM_KIND_SOFTKEY here
    // but board type BOARDTYPE_IRMULT below.
    const int slotKind = kind == OEM_KIND_IRHOTKEY ? OEM_KIND_IRHOTKEY : OEM_KIND_SOFTKEY;
    if (kind == OEM_KIND_SOFTKEY) {
        c.boardType = BOARDTYPE_OEM;
        // Stands when the flash is not initialised; otherwise aucParm[0] from the flash info
        // replaces it.
        c.nMaxPoints = 10;
    } else {
        c.boardType = BOARDTYPE_IRMULT;
    }
    memcpy(c.firmwareVersion, hs, 8);
    g_com_nEmirPairMode = 0;

    const int state = OEM_GetFlashState(&dev);
    if (state == OEM_FLASH_READFAIL) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "OEM_GetFlashState failed.");
        return 1;
    }
    // Derived from the table index, so entry 2 gets COMNO_HID_BASE + 2. The pool slot is looked up
    // by this number later.
    c.comNo = COMNO_HID_BASE + n;
    c.baudrate = 254;
    c.connectType = CONN_HID;
    c.CalibratePoints = 50;
    c.CalibrateOffset = 500;
    c.CalibrateJump = 1200;
    c.hDevice = 1;
    // Must be THREAD_ENDED when the thread starts, because OEMTHREAD_Begin switches the record to
    // running only from this value.
    c.nStatus = THREAD_ENDED;
    c.FlashUsedTimes = -1;
    bool fromBoard = false;
    CALPOINT points[17];
    memset(points, 0, sizeof(points));
    // A frame without the marker is still connected, with "none" as its serial number and no
    // calibration taken from the frame.
    if (state == OEM_FLASH_UNINIT) {
        DebugLog(LOG_COM, fn, 5, "HID_GetFlashState get new protocol, but uninit flash");
        memset(c.SN, 0, sizeof(c.SN));
        strcpy(c.SN, "none");
    } else if (state == OEM_FLASH_OK) {
        DebugLog(LOG_COM, fn, 5, "get new protocol.");
        auto b = std::make_unique<BOARDINFO>();
        auto keys = std::make_unique<KEYINFO>();
        memset(b.get(), 0, sizeof(BOARDINFO));
        memset(keys.get(), 0, sizeof(KEYINFO));
        b->nBoardType = c.boardType;
        if (OEM_GetFlashInfo(&dev, b.get(), keys.get()) != 0) {
            dev.CloseHID();
            DebugLog(LOG_COM, fn, 3, "HID_GetFlashInfo failed.");
            return 1;
        }
        c.nMaxPoints = b->aucParm[0];
        DebugLog(LOG_COM, fn, 5, "get flash info OK");
        OEM_FlashInfoToBoardInfo(b.get(), &c, &h);
        // A failure here is not fatal: the board is connected all the same, and the points are
        // then not passed to the pool.
        if (OEM_GetCalibrateInfo(&dev, points) == 0) {
            fromBoard = true;      // P15 and P16 stay (0,0)
            c.FlashUsedTimes = 0;  // the calibration lives in the frame: its saves go there
        } else {
            DebugLog(LOG_COM, fn, 3, "set calibrate info to pool failed");
        }
    }
    // Closed before the read thread starts, since that thread opens the same path itself.
    dev.CloseHID();
    g_nOEMSupportMode = support;
    g_nOEMDeviceType = slotKind;

    if (Pub_BoardConnected(c, h, f) != 0) {
        // the pool refused the frame: not a connected board
        DebugLog(LOG_COM, fn, 3, "board (%s) not registered", c.sDeviceName);
        return 1;
    }
    const int seq = g_cPool.GetSeqByComNo(c.comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        Pub_BoardDisconnected(c.comNo);
        DebugLog(LOG_COM, fn, 3, "getseq from pool is [%d]", seq);
        return 1;
    }
    if (fromBoard) {
        // OEMTHREAD_Round copies these points under the same kind of turn, so storing them takes
        // its place in the board's order.
        CPipelineTurn turn(c.comNo, PUB_TURN_TABLES);
        g_cPool.SetCalInfo(seq, 17, points);
    }
    // The slot may have served another board, whose contact ids must not carry over. The reset
    // keeps the old kind, so this frame's kind is set as well, both before the thread begins to
    // decode.
    OEMIRM_ResetDecoder(seq);
    OEMIRM_SetSlotKind(seq, slotKind);
    CONNECTINFO* ci = &g_cPool.ConInfo[seq];
    snprintf(g_szMultiIRDevPath, sizeof(g_szMultiIRDevPath), "%s", ci->sDeviceName);
    // The thread fixes both the work mode and the decoder. For example, kind 2 with support mode 0
    // gives type BOARDTYPE_IRMULT and so OEMIRM_ThreadFn, while any other support mode picks
    // OEMIRMNewTouch_ThreadFn.
    VOS_THREADFN thread = ci->boardType == BOARDTYPE_OEM ? OEMTouch_ThreadFn
                          : support != 0                 ? OEMIRMNewTouch_ThreadFn
                                                         : OEMIRM_ThreadFn;
    const OEMTHREADSTARTFN starter = g_pfnThreadStarter.load();
    const int started = starter ? starter(seq, thread) : VOS_CreateThread(&g_anBoardThreadId[seq], thread, ci);
    if (started != 0) {
        Pub_BoardDisconnected(c.comNo);
        DebugLog(LOG_COM, fn, 3, "thread create failed.");
        return 1;
    }
    ci->hThread = static_cast<int64_t>(g_anBoardThreadId[seq].load());
    DebugLog(LOG_COM, fn, 6, "thread create success.");
    return 0;
}

// Returns -1 when the pool is full, before or during the walk, or when the scan status is 2. It
// returns 0 when the walk reached the end of the table, whether or not a board was connected.
int OEMDEV_Scan() {
    const char* fn = "OEMDEV_Scan";
    // a full pool takes no frame: the HID list is left as it is, so that a
    // second board listed here does not raise the allowed board count
    if (DeviceScan_PoolFull()) return -1;
    int n = HID_ScanDevToList();
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 6, "find no hid dev");
        n = 0;
    }
    if (n > 0) {
        if (g_stCfgCommon.supportotherbrd == 1 && otherboardtype == 1) g_cPool.m_nTotalNum = 0;
        // Two listed devices raise the allowed count, so that the second can pass the limit check
        // in OEM_Scan. A dual mode that is already set is kept.
        if (n == 2) {
            g_nTotalConnectNum = 2;
            if (g_nDualMode == 0) g_nDualMode = 1;
            DebugLog(LOG_COM, fn, 6, "set dualmode %d, connectnum %d", g_nDualMode, g_nTotalConnectNum);
        }
    }
    if (n > g_nTotalConnectNum) {
        DebugLog(LOG_COM, fn, 6, "find hid num[%d] > allow connect num[%d]", n, g_nTotalConnectNum);
        n = g_nTotalConnectNum;
    }
    // every listed entry is probed while the pool has room, whichever its index
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i) {
        if (!HID_DevEntryWaits(i)) continue;
        // Tested again before each probe, because the probe before it may have filled the pool and
        // the scan status can change meanwhile.
        if (g_com_nDeviceScanStatus.load() == 2 || DeviceScan_PoolFull()) return -1;
        if (OEM_Scan(i) == 0) DeviceScan_Remember(-2, CONN_HID, i, -1);
    }
    return 0;
}
