// Burn jobs of standard-module boards over the FW and FU protocols.
#include "boardservices/BurnSequences.h"

#include "store/Log.h"
#include "devices/flash/StdModFlash.h"
#include "devices/HidCommands.h"
#include "boardservices/CentralCtrl.h"
#include "devices/HidScan.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubUtil.h"
#include "pipeline/BoardWake.h"

#include <algorithm>
#include <cstring>
#include <map>

// Progress totals shared by the FW and FU jobs. FW_GetTotalPkgNum or FU_GetTotalPkgNum fills them
// before the first package goes out, with 0 for a part that is not in the job.
// FW_WriteConfigToDevice then uses the application and general counts as offsets for its progress
// number.
std::atomic<int> nTotalPkgNum{0};
std::atomic<int> nAppTotalPkgNum{0};
std::atomic<int> nGenCfgTotalPkgNum{0};
std::atomic<int> nSpecCfgTotalPkgNum{0};
// FU_BurnToDevice uses this device for an integrated-machine board. The other jobs here run on
// g_com_cBurnDev.
HIDDevice g_com_cIMCentralCtrlHid;

namespace {
// Byte offsets into BOARDINFO, which is read here as a raw image. The extra parameters have 32
// bytes of room (248 to 279), the package count takes the four bytes 280 to 283, and the package
// data follows at 284. A change to the struct's layout must keep these three in step.
const size_t kExtraGenParmOfs = 248;
const size_t kCfgPkgNumOfs = 280;
const size_t kCfgPkgDataOfs = 284;

// Stores a value from 0 to 65535 low byte first: 300 becomes 2C 01, since 300 % 256 = 44 and 300 /
// 256 = 1. Higher bits are dropped.
void Put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v % 256);
    p[1] = static_cast<uint8_t>((v / 256) & 0xFF);
}

// Stores the code in the polled result and hands it back, so the caller's return value and the
// FW_Get...Result functions agree. Despite the name it also ends successful runs, with code 0.
int Fail(std::atomic<int>& result, int code) {
    result = code;
    return code;
}

// Packages written by a job, kept for the read-back: (type, index) -> data.
using WRITTEN = std::map<std::pair<int, int>, std::vector<uint8_t>>;

// Waits up to 20 000 ms for the board to be listed again on its own path
// (any board when the path is unknown), opens it and runs both handshakes.
// 0 with the mode byte in *pMode, or 1 when it never came back.
int WaitBoardBack(HIDDevice* pDev, const std::string& ownPath, int bImDev, uint8_t* pMode, char* szVersion) {
    const char* fn = "WaitBoardBack";
    // The handle from before the restart is given up first; a new one is opened below on the path
    // found by the scan. On success the device stays open for the caller's read-back, and the
    // caller closes it.
    pDev->CloseHID();
    const int start = Pub_GetTickMs();
    // The limit is tested at the start of a round, so a handshake begun just before 20 000 ms may
    // still finish after it and count as success.
    while (Pub_TickDiff(Pub_GetTickMs(), start) <= BURN_RESTART_WAIT_MS) {
        Pub_Sleep(60);
        std::string target;
        if (bImDev) {
            (void)HID_FindAllDevice();
            // The list returned by the scan is dropped here; the integrated machine is recognised
            // by its own flag and path, not by a place in the shared list.
            if (g_com_bIsImDevExists == 1) target = HID_ImDevPath();
        } else {
            // The lock covers replacing the shared list and searching it. The path found is copied
            // into target, so the slow handshakes below run without holding the lock.
            std::lock_guard<std::mutex> g(g_com_mtxHidList);
            g_com_strlistHidDevName = HID_FindAllDevice();
            const auto& list = g_com_strlistHidDevName;
            if (ownPath.empty()) {
                if (!list.empty()) target = list[0];
            } else if (std::find(list.begin(), list.end(), ownPath) != list.end()) {
                target = ownPath;
            }
        }
        if (target.empty()) continue;
        const int rc = bImDev ? IM_HID_Handshake(target.c_str(), pDev) : COMMON_HID_HandshakePath(target.c_str(), pDev);
        if (rc != 0) continue;
        char version[32] = {0};
        char* pVersion = szVersion ? szVersion : version;
        // A board can be listed and opened before it answers this handshake. That is not yet a
        // failure: the device is closed and the next round tries again until the time is up.
        if (FW_WB_HandShake(pDev, pMode, pVersion, FW_REPORT_LEN, bImDev) != 0) {
            pDev->CloseHID();
            continue;
        }
        // the version tells which image the board runs now
        DebugLog(LOG_COM, fn, 6, "  board back, mode byte %02X, Firmwareversion:%s", *pMode, pVersion);
        return 0;
    }
    DebugLog(LOG_COM, fn, 3, "  board not back within %d ms", BURN_RESTART_WAIT_MS);
    return 1;
}

// After the final disconnect of an FW job: the board runs its application
// again and holds every package written. 0, 4, 10 or 11; the device is closed.
int FwConfirm(const std::string& ownPath, const WRITTEN& written) {
    const char* fn = "FW_ConfirmBurn";
    uint8_t mode = 0;
    // Mode FF is the bootloader, so a board that came back but still reports FF counts as not
    // restarted into its application. The mode is looked at only when the wait succeeded, because
    // it is not set otherwise.
    if (WaitBoardBack(&g_com_cBurnDev, ownPath, 0, &mode, nullptr) != 0 || mode == 0xFF) {
        DebugLog(LOG_COM, fn, 3, "   board not back in its application");
        g_com_cBurnDev.CloseHID();
        return BURN_BOOT_DISCONNECT_FAILED;
    }
    // An application-only job passes an empty map: its confirmation is just the board coming back
    // in application mode, as application packages are not read back.
    for (const auto& kv : written) {
        uint8_t d[FW_PKG_DATA_LEN] = {0};
        // The map key is (type, index) while the call takes the index first and the type second,
        // hence second before first.
        const int rc = FW_HID_DataRead(&g_com_cBurnDev, FWCMD_READ_PKG, kv.first.second, kv.first.first, d,
                                       FW_REPORT_LEN, 2);
        if (rc == 1) {
            DebugLog(LOG_COM, fn, 3, "   read back failed, type %d, PkgIndex:%d", kv.first.first, kv.first.second);
            g_com_cBurnDev.CloseHID();
            return BURN_READ_CONFIG_FAILED;
        }
        // -2 means the board reports the area as empty. It is tested apart from the data, because
        // an all-zero package could otherwise match the zeroed buffer and pass as written. The
        // stored vector must hold at least FW_PKG_DATA_LEN bytes for the compare.
        if (rc == -2 || memcmp(d, kv.second.data(), FW_PKG_DATA_LEN) != 0) {
            DebugLog(LOG_COM, fn, 3, "   read back differs, type %d, PkgIndex:%d", kv.first.first, kv.first.second);
            g_com_cBurnDev.CloseHID();
            return BURN_WRITE_FLASH_FAILED;
        }
    }
    DebugLog(LOG_COM, fn, 6, "   %d packages read back equal", static_cast<int>(written.size()));
    g_com_cBurnDev.CloseHID();
    return 0;
}

// After the firmware reset of an FU job: the board runs its application and
// holds each area image written (area id -> image). 0, 4, 10 or 11.
int FuConfirm(HIDDevice* pDev, const std::string& ownPath, int bImDev,
              const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& written) {
    const char* fn = "FU_ConfirmBurn";
    uint8_t mode = 0;
    if (WaitBoardBack(pDev, ownPath, bImDev, &mode, nullptr) != 0 || mode == 0xFF) {
        DebugLog(LOG_COM, fn, 3, "   board not back in its application");
        pDev->CloseHID();
        return BURN_BOOT_DISCONNECT_FAILED;
    }
    for (const auto& area : written) {
        // The division rounds down, so the images handed in must be whole packages; bytes after
        // the last full FU_PKG_LEN would not be compared.
        const int n = static_cast<int>(area.second.size() / FU_PKG_LEN);
        for (int p = 0; p < n; ++p) {
            uint8_t d[FU_PKG_LEN] = {0};
            int code = 0;
            // Two things have to be right: the exchange itself (return value 0) and the status the
            // board gives in code. Either one being nonzero ends the check as a failed read, not
            // as a difference.
            if (FU_ReadFlash_Std(pDev, area.first, static_cast<uint32_t>(p), 32, FU_PKG_LEN, d, &code) != 0 ||
                code != 0) {
                DebugLog(LOG_COM, fn, 3, "   read back failed, area %08X, PkgIndex:%d", area.first, p);
                pDev->CloseHID();
                return BURN_READ_CONFIG_FAILED;
            }
            if (memcmp(d, area.second.data() + static_cast<size_t>(p) * FU_PKG_LEN, FU_PKG_LEN) != 0) {
                DebugLog(LOG_COM, fn, 3, "   read back differs, area %08X, PkgIndex:%d", area.first, p);
                pDev->CloseHID();
                return BURN_WRITE_FLASH_FAILED;
            }
        }
    }
    pDev->CloseHID();
    return 0;
}

// Rounds up, so a started package counts as a full one: FW_APP_PKG_LEN + 1 bytes give 2 packages,
// exactly FW_APP_PKG_LEN bytes give 1. An empty image gives 0, which the writers refuse.
int FwAppPkgNum(size_t size) { return static_cast<int>((size + FW_APP_PKG_LEN - 1) / FW_APP_PKG_LEN); }
int FuAppPkgNum(size_t size) { return static_cast<int>((size + FU_PKG_LEN - 1) / FU_PKG_LEN); }
}  // namespace

// ---------------------------------------------------------------- BOARDINFO image fields

const uint8_t* BoardInfo_ExtraGenParm(const BOARDINFO& info) {
    return reinterpret_cast<const uint8_t*>(&info) + kExtraGenParmOfs;
}
// Returns the count as it stands in the image, which may be zero, negative or too large. The burn
// jobs check the range before they use it as a loop limit or a length. The copy by memcpy avoids
// reading an int through a byte pointer.
int BoardInfo_CfgPkgNum(const BOARDINFO& info) {
    int32_t n = 0;
    memcpy(&n, reinterpret_cast<const uint8_t*>(&info) + kCfgPkgNumOfs, 4);
    return n;
}
void BoardInfo_SetCfgPkgNum(BOARDINFO& info, int n) {
    const int32_t v = n;
    memcpy(reinterpret_cast<uint8_t*>(&info) + kCfgPkgNumOfs, &v, 4);
}
// The pointer leads into info itself, so it is valid no longer than that object. Package p starts
// p * FW_PKG_DATA_LEN bytes further in the FW protocol and p * FU_PKG_LEN bytes further in the FU
// protocol.
uint8_t* BoardInfo_CfgPkgData(BOARDINFO& info) { return reinterpret_cast<uint8_t*>(&info) + kCfgPkgDataOfs; }
const uint8_t* BoardInfo_CfgPkgData(const BOARDINFO& info) {
    return reinterpret_cast<const uint8_t*>(&info) + kCfgPkgDataOfs;
}

// ---------------------------------------------------------------- FW connect and disconnect

int FW_GetBurnResult() { return g_com_nBurnResult; }
int FW_GetConnectResult() { return g_com_nConnectResult; }
int FW_GetDisconnectResult() { return g_com_nDisconnectResult; }
int FW_GetBurnedPkgNum() { return g_com_nBurnedPkgNum; }

// Opens the first connection and, when the application is to be burnt, moves the board into its
// bootloader. It ends with 0 in three cases: the board is in the bootloader already, no
// application is selected, or the board came back in bootloader mode and accepted the bootloader
// handshake. In each of them g_com_bBurnConnected is set and g_com_cBurnDev stays open for the
// packages.
int FW_ConnectDev(char* szVersion, int nAppSelected) {
    const char* fn = "FW_ConnectDev";
    if (!szVersion) {
        DebugLog(LOG_COM, fn, 3, "invalid params");
        return Fail(g_com_nConnectResult, BURN_INVALID);
    }
    // -1 marks a connect that is still running; whoever polls FW_GetConnectResult sees it until a
    // final code replaces it.
    g_com_nConnectResult = -1;
    if (FW_DetectHidDevice_Start() != 0) {
        DebugLog(LOG_COM, fn, 3, "  FW_DetectHidDevice_Start failed");
        return Fail(g_com_nConnectResult, BURN_HID_DETECT_FAILED);
    }
    if (g_com_cBurnDev.IsOpen()) {
        g_com_cBurnDev.CloseHID();
        Pub_Sleep(60);
    }
    if (COMMON_HID_Handshake(0, &g_com_cBurnDev) != 0) {
        DebugLog(LOG_COM, fn, 3, "  App COMMON_HID_Handshake failed");
        return Fail(g_com_nConnectResult, BURN_HID_HANDSHAKE_FAILED);
    }
    DebugLog(LOG_COM, fn, 6, "  App COMMON_HID_Handshake OK");
    uint8_t mode = 0;
    if (FW_WB_HandShake(&g_com_cBurnDev, &mode, szVersion, FW_REPORT_LEN, 0) != 0) {
        DebugLog(LOG_COM, fn, 3, " FW_WB_HandShake failed");
        return Fail(g_com_nConnectResult, BURN_WB_HANDSHAKE_FAILED);
    }
    DebugLog(LOG_COM, fn, 6, "  FW_WB_HandShake OK");
    if (mode == 0xFF) {
        DebugLog(LOG_COM, fn, 6, " Bootloader mode already");
        g_com_bBurnConnected = 1;
        return Fail(g_com_nConnectResult, 0);
    }
    // The test is for exactly 1, not for nonzero. FW_BurnToDevice passes nBurnType & BURNTYPE_APP,
    // so that bit has to keep the value 1 or application jobs would skip the bootloader.
    if (nAppSelected != 1) {
        DebugLog(LOG_COM, fn, 6, "No need to switch to bootloader mode, App is not slected to burn");
        g_com_bBurnConnected = 1;
        return Fail(g_com_nConnectResult, 0);
    }
    const uint8_t zero[FW_PAYLOAD_LEN] = {0};
    if (FW_HID_DataWrite(&g_com_cBurnDev, FWCMD_BOOT_CONNECT, zero, FW_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, fn, 3, "   Bootloader connect failure");
        return Fail(g_com_nConnectResult, BURN_BOOT_CONNECT_FAILED);
    }
    DebugLog(LOG_COM, fn, 6, "   Bootloader connect OK");
    // the board restarts into its bootloader and comes back on its own port
    const std::string ownPath = g_com_cBurnDev.Path();
    // The path was copied just before, because the loop below looks for the same board by it. With
    // several boards attached, another one is not taken by mistake.
    g_com_cBurnDev.CloseHID();
    // This pause comes before start is taken, so it is not part of the 20 000 ms. A board that
    // never returns is therefore given up after about 25 seconds.
    Pub_Sleep(5000);
    const int start = Pub_GetTickMs();
    bool seen = false;
    while (Pub_TickDiff(Pub_GetTickMs(), start) <= BURN_RESTART_WAIT_MS) {
        Pub_Sleep(60);
        g_com_nConnectResult = -1;
        std::string target;
        {
            std::lock_guard<std::mutex> g(g_com_mtxHidList);
            g_com_strlistHidDevName = HID_FindAllDevice();
            const auto& list = g_com_strlistHidDevName;
            if (std::find(list.begin(), list.end(), ownPath) != list.end()) target = ownPath;
        }
        if (target.empty()) continue;
        DebugLog(LOG_COM, fn, 6, "  FW_DetectHidDevice_Start OK");
        // Remembers that the board was listed at least once. After the deadline this separates a
        // board that never came back (detection failed) from one that came back but refused the
        // handshake.
        seen = true;
        // The board is given 3 seconds after it is listed before it is opened. A round with a
        // failed handshake thus costs at least 3060 ms, which leaves at most 7 tries in the 20 000
        // ms.
        Pub_Sleep(3000);
        if (COMMON_HID_HandshakePath(target.c_str(), &g_com_cBurnDev) != 0) continue;
        DebugLog(LOG_COM, fn, 6, "  Bootloader COMMON_HID_Handshake OK");
        // From here on a failure ends the connect instead of starting another round: once the
        // device could be opened, a missing answer or a mode other than FF is taken as final.
        if (FW_WB_HandShake(&g_com_cBurnDev, &mode, szVersion, FW_REPORT_LEN, 0) != 0) {
            DebugLog(LOG_COM, fn, 3, " FW_WB_HandShake failed");
            return Fail(g_com_nConnectResult, BURN_WB_HANDSHAKE_FAILED);
        }
        if (mode != 0xFF) {
            DebugLog(LOG_COM, fn, 3, " Switch to Bootloader mode failed");
            return Fail(g_com_nConnectResult, BURN_SWITCH_BOOT_FAILED);
        }
        DebugLog(LOG_COM, fn, 6, " FW_WB_HandShake OK, Bootloader mode now");
        if (FW_HID_DataWrite(&g_com_cBurnDev, FWCMD_BOOT_HANDSHAKE, zero, FW_REPORT_LEN) != 0) {
            DebugLog(LOG_COM, fn, 3, "   Bootloader handshake failure");
            return Fail(g_com_nConnectResult, BURN_BOOT_HANDSHAKE_FAILED);
        }
        DebugLog(LOG_COM, fn, 6, "   Bootloader handshake OK");
        g_com_bBurnConnected = 1;
        return Fail(g_com_nConnectResult, 0);
    }
    if (seen) {
        DebugLog(LOG_COM, fn, 3, "  Bootloader COMMON_HID_Handshake failed");
        return Fail(g_com_nConnectResult, BURN_HID_HANDSHAKE_FAILED);
    }
    DebugLog(LOG_COM, fn, 3, "  FW_DetectHidDevice_Start failed");
    return Fail(g_com_nConnectResult, BURN_HID_DETECT_FAILED);
}

int FW_ConnectDevice(char* szVersion, BOARDINFO* pInfo) {
    const char* fn = "FW_ConnectDevice";
    if (!szVersion || !pInfo) {
        DebugLog(LOG_COM, fn, 3, "   invalid params");
        return Fail(g_com_nConnectResult, BURN_INVALID);
    }
    szVersion[0] = 0;
    // The 1 asks for the bootloader, so connecting this way restarts a board that is running its
    // application, even though only its configuration is read afterwards.
    const int rc = FW_ConnectDev(szVersion, 1);
    DebugLog(LOG_COM, fn, 6, "Firmwareversion:%s", szVersion);
    if (rc != 0) return rc;
    g_com_bBurnConnected = 1;
    // These reads serve the log; their data is not kept. On failure FW_CfgDataRequest has already
    // stored the detailed code for FW_GetConnectResult, which is why a plain 1 is enough as return
    // value here.
    if (FW_CfgDataRequest(FWCFG_GENERAL, FW_GENERAL_PKG_NUM) != 0 || FW_CfgDataRequest(FWCFG_SPECIAL, 3) != 0)
        return 1;
    // Cleared only after the reads above have passed, so on an earlier failure the caller's record
    // keeps its old content. From here on it holds what FW_GetFlashInfo put there, with zeros
    // elsewhere.
    memset(pInfo, 0, sizeof(*pInfo));
    if (FW_GetFlashInfo(&g_com_cBurnDev, pInfo) == 1) {
        DebugLog(LOG_COM, fn, 3, "   Get Config info from Flash failed");
        g_com_nConnectResult = BURN_READ_CONFIG_FAILED;
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "  Config read from flash:");
    DebugLog(LOG_COM, fn, 6, "      subtype:%s", pInfo->acSubType);
    DebugLog(LOG_COM, fn, 6, "      SN:%s", pInfo->szSerialNum);
    DebugLog(LOG_COM, fn, 6, "      bomno:%s", pInfo->acBomNo);
    DebugLog(LOG_COM, fn, 6, "      expresskey:%d", pInfo->nExpressKey);
    DebugLog(LOG_COM, fn, 6, "      leftHotkeyNum:%d", pInfo->nLeftHotkeyNum);
    DebugLog(LOG_COM, fn, 6, "      rightHotkeyNum:%d", pInfo->nRightHotkeyNum);
    DebugLog(LOG_COM, fn, 6, "      bottomHotkeyNum:%d", pInfo->nBottomHotkeyNum);
    DebugLog(LOG_COM, fn, 6, "      hotkeywidth:%d", pInfo->nHotkeyWidth);
    DebugLog(LOG_COM, fn, 6, "      hotkeyheight:%d", pInfo->nHotkeyHeight);
    DebugLog(LOG_COM, fn, 6, "      hotkeyinterval:%d", pInfo->nHotkeyInterval);
    g_com_nConnectResult = 0;
    return 0;
}

int FW_DisConnectDevice() { return FW_BootloaderDisconnect(0); }

// ---------------------------------------------------------------- FW packages

void FW_GetTotalPkgNum(int nBurnType, const std::vector<uint8_t>& app, const BOARDINFO& special) {
    // The three values in brackets are the masked bits, not yes or no: type 5 is logged as (4, 0,
    // 1).
    DebugLog(LOG_COM, "FW_GetTotalPkgNum", 6, "  nBurnType:%d, (Special, General, APP)(%d, %d, %d)", nBurnType,
             nBurnType & 4, nBurnType & 2, nBurnType & 1);
    const int a = FwAppPkgNum(app.size()), g = FW_GENERAL_PKG_NUM, s = BoardInfo_CfgPkgNum(special);
    DebugLog(LOG_COM, "FW_GetTotalPkgNum", 6, "  nAppTotalPkgNum:%d, nGenCfgTotalPkgNum:%d, nSpecCfgTotalPkgNum:%d", a,
             g, s);
    // A part that is not selected is stored as 0 although its size was logged above. The progress
    // offsets can therefore be added up without asking again which parts the job has.
    nAppTotalPkgNum = (nBurnType & BURNTYPE_APP) ? a : 0;
    nGenCfgTotalPkgNum = (nBurnType & BURNTYPE_GENERAL) ? g : 0;
    nSpecCfgTotalPkgNum = (nBurnType & BURNTYPE_SPECIAL) ? s : 0;
    nTotalPkgNum = nAppTotalPkgNum + nGenCfgTotalPkgNum + nSpecCfgTotalPkgNum;
}

int FW_WriteAppToDevice(const std::vector<uint8_t>& app) {
    const char* fn = "FW_WriteAppToDevice";
    const int n = FwAppPkgNum(app.size());
    DebugLog(LOG_COM, fn, 6, "AppData size:%d, totalPkgNum:%d", static_cast<int>(app.size()), n);
    // Checked before the upgrade command, so that an empty or oversized image does not make the
    // board expect packages. FW_BurnToDevice has made the same check; this one protects direct
    // callers.
    if (n <= 0 || n > FW_APP_PKG_MAX) return Fail(g_com_nBurnResult, BURN_INVALID);
    if (FW_Write_UpgradeCmd(&g_com_cBurnDev, FWCFG_APP, n, FW_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, fn, 6, "  upgrade cmd failed");
        return Fail(g_com_nBurnResult, BURN_UPGRADE_CMD_FAILED);
    }
    for (int p = 0; p < n; ++p) {
        // Package layout: byte 0 the type, bytes 1 and 2 the index with the low byte first, data
        // from byte 3. The buffer starts as zeros in each round, so the last, shorter piece of the
        // image is zero-padded, and the min keeps the copy from reading past the end of app.
        uint8_t payload[FW_PAYLOAD_LEN] = {0};
        payload[0] = FWCFG_APP;
        Put16(payload + 1, p);
        const size_t from = static_cast<size_t>(p) * FW_APP_PKG_LEN;
        memcpy(payload + 3, app.data() + from, std::min<size_t>(FW_APP_PKG_LEN, app.size() - from));
        if (FW_HID_DataEasyWrite(&g_com_cBurnDev, FWCMD_DATA_PKG, payload, FW_REPORT_LEN, 2) != 0) {
            DebugLog(LOG_COM, fn, 3, "   FW_HID_DataEasyWrite app info failure, PkgIndex:%d", p);
            return Fail(g_com_nBurnResult, BURN_DATA_PKG_FAILED);
        }
        g_com_nBurnedPkgNum = p + 1;
    }
    return 0;
}

// Appends one 50-byte block with up to three keys of 13 bytes, which fills bytes 0 to 38; the rest
// stays zero. Package 14 takes the first three slots whose nSeqNo is not 0, package 15 skips those
// and takes the next three. With used slots 0, 2, 5 and 7, package 14 carries 0, 2 and 5 and
// package 15 carries 7. Keys after the sixth are not sent.
int FW_SetHotkeyInfo(int nPkgIndex, std::vector<uint8_t>& list, const BOARDINFO& info, const KEYINFO& keys) {
    uint8_t buf[60] = {0};
    int k = 0, skipped = 0;
    for (int i = 0; i < 150 && k < 3; ++i) {
        // With no keys counted, board types below 8 get an empty block. From type 8 on the slots
        // are searched even when the total is 0.
        if (keys.nTotalNum == 0 && info.nBoardType < 8) break;
        if (keys.nSeqNo[i] == 0) continue;
        if (nPkgIndex == 15 && skipped < 3) {
            ++skipped;
            continue;
        }
        uint8_t* e = buf + 13 * k;
        // This number is the place within the block and starts at 0 again in package 15; it is not
        // the slot number or nSeqNo.
        e[0] = static_cast<uint8_t>(k);
        // The corners are sorted, so the smaller coordinates come first however the key was drawn:
        // X0 = 500 and X1 = 100 are sent as 100 and then, in bytes 5 and 6, 500.
        Put16(e + 1, std::min(keys.X0[i], keys.X1[i]));
        Put16(e + 3, std::min(keys.Y0[i], keys.Y1[i]));
        Put16(e + 5, std::max(keys.X0[i], keys.X1[i]));
        Put16(e + 7, std::max(keys.Y0[i], keys.Y1[i]));
        e[9] = keys.K0[i];
        e[10] = keys.K1[i];
        e[11] = keys.K3[i];
        e[12] = static_cast<uint8_t>(keys.nTotalNum & 0xFF);
        DebugLog(LOG_COM, "FW_SetHotkeyInfo", 7,
                 "PkgIndex(%d), ulIndex(%d), X0[%d],Y0[%d],X1[%d],Y1[%d],K0[%d],K1[%d],K3[%d],keynum[%d], "
                 "keysendednum[%d]",
                 nPkgIndex, i, keys.X0[i], keys.Y0[i], keys.X1[i], keys.Y1[i], keys.K0[i], keys.K1[i], keys.K3[i],
                 keys.nTotalNum, k);
        ++k;
    }
    list.insert(list.end(), buf, buf + 50);
    DebugLog(LOG_COM, "FW_SetHotkeyInfo", 6, "set key info OK.");
    return 0;
}

// Fills the data of package p, or returns false when that package is not to be sent. The writer
// and the read-back in FW_BurnToDevice both use it, so the expected data follows the written data
// by itself. The caller must supply 57 bytes, since that many are cleared even when the answer is
// false.
bool FW_ConfigPkgData(int p, int nType, const BOARDINFO& info, const KEYINFO& keys, uint8_t d[57]) {
    memset(d, 0, 57);
    if (nType == FWCFG_SPECIAL) {
        // The index becomes an offset into the record, so it is checked here before the copy.
        if (p < 0 || p >= FW_SPECIAL_PKG_MAX) return false;
        memcpy(d, BoardInfo_CfgPkgData(info) + static_cast<size_t>(p) * FW_PKG_DATA_LEN, FW_PKG_DATA_LEN);
        return true;
    }
    if (nType != FWCFG_GENERAL) return false;
    switch (p) {
    case 0: case 1: case 2: case 9: case 10: case 11: case 13: return false;
    case 3: memcpy(d, "VXOHID", 6); return true;
    case 4: memcpy(d, info.acSubType, 12); return true;
    case 5: memcpy(d, info.acBomNo, 15); return true;
    case 6:
        // A serial number that is not exactly 14 characters long is left out and the rest of the
        // configuration is still burnt. The strnlen stops at the end of the field when no
        // terminator is there, and the copy of 15 bytes includes the terminator.
        if (strnlen(info.szSerialNum, sizeof(info.szSerialNum)) != 14) return false;
        memcpy(d, info.szSerialNum, 15);
        return true;
    case 7: {
        const int32_t v[10] = {info.nExpressKey,  info.nLeftHotkeyNum, info.nRightHotkeyNum, info.nBottomHotkeyNum,
                               info.nHardkeyNum,  info.nHotkeyWidth,   info.nHotkeyHeight,   info.nHotkeyInterval,
                               info.nMaxPoints,   info.nMirroring};
        // The order of the array is the byte order of the package. One byte is sent per value, so
        // these fields carry 0 to 255.
        for (int i = 0; i < 10; ++i) d[i] = static_cast<uint8_t>(v[i]);
        return true;
    }
    case 8:
        Put16(d, info.nScrX0);
        Put16(d + 2, info.nScrY0);
        Put16(d + 4, info.nScrX1);
        Put16(d + 6, info.nScrY1);
        return true;
    case 12:
        d[0] = static_cast<uint8_t>(info.nSupportGes);
        Put16(d + 1, info.nGesStartY);
        Put16(d + 3, info.nGesEndY);
        return true;
    case 14: case 15: {
        std::vector<uint8_t> list;
        FW_SetHotkeyInfo(p, list, info, keys);
        memcpy(d, list.data(), 50);
        return true;
    }
    case 16: {
        // Limited to 0 to 32: a count of 40 copies 32 bytes and a count of -1 copies none. Without
        // the limit a large count would run into the package count at offset 280, and a negative
        // one would turn into a huge size.
        const int n = std::max(0, std::min(info.nExtraGenParmNum, 32));
        memcpy(d, BoardInfo_ExtraGenParm(info), static_cast<size_t>(n));
        return true;
    }
    default: return true;  // sent with zero data
    }
}

int FW_WriteConfigByPkg(HIDDevice* pDev, int p, int nType, const BOARDINFO& info, const KEYINFO& keys) {
    const char* fn = "FW_WriteConfigByPkg";
    if (!pDev) return BURN_INVALID;
    DebugLog(LOG_COM, fn, 6, "  PkgIndex:%d, nType:%d", p, nType);
    uint8_t payload[FW_PAYLOAD_LEN] = {0};
    payload[0] = static_cast<uint8_t>(nType);
    Put16(payload + 1, p);
    // The data goes behind the three header bytes, so the payload needs room for 3 + 57 = 60
    // bytes. A package that is left out returns 0 like a written one, and the caller simply goes
    // on to the next index.
    if (!FW_ConfigPkgData(p, nType, info, keys, payload + 3)) {
        if (nType == FWCFG_GENERAL && p == 6)
            DebugLog(LOG_COM, fn, 6, "  SN(%s) lenth(%d) incorrect", info.szSerialNum,
                     static_cast<int>(strnlen(info.szSerialNum, sizeof(info.szSerialNum))));
        return 0;
    }
    if (nType == FWCFG_GENERAL) DebugLog(LOG_COM, fn, 6, "  Start write config pkg:%d", p);
    if (FW_HID_DataEasyWrite(pDev, FWCMD_DATA_PKG, payload, FW_REPORT_LEN, 2) != 0) {
        DebugLog(LOG_COM, fn, 3, "   FW_HID_DataWrite config info failure, PkgIndex:%d", p);
        return Fail(g_com_nBurnResult, BURN_DATA_PKG_FAILED);
    }
    return 0;
}

int FW_WriteConfigToDevice(int nType, int nPkgNum, const BOARDINFO& info, const KEYINFO& keys) {
    const char* fn = "FW_WriteConfigToDevice";
    // Announces the full number of packages, including those FW_ConfigPkgData leaves out; the
    // indexes sent may therefore have gaps.
    if (FW_Write_UpgradeCmd(&g_com_cBurnDev, nType, nPkgNum, FW_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, fn, 6, "  upgrade cmd failed");
        return Fail(g_com_nBurnResult, BURN_UPGRADE_CMD_FAILED);
    }
    for (int p = 0; p < nPkgNum; ++p) {
        if (FW_WriteConfigByPkg(&g_com_cBurnDev, p, nType, info, keys) != 0) {
            DebugLog(LOG_COM, fn, 3, "   FW_WriteConfigByPkg config info failure, PkgIndex:%d", p);
            return Fail(g_com_nBurnResult, BURN_DATA_PKG_FAILED);
        }
        // Progress over the whole job, in the order application, general, special. With 100
        // application and 20 general packages, the first special one gives 100 + 20 + 0 + 1 = 121.
        // Packages left out are counted too, so the number still reaches the total.
        g_com_nBurnedPkgNum =
            nAppTotalPkgNum + (nType == FWCFG_SPECIAL ? nGenCfgTotalPkgNum.load() : 0) + p + 1;
    }
    return 0;
}

int FW_CfgDataRequest(int nType, int nPkgNum) {
    const char* fn = "FW_CfgDataRequest";
    for (int p = 0; p < nPkgNum; ++p) {
        uint8_t d[FW_PKG_DATA_LEN] = {0};
        const int rc = FW_HID_DataRead(&g_com_cBurnDev, FWCMD_READ_PKG, p, nType, d, FW_REPORT_LEN, 1);
        // An empty area is normal for a board that was not configured yet, so the loop goes on.
        // Another nonzero code ends the request and becomes the connect result.
        if (rc == -2) {
            DebugLog(LOG_COM, fn, 3, "   Config data area empty, read next pkg");
            continue;
        }
        if (rc != 0) {
            DebugLog(LOG_COM, fn, 3, "   Get Config Data error, PkgIndex:%d", p);
            return Fail(g_com_nConnectResult, BURN_READ_CONFIG_FAILED);
        }
        char hex[FW_PKG_DATA_LEN * 3 + 4];
        HID_HexText(d, FW_PKG_DATA_LEN, hex, sizeof(hex));
        DebugLog(LOG_COM, fn, 7, "  ConfigType:%d, PkgIndex:%d, data(%s)", nType, p, hex);
    }
    return 0;
}

// ---------------------------------------------------------------- FW jobs

int FW_BurnToDevice(int nBurnType, std::vector<uint8_t> app, BOARDINFO general, BOARDINFO special, KEYINFO keys) {
    const char* fn = "FW_BurnToDevice";
    // -1 means the job is running and the progress starts again at 0. Both are set before the
    // checks, so a refused job does not show the result of the one before.
    g_com_nBurnResult = -1;
    g_com_nBurnedPkgNum = 0;
    // every count is checked before the first report
    const int nSpec = BoardInfo_CfgPkgNum(special);
    if ((nBurnType & (BURNTYPE_APP | BURNTYPE_GENERAL | BURNTYPE_SPECIAL)) == 0 ||
        ((nBurnType & BURNTYPE_APP) && (app.empty() || FwAppPkgNum(app.size()) > FW_APP_PKG_MAX)) ||
        ((nBurnType & BURNTYPE_SPECIAL) && (nSpec <= 0 || nSpec > FW_SPECIAL_PKG_MAX))) {
        DebugLog(LOG_COM, fn, 3, "   invalid burn job: type %d, %d application bytes, %d special packages", nBurnType,
                 static_cast<int>(app.size()), nSpec);
        return Fail(g_com_nBurnResult, BURN_INVALID);
    }
    // An open connection from FW_ConnectDev or FW_ConnectDevice is used as it is. Otherwise the
    // job connects itself, and the bootloader is requested only when an application is part of it.
    if (g_com_bBurnConnected == 0) {
        DebugLog(LOG_COM, fn, 6, "  Click Burn but not connect, will connect first");
        char version[32] = {0};
        const int rc = FW_ConnectDev(version, nBurnType & BURNTYPE_APP);
        if (rc != 0) {
            DebugLog(LOG_COM, fn, 3, "FW_ConnectDev failed");
            return Fail(g_com_nBurnResult, rc);
        }
    }
    const std::string ownPath = g_com_cBurnDev.Path();
    // Has to run before the writers, because FW_WriteConfigToDevice takes its progress offsets
    // from these totals and the signal below reports their sum.
    FW_GetTotalPkgNum(nBurnType, app, special);
    g_cPubCom.PostSignalFwStartWritePkg(nTotalPkgNum);
    // Common way out after the connection is made. Clearing the connected flag makes the next job
    // connect again instead of relying on a board left in the middle of a burn.
    auto fail = [&](const char* what, int rc) {
        DebugLog(LOG_COM, fn, 3, "%s", what);
        g_com_bBurnConnected = 0;
        return Fail(g_com_nBurnResult, rc);
    };
    if (nBurnType & BURNTYPE_APP) {
        const int rc = FW_WriteAppToDevice(app);
        if (rc != 0) return fail("   Burn AppData to Device failure", rc);
        DebugLog(LOG_COM, fn, 3, "   Burn AppData to Device success");
    }
    WRITTEN written;
    // Collects what the board must hold afterwards, built from the same record and keys as the
    // packages just written. Packages that were left out are not entered, so the read-back does
    // not ask for them.
    auto note = [&](int type, int count, const BOARDINFO& info) {
        uint8_t d[57];
        for (int p = 0; p < count; ++p)
            if (FW_ConfigPkgData(p, type, info, keys, d)) written[{type, p}] = std::vector<uint8_t>(d, d + 50);
    };
    if (nBurnType & BURNTYPE_GENERAL) {
        const int rc = FW_WriteConfigToDevice(FWCFG_GENERAL, FW_GENERAL_PKG_NUM, general, keys);
        if (rc != 0) return fail("   Burn GeneralConfigData to Device failure", rc);
        DebugLog(LOG_COM, fn, 3, "   Burn GeneralConfigData to Device success");
        note(FWCFG_GENERAL, FW_GENERAL_PKG_NUM, general);
    }
    if (nBurnType & BURNTYPE_SPECIAL) {
        const int rc = FW_WriteConfigToDevice(FWCFG_SPECIAL, nSpec, special, keys);
        if (rc != 0) return fail("   Burn SpecialConfigData to Device failure", rc);
        DebugLog(LOG_COM, fn, 3, "   Burn SpecialConfigData to Device success");
        note(FWCFG_SPECIAL, nSpec, special);
    }
    // The packages of a configuration need this command to be written to flash before the
    // disconnect. A job with the application alone does not send it.
    if (nBurnType & (BURNTYPE_GENERAL | BURNTYPE_SPECIAL)) {
        if (FW_FlashWriteCmd(&g_com_cBurnDev, FW_REPORT_LEN) != 0)
            return fail("   Flash write command failed", BURN_WRITE_FLASH_FAILED);
    }
    if (FW_BootloaderDisconnect(1) != 0) return fail("   FW_BootloaderDisconnect failed", BURN_BOOT_DISCONNECT_FAILED);
    DebugLog(LOG_COM, fn, 3, "   FW_BootloaderDisconnect OK");
    const int rc = FwConfirm(ownPath, written);
    if (rc != 0) return fail("   burn not confirmed by the board", rc);
    g_com_bBurnConnected = 0;
    return Fail(g_com_nBurnResult, 0);
}

int FW_BurnSNToDevice(const char* szSN) {
    const char* fn = "FW_BurnSNToDevice";
    g_com_nBurnResult = -1;
    // the text is checked before any report
    if (!szSN || strlen(szSN) != 14) {
        DebugLog(LOG_COM, fn, 6, "  SN(%s) lenth(%d) incorrect", szSN ? szSN : "",
                 szSN ? static_cast<int>(strlen(szSN)) : 0);
        return Fail(g_com_nBurnResult, BURN_INVALID);
    }
    DebugLog(LOG_COM, fn, 6, "  connect first");
    char version[32] = {0};
    // Connects anew whatever g_com_bBurnConnected says, and passes 0 so that a board running its
    // application is not restarted into the bootloader for a serial number.
    int rc = FW_ConnectDev(version, 0);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "FW_ConnectDev failed");
        return Fail(g_com_nBurnResult, rc);
    }
    const std::string ownPath = g_com_cBurnDev.Path();
    // One package is announced, and it carries index 6, the place of the serial number in the
    // general configuration (see FW_ConfigPkgData). The other general packages are not sent.
    if (FW_Write_UpgradeCmd(&g_com_cBurnDev, FWCFG_GENERAL, 1, FW_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, fn, 6, "  upgrade cmd failed");
        return Fail(g_com_nBurnResult, BURN_UPGRADE_CMD_FAILED);
    }
    uint8_t payload[FW_PAYLOAD_LEN] = {0};
    payload[0] = FWCFG_GENERAL;
    Put16(payload + 1, 6);
    // 14 characters without a terminator; the zeroed payload supplies it and also the rest of the
    // data.
    memcpy(payload + 3, szSN, 14);
    if (FW_HID_DataEasyWrite(&g_com_cBurnDev, FWCMD_DATA_PKG, payload, FW_REPORT_LEN, 2) != 0) {
        DebugLog(LOG_COM, fn, 3, "   FW_HID_DataWrite config info failure");
        return Fail(g_com_nBurnResult, BURN_DATA_PKG_FAILED);
    }
    if (FW_FlashWriteCmd(&g_com_cBurnDev, FW_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, fn, 3, "   Flash Write command failed");
        return Fail(g_com_nBurnResult, BURN_WRITE_FLASH_FAILED);
    }
    if (FW_BootloaderDisconnect(1) != 0) {
        DebugLog(LOG_COM, fn, 3, "   FW_BootloaderDisconnect failed");
        g_com_bBurnConnected = 0;
        return Fail(g_com_nBurnResult, BURN_BOOT_DISCONNECT_FAILED);
    }
    DebugLog(LOG_COM, fn, 6, "   FW_BootloaderDisconnect OK");
    WRITTEN written;
    // The 50 data bytes as sent, that is the serial number followed by zeros, are what the board
    // has to return for general package 6.
    written[{FWCFG_GENERAL, 6}] = std::vector<uint8_t>(payload + 3, payload + 3 + 50);
    rc = FwConfirm(ownPath, written);
    g_com_bBurnConnected = 0;
    return Fail(g_com_nBurnResult, rc);
}

// ---------------------------------------------------------------- FU protocol

int FU_ConnectDev(char* szVersion) {
    // Unlike FW_ConnectDev this makes no switch to a bootloader: the board is opened, answers the
    // handshake and is ready. The mode byte is received because the handshake delivers it, but it
    // decides nothing here.
    const char* fn = "FU_ConnectDev";
    if (!szVersion) {
        DebugLog(LOG_COM, fn, 3, "invalid params");
        return Fail(g_com_nConnectResult, BURN_INVALID);
    }
    g_com_nConnectResult = -1;
    if (FW_DetectHidDevice_Start() != 0) {
        DebugLog(LOG_COM, fn, 3, "  FW_DetectHidDevice_Start failed");
        return Fail(g_com_nConnectResult, BURN_HID_DETECT_FAILED);
    }
    if (g_com_cBurnDev.IsOpen()) {
        g_com_cBurnDev.CloseHID();
        Pub_Sleep(60);
    }
    if (COMMON_HID_Handshake(0, &g_com_cBurnDev) != 0) {
        DebugLog(LOG_COM, fn, 3, "  App COMMON_HID_Handshake failed");
        if (g_com_cBurnDev.IsOpen()) g_com_cBurnDev.CloseHID();
        return Fail(g_com_nConnectResult, BURN_HID_HANDSHAKE_FAILED);
    }
    DebugLog(LOG_COM, fn, 6, "  App COMMON_HID_Handshake OK");
    uint8_t mode = 0;
    if (FW_WB_HandShake(&g_com_cBurnDev, &mode, szVersion, FW_REPORT_LEN, 0) != 0) {
        DebugLog(LOG_COM, fn, 3, " FW_WB_HandShake failed");
        if (g_com_cBurnDev.IsOpen()) g_com_cBurnDev.CloseHID();
        return Fail(g_com_nConnectResult, BURN_WB_HANDSHAKE_FAILED);
    }
    DebugLog(LOG_COM, fn, 6, "  FW_WB_HandShake OK");
    // A board with the wrong driver version is refused before the connected flag is set, and the
    // signal tells the user interface why, as the code BURN_INVALID alone would not.
    if (HID_GetInFwDrvVersion(&g_com_cBurnDev) == -1) {
        g_cPubCom.PostSignalDriverVersionIncorrect();
        return Fail(g_com_nConnectResult, BURN_INVALID);
    }
    g_com_bBurnConnected = 1;
    return Fail(g_com_nConnectResult, 0);
}

int FU_ConnectDevice(char* szVersion, BOARDINFO* pInfo) {
    const char* fn = "FU_ConnectDevice";
    if (!szVersion || !pInfo) {
        DebugLog(LOG_COM, fn, 3, "   invalid params");
        return Fail(g_com_nConnectResult, BURN_INVALID);
    }
    szVersion[0] = 0;
    const int rc = FU_ConnectDev(szVersion);
    DebugLog(LOG_COM, fn, 6, "Firmwareversion:%s", szVersion);
    if (rc != 0) return rc;
    g_com_bBurnConnected = 1;
    g_com_nConnectResult = 0;
    return 0;
}

// Same rule as FW_GetTotalPkgNum with the package sizes of the FU protocol, stored in the same
// shared totals, so the last job started determines their values.
void FU_GetTotalPkgNum(int nBurnType, const std::vector<uint8_t>& app, const BOARDINFO& priv) {
    DebugLog(LOG_COM, "FU_GetTotalPkgNum", 6, "  nBurnType:%d, (Special, General, APP)(%d, %d, %d)", nBurnType,
             nBurnType & 4, nBurnType & 2, nBurnType & 1);
    const int a = FuAppPkgNum(app.size()), g = FU_GENERAL_PKG_NUM, s = BoardInfo_CfgPkgNum(priv);
    DebugLog(LOG_COM, "FU_GetTotalPkgNum", 6, "  nAppTotalPkgNum:%d, nGenCfgTotalPkgNum:%d, nSpecCfgTotalPkgNum:%d", a,
             g, s);
    nAppTotalPkgNum = (nBurnType & BURNTYPE_APP) ? a : 0;
    nGenCfgTotalPkgNum = (nBurnType & BURNTYPE_GENERAL) ? g : 0;
    nSpecCfgTotalPkgNum = (nBurnType & BURNTYPE_SPECIAL) ? s : 0;
    nTotalPkgNum = nAppTotalPkgNum + nGenCfgTotalPkgNum + nSpecCfgTotalPkgNum;
}

int FU_WriteAppToDevice(HIDDevice* pDev, const std::vector<uint8_t>& app, int bImDev) {
    const int n = FuAppPkgNum(app.size());
    DebugLog(LOG_COM, "FU_WriteAppToDevice", 6, "AppData size:%d, totalPkgNum:%d, isImdev:%d",
             static_cast<int>(app.size()), n, bImDev);
    if (n <= 0) return Fail(g_com_nBurnResult, BURN_INVALID);
    // A zero-padded copy in whole packages, because reading n * FU_PKG_LEN bytes straight from app
    // would pass its end when the last package is not full. The real length still goes along as a
    // separate argument.
    std::vector<uint8_t> buf(static_cast<size_t>(n) * FU_PKG_LEN, 0);
    memcpy(buf.data(), app.data(), app.size());
    const int rc = FU_BurnData(pDev, buf.data(), FU_AreaId(bImDev ? 1 : 0, FUAREA_APP), static_cast<int>(app.size()),
                               n, bImDev);
    // Only a failure is stored. After a success the result stays at -1, since the job has further
    // steps to do before it may report 0.
    if (rc != 0) g_com_nBurnResult = rc;
    return rc;
}

int FU_WritePrivateConfigToDevice(HIDDevice* pDev, const BOARDINFO& priv, int bImDev) {
    if (!pDev) return Fail(g_com_nBurnResult, BURN_INVALID);
    const int n = BoardInfo_CfgPkgNum(priv);
    DebugLog(LOG_COM, "FU_WritePrivateConfigToDevice", 6, "  totalSize:%d, totalPkgNum:%d", n * FU_PKG_LEN, n);
    // The count comes from the record and sets how many bytes are read from it, so it is checked
    // before the data is touched. The data is in whole packages already and needs no padded copy.
    if (n <= 0 || n > FU_PRIVATE_PKG_MAX) return Fail(g_com_nBurnResult, BURN_INVALID);
    const int rc = FU_BurnData(pDev, BoardInfo_CfgPkgData(priv), FU_AreaId(bImDev ? 1 : 0, FUAREA_PRIVATE),
                               n * FU_PKG_LEN, n, bImDev);
    if (rc != 0) g_com_nBurnResult = rc;
    return rc;
}

int FU_BurnToDevice(int nBurnType, std::vector<uint8_t> app, COMMBOARDINFO general, BOARDINFO priv) {
    const char* fn = "FU_BurnToDevice";
    // The device type is taken from the general record, so it counts only when that record is part
    // of the job. An application-only job goes to the normal board even if DeviceType is 3.
    const int bImDev = general.DeviceType == 3 && (nBurnType & BURNTYPE_GENERAL) ? 1 : 0;
    bool present = false;
    if (bImDev) {
        present = g_com_bIsImDevExists == 1;
    } else {
        // the list of the last scan may be stale: the board must be there now
        std::lock_guard<std::mutex> g(g_com_mtxHidList);
        g_com_strlistHidDevName = HID_FindAllDevice();
        present = !g_com_strlistHidDevName.empty();
    }
    if (!present) {
        DebugLog(LOG_COM, fn, 3, "   no device to burn");
        return Fail(g_com_nBurnResult, BURN_NO_DEVICE);
    }
    g_com_nBurnResult = -1;
    g_com_nBurnedPkgNum = 0;
    const int nPriv = BoardInfo_CfgPkgNum(priv);
    if ((nBurnType & (BURNTYPE_APP | BURNTYPE_GENERAL | BURNTYPE_SPECIAL)) == 0 ||
        ((nBurnType & BURNTYPE_APP) && app.empty()) ||
        ((nBurnType & BURNTYPE_SPECIAL) && (nPriv <= 0 || nPriv > FU_PRIVATE_PKG_MAX))) {
        DebugLog(LOG_COM, fn, 3, "   invalid burn job: type %d, %d application bytes, %d private packages", nBurnType,
                 static_cast<int>(app.size()), nPriv);
        return Fail(g_com_nBurnResult, BURN_INVALID);
    }
    HIDDevice* dev = bImDev ? &g_com_cIMCentralCtrlHid : &g_com_cBurnDev;
    // Only the normal board is connected here. For the integrated machine the job uses
    // g_com_cIMCentralCtrlHid as it finds it.
    if (!bImDev && g_com_bBurnConnected == 0) {
        DebugLog(LOG_COM, fn, 6, "  Click Burn but not connect, will connect first");
        char version[32] = {0};
        const int rc = FU_ConnectDev(version);
        if (rc != 0) {
            DebugLog(LOG_COM, fn, 3, "FU_ConnectDev failed");
            return Fail(g_com_nBurnResult, rc);
        }
    }
    // The integrated machine needs no path: WaitBoardBack finds it through HID_ImDevPath. For the
    // normal board the path is taken now, while the device is still the one being burnt.
    const std::string ownPath = bImDev ? std::string() : std::string(dev->Path());
    FU_GetTotalPkgNum(nBurnType, app, priv);
    g_cPubCom.PostSignalFwStartWritePkg(nTotalPkgNum);
    auto fail = [&](const char* what, int rc) {
        DebugLog(LOG_COM, fn, 3, "%s", what);
        // On a failed burn the integrated machine gets the same restart request and wake-up as
        // after a successful one, so that whatever waits on them is not left waiting.
        if (bImDev) {
            g_com_bImDevRestart = 1;
            BoardWake_All();
        }
        g_com_bBurnConnected = 0;
        return Fail(g_com_nBurnResult, rc);
    };
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> written;
    if (nBurnType & BURNTYPE_APP) {
        const int rc = FU_WriteAppToDevice(dev, app, bImDev);
        if (rc != 0) return fail("   Burn AppData to Device failure", rc);
        DebugLog(LOG_COM, fn, 3, "   Burn AppData to Device success");
    }
    if (nBurnType & BURNTYPE_GENERAL) {
        general.SumLen = 780;
        const int rc = FU_WriteGeneralConfigToDevice(dev, general, bImDev);
        if (rc != 0) return fail("   Burn GeneralConfigData to Device failure", rc);
        DebugLog(LOG_COM, fn, 3, "   Burn GeneralConfigData to Device success");
        // The image to compare needs the checksum the board is expected to hold. It is computed
        // after SumLen was set to 780; with another SumLen the read-back would differ even though
        // the burn went well.
        general.CheckSum = Pub_CheckSumOfCommBoardInfo(general);
        // The record is compared as a zero-padded image, so COMMBOARDINFO_IMAGE_LEN must not be
        // smaller than the struct.
        std::vector<uint8_t> img(COMMBOARDINFO_IMAGE_LEN, 0);
        memcpy(img.data(), &general, sizeof(general));
        written.emplace_back(FU_AreaId(bImDev, FUAREA_GENERAL), img);
    }
    if (nBurnType & BURNTYPE_SPECIAL) {
        const int rc = FU_WritePrivateConfigToDevice(dev, priv, bImDev);
        if (rc != 0) return fail("   Burn SpecialConfigData to Device failure", rc);
        DebugLog(LOG_COM, fn, 3, "   Burn SpecialConfigData to Device success");
        const uint8_t* p = BoardInfo_CfgPkgData(priv);
        written.emplace_back(FU_AreaId(bImDev, FUAREA_PRIVATE),
                             std::vector<uint8_t>(p, p + static_cast<size_t>(nPriv) * FU_PKG_LEN));
    }
    // The reset makes the board start again with the new data, and FuConfirm then waits for it.
    // The application is not in written, so a job with the application alone is confirmed by the
    // board's return in application mode.
    HID_ResetFirmware(dev);
    if (bImDev) {
        g_com_bImDevRestart = 1;
        BoardWake_All();
    }
    g_com_bBurnConnected = 0;
    const int rc = FuConfirm(dev, ownPath, bImDev, written);
    if (rc != 0) return fail("   burn not confirmed by the board", rc);
    return Fail(g_com_nBurnResult, 0);
}

// Changes the serial number by reading the whole general record, replacing that one field and
// burning the record back. The FU protocol has no single package for it here, unlike the FW one,
// so the rest of the record must be read correctly first.
int FU_BurnSNToDevice(const char* szSN) {
    const char* fn = "FU_BurnSNToDevice";
    g_com_nBurnResult = -1;
    if (!szSN || strlen(szSN) != 14) {
        DebugLog(LOG_COM, fn, 6, "  SN(%s) lenth(%d) incorrect", szSN ? szSN : "",
                 szSN ? static_cast<int>(strlen(szSN)) : 0);
        return Fail(g_com_nBurnResult, BURN_INVALID);
    }
    DebugLog(LOG_COM, fn, 6, "  connect first");
    char version[32] = {0};
    int rc = FU_ConnectDev(version);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "FU_ConnectDev failed");
        return Fail(g_com_nBurnResult, rc);
    }
    const std::string ownPath = g_com_cBurnDev.Path();
    COMMBOARDINFO info;
    // Cleared first so that fields the read does not fill are zero and not random, which lets the
    // validity check below recognise an incomplete record.
    memset(&info, 0, sizeof(info));
    if (FU_GetCommCfgInfoFromFlash(&g_com_cBurnDev, &info) != 0) {
        DebugLog(LOG_COM, fn, 3, "FU_GetCommCfgInfoFromFlash failed");
        g_com_bBurnConnected = 0;
        return Fail(g_com_nBurnResult, BURN_READ_CONFIG_FAILED);
    }
    // a record that is not the board's own (refused packages read as zeros)
    // would be burnt back over it with only the serial number changed
    if (!FU_CommBoardInfoIsValid(info, nullptr)) {
        DebugLog(LOG_COM, fn, 3, "  the board's configuration record is not initialised");
        g_com_bBurnConnected = 0;
        return Fail(g_com_nBurnResult, BURN_READ_CONFIG_FAILED);
    }
    // The 14 characters are followed by an explicit terminator, because the record still holds the
    // old serial number and its next byte need not be 0.
    memcpy(info.SN, szSN, 14);
    info.SN[14] = 0;
    info.SumLen = 780;
    DebugLog(LOG_GUI, fn, 6, "  SumLen:%d", info.SumLen);
    rc = FU_WriteGeneralConfigToDevice(&g_com_cBurnDev, info, 0);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "   Burn GeneralConfigData to Device failure");
        g_com_bBurnConnected = 0;
        return Fail(g_com_nBurnResult, rc);
    }
    DebugLog(LOG_COM, fn, 3, "   Burn GeneralConfigData to Device success");
    HID_ResetFirmware(&g_com_cBurnDev);
    g_com_bBurnConnected = 0;
    // Recomputed for the changed serial number, as the checksum read from the board belongs to the
    // old record. Without it the image expected by FuConfirm would carry the old value.
    info.CheckSum = Pub_CheckSumOfCommBoardInfo(info);
    std::vector<uint8_t> img(COMMBOARDINFO_IMAGE_LEN, 0);
    memcpy(img.data(), &info, sizeof(info));
    rc = FuConfirm(&g_com_cBurnDev, ownPath, 0, {{FU_AreaId(0, FUAREA_GENERAL), img}});
    return Fail(g_com_nBurnResult, rc);
}
