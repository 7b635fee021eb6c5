/*
 * Finds HL EM boards on a serial port and serves a connected board from its own thread. The scan
 * opens the port, checks identity, version and pen type, closes the port again, enters the board
 * in g_cPool and starts the thread. The thread opens the port itself, sends heart beats and passes
 * what it reads to the decoder, which hands pen points to Dev_ProcessCursorData. The CONNECTINFO
 * is the shared state: nStatus is 2 while the thread works, and a lower value makes it leave.
 */
#include "devices/HLEMCom.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/BoardThreads.h"
#include "devices/DevTap.h"
#include "devices/SerialIdent.h"
#include "pipeline/PubUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
const int kAnswerWaitMs = 100;
const unsigned char kHeartBeat[5] = {0x57, 0x61, 0x26, 0x6C, 0x24};

// A command padded with zeros to 32 bytes.
int SendCommand(COMDevice* pCom, const char* szCmd, int n) {
    // n must be at most 32, the size of the frame. WriteCom's 1 becomes 0 here and any other
    // result becomes -1.
    unsigned char c[32];
    memset(c, 0, sizeof(c));
    memcpy(c, szCmd, n);
    return pCom->WriteCom(c, sizeof(c)) == 1 ? 0 : -1;
}
}  // namespace

// Returns 0 only when all five answer bytes equal kHLIdentAnswer; a failed write, a short read or
// a different answer gives 1. pCi is only checked for null, nothing is stored in it.
int HLEMCOM_HandShake(COMDevice* pCom, CONNECTINFO* pCi) {
    if (!pCom || !pCi) return 1;
    static const char kCmd[7] = {'A', 'T', 'R', 'F', 'H', 0x0D, 0x0A};
    if (SendCommand(pCom, kCmd, 7) != 0) {
        DebugLog(LOG_COM, "HLEMCOM_HandShake", 3, "write (%s) failed.", "ATRFH");
        return 1;
    }
    unsigned char a[5];
    if (pCom->ReadComWait(a, 5, kAnswerWaitMs) != 5) {
        DebugLog(LOG_COM, "HLEMCOM_HandShake", 3, "read failed");
        return 1;
    }
    if (memcmp(a, kHLIdentAnswer, 5) != 0) {
        DebugLog(LOG_COM, "HLEMCOM_HandShake", 3, "get data error(%s)", ByteArrayToHexStr(a, 5));
        return 1;
    }
    return 0;
}

// pOut2 needs room for two bytes. A failed write returns before the read, and a single byte within
// the wait counts as a failure, so the caller may use pOut2 only after a 0.
int HLEMCOM_GetVer(COMDevice* pCom, unsigned char* pOut2) {
    if (!pCom || !pOut2 || SendCommand(pCom, "V", 1) != 0) return 1;
    return pCom->ReadComWait(pOut2, 2, kAnswerWaitMs) == 2 ? 0 : 1;
}

// Same exchange and result rule as HLEMCOM_GetVer; the caller judges the letters.
int HLEMCOM_GetPenType(COMDevice* pCom, unsigned char* pOut2) {
    if (!pCom || !pOut2 || SendCommand(pCom, "M", 1) != 0) return 1;
    return pCom->ReadComWait(pOut2, 2, kAnswerWaitMs) == 2 ? 0 : 1;
}

// No answer is read, so 0 says only that the write went through. A result of 1 makes the board
// thread end.
int HLEMCOM_SendActiveHB(COMDevice* pCom) {
    if (!pCom) return 1;
    unsigned char c[32];
    memset(c, 0, sizeof(c));
    c[0] = 'C';
    return pCom->WriteComByte(c, sizeof(c)) == 1 ? 0 : 1;
}

int HLEMCOM_SetDefaultBoardInfo(const CONNECTINFO* pCi, HOTKEYINFO* pHot) {
    (void)pCi;
    // A null pHot counts as success. Otherwise the clearing must come first: the scan passes an
    // uninitialised HOTKEYINFO, and fields without a default below have to end as 0.
    if (!pHot) return 0;
    memset(pHot, 0, sizeof(*pHot));
    pHot->expressKey = 9;
    pHot->CheckKey = 1;
    pHot->nKeyNum = 13;
    pHot->nHasLevelKey = 13;
    pHot->nHeight = 250;
    pHot->nWidth = 400;
    pHot->nInterval = 100;
    return 0;
}

// The result also steers the release timer of the thread: 1 switches it off, 0, 3 and 4 arm it,
// and 10 leaves it as it was. pFreq must not be null although no value is taken from it.
int HLEMCOM_PressXYPos(int comNo, const unsigned char* pRec, int nLen, const FREQINFO* pFreq) {
    if (comNo < 0 || !pRec || !pFreq || nLen < 5) return 0;
    // Tested before the six-byte check below, because a heart beat has only five bytes.
    if (memcmp(pRec, kHeartBeat, 5) == 0) return 10;
    if (nLen < 6 || (pRec[0] != 0xF1 && pRec[0] != 0xF2)) return 0;
    int t = 0;
    switch (pRec[1]) {
    case 0x81: t = 3; break;
    case 0x83: t = 1; break;
    case 0x85: t = 4; break;
    default: return 0;
    }
    CURSORDATA cd;
    memset(&cd, 0, sizeof(cd));
    cd.penID = pRec[0] == 0xF1 ? 1 : 2;
    cd.penType = t;
    // Each coordinate is two base-128 digits, the low one first: xl 10 and xh 02 (hex) give 16 + 2
    // * 128 = 272. With both bytes below 80 hex the range is 0 to 16383.
    cd.x = pRec[2] + pRec[3] * 128;
    cd.y = pRec[4] + pRec[5] * 128;
    Dev_ProcessCursorData(comNo, cd);
    return t;
}

int HLEMCOM_Scan(int nPort, const char* szPath, int nPortBase, int nBaud) {
    if (!szPath || !*szPath) {
        DebugLog(LOG_COM, "HLEMCOM_Scan", 3, "input device name null");
        return 1;
    }
    // Checked before the port is opened, so a full pool leaves the port untouched.
    if (g_cPool.m_nTotalNum >= g_nTotalConnectNum) {
        DebugLog(LOG_COM, "HLEMCOM_Scan", 6, "reach max connect num [%d]", g_cPool.m_nTotalNum);
        return 1;
    }
    if (nBaud != 57600 && nBaud != 19200) {
        DebugLog(LOG_COM, "HLEMCOM_Scan", 3, "input baudrate invalid (%d)", nBaud);
        return 1;
    }
    COMDevice com;
    if (com.OpenCom(szPath, nBaud, 8, '1', 'N') != 1) {
        DebugLog(LOG_COM, "HLEMCOM_Scan", 3, "open com(%s), baudrate(%d) failed", szPath, nBaud);
        return 1;
    }
    DebugLog(LOG_COM, "HLEMCOM_Scan", 6, "open com(%s), baudrate(%d) success.", szPath, nBaud);
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    if (HLEMCOM_HandShake(&com, &ci) != 0) {
        DebugLog(LOG_COM, "HLEMCOM_Scan", 3, "handshake failed");
        return 1;
    }
    unsigned char v[2];
    if (HLEMCOM_GetVer(&com, v) != 0) {
        DebugLog(LOG_COM, "HLEMCOM_Scan", 3, "get version failed (%s)", szPath);
        return 1;
    }
    // Both known versions go on in the same way and differ only in the log line; any other pair
    // ends the scan.
    if (v[0] == '0' && v[1] == 0x01) DebugLog(LOG_COM, "HLEMCOM_Scan", 6, "new board version");
    else if (v[0] == 'Y' && v[1] == 0x02) DebugLog(LOG_COM, "HLEMCOM_Scan", 6, "old board version");
    else {
        DebugLog(LOG_COM, "HLEMCOM_Scan", 3, "unknown version(%s)", ByteArrayToHexStr(v, 2));
        return 1;
    }
    // the board's version answer is all the version it reports (the About text shows it)
    ci.firmwareVersion[0] = v[0];
    ci.firmwareVersion[1] = v[1];
    unsigned char pt[2];
    if (HLEMCOM_GetPenType(&com, pt) != 0) {
        DebugLog(LOG_COM, "HLEMCOM_Scan", 3, "get pen type failed.");
        return 1;
    }
    // The first letter alone decides. 'D' followed by an unlisted letter is logged as "unknown
    // pen" and the board still connects, while a first letter other than D or B ends the scan.
    if (pt[0] == 'D' || pt[0] == 'B') {
        const bool dbl = (pt[0] == 'D' && pt[1] == 'U') || (pt[0] == 'B' && pt[1] == 'Q');
        const bool sgl = (pt[0] == 'D' && pt[1] == 'f') || (pt[0] == 'B' && pt[1] == 'b');
        DebugLog(LOG_COM, "HLEMCOM_Scan", 6, dbl ? "double pen" : (sgl ? "single pen" : "unknown pen"));
    } else {
        DebugLog(LOG_COM, "HLEMCOM_Scan", 3, "unknown pen type(%s)", ByteArrayToHexStr(pt, 2));
        return 1;
    }
    // The thread opens the same path again with OpenHLCom, so the scan gives up its own handle
    // before that thread can start.
    com.CloseCom();
    DebugLog(LOG_COM, "HLEMCOM_Scan", 6, "handshake success");
    // The board's key, used below to find its pool slot: port 0 with base 202 gives 203.
    ci.comNo = nPort + nPortBase + 1;
    ci.baudrate = nBaud;
    ci.boardType = 1;
    ci.subType = 230;
    ci.CalibratePoints = 50;
    ci.CalibrateOffset = 500;
    ci.CalibrateJump = 1200;
    ci.nStatus = 0;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", szPath);
    HOTKEYINFO hi;
    FREQINFO fi;
    memset(&fi, 0, sizeof(fi));
    HLEMCOM_SetDefaultBoardInfo(&ci, &hi);
    if (Dev_BoardConnected(ci, hi, fi) != 0) return 0;
    // The board is connected from here on, so each failure below takes it out with
    // Dev_BoardDisconnected before returning 1.
    const int seq = g_cPool.GetSeqByComNo(ci.comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, "HLEMCOM_Scan", 3, "connect pool return invalid number(%d)", seq);
        return 1;
    }
    if (Dev_StartBoardThread(seq, HLEMCOM_ThreadFn) != 0) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, "HLEMCOM_Scan", 3, "create work thread failed");
        return 1;
    }
    return 0;
}

// Serves one board until nStatus drops below 2, a heart beat cannot be written, or 8000 ms pass
// without data. Dev_SeqOfConnectInfo must find a slot for pArg; otherwise the thread returns at
// once.
unsigned HLEMCOM_ThreadFn(void* pArg) {
    CONNECTINFO* ci = static_cast<CONNECTINFO*>(pArg);
    const int seq = Dev_SeqOfConnectInfo(ci);
    if (seq < 0) return 1;
    const int comNo = ci->comNo;
    const FREQINFO freq = g_cPool.FreqInfo[seq];
    DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 6, "Begin");
    COMDevice com;
    if (com.OpenHLCom(ci->sDeviceName, ci->baudrate, 8, '1', 'N') != 1) {
        com.CloseCom();
        ci->nStatus = 0;
        Dev_BoardDisconnected(comNo);
        DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 3, "open com(%s) failed", ci->sDeviceName);
        Dev_ReleaseBoardThread(seq);
        return 1;
    }
    DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 6, "[%d]OpenHLCom(%s) OK, subType(%04x).", comNo, ci->sDeviceName,
             ci->subType);
    ci->nStatus = 2;
    int lastRec = Pub_GetTickMs();
    int lastHB = lastRec;
    // 1 means no timed release is pending; 0 lets 80 ms of silence release the pen.
    int penHold = 1;
    unsigned char rec[8];
    for (;;) {
        if (ci->nStatus < 2) {
            DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 6, "[%d] status changed, thread exit(%04x)", comNo, ci->subType);
            break;
        }
        if (GetElapsedMs(lastHB) > 1500) {
            if (HLEMCOM_SendActiveHB(&com) != 0) {
                DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 3, "send active heartbeat failed");
                break;
            }
            DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 7, "send active heartbeat success");
            lastHB = Pub_GetTickMs();
        }
        memset(rec, 0, sizeof(rec));
        // a record, or nothing until the next time limit is due (heart beat,
        // pen release, silence): a silent board does not wake the thread every 20 ms
        int waitMs = std::min(COM_WaitBefore(lastHB, 1501, COM_IDLE_WAIT_MS), COM_WaitBefore(lastRec, 8000, 8000));
        // The limits match the tests of this loop: 1501 with > 1500, 80 with > 79, 8000 with >
        // 7999. A wait that ran one millisecond short would find its test still false and cost
        // another round.
        if (penHold == 0) waitMs = std::min(waitMs, COM_WaitBefore(lastRec, 80, 80));
        const int n = com.ReadHLComWait(rec, 6, waitMs);
        if (n > 0) {
            DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 7, "[%d] Get datalen(%d)(%s)", comNo, n, ByteArrayToHexStr(rec, n));
            // Any data restarts both the release and the silence count, a heart beat included.
            lastRec = Pub_GetTickMs();
            const int r = HLEMCOM_PressXYPos(comNo, rec, n, &freq);
            DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 7, "[%d]HLEMCOM_PressXYPos return(%d)X[%d]Y[%d]", comNo, r,
                     rec[2] + rec[3] * 128, rec[4] + rec[5] * 128);
            // A heart beat tells nothing about the pen, so the flag stays. After a down record the
            // pen is not released by the 80 ms limit; an up, right-button or undecoded record arms
            // it.
            if (r != 10) penHold = (r == 1) ? 1 : 0;
            DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 8, "[%d]end one data process circle.", comNo);
            // Release and silence are tested only after a read that brought nothing; status and
            // heart beat are tested in every round.
            continue;
        }
        if (penHold == 0 && GetElapsedMs(lastRec) > 79) {
            DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 7, "Pub_PenLeftBoard, preTime:%d", lastRec);
            Dev_PenLeftBoard(comNo, 0, 0);
            penHold = 1;
        }
        if (GetElapsedMs(lastRec) > 7999) {
            DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 3, "[%d] End(%04x), long time no receive!!", comNo, ci->subType);
            break;
        }
    }
    // Each way out of the loop ends here. The thread slot is given back last, after the port is
    // closed and the board disconnected.
    Pub_Sleep(200);
    com.CloseCom();
    ci->nStatus = 0;
    Dev_BoardDisconnected(comNo);
    DebugLog(LOG_COM, "HLEMCOM_ThreadFn", 6, "[%d]End(%04x)", comNo, ci->subType);
    Dev_ReleaseBoardThread(seq);
    return 0;
}
