// Flash information of OEM touch frames: reading it at connect, turning it
// into the board's connection and hotkey records, and burning it.
#include "devices/OemFlash.h"

#include "store/Log.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/OemHid.h"
#include "pipeline/PubUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Block contents pass through zeroed OEM_DATA_LEN buffers: the readers unpack what OEM_Read
// delivers at fixed offsets, and the writers pack the same offsets for OEM_Write, so a layout
// change must be made on both sides. OEM_GetFlashInfo chains the connect-time reads into BOARDINFO
// and KEYINFO, from which OEM_FlashInfoToBoardInfo derives the connection and hotkey records. The
// single-block writers open no write session themselves; OEM_SaveCalibrateInfo and
// OEM_SetFlashInfo put them between the start and end blocks. OEM_SetFlashInfo picks and opens its
// own device through BurnPath, while the other device functions use the caller's open one.
void OEM_FlashInfoToBoardInfo(const BOARDINFO* b, CONNECTINFO* c, HOTKEYINFO* h) {
    if (!b || !c || !h) return;
    h->expressKey = b->nExpressKey;
    // CheckKey is only raised here, never cleared: with three zero counts it keeps the value the
    // caller left in it.
    if (b->nLeftHotkeyNum != 0 || b->nRightHotkeyNum != 0 || b->nBottomHotkeyNum != 0) h->CheckKey = 1;
    h->nHasLeftKey = b->nLeftHotkeyNum;
    h->nHasRightKey = b->nRightHotkeyNum;
    h->nHasLevelKey = b->nBottomHotkeyNum;
    h->nWidth = b->nHotkeyWidth;
    h->nHeight = b->nHotkeyHeight;
    h->nInterval = b->nHotkeyInterval;
    // the sub-type text (at most its 20 bytes) read as a decimal number
    char sub[sizeof(b->acSubType) + 1] = {0};
    // The buffer is one byte longer than the field, so the text is terminated even when it fills
    // the field. Parsing stops at the first non-digit ("12A" gives 12, "A12" gives 0), and the
    // bound on v ends it after nine significant digits, so the value still fits an int.
    memcpy(sub, b->acSubType, sizeof(b->acSubType));
    long v = 0;
    for (const char* p = sub; *p >= '0' && *p <= '9' && v < 100000000; ++p) v = v * 10 + (*p - '0');
    c->subType = static_cast<int>(v);
    // SN: the sub-type up to its first blank, "-", the serial number; 29 characters at most
    char head[sizeof(sub)] = {0};
    // Sub-type "1234 B" with serial number "SN01" gives "1234-SN01". With an empty sub-type the
    // text starts with the dash.
    for (size_t i = 0; i < sizeof(b->acSubType) && sub[i] && sub[i] != ' '; ++i) head[i] = sub[i];
    char sn[sizeof(b->szSerialNum) + 1] = {0};
    memcpy(sn, b->szSerialNum, sizeof(b->szSerialNum));
    std::string text = std::string(head) + "-" + sn;
    // 29 characters leave byte 29 as the zero that separates this text from the BOM number at byte
    // 30; without it, printing SN would run on into the BOM number.
    if (text.size() > 29) text.resize(29);
    // Clearing all 46 bytes supplies both terminators, since neither copy below writes one: the
    // first text ends by byte 28, the BOM number by byte 44.
    memset(c->SN, 0, 46);
    memcpy(c->SN, text.data(), text.size());
    // the BOM number in the 16 characters after the first 30
    memcpy(c->SN + 30, b->acBomNo, strnlen(b->acBomNo, 15));
    DebugLog(LOG_COM, "OEM_FlashInfoToBoardInfo", 6, "subType[%d], SN[%s], BOM[%s]", c->subType, c->SN, c->SN + 30);
}

// ---------------------------------------------------------------- flash blocks

namespace {
// Keeps the low 16 bits without a range check: 0x1234 is stored as 34 12, but 70000 wraps to 4464.
// Where wrapping matters the caller tests with Fits16 first.
void Put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
// The bytes widen to int before the shift, so the result is 0..65535 and never negative.
int Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Corners of one key as the records carry them: smaller x, smaller y, larger x, larger y.
void PutCorners(uint8_t* p, int xa, int ya, int xb, int yb) {
    // The two corners may come in either order: (900,50) and (100,400) are stored as 100, 50, 900,
    // 400. x and y are sorted separately, so the stored pairs need not be corners that were passed
    // in.
    Put16(p, std::min(xa, xb));
    Put16(p + 2, std::min(ya, yb));
    Put16(p + 4, std::max(xa, xb));
    Put16(p + 6, std::max(ya, yb));
}

// fmt must take two ints and then a string, in that order. The text buffer is sized for three
// characters per byte of a full report.
void LogRecord(const char* fn, const char* fmt, int i, int j, const uint8_t* d, int n) {
    char hex[OEM_REPORT_LEN * 3 + 4];
    HID_HexText(d, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 3, fmt, i, j, hex);
}

bool Fits16(int v) { return v >= 0 && v <= 0xFFFF; }

// The frame to burn: with several boards listed, the first of the known OEM
// interfaces; else the first path.
std::string BurnPath() {
    static const char* const kPaths[] = {"#vid_4623&pid_011a&mi_01", "#vid_2757&pid_0100&mi_01",
                                         "#vid_222a&pid_0001&mi_00&col02", "#vid_2757&pid_0103&col06"};
    const auto& list = g_com_strlistHidDevName;
    if (list.empty()) return std::string();
    // The board list is the outer loop, so the earliest listed board that matches wins, whatever
    // its place in kPaths. The match is a case-sensitive substring search. A single listed board
    // is taken without a match, and so is the first one when none of several is known.
    if (list.size() > 1)
        for (const std::string& p : list)
            for (const char* k : kPaths)
                if (p.find(k) != std::string::npos) return p;
    return list.front();
}
}  // namespace

// Makes its own request and answer exchange instead of going through OEM_Read. A result of 0 means
// that something was read: an answer that is too short or has another header also returns 0 and
// leaves pKeys untouched.
int OEM_GetHotkeyInfo(HIDDevice* pDev, KEYINFO* pKeys) {
    const char* fn = "OEM_GetHotkeyInfo";
    if (!pDev || !pKeys) return 1;
    // The remaining bytes are zero, and the whole report is sent, not just these three. The answer
    // is recognised by the command code plus one and the same block number.
    uint8_t req[OEM_REPORT_LEN] = {0xFE, OEMCMD_FLASHREAD, OEMFLASH_HOTKEY};
    char hex[OEM_REPORT_LEN * 3 + 4];
    HID_HexText(req, 3, hex, sizeof(hex));
    if (pDev->WriteHID(req, OEM_REPORT_LEN) <= 0) {
        DebugLog(LOG_COM, fn, 3, "write(%s) failed.", hex);
        return 1;
    }
    DebugLog(LOG_COM, fn, 7, "write [%d](%s) OK.", OEM_REPORT_LEN, hex);
    Pub_Sleep(OEM_ANSWER_WAIT_MS);
    uint8_t a[OEM_REPORT_LEN] = {0};
    const int n =
        pDev->ReadHIDAnswer(a, OEM_REPORT_LEN, HIDANSWER{0xFE, OEMCMD_FLASHREAD + 1, OEMFLASH_HOTKEY}, pDev->ReadWaitMs());
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 3, "read data failed.");
        return 1;
    }
    HID_HexText(a, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 7, "read data [%d](%s) OK.", n, hex);
    // the first record, kept for the burn page's view only
    if (n >= 16 && a[0] == 0xFE && a[1] == OEMCMD_FLASHREAD + 1) {
        // Three header bytes come before the block data, so the key total d[12] is byte 15 of the
        // report; that is why at least 16 bytes are required.
        const uint8_t* d = a + 3;
        pKeys->nTotalNum = d[12];
        pKeys->X0[0] = Get16(d + 1);
        pKeys->Y0[0] = Get16(d + 3);
        pKeys->X1[0] = Get16(d + 5);
        pKeys->Y1[0] = Get16(d + 7);
    }
    return 0;
}

// Unlike the other blocks this one is big-endian: bytes 01 2C give 300. Point i starts at 1 + 4i,
// so the last one (i = 14) takes bytes 57..60, the end of the 61-byte block.
int OEM_GetCalibrateInfo(HIDDevice* pDev, CALPOINT* P) {
    const char* fn = "OEM_GetCalibrateInfo";
    uint8_t d[OEM_DATA_LEN] = {0};
    if (!pDev || !P || OEM_Read(pDev, OEMFLASH_CALIBRATE, d) != 0) {
        DebugLog(LOG_COM, fn, 3, "read calibrate info failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "read cali info success");
    for (int i = 0; i < OEM_CAL_POINTS; ++i) {
        const uint8_t* p = d + 1 + 4 * i;
        P[i].x = (p[0] << 8) | p[1];
        P[i].y = (p[2] << 8) | p[3];
    }
    DebugLog(LOG_COM, fn, 6, "read calibate info OK");
    return 0;
}

// The values go to the log and nowhere else, yet a failed read still counts: OEM_GetFlashInfo then
// fails as a whole.
int OEM_GetAutoCaliInfo(HIDDevice* pDev) {
    const char* fn = "OEM_GetAutoCaliInfo";
    uint8_t d[OEM_DATA_LEN] = {0};
    if (!pDev || OEM_Read(pDev, OEMFLASH_AUTOCAL, d) != 0) {
        DebugLog(LOG_COM, fn, 3, "read auto cali info failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "read auto cali info success");
    // one layout with the writer: kx, xoffset, ky, yoffset
    DebugLog(LOG_COM, fn, 6, "read auto cali(kx=%d,ky=%d,xoff=%d,yoff=%d) info OK", Get16(d), Get16(d + 4),
             Get16(d + 2), Get16(d + 6));
    return 0;
}

// Stops at the first block that fails. Fields from the blocks before it are already overwritten by
// then, so after a result of 1 the structure can hold a mix of new and earlier values.
int OEM_GetFlashInfo(HIDDevice* pDev, BOARDINFO* p, KEYINFO* pKeys) {
    const char* fn = "OEM_GetFlashInfo";
    if (!pDev || !p || !pKeys) return 1;
    uint8_t d[OEM_DATA_LEN];
    // One buffer serves the blocks in turn; clearing it before each read keeps bytes of the
    // previous block from passing as data of the next.
    auto read = [&](int blk) {
        memset(d, 0, sizeof(d));
        return OEM_Read(pDev, blk, d);
    };
    if (read(OEMFLASH_SUBTYPE) != 0) {
        DebugLog(LOG_COM, fn, 3, "read subtype failed.");
        return 1;
    }
    memset(p->acSubType, 0, sizeof(p->acSubType));
    // Of the field's 20 bytes 12 come from flash; the cleared rest terminates the text.
    memcpy(p->acSubType, d, 12);
    memset(p->acBomNo, 0, sizeof(p->acBomNo));
    memcpy(p->acBomNo, d + 12, 15);
    DebugLog(LOG_COM, fn, 6, "read subtype(%s), bom(%s) OK.", p->acSubType, p->acBomNo);

    if (read(OEMFLASH_SN) != 0) {
        DebugLog(LOG_COM, fn, 3, "read sn failed.");
        return 1;
    }
    // n is the position of the first FF, or 30 if there is none. With "AB12", a zero and then FF,
    // n is 5 and four characters are copied; without an FF 29 are. An FF at position 0 or 1 leaves
    // the text empty, and the n > 1 test also keeps n - 1 from turning into a huge size when n is
    // 0.
    int n = 30;
    for (int i = 0; i < 30; ++i)
        if (d[i] == 0xFF) {
            n = i;
            break;
        }
    memset(p->szSerialNum, 0, sizeof(p->szSerialNum));
    if (n > 1) memcpy(p->szSerialNum, d, static_cast<size_t>(n - 1));  // the byte before the end mark ends the text
    DebugLog(LOG_COM, fn, 6, "read sn(%.30s) OK.", p->szSerialNum);

    if (read(OEMFLASH_DEFPARAM) != 0) {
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

    if (read(OEMFLASH_PRIVATE) != 0) {
        DebugLog(LOG_COM, fn, 3, "read private parameters failed.");
        return 1;
    }
    // Byte 0 is kept twice, as the first byte of aucParm and as nParmNum.
    memcpy(p->aucParm, d, 30);
    p->nParmNum = d[0];
    DebugLog(LOG_COM, fn, 6, "read private parameters OK.");

    if (OEM_GetHotkeyInfo(pDev, pKeys) != 0) {
        DebugLog(LOG_COM, fn, 3, "get hotkey info failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "get hotkey info OK.");
    if (OEM_GetAutoCaliInfo(pDev) != 0) {
        DebugLog(LOG_COM, fn, 3, "get auto cali info failed");
        return 1;
    }
    DebugLog(LOG_COM, fn, 3, "get auto cali info OK.");
    return 0;
}

// ---------------------------------------------------------------- writers

int OEM_StartEndWrite(HIDDevice* pDev, int nBlock) {
    // Block numbers other than the two session marks are refused, so the zero data sent here
    // cannot overwrite a data block.
    if (!pDev || (nBlock != OEMFLASH_START && nBlock != OEMFLASH_END)) return 1;
    const uint8_t d[OEM_DATA_LEN] = {0};
    return OEM_Write(pDev, nBlock, d) == 0 ? 0 : 1;
}

int OEM_SetInitInfo(HIDDevice* pDev) {
    uint8_t d[OEM_DATA_LEN] = {0};
    memcpy(d, "VXOHID", 6);
    return OEM_Write(pDev, OEMFLASH_MARKER, d) == 0 ? 0 : 1;
}

int OEM_SetSubTypeInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!p) return 1;
    uint8_t d[OEM_DATA_LEN] = {0};
    // The limits are those of the block, not of the fields: a sub-type longer than 12 characters
    // is cut so that it does not run into the BOM number at byte 12.
    memcpy(d, p->acSubType, strnlen(p->acSubType, 12));
    memcpy(d + 12, p->acBomNo, strnlen(p->acBomNo, 15));
    return OEM_Write(pDev, OEMFLASH_SUBTYPE, d) == 0 ? 0 : 1;
}

int OEM_SetSnInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!p) return 1;
    uint8_t d[OEM_DATA_LEN] = {0};
    // The field is copied as it stands and no FF end mark is added. Where the block has no FF,
    // OEM_GetFlashInfo takes its first 29 bytes.
    memcpy(d, p->szSerialNum, sizeof(p->szSerialNum));
    return OEM_Write(pDev, OEMFLASH_SN, d) == 0 ? 0 : 1;
}

int OEM_SetDefaultInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!p) return 1;
    uint8_t d[OEM_DATA_LEN] = {0};
    const int v[8] = {p->nExpressKey, p->nLeftHotkeyNum, p->nRightHotkeyNum, p->nBottomHotkeyNum,
                      p->nHardkeyNum, p->nHotkeyWidth,   p->nHotkeyHeight,   p->nHotkeyInterval};
    // Each value is reduced to its low byte, so 300 would be stored as 44. Byte 8, which the
    // reader takes as the key type, goes out as 0.
    for (int i = 0; i < 8; ++i) d[i] = static_cast<uint8_t>(v[i]);
    return OEM_Write(pDev, OEMFLASH_DEFPARAM, d) == 0 ? 0 : 1;
}

int OEM_SetPrivateInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!p) return 1;
    uint8_t d[OEM_DATA_LEN] = {0};
    // The clamp keeps a negative count from becoming a huge copy size and stops at the 30 bytes
    // the reader takes back. Bytes past the count are written as zero.
    memcpy(d, p->aucParm, static_cast<size_t>(std::clamp(p->nParmNum, 0, 30)));
    return OEM_Write(pDev, OEMFLASH_PRIVATE, d) == 0 ? 0 : 1;
}

int OEM_SetCalibrateInfo(HIDDevice* pDev, const CALPOINT* P) {
    if (!P) return 1;
    uint8_t d[OEM_DATA_LEN] = {0};
    // Mirror of OEM_GetCalibrateInfo: high byte first, 300 stored as 01 2C, byte 0 left at 0.
    // Coordinates are cut to 16 bits without a check.
    for (int i = 0; i < OEM_CAL_POINTS; ++i) {
        uint8_t* q = d + 1 + 4 * i;
        q[0] = static_cast<uint8_t>((P[i].x >> 8) & 0xFF);
        q[1] = static_cast<uint8_t>(P[i].x & 0xFF);
        q[2] = static_cast<uint8_t>((P[i].y >> 8) & 0xFF);
        q[3] = static_cast<uint8_t>(P[i].y & 0xFF);
    }
    return OEM_Write(pDev, OEMFLASH_CALIBRATE, d) == 0 ? 0 : 1;
}

int OEM_SetAutoCaliInfo(HIDDevice* pDev, const BOARDINFO* p) {
    const char* fn = "OEM_SetAutoCaliInfo";
    if (!p) return 1;
    // Put16 would wrap silently, storing -1 as 65535, so values that do not fit are refused before
    // the block is built.
    if (!Fits16(p->nNoDriverKx) || !Fits16(p->nNoDriverKy) || !Fits16(p->nNoDriverXOff) ||
        !Fits16(p->nNoDriverYOff)) {
        DebugLog(LOG_COM, fn, 3, "auto cali (kx=%d,ky=%d,xoff=%d,yoff=%d) out of range, not written", p->nNoDriverKx,
                 p->nNoDriverKy, p->nNoDriverXOff, p->nNoDriverYOff);
        return 1;
    }
    uint8_t d[OEM_DATA_LEN] = {0};
    Put16(d, p->nNoDriverKx);
    Put16(d + 2, p->nNoDriverXOff);
    Put16(d + 4, p->nNoDriverKy);
    Put16(d + 6, p->nNoDriverYOff);
    return OEM_Write(pDev, OEMFLASH_AUTOCAL, d) == 0 ? 0 : 1;
}

// A slot holds a key when its nSeqNo is not 0. Records are numbered by keys written, not by slot:
// keys in slots 0, 3 and 50 become records 0, 1 and 2. A failed write returns at once, with the
// earlier records already sent. pInfo is checked for null but otherwise not used.
int OEM_SetHotkeyInfo(HIDDevice* pDev, const KEYINFO* k, const BOARDINFO* p) {
    const char* fn = "OEM_SetHotkeyInfo";
    if (!pDev || !k || !p) return 1;
    int written = 0;
    for (int j = 0; j < KEYINFO_SLOTS; ++j) {
        uint8_t d[OEM_DATA_LEN] = {0};
        if (k->nTotalNum == 0) {
            // With a total of 0, the first slot without a sequence number triggers the single zero
            // record, and the break ends the scan.
            if (k->nSeqNo[j] != 0) continue;
            // an empty table: one zero record, which must be confirmed too
            if (OEM_Write(pDev, OEMFLASH_HOTKEY, d) != 0) {
                DebugLog(LOG_COM, fn, 3, "set key info[%d][%d] failed.", written, j);
                return 1;
            }
            LogRecord(fn, "set key info[%d][%d][%s] OK.", written, j, d, 13);
            break;
        }
        if (k->nSeqNo[j] == 0) continue;
        // Tested after empty slots are skipped, so a table with exactly 30 keys still runs through
        // its remaining empty slots and succeeds.
        if (written >= OEM_MAX_HOTKEY_RECORDS) {
            DebugLog(LOG_COM, fn, 3, "get key info error.");
            return 1;
        }
        d[0] = static_cast<uint8_t>(written);
        PutCorners(d + 1, k->X0[j], k->Y0[j], k->X1[j], k->Y1[j]);
        d[9] = k->K0[j];
        d[10] = k->K1[j];
        d[11] = k->K3[j];
        d[12] = static_cast<uint8_t>(k->nTotalNum & 0xFF);
        DebugLog(LOG_COM, fn, 7, "X0[%d],Y0[%d],X1[%d],Y1[%d],K0[%d],K1[%d],K3[%d],keynum[%d]", k->X0[j], k->Y0[j],
                 k->X1[j], k->Y1[j], k->K0[j], k->K1[j], k->K3[j], k->nTotalNum);
        if (OEM_Write(pDev, OEMFLASH_HOTKEY, d) != 0) {
            DebugLog(LOG_COM, fn, 3, "set key info[%d][%d] failed.", written, j);
            return 1;
        }
        LogRecord(fn, "set key info[%d][%d][%s] OK.", written, j, d, 13);
        ++written;
    }
    DebugLog(LOG_COM, fn, 6, "set key info OK.");
    return 0;
}

// Takes the keys by strip count and does not look at nSeqNo, so the keys of a strip must fill its
// slots from the first one without gaps.
int OEM_SetDriverHotkeyInfo(HIDDevice* pDev, const KEYINFO* k, const BOARDINFO* p) {
    const char* fn = "OEM_SetDriverHotkeyInfo";
    if (!pDev || !k || !p) return 1;
    const int counts[3] = {k->nLeftNum, k->nRightNum, k->nBottomNum};
    // All three counts are checked before the first write: a larger count would reach into the
    // next strip's slots, and a late refusal would leave some records written.
    for (int c : counts)
        if (c < 0 || c > OEM_MAX_STRIP_KEYS) {
            DebugLog(LOG_COM, fn, 3, "strip key count (%d) out of range.", c);
            return 1;
        }
    int record = 0;
    for (int strip = 0; strip < 3; ++strip) {
        for (int i = 0; i < counts[strip]; ++i) {
            // Each strip owns 50 slots: left 0..49, right 50..99, bottom 100..149, so the third
            // right key is slot 52. The record number runs on across the strips; after three left
            // keys the first right key is record 3. At most 150 records occur, so the number fits
            // its byte.
            const int j = strip * OEM_MAX_STRIP_KEYS + i;
            uint8_t d[OEM_DATA_LEN] = {0};
            d[0] = static_cast<uint8_t>(record);
            PutCorners(d + 1, k->X0[j], k->Y0[j], k->X1[j], k->Y1[j]);
            d[9] = static_cast<uint8_t>(strip);
            d[10] = static_cast<uint8_t>(k->nTotalNum & 0xFF);
            DebugLog(LOG_COM, fn, 7, "X0[%d],Y0[%d],X1[%d],Y1[%d], keyFlag[%d], totalKeyNum[%d]", k->X0[j], k->Y0[j],
                     k->X1[j], k->Y1[j], strip, k->nTotalNum);
            if (OEM_Write(pDev, OEMFLASH_DRIVERKEY, d) != 0) {
                DebugLog(LOG_COM, fn, 3, "set key info[%d][%d] failed.", record, j);
                return 1;
            }
            LogRecord(fn, "set key info[%d][%d][%s] OK.", record, j, d, 11);
            ++record;
        }
    }
    return 0;
}

int OEM_SetSpecialHotkeyInfo(HIDDevice* pDev, const BOARDINFO* p) {
    if (!pDev || !p) return 1;
    const int strips[3][4] = {{p->nHotLX0, p->nHotLY0, p->nHotLX1, p->nHotLY1},
                              {p->nHotRX0, p->nHotRY0, p->nHotRX1, p->nHotRY1},
                              {p->nHotBX0, p->nHotBY0, p->nHotBX1, p->nHotBY1}};
    int present = 0;
    // A strip counts as present when either of its x values is non-zero; y is not considered. The
    // count is taken in a pass of its own because each strip record carries the final number.
    for (const auto& s : strips) present += (s[0] != 0 || s[2] != 0) ? 1 : 0;
    uint8_t d[OEM_DATA_LEN] = {0};
    for (int k = 0; k < 3; ++k) {
        const int* s = strips[k];
        if (s[0] == 0 && s[2] == 0) continue;
        // Strip records have fixed places, 12 bytes apart at 1, 13 and 25. An absent strip leaves
        // zeros in its place and the later ones do not move up. With left and bottom present,
        // bytes 12 and 36 hold 2 and bytes 13..24 stay zero.
        uint8_t* r = d + 1 + 12 * k;
        PutCorners(r, s[0], s[1], s[2], s[3]);
        memcpy(r + 8, p->aucSpecialKey + 3 * k, 3);
        r[11] = static_cast<uint8_t>(present);
    }
    return OEM_Write(pDev, OEMFLASH_HOTKEY, d) == 0 ? 0 : 1;
}

int OEM_SaveCalibrateInfo(HIDDevice* pDev, int nSeq, const CALPOINT* P) {
    const char* fn = "OEM_SaveCalibrateInfo";
    // nSeq is only range-checked; the write goes to pDev. This exit leaves the frame alone, with
    // no switch to driver mode.
    if (!pDev || !P || nSeq < 0 || nSeq >= MAX_BOARD_NUM) {
        DebugLog(LOG_COM, fn, 3, "Invalid input parameter");
        return -1;
    }
    int result = 0;
    if (OEM_StartEndWrite(pDev, OEMFLASH_START) != 0) {
        DebugLog(LOG_COM, fn, 3, "can not start flash to write.");
        result = 1;
    } else {
        DebugLog(LOG_COM, fn, 6, "hid device start writing OK.");
        if (OEM_SetCalibrateInfo(pDev, P) != 0) {
            DebugLog(LOG_COM, fn, 3, "set calibrate info to flash failed");
            result = 1;
        } else {
            DebugLog(LOG_COM, fn, 6, "set calibrate info to flash success");
            if (OEM_StartEndWrite(pDev, OEMFLASH_END) != 0) {
                DebugLog(LOG_COM, fn, 3, "Can't end flash writing.");
                result = 1;
            } else {
                DebugLog(LOG_COM, fn, 6, "hid device end writing OK.");
            }
        }
    }
    // Failures of the start, the data and the end block all meet here, so the frame gets the
    // driver-mode call whichever step failed. After a success this function does not make that
    // call.
    if (result != 0) {
        OEM_ChangeToDriverModeAfterSavingCaliInfo(pDev);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "save calibrate info OK");
    return 0;
}

// The order is fixed: open, start block, the five common blocks, the blocks for other board types,
// end block, close. The first failure ends the burn, except in the calibration reset, and blocks
// written before it are not undone.
int OEM_SetFlashInfo(const BOARDINFO* p, const KEYINFO* k) {
    const char* fn = "OEM_SetFlashInfo";
    if (!p || !k) {
        DebugLog(LOG_COM, fn, 3, "get input parameter invalid.");
        return OEMBURN_OPEN;
    }
    const std::string path = BurnPath();
    HIDDevice dev;
    if (path.empty() || dev.OpenHID(path.c_str(), HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "open (%s) failed.", path.c_str());
        return OEMBURN_OPEN;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s) success.", path.c_str());
    // For exits after the open: closes the device and hands the result through. It does not send
    // the session's end block.
    auto fail = [&dev](int result) {
        dev.CloseHID();
        return result;
    };
    if (OEM_StartEndWrite(&dev, OEMFLASH_START) != 0) {
        DebugLog(LOG_COM, fn, 3, "can not start flash to write.");
        return fail(OEMBURN_SESSION);
    }
    DebugLog(LOG_COM, fn, 6, "hid device start write OK.");
    struct STEP {
        const char* what;
        int (*write)(HIDDevice*, const BOARDINFO*);
    };
    // The writers share one signature so that a loop can run them in this order. OEM_SetInitInfo
    // takes no board information, so a captureless lambda, which converts to a plain function
    // pointer, adapts it.
    static const STEP kSteps[] = {
        {"init", [](HIDDevice* d, const BOARDINFO*) { return OEM_SetInitInfo(d); }},
        {"subtype", OEM_SetSubTypeInfo},
        {"sn", OEM_SetSnInfo},
        {"default", OEM_SetDefaultInfo},
        {"private", OEM_SetPrivateInfo},
    };
    for (const STEP& s : kSteps) {
        const int r = s.write(&dev, p);
        if (r != 0) {
            DebugLog(LOG_COM, fn, 5, "set %s failed with (%d)", s.what, r);
            return fail(r);
        }
        DebugLog(LOG_COM, fn, 5, "set %s OK", s.what);
    }
    // Boards of type BOARDTYPE_OEM get none of the blocks in this branch. Special strips and
    // ordinary key records both use block 0x24, so just one of the two is written. Without either,
    // the hotkey blocks are not touched. The choice depends on the counts in p, while the records
    // themselves come from k.
    if (p->nBoardType != BOARDTYPE_OEM) {
        if (p->nSpecialKey == 1) {
            if (OEM_SetSpecialHotkeyInfo(&dev, p) != 0) {
                DebugLog(LOG_COM, fn, 3, "set key info failed.");
                return fail(OEMBURN_HOTKEY);
            }
            DebugLog(LOG_COM, fn, 6, "set hotkey info OK.");
        } else if (p->nLeftHotkeyNum != 0 || p->nRightHotkeyNum != 0 || p->nBottomHotkeyNum != 0) {
            if (OEM_SetHotkeyInfo(&dev, k, p) != 0) {
                DebugLog(LOG_COM, fn, 3, "set hotkey info failed.");
                return fail(OEMBURN_HOTKEY);
            }
            DebugLog(LOG_COM, fn, 6, "set hotkey info OK.");
            if (OEM_SetDriverHotkeyInfo(&dev, k, p) != 0) {
                DebugLog(LOG_COM, fn, 3, "set driver hotkey info failed.");
                return fail(OEMBURN_HOTKEY);
            }
            DebugLog(LOG_COM, fn, 6, "set driver hotkey info OK.");
        }
        // Clears the 15 calibration points. A failure here is logged and the burn goes on, unlike
        // the other steps.
        const CALPOINT zero[OEM_CAL_POINTS] = {};
        if (OEM_SetCalibrateInfo(&dev, zero) != 0)
            DebugLog(LOG_COM, fn, 3, "set initial calibrate info to flash failed");
        else
            DebugLog(LOG_COM, fn, 3, "set initial calibrate info to flash success");
        // Values outside 0..65535 are noticed only at this point, after the blocks above have been
        // written; the burn then ends with 1.
        const int r = OEM_SetAutoCaliInfo(&dev, p);
        if (r != 0) {
            DebugLog(LOG_COM, fn, 3, "set auto cali failed with (%d)", r);
            return fail(r);
        }
        DebugLog(LOG_COM, fn, 6, "set auto cali OK");
    }
    // A refused end block gives the same result as a refused start block; the log text tells them
    // apart.
    if (OEM_StartEndWrite(&dev, OEMFLASH_END) != 0) {
        DebugLog(LOG_COM, fn, 3, "can not end flash to write.");
        return fail(OEMBURN_SESSION);
    }
    DebugLog(LOG_COM, fn, 6, "hid device end write OK.");
    dev.CloseHID();
    DebugLog(LOG_COM, fn, 6, "close (%s) OK.", path.c_str());
    return OEMBURN_OK;
}
