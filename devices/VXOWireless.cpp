/*
 * Finds a wireless dongle on a serial port, lists the nodes bound and not bound to it, binds and
 * unbinds them, and runs a thread that collects its signal reports. Exchange sends a request and
 * leaves the answer in m_acRecvBuf, where the WL_ parsers check it. m_cIoLock covers the port and
 * both buffers; m_cDataLock covers the node tables and may be taken inside m_cIoLock.
 * CheckIfSupportRF must find the dongle before StartSet or signal detection will act, and QuitSet
 * undoes StartSet. A board's disconnect comes in through VXOWireless_BoardDisconnected and leads
 * to a new probe.
 */
#include "devices/VXOWireless.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/COMDevice.h"
#include "devices/DeviceScan.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

VXOWireless g_cWireless;
// The last accepted signal report, guarded by g_mtxDongleSignal. DetectLoop replaces all its bytes
// at once and Dongle_CopySignalValue reads them.
unsigned char g_acDongleSignalValue[WL_SIGNAL_SIZE];
std::mutex g_mtxDongleSignal;
std::atomic<int> g_gui_nDongleCurIndex{0};
// Goes up with each stored report, even when the new bytes equal the old ones, so a change in the
// count shows that a report came.
std::atomic<int> g_nDongleSignalReports{0};

namespace {
// The second byte of a frame counts the bytes after it, end byte included, so the whole frame is
// that byte plus 2: 0x03 here gives 5, 0x04 below gives 6.
const unsigned char kProbeNew[5] = {0x7E, 0x03, 0x00, 0x01, 0xCE};
const unsigned char kProbeOld[6] = {0x7E, 0x04, 0x00, 0x00, 0x00, 0xCE};
const unsigned char kListOld[6] = {0x7E, 0x04, 0x00, 0x00, 0x01, 0xCE};
const unsigned char kSignalStart[5] = {0x7E, 0x03, 0x00, 0x23, 0xCE};
const unsigned char kSignalStop[5] = {0x7E, 0x03, 0x00, 0x24, 0xCE};

const int kProbeWaitMs = 1000;
const int kListWaitLongMs = 8000;
const int kListWaitShortMs = 3000;
// A shorter list does not end the read early: nine 32-byte reports make 288 bytes, so the exchange
// then lasts until its time is up.
const int kListExpect = 300;
const int kBindWaitMs = 3000;
const int kStopWaitMs = 100;
const int kPoolWaitMs = 10000;  // the most StartSet waits for the boards to go

// The steady clock does not jump when the system time is set, so differences between two readings
// can be trusted as durations.
int64_t RealMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealSleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A wait of ms is over on the program clock (tests step it) or on the real one.
struct CWait {
    explicit CWait(int ms) : m_nMs(ms), m_nStart(Pub_GetTickMs()), m_nReal(RealMs()) {}
    // Whichever clock gets there first ends the wait, so a program clock that stands still cannot
    // hold a caller for longer than the real time.
    bool Over() const { return GetElapsedMs(m_nStart) >= m_nMs || RealMs() - m_nReal >= m_nMs; }
    // The smaller remainder counts, and it is not below 0. For a wait of 1000 with 400 gone on the
    // program clock and 100 on the real one, it is min(600, 900) = 600.
    int Left() const {
        const int a = m_nMs - GetElapsedMs(m_nStart);
        const int b = static_cast<int>(m_nMs - (RealMs() - m_nReal));
        return std::max(0, std::min(a, b));
    }
    int m_nMs, m_nStart;
    int64_t m_nReal;
};

// These tests do not look at p[0]: WL_DropUnwanted has already moved to a 0x7E. The length test
// must come first, as it keeps the indexes behind it inside the received bytes.
bool IsAck(const unsigned char* p, int left) {
    return left >= 6 && p[1] == 0x04 && p[4] == 0x52 && p[5] == 0xCE;
}
bool IsNoDirection(const unsigned char* p, int left) { return left >= 6 && p[3] == 0x00 && p[5] == 0xCE; }
bool IsWrappedIR(const unsigned char* p, int left) {
    return left >= 21 && p[1] == 0x13 && p[3] == 0xFB && p[4] == 0xFF && p[20] == 0xCE;
}
// The start of a wrapped IR packet whose end has not come yet.
bool IsPartialWrappedIR(const unsigned char* p, int left) {
    // Each byte is tested once it has come: three bytes are judged by their start and length
    // alone, five by the whole pattern. A full 21 bytes is no longer partial and is left to
    // IsWrappedIR.
    if (left < 2 || left >= 21 || p[0] != 0x7E || p[1] != 0x13) return false;
    return (left < 4 || p[3] == 0xFB) && (left < 5 || p[4] == 0xFF);
}

bool SameAddr(const unsigned char* a, const unsigned char* b) { return memcmp(a, b, 8) == 0; }

// Adds a node to a list unless its address is there or the list is full.
void AddNode(WLNODE* list, int* pCount, int cap, const WLNODE& n, const char* szDupLog) {
    for (int i = 0; i < *pCount; ++i) {
        if (SameAddr(list[i].acAddr, n.acAddr)) {
            DebugLog(LOG_COM, "VXOWireless::RefreshAllNodes", 6, szDupLog, i);
            return;
        }
    }
    if (*pCount >= cap) {
        DebugLog(LOG_COM, "VXOWireless::RefreshAllNodes", 3, "  node list full(%d), node dropped", cap);
        return;
    }
    list[(*pCount)++] = n;
}

// One node report at p (its frame lies wholly inside the received bytes).
// 1 bound, 0 unbound, -1 not a node report of this protocol.
int ParseNodeReport(const unsigned char* p, int len, int nProtocol, const unsigned char* pDongleAddr, WLNODE* pOut) {
    // Cleared first, so bytes that the frame does not fill are zero.
    memset(pOut, 0, sizeof(*pOut));
    if (nProtocol == 1) {
        // Layout for protocol 1: 0x1E + 2 = 32 bytes, with the address at 5 to 12, the id at 13,
        // the text at 14 to 29 and the type at 30. An id of 0 means unbound.
        if (len != 32 || p[1] != 0x1E || p[3] != 0x06) return -1;
        memcpy(pOut->acAddr, p + 5, 8);
        pOut->nInnerId = p[13];
        memcpy(pOut->szDesc, p + 14, 16);
        pOut->cType = p[30];
        return pOut->nInnerId != 0 ? 1 : 0;
    }
    // Layout for the other protocol: 0x2A + 2 = 44 bytes, with the node's address at 4 to 11, a
    // dongle address at 12 to 19, the type at 20, the bound flag at 21 and the text at 24 to 39.
    if (len != 44 || p[1] != 0x2A || p[3] != 0x06) return -1;
    memcpy(pOut->acAddr, p + 4, 8);
    pOut->cType = p[20];
    memcpy(pOut->szDesc, p + 24, 16);
    // A node that names another dongle counts as unbound here even when its flag is 1. Without
    // pDongleAddr no node of this protocol can be bound.
    const bool bound = pDongleAddr && SameAddr(p + 12, pDongleAddr) && p[21] == 1;
    pOut->nInnerId = bound ? p[2] : 0;
    return bound ? 1 : 0;
}
}  // namespace

// ---------------------------------------------------------------- parsers

int WL_CheckProbeAnswer(const unsigned char* p, int n, int nProtocol, unsigned char* pAddr8) {
    if (!p) return 0;
    if (nProtocol == 1) {
        if (n < 13 || p[0] != 0x7E || p[1] != 0x0B || p[3] != 0x02 || p[12] != 0xCE) return 0;
    } else {
        // This answer has the same length byte and code as the 44-byte node report that
        // ParseNodeReport reads.
        if (n < 44 || p[0] != 0x7E || p[1] != 0x2A || p[3] != 0x06 || p[43] != 0xCE) return 0;
    }
    if (pAddr8) memcpy(pAddr8, p + 4, 8);
    return 1;
}

// Merges the node reports in p into the lists the caller has filled beforehand. The result counts
// reports recognised, including those that AddNode turned away as duplicates or for lack of room.
int WL_WalkNodeList(const unsigned char* p, int n, int nProtocol, const unsigned char* pDongleAddr,
                    WLNODELISTS* pLists) {
    if (!p || !pLists || n <= 0) return 0;
    int found = 0;
    int i = 0;
    // The shortest node report is 32 bytes, so a rest of 19 or fewer cannot hold one.
    while (n - i > 19) {
        if (p[i] != 0x7E) {
            DebugLog(LOG_COM, "VXOWireless::RefreshAllNodes", 7, "  Invalid Header(%d)(%02X)", i, p[i]);
            ++i;
            continue;
        }
        // Ranges from 2 to 257. A length byte of 0 gives 2, which makes that same 0 the end byte,
        // so it fails the test below and the walk still moves on.
        const int len = p[i + 1] + 2;
        // the frame's end must lie inside what came; a length that runs past
        // it is a false lead like a wrong end byte
        if (i + len > n || p[i + len - 1] != 0xCE) {
            DebugLog(LOG_COM, "VXOWireless::RefreshAllNodes", 7, "  Invalid Ender(%d)(%02X)", i,
                     i + len > n ? 0 : p[i + len - 1]);
            // Steps one byte rather than the claimed length, because a real frame may start inside
            // the false one.
            ++i;
            continue;
        }
        WLNODE node;
        const int kind = ParseNodeReport(p + i, len, nProtocol, pDongleAddr, &node);
        if (kind == 1) {
            AddNode(pLists->act, &pLists->nAct, WL_MAX_ACT_NODES, node, "  AddActNode, Dup IEEE(%d)");
            ++found;
        } else if (kind == 0) {
            AddNode(pLists->unact, &pLists->nUnact, WL_MAX_UNACT_NODES, node, "  AddUnactNode, Dup IEEE(%d)");
            ++found;
        }
        i += len;  // other frames are skipped whole
    }
    return found;
}

// Serves both bind and unbind: cType is the expected answer code, 0x08 from BindNode and 0x0A from
// UnbindNode. A zero in byte 12 counts as failure.
int WL_CheckBindAnswer(const unsigned char* p, int n, unsigned char cType) {
    if (!p || n < 14) return 0;
    return p[0] == 0x7E && p[3] == cType && p[12] != 0 && p[13] == 0xCE ? 1 : 0;
}

// Strips noise and unwanted frames from the front, in place, and returns the new length. It stops
// at the first other frame and keeps everything from there on. With 2 stray bytes, a 6-byte ack
// and a 13-byte probe answer, i goes 0, 2, 8 and 13 bytes remain.
int WL_DropUnwanted(unsigned char* p, int n) {
    if (!p || n <= 0) return 0;
    int i = 0;
    for (;;) {
        while (i < n && p[i] != 0x7E) ++i;
        const int left = n - i;
        if (IsAck(p + i, left) || IsNoDirection(p + i, left)) {
            i += 6;
            continue;
        }
        if (IsWrappedIR(p + i, left)) {
            i += 21;
            continue;
        }
        // Also reached when no 0x7E is left: i then equals n and the result is 0.
        break;
    }
    if (i > 0) memmove(p, p + i, static_cast<size_t>(n - i));
    return n - i;
}

// Looks at the front of the buffer and says through pUsed how many bytes the caller must remove.
// That is 0 for WL_SIG_NEED_MORE and at least 1 for every other result, so a loop that removes
// them comes to an end.
int WL_TakeSignalFrame(const unsigned char* p, int n, int* pUsed, unsigned char* pValue17) {
    int dummy = 0;
    if (!pUsed) pUsed = &dummy;
    *pUsed = 0;
    if (!p || n <= 0) return WL_SIG_NEED_MORE;
    if (p[0] != 0x7E) {
        // Everything up to the next 0x7E is given up in one go; the search starts at 1 because
        // p[0] is known to be wrong.
        int k = 1;
        while (k < n && p[k] != 0x7E) ++k;
        *pUsed = k;
        return WL_SIG_SKIPPED;
    }
    if (n < 2) return WL_SIG_NEED_MORE;
    const int len = p[1] + 2;
    if (len < 5) {  // no frame is this short: a false lead
        *pUsed = 1;
        return WL_SIG_SKIPPED;
    }
    if (n < len) return WL_SIG_NEED_MORE;
    if (p[len - 1] != 0xCE) {
        *pUsed = 1;
        return WL_SIG_SKIPPED;
    }
    *pUsed = len;
    if (len == 5 && p[3] == 0xF4) return WL_SIG_STOP;
    if (len == 22 && p[3] == 0xFC) {
        // With 10 or less the subtraction below would give zero or wrap round in an unsigned byte,
        // so the report is refused before pValue17 is touched.
        if (p[4] <= 10) return WL_SIG_LOW;
        if (pValue17) {
            pValue17[0] = static_cast<unsigned char>(p[4] - 10);
            // Byte 4 is lowered by 10 and the 16 bytes after it are inverted: a 60 becomes 50, and
            // a raw 200 becomes 55.
            for (int k = 0; k < 16; ++k) pValue17[1 + k] = static_cast<unsigned char>(255 - p[5 + k]);
        }
        return WL_SIG_VALUE;
    }
    // A well-formed frame of another kind: pUsed already holds its full length, so it is removed
    // whole.
    return WL_SIG_SKIPPED;
}

void Dongle_CopySignalValue(unsigned char* pOut17) {
    if (!pOut17) return;
    // The lock keeps the copy from mixing bytes of two reports.
    std::lock_guard<std::mutex> g(g_mtxDongleSignal);
    memcpy(pOut17, g_acDongleSignalValue, WL_SIGNAL_SIZE);
}

// ---------------------------------------------------------------- the manager

VXOWireless::VXOWireless()
    : m_nIsRFSupported(0), m_nSavedTotalConnect(1), m_nComNo(0), m_nProtocol(1), m_hCom(-1), m_nTotalActNodes(0),
      m_nTotalUnactNodes(0), m_nSendLen(0), m_nRecvLen(0), m_nFirstInnerId(-1), m_bInSet(false),
      m_bDetectStop(true), m_bDetectRunning(false), m_bStopAnswered(false), m_bDetectOpenedPort(false),
      m_nDetectThreadId(0) {
    memset(m_acDongleAddr, 0, sizeof(m_acDongleAddr));
    memset(m_stActNodes, 0, sizeof(m_stActNodes));
    memset(m_stUnactNodes, 0, sizeof(m_stUnactNodes));
    memset(m_acSendBuf, 0, sizeof(m_acSendBuf));
    memset(m_acRecvBuf, 0, sizeof(m_acRecvBuf));
}

// The manager lives until the process ends; its port, when open then, is
// closed with the process (the serial layer may already be gone at that point).
VXOWireless::~VXOWireless() = default;

// Clears what is known of the dongle but leaves the port handle, protocol, address and table
// contents. The zero counts are what make the old table entries unreachable.
void VXOWireless::Forget() {
    m_nIsRFSupported = 0;
    m_nComNo = 0;
    std::lock_guard<std::mutex> g(m_cDataLock);
    m_nTotalActNodes = 0;
    m_nTotalUnactNodes = 0;
    m_nFirstInnerId = -1;
}

// The port number is handed out even when no dongle is known, so callers must look at the result
// first. The id is also -1 when the dongle is known but has no bound node.
int VXOWireless::GetDongleInfo(int* pCom, int* pInnerId) {
    const int known = m_nIsRFSupported.load() == 1 ? 1 : 0;
    if (pCom) *pCom = m_nComNo.load();
    if (pInnerId) *pInnerId = known ? m_nFirstInnerId.load() : -1;
    return known;
}

void VXOWireless::ResetDongle() {
    // Must be read before Forget clears it; the menu is refreshed only when there was a dongle to
    // lose.
    const bool was = m_nIsRFSupported.load() == 1;
    DebugLog(LOG_COM, "VXOWireless::ResetDongle", 6, "forget the dongle (known %d, COM%d)", was ? 1 : 0,
             m_nComNo.load());
    Forget();
    if (was) g_cPubCom.PostRefreshMenu();
}

// A board reached through the dongle is numbered one above the dongle's own port: a dongle on COM5
// gives 6. CheckIfSupportRF asks the pool with the same + 1, so both must change together. Returns
// -1 without a dongle or a bound node.
int VXOWireless::GetBoundComNo() {
    if (m_nIsRFSupported.load() != 1 || m_nTotalActNodes.load() <= 0) return -1;
    return m_nComNo.load() + 1;
}

void VXOWireless::DropBinding() {
    const int com = m_nComNo.load();
    if (m_bInSet.load()) {
        DebugLog(LOG_COM, "VXOWireless::DropBinding", 6, "in set-up, COM%d stays with the manager", com);
        return;
    }
    if (g_com_nDeviceScanStatus.load() != 1) {
        // quitting or scanning stopped: nobody would use the answer
        DebugLog(LOG_COM, "VXOWireless::DropBinding", 6, "scan not running, COM%d not probed", com);
        return;
    }
    DebugLog(LOG_COM, "VXOWireless::DropBinding", 6, "board behind the dongle gone, probe COM%d again", com);
    if (com > 0) CheckIfSupportRF(com);
}

// Returns 0 on success and 1 on failure. The port held before is closed first, so it is gone even
// when the new one cannot be opened; m_nComNo changes only on success.
int VXOWireless::OpenCom(int nCom) {
    DebugLog(LOG_COM, "VXOWireless::OpenCom", 6, "Try to OpenCom(%d)......", nCom);
    std::lock_guard<std::recursive_mutex> io(m_cIoLock);
    CloseCom();
    char path[COM_PATH_SIZE] = {0};
    if (nCom <= 0 || COM_MakePortPath(nCom, path) != 0 || !path[0]) {
        DebugLog(LOG_COM, "VXOWireless::OpenCom", 3, "    OpenCom(%s) failed!!!", path);
        return 1;
    }
    int err = 0;
    // 115200 8N1 raw, no flow control, DTR down and RTS up; a pty refuses
    // the modem lines, which is only logged
    const int h = Plat_Serial().OpenLines(path, WL_BAUD, PLAT_LINES_DTR_OFF_RTS_ON, &err);
    if (h < 0) {
        DebugLog(LOG_COM, "VXOWireless::OpenCom", 3, "    OpenCom(%s) failed!!! (%d)", path, err);
        return 1;
    }
    if (err != 0) DebugLog(LOG_COM, "VXOWireless::OpenCom", 6, "    modem lines refused on %s (%d)", path, err);
    m_hCom = h;
    m_nComNo = nCom;
    DebugLog(LOG_COM, "VXOWireless::OpenCom", 6, "OpenCom(%d)  OK!!!\n", nCom);
    return 0;
}

void VXOWireless::CloseCom() {
    std::lock_guard<std::recursive_mutex> io(m_cIoLock);
    // Taking the handle and storing -1 in one step means that a second call finds nothing to
    // close.
    const int h = m_hCom.exchange(-1);
    if (h < 0) return;
    Plat_Serial().Close(h);
    DebugLog(LOG_COM, "VXOWireless::CloseCom", 6, "CloseCom(%d)", m_nComNo.load());
}

// Sends byte by byte with a pause of 1 ms between them, so a 30-byte bind frame has 29 pauses. A
// failure may leave part of the frame sent. Callers hold m_cIoLock so that no other frame gets in
// between.
int VXOWireless::WriteBytes(const unsigned char* p, int n) {
    const int h = m_hCom.load();
    for (int i = 0; i < n; ++i) {
        if (h < 0 || Plat_Serial().Write(h, p + i, 1, 200) != 1) return -1;
        if (i + 1 < n) Pub_Sleep(1);
    }
    return 0;
}

// m_nRecvLen has two roles: on entry it is the number of bytes expected, on return the number
// received. Running out of time is not reported as such; the caller sees a short count and its
// parser refuses it.
void VXOWireless::SendAndRecv(int nTimeoutMs) {
    const char* fn = "VXOWireless::SendAndRecv";
    std::lock_guard<std::recursive_mutex> io(m_cIoLock);
    const int h = m_hCom.load();
    if (h < 0) {
        // Being called without an open port forgets the dongle altogether, so requests such as
        // BindNode need the port opened beforehand.
        Forget();
        m_nRecvLen = 0;
        return;
    }
    const int need = std::min(std::max(m_nRecvLen, 0), WL_RECV_SIZE);
    // what still comes belongs to no question of ours (the tail of an
    // overlong list that the dongle is still sending, board traffic): it is
    // read and dropped until the line has been quiet for 20 ms (at most 500 ms)
    const int64_t drainStart = RealMs();
    // The dropped bytes go through m_acRecvBuf, so any earlier answer there is overwritten from
    // here on.
    while (Plat_Serial().BytesWaiting(h) > 0 || Plat_Serial().WaitReadable(h, 20) > 0) {
        const int r = Plat_Serial().Read(h, m_acRecvBuf, WL_RECV_SIZE, 0, 0);
        if (r <= 0 || RealMs() - drainStart > 500) break;
        DebugLog(LOG_COM, fn, 7, "   Drop (%d) old bytes", r);
    }
    const int sendLen = std::min(std::max(m_nSendLen, 0), WL_SEND_SIZE);
    DebugLog(LOG_COM, fn, 7, "   Send(%d)(%s), Need recv(%d)", sendLen, ByteArrayToHexStr(m_acSendBuf, sendLen), need);
    if (WriteBytes(m_acSendBuf, sendLen) != 0) {
        DebugLog(LOG_COM, fn, 3, "   Send error!!!!");
        m_nRecvLen = 0;
        return;
    }
    // Send-only use: DongleSignalDetech_Start asks for 0 bytes so that the answer is left for the
    // detection thread.
    if (need <= 0 || nTimeoutMs <= 0) {
        m_nRecvLen = 0;
        return;
    }
    int got = 0;
    const CWait wait(nTimeoutMs);
    // Having enough bytes does not end the read while the buffer starts with half a wrapped IR
    // packet. With 13 expected and 15 bytes of such a packet in, reading goes on until it is
    // complete and dropped, and then for the real answer.
    while (got < need || IsPartialWrappedIR(m_acRecvBuf, got)) {
        if (wait.Over()) break;
        const int waiting = Plat_Serial().BytesWaiting(h);
        if (waiting < 0) {
            DebugLog(LOG_COM, fn, 3, "   ClearCommError error!");
            m_nRecvLen = 0;
            return;
        }
        if (waiting == 0) {
            // Waits in slices of at most 10 ms so that a step of the program clock is noticed
            // soon. The sleep after an error keeps the loop from spinning.
            if (Plat_Serial().WaitReadable(h, std::min(10, std::max(1, wait.Left()))) < 0) RealSleep(2);
            continue;
        }
        // never more than the buffer's free space
        const int room = WL_RECV_SIZE - got;
        if (room <= 0) break;
        const int r = Plat_Serial().Read(h, m_acRecvBuf + got, std::min(waiting, room), 0, 0);
        if (r <= 0) continue;
        DebugLog(LOG_COM, fn, 8, "   Read (%d) bytes", r);
        got += r;
        // The shortest unwanted frame is 6 bytes. What is dropped lowers got, so it does not count
        // towards need.
        if (got > 5) got = WL_DropUnwanted(m_acRecvBuf, got);
    }
    m_nRecvLen = got;
    DebugLog(LOG_COM, fn, 7, "   Recv(%d)(%s)", got, got > 0 ? ByteArrayToHexStr(m_acRecvBuf, got) : "");
}

// Returns the received length, while the bytes stay in m_acRecvBuf. A caller must hold m_cIoLock
// until it has parsed them; the lock is recursive, so taking it again here is fine.
int VXOWireless::Exchange(const unsigned char* p, int n, int nExpect, int nTimeoutMs) {
    std::lock_guard<std::recursive_mutex> io(m_cIoLock);
    m_nSendLen = std::min(n, WL_SEND_SIZE);
    memcpy(m_acSendBuf, p, static_cast<size_t>(m_nSendLen));
    m_nRecvLen = nExpect;
    SendAndRecv(nTimeoutMs);
    return m_nRecvLen;
}

// Asks only in the protocol already known for the dongle, and leaves the port closed. A port that
// cannot be opened counts as silence.
int VXOWireless::ProbeOwnPort(int nCom) {
    std::lock_guard<std::recursive_mutex> io(m_cIoLock);
    if (OpenCom(nCom) != 0) return 0;
    const int proto = m_nProtocol.load();
    int ok = 0;
    if (proto == 1) ok = WL_CheckProbeAnswer(m_acRecvBuf, Exchange(kProbeNew, 5, 13, kProbeWaitMs), 1, nullptr);
    else ok = WL_CheckProbeAnswer(m_acRecvBuf, Exchange(kProbeOld, 6, 44, kProbeWaitMs), 0, nullptr);
    CloseCom();
    return ok;
}

// Returns 1 when a dongle answers on nCom. A 0 does not mean that none is known: one on another
// port may have been kept. The port is closed again on the way out.
int VXOWireless::CheckIfSupportRF(int nCom) {
    const char* fn = "VXOWireless::CheckIfSupportRF";
    DebugLog(LOG_COM, fn, 6, "Beging CheckIfSupportRF(%d)", nCom);
    if (nCom <= 0) return 0;
    std::lock_guard<std::recursive_mutex> io(m_cIoLock);
    const bool known = m_nIsRFSupported.load() == 1;
    const int oldCom = m_nComNo.load();
    if (known && oldCom != nCom) {
        // a dongle known elsewhere is kept while its board is connected or it answers
        if (g_cPool.GetSeqByComNo(oldCom + 1) >= 0) return 0;
        if (ProbeOwnPort(oldCom) == 1) return 0;
        DebugLog(LOG_COM, fn, 6, "  dongle on COM%d is silent, forgotten", oldCom);
    }
    Forget();
    if (OpenCom(nCom) != 0) {
        if (known) g_cPubCom.PostRefreshMenu();
        return 0;
    }
    unsigned char addr[8];
    int proto = -1;
    // The buffer is passed by address and read only after Exchange has returned, so the order in
    // which the arguments are evaluated does not matter. A port where nothing answers costs both
    // probes, about 2 seconds.
    if (WL_CheckProbeAnswer(m_acRecvBuf, Exchange(kProbeNew, 5, 13, kProbeWaitMs), 1, addr) == 1) {
        DebugLog(LOG_COM, fn, 6, "  Found New RF-Module!!\n");
        proto = 1;
    } else if (WL_CheckProbeAnswer(m_acRecvBuf, Exchange(kProbeOld, 6, 44, kProbeWaitMs), 0, addr) == 1) {
        DebugLog(LOG_COM, fn, 6, "  Found Old RF-Module!!\n");
        proto = 0;
    }
    if (proto >= 0) {
        {
            std::lock_guard<std::mutex> g(m_cDataLock);
            memcpy(m_acDongleAddr, addr, 8);
        }
        // The protocol and address must be in place before RefreshAllNodes, which picks its
        // command by the first and tells bound nodes by the second. The port must still be open
        // for it too.
        m_nProtocol = proto;
        m_nComNo = nCom;
        m_nIsRFSupported = 1;
        RefreshAllNodes(1);
        g_cPubCom.PostRefreshMenu();
        CloseCom();
        return 1;
    }
    CloseCom();
    // OpenCom stored nCom here, which must not stay as a dongle's port.
    m_nComNo = 0;
    // a dongle that went silent leaves the menu
    if (known) g_cPubCom.PostRefreshMenu();
    return m_nIsRFSupported.load();
}

// Mode 1 renews the bound list, 2 the unbound list and 0 both; other values are ignored. A list
// that is not renewed keeps its nodes, and the new reports are merged into it.
void VXOWireless::RefreshAllNodes(int nMode) {
    const char* fn = "VXOWireless::RefreshAllNodes";
    const int proto = m_nProtocol.load();
    DebugLog(LOG_COM, fn, 6, "Beging RefreshAllNodes(%d), m_nProtocol=%d", nMode, proto);
    if (nMode < 0 || nMode > 2) return;
    std::lock_guard<std::recursive_mutex> io(m_cIoLock);
    {
        // Held just for the reset: Exchange below may end in Forget, which takes this
        // non-recursive lock itself and would block for good if it were still held.
        std::lock_guard<std::mutex> g(m_cDataLock);
        if (nMode == 0 || nMode == 1) m_nTotalActNodes = 0;
        if (nMode == 0 || nMode == 2) m_nTotalUnactNodes = 0;
        if (nMode != 2) m_nFirstInnerId = -1;
    }
    if (nMode == 0) Pub_Sleep(1000);
    int got;
    if (proto == 1) {
        const unsigned char cmd[6] = {0x7E, 0x04, 0x00, 0x03, static_cast<unsigned char>(nMode), 0xCE};
        got = Exchange(cmd, 6, kListExpect, nMode == 1 ? kListWaitShortMs : kListWaitLongMs);
    } else {
        // This command carries no mode, so the answer may bring both kinds of node; those already
        // in a kept list are turned away by their address.
        got = Exchange(kListOld, 6, kListExpect, kListWaitShortMs);
    }
    // The walk works on a copy, so GetActNode and GetUnactNode are not held up by it and see the
    // tables either before or after the merge.
    WLNODELISTS lists;
    {
        std::lock_guard<std::mutex> g(m_cDataLock);
        lists.nAct = m_nTotalActNodes;
        lists.nUnact = m_nTotalUnactNodes;
        memcpy(lists.act, m_stActNodes, sizeof(lists.act));
        memcpy(lists.unact, m_stUnactNodes, sizeof(lists.unact));
    }
    unsigned char addr[8];
    memcpy(addr, m_acDongleAddr, 8);
    WL_WalkNodeList(m_acRecvBuf, got, proto, addr, &lists);
    {
        std::lock_guard<std::mutex> g(m_cDataLock);
        memcpy(m_stActNodes, lists.act, sizeof(lists.act));
        memcpy(m_stUnactNodes, lists.unact, sizeof(lists.unact));
        m_nTotalActNodes = lists.nAct;
        m_nTotalUnactNodes = lists.nUnact;
        m_nFirstInnerId = lists.nAct > 0 ? lists.act[0].nInnerId : -1;
    }
    DebugLog(LOG_COM, fn, 6, "  After RefreshAllNodes, m_nTotalActNodes=%d, m_nTotalUnactNodes=%d\n", lists.nAct,
             lists.nUnact);
}

// Hands out a copy made under the lock, so the caller's node stays intact when a refresh rewrites
// the table. Returns 0 for a null pointer or an index outside the current count.
int VXOWireless::GetActNode(int nIndex, WLNODE* pNode) {
    std::lock_guard<std::mutex> g(m_cDataLock);
    if (!pNode || nIndex < 0 || nIndex >= m_nTotalActNodes.load()) return 0;
    *pNode = m_stActNodes[nIndex];
    return 1;
}

int VXOWireless::GetUnactNode(int nIndex, WLNODE* pNode) {
    std::lock_guard<std::mutex> g(m_cDataLock);
    if (!pNode || nIndex < 0 || nIndex >= m_nTotalUnactNodes.load()) return 0;
    *pNode = m_stUnactNodes[nIndex];
    return 1;
}

// nList 0 picks from the bound nodes and 1 from the unbound ones. The tables are not changed here;
// they show the result after the next RefreshAllNodes.
int VXOWireless::BindNode(int nList, int nIndex, const char* szDesc) {
    const char* fn = "VXOWireless::BindNode";
    DebugLog(LOG_COM, fn, 6, "Bind(%d, %d, %s).....", nList, nIndex, szDesc ? szDesc : "");
    WLNODE node;
    const int ok = nList == 0 ? GetActNode(nIndex, &node) : (nList == 1 ? GetUnactNode(nIndex, &node) : 0);
    if (!ok) {
        DebugLog(LOG_COM, fn, 3, "  no node %d in list %d", nIndex, nList);
        return 0;
    }
    // 0x1C + 2 = 30 bytes: the address at 4 to 11, the text at 12 to 27, the type at 28 and the
    // end byte at 29. A null szDesc leaves the text all zero.
    unsigned char f[30] = {0x7E, 0x1C, 0x00, 0x05};
    memcpy(f + 4, node.acAddr, 8);
    if (szDesc) strncpy(reinterpret_cast<char*>(f + 12), szDesc, 16);  // cut to 16, zero-padded
    f[28] = node.cType;
    f[29] = 0xCE;
    std::lock_guard<std::recursive_mutex> io(m_cIoLock);
    const int got = Exchange(f, 30, 14, kBindWaitMs);
    if (WL_CheckBindAnswer(m_acRecvBuf, got, 0x08) != 1) {
        DebugLog(LOG_COM, fn, 3, "  bind failed");
        return 0;
    }
    Pub_Sleep(200);
    return 1;
}

int VXOWireless::UnbindNode(int nIndex) {
    const char* fn = "VXOWireless::UnbindNode";
    DebugLog(LOG_COM, fn, 6, "UnbindNode(%d).....", nIndex);
    WLNODE node;
    if (!GetActNode(nIndex, &node)) return 0;
    unsigned char f[14] = {0x7E, 0x0C, 0x00, 0x07};
    memcpy(f + 4, node.acAddr, 8);
    // The node is named by both address and id, so an index is good only while the bound list is
    // current.
    f[12] = static_cast<unsigned char>(node.nInnerId);
    f[13] = 0xCE;
    std::lock_guard<std::recursive_mutex> io(m_cIoLock);
    const int got = Exchange(f, 14, 14, kBindWaitMs);
    if (WL_CheckBindAnswer(m_acRecvBuf, got, 0x0A) != 1) {
        DebugLog(LOG_COM, fn, 3, "  unbind failed");
        return 0;
    }
    Pub_Sleep(500);
    return 1;
}

// Takes the port from the boards for set-up. The order matters: m_bInSet goes up before the boards
// are closed, so a DropBinding that arrives meanwhile leaves the port alone.
void VXOWireless::StartSet() {
    const char* fn = "VXOWireless::StartSet";
    const int com = m_nComNo.load();
    DebugLog(LOG_COM, fn, 6, "Beging StartSet, m_nIsRFSupported=%d, COM%d", m_nIsRFSupported.load(), com);
    if (m_nIsRFSupported.load() != 1) return;
    // Saved on the first call only; a repeated StartSet would otherwise save the 0 written below
    // and QuitSet would restore that.
    if (!m_bInSet.exchange(true)) m_nSavedTotalConnect = g_nTotalConnectNum;
    g_nTotalConnectNum = 0;  // every scan now sees a full pool
    Pub_Sleep(1000);
    DebugLog(LOG_COM, fn, 6, "In StartSet, Scan stop!");
    g_cPool.CloseAllConnect();
    // bounded: the GUI thread waits here, and a board thread that never ends
    // must not hang it
    const CWait wait(kPoolWaitMs);
    while (g_cPool.m_nTotalNum > 0 && !wait.Over()) {
        Pub_Sleep(10);
        RealSleep(1);
    }
    if (g_cPool.m_nTotalNum > 0) {
        DebugLog(LOG_COM, fn, 3, "In StartSet, %d boards still connected after %d ms", g_cPool.m_nTotalNum,
                 kPoolWaitMs);
    } else {
        DebugLog(LOG_COM, fn, 6, "In StartSet, disconnected all!");
    }
    // a scan handshake may still hold the port for a moment: the port lock
    // refuses the manager until it lets go
    int r = OpenCom(com);
    while (r != 0 && !wait.Over()) {
        Pub_Sleep(100);
        RealSleep(20);
        r = OpenCom(com);
    }
    // Set-up mode stays on after this failure, and g_nTotalConnectNum stays 0 until QuitSet is
    // called.
    if (r != 0) return;
    DebugLog(LOG_COM, fn, 6, "In StartSet, COM%d Opened OK!", com);
    RefreshAllNodes(0);
}

// Detection is stopped first because its thread reads from the port that is closed next. m_bInSet
// is still set during that stop, so the closing is left to this method.
void VXOWireless::QuitSet() {
    if (m_bDetectRunning.load()) DongleSignalDetech_Stop();
    CloseCom();
    PubInit();
    // only what StartSet saved is restored (a set-up without a dongle saved nothing)
    if (m_bInSet.exchange(false)) g_nTotalConnectNum = m_nSavedTotalConnect;
    DebugLog(LOG_COM, "VXOWireless::QuitSet", 6, "QuitSet!!!!!!");
}

int VXOWireless::DongleSignalDetech_Start() {
    const char* fn = "VXOWireless::DongleSignalDetech_Start";
    if (m_nIsRFSupported.load() != 1) {
        DebugLog(LOG_COM, fn, 3, "Dongle not exist, return [%d]", 1);
        return 1;
    }
    if (m_bDetectRunning.load()) {
        // one detection at a time: a second start only asks the dongle again
        std::lock_guard<std::recursive_mutex> io(m_cIoLock);
        WriteBytes(kSignalStart, 5);
        return 0;
    }
    m_bDetectStop = false;
    // A true left from the last run would let the next stop report success without an answer.
    m_bStopAnswered = false;
    {
        std::lock_guard<std::recursive_mutex> io(m_cIoLock);
        if (m_hCom.load() < 0) {
            if (OpenCom(m_nComNo.load()) != 0) return 1;
            // Remembers that detection opened the port itself, so that DongleSignalDetech_Stop
            // closes it again; a port opened by StartSet is left open.
            m_bDetectOpenedPort = true;
        }
        Exchange(kSignalStart, 5, 0, 0);
    }
    // Set before the thread exists: a thread that ends at once clears it, and setting it
    // afterwards would bring back a true that nobody clears.
    m_bDetectRunning = true;
    if (VOS_CreateThread(&m_nDetectThreadId, DongleSignalDetech_ThreadFn, this) != 0) {
        m_bDetectRunning = false;
        DebugLog(LOG_COM, fn, 3, "dongle signal detech thread create failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "dongle signal detech thread create OK.");
    DebugLog(LOG_COM, fn, 6, "start success");
    return 0;
}

void VXOWireless::DetectLoop() {
    const char* fn = "DongleSignalDetech_ThreadFn";
    unsigned char buf[WL_RECV_SIZE];
    int n = 0;
    int64_t stopSeen = -1;
    bool done = false;
    // While this is 0 the thread table is not asked, and m_bDetectStop alone ends the loop.
    const uint32_t id = m_nDetectThreadId.load();
    while (!done) {
        if (m_bDetectStop.load() || (id != 0 && VOS_GetThreadStopFlag(id) != 0)) {
            // the stop frame is out: the dongle's answer comes within 100 ms
            // and is handed to DongleSignalDetech_Stop, the one waiting for it
            if (stopSeen < 0) stopSeen = RealMs();
            else if (RealMs() - stopSeen > 2 * kStopWaitMs) {
                DebugLog(LOG_COM, fn, 6, "get stopped status");
                break;
            }
        }
        {
            // Taken anew in each pass and held for a wait of about 10 ms, so that the stop frame
            // can be written between passes.
            std::lock_guard<std::recursive_mutex> io(m_cIoLock);
            const int h = m_hCom.load();
            if (h < 0) {
                DebugLog(LOG_COM, fn, 3, "port closed");
                break;
            }
            const int w = Plat_Serial().WaitReadable(h, 10);
            if (w > 0 && n < WL_RECV_SIZE) {
                const int r = Plat_Serial().Read(h, buf + n, WL_RECV_SIZE - n, 0, 0);
                if (r > 0) n += r;
            } else if (w < 0) {
                RealSleep(10);
            }
        }
        // One read may bring several frames, so they are taken until the rest is incomplete; that
        // rest stays at the front for the next read.
        for (;;) {
            int used = 0;
            unsigned char value[WL_SIGNAL_SIZE];
            const int k = WL_TakeSignalFrame(buf, n, &used, value);
            if (k == WL_SIG_NEED_MORE) break;
            if (k == WL_SIG_VALUE) {
                DebugLog(LOG_COM, fn, 7, "get dongle signal detech value");
                {
                    std::lock_guard<std::mutex> g(g_mtxDongleSignal);
                    memcpy(g_acDongleSignalValue, value, WL_SIGNAL_SIZE);
                }
                g_gui_nDongleCurIndex = 0;
                ++g_nDongleSignalReports;
                DebugLog(LOG_COM, fn, 7, "get dongle signal value");
            } else if (k == WL_SIG_LOW) {
                // the old values stay
                DebugLog(LOG_COM, fn, 7, "drop invalid data");
            } else if (k == WL_SIG_STOP) {
                DebugLog(LOG_COM, fn, 6, "received stop data");
                m_bStopAnswered = true;
                done = true;
            }
            memmove(buf, buf + used, static_cast<size_t>(n - used));
            n -= used;
            if (done) break;
        }
        if (n >= WL_RECV_SIZE) n = 0;  // a lead that never completes cannot block the buffer
    }
    DebugLog(LOG_COM, fn, 6, "thread end");
    VOS_ReleaseThread(&m_nDetectThreadId);
    // Cleared last: the start and stop methods take it as the sign that this thread is done with
    // the port and with m_nDetectThreadId.
    m_bDetectRunning = false;
}

unsigned DongleSignalDetech_ThreadFn(void* pArg) {
    VXOWireless* w = static_cast<VXOWireless*>(pArg);
    if (!w) return 1;
    w->DetectLoop();
    return 0;
}

// Returns 0 only when the dongle's stop answer was seen. A 1 can therefore also mean that the
// thread has ended but the answer did not come in time.
int VXOWireless::DongleSignalDetech_Stop() {
    const char* fn = "VXOWireless::DongleSignalDetech_Stop";
    if (m_nIsRFSupported.load() != 1) {
        DebugLog(LOG_COM, fn, 3, "Dongle not exist, return [%d]", 1);
        return 1;
    }
    // Set before the frame goes out; the thread still reads for about 200 ms after noticing it,
    // longer than the 100 ms waited here for the answer.
    m_bDetectStop = true;
    bool ok = false;
    if (m_bDetectRunning.load()) {
        {
            std::lock_guard<std::recursive_mutex> io(m_cIoLock);
            if (WriteBytes(kSignalStop, 5) != 0) DebugLog(LOG_COM, fn, 3, "   Send error!!!!");
        }
        // the detection thread reads the answer and hands it on
        const CWait wait(kStopWaitMs);
        while (!m_bStopAnswered.load() && !wait.Over()) RealSleep(1);
        ok = m_bStopAnswered.load();
        // A separate limit of one second for the thread to end, so a thread that hangs does not
        // hang the caller.
        const CWait end(1000);
        while (m_bDetectRunning.load() && !end.Over()) RealSleep(1);
    } else {
        std::lock_guard<std::recursive_mutex> io(m_cIoLock);
        if (m_hCom.load() >= 0 || OpenCom(m_nComNo.load()) == 0) {
            // No thread is reading, so the answer is read here directly; the frame is 5 bytes
            // long.
            const int got = Exchange(kSignalStop, 5, 5, kStopWaitMs);
            int used = 0;
            ok = WL_TakeSignalFrame(m_acRecvBuf, got, &used, nullptr) == WL_SIG_STOP;
        }
    }
    if (m_bDetectOpenedPort.exchange(false) && !m_bInSet.load()) CloseCom();
    if (ok) {
        DebugLog(LOG_COM, fn, 6, "stop dongle signal detech success");
        return 0;
    }
    DebugLog(LOG_COM, fn, 3, "stop dongle signal detech failed");
    Pub_Sleep(50);
    return 1;
}

int VXOWireless_GetBoundComNo() { return g_cWireless.GetBoundComNo(); }
void VXOWireless_DropBinding() { g_cWireless.DropBinding(); }
void VXOWireless_BoardDisconnected(int comNo) {
    if (VXOWireless_GetBoundComNo() == comNo) {
        VXOWireless_DropBinding();
        // After the new probe no board is bound any more, so the menu must change. During set-up,
        // or while the scan is not running, DropBinding changes nothing and the binding is still
        // there.
        if (VXOWireless_GetBoundComNo() <= 0) g_cPubCom.PostRefreshMenu();
    }
}
