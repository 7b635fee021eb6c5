/*
 * Sends command reports to HID boards and reads their answers. Most functions follow one pattern:
 * build a zero-filled request, write it, let ReadHIDAnswer look for the expected leading bytes,
 * then check the answer again before using it. The WB handshake is the centre of the connect path:
 * it fills the CONNECTINFO, and for an IR board it also asks for the axis counts. Versions, work
 * mode, touch state and axis counts are kept in program-wide variables, so they describe the board
 * that answered last. 0 means success throughout the commands.
 */
#include "devices/HidCommands.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

std::atomic<uint32_t> g_anHidFwVersionWord[2][3];
std::atomic<int> g_nCurrentTouchState{0};
std::atomic<int> g_nHidCurWorkMode{-1};
std::atomic<int> g_nIRXCount{0};
std::atomic<int> g_nIRYCount{0};
char g_szInFwDrvVersion[16] = "";

namespace {
const int kAnswerWaitMs = 60;

// Keeps report lengths within the HID_REPORT_MAX buffers on the stack; the handshakes call it
// before they write or read.
bool BadLen(int n) { return n < 1 || n > HID_REPORT_MAX; }

// fmt must take the length as %d first and the hex text as %s second. The text buffer allows three
// characters per byte, so n must not exceed HID_REPORT_MAX.
void LogReport(const char* fn, int level, const char* fmt, const uint8_t* p, int n) {
    char hex[HID_REPORT_MAX * 3 + 4];
    HID_HexText(p, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, level, fmt, n, hex);
}

// Each byte is widened before the shift, since a byte of 80 hex or more shifted by 24 would not
// fit a signed int. Bytes 01 02 00 00 give 0x0201 = 513.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

// Types not listed and below 15 use 32 bytes, so 14 gives 32 while 15 and 17 give 64.
int HID_GetReportLen(int nBoardType) {
    switch (nBoardType) {
    case 3: case 7: case 8: case 10: case 11: case 12: case 13: return 64;
    default: return nBoardType >= 15 ? 64 : 32;
    }
}

// Writes the request once and then reads up to five times, with a 60 ms pause before each read.
// Both a failed read and a wrong answer use up one attempt. *pProtocol is written only on success.
int HID_HandShake(HIDDevice* pDev, uint8_t* pProtocol, int nReportLen) {
    if (!pDev || !pProtocol || BadLen(nReportLen)) return 1;
    uint8_t req[HID_REPORT_MAX] = {0x04, 0x01, 0x00};
    if (pDev->WriteHID(req, nReportLen) <= 0) {
        DebugLog(LOG_COM, "HID_HandShake", 3, "write failed.");
        return 1;
    }
    LogReport("HID_HandShake", 7, "write hid (%d)-(%s).", req, nReportLen);
    // A board already touched while it is plugged in sends touch reports
    // meanwhile: they are kept for the device's next reads, never taken as an
    // answer; each of the five reads looks for 04 01 only.
    const HIDANSWER answer{0x04, 0x01};
    for (int attempt = 1; attempt <= 5; ++attempt) {
        Pub_Sleep(kAnswerWaitMs);
        uint8_t ans[HID_REPORT_MAX] = {0};
        const int n = pDev->ReadHIDAnswer(ans, nReportLen, answer, pDev->ReadWaitMs());
        if (n <= 0) {
            DebugLog(LOG_COM, "HID_HandShake", 3, "[HID_HandShake]read failed.");
            if (attempt == 5) {
                DebugLog(LOG_COM, "HID_HandShake", 3, "return Failure.");
                return 1;
            }
            continue;
        }
        LogReport("HID_HandShake", 7, "return (%d)-(%s).", ans, n);
        // Byte 4 is the protocol and byte 5 must be 0, so at least six bytes are needed.
        if (n >= 6 && ans[0] == 0x04 && ans[1] == 0x01 && ans[5] == 0x00) {
            *pProtocol = ans[4];
            DebugLog(LOG_COM, "HID_HandShake", 6, "OK");
            return 0;
        }
        DebugLog(LOG_COM, "HID_HandShake", 3, "read data wrong.");
    }
    return 1;
}

// pAnswer64 must have room for HID_REPORT_MAX bytes whatever nReportLen is, because the whole
// buffer is copied. nVersionSet is an index into g_anHidFwVersionWord and so must be 0 or 1. In
// contrast to HID_HandShake, a failed read ends the exchange at once; only a wrong answer is tried
// again.
int COM_WB_HandShake(HIDDevice* pDev, int nReportLen, uint8_t* pAnswer64, int nVersionSet) {
    if (!pDev || !pAnswer64 || BadLen(nReportLen) || nVersionSet < 0 || nVersionSet > 1) return 1;
    uint8_t req[HID_REPORT_MAX] = {0x02, 0x01, 0x00};
    if (pDev->WriteHID(req, nReportLen) <= 0) {
        DebugLog(LOG_COM, "COM_WB_HandShake", 3, "write failed.");
        return 1;
    }
    // touches and heart beats (02 03) that come first stay for the next reads
    const HIDANSWER answer{0x02, 0x01};
    for (int attempt = 0; attempt < 5; ++attempt) {
        Pub_Sleep(kAnswerWaitMs);
        uint8_t ans[HID_REPORT_MAX] = {0};
        const int n = pDev->ReadHIDAnswer(ans, nReportLen, answer, pDev->ReadWaitMs());
        if (n <= 0) {
            DebugLog(LOG_COM, "COM_WB_HandShake", 3, "[HID_WB_HandShake]read failed.");
            return 1;
        }
        // a short answer cannot hold byte 12: it is a wrong answer
        if (n < 13 || ans[0] != 0x02 || ans[1] != 0x01 || ans[12] != 0x00) {
            DebugLog(LOG_COM, "COM_WB_HandShake", 3, "get data wrong.");
            continue;
        }
        // The buffer is cleared for each attempt, so bytes the board did not send are handed on as
        // 0.
        memcpy(pAnswer64, ans, HID_REPORT_MAX);
        // The three words start at bytes 18, 22 and 26.
        for (int w = 0; w < 3; ++w) g_anHidFwVersionWord[nVersionSet][w] = Le32(ans + 18 + 4 * w);
        g_stWbHskInfo.deviceType = ans[32];
        g_stWbHskInfo.supportMode = ans[33];
        g_stWbHskInfo.supportArea = ans[34];
        DebugLog(LOG_COM, "COM_WB_HandShake", 6, "  WbHskInfo:");
        DebugLog(LOG_COM, "COM_WB_HandShake", 6, "      deviceType:%d", ans[32]);
        DebugLog(LOG_COM, "COM_WB_HandShake", 6, "      supportMode:%d", ans[33]);
        DebugLog(LOG_COM, "COM_WB_HandShake", 6, "      supportArea:%d", ans[34]);
        return 0;
    }
    return 1;
}

// Byte 4 goes to two places: it is the second of the eight version bytes and also the second
// firmware-type byte. For boards that send their type in byte 11, the caller has to overwrite the
// latter afterwards.
void HID_GetFirmwareInfo(const uint8_t* pAnswer64, CONNECTINFO* pInfo) {
    if (!pAnswer64 || !pInfo) return;
    memcpy(pInfo->firmwareVersion, pAnswer64 + 3, 8);
    pInfo->firmwareType[1] = pAnswer64[4];
}

// Turns the handshake answer into the connection's fields. A failure of COM_WB_HandShake returns 1
// before pInfo or *pBoardType is changed.
int HID_WB_HandShake(HIDDevice* pDev, CONNECTINFO* pInfo, uint8_t* pBoardType, int nReportLen) {
    if (!pDev || !pInfo || !pBoardType) return 1;
    uint8_t a[HID_REPORT_MAX] = {0};
    if (COM_WB_HandShake(pDev, nReportLen, a, 0) != 0) {
        DebugLog(LOG_COM, "HID_WB_HandShake", 3, "wb handshake failed");
        return 1;
    }
    // Big endian, unlike the version words: bytes 00 01 02 03 give 0x00010203 = 66051. The shifts
    // are done unsigned, so a first byte of 80 hex or more does not overflow a signed int.
    pInfo->handshakeId = static_cast<int>(static_cast<uint32_t>(a[7]) << 24 | static_cast<uint32_t>(a[8]) << 16 |
                                          static_cast<uint32_t>(a[9]) << 8 | a[10]);
    pInfo->bulkFlag = a[15];
    pInfo->touchprotocol = a[16];
    // Flag 1 has two meanings, told apart by the version words in bytes 18 to 29: all zero gives
    // protocol 1, any other content gives 2. Flag 2 gives 2 directly, and every other flag gives
    // 0.
    if (a[17] == 1) {
        bool bAllZero = true;
        for (int i = 18; i <= 29; ++i) bAllZero = bAllZero && a[i] == 0;
        pInfo->connProtocol = bAllZero ? 1 : 2;
    } else {
        pInfo->connProtocol = a[17] == 2 ? 2 : 0;
    }
    // The board sends its type plus one, so byte 2 = 01 is type 0 (IR) and 08 is type 7. The type
    // has to be in pInfo before the branches, because HID_GetIRXYCount takes its read length from
    // it.
    const int type = a[2] - 1;
    pInfo->boardType = type;
    *pBoardType = static_cast<uint8_t>(type);
    if (type == BOARDTYPE_IR) {
        // One hex digit per byte, the lowest in byte 3: bytes 3 to 6 = 01 02 03 04 give 0x4321.
        // The high half of each byte is masked off.
        pInfo->subType = (a[6] & 0x0F) * 0x1000 + (a[5] & 0x0F) * 0x100 + (a[4] & 0x0F) * 0x10 + (a[3] & 0x0F);
        DebugLog(LOG_COM, "HID_WB_HandShake", 6, "get subType is [0x%x]", pInfo->subType);
        HID_GetFirmwareInfo(a, pInfo);
        // The result is not looked at: a board that does not answer the count request still
        // connects, and the counts keep their earlier values.
        HID_GetIRXYCount(pDev, pInfo);
    } else if (type == BOARDTYPE_CCD || type == BOARDTYPE_LXCCD) {
        HID_GetFirmwareInfo(a, pInfo);
    } else {
        EMHID_GetHardwareInfo(a, pInfo);
        HID_GetFirmwareInfo(a, pInfo);
        // Must follow HID_GetFirmwareInfo, which has just put byte 4 into this field.
        pInfo->firmwareType[1] = a[11];
    }
    g_stCfgConnection.boardType = type;
    // The sense is turned round: the board's 1 (off) becomes 0 here, and any other value becomes
    // 1.
    g_nTouchMode = a[35] == 1 ? 0 : 1;
    DebugLog(LOG_COM, "HID_WB_HandShake", 6, "OK");
    return 0;
}

// Asks for a work mode and waits up to 10000 ms for the board to confirm it. g_nHidCurWorkMode
// changes only on that confirmation, so after a failure it still holds the last confirmed mode.
int HID_WB_SetWorkMode(HIDDevice* pDev, const char* szPath, int nMode) {
    if (!pDev || !szPath) {
        DebugLog(LOG_COM, "HID_WB_SetWorkMode", 3, "input parameter invalid.");
        return 1;
    }
    // this command has a shorter list of 64-byte interfaces than the open
    const int nLen = (strstr(szPath, "#vid_4623&pid_0117&mi_01") || strstr(szPath, "#vid_4623&pid_011a&mi_01") ||
                      strstr(szPath, "#vid_2757&pid_0100&mi_01")) ? 64 : 32;
    DebugLog(LOG_COM, "HID_WB_SetWorkMode", 6, "begin.");
    Pub_Sleep(250);
    uint8_t req[HID_REPORT_MAX] = {0x02, 0x04, static_cast<uint8_t>(nMode)};
    if (pDev->WriteHID(req, nLen) <= 0) {
        DebugLog(LOG_COM, "HID_WB_SetWorkMode", 3, "write failed.");
        return 1;
    }
    LogReport("HID_WB_SetWorkMode", 7, "write (%d)-(%s).", req, nLen);
    const int start = Pub_GetTickMs();
    const HIDANSWER answer{0x02, 0x04, static_cast<uint8_t>(nMode)};
    while (Pub_TickDiff(Pub_GetTickMs(), start) < 10000) {
        Pub_Sleep(nMode == 0 ? 250 : 60);
        uint8_t ans[HID_REPORT_MAX] = {0};
        // The read gets only what is left of the 10000 ms: with 9000 ms gone it may wait 1000 ms
        // more. The mode is part of the expected answer, so a late answer to another mode does not
        // count.
        const int n = pDev->ReadHIDAnswer(ans, HID_REPORT_MAX, answer, 10000 - Pub_TickDiff(Pub_GetTickMs(), start));
        if (n > 0) {
            LogReport("HID_WB_SetWorkMode", 7, "return (%d)-(%s).", ans, n);
            if (n >= 3 && ans[0] == 0x02 && ans[1] == 0x04 && ans[2] == static_cast<uint8_t>(nMode)) {
                g_nHidCurWorkMode = nMode;
                DebugLog(LOG_COM, "HID_WB_SetWorkMode", 6, "end OK");
                return 0;
            }
        } else {
            Pub_Sleep(1);
        }
    }
    return 1;
}

// Returns 0 when the board has switched, 1 for a null device, a failed write or 2000 ms without an
// answer, and otherwise the board's own result byte when that is not 0.
int HID_SwitchTouchMode(HIDDevice* pDev) {
    if (!pDev) return 1;
    uint8_t req[HID_REPORT_MAX] = {0x02, 0xF0, 0x90, 0x00};
    if (pDev->WriteHID(req, HID_REPORT_MAX) <= 0) {
        DebugLog(LOG_COM, "HID_SwitchTouchMode", 3, "write failed.");
        return 1;
    }
    LogReport("HID_SwitchTouchMode", 7, "write[%d](%s)", req, HID_REPORT_MAX);
    const int start = Pub_GetTickMs();
    const HIDANSWER answer{0x02, 0xF1, 0x90};
    while (Pub_TickDiff(Pub_GetTickMs(), start) < 2000) {
        uint8_t ans[HID_REPORT_MAX] = {0};
        const int n = pDev->ReadHIDAnswer(ans, HID_REPORT_MAX, answer, 2000 - Pub_TickDiff(Pub_GetTickMs(), start));
        if (n > 0) {
            LogReport("HID_SwitchTouchMode", 7, "return [%d](%s)", ans, n);
            if (n >= 6 && ans[0] == 0x02 && ans[1] == 0xF1 && ans[2] == 0x90) {
                // A refusal leaves before the counter, the touch mode and the messages are
                // touched.
                if (ans[4] != 0) return ans[4];
                int state = ans[5];
                DebugLog(LOG_COM, "HID_SwitchTouchMode", 6, "  CurrentTouchState:%d, g_nCurrentTouchState:%d", state,
                         g_nCurrentTouchState.load());
                if (state == 0) {  // the board does not report its state: alternate
                    // An odd count stands for state 1 and an even one for state 2. Starting from
                    // 0, the first switch gives count 1 and touch mode 0, the second gives count 2
                    // and touch mode 1.
                    const int c = ++g_nCurrentTouchState;
                    DebugLog(LOG_COM, "HID_SwitchTouchMode", 6,
                             "  Finally, g_nCurrentTouchState:%d, g_nCurrentTouchState%%2:%d", c, c % 2);
                    state = c % 2 == 1 ? 1 : 2;
                }
                // A state above 2 changes neither the touch mode nor the messages; the menu is
                // refreshed and the call still succeeds.
                if (state == 1 || state == 2) {
                    g_cPubCom.PostSignalHideMessageWidget();
                    g_cPubCom.PostSignalMessageWidget(GetLangStr(671), GetLangStr(state == 1 ? 841 : 843), 5000, 0);
                    g_nTouchMode = state == 1 ? 0 : 1;
                }
                g_cPubCom.PostRefreshMenu();
                return 0;
            }
        }
        Pub_Sleep(1);
    }
    return 1;
}

// Takes whatever report comes next as the answer. Once the command is written the device is closed
// on both ways out, so the caller must open it again before further use; after a failed write it
// stays open.
int HID_ResetFirmware(HIDDevice* pDev) {
    if (!pDev) return 1;
    uint8_t req[HID_REPORT_MAX];
    memset(req, 0xFF, sizeof(req));
    req[0] = 0x04;
    req[1] = 0xFF;
    if (pDev->WriteHID(req, HID_REPORT_MAX) <= 0) {
        DebugLog(LOG_COM, "HID_ResetFirmware", 3, "write failed.");
        return 1;
    }
    DebugLog(LOG_COM, "HID_ResetFirmware", 6, "Write reset USB command success!");
    Pub_Sleep(60);
    uint8_t ans[HID_REPORT_MAX] = {0};
    const int n = pDev->ReadHIDWait(ans, HID_REPORT_MAX);
    if (n <= 0) {
        DebugLog(LOG_COM, "HID_ResetFirmware", 3, "read failed.");
        pDev->CloseHID();
        return 1;
    }
    LogReport("HID_ResetFirmware", 7, "return [%d](%s)", ans, n);
    DebugLog(LOG_COM, "HID_ResetFirmware", 6, "OK");
    pDev->CloseHID();
    return 0;
}

// The counts are stored only from a full answer of at least six bytes. Each failure leaves the
// earlier values in place.
int HID_GetIRXYCount(HIDDevice* pDev, CONNECTINFO* pInfo) {
    if (!pDev || !pInfo) return 1;
    Pub_Sleep(250);
    uint8_t req[32] = {0x03, 0x07};
    if (pDev->WriteHID(req, 32) <= 0) {
        DebugLog(LOG_COM, "HID_GetIRXYCount", 3, "write failed.");
        return 1;
    }
    Pub_Sleep(25);
    uint8_t ans[HID_REPORT_MAX] = {0};
    // The request has a fixed 32 bytes, but the read length follows the board type, so
    // pInfo->boardType must already be set.
    const int n = pDev->ReadHIDAnswer(ans, HID_GetReportLen(pInfo->boardType), HIDANSWER{0x03, 0x07},
                                      pDev->ReadWaitMs());
    if (n <= 0) {
        DebugLog(LOG_COM, "HID_GetIRXYCount", 3, "read failed(%d).", n);
        return 1;
    }
    if (n >= 6 && ans[0] == 0x03 && ans[1] == 0x07) {
        // Low byte first: 2C 01 gives 44 + 256 * 1 = 300.
        g_nIRXCount = ans[2] + 256 * ans[3];
        g_nIRYCount = ans[4] + 256 * ans[5];
        DebugLog(LOG_COM, "HID_GetIRXYCount", 6, "OK(%d, %d).", g_nIRXCount.load(), g_nIRYCount.load());
        return 0;
    }
    DebugLog(LOG_COM, "HID_GetIRXYCount", 3, "get data error.");
    return 1;
}

// Sends the program's driver version and compares it with the one the board answers. Returns 0
// when the board's version is not newer, -1 when it is newer, and 1 when the version text is
// malformed or the exchange fails.
int HID_GetInFwDrvVersion(HIDDevice* pDev) {
    if (!pDev) return 1;
    // "yy.mm.dd": each part read as a hexadecimal number, so 18.07.25 is sent as 18 07 25
    std::string s = g_szDriverVersion;
    const size_t d1 = s.find('.');
    const size_t d2 = d1 == std::string::npos ? d1 : s.find('.', d1 + 1);
    if (d1 == std::string::npos || d2 == std::string::npos) {
        DebugLog(LOG_COM, "HID_GetInFwDrvVersion", 3, "invalid driver version");
        return 1;
    }
    const unsigned a = static_cast<unsigned>(strtoul(s.substr(0, d1).c_str(), nullptr, 16)) & 0xFF;
    const unsigned b = static_cast<unsigned>(strtoul(s.substr(d1 + 1, d2 - d1 - 1).c_str(), nullptr, 16)) & 0xFF;
    // At most two characters are taken, so any text after the last part is ignored.
    const unsigned c = static_cast<unsigned>(strtoul(s.substr(d2 + 1, 2).c_str(), nullptr, 16)) & 0xFF;
    uint8_t req[HID_REPORT_MAX] = {0x02, 0x05, 0x00, static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                   static_cast<uint8_t>(c)};
    if (pDev->WriteHID(req, HID_REPORT_MAX) <= 0) {
        DebugLog(LOG_COM, "HID_GetInFwDrvVersion", 3, "write failed.");
        return 1;
    }
    const int start = Pub_GetTickMs();
    const HIDANSWER answer{0x02, 0x05, 0x00};
    while (Pub_TickDiff(Pub_GetTickMs(), start) < 2000) {
        Pub_Sleep(60);
        uint8_t ans[HID_REPORT_MAX] = {0};
        const int n = pDev->ReadHIDAnswer(ans, HID_REPORT_MAX, answer, pDev->ReadWaitMs());
        // A failed read ends the exchange, while a wrong answer is read again until the 2000 ms
        // are over.
        if (n <= 0) {
            DebugLog(LOG_COM, "HID_GetInFwDrvVersion", 3, "read failed.");
            return 1;
        }
        if (n < 7 || ans[0] != 0x02 || ans[1] != 0x05 || ans[2] != 0x00 || ans[3] != 0x00) {
            DebugLog(LOG_COM, "HID_GetInFwDrvVersion", 3, "get data wrong.");
            continue;
        }
        // Printing in hexadecimal undoes the reading above: bytes 18 07 25 become "18.07.25". The
        // text is set before the comparison, so it is also valid when -1 is returned.
        snprintf(g_szInFwDrvVersion, sizeof(g_szInFwDrvVersion), "%02X.%02X.%02X", ans[4], ans[5], ans[6]);
        DebugLog(LOG_COM, "HID_GetInFwDrvVersion", 6, "in firmware driver version:%s", g_szInFwDrvVersion);
        // Both sides are weighted alike, so the order is year, month, day. 18.07.25 is 24 + 0.07 +
        // 0.0037 = 24.0737; a board answering 18 08 01 has 24.0801, which is greater, and the
        // result is -1.
        const double cur = a + b / 100.0 + c / 10000.0;
        const double fw = ans[4] + ans[5] / 100.0 + ans[6] / 10000.0;
        DebugLog(LOG_COM, "HID_GetInFwDrvVersion", 6, "  CurDrivVersion:%f, InFwDrvVersion:%f", cur, fw);
        if (fw > cur) return -1;
        DebugLog(LOG_COM, "HID_GetInFwDrvVersion", 6, "OK");
        return 0;
    }
    return 1;
}

// The support mode the last WB handshake reported (answer byte 33).
