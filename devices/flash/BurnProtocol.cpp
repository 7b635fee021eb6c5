// The FW and FU burn protocols: frames, exchanges, the connect operations
// they share, and the package writer of the FU protocol with its restart
// into the bootloader.
#include "devices/flash/BurnProtocol.h"

#include "store/Log.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/HidScan.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Builds fixed-layout request frames, writes them to an HID device and polls for the answer that
// matches, then uses these exchanges to write firmware package by package. FW requests run through
// FwExchange, or through a loop of their own for reads, and FU frames through FuExchange.
// FU_BurnData sits on top: start frame, a wait and a reconnect if the board restarts, the data
// packages, then the end frame. The atomics here carry result codes and progress besides the
// return values, and -1 in a result means that no outcome is stored yet.
std::atomic<int> g_com_nBurnResult{-1};
std::atomic<int> g_com_nConnectResult{-1};
std::atomic<int> g_com_nDisconnectResult{-1};
// Goes to 0 when the device is closed for the restart or after a bootloader disconnect, and back
// to 1 once the WB handshake after the restart has succeeded.
std::atomic<int> g_com_bBurnConnected{0};
// Grows by one for each package the board accepted. FU_BurnData does not reset it, so a new burn
// counts on from the value it finds.
std::atomic<int> g_com_nBurnedPkgNum{0};
std::atomic<int> g_com_bImDevRestart{0};
HIDDevice g_com_cBurnDev;
// Guards g_com_strlistHidDevName. It is not recursive: code that holds it must not call
// FW_DetectHidDevice_Start or COMMON_HID_Handshake, which lock it themselves.
std::mutex g_com_mtxHidList;

namespace {
// fmt must take an int and then a string, in that order: the byte count and the hex text. The
// buffer allows three characters for each byte of a report of HID_REPORT_MAX bytes.
void LogFrame(const char* fn, int level, const char* fmt, const uint8_t* p, int n) {
    char hex[HID_REPORT_MAX * 3 + 4];
    HID_HexText(p, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, level, fmt, n, hex);
}
// Low byte first: 300 becomes 2C 01 (300 % 256 = 44, 300 / 256 = 1). Values above 65535 lose their
// upper bits, so 65536 is written as 00 00.
void Put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v % 256);
    p[1] = static_cast<uint8_t>((v / 256) & 0xFF);
}
// Low byte first, through shifts, so the layout in the frame does not depend on the byte order of
// the host.
void Put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
bool TimedOut(int start) { return Pub_TickDiff(Pub_GetTickMs(), start) > FU_ANSWER_WAIT_MS; }

// Opens szPath on pDev and runs the HID handshake. 0, 1 open failed, 2 handshake failed.
int HandshakeOnPath(const char* szPath, HIDDevice* pDev, int nKind, const char* fn) {
    // The positive result of the open is handed on to the handshake as its length argument, so it
    // is more than a success flag.
    const int len = pDev->OpenHID(szPath, nKind);
    if (len <= 0) {
        pDev->CloseHID();
        DebugLog(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s) OK.", szPath);
    uint8_t proto = 0;
    if (HID_HandShake(pDev, &proto, len) != 0) {
        // Both failure paths close the device, so a caller that gets 1 or 2 can try again on the
        // same object without closing it first.
        pDev->CloseHID();
        DebugLog(LOG_COM, fn, 3, "hid handshake failed.");
        return 2;
    }
    DebugLog(LOG_COM, fn, 6, "hid handshake OK.");
    return 0;
}

// Writes one FW report and waits for its answer: first nFirstMs, then every
// nPollMs, at most 10 000 ms. 0 or 1.
int FwExchange(const char* fn, HIDDevice* pDev, int nCmd, const uint8_t* pPayload, int nLen, int nFirstMs,
               int nPollMs) {
    if (!pDev || !pPayload || nLen <= 0) return 1;
    // The request is built in full from FW_PAYLOAD_LEN payload bytes whatever nLen says; nLen just
    // limits how much of it is written. The payload buffer must therefore have its full size even
    // for a short write.
    uint8_t req[FW_REPORT_LEN];
    FW_MakeRequest(req, nCmd, pPayload);
    const int n = pDev->WriteHID(req, std::min(nLen, FW_REPORT_LEN));
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 3, "   write failed.");
        return 1;
    }
    LogFrame(fn, 7, "write[%d](%s)", req, n);
    const int start = Pub_GetTickMs();
    bool first = true;
    while (!TimedOut(start)) {
        // The sleep comes before the first read, so nFirstMs is the least time an exchange takes
        // even when the board answers at once. It counts towards the time limit.
        Pub_Sleep(first ? nFirstMs : nPollMs);
        first = false;
        uint8_t ans[HID_REPORT_MAX] = {0};
        // touches and heart beats of a board in use stay for its read thread
        const int got = pDev->ReadHIDAnswer(
            ans, FW_REPORT_LEN, [nCmd](const uint8_t* p, int m) { return FW_IsAnswer(p, m, nCmd); },
            FU_ANSWER_WAIT_MS - Pub_TickDiff(Pub_GetTickMs(), start));
        if (got <= 0) {
            Pub_Sleep(1);
            continue;
        }
        LogFrame(fn, 7, "return [%d](%s)", ans, got);
        // The answer is checked again outside the filter, and a report that fails goes back to
        // waiting. An answer with the right command but other bytes at 2 to 4 does not end the
        // exchange, so it shows up as a timeout.
        if (FW_IsAnswer(ans, got, nCmd)) return 0;
    }
    return 1;
}

// Writes one FU frame and waits up to 10 000 ms for its answer. 0 (code in
// *pCode, answer in pAns) or 1.
int FuExchange(const char* fn, HIDDevice* pDev, const uint8_t* req, bool bWaitRead, uint8_t* pAns, int* pCode) {
    // FU frames go out as 64 bytes, so req must point to a full frame even where its tail is zero.
    const int n = pDev->WriteHID(req, 64);
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 3, "   write failed.");
        return 1;
    }
    LogFrame(fn, 7, "write[%d](%s)", req, n);
    const int start = Pub_GetTickMs();
    while (!TimedOut(start)) {
        uint8_t ans[HID_REPORT_MAX] = {0};
        int scratch = 0;
        // With bWaitRead the read may block for the rest of the time limit. Without it the read
        // gets a wait of 0 and the loop polls with 1 ms sleeps, which is how FU_Burn picks up the
        // answers to data packages.
        const int got = pDev->ReadHIDAnswer(
            ans, 64,
            [req, pAns, &scratch](const uint8_t* p, int m) { return FU_MatchAnswer(req, p, m, &scratch) && (!pAns || m >= 64); },
            bWaitRead ? FU_ANSWER_WAIT_MS - Pub_TickDiff(Pub_GetTickMs(), start) : 0);
        if (got <= 0) {
            Pub_Sleep(1);
            continue;
        }
        LogFrame(fn, 7, "return [%d](%s)", ans, got);
        int code = 0;
        // a read answer cut before its package bytes is not the package
        if (FU_MatchAnswer(req, ans, got, &code) && (!pAns || got >= 64)) {
            // A return of 0 says that the board answered, not that it agreed. Callers have to test
            // the code as well.
            if (pCode) *pCode = code;
            if (pAns) memcpy(pAns, ans, 64);
            return 0;
        }
    }
    return 1;
}

// The restart of a board into its bootloader after a burn start answered 1:
// waits for the board to come back and opens it again. 0, or a connect code
// (also stored as the connect result).
int FuWaitForRestart(HIDDevice* pDev, int bImDev) {
    const char* fn = "FU_BurnData";
    // the board comes back on its own path; index 0 of the list may be another board
    std::string ownPath = pDev->IsOpen() ? std::string(pDev->Path()) : std::string();
    // The path has to be copied before this close, as the search below identifies the board by it.
    // The connected flag stays 0 until FU_BurnData has finished its WB handshake.
    pDev->CloseHID();
    g_com_bBurnConnected = 0;
    Pub_Sleep(5000);
    const int start = Pub_GetTickMs();
    bool seen = false;
    // The 20 000 ms start after the 5000 ms pause and are tested between rounds. A round that
    // begins just before the limit still runs its 3000 ms pause and its handshake to the end.
    while (Pub_TickDiff(Pub_GetTickMs(), start) <= 20000) {
        Pub_Sleep(60);
        g_com_nConnectResult = -1;
        if (bImDev == 0) {
            std::string target;
            {
                std::lock_guard<std::mutex> g(g_com_mtxHidList);
                g_com_strlistHidDevName = HID_FindAllDevice();
                const auto& list = g_com_strlistHidDevName;
                // Without a known path the first board found is taken. With one, a list that holds
                // other boards but not this path leaves target empty and the search goes on, so
                // the firmware does not go to a neighbouring board.
                if (ownPath.empty()) {
                    if (!list.empty()) target = list[0];
                } else if (std::find(list.begin(), list.end(), ownPath) != list.end()) {
                    target = ownPath;
                }
            }
            if (target.empty()) continue;
            DebugLog(LOG_COM, fn, 6, "  FW_DetectHidDevice_Start OK");
            seen = true;
            Pub_Sleep(3000);
            int rc = 0;
            {
                std::lock_guard<std::mutex> g(g_com_mtxHidList);
                // The list lock is held during this handshake. HandshakeOnPath does not lock,
                // whereas COMMON_HID_Handshake would lock the same mutex a second time here.
                rc = HandshakeOnPath(target.c_str(), pDev, HIDKIND_BOARD, "COMMON_HID_Handshake");
            }
            if (rc == 0) {
                DebugLog(LOG_COM, fn, 6, "  Bootloader COMMON_HID_Handshake OK");
                return 0;
            }
        } else {
            (void)HID_FindAllDevice();
            // For a receiver the returned list is dropped and this flag decides whether the device
            // is back; its path is then asked for separately.
            if (g_com_bIsImDevExists != 1) continue;
            seen = true;
            Pub_Sleep(3000);
            const std::string path = HID_ImDevPath();
            if (IM_HID_Handshake(path.c_str(), pDev) == 0) {
                DebugLog(LOG_COM, fn, 3, "Open (%s) success.", path.c_str());
                return 0;
            }
        }
    }
    // A device that came back but failed each handshake is reported differently from one that did
    // not appear in the search at all.
    if (seen) {
        DebugLog(LOG_COM, fn, 3, "  Bootloader COMMON_HID_Handshake failed");
        g_com_nConnectResult = BURN_HID_HANDSHAKE_FAILED;
        return BURN_HID_HANDSHAKE_FAILED;
    }
    DebugLog(LOG_COM, fn, 3, "  FW_DetectHidDevice_Start failed");
    g_com_nConnectResult = BURN_HID_DETECT_FAILED;
    return BURN_HID_DETECT_FAILED;
}
}  // namespace

// ---------------------------------------------------------------- frames

void FW_MakeRequest(uint8_t aOut[FW_REPORT_LEN], int nCmd, const uint8_t* pPayload60) {
    // Clearing first means that a null payload gives a request with zeros after its four head
    // bytes.
    memset(aOut, 0, FW_REPORT_LEN);
    aOut[0] = 0x02;
    aOut[1] = static_cast<uint8_t>(nCmd);
    aOut[2] = 0x01;
    aOut[3] = 0x00;
    if (pPayload60) memcpy(aOut + 4, pPayload60, FW_PAYLOAD_LEN);
}

// At least 5 bytes are needed because byte 4 is tested too. The command byte ties the answer to
// its request, but nothing here tells two requests with the same command apart.
bool FW_IsAnswer(const uint8_t* p, int n, int nCmd) {
    return p && n >= 5 && p[0] == 0x02 && p[1] == static_cast<uint8_t>(nCmd) && p[2] == 0x08 && p[3] == 0x00 &&
           p[4] == 0x00;
}

// Returns 0 with the data copied, -2 when the board reports an empty package (index bytes FF FF),
// and 1 for anything that is not the answer to this type and index. Index bytes 2C 01 read as 44 +
// 256 * 1 = 300. Since FF FF is taken first, index 65535 cannot be read as a package.
int FW_DecodeReadAnswer(const uint8_t* p, int n, int nType, int nPkgIndex, uint8_t aData[FW_PKG_DATA_LEN]) {
    if (!FW_IsAnswer(p, n, FWCMD_READ_PKG) || n < 8 + FW_PKG_DATA_LEN) return 1;
    if (p[5] != static_cast<uint8_t>(nType)) return 1;
    if (p[6] == 0xFF && p[7] == 0xFF) return -2;
    // an answer to another package (a late one) is not this package's data
    if (p[6] + 256 * p[7] != nPkgIndex) return 1;
    if (aData) memcpy(aData, p + 8, FW_PKG_DATA_LEN);
    return 0;
}

// Start and end frames differ in the kind byte alone. The area fills bytes 5 to 8 and the size
// bytes 9 to 12, so the 13 bytes that FU_MatchAnswer compares cover both.
void FU_MakeStartEnd(uint8_t a[64], int nKind, uint32_t nArea, uint32_t nTotalSize) {
    memset(a, 0, 64);
    a[0] = 0x80;
    a[1] = 0xFF;
    a[2] = static_cast<uint8_t>(nKind);
    a[3] = 0x01;
    a[4] = FU_PKG_LEN;
    Put32(a + 5, nArea);
    Put32(a + 9, nTotalSize);
}

// The index takes bytes 3 to 6 and the head ends at byte 8. The package starts at byte 32, the
// number byte 7 carries as 0x20; bytes 9 to 31 stay zero. pData32 must hold FU_PKG_LEN bytes.
void FU_MakeData(uint8_t a[64], uint32_t nPkgIndex, const uint8_t* pData32) {
    memset(a, 0, 64);
    a[0] = 0x80;
    a[1] = 0xFF;
    a[2] = FUFRAME_DATA;
    Put32(a + 3, nPkgIndex);
    a[7] = 0x20;
    a[8] = FU_PKG_LEN;
    if (pData32) memcpy(a + 32, pData32, FU_PKG_LEN);
}

void FU_MakeRead(uint8_t a[64], uint32_t nArea, uint32_t nPkgIndex) {
    memset(a, 0, 64);
    a[0] = 0x80;
    a[1] = 0xFF;
    a[2] = FUFRAME_READ;
    Put32(a + 3, nArea);
    Put32(a + 7, nPkgIndex);
    a[11] = 0x20;
    a[12] = FU_PKG_LEN;
}

// An FU answer repeats the head of its request and puts the return code right behind it: at byte 9
// for a data frame, at byte 13 for the others. So at least 10 or 14 bytes are needed. As the head
// holds the package index, a late answer to package 4 does not pass for package 5, but one to an
// earlier try of package 5 does.
bool FU_MatchAnswer(const uint8_t* req, const uint8_t* ans, int n, int* pCode) {
    if (!req || !ans) return false;
    const int head = req[2] == FUFRAME_DATA ? 9 : 13;
    if (n <= head || memcmp(req, ans, static_cast<size_t>(head)) != 0) return false;
    if (pCode) *pCode = ans[head];
    return true;
}

// Indexes outside sets 0 to 1 and areas 0 to 2 give 0 instead of reading past the table.
uint32_t FU_AreaId(int nSet, int nArea) {
    if (nSet < 0 || nSet > 1 || nArea < 0 || nArea > 2) return 0;
    return g_anHidFwVersionWord[nSet][nArea].load();
}

// ---------------------------------------------------------------- FW exchanges

int FW_HID_DataWrite(HIDDevice* pDev, int nCmd, const uint8_t* pPayload60, int nLen) {
    return FwExchange("FW_HID_DataWrite", pDev, nCmd, pPayload60, nLen, 80, 80);
}

int FW_HID_DataEasyWrite(HIDDevice* pDev, int nCmd, const uint8_t* pPayload60, int nLen, int nDelayMs) {
    return FwExchange("FW_HID_DataEasyWrite", pDev, nCmd, pPayload60, nLen, nDelayMs, 2);
}

int FW_HID_DataRead(HIDDevice* pDev, int nCmd, int nPkgIndex, int nType, uint8_t* pOut50, int nLen, int nPollMs) {
    const char* fn = "FW_HID_DataRead";
    if (!pDev || !pOut50 || nLen <= 0) return 1;
    // Type in byte 0 and index in bytes 1 and 2 of the payload. The answer has the same three
    // values at bytes 5 to 7, which is what FW_DecodeReadAnswer compares.
    uint8_t payload[FW_PAYLOAD_LEN] = {0};
    payload[0] = static_cast<uint8_t>(nType);
    Put16(payload + 1, nPkgIndex);
    uint8_t req[FW_REPORT_LEN];
    FW_MakeRequest(req, nCmd, payload);
    const int n = pDev->WriteHID(req, std::min(nLen, FW_REPORT_LEN));
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 3, "write failed");
        return 1;
    }
    LogFrame(fn, 7, "write [%d](%s)", req, n);
    const int start = Pub_GetTickMs();
    while (!TimedOut(start)) {
        Pub_Sleep(nPollMs);
        uint8_t ans[HID_REPORT_MAX] = {0};
        uint8_t scratch[FW_PKG_DATA_LEN];
        // The filter decodes into scratch and lets both a good package and an empty one (-2)
        // through. pOut50 is filled by the second decode alone, so it stays untouched on -2, on a
        // timeout and on a failed write.
        const int got = pDev->ReadHIDAnswer(
            ans, FW_REPORT_LEN,
            [&](const uint8_t* p, int m) { return FW_DecodeReadAnswer(p, m, nType, nPkgIndex, scratch) != 1; },
            FU_ANSWER_WAIT_MS - Pub_TickDiff(Pub_GetTickMs(), start));
        if (got <= 0) continue;
        LogFrame(fn, 7, "return [%d](%s)", ans, got);
        const int rc = FW_DecodeReadAnswer(ans, got, nType, nPkgIndex, pOut50);
        if (rc == -2) {
            DebugLog(LOG_COM, fn, 6, " read empty data (PkgIndex:FF FF)");
            return -2;
        }
        if (rc == 0) return 0;
    }
    return 1;
}

int FW_Write_UpgradeCmd(HIDDevice* pDev, int nType, int nPkgNum, int nLen) {
    const char* fn = "FW_Write_UpgradeCmd";
    if (!pDev || nType <= 0 || nPkgNum <= 0 || nLen <= 0) return 1;
    uint8_t payload[FW_PAYLOAD_LEN] = {0};
    payload[0] = static_cast<uint8_t>(nType);
    Put16(payload + 1, nPkgNum);
    // The first look for an answer comes after 2000 ms, the later ones every 2 ms.
    if (FW_HID_DataEasyWrite(pDev, FWCMD_UPGRADE, payload, nLen, 2000) != 0) {
        DebugLog(LOG_COM, fn, 3, "   write upgrade cmd failed");
        return 1;
    }
    DebugLog(LOG_COM, fn, 3, "   write upgrade cmd OK");
    return 0;
}

int FW_FlashWriteCmd(HIDDevice* pDev, int nLen) {
    if (!pDev) return BURN_INVALID;
    // The command has no arguments, yet a zero payload is passed because FwExchange refuses a null
    // one.
    const uint8_t payload[FW_PAYLOAD_LEN] = {0};
    if (FW_HID_DataWrite(pDev, FWCMD_FLASH_WRITE, payload, nLen) != 0) {
        DebugLog(LOG_COM, "FW_FlashWriteCmd", 3, "   Flash write command failed");
        return BURN_WRITE_FLASH_FAILED;
    }
    return 0;
}

// Works on the shared g_com_cBurnDev, not on a device of the caller. If the board does not answer,
// the device stays open and the connected flag keeps its value, so the disconnect can be tried
// again.
int FW_BootloaderDisconnect(int nMode) {
    const char* fn = "FW_BootloaderDisconnect";
    g_com_nDisconnectResult = -1;
    uint8_t payload[FW_PAYLOAD_LEN] = {0};
    payload[0] = static_cast<uint8_t>(nMode);
    if (FW_HID_DataWrite(&g_com_cBurnDev, FWCMD_BOOT_DISCONNECT, payload, FW_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, fn, 3, "   Bootloader disconnect failure");
        g_com_nDisconnectResult = BURN_BOOT_DISCONNECT_FAILED;
        return BURN_BOOT_DISCONNECT_FAILED;
    }
    if (g_com_cBurnDev.IsOpen()) g_com_cBurnDev.CloseHID();
    g_com_bBurnConnected = 0;
    g_com_nDisconnectResult = 0;
    return 0;
}

// ---------------------------------------------------------------- connect operations

int FW_DetectHidDevice_Start() {
    const char* fn = "FW_DetectHidDevice_Start";
    std::lock_guard<std::mutex> g(g_com_mtxHidList);
    g_com_strlistHidDevName = HID_FindAllDevice();
    if (g_com_strlistHidDevName.empty()) {
        DebugLog(LOG_COM, fn, 6, "find no hid dev");
        return 1;
    }
    if (g_com_strlistHidDevName.size() > 1) DebugLog(LOG_COM, fn, 6, "only one hid in burn mode");
    // entry 0 takes the first board unless another open device holds it
    HIDDEVINFO& e = g_com_stHidDevInfo[0];
    // An entry marked open keeps its path, as it belongs to a device in use. The function still
    // returns 0 then, so success means that a board was found, not that entry 0 names it.
    if (e.flag.load() != HIDDEV_OPEN) {
        memset(e.path, 0, sizeof(e.path));
        snprintf(e.path, sizeof(e.path), "%s", g_com_strlistHidDevName[0].c_str());
    }
    return 0;
}

// Returns -1 for a null device, 1 for an empty list, a bad index or a failed open, and 2 for a
// failed handshake. The list must have been filled before, for example by
// FW_DetectHidDevice_Start.
int COMMON_HID_Handshake(int nIndex, HIDDevice* pDev) {
    const char* fn = "COMMON_HID_Handshake";
    if (!pDev) return -1;
    std::string path;
    {
        std::lock_guard<std::mutex> g(g_com_mtxHidList);
        if (g_com_strlistHidDevName.empty()) {
            DebugLog(LOG_COM, fn, 3, "   no hid dev");
            return 1;
        }
        DebugLog(LOG_COM, fn, 6, "g_com_strlistHidDevName, size(%d)", static_cast<int>(g_com_strlistHidDevName.size()));
        if (nIndex < 0 || nIndex >= static_cast<int>(g_com_strlistHidDevName.size())) return 1;
        // The path is copied so that the lock can be released before the open and the handshake. A
        // new search may replace the list meanwhile without harm to this string.
        path = g_com_strlistHidDevName[static_cast<size_t>(nIndex)];
    }
    return HandshakeOnPath(path.c_str(), pDev, HIDKIND_BOARD, fn);
}

int COMMON_HID_HandshakePath(const char* szPath, HIDDevice* pDev) {
    if (!pDev) return -1;
    if (!szPath) return 1;
    return HandshakeOnPath(szPath, pDev, HIDKIND_BOARD, "COMMON_HID_Handshake");
}

int IM_HID_Handshake(const char* szPath, HIDDevice* pDev) {
    if (!pDev) return -1;
    if (!szPath) return 1;
    return HandshakeOnPath(szPath, pDev, HIDKIND_RECEIVER, "IM_HID_Handshake");
}

int FW_WB_HandShake(HIDDevice* pDev, uint8_t* pMode, char* szVersion, int nLen, int bImDev) {
    const char* fn = "FW_WB_HandShake";
    if (!pDev || !szVersion || !pMode) return 1;
    uint8_t a[HID_REPORT_MAX] = {0};
    if (COM_WB_HandShake(pDev, nLen, a, bImDev ? 1 : 0) != 0) {
        DebugLog(LOG_COM, fn, 3, "wb handshake failed");
        return 1;
    }
    *pMode = a[2];
    // A zero here makes the call fail although the handshake itself was answered. The mode has
    // been stored by then, but szVersion is left untouched.
    if (a[17] == 0) {
        DebugLog(LOG_COM, fn, 3, "   old burn protocol");
        return 1;
    }
    // szVersion must have room for 30 bytes. The text takes 24: eight pairs of hex digits, seven
    // dots and the closing zero.
    snprintf(szVersion, 30, "%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X", a[3], a[4], a[5], a[6], a[7], a[8], a[9],
             a[10]);
    DebugLog(LOG_COM, fn, 6, "OK");
    return 0;
}

// ---------------------------------------------------------------- FU frames

int FU_BurnStart(HIDDevice* pDev, int nOne, int nPkgLen, uint32_t nArea, int nTotalSize, int* pCode) {
    // nPkgLen is checked but not sent; the frame carries FU_PKG_LEN. A return code of 1 in *pCode
    // tells FU_BurnData that the board restarts into its bootloader.
    if (!pDev || !pCode || nTotalSize <= 0 || nPkgLen <= 0) return 1;
    (void)nOne;
    uint8_t req[64];
    FU_MakeStartEnd(req, FUFRAME_START, nArea, static_cast<uint32_t>(nTotalSize));
    return FuExchange("FU_BurnStart", pDev, req, true, nullptr, pCode);
}

// nDataLen does not shorten the package: FU_PKG_LEN bytes are read from pData32 for any length but
// 0, which is refused. A short last package must be padded by the caller.
int FU_Burn(HIDDevice* pDev, uint32_t nPkgIndex, int nOffset, int nDataLen, const uint8_t* pData32, int* pCode) {
    if (!pDev || !pData32 || !pCode || nDataLen == 0) return 1;
    (void)nOffset;
    uint8_t req[64];
    FU_MakeData(req, nPkgIndex, pData32);
    return FuExchange("FU_Burn", pDev, req, false, nullptr, pCode);
}

int FU_BurnEnd(HIDDevice* pDev, int nOne, int nPkgLen, uint32_t nArea, int nTotalSize, int* pCode) {
    if (!pDev || !pCode) return 1;
    (void)nOne;
    (void)nPkgLen;
    uint8_t req[64];
    FU_MakeStartEnd(req, FUFRAME_END, nArea, static_cast<uint32_t>(nTotalSize));
    return FuExchange("FU_BurnEnd", pDev, req, true, nullptr, pCode);
}

int FU_ReadFlash_Std(HIDDevice* pDev, uint32_t nArea, uint32_t nPkgIndex, int nOffset, int nDataLen, uint8_t* pOut32,
                     int* pCode) {
    if (!pDev || !pOut32 || !pCode) return 1;
    (void)nOffset;
    (void)nDataLen;
    uint8_t req[64], ans[64];
    FU_MakeRead(req, nArea, nPkgIndex);
    if (FuExchange("FU_ReadFlash_Std", pDev, req, true, ans, pCode) != 0) return 1;
    // With a return code other than 0 the function still returns 0 but leaves pOut32 as it was, so
    // both results must be tested before the data is used.
    if (*pCode == 0) memcpy(pOut32, ans + 32, FU_PKG_LEN);
    return 0;
}

// pData must hold nPkgNum * FU_PKG_LEN bytes. Failures of the burn steps go to g_com_nBurnResult
// and reconnect failures to g_com_nConnectResult; a driver version of -1 posts a signal and sets
// neither. On success 0 is returned and g_com_nBurnResult is not written, so the caller has to
// record it.
int FU_BurnData(HIDDevice* pDev, const uint8_t* pData, uint32_t nArea, int nTotalSize, int nPkgNum, int bImDev) {
    const char* fn = "FU_BurnData";
    if (!pDev || !pData || nPkgNum < 0) {
        g_com_nBurnResult = BURN_INVALID;
        return BURN_INVALID;
    }
    if (HID_GetInFwDrvVersion(pDev) == -1) {
        g_cPubCom.PostSignalDriverVersionIncorrect();
        return BURN_INVALID;
    }
    int code = 0;
    if (FU_BurnStart(pDev, 1, FU_PKG_LEN, nArea, nTotalSize, &code) != 0) {
        DebugLog(LOG_COM, fn, 3, "   FU_BurnStart failed");
        g_com_nBurnResult = BURN_FU_START_FAILED;
        return BURN_FU_START_FAILED;
    }
    if (code == 1) {
        // pDev is closed and opened again in here. On failure it is left closed, and the connect
        // result has already been set.
        const int rc = FuWaitForRestart(pDev, bImDev);
        if (rc != 0) return rc;
        uint8_t mode = 0;
        char version[32] = {0};
        if (FW_WB_HandShake(pDev, &mode, version, FW_REPORT_LEN, bImDev) != 0) {
            DebugLog(LOG_COM, fn, 3, " FW_WB_HandShake failed");
            g_com_nConnectResult = BURN_WB_HANDSHAKE_FAILED;
            return BURN_WB_HANDSHAKE_FAILED;
        }
        DebugLog(LOG_COM, fn, 6, "  FW_WB_HandShake OK");
        g_com_bBurnConnected = 1;
        if (HID_GetInFwDrvVersion(pDev) == -1) {
            g_cPubCom.PostSignalDriverVersionIncorrect();
            return BURN_INVALID;
        }
        // The first start was answered before the restart, so the bootloader needs a start frame
        // of its own. A second answer of 1 ends the burn, which keeps a board that restarts each
        // time from looping here.
        if (FU_BurnStart(pDev, 1, FU_PKG_LEN, nArea, nTotalSize, &code) != 0) {
            DebugLog(LOG_COM, fn, 3, "   FU_BurnStart failed");
            g_com_nBurnResult = BURN_FU_START_FAILED;
            return BURN_FU_START_FAILED;
        }
        if (code == 1) {
            g_com_nBurnResult = BURN_FU_RESTART_AGAIN;
            return BURN_FU_RESTART_AGAIN;
        }
    }
    for (int p = 0; p < nPkgNum; ++p) {
        // With 32-byte packages, package 3 starts at byte 3 * 32 = 96. The cast makes the product
        // a size_t, so it does not overflow an int on a large image.
        const uint8_t* pkg = pData + static_cast<size_t>(p) * FU_PKG_LEN;
        int nRet = 1, nRetCode = 0;
        // Up to five tries follow each other without a pause, both after silence and after a
        // refusal. Each silent try can take the full 10 000 ms, so one dead package may hold the
        // caller for about 50 seconds.
        for (int attempt = 1; attempt <= 5; ++attempt) {
            nRetCode = 0;
            nRet = FU_Burn(pDev, static_cast<uint32_t>(p), 32, FU_PKG_LEN, pkg, &nRetCode);
            if (nRet == 0 && nRetCode == 0) break;
            if (nRet != 0)
                DebugLog(LOG_COM, fn, 3, "   FU_Burn error, PkgIndex:%d error, nRet:%d", p, nRet);
            else
                DebugLog(LOG_COM, fn, 3, "   FU_Burn OK but retuncode error, PkgIndex:%d error, nRetCode:%d", p,
                         nRetCode);
        }
        // Both values come from the last try, so the reported result tells whether that one went
        // unanswered or was refused, whatever the earlier tries met.
        if (nRet != 0) {
            DebugLog(LOG_COM, fn, 3, "   FU_Burn error, PkgIndex:%d error, nRet:%d", p, nRet);
            g_com_nBurnResult = BURN_FU_PKG_NO_ANSWER;
            return BURN_FU_PKG_NO_ANSWER;
        }
        if (nRetCode != 0) {
            DebugLog(LOG_COM, fn, 3, "   FU_Burn OK but retuncode error, PkgIndex:%d error, nRetCode:%d", p, nRetCode);
            g_com_nBurnResult = BURN_FU_PKG_REFUSED;
            return BURN_FU_PKG_REFUSED;
        }
        ++g_com_nBurnedPkgNum;
    }
    DebugLog(LOG_COM, fn, 3, "   will send burn end command");
    code = 0;
    // The end frame repeats the area and total size of the start frame and is sent once, without
    // the retries the packages get.
    const int nRet = FU_BurnEnd(pDev, 1, FU_PKG_LEN, nArea, nTotalSize, &code);
    if (nRet != 0) {
        DebugLog(LOG_COM, fn, 3, "   FU_BurnEnd error, nRet:%d", nRet);
        g_com_nBurnResult = BURN_FU_END_NO_ANSWER;
        return BURN_FU_END_NO_ANSWER;
    }
    if (code != 0) {
        DebugLog(LOG_COM, fn, 3, "   FU_BurnEnd OK but retuncode error, nRetCode:%d", code);
        g_com_nBurnResult = BURN_FU_END_REFUSED;
        return BURN_FU_END_REFUSED;
    }
    return 0;
}
