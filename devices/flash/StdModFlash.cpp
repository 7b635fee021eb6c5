// Flash information of standard-module boards over the FW and FU protocols.
#include "devices/flash/StdModFlash.h"

#include "store/Log.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/CapHidRequest.h"
#include "pipeline/PubCom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Reads and patches the flash configuration of standard-module boards over two HID protocols. The
// FW functions fetch typed packages through FwRead, whose result is 0 for data, -2 for a blank
// package and other values for failures; the FU functions address a general area holding a
// COMMBOARDINFO image and a private area of raw parameter bytes. The single-value writers read the
// stored bytes, change a few and burn them back, so a failed read has to stop them before the
// write. Results go to the caller's structures and to a few globals shared by the boards.
std::atomic<int> g_com_nCapBlackBrdCover{0};
std::atomic<int> g_com_nCapRealtimeValueThreshold{0};
std::atomic<int> g_com_nCapEdgeSensitivity{0};
std::atomic<int> g_com_nCapStylusAndEraserOn{0};
// Receives the same byte as g_nCapLMDValue when FW_GetFlashInfo reads a board of type 15.
std::atomic<int> g_nCapSenPageLMD{0};
// Byte 44 of FW special package 0, filled for boards of type 13.
std::atomic<int> g_com_nIRGainValue{0};

namespace {
std::string Hex(const uint8_t* p, int n) {
    std::string s;
    // Two digits, a blank and the terminator.
    char b[4];
    for (int i = 0; i < n; ++i) {
        snprintf(b, sizeof(b), "%02X ", p[i]);
        s += b;
    }
    return s;
}
// A fixed-size text field as a terminated string.
template <size_t N>
std::string Text(const char (&a)[N]) {
    // The length stops at N, so a field that fills its array without a terminator is not read past
    // its end.
    return std::string(a, strnlen(a, N));
}
int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
// The bytes are widened before the shift, because a top byte of 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// The inverse of Le32, used to put a changed sum back into an image.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
// Takes the type before the package, the reverse of the order in the FW_HID_DataRead call. The
// buffer is cleared first so that bytes from an earlier package cannot pass for new data, and the
// result code goes to the caller unchanged.
int FwRead(HIDDevice* pDev, int nType, int nPkg, uint8_t d[FW_PKG_DATA_LEN]) {
    memset(d, 0, FW_PKG_DATA_LEN);
    return FW_HID_DataRead(pDev, FWCMD_READ_PKG, nPkg, nType, d, FW_REPORT_LEN, 2);
}
// One FU private package; a refused package reads as zeros. 0 or 1.
int FuPrivateRead(HIDDevice* pDev, int nPkg, uint8_t out[FU_PKG_LEN], int* pCode = nullptr) {
    // The return value reports the transfer and *pCode the device's own answer. A caller that
    // writes the data back has to look at both, since a refusal can come with a return value of 0.
    memset(out, 0, FU_PKG_LEN);
    int code = 0;
    const int rc = FU_ReadFlash_Std(pDev, FU_AreaId(0, FUAREA_PRIVATE), static_cast<uint32_t>(nPkg), 32, FU_PKG_LEN,
                                    out, &code);
    if (pCode) *pCode = code;
    return rc;
}

void LogMixHotkeys(const char* fn, const COMMBOARDINFO& c) {
    for (int i = 0; i < 6; ++i) {
        const COMMMIXHOTKEY& e = c.stMixHotkey[i];
        DebugLog(LOG_COM, fn, 6, "      stMixHotkey[%d]", i);
        DebugLog(LOG_COM, fn, 6, "          Edge[%d], x(%5d), y(%5d)", 0, e.x0, e.y0);
        DebugLog(LOG_COM, fn, 6, "          Edge[%d], x(%5d), y(%5d)", 1, e.x1, e.y1);
        // The log index is the position in this array, so key[2] shows K3 and key[3] shows spare.
        const uint8_t keys[4] = {e.K0, e.K1, e.K3, e.spare};
        for (int k = 0; k < 4; ++k) DebugLog(LOG_COM, fn, 6, "          key[%d]=(%d)", k, keys[k]);
        DebugLog(LOG_COM, fn, 6, "          C0:%d", e.C0);
    }
}
void LogStrips(const char* fn, const COMMBOARDINFO& c) {
    // Walks the strip corners as one array, which relies on the twelve fields LX0 to BY1 lying
    // next to each other in the order of kNames. A field inserted among them would shift the
    // values against their labels.
    const int32_t* v = &c.LX0;
    static const char* const kNames[12] = {"LX0", "LY0", "LX1", "LY1", "RX0", "RY0",
                                           "RX1", "RY1", "BX0", "BY0", "BX1", "BY1"};
    for (int i = 0; i < 12; ++i) DebugLog(LOG_COM, fn, 6, "      %s:%d", kNames[i], v[i]);
}
void LogPins(const char* fn, const COMMBOARDINFO& c) {
    DebugLog(LOG_COM, fn, 6, "      nl(%uc:%uc)type(%uc)scl(%uc:%uc)sda(%uc:%uc)uartareanum(%uc)start(%d)end(%d)",
             c.nl[0], c.nl[1], c.type, c.scl[0], c.scl[1], c.sda[0], c.sda[1], c.uartareanum, c.start, c.end);
    DebugLog(LOG_COM, fn, 6, "      sin(%uc:%uc)ack(%uc:%uc)led(%uc:%uc)support(%uc)reserve(%uc)", c.sin[0], c.sin[1],
             c.ack[0], c.ack[1], c.led[0], c.led[1], c.support, c.reserve);
}
// The separator changes only the log text, so that the two callers keep their own wording.
void LogAdjust(const char* fn, const COMMBOARDINFO& c, const char* sep) {
    DebugLog(LOG_COM, fn, 6, "      RLFlag(%d), UDFlag(%d)", c.RLFlag, c.UDFlag);
    for (int i = 0; i < 9; ++i)
        DebugLog(LOG_COM, fn, 6, "      short%s AdjCalibrate[%d], x[%5d], y[%5d]", sep, i, c.AdjCalibrate[i][0],
                 c.AdjCalibrate[i][1]);
    for (int i = 0; i < 9; ++i)
        DebugLog(LOG_COM, fn, 6, "      int%s anAdjCalibrate[%d], x[%5d], y[%5d]", sep, i, c.anAdjCalibrate[i][0],
                 c.anAdjCalibrate[i][1]);
    for (int i = 0; i < 4; ++i) DebugLog(LOG_COM, fn, 6, "      fRate[%d]=%f", i, static_cast<double>(c.fRate[i]));
}
}  // namespace

// ---------------------------------------------------------------- COMMBOARDINFO

bool FU_CommBoardInfoIsValid(const COMMBOARDINFO& c, const unsigned char* v) {
    // The bounds drop board types 0 and 255, the values that a zeroed or an erased byte would
    // give, and a zero SumLen is turned down before the checksum is compared.
    if (c.BoardType < 1 || c.BoardType > 254 || c.SumLen == 0) return false;
    if (Pub_CheckSumOfCommBoardInfo(c) == c.CheckSum) return true;
    // A checksum mismatch is still accepted when bytes 4 to 7 of v match this fixed pattern; with
    // a null v the mismatch is final.
    return v && v[4] == 0x20 && v[5] == 0x15 && v[6] == 0x07 && v[7] == 0x14;
}

void FU_CommBoardInfoFromImage(const uint8_t* pImage800, COMMBOARDINFO* pInfo) {
    // A plain byte copy: the image must hold at least sizeof(COMMBOARDINFO) bytes, and the
    // struct's layout has to equal the layout in flash. Nothing is validated here; that is left to
    // FU_CommBoardInfoIsValid.
    if (pImage800 && pInfo) memcpy(pInfo, pImage800, sizeof(COMMBOARDINFO));
}

int FU_GetCommCfgInfoFromFlash(HIDDevice* pDev, COMMBOARDINFO* pInfo) {
    const char* fn = "FU_GetCommCfgInfoFromFlash";
    if (!pDev || !pInfo) return 1;
    // The packages are gathered here first, so a transfer error half way leaves *pInfo untouched.
    std::vector<uint8_t> image(COMMBOARDINFO_IMAGE_LEN, 0);
    const uint32_t area = FU_AreaId(0, FUAREA_GENERAL);
    for (int p = 0; p < COMMBOARDINFO_PKG_NUM; ++p) {
        uint8_t pkg[64] = {0};
        int code = 0;
        const int rc = FU_ReadFlash_Std(pDev, area, static_cast<uint32_t>(p), 32, FU_PKG_LEN, pkg, &code);
        if (rc != 0) {
            DebugLog(LOG_COM, fn, 3, "FU_ReadFlash_Std failed, PkgIndex:%d", p);
            return rc;
        }
        DebugLog(LOG_COM, fn, 6, "FU_ReadFlash_Std OK , PkgIndex:%d, read[%d][%s]", p, FU_PKG_LEN,
                 Hex(pkg, FU_PKG_LEN).c_str());
        // Package p lands at FU_PKG_LEN * p, which restores the image the burn routine split up.
        memcpy(image.data() + FU_PKG_LEN * p, pkg, FU_PKG_LEN);
    }
    FU_CommBoardInfoFromImage(image.data(), pInfo);
    DebugLog(LOG_COM, fn, 6, "  Covert data from flash to COMMBOARDINFO ok");
    DebugLog(LOG_COM, fn, 6, "  free memory ok");
    return 0;
}

// Sends the command without waiting for an answer: 0 means it was written to the device, not that
// the board acted on it.
int FU_WriteGeneralConfigFinishCmd(HIDDevice* pDev) {
    const char* fn = "FU_WriteGeneralConfigFinishCmd";
    if (!pDev) return -1;
    uint8_t req[64] = {0x02, 0xF0, 0x91, 0x00};
    const int n = pDev->WriteHID(req, 64);
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "write[%d](%s)", n, Hex(req, 64).c_str());
    return 0;
}

// The record comes by value, so the checksum set below changes this copy and not the caller's. The
// caller may therefore edit fields without updating CheckSum.
int FU_WriteGeneralConfigToDevice(HIDDevice* pDev, COMMBOARDINFO c, int bImDev) {
    const char* fn = "FU_WriteGeneralConfigToDevice";
    if (!pDev) return BURN_INVALID;
    DebugLog(LOG_KEY, fn, 6, "  Write General Config to Device");
    DebugLog(LOG_COM, fn, 6, "  COMMBOARDINFO to Burn");
    DebugLog(LOG_COM, fn, 6, "      BoardType:%d", c.BoardType);
    DebugLog(LOG_COM, fn, 6, "      SubType:%s", Text(c.SubType).c_str());
    DebugLog(LOG_COM, fn, 6, "      SN:%s", Text(c.SN).c_str());
    DebugLog(LOG_COM, fn, 6, "      BomNo:%s", Text(c.BomNo).c_str());
    DebugLog(LOG_COM, fn, 6, "      ExpressKey:%d", c.ExpressKey);
    DebugLog(LOG_COM, fn, 6, "      LeftHotkeyNum:%d", c.LeftHotkeyNum);
    DebugLog(LOG_COM, fn, 6, "      RightHotkeyNum:%d", c.RightHotkeyNum);
    DebugLog(LOG_COM, fn, 6, "      BottomHotkeyNum:%d", c.BottomHotkeyNum);
    DebugLog(LOG_COM, fn, 6, "      HotkeyWidth:%d", c.HotkeyWidth);
    DebugLog(LOG_COM, fn, 6, "      HotkeyInterval:%d", c.HotkeyInterval);
    DebugLog(LOG_COM, fn, 6, "      HardkeyNum:%d", c.HardkeyNum);
    DebugLog(LOG_COM, fn, 6, "      KeyType:%d", c.KeyType);
    LogStrips(fn, c);
    for (int i = 0; i < 17; ++i)
        DebugLog(LOG_COM, fn, 6, "  point index=%d, x[%d],y[%d]", i, c.point[i][0], c.point[i][1]);
    DebugLog(LOG_COM, fn, 6, "      MaxPoints:%d", c.MaxPoints);
    DebugLog(LOG_COM, fn, 6, "      Mirroring:%d", c.Mirroring);
    LogMixHotkeys(fn, c);
    DebugLog(LOG_COM, fn, 6, "      kx:%d,ky:%d,xoff:%d,yoff:%d", c.kx, c.ky, c.xoff, c.yoff);
    LogPins(fn, c);
    LogAdjust(fn, c, ",");
    // Has to follow the last change to c and come before the copy into the image, otherwise the
    // board would store a checksum that does not match its data.
    c.CheckSum = Pub_CheckSumOfCommBoardInfo(c);
    DebugLog(LOG_COM, fn, 6, "      sumLen:%d, checkSum:%d", c.SumLen, static_cast<int>(c.CheckSum));
    DebugLog(LOG_COM, fn, 6, "  GeneralConfig TotalPkgNum:%d", COMMBOARDINFO_PKG_NUM);
    // Bytes of the image beyond the struct are burnt as zeros.
    std::vector<uint8_t> image(COMMBOARDINFO_IMAGE_LEN, 0);
    memcpy(image.data(), &c, sizeof(c));
    const int rc = FU_BurnData(pDev, image.data(), FU_AreaId(bImDev ? 1 : 0, FUAREA_GENERAL), COMMBOARDINFO_IMAGE_LEN,
                               COMMBOARDINFO_PKG_NUM, bImDev);
    if (rc != 0) {
        // The failure code is also published in the global, for code that watches the burn rather
        // than this return value.
        g_com_nBurnResult = rc;
        return rc;
    }
    // The data is already burnt at this point, so a failed finish command is logged but the result
    // stays 0.
    if (FU_WriteGeneralConfigFinishCmd(pDev) == 0)
        DebugLog(LOG_COM, fn, 3, "write general config finish command success");
    else
        DebugLog(LOG_COM, fn, 3, "write general config finish command failed");
    return 0;
}

// Shows CheckSum as it is stored, whereas the dump before a burn shows the recomputed one. The
// screen and pixel-ratio fields appear here and the LogPins lines do not.
void FU_PutCommboardInfoToLog(COMMBOARDINFO c) {
    const char* fn = "FU_PutCommboardInfoToLog";
    DebugLog(LOG_COM, fn, 6, "  COMMBOARDINFO");
    DebugLog(LOG_COM, fn, 6, "      BoardType:%d", c.BoardType);
    DebugLog(LOG_COM, fn, 6, "      SubType:%s", Text(c.SubType).c_str());
    DebugLog(LOG_COM, fn, 6, "      SN:%s", Text(c.SN).c_str());
    DebugLog(LOG_COM, fn, 6, "      BomNo:%s", Text(c.BomNo).c_str());
    DebugLog(LOG_COM, fn, 6, "      ExpressKey:%d", c.ExpressKey);
    DebugLog(LOG_COM, fn, 6, "      LeftHotkeyNum:%d", c.LeftHotkeyNum);
    DebugLog(LOG_COM, fn, 6, "      RightHotkeyNum:%d", c.RightHotkeyNum);
    DebugLog(LOG_COM, fn, 6, "      BottomHotkeyNum:%d", c.BottomHotkeyNum);
    DebugLog(LOG_COM, fn, 6, "      HotkeyWidth:%d", c.HotkeyWidth);
    DebugLog(LOG_COM, fn, 6, "      HotkeyHeight:%d", c.HotkeyHeight);
    DebugLog(LOG_COM, fn, 6, "      HotkeyInterval:%d", c.HotkeyInterval);
    DebugLog(LOG_COM, fn, 6, "      HardkeyNum:%d", c.HardkeyNum);
    DebugLog(LOG_COM, fn, 6, "      KeyType:%d", c.KeyType);
    DebugLog(LOG_COM, fn, 6, "      TouchSopportWidth:%d", c.TouchSopportWidth);
    DebugLog(LOG_COM, fn, 6, "      DeviceType:%d", c.DeviceType);
    DebugLog(LOG_COM, fn, 6, "      uartmsgsupport:%d", c.uartmsgsupport);
    DebugLog(LOG_COM, fn, 6, "      screenleft:%d", c.screenleft);
    DebugLog(LOG_COM, fn, 6, "      screenright:%d", c.screenright);
    DebugLog(LOG_COM, fn, 6, "      screentop:%d", c.screentop);
    DebugLog(LOG_COM, fn, 6, "      screenbottom:%d", c.screenbottom);
    DebugLog(LOG_COM, fn, 6, "      x10distance:%d", c.x10distance);
    DebugLog(LOG_COM, fn, 6, "      y10distance:%d", c.y10distance);
    DebugLog(LOG_COM, fn, 6, "      uartrcvport:%d", c.uartrcvport);
    DebugLog(LOG_COM, fn, 6, "      uartrcvpin:%d", c.uartrcvpin);
    DebugLog(LOG_COM, fn, 6, "      uartsndport:%d", c.uartsndport);
    DebugLog(LOG_COM, fn, 6, "      uartsndpin:%d", c.uartsndpin);
    DebugLog(LOG_COM, fn, 6, "      xPixelRatio:%d", c.xPixelRatio);
    DebugLog(LOG_COM, fn, 6, "      yPixelRatio:%d", c.yPixelRatio);
    DebugLog(LOG_COM, fn, 6, "      penRange:%d", c.penRange);
    DebugLog(LOG_COM, fn, 6, "      eraserRange:%d", c.eraserRange);
    DebugLog(LOG_COM, fn, 6, "      uartareanum:%d", c.uartareanum);
    LogStrips(fn, c);
    for (int i = 0; i < 4; ++i) DebugLog(LOG_COM, fn, 6, "      penTray[%d] = %d", i, c.penTray[i]);
    DebugLog(LOG_COM, fn, 6, "      MaxPoints:%d", c.MaxPoints);
    DebugLog(LOG_COM, fn, 6, "      Mirroring:%d", c.Mirroring);
    LogMixHotkeys(fn, c);
    DebugLog(LOG_COM, fn, 6, "      kx:%d,ky:%d,xoff:%d,yoff:%d", c.kx, c.ky, c.xoff, c.yoff);
    DebugLog(LOG_COM, fn, 6, "      SumLen:%d", c.SumLen);
    DebugLog(LOG_COM, fn, 6, "      CheckSum:%d", static_cast<int>(c.CheckSum));
    for (int i = 0; i < 17; ++i)
        DebugLog(LOG_COM, fn, 6, "  point index=%d, x[%d],y[%d]", i, c.point[i][0], c.point[i][1]);
    LogAdjust(fn, c, "");
}

void FU_CommboardInfoToConnInfo(const COMMBOARDINFO* pInfo, CONNECTINFO* pConn, HOTKEYINFO* pHot) {
    if (!pInfo || !pConn || !pHot) return;
    pHot->expressKey = pInfo->ExpressKey;
    pHot->nHasLeftKey = pInfo->LeftHotkeyNum;
    pHot->nHasRightKey = pInfo->RightHotkeyNum;
    pHot->nHasLevelKey = pInfo->BottomHotkeyNum;
    pHot->nWidth = pInfo->HotkeyWidth;
    pHot->nHeight = pInfo->HotkeyHeight;
    pHot->nInterval = pInfo->HotkeyInterval;
    // The flag is raised but not cleared here, so without strip keys it keeps the value the caller
    // had.
    if (pInfo->LeftHotkeyNum != 0 || pInfo->RightHotkeyNum != 0 || pInfo->BottomHotkeyNum != 0) pHot->CheckKey = 1;
    // the fields come from flash: neither text needs to be terminated
    const std::string sub = Text(pInfo->SubType);
    // Takes the leading digits of the text; a SubType that starts with a letter gives 0.
    pConn->subType = atoi(sub.c_str());
    // Cut at the first blank, or kept whole when there is none. SubType "12 A" and SN "345" give
    // the text "12-345".
    std::string text = sub.substr(0, sub.find(' '));
    text += "-";
    text += Text(pInfo->SN);
    // Bytes 0 to 29 of pConn->SN hold this text and the BomNo starts at 30. A text of 30
    // characters fills its part without a terminator.
    if (text.size() > 30) text.resize(30);
    // Stops at byte 46, where the firmware name begins, so a name read earlier survives.
    memset(pConn->SN, 0, 46);
    memcpy(pConn->SN, text.data(), text.size());
    memcpy(pConn->SN + 30, pInfo->BomNo, sizeof(pInfo->BomNo));
}

// ---------------------------------------------------------------- FW readers

int FW_GetFlashState(HIDDevice* pDev) {
    // Returns 7 when the marker is found, 4 when the package holds something else, and 1 when
    // there is no device or no data; a blank package counts as no data as well.
    const char* fn = "FW_GetFlashState";
    if (!pDev) return 1;
    uint8_t d[FW_PKG_DATA_LEN];
    if (FwRead(pDev, FWCFG_GENERAL, 3, d) != 0) {
        DebugLog(LOG_COM, fn, 3, "read FLASH INIT failed.");
        return 1;
    }
    if (memcmp(d, "VXOHID", 6) == 0) return 7;
    DebugLog(LOG_COM, fn, 3, "can't find (VXOHID) flag.");
    return 4;
}

int FW_GetSideGainFromFlash(HIDDevice* pDev, int* pIncr4) {
    const char* fn = "FW_GetSideGainFromFlash";
    if (!pDev || !pIncr4) return 1;
    uint8_t d[FW_PKG_DATA_LEN];
    const int rc = FwRead(pDev, FWCFG_GENERAL, 13, d);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "read gain params failed.");
        return rc;
    }
    // The FW flash stores the gain reversed: a byte of 2 becomes 5 and a byte of 7 becomes 0. The
    // FU counterpart, FU_IRMULT_GetSideGain, takes its bytes as they are.
    for (int i = 0; i < 4; ++i) pIncr4[i] = 7 - d[i];
    DebugLog(LOG_COM, fn, 6, "  read gain params OK, (%d, %d, %d, %d)", pIncr4[0], pIncr4[1], pIncr4[2], pIncr4[3]);
    return 0;
}

int FW_GetFlashInfo(HIDDevice* pDev, BOARDINFO* b) {
    const char* fn = "FW_GetFlashInfo";
    if (!pDev || !b) return 1;
    uint8_t d[FW_PKG_DATA_LEN];
    // The pattern for the packages below: 1 aborts the whole read, 0 stores the fields, and
    // another code such as -2 for a blank package leaves the fields as they were and goes on.
    // Fields stored before an abort keep their new values.
    int rc = FwRead(pDev, FWCFG_GENERAL, 4, d);
    if (rc == 1) { DebugLog(LOG_COM, fn, 3, "read subtype failed."); return 1; }
    if (rc == 0) {
        memcpy(b->acSubType, d, 12);
        b->acSubType[19] = 0;
        DebugLog(LOG_COM, fn, 6, "read subtype(%s) OK.", Text(b->acSubType).c_str());
    }
    rc = FwRead(pDev, FWCFG_GENERAL, 5, d);
    if (rc == 1) { DebugLog(LOG_COM, fn, 3, "read bomno failed."); return 1; }
    if (rc == 0) {
        memcpy(b->acBomNo, d, 15);
        b->acBomNo[15] = 0;
        DebugLog(LOG_COM, fn, 6, "read bomno(%s) OK.", Text(b->acBomNo).c_str());
    }
    rc = FwRead(pDev, FWCFG_GENERAL, 6, d);
    if (rc == 1) { DebugLog(LOG_COM, fn, 3, "read sn failed."); return 1; }
    if (rc == 0) {
        // The serial number ends at the first 0xFF or after 30 bytes. Its last byte gives way to
        // the terminator, so 12 bytes before the 0xFF leave 11 characters; a package that starts
        // with 0xFF changes nothing.
        int n = 0;
        while (n < 30 && d[n] != 0xFF) ++n;
        if (n > 0) {
            memcpy(b->szSerialNum, d, static_cast<size_t>(n));
            b->szSerialNum[n - 1] = 0;
        }
        DebugLog(LOG_COM, fn, 6, "read sn(%s) OK.", Text(b->szSerialNum).c_str());
    }
    rc = FwRead(pDev, FWCFG_GENERAL, 7, d);
    if (rc == 1) { DebugLog(LOG_COM, fn, 3, "read default parameters failed."); return 1; }
    if (rc == 0) {
        b->nExpressKey = d[0];
        b->nLeftHotkeyNum = d[1];
        b->nRightHotkeyNum = d[2];
        b->nBottomHotkeyNum = d[3];
        b->nHardkeyNum = d[4];
        b->nHotkeyWidth = d[5];
        b->nHotkeyHeight = d[6];
        b->nHotkeyInterval = d[7];
        b->nMaxPoints = d[8];
        DebugLog(LOG_COM, fn, 6, "read default parameters OK.");
    }
    rc = FwRead(pDev, FWCFG_GENERAL, 8, d);
    if (rc == 1) { DebugLog(LOG_COM, fn, 3, "read display params failed."); return 1; }
    if (rc == 0) {
        // Four 16-bit values, low byte first, in the order x0, y0, x1, y1.
        b->nScrX0 = Le16(d);
        b->nScrY0 = Le16(d + 2);
        b->nScrX1 = Le16(d + 4);
        b->nScrY1 = Le16(d + 6);
        DebugLog(LOG_COM, fn, 3, "read display params OK.");
    }
    rc = FwRead(pDev, FWCFG_GENERAL, 12, d);
    if (rc == 1) { DebugLog(LOG_COM, fn, 3, "read gesture params failed."); return 1; }
    if (rc == 0) {
        b->nSupportGes = d[0];
        b->nGesStartY = Le16(d + 1);
        b->nGesEndY = Le16(d + 3);
        DebugLog(LOG_COM, fn, 6, "read gesture params OK, supportGesture(%d), GestureStartY(%d), GestureEndY(%d)",
                 b->nSupportGes, b->nGesStartY, b->nGesEndY);
    }
    // Read into a copy so that the global gains change only after a complete read. They are one
    // set for the process, not one per board, so the last board read decides them.
    int incr[4] = {g_anSideIncr[0], g_anSideIncr[1], g_anSideIncr[2], g_anSideIncr[3]};
    rc = FW_GetSideGainFromFlash(pDev, incr);
    if (rc == 1) {
        DebugLog(LOG_COM, fn, 6, "read side gain failed.");
        return 1;
    }
    if (rc == 0) memcpy(g_anSideIncr, incr, sizeof(incr));
    // The special package is laid out by board type: type 15 uses byte 1 here, and type 13 below
    // uses byte 44.
    if (b->nBoardType == 15) {
        rc = FwRead(pDev, FWCFG_SPECIAL, 0, d);
        if (rc == 1) { DebugLog(LOG_COM, fn, 3, "read cap special config PKGIndex 0 failed."); return 1; }
        if (rc == 0) {
            g_nCapLMDValue = d[1];
            g_nCapSenPageLMD = d[1];
            // Called after both globals have taken the new value.
            CapParam_KeepAtConnect();
            DebugLog(LOG_COM, fn, 6, "read cap sensitive param(%d) OK", d[1]);
        }
    }
    if (b->nBoardType == 13) {
        rc = FwRead(pDev, FWCFG_SPECIAL, 0, d);
        if (rc == 1) { DebugLog(LOG_COM, fn, 3, "read IR special config PKGIndex 0 failed."); return 1; }
        if (rc == 0) {
            // The same byte that FW_WriteFlashIRGain patches.
            g_com_nIRGainValue = d[44];
            DebugLog(LOG_COM, fn, 6, "read IR gain param(%d) OK", d[44]);
        }
    }
    return 0;
}

int FW_IRMULT_GetFirmwareName(HIDDevice* pDev, CONNECTINFO* pConn) {
    const char* fn = "FW_IRMULT_GetFirmwareName";
    if (!pDev || !pConn) return 1;
    uint8_t d[FW_PKG_DATA_LEN];
    const int rc = FwRead(pDev, FWCFG_SPECIAL, 0, d);
    if (rc == 1) {
        DebugLog(LOG_COM, fn, 3, "read firmwarename failed.");
        return 1;
    }
    // A blank package is no error: the call succeeds and the name already in pConn stays.
    if (rc == -2) return 0;
    // The name occupies 20 bytes from offset 46, behind the serial number and the BomNo. The copy
    // adds no terminator, which is why the log line limits its length to 20.
    memcpy(pConn->SN + 46, d + 23, 20);
    DebugLog(LOG_COM, fn, 6, "read firmwarename(%.20s) OK.", pConn->SN + 46);
    return 0;
}

// Reads 17 calibration points, so P must have room for that many. They are spread over two
// packages, points 0 to 11 in the first and 12 to 16 in the second. If the second read fails or is
// blank, the first twelve entries of P have already been replaced.
int FW_SetConnCaliInfo(HIDDevice* pDev, CONNECTINFO* pConn, CALPOINT* P) {
    const char* fn = "FW_SetConnCaliInfo";
    if (!pDev || !pConn || !P) return 1;
    const int pkgs[2] = {FW_CAL1_PKG, FW_CAL2_PKG};
    for (int k = 0; k < 2; ++k) {
        uint8_t d[FW_PKG_DATA_LEN];
        const int rc = FwRead(pDev, FWCFG_GENERAL, pkgs[k], d);
        if (rc == -2) {
            DebugLog(LOG_COM, fn, 3, "   read calibrate info OK but return all 0xFF");
            return -2;
        }
        if (rc != 0) {
            DebugLog(LOG_COM, fn, 3, k == 0 ? "   Read Calibrate info from Flash failed, pkgIndex:%d, FW_CAL1_PKG"
                                             : "   Read Calibrate info from Flash failed, pkgIndex:%d, FW_CAL2_PKG",
                     pkgs[k]);
            return 1;
        }
        const int first = k == 0 ? 0 : 12, count = k == 0 ? 12 : 5;
        for (int i = 0; i < count; ++i) {
            // A point takes four bytes, x then y, low byte first: point 3 sits at bytes 12 to 15
            // of the first package, and point 12 starts the second package at byte 0.
            P[first + i].x = Le16(d + 4 * i);
            P[first + i].y = Le16(d + 4 * i + 2);
        }
    }
    DebugLog(LOG_COM, fn, 6, "   Read Calibrate info from Flash success");
    return 0;
}

// Reads one configuration package into pBuf50 and replaces a single byte in it, so that a writer
// can send the package back with its other bytes unchanged. Nothing is written to the device here.
// The buffer must hold FW_PKG_DATA_LEN bytes, and its content is meant for use only when the
// result is 0.
int FW_OrganizeConfigDataByByteIndexOfPkg(HIDDevice* pDev, int nType, int nPkgIndex, int nByteIndex, uint8_t value,
                                          uint8_t* pBuf50) {
    const char* fn = "FW_OrganizeConfigDataByByteIndexOfPkg";
    if (!pDev) return 1;
    if (!pBuf50 || nByteIndex < 0 || nByteIndex >= FW_PKG_DATA_LEN) return 1;
    const int rc = FW_HID_DataRead(pDev, FWCMD_READ_PKG, nPkgIndex, nType, pBuf50, FW_REPORT_LEN, 1);
    DebugLog(LOG_COM, fn, 6, "  ConfigType:%d, PkgIndex:%d, data(%s)", nType, nPkgIndex,
             Hex(pBuf50, FW_PKG_DATA_LEN).c_str());
    if (rc == 0) {
        pBuf50[nByteIndex] = value;
        return 0;
    }
    // A blank package is reported separately and not patched, as there are no stored bytes to
    // preserve around the new one.
    if (rc == -2) {
        DebugLog(LOG_COM, fn, 3, "   Config data area empty");
        return -2;
    }
    DebugLog(LOG_COM, fn, 3, "   Get Config Data error, PkgIndex:%d", nPkgIndex);
    return BURN_READ_CONFIG_FAILED;
}

// ---------------------------------------------------------------- FW writers

int FW_SetFlashCalibrateInfo(HIDDevice* pDev, const CALPOINT* P) {
    const char* fn = "FW_SetFlashCalibrateInfo";
    if (!pDev || !P) return BURN_INVALID;
    for (int i = 0; i < 17; ++i) DebugLog(LOG_COM, fn, 6, "  Point[%2d], (x=%5d, y=%5d)", i, P[i].x, P[i].y);
    // The sequence is the upgrade command, the data packages, then the flash write command. The 2
    // announces the number of packages and has to agree with the loop below.
    if (FW_Write_UpgradeCmd(pDev, FWCFG_GENERAL, 2, FW_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, fn, 6, "  upgrade cmd failed");
        return BURN_UPGRADE_CMD_FAILED;
    }
    const int pkgs[2] = {FW_CAL1_PKG, FW_CAL2_PKG};
    for (int k = 0; k < 2; ++k) {
        uint8_t payload[FW_PAYLOAD_LEN] = {0};
        // The payload starts with the type and the package number, byte 2 stays zero, and the data
        // begins at byte 3. Twelve points therefore end at byte 50.
        payload[0] = FWCFG_GENERAL;
        payload[1] = static_cast<uint8_t>(pkgs[k]);
        const int first = k == 0 ? 0 : 12, count = k == 0 ? 12 : 5;
        for (int i = 0; i < count; ++i) {
            uint8_t* q = payload + 3 + 4 * i;
            // Low byte first, the order FW_SetConnCaliInfo reads: 4660 is stored as 34 12. Bits
            // above the lower 16 are dropped.
            q[0] = static_cast<uint8_t>(P[first + i].x & 0xFF);
            q[1] = static_cast<uint8_t>((P[first + i].x >> 8) & 0xFF);
            q[2] = static_cast<uint8_t>(P[first + i].y & 0xFF);
            q[3] = static_cast<uint8_t>((P[first + i].y >> 8) & 0xFF);
        }
        if (FW_HID_DataEasyWrite(pDev, FWCMD_DATA_PKG, payload, FW_REPORT_LEN, 2) != 0) {
            DebugLog(LOG_COM, fn, 3, "   FW_HID_DataWrite calibrate info failure, PkgIndex:%d", pkgs[k]);
            return BURN_DATA_PKG_FAILED;
        }
    }
    // Sent once both packages have gone out; a package that failed has returned before this point,
    // so an incomplete set is not committed.
    const int rc = FW_FlashWriteCmd(pDev, FW_REPORT_LEN);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "   Flash Write command failed");
        return rc;
    }
    DebugLog(LOG_COM, fn, 6, "  Set Calibrate Info to Flash OK");
    return 0;
}

namespace {
// Patches one byte of special package 0 and writes the package back.
int FwWriteSpecialByte(const char* fn, HIDDevice* pDev, int nByte, int nValue, const char* szOk) {
    uint8_t buf[FW_PKG_DATA_LEN] = {0};
    // The read comes before the upgrade command, so a failed or blank package ends the call before
    // the board has been told to expect data.
    if (FW_OrganizeConfigDataByByteIndexOfPkg(pDev, FWCFG_SPECIAL, 0, nByte, static_cast<uint8_t>(nValue), buf) != 0) {
        DebugLog(LOG_COM, fn, 3, " Organize Config data by byte index and byte data error");
        return 1;
    }
    if (FW_Write_UpgradeCmd(pDev, FWCFG_SPECIAL, 1, FW_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, fn, 6, "  upgrade cmd failed");
        return BURN_UPGRADE_CMD_FAILED;
    }
    uint8_t payload[FW_PAYLOAD_LEN] = {0};
    payload[0] = FWCFG_SPECIAL;
    // The zeroed payload already carries package number 0 in byte 1, so only the type and the data
    // are filled in.
    memcpy(payload + 3, buf, FW_PKG_DATA_LEN);
    if (FW_HID_DataEasyWrite(pDev, FWCMD_DATA_PKG, payload, FW_REPORT_LEN, 2) != 0) {
        DebugLog(LOG_COM, fn, 3, "   FW_HID_DataWrite config info failure");
        return BURN_DATA_PKG_FAILED;
    }
    const int rc = FW_FlashWriteCmd(pDev, FW_REPORT_LEN);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "   Flash Write command failed");
        return rc;
    }
    // The text is itself the format and has to contain exactly one %d for the value.
    DebugLog(LOG_COM, fn, 6, szOk, nValue);
    return 0;
}
}  // namespace

int FW_WriteFlashCapLMD(HIDDevice* pDev, int nSeq, int nCmd, int nLMD) {
    const char* fn = "FW_WriteFlashCapLMD";
    if (!pDev || nSeq < 0) return -1;
    if (nCmd == 1) {
        DebugLog(LOG_COM, fn, 3, "invalid cmd");
        return -1;
    }
    // Set before the flash is written, so the running value changes even when the write then
    // fails. A refused command has returned earlier and leaves it alone.
    g_nCapLMDValue = nLMD;
    // Byte 1 is the one FW_GetFlashInfo loads at connect for boards of type 15, so the value comes
    // back from there.
    return FwWriteSpecialByte(fn, pDev, 1, nLMD, "save cap lmd info(%d) OK");
}

int FW_WriteFlashIRGain(HIDDevice* pDev, int nSeq, int nGain) {
    if (!pDev || nSeq < 0) return -1;
    // The gain is cut to its low 8 bits on the way into byte 44.
    return FwWriteSpecialByte("FW_WriteFlashIRGain", pDev, 44, nGain, "save ir gain info(%d) OK");
}

// ---------------------------------------------------------------- FU readers

int FU_GetPrivateCfgInfoFromFlash(HIDDevice* pDev, uint8_t* pOut, int nPkgNum, int bImDev, int* pRefused) {
    const char* fn = "FU_GetPrivateCfgInfoFromFlash";
    // Reset ahead of the argument checks, so the caller never reads a stale count.
    if (pRefused) *pRefused = 0;
    if (!pDev || !pOut || nPkgNum <= 0 || nPkgNum > 250) return 1;
    // Collected here and copied out at the end, so a transfer error leaves pOut unchanged. On
    // success nPkgNum * FU_PKG_LEN bytes are written to it.
    std::vector<uint8_t> buf(static_cast<size_t>(nPkgNum) * FU_PKG_LEN, 0);
    const uint32_t area = FU_AreaId(bImDev ? 1 : 0, FUAREA_PRIVATE);
    for (int p = 0; p < nPkgNum; ++p) {
        uint8_t pkg[FU_PKG_LEN] = {0};
        int code = 0;
        const int rc = FU_ReadFlash_Std(pDev, area, static_cast<uint32_t>(p), 32, FU_PKG_LEN, pkg, &code);
        if (rc != 0) return rc;
        // A refusal is counted and the loop goes on, still ending in 0. A caller that burns the
        // image back must therefore pass pRefused and test it.
        if (code != 0 && pRefused) ++*pRefused;
        DebugLog(LOG_COM, fn, 6, "FU_ReadFlash_Std OK , PkgIndex:%d, read[%d][%s]", p, FU_PKG_LEN,
                 Hex(pkg, FU_PKG_LEN).c_str());
        memcpy(buf.data() + static_cast<size_t>(p) * FU_PKG_LEN, pkg, FU_PKG_LEN);
    }
    memcpy(pOut, buf.data(), buf.size());
    DebugLog(LOG_COM, fn, 6, "  Covert data from flash ok");
    DebugLog(LOG_COM, fn, 6, "  free memory ok");
    return 0;
}

int FU_CAP_GetPrivateParms(HIDDevice* pDev, int* pLMD, int* pCover, int* pThreshold, int* pEdge, int* pStylus) {
    const char* fn = "FU_CAP_GetPrivateParms";
    if (!pDev || !pLMD || !pCover || !pThreshold || !pEdge || !pStylus) return 1;
    uint8_t d[FU_PKG_LEN];
    // The values lie in bytes 1, 6, 7, 8 and 9 of private package 0, the same bytes
    // FU_WriteFlashCapLMD patches. Byte 8 is read as signed, so 0xFB gives a threshold of -5. A
    // refused package reads as zeros and is returned as such with result 0.
    const int rc = FuPrivateRead(pDev, 0, d);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 6, "  read pkg0 error");
        return rc;
    }
    *pLMD = d[1];
    *pCover = d[7];
    *pThreshold = static_cast<int8_t>(d[8]);
    *pEdge = d[9];
    *pStylus = d[6];
    DebugLog(LOG_COM, fn, 6,
             "read cap sensitivity value (%d) isCapBlackBrdCover(%d), capRealtimeValueThreshold(%d), "
             "capEdgeSensitivity(%d), isCapStylusAndEraserOn(%d) OK.",
             *pLMD, *pCover, *pThreshold, *pEdge, *pStylus);
    return 0;
}

int FU_IRMULT_GetFirmwareName(HIDDevice* pDev, CONNECTINFO* pConn) {
    const char* fn = "FU_IRMULT_GetFirmwareName";
    if (!pDev || !pConn) return 1;
    uint8_t d0[FU_PKG_LEN], d1[FU_PKG_LEN];
    int rc = FuPrivateRead(pDev, 0, d0);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 6, "  read pkg0 error");
        return rc;
    }
    // Two 0xFF bytes at the start of the name mark it as never written; pConn is left unchanged.
    if (d0[23] == 0xFF && d0[24] == 0xFF) {
        DebugLog(LOG_COM, fn, 6, "  firmwarename data empty");
        return -2;
    }
    char* name = pConn->SN + 46;
    // The name straddles two packages: bytes 23 to 31 of package 0 give the first 9 characters and
    // the start of package 1 the other 11, 20 in total. If the second read fails, the first 9 have
    // already been stored.
    memcpy(name, d0 + 23, 9);
    rc = FuPrivateRead(pDev, 1, d1);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 6, "  read pkg1 error");
        return rc;
    }
    memcpy(name + 9, d1, 11);
    DebugLog(LOG_COM, fn, 6, "read firmwarename(%.20s) OK.", name);
    pConn->nPara3 = d1[16];
    pConn->nPara4 = d1[17];
    DebugLog(LOG_COM, fn, 6, "  badTubeBaseValue:%d, minTubeValue:%d", pConn->nPara3, pConn->nPara4);
    return 0;
}

int FU_IRMULT_GetSideGain(HIDDevice* pDev, int* pIncr4) {
    const char* fn = "FU_IRMULT_GetSideGain";
    if (!pDev || !pIncr4) return 1;
    uint8_t d[FU_PKG_LEN];
    const int rc = FuPrivateRead(pDev, 1, d);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 6, "  read pkg1 error");
        return rc;
    }
    // Bytes 12 to 15 of package 1 are bytes 44 to 47 of the private image, the place where
    // FU_BurnGainToFlash writes.
    for (int i = 0; i < 4; ++i) pIncr4[i] = d[12 + i];
    DebugLog(LOG_COM, fn, 6, "read gain value (%d, %d, %d, %d) OK.", pIncr4[0], pIncr4[1], pIncr4[2], pIncr4[3]);
    return 0;
}

// ---------------------------------------------------------------- FU writers

int FU_WriteFlashCapLMD(HIDDevice* pDev, int nSeq, int nCmd, int nLMD, int nCover, int nThreshold, int nEdge,
                        int nStylus) {
    const char* fn = "FU_WriteFlashCapLMD";
    if (!pDev || nSeq < 0) return -1;
    if (nCmd == 1) {
        DebugLog(LOG_COM, fn, 3, "invalid cmd");
        return -1;
    }
    uint8_t d[FU_PKG_LEN];
    int code = 0;
    // a refused read would leave zeros: writing them back would wipe the package
    if (FuPrivateRead(pDev, 0, d, &code) != 0 || code != 0) {
        DebugLog(LOG_COM, fn, 3, " FU_GetPrivateCfgInfoFromFlash error");
        return 1;
    }
    // Five bytes change and the rest of the package goes back as it was read. The cast keeps the
    // low 8 bits, so a threshold of -5 becomes 0xFB, which FU_CAP_GetPrivateParms turns back into
    // -5.
    d[1] = static_cast<uint8_t>(nLMD);
    d[7] = static_cast<uint8_t>(nCover);
    d[8] = static_cast<uint8_t>(nThreshold);
    d[9] = static_cast<uint8_t>(nEdge);
    d[6] = static_cast<uint8_t>(nStylus);
    // Burns just package 0 of the private area, not the whole image.
    const int rc = FU_BurnData(pDev, d, FU_AreaId(0, FUAREA_PRIVATE), FU_PKG_LEN, 1, 0);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "write private config to flash error");
        return rc;
    }
    DebugLog(LOG_COM, fn, 6, "save cap lmd info(%d) OK", nLMD);
    return 0;
}

// Changes four gain bytes in the private image and burns the whole image again, because the sum
// stored near its end has to change with them.
int FU_BurnGainToFlash(HIDDevice* pDev, int g0, int g1, int g2, int g3) {
    const char* fn = "FU_BurnGainToFlash";
    if (!pDev) return 1;
    std::vector<uint8_t> img(static_cast<size_t>(FU_PRIVATE_PKG_NUM) * FU_PKG_LEN, 0);
    int refused = 0;
    // a refused package would be burnt back as zeros: the whole image must have been read
    if (FU_GetPrivateCfgInfoFromFlash(pDev, img.data(), FU_PRIVATE_PKG_NUM, 0, &refused) != 0 || refused != 0) {
        DebugLog(LOG_COM, fn, 3, "FU_GetPrivateCfgInfoFromFlash error");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "(%d, %d, %d, %d)", g0, g1, g2, g3);
    // Cut to bytes before the sum is adjusted, so that the sum matches what is really stored.
    const uint8_t gains[4] = {static_cast<uint8_t>(g0), static_cast<uint8_t>(g1), static_cast<uint8_t>(g2),
                              static_cast<uint8_t>(g3)};
    uint32_t sum = Le32(img.data() + 7800);
    // The sum is moved by the difference instead of being added up afresh: 1000 with gains going
    // from 3 to 5 on four sides becomes 1008. Lower gains work too, since unsigned arithmetic
    // wraps. This must run before the new gains are copied in, as it needs the old bytes from img.
    for (int i = 0; i < 4; ++i) sum = sum + gains[i] - img[44 + static_cast<size_t>(i)];
    PutLe32(img.data() + 7800, sum);
    DebugLog(LOG_COM, fn, 6, "  CheckSum:%u", sum);
    DebugLog(LOG_COM, fn, 6, "  PreLength:%d", static_cast<int>(Le32(img.data() + 7796)));
    memcpy(img.data() + 44, gains, 4);
    // The progress counter is cleared before the start signal announces the package total, so a
    // listener does not begin with the count of an earlier burn.
    g_com_nBurnedPkgNum = 0;
    g_cPubCom.PostSignalFwStartWritePkg(FU_PRIVATE_PKG_NUM);
    const int rc = FU_BurnData(pDev, img.data(), FU_AreaId(0, FUAREA_PRIVATE), static_cast<int>(img.size()),
                               FU_PRIVATE_PKG_NUM, 0);
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "write private config to flash error");
        return rc;
    }
    DebugLog(LOG_COM, fn, 6, "write private config to flash OK");
    return 0;
}
