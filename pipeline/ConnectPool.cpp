/*
 * Holds the records of up to eight boards in parallel arrays that share one slot index, and turns
 * a slot's records into display texts. AddToPool claims a slot and RemoveFromPool releases it,
 * both under m_lock, while the lookups translate a comNo or a position into that slot. A slot is
 * in use while Slot holds 1; releasing it changes this mark and the count but leaves the records
 * in place. The partner application is told of the first connect and the last disconnect after the
 * lock has been released.
 */
#include "pipeline/ConnectPool.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/PubUtil.h"
#include "pipeline/BoardWake.h"

#include <cstdio>
#include <cstring>

CConnectPool g_cPool;
// The combined EM+IR board's state as its read thread keeps it (0 IR, 1 EM, other both).
int g_nCombinedBoardState[MAX_BOARD_NUM] = {2, 2, 2, 2, 2, 2, 2, 2};

CConnectPool::CConnectPool() : m_nTotalNum(0) {
    memset(ConInfo, 0, sizeof(ConInfo));
    memset(HotInfo, 0, sizeof(HotInfo));
    memset(FreqInfo, 0, sizeof(FreqInfo));
    memset(CalInfo, 0, sizeof(CalInfo));
    // Free is written as -1, but the searches compare with 1, so the zeroed records are not found
    // until AddToPool has filled them.
    for (int& s : Slot) s = -1;
}

// std::mutex cannot be copied, so the assignment is written out by hand and this object keeps its
// own mutex. A new data member has to be added here as well, or it silently keeps its old value.
CConnectPool& CConnectPool::operator=(const CConnectPool& other) {
    if (this == &other) return *this;
    std::lock_guard<std::mutex> g(m_lock);
    m_nTotalNum = other.m_nTotalNum;
    memcpy(ConInfo, other.ConInfo, sizeof(ConInfo));
    memcpy(HotInfo, other.HotInfo, sizeof(HotInfo));
    memcpy(FreqInfo, other.FreqInfo, sizeof(FreqInfo));
    memcpy(CalInfo, other.CalInfo, sizeof(CalInfo));
    memcpy(Slot, other.Slot, sizeof(Slot));
    return *this;
}

// Repeats the constructor's fill on the live pool, and is a friend because m_lock is private.
// g_nCombinedBoardState lies outside the pool and keeps its values.
void Pool_ResetForTest() {
    std::lock_guard<std::mutex> g(g_cPool.m_lock);
    g_cPool.m_nTotalNum = 0;
    memset(g_cPool.ConInfo, 0, sizeof(g_cPool.ConInfo));
    memset(g_cPool.HotInfo, 0, sizeof(g_cPool.HotInfo));
    memset(g_cPool.FreqInfo, 0, sizeof(g_cPool.FreqInfo));
    memset(g_cPool.CalInfo, 0, sizeof(g_cPool.CalInfo));
    for (int& s : g_cPool.Slot) s = -1;
}

// A comNo already in the pool is not rejected: it gets a second slot, and GetSeqByComNo then
// returns the lower of the two.
int CConnectPool::AddToPool(CONNECTINFO conInfo, HOTKEYINFO hotInfo, FREQINFO freqInfo) {
    int seq = -1;
    int total = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_nTotalNum >= MAX_BOARD_NUM) return -1;
        for (int i = 0; i < MAX_BOARD_NUM; ++i) {
            // The lowest free slot wins: with slots 0 and 2 in use, a new board gets slot 1.
            if (Slot[i] != 1) {
                seq = i;
                break;
            }
        }
        if (seq < 0) return -1;
        ConInfo[seq] = conInfo;
        HotInfo[seq] = hotInfo;
        FreqInfo[seq] = freqInfo;
        // The slot may still hold the calibration of the board that used it before, so it is
        // cleared; IsCalibrateOK then reads 0 for the new board.
        memset(&CalInfo[seq], 0, sizeof(CalInfo[seq]));
        Slot[seq] = 1;
        // The new count is kept in a local so that the test for the first board, made after the
        // lock is released, uses the value this call produced.
        total = ++m_nTotalNum;
    }
    DebugLog(LOG_PUB, "AddToPool", 6,
             "AddToPool OK, (seq=%d, comNo=%d) OK, m_nTotalNum=%d, Slot(%d, %d, %d, %d, %d, %d, %d, %d)", seq,
             conInfo.comNo, total, Slot[0], Slot[1], Slot[2], Slot[3], Slot[4], Slot[5], Slot[6], Slot[7]);
    // The partner application hears "connected" with the first board only.
    if (total == 1) WinApp_ConnectedChanged(1);
    return 0;
}

// A second removal of the same comNo finds no used slot and returns -1 before the count or the
// partner application is touched.
int CConnectPool::RemoveFromPool(int comNo) {
    DebugLog(LOG_PUB, "RemoveFromPool", 6, "RemoveFromPool(comNo=%d)....", comNo);
    int seq = -1;
    int total = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (int i = 0; i < MAX_BOARD_NUM; ++i) {
            if (Slot[i] == 1 && ConInfo[i].comNo == comNo) {
                seq = i;
                break;
            }
        }
        if (seq < 0) return -1;
        Slot[seq] = -1;
        total = --m_nTotalNum;
    }
    DebugLog(LOG_PUB, "RemoveFromPool", 6,
             "RemoveFromPool(seq=%d, comNo=%d) OK, m_nTotalNum=%d, Slot(%d, %d, %d, %d, %d, %d, %d, %d)", seq, comNo,
             total, Slot[0], Slot[1], Slot[2], Slot[3], Slot[4], Slot[5], Slot[6], Slot[7]);
    if (total == 0) WinApp_ConnectedChanged(0);
    return 0;
}

void CConnectPool::CloseAllConnect() {
    DebugLog(LOG_PUB, "CloseAllConnect", 6, "Threads Stoping(total:%d) .....", m_nTotalNum);
    // The status has to be stored before the wake, so that a read thread finds THREAD_STOP when it
    // comes out of its wait. Free slots are marked too; AddToPool later overwrites the whole
    // record, including nStatus.
    for (int i = 0; i < MAX_BOARD_NUM; ++i) __atomic_store_n(&ConInfo[i].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
    BoardWake_All();  // the read threads wait on their boards
    // This is a fixed pause, not a join: the call returns after it without looking at which slots
    // are still in use.
    Pub_Sleep(2500);
    // The read threads unregister their boards themselves. What lives for the
    // whole run (the shared-memory blocks) is released only at quit (PubExit).
}

// The Slot test is needed because a released slot still carries the comNo of its former board.
int CConnectPool::GetSeqByComNo(int comNo) const {
    for (int i = 0; i < MAX_BOARD_NUM; ++i)
        if (Slot[i] == 1 && ConInfo[i].comNo == comNo) return i;
    return -1;
}

int CConnectPool::GetSeqByIndex(int n) const {
    if (n < 0) return -1;
    for (int seq = 0; seq < MAX_BOARD_NUM; ++seq) {
        // n is counted down on used slots alone, since && skips the decrement for free ones. With
        // slots 0, 3 and 5 in use and n = 1, slot 0 lowers n to 0 and slot 3 is returned.
        if (Slot[seq] == 1 && n-- == 0) return seq;
    }
    return -1;
}

int CConnectPool::GetFirstUsedSeq() const {
    for (int i = 0; i < MAX_BOARD_NUM; ++i)
        if (Slot[i] == 1) return i;
    return -1;
}

namespace {
const char* ConnText(int connectType) {
    switch (connectType) {
    case CONN_COM: return "COM";
    case CONN_USB: return "USB";
    case CONN_HID: return "HID";
    case CONN_WCOM: return "WCOM";
    case CONN_WHID: return "WHID";
    case CONN_LAN: return "LAN";
    default: return "XXX";
    }
}
}  // namespace

// The type text is name, connection, mode and hotkey code joined by dashes, with two trailing
// spaces: board type 0 on CONN_HID with g_nHotKeyFlag 0 gives "IR-HID-D-00000  ". A null buffer or
// a size of 0 or less skips that text, and a text too long for its buffer is cut.
int CConnectPool::GetBoardDescription(int seq, char* szFirmware, int nFwSize, char* szType, int nTypeSize,
                                      char* szSN, int nSNSize) {
    if (seq < 0 || seq >= MAX_BOARD_NUM || Slot[seq] != 1) return -1;
    const CONNECTINFO& ci = ConInfo[seq];
    HOTKEYINFO& hk = HotInfo[seq];
    const CFGHOTKEYSET& hs = g_stCfgHotkeySet;
    // hk refers to the pool's own record, so these configured values replace the board's hotkey
    // data and stay there after the call. Key type 0 also keeps the K form below from being
    // chosen.
    if (g_nHotKeyFlag == 3) {
        hk.expressKey = hs.expresskey;
        hk.nHasLeftKey = hs.leftkey;
        hk.nHasRightKey = hs.rightkey;
        hk.nHasLevelKey = hs.levelkey;
        hk.nHeight = hs.height;
        hk.nWidth = hs.width;
        hk.nInterval = hs.interval;
        hk.CheckKey = 1;
        hk.nKeyType = 0;
    }
    char hot[32];
    if (g_nHotKeyFlag == 0) {
        snprintf(hot, sizeof(hot), "00000");
    } else if (hk.nKeyType == 1) {
        snprintf(hot, sizeof(hot), "K%04d", hk.nKeyNum);
    } else if (hk.nHasLeftKey == 0 && hk.nHasRightKey == 0 && hk.nHasLevelKey == 0) {
        snprintf(hot, sizeof(hot), "0L00V000");
    } else {
        char prefix[16] = "0L00";
        if (hk.nHasLevelKey > 0)
            snprintf(prefix, sizeof(prefix), g_nHotKeyFlag == 2 ? "XL%02d" : "0L%02d", hk.nHasLevelKey);
        // The digit after V adds 1 for a left strip and 2 for a right one; the two digits behind
        // it are the right strip's key count, or the left's when there is no right strip. Left 8,
        // right 10 and no level keys give "0L00V310".
        const int sides = (hk.nHasLeftKey > 0 ? 1 : 0) + (hk.nHasRightKey > 0 ? 2 : 0);
        const int count = hk.nHasRightKey > 0 ? hk.nHasRightKey : (hk.nHasLeftKey > 0 ? hk.nHasLeftKey : 0);
        snprintf(hot, sizeof(hot), "%sV%d%02d", prefix, sides, count);
    }
    char name[32];
    const char* mode = "S";
    const bool hid = ci.connectType == CONN_HID;
    const int fw1 = ci.firmwareType[1];
    switch (ci.boardType) {
    case 0: snprintf(name, sizeof(name), "IR"); mode = hid ? "D" : "S"; break;
    case 1: case 10:
        snprintf(name, sizeof(name), "EM");
        mode = (fw1 == 0x11 || fw1 == 0x25 || fw1 == 0x27 || fw1 == 0x29) ? "D" : "S";
        break;
    case 2: snprintf(name, sizeof(name), "AR"); break;
    case 3: snprintf(name, sizeof(name), "CCD"); mode = "D"; break;
    case 4: snprintf(name, sizeof(name), "WB"); break;
    case 5: snprintf(name, sizeof(name), "IRSCR"); break;
    case 6: snprintf(name, sizeof(name), "EMSCR"); break;
    case 7: case 11: {
        // The half in brackets is the one not in use at the moment, so this text can differ
        // between two calls for the same board.
        const int st = g_nCombinedBoardState[seq];
        snprintf(name, sizeof(name), "%s", st == 0 ? "(EM)IR" : (st == 1 ? "EM(IR)" : "EMIR"));
        mode = "D";
        break;
    }
    case 8: case 13:
        // The point count becomes part of the name: 20 points give "IR20", or "IRT20" when
        // baudrate is 254.
        snprintf(name, sizeof(name), ci.baudrate == 254 ? "IRT%d" : "IR%d", ci.nMaxPoints);
        mode = "M";
        break;
    case 9: snprintf(name, sizeof(name), "LXCCD"); mode = "D"; break;
    case 12: snprintf(name, sizeof(name), "EM(IR)"); mode = "D"; break;
    case 14: snprintf(name, sizeof(name), "LXCCD"); mode = "M"; break;
    case 15: snprintf(name, sizeof(name), "CAP%d", ci.nMaxPoints); mode = "M"; break;
    case 17: snprintf(name, sizeof(name), "HCAP%d", ci.nMaxPoints); break;
    default: snprintf(name, sizeof(name), "XX"); break;
    }
    if (szType && nTypeSize > 0) snprintf(szType, nTypeSize, "%s-%s-%s-%s  ", name, ConnText(ci.connectType), mode, hot);
    if (szFirmware && nFwSize > 0) {
        const unsigned char* v = ci.firmwareVersion;
        snprintf(szFirmware, nFwSize, "%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X", v[0], v[1], v[2], v[3], v[4], v[5],
                 v[6], v[7]);
    }
    if (szSN && nSNSize > 0) {
        // The serial number is shown as its first 30 and next 16 characters with a dash between.
        // memcpy does not stop at a zero byte, and the added terminators bound both pieces for %s.
        char first[31], second[17];
        memcpy(first, ci.SN, 30);
        first[30] = 0;
        memcpy(second, ci.SN + 30, 16);
        second[16] = 0;
        snprintf(szSN, nSNSize, "%s-%s", first, second);
    }
    return 0;
}
