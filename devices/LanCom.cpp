/*
 * Finds a LAN module by UDP broadcast, connects to the board behind it over TCP and runs the
 * thread that reads its frames. A search collects the modules that answer, then asks each one for
 * its TCP port; the results fill a table guarded by one lock. The scan looks up the configured
 * module there, does a handshake, registers the board and starts the read thread, which opens its
 * own connection. Incoming TCP bytes pass through a ring buffer that cuts them into frames
 * starting with 7E and ending with CE. The sockets are driven by blocking waits, not by an event
 * loop.
 */
#include "devices/LanCom.h"

#include "store/Log.h"
#include "devices/BoardThreads.h"
#include "devices/COMDevice.h"
#include "devices/DevTap.h"
#include "devices/DeviceScan.h"
#include "devices/EMCom.h"
#include "devices/EMPenDecoder.h"
#include "devices/SerialIdent.h"
#include "pipeline/PubUtil.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Entries below g_nLanModuleNum are filled. LAN_SearchS2E21Module and LAN_QueryModulePorts do not
// take g_cLanSearchLock themselves, so their caller must hold it.
LANINFO g_stLanModules[LAN_MAX_MODULES];
int g_nLanModuleNum = 0;

namespace {
// One search at a time: the scan thread and the LAN dialog share the module table.
std::mutex g_cLanSearchLock;

// The last byte is the low byte of the sum of the others: 0xFF + 0x04 + 0x02 = 0x105, hence 0x05.
const unsigned char kSearchRequest[4] = {0xFF, 0x04, 0x02, 0x05};
const unsigned char kHeartBeatReply[6] = {0x7E, 0x04, 0x00, 0x7A, 0x52, 0xCE};
const unsigned char kModuleProbe[6] = {0x7E, 0x04, 0x00, 0x00, 0x00, 0xCE};

void MacText(const unsigned char* mac, char* out, size_t n) {
    snprintf(out, n, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

void IpText(uint32_t ip, char* out, size_t n) {
    snprintf(out, n, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
}

unsigned SumOf(const unsigned char* p, int from, int to) {
    unsigned s = 0;
    for (int i = from; i <= to; ++i) s += p[i];
    return s & 0xFF;
}

// The port of a "SL,SR,QL,QR" list entry, or the default.
int PortOf(const char* list, int index, int def) {
    if (!list) return def;
    const char* p = list;
    for (int i = 0; i < index; ++i) {
        p = strchr(p, ',');
        if (!p) return def;
        ++p;
    }
    char* end = nullptr;
    const long v = strtol(p, &end, 10);
    if (end == p || v < 1 || v > 65535) return def;
    return static_cast<int>(v);
}

// The found port goes into the program's LAN record (the settings show it).
void PublishPort(int port) { __atomic_store_n(&g_stCfgLan.port, port, __ATOMIC_RELEASE); }

// The module the last scan connected: the read thread connects to it. With
// the board named by MAC the settings hold no address, so the thread cannot
// take it from there. Written before the thread starts, read by the thread.
LANINFO g_stLanBoard;
}  // namespace

// ---------------------------------------------------------------- UDP answers

void LAN_GetUdpConfig(LANUDPCONFIG* pCfg) {
    if (!pCfg) return;
    const char* b = getenv("TOUCHHUB_LAN_BROADCAST");
    snprintf(pCfg->szBroadcast, sizeof(pCfg->szBroadcast), "%s",
             (b && *b && LAN_IpOfText(b) != 0) ? b : "255.255.255.255");
    const char* ports = getenv("TOUCHHUB_LAN_PORTS");
    pCfg->nSearchLocal = PortOf(ports, 0, 10823);
    pCfg->nSearchRemote = PortOf(ports, 1, 11823);
    pCfg->nQueryLocal = PortOf(ports, 2, 10822);
    pCfg->nQueryRemote = PortOf(ports, 3, 11822);
}

uint32_t LAN_IpOfText(const char* szIp) {
    if (!szIp) return 0;
    unsigned a[4];
    char tail = 0;
    if (sscanf(szIp, "%u.%u.%u.%u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4) return 0;
    for (unsigned v : a)
        if (v > 255) return 0;
    return a[0] << 24 | a[1] << 16 | a[2] << 8 | a[3];
}

// Bytes 0 to 92 are summed against byte 93, the address is in bytes 5 to 8 and the MAC in bytes 83
// to 88. Returns 0 if everything fits and 1 otherwise; pOut is written on success alone and may be
// null.
int LAN_ParseSearchAnswer(const unsigned char* p, size_t n, uint32_t nSenderIp, LANINFO* pOut) {
    if (!p || n < LAN_SEARCH_ANSWER_LEN || p[0] != 0xFE || p[1] != 0x5E) return 1;
    if (SumOf(p, 0, 92) != p[93]) return 1;
    const uint32_t ip = static_cast<uint32_t>(p[5]) << 24 | p[6] << 16 | p[7] << 8 | p[8];
    if (ip == 0 || ip != nSenderIp) return 1;  // only the module itself speaks for its address
    if (pOut) {
        *pOut = LANINFO();
        IpText(ip, pOut->IP, sizeof(pOut->IP));
        memcpy(pOut->mac, p + 83, 6);
    }
    return 0;
}

// An answer is tied to its module twice: bytes 2 to 7 must be the module's MAC, and the sender
// must have its address. Answers from other modules are thus refused with 1, and pPort stays as it
// was.
int LAN_ParsePortAnswer(const unsigned char* p, size_t n, uint32_t nSenderIp, const LANINFO* pModule, int* pPort) {
    if (!p || !pModule || n < LAN_PORT_ANSWER_MIN || p[0] != 0x61 || p[1] != 0xFF) return 1;
    if (memcmp(p + 2, pModule->mac, 6) != 0) return 1;
    const uint32_t ip = LAN_IpOfText(pModule->IP);
    if (ip == 0 || nSenderIp != ip) return 1;
    // Low byte first: 0x47 0x2A gives 0x2A47, or 10823.
    if (pPort) *pPort = p[126] | p[127] << 8;
    return 0;
}

// Tries one datagram against both parsers without a real sender or module, and returns 1 for a
// search answer, 2 for a port answer and 0 for neither. The sender address of the first test and
// the MAC of the second are taken from the datagram itself, so those comparisons pass and the
// remaining checks decide.
int LAN_ParseUdpAnswers(const unsigned char* p, size_t n) {
    if (!p) return 0;
    LANINFO m;
    const uint32_t carried = n >= 9 ? (static_cast<uint32_t>(p[5]) << 24 | p[6] << 16 | p[7] << 8 | p[8]) : 0;
    if (LAN_ParseSearchAnswer(p, n, carried, &m) == 0) return 1;
    m = LANINFO();
    if (n >= 8) memcpy(m.mac, p + 2, 6);
    snprintf(m.IP, sizeof(m.IP), "127.0.0.1");
    int port = 0;
    return LAN_ParsePortAnswer(p, n, 0x7F000001u, &m, &port) == 0 ? 2 : 0;
}

// ---------------------------------------------------------------- TCP ring and framing

void CLanRing::Clear() { Reset(0); }

void CLanRing::Reset(int nPos) {
    // The second modulo brings a negative nPos into range, since % keeps the sign: -1 becomes the
    // last index.
    m_nStart = m_nEnd = ((nPos % LAN_RING_SIZE) + LAN_RING_SIZE) % LAN_RING_SIZE;
    m_nLen = 0;
}

// Offers the free stretch up to the end of the array, not all free space. With 10 bytes free and 4
// of them before the end, the caller gets 4, and after Commit(4) the next call offers 6 at the
// start. A full ring offers 0. Bytes written there do not count until Commit.
unsigned char* CLanRing::WritePos(int* pContiguous) {
    const int free = LAN_RING_SIZE - m_nLen;
    const int toEnd = LAN_RING_SIZE - m_nEnd;
    if (pContiguous) *pContiguous = std::min(free, toEnd);
    return m_acBuf + m_nEnd;
}

void CLanRing::Commit(int n) {
    if (n <= 0) return;
    n = std::min(n, LAN_RING_SIZE - m_nLen);
    m_nEnd = (m_nEnd + n) % LAN_RING_SIZE;
    m_nLen += n;
}

// Needs a second pass when the free space wraps round the end. Returns fewer than n when the ring
// fills up; the caller has to offer the rest again.
int CLanRing::Put(const unsigned char* p, int n) {
    if (!p || n <= 0) return 0;
    int done = 0;
    while (done < n) {
        int room = 0;
        unsigned char* w = WritePos(&room);
        if (room <= 0) break;
        const int k = std::min(room, n - done);
        memcpy(w, p + done, static_cast<size_t>(k));
        Commit(k);
        done += k;
    }
    return done;
}

void CLanRing::Drop(int n) {
    n = std::min(n, m_nLen);
    m_nStart = (m_nStart + n) % LAN_RING_SIZE;
    m_nLen -= n;
}

// Returns the length of the next whole frame, or 0 if more bytes are needed; an incomplete frame
// stays in the ring for the next call. A candidate that fails the length or end-byte check loses
// just its 7E, because a real frame may begin inside it.
int CLanRing::TakeFrame(unsigned char* pDst, int nMax) {
    if (!pDst) return 0;
    nMax = std::min(nMax, LAN_COMFRAME_MAX);
    while (m_nLen > 0) {
        if (At(0) != 0x7E) {
            Drop(1);
            continue;
        }
        if (m_nLen < 2) return 0;
        // The length byte leaves out two bytes of the frame: 0x04 means 6 bytes in all, as in
        // kHeartBeatReply, and 0x0A means 12.
        const int len = static_cast<int>(At(1)) + 2;  // the length byte is unsigned
        if (len < 4 || len > nMax) {
            Drop(1);  // no frame of that length: the 7E was noise
            continue;
        }
        if (m_nLen < len) return 0;
        if (At(len - 1) != 0xCE) {
            Drop(1);
            continue;
        }
        for (int i = 0; i < len; ++i) pDst[i] = At(i);
        Drop(len);
        // the module's probe glued to other bytes: not the board's, never handed out
        if (len == 6 && memcmp(pDst, kModuleProbe, 6) == 0) continue;
        return len;
    }
    return 0;
}

// Runs a byte stream through the ring and the framing as a read loop would, and returns the number
// of frames. abort() marks a broken promise of TakeFrame: length, first and last byte must hold
// for whatever comes out.
int LAN_FrameStream(const unsigned char* pData, size_t nLen) {
    if (!pData) return 0;
    CLanRing ring;
    unsigned char frame[LAN_COMFRAME_MAX];
    int frames = 0;
    size_t pos = 0;
    while (pos < nLen) {
        // read sizes follow the data, so every split of a frame gets its turn
        const size_t chunk = std::min<size_t>(nLen - pos, 1 + pData[pos] % 64);
        const int put = ring.Put(pData + pos, static_cast<int>(chunk));
        pos += static_cast<size_t>(put);
        int n;
        while ((n = ring.TakeFrame(frame, LAN_COMFRAME_MAX)) > 0) {
            if (n < 4 || n > LAN_COMFRAME_MAX || frame[0] != 0x7E || frame[n - 1] != 0xCE) abort();
            ++frames;
        }
        if (put == 0) break;  // a full ring with no frame cannot happen: Take drops what is not one
    }
    return frames;
}

// ---------------------------------------------------------------- QTcpClientSocket

QTcpClientSocket::QTcpClientSocket() = default;

QTcpClientSocket::~QTcpClientSocket() { Close(); }

// Blocks until connected or timed out, and returns 0 when connected, 1 otherwise. An earlier
// connection and its buffered bytes are dropped first, so old frames cannot reach the reader of
// the new one.
int QTcpClientSocket::ConnectToServer(const char* szHost, int nPort, int nTimeoutMs) {
    const char* fn = "QTcpClientSocket::ConnectToServer";
    if (!szHost || !*szHost || nPort <= 0 || nPort > 65535 || nTimeoutMs <= 0) {
        DebugLog(LOG_COM, fn, 3, "invalid parameter");
        return 1;
    }
    Close();
    QHostAddress addr;
    if (!addr.setAddress(QString::fromLatin1(szHost))) {
        DebugLog(LOG_COM, fn, 3, "invalid address (%s)", szHost);
        return 1;
    }
    m_pSocket.reset(new QTcpSocket);
    connect(m_pSocket.get(), &QTcpSocket::connected, this, &QTcpClientSocket::ConnectedByServer);
    connect(m_pSocket.get(), &QTcpSocket::disconnected, this, &QTcpClientSocket::DisconnectedByServer);
    connect(m_pSocket.get(), &QTcpSocket::readyRead, this, &QTcpClientSocket::DataReceived);
    m_pSocket->connectToHost(addr, static_cast<quint16>(nPort), QIODevice::ReadWrite);
    if (!m_pSocket->waitForConnected(nTimeoutMs) || m_pSocket->state() != QAbstractSocket::ConnectedState) {
        m_pSocket->abort();
        m_bConnected = 0;
        return 1;
    }
    m_bConnected = 1;
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return 0;
}

void QTcpClientSocket::Close() {
    if (m_pSocket) {
        // The slots are cut off first; otherwise abort() could call DisconnectedByServer while the
        // socket is being torn down.
        m_pSocket->disconnect(this);
        m_pSocket->abort();
        m_pSocket.reset();
    }
    m_bConnected = 0;
    m_cRing.Clear();
}

void QTcpClientSocket::ConnectedByServer() { m_bConnected = 1; }

// The ring is left alone, so whole frames received before the hang-up can still be taken.
void QTcpClientSocket::DisconnectedByServer() {
    m_bConnected = 0;
    if (m_pSocket) m_pSocket->close();
}

// Returns the number of bytes the socket accepted, 1 when not connected and -1 on a bad argument
// or failed write. A positive result is therefore no proof of success; the handshake compares with
// the full length.
int QTcpClientSocket::WriteData(const unsigned char* pData, int nLen) {
    if (!pData || nLen <= 0) return -1;
    if (!m_bConnected || !m_pSocket) return 1;
    const qint64 w = m_pSocket->write(reinterpret_cast<const char*>(pData), nLen);
    if (w < 0) return -1;
    // no event loop here: push the bytes out now
    m_pSocket->flush();
    if (m_pSocket->bytesToWrite() > 0) m_pSocket->waitForBytesWritten(100);
    return static_cast<int>(w);
}

void QTcpClientSocket::DataReceived() {
    const char* fn = "QTcpClientSocket::DataReceived";
    if (!m_pSocket) return;
    while (m_pSocket->bytesAvailable() > 0) {
        DebugLog(LOG_COM, fn, 8, "before received, start[%d], end[%d], len[%d]", m_cRing.Start(), m_cRing.End(),
                 m_cRing.Unread());
        // the reader is behind: the rest stays in the socket until it caught up
        if (m_cRing.Unread() >= 800) return;
        int room = 0;
        unsigned char* w = m_cRing.WritePos(&room);
        if (room <= 0) return;
        const qint64 got = m_pSocket->read(reinterpret_cast<char*>(w), room);
        if (got <= 0) return;
        // Skipping Commit is what discards it: the next read writes over the same place. TakeFrame
        // catches a probe that arrives joined to other data.
        if (got == 6 && memcmp(w, kModuleProbe, 6) == 0) continue;  // the module's probe, not the board's
        m_cRing.Commit(static_cast<int>(got));
        DebugLog(LOG_COM, fn, 8, "after received, nBytesAvailable[%d], start[%d], end[%d], len[%d]",
                 static_cast<int>(got), m_cRing.Start(), m_cRing.End(), m_cRing.Unread());
    }
}

// Returns the length of one whole frame, 0 when the time is up and -1 on bad arguments or a lost
// connection. The ring is asked before the connection state, so frames already received are
// delivered first and the loss is reported afterwards.
int QTcpClientSocket::ReadData(unsigned char* pDst, int nMaxFrame, int nTimeoutMs) {
    if (!pDst || nMaxFrame < 4 || nTimeoutMs <= 0) return -1;
    if (!m_pSocket) return -1;
    DebugLog(LOG_COM, "QTcpClientSocket::ReadData", 8, "raw start[%d], end[%d], len[%d]", m_cRing.Start(),
             m_cRing.End(), m_cRing.Unread());
    const QDeadlineTimer deadline(nTimeoutMs);
    DataReceived();  // what already waits in the socket
    for (;;) {
        const int n = m_cRing.TakeFrame(pDst, nMaxFrame);
        if (n > 0) return n;
        if (!m_bConnected || m_pSocket->state() != QAbstractSocket::ConnectedState) {
            if (m_bConnected) DisconnectedByServer();
            return -1;
        }
        // The time left shrinks with each pass, so a trickle of partial data does not restart the
        // timeout.
        const qint64 left = deadline.remainingTime();
        if (left <= 0) return 0;
        if (!m_pSocket->waitForReadyRead(static_cast<int>(left))) {
            if (m_pSocket->state() != QAbstractSocket::ConnectedState) DisconnectedByServer();
        }
        DataReceived();
    }
}

// ---------------------------------------------------------------- QUdpBroadcast

QUdpBroadcast::QUdpBroadcast() = default;

QUdpBroadcast::~QUdpBroadcast() { StopBroardcast(); }

// Also empties the queue through StopBroardcast, so answers to the search cannot turn up among
// those to the port query when one object serves both.
int QUdpBroadcast::Bind(int nRemotePort, int nLocalPort) {
    StopBroardcast();
    m_nRemotePort = nRemotePort;
    m_nLocalPort = nLocalPort;
    m_pSocket.reset(new QUdpSocket);
    connect(m_pSocket.get(), &QUdpSocket::readyRead, this, &QUdpBroadcast::DataReceived);
    if (!m_pSocket->bind(QHostAddress(QHostAddress::AnyIPv4), static_cast<quint16>(nLocalPort),
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        DebugLog(LOG_COM, "QUdpBroadcast::Bind", 3, "bind local port %d failed (%s)", nLocalPort,
                 m_pSocket->errorString().toLocal8Bit().constData());
        m_pSocket.reset();
        return -1;
    }
    return 0;
}

int QUdpBroadcast::Send(const unsigned char* pData, int nLen, int nWaitMs) {
    if (!pData || nLen <= 0 || !m_pSocket) return -1;
    LANUDPCONFIG cfg;
    LAN_GetUdpConfig(&cfg);
    const qint64 w = m_pSocket->writeDatagram(reinterpret_cast<const char*>(pData), nLen,
                                              QHostAddress(QString::fromLatin1(cfg.szBroadcast)),
                                              static_cast<quint16>(m_nRemotePort));
    if (w < 0)
        DebugLog(LOG_COM, "QUdpBroadcast::Send", 3, "send to %s:%d failed (%s)", cfg.szBroadcast, m_nRemotePort,
                 m_pSocket->errorString().toLocal8Bit().constData());
    if (nWaitMs > 0) m_pSocket->waitForReadyRead(nWaitMs);
    DataReceived();
    return static_cast<int>(w);
}

void QUdpBroadcast::DataReceived() {
    if (!m_pSocket) return;
    while (m_pSocket->hasPendingDatagrams()) {
        const qint64 size = m_pSocket->pendingDatagramSize();
        QByteArray b(static_cast<int>(std::max<qint64>(size, 1)), 0);
        QHostAddress from;
        const qint64 got = m_pSocket->readDatagram(b.data(), b.size(), &from);
        if (got < 0) break;
        // The datagram has already been taken from the socket, so the loop goes on emptying it;
        // the newest ones are lost and the queued ones kept.
        if (m_nCount >= LAN_DGRAM_SLOTS) {
            DebugLog(LOG_COM, "QUdpBroadcast::DataReceived", 3, "receive queue full, datagram of %d bytes dropped",
                     static_cast<int>(got));
            continue;
        }
        DGRAM& d = m_astQueue[(m_nRead + m_nCount) % LAN_DGRAM_SLOTS];
        // nLen keeps the received length even when the copy below is cut to LAN_DGRAM_SLOT, so
        // readers must take the smaller of the two.
        d.nLen = static_cast<int>(got);
        memcpy(d.acData, b.constData(), static_cast<size_t>(std::min<qint64>(got, LAN_DGRAM_SLOT)));
        bool ok = false;
        const quint32 v4 = from.toIPv4Address(&ok);
        // 0 stands for a sender without an IPv4 form; both answer parsers refuse it.
        d.nSender = ok ? v4 : 0;
        ++m_nCount;
    }
}

// Uses up the whole nMs even after an answer, because several modules may reply to one broadcast.
void QUdpBroadcast::Collect(int nMs) {
    if (!m_pSocket) return;
    const QDeadlineTimer deadline(nMs);
    for (qint64 left; (left = deadline.remainingTime()) > 0;) {
        m_pSocket->waitForReadyRead(static_cast<int>(left));
        DataReceived();
    }
}

// Returns the datagram's received length, which may exceed what was copied, or -1 if none came.
// One call waits at most 200 ms, so the callers loop until their own window ends.
int QUdpBroadcast::Read(unsigned char* pDst, int nCount, uint32_t* pSender, int nWaitMs) {
    if (!pDst || nCount <= 0 || !m_pSocket) return -1;
    DataReceived();
    if (m_nCount == 0 && nWaitMs > 0) {
        m_pSocket->waitForReadyRead(std::min(nWaitMs, 200));
        DataReceived();
    }
    if (m_nCount == 0) return -1;
    const DGRAM& d = m_astQueue[m_nRead];
    memcpy(pDst, d.acData, static_cast<size_t>(std::min(std::min(d.nLen, nCount), LAN_DGRAM_SLOT)));
    if (pSender) *pSender = d.nSender;
    m_nRead = (m_nRead + 1) % LAN_DGRAM_SLOTS;
    --m_nCount;
    return d.nLen;
}

void QUdpBroadcast::StopBroardcast() {
    if (m_pSocket) {
        m_pSocket->disconnect(this);
        m_pSocket->abort();
        m_pSocket.reset();
    }
    m_nRead = m_nCount = 0;
}

// ---------------------------------------------------------------- module search

int LAN_SearchS2E21Module(QUdpBroadcast* pUdp) {
    const char* fn = "LAN_SearchS2E21Module";
    if (!pUdp) return -1;
    LANUDPCONFIG cfg;
    LAN_GetUdpConfig(&cfg);
    if (pUdp->Bind(cfg.nSearchRemote, cfg.nSearchLocal) != 0) return -1;
    pUdp->Send(kSearchRequest, sizeof(kSearchRequest), 100);
    pUdp->Collect(100);
    unsigned char a[LAN_DGRAM_SLOT];
    const QDeadlineTimer window(300);
    while (!window.hasExpired()) {
        uint32_t from = 0;
        const int n = pUdp->Read(a, sizeof(a), &from, static_cast<int>(std::max<qint64>(window.remainingTime(), 1)));
        if (n < 0) continue;
        LANINFO m;
        if (LAN_ParseSearchAnswer(a, static_cast<size_t>(std::min(n, LAN_DGRAM_SLOT)), from, &m) != 0) {
            char ip[20];
            IpText(from, ip, sizeof(ip));
            DebugLog(LOG_COM, fn, 7, "datagram of %d bytes from %s is no search answer", n, ip);
            continue;
        }
        bool seen = false;
        for (int i = 0; i < g_nLanModuleNum; ++i)
            seen = seen || (memcmp(g_stLanModules[i].mac, m.mac, 6) == 0 && strcmp(g_stLanModules[i].IP, m.IP) == 0);
        if (seen) continue;  // the same module answering twice
        if (g_nLanModuleNum >= LAN_MAX_MODULES) {
            DebugLog(LOG_COM, fn, 3, "too much lan dev, count[%d]", g_nLanModuleNum);
            break;
        }
        g_stLanModules[g_nLanModuleNum] = m;
        DebugLog(LOG_COM, fn, 6, "index[%d], ip[%s]", g_nLanModuleNum, m.IP);
        ++g_nLanModuleNum;
    }
    pUdp->StopBroardcast();
    return 0;
}

// Asks the modules one after another. The query is broadcast and names its target by MAC, and
// answers that do not fit the current module are passed over. A silent module costs its full
// window and keeps the port value it got when the table was cleared.
int LAN_QueryModulePorts(QUdpBroadcast* pUdp) {
    const char* fn = "LAN_QueryModulePorts";
    if (!pUdp) return -1;
    if (g_nLanModuleNum <= 0) return 0;
    LANUDPCONFIG cfg;
    LAN_GetUdpConfig(&cfg);
    if (pUdp->Bind(cfg.nQueryRemote, cfg.nQueryLocal) != 0) return -1;
    unsigned char a[LAN_DGRAM_SLOT];
    for (int i = 0; i < g_nLanModuleNum; ++i) {
        LANINFO& m = g_stLanModules[i];
        unsigned char q[9] = {0x51, 0x09};
        memcpy(q + 2, m.mac, 6);
        // Low byte of the sum of the eight bytes before it: MAC 00-00-00-00-00-01 gives 0x51 +
        // 0x09 + 0x01 = 0x5B.
        q[8] = static_cast<unsigned char>(SumOf(q, 0, 7));
        pUdp->Send(q, sizeof(q), 100);
        pUdp->Collect(100);
        const QDeadlineTimer window(300);
        while (!window.hasExpired()) {
            uint32_t from = 0;
            const int n = pUdp->Read(a, sizeof(a), &from, static_cast<int>(std::max<qint64>(window.remainingTime(), 1)));
            if (n < 0) continue;
            int port = 0;
            if (LAN_ParsePortAnswer(a, static_cast<size_t>(std::min(n, LAN_DGRAM_SLOT)), from, &m, &port) == 0) {
                m.port = port;
                DebugLog(LOG_COM, fn, 6, "index[%d], ip[%s], port[%d]", i, m.IP, port);
                break;
            }
        }
    }
    pUdp->StopBroardcast();
    return 0;
}

namespace {
// Caller holds the search lock.
void SearchModulesLocked() {
    g_nLanModuleNum = 0;
    for (LANINFO& m : g_stLanModules) m = LANINFO();
    // One object serves both steps, each of which binds its own ports. Their results are not
    // looked at: a failed search leaves the table empty, and the lookup then finds nothing.
    QUdpBroadcast udp;
    LAN_SearchS2E21Module(&udp);
    LAN_QueryModulePorts(&udp);
}

// Caller holds the search lock.
int FindModuleLocked(LANINFO* pRec) {
    if (!pRec) return -1;
    if (pRec->enableLan == 0) return -1;
    for (int i = 0; i < g_nLanModuleNum && i < LAN_MAX_MODULES; ++i) {
        const LANINFO& m = g_stLanModules[i];
        if (pRec->enableLan == 1 && strcmp(m.IP, pRec->IP) == 0) {
            pRec->port = m.port;
            memcpy(pRec->mac, m.mac, 6);
            return 0;
        }
        if (pRec->enableLan == 2 && memcmp(m.mac, pRec->mac, 6) == 0) {
            pRec->port = m.port;
            snprintf(pRec->IP, sizeof(pRec->IP), "%s", m.IP);
            return 0;
        }
    }
    return 1;
}
}  // namespace

void LAN_SearchModules() {
    std::lock_guard<std::mutex> g(g_cLanSearchLock);
    SearchModulesLocked();
}

int LAN_FindModule(LANINFO* pRec) {
    std::lock_guard<std::mutex> g(g_cLanSearchLock);
    return FindModuleLocked(pRec);
}

int LAN_SearchAndFind(LANINFO* pRec) {
    if (!pRec || pRec->enableLan == 0) return -1;
    // Search and lookup share one hold of the lock; releasing it in between would let another
    // search clear the table. std::mutex is not recursive, so the Locked helpers are called here
    // and not the public functions.
    std::lock_guard<std::mutex> g(g_cLanSearchLock);
    SearchModulesLocked();
    return FindModuleLocked(pRec);
}

// ---------------------------------------------------------------- board

void LAN_FillConnectInfo(CONNECTINFO* pCi) {
    if (!pCi) return;
    pCi->comNo = LAN_BOARD_COMNO;
    pCi->connectType = CONN_LAN;
    pCi->calibrateFlag = 1;
    pCi->nRange = 1024;
    pCi->CalibratePoints = 50;
    pCi->CalibrateOffset = 50;
    pCi->CalibrateJump = 500;
    pCi->nStatus = THREAD_ENDED;
}

// Sends the identification bytes masked with a random byte and expects the answer masked with the
// same byte. pCi is filled once all checks have passed. Returns 0 on success, 1 on failure and -1
// for null arguments.
int LAN_HandShake(QTcpClientSocket* pSock, CONNECTINFO* pCi) {
    const char* fn = "LAN_HandShake";
    if (!pSock || !pCi) return -1;
    DebugLog(LOG_COM, fn, 6, "Begin");
    const unsigned char c = static_cast<unsigned char>(Pub_GetRandom() & 0xFF);
    unsigned char q[12] = {0x7E, 0x0A, 0x00, 0x7A, 0x10, c};
    for (int i = 0; i < 5; ++i) q[6 + i] = kEMNewIdent[i] ^ c;
    q[11] = 0xCE;
    if (pSock->WriteData(q, 12) != 12) {
        DebugLog(LOG_COM, fn, 3, "send data(%s) failed", ByteArrayToHexStr(q, 12));
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "send [%d]data(%s) OK", 12, ByteArrayToHexStr(q, 12));
    // the board may already stream (a reconnect): its frames are read whole and passed over
    unsigned char a[LAN_COMFRAME_MAX];
    int got = 0;
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        memset(a, 0, sizeof(a));
        const int n = pSock->ReadData(a, LAN_COMFRAME_MAX, 100);
        if (n > 0) {
            DebugLog(LOG_COM, fn, 7, "get data(%s)", ByteArrayToHexStr(a, n));
            // Length byte 11 means a 13-byte frame, the size of the answer; other frames are
            // skipped until the 3 seconds are over.
            if (a[1] == 11) {
                got = n;
                break;
            }
        } else {
            DebugLog(LOG_COM, fn, 8, "read data failed");
            if (n < 0) break;  // the module hung up
        }
    }
    if (got == 0) {
        DebugLog(LOG_COM, fn, 3, "no handshake answer");
        return 1;
    }
    if (got != 13 || a[0] != 0x7E || a[12] != 0xCE || a[3] != 0xFA || a[4] != 0x10) {
        DebugLog(LOG_COM, fn, 3, "invalid reply data");
        return 1;
    }
    if (SumOf(a, 5, 10) != a[11]) {
        DebugLog(LOG_COM, fn, 3, "check data sum failed");
        return 1;
    }
    unsigned char v[6];
    for (int i = 0; i < 6; ++i) {
        // XOR with the same byte undoes the mask: with c = 0x5A an answer byte 0x59 becomes 0x03.
        v[i] = a[5 + i] ^ c;
        DebugLog(LOG_COM, fn, 7, "[%02x]", v[i]);
    }
    pCi->boardType = v[0];
    pCi->firmwareType[1] = v[1];
    // the version bytes as an EM board on a serial port gives them (the same
    // answer): the firmware byte, then answer bytes 8 and 9
    pCi->firmwareVersion[1] = v[1];
    pCi->firmwareVersion[2] = v[3];
    pCi->firmwareVersion[3] = v[4];
    LAN_FillConnectInfo(pCi);
    DebugLog(LOG_COM, fn, 6, "LANCOM_HandShake OK!!(firmver:%d, boardType:%d, subType:%d)", pCi->firmwareType[1],
             pCi->boardType, pCi->subType);
    DebugLog(LOG_COM, fn, 6, "OK");
    return 0;
}

int LANDEV_Scan() {
    const char* fn = "LANDEV_Scan";
    if (g_com_nDeviceScanStatus.load() == 2) return 1;
    LANINFO rec = g_stCfgLan;
    rec.IP[sizeof(rec.IP) - 1] = 0;
    if (rec.enableLan == 0) {
        DebugLog(LOG_COM, fn, 6, "no need to scan lan board");
        return 1;
    }
    if (LAN_SearchAndFind(&rec) != 0) {
        DebugLog(LOG_COM, fn, 6, "failed to get port");
        return 1;
    }
    PublishPort(rec.port);
    char mac[20];
    MacText(rec.mac, mac, sizeof(mac));
    DebugLog(LOG_COM, fn, 6, "get ip[%s], mac[%s], port[%d]", rec.IP, mac, rec.port);
    // Looked at a second time because the search takes a while and the status may have become 2
    // meanwhile.
    if (g_com_nDeviceScanStatus.load() == 2) return 1;
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    {
        // Lives in its own block so that this connection is closed before the read thread opens
        // its own.
        QTcpClientSocket sock;
        if (sock.ConnectToServer(rec.IP, rec.port, 1000) != 0) {
            DebugLog(LOG_COM, fn, 3, "connect to IP(%s), Port(%d) failed", rec.IP, rec.port);
            return 1;
        }
        DebugLog(LOG_COM, fn, 6, "connect to IP(%s), Port(%d) OK", rec.IP, rec.port);
        if (LAN_HandShake(&sock, &ci) != 0) {
            DebugLog(LOG_COM, fn, 3, "lan handshake failed");
            return 1;
        }
        DebugLog(LOG_COM, fn, 6, "lan handshake OK");
        sock.Close();
    }
    LAN_FillConnectInfo(&ci);
    g_stLanBoard = rec;
    HOTKEYINFO hi;
    FREQINFO fi;
    memset(&hi, 0, sizeof(hi));
    memset(&fi, 0, sizeof(fi));
    EMCOM_SetFreqInfo(&ci, &fi);
    EMCOM_SetHotkeyInfo(&ci, &hi);
    EMCOM_SetSnInfo(&ci);
    // Once this succeeds the board is in the pool, so the later failures have to take it out again
    // with Dev_BoardDisconnected.
    if (Dev_BoardConnected(ci, hi, fi) != 0) {
        DebugLog(LOG_COM, fn, 3, "put to connect pool failed.");
        return 1;
    }
    const int seq = g_cPool.GetSeqByComNo(ci.comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, fn, 3, "getseq from pool is [%d]", seq);
        return 1;
    }
    if (g_cPool.ConInfo[seq].comNo > 0 && g_cPool.ConInfo[seq].connectType == CONN_LAN) {
        EMCOM_ResetDecodeState(ci.comNo);
        if (Dev_StartBoardThread(seq, EMLAN_ThreadFn) != 0) {
            Dev_BoardDisconnected(ci.comNo);
            DebugLog(LOG_COM, fn, 3, "thread create failed.");
            return 1;
        }
        DebugLog(LOG_COM, fn, 6, "thread create success.");
    }
    return 0;
}

// Checks just that the port takes a TCP connection; no handshake is made. Returns 0 if it does, 1
// if not, -1 for bad arguments.
int LAN_DeviceDetect(const LANINFO* pRec, int nTimeoutMs) {
    if (!pRec || nTimeoutMs <= 0) return -1;
    QTcpClientSocket sock;
    char ip[sizeof(pRec->IP)];
    snprintf(ip, sizeof(ip), "%s", pRec->IP);
    if (sock.ConnectToServer(ip, pRec->port, nTimeoutMs) != 0) return 1;
    sock.Close();
    return 0;
}

// Returns 0 once the module is found and its port published; the outcome of the connection test
// goes to the log alone.
int LanDeviceDetect_Start(const LANINFO* pRec, int nTimeoutMs) {
    const char* fn = "LanDeviceDetect_Start";
    if (!pRec || nTimeoutMs <= 0 || pRec->enableLan == 0) return -1;
    LANINFO rec = *pRec;
    rec.IP[sizeof(rec.IP) - 1] = 0;
    if (LAN_SearchAndFind(&rec) != 0) {
        DebugLog(LOG_COM, fn, 3, "failed to get specified port");
        return 1;
    }
    PublishPort(rec.port);
    char mac[20];
    MacText(rec.mac, mac, sizeof(mac));
    DebugLog(LOG_COM, fn, 6, "get ip[%s], mac[%s], port[%d]", rec.IP, mac, rec.port);
    const int r = LAN_DeviceDetect(&rec, 1000);
    DebugLog(LOG_COM, fn, 6, "connect test to IP(%s), Port(%d): %s", rec.IP, rec.port, r == 0 ? "OK" : "failed");
    return 0;
}

// Holds one connection from start to end and reads frames until nStatus drops, the module hangs up
// or a read times out with no data for 8 seconds. If it cannot connect, it takes the board out of
// the pool and returns 1.
unsigned EMLAN_ThreadFn(void* pArg) {
    const char* fn = "EMLAN_ThreadFn";
    CONNECTINFO* ci = static_cast<CONNECTINFO*>(pArg);
    const int seq = Dev_SeqOfConnectInfo(ci);
    if (seq < 0) {
        DebugLog(LOG_COM, fn, 3, "invalid input parameter!");
        return 1;
    }
    const int comNo = ci->comNo;
    const FREQINFO freq = g_cPool.FreqInfo[seq];
    DebugLog(LOG_COM, fn, 6, "Begin");
    LANINFO rec = g_stLanBoard;
    rec.IP[sizeof(rec.IP) - 1] = 0;
    // The switch comes from the current settings, so LAN turned off after the scan stops the
    // thread here.
    rec.enableLan = g_stCfgLan.enableLan;
    QTcpClientSocket sock;
    bool ok = false;
    if (rec.enableLan == 0) {
        DebugLog(LOG_COM, fn, 3, "no need to scan lan board");
    } else if (sock.ConnectToServer(rec.IP, rec.port, 3000) != 0) {
        DebugLog(LOG_COM, fn, 3, "connect to IP(%s), Port(%d) failed", rec.IP, rec.port);
    } else {
        ok = true;
    }
    if (!ok) {
        __atomic_store_n(&ci->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
        Dev_BoardDisconnected(comNo);
        Dev_ReleaseBoardThread(seq);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "connect to IP(%s), Port(%d) OK", rec.IP, rec.port);
    __atomic_store_n(&ci->nStatus, THREAD_RUNNING, __ATOMIC_RELEASE);
    int lastData = Pub_GetTickMs();
    int released = 1;
    unsigned char frame[32];
    while (__atomic_load_n(&ci->nStatus, __ATOMIC_ACQUIRE) >= THREAD_RUNNING) {
        memset(frame, 0, sizeof(frame));  // the decoder reads up to byte 18: zeros behind the frame
        // the read waits until a pen is due for release (80 ms after the last
        // frame) or the silence limit, at most COM_IDLE_WAIT_MS: the run state wants a look
        const int readMs = released ? COM_WaitBefore(lastData, 8000, COM_IDLE_WAIT_MS) : COM_WaitBefore(lastData, 80, 100);
        const int readStart = Pub_GetTickMs();
        const int len = sock.ReadData(frame, LAN_COMFRAME_MAX, readMs);
        if (len > 0) {
            DebugLog(LOG_COM, fn, 7, "[%d] Get data(%d):%02X %02X", comNo, len, frame[3], frame[4]);
            if (frame[3] != 0xFA) {
                DebugLog(LOG_COM, fn, 3, "[%d]Data type error(%02X:%02X)", comNo, frame[3], frame[4]);
                continue;
            }
            lastData = Pub_GetTickMs();
            const int r = EMCOM_PressXYPos(comNo, frame, len, &freq, ci->boardType);
            DebugLog(LOG_COM, fn, 7, "[%d]EMCOM_PressXYPos return(%d)", comNo, r);
            // 10 is the heart beat: it is answered and has refreshed lastData, but does not mark a
            // pen as active. Any other result does, so a release follows after 80 ms without data.
            if (r == 10) {
                sock.WriteData(kHeartBeatReply, sizeof(kHeartBeatReply));
                DebugLog(LOG_COM, fn, 7, "send reply heart beat");
            } else {
                released = 0;
            }
            DebugLog(LOG_COM, fn, 8, "[%d]end one data process circle.", comNo);
            continue;
        }
        if (len < 0) {
            // the module hung up: no more frames will come on this connection
            DebugLog(LOG_COM, fn, 3, "[%d] End(%04x), the connection closed", comNo, ci->subType);
            if (!released) Dev_PenLeftBoard(comNo, 0, 0);
            break;
        }
        // Above 79 here and above 7999 below match the waits of 80 and 8000 ms, so a read that
        // waited its full time finds the test true.
        if (!released && GetElapsedMs(lastData) > 79) {
            DebugLog(LOG_COM, fn, 7, "Pub_PenLeftBoard, preTime:%d", lastData);
            Dev_PenLeftBoard(comNo, 0, 0);
            released = 1;
        }
        if (GetElapsedMs(lastData) > 7999) {
            DebugLog(LOG_COM, fn, 3, "[%d] End(%04x), long time no receive!!", comNo, ci->subType);
            break;
        }
        // the 1 ms pause after a miss; a read that waited its whole time has paused already
        if (GetElapsedMs(readStart) < readMs) Pub_Sleep(1);
    }
    if (__atomic_load_n(&ci->nStatus, __ATOMIC_ACQUIRE) < THREAD_RUNNING)
        DebugLog(LOG_COM, fn, 6, "[%d] Status changed, thread exit( %04x )", comNo, ci->subType);
    Pub_Sleep(250);
    sock.Close();
    __atomic_store_n(&ci->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
    Dev_BoardDisconnected(comNo);
    DebugLog(LOG_COM, fn, 6, "[%d]End(%04x)", comNo, ci->subType);
    Dev_ReleaseBoardThread(seq);
    return 0;
}
