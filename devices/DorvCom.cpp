/*
 * Connects one family of scrambled serial boards at 19200 baud and reads their pen records.
 * EMCOM_DorvScan opens a port, lets EMCOM_DorvHandShake check the model, closes the port,
 * registers the board in the pool and starts EMCOM_DorvThreadFn, which opens the port anew. The
 * challenge byte drawn in the handshake travels to the thread in nPara1 and unscrambles each
 * record; EMCOM_DorvPressXYPos then turns a record into cursor data. The thread also decides when
 * the pen has left, and on ending takes the board out of the pool.
 */
#include "devices/DorvCom.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/BoardThreads.h"
#include "devices/DevTap.h"
#include "devices/EMCom.h"
#include "devices/SerialIdent.h"
#include "pipeline/PubUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
const int kAnswerWaitMs = 100;
const char* const kModels[] = {"RK412", "RK436", "RK458", "RK471", "RK483", "RK497"};

// Refuses a challenge that would turn an identity letter into 00 or FF on the wire, the two bytes
// that frame the query. FF itself is refused too, and so is AD: 'R' is 52 hex, and 52 XOR AD gives
// FF, so a model name would begin with FF.
bool BadChallenge(unsigned c) {
    if (c == 0xFF || c == (static_cast<unsigned char>('R') ^ 0xFFu)) return true;
    for (unsigned char l : kDorvIdent)
        if (c == l || c == (l ^ 0xFFu)) return true;
    return false;
}
}  // namespace

int EMCOM_DorvPressXYPos(int comNo, const unsigned char* pRec) {
    if (!pRec) return -1;
    // Coordinates carry seven bits a byte, so a record with a top bit set here is refused before
    // any cursor data is passed on.
    for (int i = 1; i <= 4; ++i)
        if (pRec[i] & 0x80) return -1;
    int t = 0;
    switch (pRec[0]) {
    case 0x81: t = 3; break;
    case 0x83: t = 1; break;
    case 0x85: t = 4; break;
    case 0x87: t = 5; break;
    default: t = 0; break;
    }
    CURSORDATA cd;
    memset(&cd, 0, sizeof(cd));
    cd.penID = 1;
    cd.penType = t;
    // The second byte of each pair counts in steps of 128: 10 and 3 give 10 + 3 * 128 = 394. The
    // largest value is 127 + 127 * 128 = 16383.
    cd.x = pRec[1] + pRec[2] * 128;
    cd.y = pRec[3] + pRec[4] * 128;
    Dev_ProcessCursorData(comNo, cd);
    DebugLog(LOG_COM, "EMCOM_DorvPressXYPos", 7, "pentype[%d], x[%d], y[%d]", t, cd.x, cd.y);
    return t;
}

int EMCOM_DorvHandShake(COMDevice* pCom, CONNECTINFO* pCi) {
    if (!pCom || !pCi) return -1;
    unsigned seed = static_cast<unsigned>(time(nullptr));
    unsigned c;
    do {
        c = static_cast<unsigned>(rand_r(&seed)) & 0xFF;
    } while (BadChallenge(c));
    unsigned char q[7] = {0xFF, static_cast<unsigned char>(c)};
    for (int i = 0; i < 4; ++i) q[2 + i] = static_cast<unsigned char>(kDorvIdent[i] ^ c);
    q[6] = 0x00;
    if (pCom->WriteCom(q, 7) != 1) {
        DebugLog(LOG_COM, "EMCOM_DorvHandShake", 3, "write (%s) failed", ByteArrayToHexStr(q, 7));
        return 1;
    }
    unsigned char a[5];
    if (pCom->ReadComWait(a, 5, kAnswerWaitMs) != 5) {
        DebugLog(LOG_COM, "EMCOM_DorvHandShake", 3, "read failed");
        return 1;
    }
    char model[6];
    // XOR with the same byte undoes the scrambling: with c = 10 hex, 'R' (52) arrives as 42, and
    // 42 XOR 10 is 52 again.
    for (int i = 0; i < 5; ++i) model[i] = static_cast<char>(a[i] ^ c);
    model[5] = 0;
    DebugLog(LOG_COM, "EMCOM_DorvHandShake", 6, "get (%s)", ByteArrayToHexStr(reinterpret_cast<unsigned char*>(model), 5));
    bool known = false;
    for (const char* m : kModels) known = known || strncmp(model, m, 5) == 0;
    if (!known) {
        DebugLog(LOG_COM, "EMCOM_DorvHandShake", 3, "dorv handshake failed");
        return 1;
    }
    pCi->baudrate = 19200;
    pCi->boardType = 1;
    EMCOM_SetSerialDefaults(pCi);
    // The sub-type picks the hot key row later: 0x312 takes the general 0x312 row because
    // boardType is 1, while 0 matches no row and leaves the hot key data zero.
    if (strncmp(model, "RK412", 5) == 0 || strncmp(model, "RK483", 5) == 0) pCi->subType = 0x312;
    else if (strncmp(model, "RK458", 5) == 0) pCi->subType = 0x112;
    else pCi->subType = 0;
    pCi->nPara1 = static_cast<int>(c);  // the board's challenge, for its read thread
    return 0;
}

int EMCOM_DorvScan(int nPort, const char* szPath, int nPortBase) {
    if (!szPath || !*szPath || nPort < 0) {
        DebugLog(LOG_COM, "EMCOM_DorvScan", 3, "invalid input parameters");
        return -1;
    }
    if (g_cPool.m_nTotalNum >= g_nTotalConnectNum) {
        DebugLog(LOG_COM, "EMCOM_DorvScan", 6, "reach max connect num [%d]", g_cPool.m_nTotalNum);
        return 1;
    }
    COMDevice com;
    if (com.OpenCom(szPath, 19200, 8, '1', 'N') != 1) {
        DebugLog(LOG_COM, "EMCOM_DorvScan", 3, "Open COM %s failled (%d)(%s)!", szPath, com.LastError(),
                 strerror(com.LastError()));
        return 1;
    }
    DebugLog(LOG_COM, "EMCOM_DorvScan", 6, "Open COM (%s) OK, baud=%d", szPath, 19200);
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    if (EMCOM_DorvHandShake(&com, &ci) != 0) {
        DebugLog(LOG_COM, "EMCOM_DorvScan", 3, "handshake failed.");
        com.CloseCom();
        return 1;
    }
    com.CloseCom();
    DebugLog(LOG_COM, "EMCOM_DorvScan", 6, "handshake OK");
    ci.comNo = nPort + nPortBase + 1;
    ci.hDevice = 1;
    ci.nStatus = 0;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", szPath);
    HOTKEYINFO hi;
    FREQINFO fi;
    // ci was zeroed and this handshake sets no firmware type, so no frequency row matches: fi
    // comes out all zero and nBoardScale 0.
    EMCOM_SetFreqInfo(&ci, &fi);
    EMCOM_SetHotkeyInfo(&ci, &hi);
    EMCOM_SetSnInfo(&ci);
    if (Dev_BoardConnected(ci, hi, fi) != 0) {
        // a full pool at registration ends this port's scan like the other families
        DebugLog(LOG_COM, "EMCOM_DorvScan", 3, "put to connect pool failed");
        return 0;
    }
    // The thread is started by pool number, so the number is looked up after registration. From
    // here on a failure must take the board out of the pool again.
    const int seq = g_cPool.GetSeqByComNo(ci.comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, "EMCOM_DorvScan", 3, "connect pool return invalid number(%d)", seq);
        return 1;
    }
    if (Dev_StartBoardThread(seq, EMCOM_DorvThreadFn) != 0) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, "EMCOM_DorvScan", 3, "thread create failed.");
        return 1;
    }
    DebugLog(LOG_COM, "EMCOM_DorvScan", 6, "create thread success");
    return 0;
}

unsigned EMCOM_DorvThreadFn(void* pArg) {
    CONNECTINFO* ci = static_cast<CONNECTINFO*>(pArg);
    const int seq = Dev_SeqOfConnectInfo(ci);
    if (seq < 0) return 1;
    const int comNo = ci->comNo;
    const unsigned char c = static_cast<unsigned char>(ci->nPara1);
    DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 6, "Begin");
    Pub_Sleep(250);
    COMDevice com;
    if (com.OpenCom(ci->sDeviceName, 19200, 8, '1', 'N') != 1) {
        DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 3, "open com (%s) failed", ci->sDeviceName);
        ci->nStatus = 0;
        Dev_BoardDisconnected(comNo);
        Dev_ReleaseBoardThread(seq);
        return 1;
    }
    DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 6, "[%d]OpenCom(%s) OK, subType(%04x).", comNo, ci->sDeviceName,
             ci->subType);
    ci->nStatus = 2;
    int lastRecv = Pub_GetTickMs();
    int lastPen = lastRecv;
    bool pending = false;
    unsigned char raw[8], rec[8];
    while (ci->nStatus >= 2) {
        // A release is held back for 40 ms after the last type 1, 3 or 4 record. If one came at 0
        // ms and a type 0 record at 10 ms, the release goes out at the first pass from 40 ms on,
        // unless another 1, 3 or 4 clears pending before.
        if (pending && GetElapsedMs(lastPen) >= 40) {
            DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 7, "Pub_PenLeftBoard, lastpendownTime:%d", lastPen);
            Dev_PenLeftBoard(comNo, 0, 0);
            lastPen = Pub_GetTickMs();
            pending = false;
        }
        // 100 ms while a pen release is pending; a silent board is waited for
        // until its silence limit is due (or the run state wants a look)
        const int readMs = pending ? 100 : COM_WaitBefore(lastRecv, 8000, COM_IDLE_WAIT_MS);
        const int readStart = Pub_GetTickMs();
        // Only peeked, so that a slipped stream can give up one byte instead of five.
        if (com.PeekIRData(raw, 5, readMs) != 5) {
            // With nothing arriving, the release falls due 80 ms after the last whole record, so
            // the silence check below does not meet a pending pen.
            if (pending && GetElapsedMs(lastRecv) >= 80) {
                DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 7, "Pub_PenLeftBoard, preTime:%d, curTime:%d", lastRecv,
                         Pub_GetTickMs());
                Dev_PenLeftBoard(comNo, 0, 0);
                pending = false;
            }
            if (GetElapsedMs(lastRecv) >= 8000) {
                DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 3, "[%d] End(%04x), long time no receive!!", comNo,
                         ci->subType);
                break;
            }
            if (com.HungUp()) {
                DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 3, "[%d] End(%04x), the port hung up", comNo, ci->subType);
                if (pending) Dev_PenLeftBoard(comNo, 0, 0);
                break;
            }
            // the 1 ms pause after a miss; a read that waited its whole time has paused already
            if (GetElapsedMs(readStart) < readMs) Pub_Sleep(1);
            continue;
        }
        for (int i = 0; i < 5; ++i) rec[i] = raw[i] ^ c;
        DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 7, "[%d] return (%d), get (%s)", comNo, 5, ByteArrayToHexStr(rec, 5));
        // Tested ahead of the status range: 'I' is 49 hex, below 80, and would otherwise be taken
        // for a slipped stream and dropped byte by byte.
        if (memcmp(rec, "IDLE ", 5) == 0) {
            com.SkipBytes(5);
            lastRecv = Pub_GetTickMs();
            Pub_Sleep(1);
            DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 8, "get heart beat");
            continue;
        }
        if (rec[0] < 0x80 || rec[0] > 0x90) {
            // not a status byte: the stream slipped; drop one byte and look again
            DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 3, "[%d]Data type error(%02X)", comNo, rec[0]);
            // lastRecv is not renewed here, so bytes that form no record do not put off the 8000
            // ms limit.
            com.SkipBytes(1);
            continue;
        }
        com.SkipBytes(5);
        lastRecv = Pub_GetTickMs();
        const int r = EMCOM_DorvPressXYPos(comNo, rec);
        DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 7, "[%d]EMCOM_PressXYPos return(%d)", comNo, r);
        if (r == 1 || r == 3 || r == 4) {
            lastPen = Pub_GetTickMs();
            pending = false;
        } else {
            pending = true;
        }
        DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 8, "[%d]end one data process circle.", comNo);
    }
    if (ci->nStatus < 2) DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 6, "[%d] Status changed, thread exit( %04x )", comNo, ci->subType);
    // The common way out for silence, a hang-up and a status change: the port is closed before the
    // board leaves the pool, and the thread slot is released last.
    Pub_Sleep(250);
    com.CloseCom();
    ci->nStatus = 0;
    Dev_BoardDisconnected(comNo);
    DebugLog(LOG_COM, "EMCOM_DorvThreadFn", 6, "[%d]End(%04x)", comNo, ci->subType);
    Dev_ReleaseBoardThread(seq);
    return 0;
}
