/*
 * Moves board data between BOARDINFO, KEYINFO and calibration records and the numbered information
 * blocks in a HID board's flash. A block writer fills a zeroed payload, partly through Put16,
 * PrivatePayload and HotkeyRecord, and hands it to HID_FlashWrite. On connect, HID_GetFlashInfo
 * reads the blocks back in a fixed order, and the board type, which the caller must set first,
 * decides which blocks are read and how they are interpreted. Side increments, sleep times,
 * position rates and the capacitive value go into globals rather than into the record. The
 * information writers do not send the start and end blocks themselves; HID_FlashStartEndWrite does
 * that as a separate call. The last functions choose defaults by board type.
 */
#include "devices/flash/HidFlashInfo.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/CapHidRequest.h"
#include "devices/HidCommands.h"
#include "devices/EMCom.h"
#include "devices/EmHid.h"
#include "devices/HidFlash.h"
#include "devices/IrHid.h"
#include "devices/NewTouchHid.h"
#include "pipeline/PubUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Filled by HID_GetFlashInfo for one board type and by HID_GetIncrInfoFromFlash on request.
// HID_SetFlashIncrInfo does not touch it, so new gains show up here only after another read.
int g_anSideIncr[4] = {0, 0, 0, 0};
int g_anFlashSleepTime[3] = {0, 0, 0};
int g_nCapLMDValue = 0;

namespace {
// Stores the low byte first: 1920 is 7 * 256 + 128, so p[0] becomes 128 and p[1] becomes 7.
// Anything above 65535 loses its upper bits.
void Put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v % 256);
    p[1] = static_cast<uint8_t>((v / 256) & 0xFF);
}
// The bytes are joined as unsigned values, so the result lies in 0..65535 and is never negative.
int Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// The report length depends on nothing but nBoardType, so that field must be right before a record
// is used to write or read a block.
int LenOf(const BOARDINFO* p) { return HID_GetReportLen(p->nBoardType); }

// The payload of the private block: n parameter bytes, the count at byte 26,
// gesture support and band.
void PrivatePayload(const BOARDINFO* p, uint8_t* d) {
    // The clamp keeps the copy short of byte 31, where gesture support goes, and turns a negative
    // count into an empty copy.
    const int n = std::clamp(p->nParmNum, 0, 30);
    memcpy(d, p->aucParm, static_cast<size_t>(n));
    d[26] = static_cast<uint8_t>(n);
    d[31] = static_cast<uint8_t>(p->nSupportGes);
    Put16(d + 32, p->nGesStartY);
    Put16(d + 34, p->nGesEndY);
}

// The format must take two integers and then a string, in that order, because a, b and the hex
// text are passed on without a check. The buffer allows three characters per byte for up to
// HID_REPORT_MAX bytes.
void LogHex(const char* fn, int level, const char* fmt, int a, int b, const uint8_t* p, int n) {
    char hex[HID_REPORT_MAX * 3 + 4];
    HID_HexText(p, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, level, fmt, a, b, hex);
}

// One 0x30 record: index, smaller/larger X and Y, three key codes, count.
void HotkeyRecord(uint8_t* d, int index, int xa, int xb, int ya, int yb, uint8_t k0, uint8_t k1, uint8_t k3,
                  int count) {
    d[0] = static_cast<uint8_t>(index);
    // Sorting the corners means the caller may pass them in either order: xa = 900 and xb = 100
    // still give 100 at bytes 1-2 and 900 at bytes 5-6. X and Y are sorted independently.
    Put16(d + 1, std::min(xa, xb));
    Put16(d + 3, std::min(ya, yb));
    Put16(d + 5, std::max(xa, xb));
    Put16(d + 7, std::max(ya, yb));
    d[9] = k0;
    d[10] = k1;
    d[11] = k3;
    d[12] = static_cast<uint8_t>(count & 0xFF);
}
}  // namespace

// ---------------------------------------------------------------- writers

int HID_FlashStartEndWrite(HIDDevice* pDev, int nBlock, int nReportLen) {
    // Other block numbers are refused because the payload is all zeros and would wipe the contents
    // of an information block.
    if (!pDev || nReportLen <= 0 || (nBlock != HIDFLASH_START && nBlock != HIDFLASH_END)) return 1;
    const uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    return HID_FlashWrite(pDev, nBlock, d, nReportLen) == 0 ? 0 : 1;
}

int HID_SetFlashInitInfo(HIDDevice* pDev, int nReportLen) {
    if (!pDev || nReportLen <= 0) return 1;
    uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    // Only the six letters are copied, without an end mark; the zeroed buffer supplies the bytes
    // after them.
    memcpy(d, "VXOHID", 6);
    return HID_FlashWrite(pDev, HIDFLASH_MARKER, d, nReportLen) == 0 ? 0 : 1;
}

int HID_SetFlashSubTypeInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!pDev || !p) return 1;
    uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    // Each text has a fixed place, 12 bytes and then 15. strnlen stops at the field width, so a
    // text that fills its field is stored without an end mark and a shorter one is padded with
    // zeros.
    memcpy(d, p->acSubType, strnlen(p->acSubType, 12));
    memcpy(d + 12, p->acBomNo, strnlen(p->acBomNo, 15));
    return HID_FlashWrite(pDev, HIDFLASH_SUBTYPE, d, LenOf(p)) == 0 ? 0 : 1;
}

int HID_SetFlashSnInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!pDev || !p) return 1;
    if (p->szSerialNum[0] == 0) return 0;  // no serial number: nothing to write
    uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    // The whole field is sent, not just the text up to its end mark.
    memcpy(d, p->szSerialNum, sizeof(p->szSerialNum));
    return HID_FlashWrite(pDev, HIDFLASH_SN, d, LenOf(p)) == 0 ? 0 : 1;
}

int HID_SetFlashDefaultInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!pDev || !p) return 1;
    uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    // The order here is the flash layout: HID_GetFlashInfo takes the same eight values back from
    // bytes 0 to 7, so both places must change together. Each value is cut to one byte.
    const int v[8] = {p->nExpressKey,  p->nLeftHotkeyNum, p->nRightHotkeyNum, p->nBottomHotkeyNum,
                      p->nHardkeyNum,  p->nHotkeyWidth,   p->nHotkeyHeight,   p->nHotkeyInterval};
    for (int i = 0; i < 8; ++i) d[i] = static_cast<uint8_t>(v[i]);
    return HID_FlashWrite(pDev, HIDFLASH_DEFPARAM, d, LenOf(p)) == 0 ? 0 : 1;
}

// Board type BOARDTYPE_EMIR keeps two private blocks, the usual payload and a second one from
// aucParm2. The second is written only after the first succeeded, so a result of 1 can mean that
// the first block is already updated.
int HID_SetFlashPrivateInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!pDev || !p) return 1;
    uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    PrivatePayload(p, d);
    if (p->nBoardType != BOARDTYPE_EMIR) return HID_FlashWrite(pDev, HIDFLASH_PRIVATE, d, LenOf(p)) == 0 ? 0 : 1;
    if (HID_FlashWrite(pDev, HIDFLASH_EMIR_PRIVATE, d, LenOf(p)) != 0) return 1;
    uint8_t e[HID_FLASH_WRITE_LEN] = {0};
    memcpy(e, p->aucParm2, static_cast<size_t>(std::clamp(p->nParmNum2, 0, 30)));
    return HID_FlashWrite(pDev, HIDFLASH_EMIR_EMPRIVATE, e, LenOf(p)) == 0 ? 0 : 1;
}

int HID_SetFlashDisplayInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!pDev || !p) return 1;
    uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    Put16(d, p->nScrX0);
    Put16(d + 2, p->nScrY0);
    Put16(d + 4, p->nScrX1);
    Put16(d + 6, p->nScrY1);
    return HID_FlashWrite(pDev, HIDFLASH_DISPLAY, d, LenOf(p)) == 0 ? 0 : 1;
}

int HID_SetFlashPentrayInfo(HIDDevice* pDev, const BOARDINFO* p) { return (pDev && p) ? 0 : 1; }

// Writes one record per used slot. Records are numbered by i, not by slot, so used slots 0 and 2
// become records 0 and 1. A failed write stops the loop and leaves the earlier records in flash.
int HID_SetFlashHotkeyInfo(HIDDevice* pDev, const KEYINFO* pKeys, const BOARDINFO* p) {
    const char* fn = "HID_SetFlashHotkeyInfo";
    if (!pDev || !pKeys || !p) return 1;
    const int L = LenOf(p);
    int i = 0;
    // The loop makes one pass beyond the last slot so that the record limit is also tested after
    // that slot. The 30th record is still written, but the next pass then returns 1; 29 records
    // are the most that end in success.
    for (int j = 0; j <= KEYINFO_SLOTS; ++j) {
        if (i >= 30) {
            DebugLog(LOG_COM, fn, 3, "get key info error.");
            return 1;
        }
        if (j == KEYINFO_SLOTS) break;
        uint8_t d[HID_FLASH_WRITE_LEN] = {0};
        // With no keys at all, board types below 8 get no write. The others get a single all-zero
        // record, sent at the first slot whose sequence number is 0. A failure of that write is
        // only logged, and the function still returns 0.
        if (pKeys->nTotalNum == 0) {
            if (p->nBoardType < 8) break;
            if (pKeys->nSeqNo[j] != 0) continue;
            if (HID_FlashWrite(pDev, HIDFLASH_HOTKEY, d, L) != 0)
                DebugLog(LOG_COM, fn, 3, "set key info[%d][%d] failed.", i, j);
            else
                LogHex(fn, 3, "set key info[%d][%d][%s] OK.", i, j, d, 13);
            break;
        }
        // A sequence number of 0 marks an unused slot; it is skipped without using up a record
        // number.
        if (pKeys->nSeqNo[j] == 0) continue;
        HotkeyRecord(d, i, pKeys->X0[j], pKeys->X1[j], pKeys->Y0[j], pKeys->Y1[j], pKeys->K0[j], pKeys->K1[j],
                     pKeys->K3[j], pKeys->nTotalNum);
        DebugLog(LOG_COM, fn, 7, "X0[%d],Y0[%d],X1[%d],Y1[%d],K0[%d],K1[%d],K3[%d],keynum[%d]", pKeys->X0[j],
                 pKeys->Y0[j], pKeys->X1[j], pKeys->Y1[j], pKeys->K0[j], pKeys->K1[j], pKeys->K3[j],
                 pKeys->nTotalNum);
        if (HID_FlashWrite(pDev, HIDFLASH_HOTKEY, d, L) != 0) {
            DebugLog(LOG_COM, fn, 3, "set key info[%d][%d] failed.", i, j);
            return 1;
        }
        LogHex(fn, 3, "set key info[%d][%d][%s] OK.", i, j, d, 13);
        ++i;
    }
    DebugLog(LOG_COM, fn, 6, "set key info OK.");
    return 0;
}

// Writes the left, right and bottom key strips as hotkey records of the same layout that
// HID_SetFlashHotkeyInfo uses. Strips that are not present leave no gap in the numbering.
int HID_SetFlashSpecialHotkeyInfo(HIDDevice* pDev, const BOARDINFO* p, int nReportLen) {
    const char* fn = "HID_SetFlashSpecialHotkeyInfo";
    if (!pDev || !p || nReportLen <= 0) return 1;
    const int strips[3][4] = {{p->nHotLX0, p->nHotLY0, p->nHotLX1, p->nHotLY1},
                              {p->nHotRX0, p->nHotRY0, p->nHotRX1, p->nHotRY1},
                              {p->nHotBX0, p->nHotBY0, p->nHotBX1, p->nHotBY1}};
    int c = 0;
    // The strips are counted before the first write because each record carries the total.
    // Presence is judged by the two X values alone; a strip with both at 0 counts as absent
    // whatever its Y values are.
    for (const auto& s : strips) c += (s[0] != 0 || s[2] != 0) ? 1 : 0;
    int written = 0;
    for (int k = 0; k < 3; ++k) {
        const int* s = strips[k];
        if (s[0] == 0 && s[2] == 0) continue;
        uint8_t d[HID_FLASH_WRITE_LEN] = {0};
        // The key codes stay tied to the strip, not to the record number. With only left and
        // bottom present, the bottom strip is record 1 of 2 but still takes its codes from bytes 6
        // to 8.
        const uint8_t* codes = p->aucSpecialKey + 3 * k;
        HotkeyRecord(d, written, s[0], s[2], s[1], s[3], codes[0], codes[1], codes[2], c);
        if (HID_FlashWrite(pDev, HIDFLASH_HOTKEY, d, nReportLen) != 0) {
            DebugLog(LOG_COM, fn, 3, "set key[%d] info failed.", written + 1);
            return 1;
        }
        ++written;
        char hex[HID_REPORT_MAX * 3 + 4];
        HID_HexText(d, 13, hex, sizeof(hex));
        DebugLog(LOG_COM, fn, 6, "set key[%d] info [%s] OK.", written, hex);
    }
    DebugLog(LOG_COM, fn, 6, "set key info OK");
    return 0;
}

// Sends the eight global rates, not values from the record; the record only supplies the board
// type.
int HID_SetFlashPosRateInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!pDev || !p) return 1;
    for (int i = 0; i < 8; ++i)
        DebugLog(LOG_COM, "HID_SetFlashPosRateInfo", 6, "get param[%d] is [%f]", i,
                 static_cast<double>(g_afEM2IRPosRate[i]));
    // BOARDTYPE_EMIR gets two sub-blocks of four floats, other types one of eight. Byte 0 carries
    // the sub-block number and the floats follow from byte 1, so the payload is 17 or 33 bytes
    // long.
    const int subBlocks = p->nBoardType == BOARDTYPE_EMIR ? 2 : 1;
    const int perBlock = 8 / subBlocks;
    for (int b = 0; b < subBlocks; ++b) {
        uint8_t d[HID_FLASH_WRITE_LEN] = {0};
        d[0] = static_cast<uint8_t>(b);
        memcpy(d + 1, g_afEM2IRPosRate + b * perBlock, sizeof(float) * static_cast<size_t>(perBlock));
        if (HID_FlashWrite(pDev, HIDFLASH_EM2IRRATE, d, 64) != 0) return 1;
        // The pause follows each successful sub-block, the last one included, so the caller also
        // waits before its next step.
        Pub_Sleep(250);
    }
    return 0;
}

int HID_SetFlashIncrInfo(HIDDevice* pDev, int leftGain, int topGain, int rightGain, int bottomGain) {
    const int g[4] = {leftGain, topGain, rightGain, bottomGain};
    // All four gains are checked before anything is sent, so one bad value leaves the block in
    // flash as it was. The limit of 7 also keeps 7 - gain from going negative.
    for (int v : g) {
        if (v < 0 || v > 7) {
            DebugLog(LOG_COM, "HID_SetFlashIncrInfo", 3, "invalid increment value");
            return 1;
        }
    }
    if (!pDev) return 1;
    uint8_t d[HID_FLASH_WRITE_LEN] = {0};
    // Flash holds the complement: gain 0 is stored as 7 and gain 5 as 2. Both readers undo this
    // with the same subtraction.
    for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(7 - g[i]);
    if (HID_FlashWrite(pDev, HIDFLASH_INCREMENT, d, 64) != 0) {
        DebugLog(LOG_COM, "HID_SetFlashIncrInfo", 3, "write increment failed");
        return 1;
    }
    return 0;
}

// P must hold 17 points. They are spread over three blocks as 5, 6 and 6, because the counter
// takes the first byte of block one. That makes 21, 24 and 24 bytes, which fits the 28 payload
// bytes of a 32-byte board. The blocks are written in turn, so a failure leaves the earlier ones
// updated.
int HID_SetFlashCalibrateInfo(HIDDevice* pDev, int nSaveCounter, const CALPOINT* P, int nReportLen) {
    const char* fn = "HID_SetFlashCalibrateInfo";
    if (!pDev || !P || nSaveCounter < 0 || nReportLen <= 0) return 1;
    // High byte first, unlike Put16: x = 1000 is stored as 3, 232. HID_SetConnCaliInfo relies on
    // this order.
    auto put = [](uint8_t* d, const CALPOINT& pt) {
        d[0] = static_cast<uint8_t>((pt.x >> 8) & 0xFF);
        d[1] = static_cast<uint8_t>(pt.x & 0xFF);
        d[2] = static_cast<uint8_t>((pt.y >> 8) & 0xFF);
        d[3] = static_cast<uint8_t>(pt.y & 0xFF);
    };
    uint8_t a[HID_FLASH_WRITE_LEN] = {0}, b[HID_FLASH_WRITE_LEN] = {0}, c[HID_FLASH_WRITE_LEN] = {0};
    // The counter has one byte, so 256 is stored as 0.
    a[0] = static_cast<uint8_t>(nSaveCounter);
    for (int i = 0; i <= 4; ++i) put(a + 1 + 4 * i, P[i]);
    // Subtracting the first index of the group restarts the offsets at byte 0: P[5] goes to bytes
    // 0-3 and P[10] to bytes 20-23.
    for (int i = 5; i <= 10; ++i) put(b + 4 * (i - 5), P[i]);
    for (int i = 11; i <= 16; ++i) put(c + 4 * (i - 11), P[i]);
    if (HID_FlashWrite(pDev, HIDFLASH_CAL1, a, nReportLen) != 0) {
        DebugLog(LOG_COM, fn, 3, "write first group info failed");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "write first group info success");
    if (HID_FlashWrite(pDev, HIDFLASH_CAL2, b, nReportLen) != 0) {
        DebugLog(LOG_COM, fn, 3, "write second group info failed");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "write seconds group info success");
    if (HID_FlashWrite(pDev, HIDFLASH_CAL3, c, nReportLen) != 0) {
        DebugLog(LOG_COM, fn, 3, "write second group info failed");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "write third group info success");
    DebugLog(LOG_COM, fn, 6, "write calibrate info OK");
    return 0;
}

// ---------------------------------------------------------------- readers

int HID_GetFlashInfo(HIDDevice* pDev, BOARDINFO* p, KEYINFO* pKeys) {
    const char* fn = "HID_GetFlashInfo";
    if (!pDev || !p || !pKeys) return 1;
    const int L = LenOf(p);
    const int type = p->nBoardType;
    uint8_t d[HID_FLASH_READ_LEN];
    // All block reads share one buffer. Clearing it first keeps bytes of the previous block from
    // being taken for data of the next.
    auto read = [&](int blk) {
        memset(d, 0, sizeof(d));
        return HID_FlashRead(pDev, blk, d, L);
    };
    if (read(HIDFLASH_SUBTYPE) != 0) {
        DebugLog(LOG_COM, fn, 3, "read subtype failed.");
        return 1;
    }
    memset(p->acSubType, 0, sizeof(p->acSubType));
    memcpy(p->acSubType, d, 12);
    memset(p->acBomNo, 0, sizeof(p->acBomNo));
    memcpy(p->acBomNo, d + 12, 15);
    DebugLog(LOG_COM, fn, 6, "read subtype(%s), bom(%s) OK.", p->acSubType, p->acBomNo);

    if (read(HIDFLASH_SN) != 0) {
        DebugLog(LOG_COM, fn, 3, "read sn failed.");
        return 1;
    }
    // The text ends at the first 0xFF, or after 30 bytes if there is none. If the very first byte
    // is 0xFF, n is 0 and the serial number already in the record is kept.
    int n = 30;
    for (int i = 0; i < 30; ++i) {
        if (d[i] == 0xFF) {
            n = i;
            break;
        }
    }
    if (n > 0) {
        memset(p->szSerialNum, 0, sizeof(p->szSerialNum));
        memcpy(p->szSerialNum, d, static_cast<size_t>(n));
        p->szSerialNum[n - 1] = 0;  // the byte before the end mark is the text's end
    }
    DebugLog(LOG_COM, fn, 6, "read sn(%.30s) OK.", p->szSerialNum);

    if (read(HIDFLASH_DEFPARAM) != 0) {
        DebugLog(LOG_COM, fn, 3, "read default parameters failed.");
        return 1;
    }
    p->nExpressKey = d[0];
    p->nLeftHotkeyNum = d[1];
    p->nRightHotkeyNum = d[2];
    p->nBottomHotkeyNum = d[3];
    p->nHardkeyNum = d[4];
    p->nHotkeyWidth = d[5];
    p->nHotkeyHeight = d[6];
    p->nHotkeyInterval = d[7];
    p->nKeyType = d[8];
    DebugLog(LOG_COM, fn, 6, "read default parameters OK.");
    // This board type is finished after the default parameters. The private, hotkey, display and
    // later blocks are not read, and pKeys is left untouched.
    if (type == BOARDTYPE_LXCCD_MT) {
        DebugLog(LOG_COM, fn, 6, "finished");
        return 0;
    }

    if (type == BOARDTYPE_EMIR) {
        if (read(HIDFLASH_EMIR_EMPRIVATE) != 0) {
            DebugLog(LOG_COM, fn, 3, "read emir em private parameters failed.");
            return 1;
        }
        memcpy(p->aucParm2, d, 30);
        // The counts for this board type are fixed here and do not come from the block.
        p->nParmNum = 15;
        p->nParmNum2 = 3;
        DebugLog(LOG_COM, fn, 3, "read emir em private parameters success.");
    } else {
        if (read(HIDFLASH_PRIVATE) != 0) {
            DebugLog(LOG_COM, fn, 3, "read private parameters failed.");
            return 1;
        }
        memcpy(p->aucParm, d, 30);
        p->nParmNum = d[26];
        p->nSupportGes = d[31];
        p->nGesStartY = Get16(d + 32);
        p->nGesEndY = Get16(d + 34);
        DebugLog(LOG_COM, fn, 6, "  supportGes:%d, GesStartY:%d, GesEndY:%d", p->nSupportGes, p->nGesStartY,
                 p->nGesEndY);
        // The count read from byte 26 survives only for types 8 and 15. Types 0, 1 and 3 get fixed
        // counts of 15, 3 and 7, and the remaining types get 0 even though the 30 bytes were
        // copied.
        switch (type) {
        case 0: p->nParmNum = 15; break;
        case 1: p->nParmNum = 3; break;
        case 3: p->nParmNum = 7; break;
        case 8: case 15: break;
        default: p->nParmNum = 0; break;
        }
        if (type == BOARDTYPE_CAP) {
            g_nCapLMDValue = d[1];
            CapParam_KeepAtConnect();
        }
    }
    DebugLog(LOG_COM, fn, 6, "read private parameters OK.");

    if (HID_GetFlashHotkeyInfo(pDev, pKeys, L) != 0) {
        DebugLog(LOG_COM, fn, 3, "get hotkey info failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "get hotkey info OK.");

    // Types 1 and 10 skip both the display and the pen tray block.
    if (type != 1 && type != 10) {
        if (read(HIDFLASH_DISPLAY) != 0) {
            DebugLog(LOG_COM, fn, 3, "read display failed.");
            return 1;
        }
        p->nScrX0 = Get16(d);
        p->nScrY0 = Get16(d + 2);
        p->nScrX1 = Get16(d + 4);
        p->nScrY1 = Get16(d + 6);
        DebugLog(LOG_COM, fn, 6, "read display OK.");
        // Nothing from the pen tray payload is kept, yet a failed read still makes the whole call
        // fail.
        if (read(HIDFLASH_PENTRAY) != 0) {
            DebugLog(LOG_COM, fn, 6, "read pentray failed.");
            return 1;
        }
        DebugLog(LOG_COM, fn, 6, "read pentray OK.");
    }
    if (type == BOARDTYPE_EMIR || type == BOARDTYPE_EMIR_IR) {
        if (read(HIDFLASH_EM2IRRATE) != 0) {
            DebugLog(LOG_COM, fn, 3, "read emir pos rate failed.");
            return 1;
        }
        for (int i = 0; i < 8; ++i) {
            // The floats are copied byte by byte out of the raw buffer, which need not be aligned
            // for float access. Eight of them occupy bytes 0 to 31.
            memcpy(&g_afEM2IRPosRate[i], d + 4 * i, sizeof(float));
            DebugLog(LOG_COM, fn, 6, "em2ir rate[%d] [%f]", i, static_cast<double>(g_afEM2IRPosRate[i]));
        }
        DebugLog(LOG_COM, fn, 6, "read emir pos rate OK.");
    }
    if (type == BOARDTYPE_IRMULT_BULK) {
        if (read(HIDFLASH_INCREMENT) != 0) {
            DebugLog(LOG_COM, fn, 3, "read increment failed");
            return 1;
        }
        for (int i = 0; i < 4; ++i) g_anSideIncr[i] = 7 - d[i];
        DebugLog(LOG_COM, fn, 6, "read increment OK");
    }
    if (type == BOARDTYPE_IRMULT || type == BOARDTYPE_IRMULT_BULK) {
        // A failure here is only logged: the sleep times keep their earlier values and the
        // function still returns 0.
        if (read(HIDFLASH_SLEEP) != 0) {
            DebugLog(LOG_COM, fn, 3, "read sleep time parms failed");
        } else {
            for (int i = 0; i < 3; ++i) g_anFlashSleepTime[i] = Get16(d + 2 * i);
            // the settings window shows the shared sleep times: the board's own,
            // unless a write of new ones is still waiting for its thread
            if (g_nSleepIntervalReq.load(std::memory_order_acquire) != 1)
                for (int i = 0; i < 3; ++i) g_anSleepIntervalValue[i] = g_anFlashSleepTime[i];
            DebugLog(LOG_COM, fn, 6, "read sleep time parms OK, Parms:(%d, %d, %d)", g_anFlashSleepTime[0],
                     g_anFlashSleepTime[1], g_anFlashSleepTime[2]);
        }
    }
    return 0;
}

// Sends its own request and reads the answer directly instead of going through HID_FlashRead. Only
// slot 0 and nTotalNum are filled; the other slots of pKeys keep what they held.
int HID_GetFlashHotkeyInfo(HIDDevice* pDev, KEYINFO* pKeys, int nReportLen) {
    const char* fn = "HID_GetFlashHotkeyInfo";
    if (!pDev || !pKeys || nReportLen <= 0) return 1;
    // Both buffers hold HID_REPORT_MAX bytes, so a longer length would make the write run past the
    // end of req.
    if (nReportLen > HID_REPORT_MAX) nReportLen = HID_REPORT_MAX;
    uint8_t req[HID_REPORT_MAX] = {0x02, 0xF2, HIDFLASH_HOTKEY, 0x00};
    char hex[HID_REPORT_MAX * 3 + 4];
    HID_HexText(req, 4, hex, sizeof(hex));
    if (pDev->WriteHID(req, nReportLen) <= 0) {
        DebugLog(LOG_COM, fn, 3, "write(%s) failed.", hex);
        return 1;
    }
    DebugLog(LOG_COM, fn, 7, "write [%d](%s) OK.", nReportLen, hex);
    // Gives the board time to prepare its answer before the read.
    Pub_Sleep(60);
    uint8_t a[HID_REPORT_MAX] = {0};
    const int n = pDev->ReadHIDWait(a, HID_REPORT_MAX);
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 3, "read data failed.");
        return 1;
    }
    HID_HexText(a, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 7, "read data [%d](%s) OK.", n, hex);
    // the answer is not checked; bytes a short answer did not carry stay 0
    pKeys->nSeqNo[0] = a[4];
    // Answer byte 4+k corresponds to byte k of a record built by HotkeyRecord: X0 at byte 1
    // arrives in a[5], and the count at byte 12 in a[16]. A change to one layout must be made in
    // the other.
    pKeys->X0[0] = Get16(a + 5);
    pKeys->Y0[0] = Get16(a + 7);
    pKeys->X1[0] = Get16(a + 9);
    pKeys->Y1[0] = Get16(a + 11);
    pKeys->K0[0] = a[13];
    pKeys->K1[0] = a[14];
    pKeys->K3[0] = a[15];
    pKeys->nTotalNum = a[16];
    return 0;
}

// The caller's buffer must have room for 16 bytes, since byte 15 is always set to the end mark on
// success. On failure the buffer is not touched.
int HID_GetFlashFirmwareNameInfo(HIDDevice* pDev, char* szName16) {
    if (!pDev || !szName16) return -1;
    uint8_t d[HID_FLASH_READ_LEN] = {0};
    if (HID_FlashRead(pDev, HIDFLASH_FWNAME, d, 64) != 0) {
        DebugLog(LOG_COM, "HID_GetFlashFirmwareNameInfo", 3, "read firmware name info failed");
        return 1;
    }
    memcpy(szName16, d, 15);
    szName16[15] = 0;
    DebugLog(LOG_COM, "HID_GetFlashFirmwareNameInfo", 6, "get firmware name info(%s) OK", szName16);
    return 0;
}

// Refreshes the side increments alone, without the full connect read. On failure the table keeps
// its previous values.
int HID_GetIncrInfoFromFlash(HIDDevice* pDev) {
    uint8_t d[HID_FLASH_READ_LEN] = {0};
    if (!pDev || HID_FlashRead(pDev, HIDFLASH_INCREMENT, d, 64) != 0) {
        DebugLog(LOG_COM, "HID_GetIncrInfoFromFlash", 3, "read increment failed");
        return -1;
    }
    for (int i = 0; i < 4; ++i) g_anSideIncr[i] = 7 - d[i];
    DebugLog(LOG_COM, "HID_GetIncrInfoFromFlash", 6, "read increment OK");
    return 0;
}

// Reverses HID_SetFlashCalibrateInfo with the same split of 5, 6 and 6 points. P must hold 17
// entries, and boardType must be set because it determines the report length.
int HID_SetConnCaliInfo(HIDDevice* pDev, CONNECTINFO* pInfo, CALPOINT* P) {
    const char* fn = "HID_SetConnCaliInfo";
    if (!pDev || !pInfo || !P) return 1;
    const int L = HID_GetReportLen(pInfo->boardType);
    // High byte first: the bytes 3, 232 give 3 * 256 + 232 = 1000.
    auto point = [](const uint8_t* b) { return CALPOINT{b[0] * 256 + b[1], b[2] * 256 + b[3]}; };
    // A read result of 2 only changes the logged message; the caller gets 1 in both cases and
    // cannot tell an unsupported block from a failed read.
    auto fail = [fn](int r) {
        DebugLog(LOG_COM, fn, 3, r == 2 ? "don't support calibrate info" : "read calibrate info failed.");
        return 1;
    };
    uint8_t d[HID_FLASH_READ_LEN] = {0};
    int r = HID_FlashRead(pDev, HIDFLASH_CAL1, d, L);
    if (r != 0) return fail(r);
    pInfo->FlashUsedTimes = d[0];
    for (int i = 0; i <= 4; ++i) P[i] = point(d + 1 + 4 * i);
    DebugLog(LOG_COM, fn, 6, "read first group success");
    memset(d, 0, sizeof(d));
    r = HID_FlashRead(pDev, HIDFLASH_CAL2, d, L);
    if (r != 0) return fail(r);
    for (int i = 5; i <= 10; ++i) P[i] = point(d + 4 * (i - 5));
    DebugLog(LOG_COM, fn, 6, "read second group success");
    memset(d, 0, sizeof(d));
    r = HID_FlashRead(pDev, HIDFLASH_CAL3, d, L);
    if (r != 0) return fail(r);
    for (int i = 11; i <= 16; ++i) P[i] = point(d + 4 * (i - 11));
    DebugLog(LOG_COM, fn, 6, "read third group success");
    DebugLog(LOG_COM, fn, 6, "read calibate info OK");
    return 0;
}

void HID_SetEMFreqInfoByType(CONNECTINFO* pInfo, FREQINFO* pFreq) {
    if (!pInfo || !pFreq) return;
    switch (pInfo->boardType) {
    case 1: case 10: case 11: case 12: EMHID_SetFREQInfo(pInfo, pFreq); break;
    case 7:
        // Set before the call so that EMHID_SetFREQInfo, which receives the same pInfo, sees this
        // value. Board types without a case leave both structures unchanged.
        pInfo->firmwareType[1] = 41;
        EMHID_SetFREQInfo(pInfo, pFreq);
        break;
    default: break;
    }
}

// Rewrites SN in place, so it should run once per connect. Sub-type 0x1A with "123456789" gives
// "1A-123456789"; a second call would give "1A-1A-123456".
void HID_SetSubTypeSnText(CONNECTINFO* pInfo) {
    if (!pInfo) return;
    // Runs first because the text below is built from the sub-type and serial number in the same
    // structure.
    if (pInfo->boardType == BOARDTYPE_IR) IRHID_SetHardwareInfo(pInfo);
    // SN is both source and target, so its first 9 characters are saved before it is cleared. The
    // tenth byte stays 0 and ends the string.
    char old[10] = {0};
    memcpy(old, pInfo->SN, 9);
    char text[31];
    snprintf(text, sizeof(text), "%X-%s", static_cast<unsigned>(pInfo->subType), old);
    memset(pInfo->SN, 0, sizeof(pInfo->SN));
    memcpy(pInfo->SN, text, strnlen(text, 30));
}

// The sub-type is only logged; the layout is the same for each board that gets here.
void LXCCDHID_SetHotkeyInfo(CONNECTINFO* pInfo, HOTKEYINFO* h) {
    if (!pInfo || !h) return;
    DebugLog(LOG_COM, "LXCCDHID_SetHotkeyInfo", 6, "get subType is [0x%x]", pInfo->subType);
    // Clears 15 consecutive ints starting at nLeftL, so it depends on the member order of
    // HOTKEYINFO; moving or inserting members there changes what is cleared. It must stay ahead of
    // the assignments so that it cannot undo them.
    memset(&h->nLeftL, 0, 15 * sizeof(int));
    h->expressKey = 6;
    h->CheckKey = 1;
    h->nKeyType = 0;
    h->nKeyNum = 15;
    h->nHasLeftKey = 15;
    h->nHasRightKey = 15;
    h->nHasLevelKey = 0;
    h->nHeight = 100;
    h->nWidth = 100;
    h->nInterval = 10;
}

// Hands the work to the routine for the board type. For a type without a case pHot is left as it
// was, so the caller has to initialise it.
void HID_SetHotkeyInfo(CONNECTINFO* pInfo, HOTKEYINFO* pHot) {
    if (!pInfo || !pHot) return;
    switch (pInfo->boardType) {
    case BOARDTYPE_IR: IRHID_SetHotkeyInfo(pInfo, pHot); break;
    case BOARDTYPE_EM: EMCOM_SetHotkeyInfo(pInfo, pHot); break;
    case BOARDTYPE_LXCCD: LXCCDHID_SetHotkeyInfo(pInfo, pHot); break;
    default: break;
    }
}
