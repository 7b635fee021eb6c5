/*
 * Exchanges numbered flash blocks with a HID board, one request report and one matching answer at
 * a time, and uses the marker block to tell which protocol the board speaks. Reading and writing
 * follow the same path: check the arguments, cut the report length to the buffer, send, pause 60
 * ms, then wait for an answer that names the same block. Nothing is kept between calls; the caller
 * supplies the open device and the data buffer.
 */
#include "devices/HidFlash.h"

#include "store/Log.h"
#include "pipeline/PubUtil.h"

#include <cstring>

namespace {
// fmt has to take the byte count first and the hex text second, as both callers' formats do.
void LogReport(const char* fn, const char* fmt, const uint8_t* p, int n) {
    char hex[HID_REPORT_MAX * 3 + 4];
    HID_HexText(p, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 7, fmt, n, hex);
}
// The block number travels in a single request byte, so 0x100 would be sent as block 0.
bool BadBlock(int n) { return n < 0 || n > 0xFF; }
}  // namespace

int HID_FlashRead(HIDDevice* pDev, int nBlock, uint8_t* pOut59, int nReportLen) {
    if (!pDev || !pOut59 || nReportLen < 1 || BadBlock(nBlock)) return 1;
    if (nReportLen > HID_REPORT_MAX) nReportLen = HID_REPORT_MAX;
    uint8_t req[HID_REPORT_MAX] = {0x02, 0xF2, static_cast<uint8_t>(nBlock), 0x00};
    if (pDev->WriteHID(req, nReportLen) <= 0) {
        DebugLog(LOG_COM, "HID_FlashRead", 3, "write failed.");
        return 1;
    }
    LogReport("HID_FlashRead", "write [%d](%s)", req, nReportLen);
    Pub_Sleep(60);
    // the block's answer, or the old board's 02 FF; touches and heart beats
    // that come first stay for the board's read thread
    const HIDANSWER block{0x02, 0xF3, nBlock}, old{0x02, 0xFF};
    uint8_t ans[HID_REPORT_MAX] = {0};
    const int n = pDev->ReadHIDAnswer(
        ans, HID_REPORT_MAX,
        [&](const uint8_t* p, int m) { return HID_AnswerMatches(block, p, m) || HID_AnswerMatches(old, p, m); },
        pDev->ReadWaitMs());
    if (n <= 0) {
        DebugLog(LOG_COM, "HID_FlashRead", 3, "read failed.");
        return 1;
    }
    LogReport("HID_FlashRead", "read [%d](%s)", ans, n);
    if (n >= 4 && ans[0] == 0x02 && ans[1] == 0xF3 && ans[2] == nBlock && ans[3] == 0x00) {
        // an answer shorter than the board's reports cannot carry the block
        if (n < nReportLen || n < 6) {
            DebugLog(LOG_COM, "HID_FlashRead", 3, "get data error (short answer %d)", n);
            return 1;
        }
        // data bytes 0..58, or 0..26 on 32-byte boards; the rest stays as the caller cleared it
        const int nData = n - 5;
        memcpy(pOut59, ans + 5, static_cast<size_t>(nData > HID_FLASH_READ_LEN ? HID_FLASH_READ_LEN : nData));
        return 0;
    }
    if (n >= 2 && ans[1] == 0xFF) {
        DebugLog(LOG_COM, "HID_FlashRead", 6, "get hid old protocol");
        return 2;
    }
    DebugLog(LOG_COM, "HID_FlashRead", 3, "get data error");
    return 1;
}

int HID_FlashWrite(HIDDevice* pDev, int nBlock, const uint8_t* pData60, int nReportLen) {
    if (!pDev || !pData60 || nReportLen < 1 || BadBlock(nBlock)) return 1;
    if (nReportLen > HID_REPORT_MAX) nReportLen = HID_REPORT_MAX;
    uint8_t req[HID_REPORT_MAX] = {0x02, 0xF0, static_cast<uint8_t>(nBlock), 0x00};
    // All 60 bytes are copied whatever the report length, so pData60 must hold 60 bytes even for a
    // board with 32-byte reports.
    memcpy(req + 4, pData60, HID_FLASH_WRITE_LEN);  // cut to the report length by the write below
    if (pDev->WriteHID(req, nReportLen) <= 0) {
        DebugLog(LOG_COM, "HID_FlashWrite", 3, "write failed.");
        return 1;
    }
    LogReport("HID_FlashWrite", "write [%d](%s)", req, nReportLen);
    const int start = Pub_GetTickMs();
    const HIDANSWER answer{0x02, 0xF1, nBlock};
    while (Pub_TickDiff(Pub_GetTickMs(), start) < 10000) {
        Pub_Sleep(60);
        uint8_t ans[HID_REPORT_MAX] = {0};
        const int n = pDev->ReadHIDAnswer(ans, HID_REPORT_MAX, answer, 10000 - Pub_TickDiff(Pub_GetTickMs(), start));
        if (n <= 0) continue;
        LogReport("HID_FlashWrite", "return [%d](%s)", ans, n);
        // An answer for this block with a nonzero status does not end the wait; the loop goes on
        // reading until a good one comes or the 10 s are over.
        if (n >= 5 && ans[0] == 0x02 && ans[1] == 0xF1 && ans[2] == nBlock && ans[3] == 0x00 && ans[4] == 0x00)
            return 0;
    }
    return 1;
}

// A failed read (1) and an old board (2) pass through unchanged; only a block that was read is
// checked for the marker text.
int HID_GetFlashState(HIDDevice* pDev, int /*nBoardType*/, int nReportLen) {
    uint8_t data[HID_FLASH_READ_LEN] = {0};
    const int r = HID_FlashRead(pDev, HIDFLASH_MARKER, data, nReportLen);
    if (r != 0) return r;
    if (memcmp(data, "VXOHID", 6) == 0) return 5;
    DebugLog(LOG_COM, "HID_GetFlashState", 6, "can't find (VXOHID) flag.");
    return 4;
}
