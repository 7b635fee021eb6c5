/*
 * Moves bytes from a serial port into one 3000-byte buffer and cuts them into fixed-size reads,
 * ComFrames or HL records. In linear mode the caller's thread fills and empties the buffer without
 * a lock. In ring mode a reader thread appends and ReadHLComWait takes, both under m_cRingLock,
 * and m_nUnread tells a full ring from an empty one. The two modes give the same start and end
 * positions different meanings, so the linear reads must not be mixed with an open ring. Every
 * open goes through CloseCom first, which ends an earlier reader before its port goes away.
 */
#include "devices/COMDevice.h"

#include "store/Log.h"
#include "platform/VirtualClock.h"
#include "devices/SerialPorts.h"
#include "pipeline/PubUtil.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {
// Moving the rest only past this mark spares small takes a memmove: with 800 bytes taken nothing
// moves, with 801 the unread bytes go to the front.
const int kCompactAt = 800;
const int kReadIntervalMs = 50;   // port read interval time-out
const int kReadTotalMs = 300;     // port total read time-out
const int kWriteTimeoutMs = 1000; // a write may wait this long for a full port
const unsigned char kHLHeartBeat[5] = {0x57, 0x61, 0x26, 0x6C, 0x24};

// Monotonic real time, used beside the program clock so that a wait still ends when that clock
// stands still.
int64_t RealMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

COMDevice::COMDevice()
    : m_nStartPos(0), m_nEndPos(0), m_hCom(-1), m_nRunFlag(0), m_nUnread(0), m_nBaud(57600),
      m_nDataBits(8), m_cStopBits('1'), m_cParity('N'), m_nLastErr(0), m_nWake(-1) {
    memset(m_acBuf, 0, sizeof(m_acBuf));
}

COMDevice::~COMDevice() {
    // The reader must be joined before the members go: destroying a std::thread that is still
    // joinable ends the program.
    CloseCom();
    m_nStartPos = m_nEndPos = 0;
    m_nUnread = 0;
}

// The handle is stored last, after the buffer and counters are reset, so an object that reports
// itself open starts empty. A failed open leaves the object closed with the error number in
// m_nLastErr; a null or empty path leaves that number as it was.
int COMDevice::OpenPort(const char* szPath, int nBaud, const char* szFn) {
    CloseCom();
    if (!szPath || !*szPath) {
        DebugLog(LOG_COM, szFn, 3, "open () failed.");
        return -1;
    }
    int err = 0;
    const int h = Plat_Serial().Open(szPath, nBaud, &err);
    if (h < 0) {
        m_nLastErr = err;
        DebugLog(LOG_COM, szFn, 3, "open (%s) failed, errno %d (%s).", szPath, err, strerror(err));
        return -1;
    }
    if (err != 0) {
        // a pty or an adapter without modem lines: not a failure
        DebugLog(LOG_COM, szFn, 7, "(%s) DTR/RTS not set: %s", szPath, strerror(err));
    }
    m_nLastErr = 0;
    m_nBaud = nBaud;
    memset(m_acBuf, 0, sizeof(m_acBuf));
    m_nStartPos = m_nEndPos = 0;
    m_nUnread = 0;
    m_hCom = h;
    return 1;
}

int COMDevice::OpenCom(const char* szPath, int nBaud, int nDataBits, char cStop, char cParity) {
    (void)nDataBits; (void)cStop; (void)cParity;
    if (OpenPort(szPath, nBaud, "COMDevice::OpenCom") < 0) return -1;
    DebugLog(LOG_COM, "COMDevice::OpenCom", 6, "open (%s) OK.", szPath);
    return 1;
}

int COMDevice::OpenHLCom(const char* szPath, int nBaud, int nDataBits, char cStop, char cParity) {
    (void)nDataBits; (void)cStop; (void)cParity;
    m_nRunFlag = 0;
    if (OpenPort(szPath, nBaud, "COMDevice::OpenHLCom") < 0) {
        DebugLog(LOG_COM, "COMDevice::OpenHLCom", 3, "create read file (%s) failed.", szPath ? szPath : "");
        return -1;
    }
    DebugLog(LOG_COM, "COMDevice::OpenHLCom", 6, "create read file (%s) OK.", szPath);
    // The run flag and the wake handle must be set before the thread starts: ReadHLThread leaves
    // its loop when the flag is not 1, and it waits on m_nWake.
    m_nRunFlag = 1;
    m_nWake = Plat_WakeOpen();
    // std::thread reports a failed start by an exception; it stops here.
    try {
        // The clock token is taken here, in the opening thread, before the new thread exists. The
        // lambda is mutable because the token is then moved out of the capture into the new
        // thread's scope object.
        m_cReader = std::thread([this, tok = Plat_ClockThread()]() mutable {
            CPlatClockThreadScope clockScope(std::move(tok));
            ReadHLThread(this);
        });
    } catch (const std::system_error& e) {
        DebugLog(LOG_COM, "COMDevice::OpenHLCom", 3, "create readthread failed (%s).", e.what());
        m_nRunFlag = 0;
        CloseCom();
        return -1;
    }
    DebugLog(LOG_COM, "COMDevice::OpenHLCom", 6, "create readthread success.");
    return 1;
}

// The order matters. The flag falls before the wake signal, so the woken reader finds it and
// leaves; the join precedes both closes, because the reader uses the wake handle and the port
// until it ends. The buffer and its positions are left alone, so GetData can still hand out bytes
// that had already arrived.
int COMDevice::CloseCom() {
    m_nRunFlag = 0;
    Plat_WakeSignal(m_nWake);
    Plat_JoinThread(m_cReader);
    Plat_WakeClose(m_nWake);
    m_nWake = -1;
    // Taking the handle and marking the port closed is one step, so a repeated call finds -1 and
    // does not close the same handle again.
    const int h = m_hCom.exchange(-1);
    if (h >= 0) Plat_Serial().Close(h);
    m_nBaud = 57600;
    m_nDataBits = 8;
    m_cStopBits = '1';
    m_cParity = 'N';
    return 1;
}

int COMDevice::Unread() const {
    // A joinable reader marks ring mode. There the end position may lie before the start, and both
    // are equal for an empty and for a full ring, so the difference would mislead.
    if (m_cReader.joinable()) return m_nUnread.load();
    return m_nEndPos - m_nStartPos;
}

// Gives -1 for a closed port and 0 when nothing could be added, be it a silent port, a full buffer
// or a failed read.
int COMDevice::FillFromPort(int nMax) {
    const int h = m_hCom.load();
    if (h < 0) return -1;
    if (m_nEndPos >= COM_BUF_SIZE && m_nStartPos > 0) {
        // no room behind the end: move the unread bytes to the front first
        memmove(m_acBuf, m_acBuf + m_nStartPos, m_nEndPos - m_nStartPos);
        m_nEndPos -= m_nStartPos;
        m_nStartPos = 0;
    }
    const int waiting = Plat_Serial().BytesWaiting(h);
    if (waiting <= 0) return 0;
    // The room behind the end also limits the read: with nMax 1500, 200 bytes waiting and the end
    // at 2900, 100 are read and the rest stays in the port for a later call.
    const int want = std::min({nMax, waiting, COM_BUF_SIZE - m_nEndPos});
    if (want <= 0) return 0;
    const int r = Plat_Serial().Read(h, m_acBuf + m_nEndPos, want, 0, 0);
    if (r <= 0) return 0;
    m_nEndPos += r;
    return r;
}

void COMDevice::Compact() {
    if (m_nStartPos > kCompactAt) {
        memmove(m_acBuf, m_acBuf + m_nStartPos, m_nEndPos - m_nStartPos);
        m_nEndPos -= m_nStartPos;
        m_nStartPos = 0;
    }
}

// The caller must have checked that n bytes are unread; nothing here stops the start from passing
// the end.
void COMDevice::Take(unsigned char* pDst, int n) {
    memcpy(pDst, m_acBuf + m_nStartPos, n);
    m_nStartPos += n;
    Compact();
}

// Drops everything before the first 7E as well, which is why GetOrgData goes without it. A frame
// is skipped when it is six bytes from 7E to CE with 52 as its fifth byte or 0 as its fourth. With
// fewer than six unread bytes nothing can be judged, so they stay.
void COMDevice::SkipAckFrames() {
    while (m_nStartPos < m_nEndPos && m_acBuf[m_nStartPos] != 0x7E) ++m_nStartPos;
    while (m_nEndPos - m_nStartPos > 4) {
        if (m_nEndPos - m_nStartPos < 6) break;
        const unsigned char* p = m_acBuf + m_nStartPos;
        if (p[0] == 0x7E && p[5] == 0xCE && (p[4] == 0x52 || p[3] == 0)) {
            m_nStartPos += 6;
        } else {
            break;
        }
    }
}

// The buffer is looked at before the time, so a time-out of 0 still makes one attempt. When time
// runs out, the bytes received so far stay unread and count towards the next call.
int COMDevice::GetDataImpl(unsigned char* pDst, int n, int nTimeoutSec, bool bSkipAck, const char* szFn) {
    if (!pDst || n <= 0 || n > COM_BUF_SIZE) return -1;
    const int start = Pub_GetTickMs();
    for (;;) {
        if (m_nEndPos - m_nStartPos < n) {
            const int before = m_nEndPos;
            if (FillFromPort(n) > 0) {
                const int got = m_nEndPos - before;
                DebugLog(LOG_COM, szFn, 7, "In GetData, bytes from COM(Len:%d)(%s)", got,
                         ByteArrayToHexStr(m_acBuf + before, std::min(got, 20)));
            }
            if (bSkipAck) SkipAckFrames();
        }
        if (m_nEndPos - m_nStartPos >= n) {
            Take(pDst, n);
            return n;
        }
        if (!IsOpen() || GetElapsedMs(start) >= nTimeoutSec * 1000) return -1;
        Pub_Sleep(10);
    }
}

int COMDevice::GetData(unsigned char* pDst, int n, unsigned char lead, int nTimeoutSec) {
    (void)lead;
    return GetDataImpl(pDst, n, nTimeoutSec, true, "COMDevice::GetData");
}

int COMDevice::GetOrgData(unsigned char* pDst, int n, unsigned char lead, int nTimeoutSec) {
    (void)lead;
    return GetDataImpl(pDst, n, nTimeoutSec, false, "COMDevice::GetOrgData");
}

// On a time-out nothing is skipped, so a later call can complete the same bytes.
int COMDevice::GetIRData(unsigned char* pDst, int n, int nTimeoutMs) {
    if (PeekIRData(pDst, n, nTimeoutMs) != n) return -1;
    SkipBytes(n);
    return n;
}

void COMDevice::SkipBytes(int n) {
    if (n <= 0) return;
    // Limited to what is unread, so the start cannot pass the end: skipping 10 with 4 unread takes
    // 4.
    m_nStartPos += std::min(n, m_nEndPos - m_nStartPos);
    Compact();
}

int COMDevice::PeekIRData(unsigned char* pDst, int n, int nTimeoutMs) {
    if (!pDst || n <= 0 || n > COM_BUF_SIZE) return -1;
    const int start = Pub_GetTickMs();
    const int64_t realStart = RealMs();
    while (m_nEndPos - m_nStartPos < n) {
        const int h = m_hCom.load();
        if (h < 0) return -1;
        // Either clock can end the wait. Bytes already read stay in the buffer.
        if (GetElapsedMs(start) >= nTimeoutMs || RealMs() - realStart >= nTimeoutMs) return -1;
        if (m_nEndPos >= COM_BUF_SIZE && m_nStartPos > 0) {
            memmove(m_acBuf, m_acBuf + m_nStartPos, m_nEndPos - m_nStartPos);
            m_nEndPos -= m_nStartPos;
            m_nStartPos = 0;
        }
        // Asks for n bytes, not for the missing ones: with n at 8 and 3 unread it still asks for
        // up to 8. Any surplus stays for the next call.
        const int want = std::min(n, COM_BUF_SIZE - m_nEndPos);
        if (want <= 0) return -1;
        // the port's 300 ms read bound, cut to the time-out left
        const int left = nTimeoutMs - static_cast<int>(RealMs() - realStart);
        // With a time-out of 1000 ms and 850 ms gone, the read may take 150 ms instead of 300. The
        // clock was read again after the check above, so the time left may have reached 0; the
        // floor of 1 keeps the argument positive.
        const int r = Plat_Serial().Read(h, m_acBuf + m_nEndPos, want, std::max(1, std::min(kReadTotalMs, left)),
                                         kReadIntervalMs);
        if (r > 0) {
            DebugLog(LOG_COM, "COMDevice::GetIRData", 7, "In GetIRData, (%d)bytes from IRCOM is (%s)", r,
                     ByteArrayToHexStr(m_acBuf + m_nEndPos, r));
            m_nEndPos += r;
            DebugLog(LOG_COM, "COMDevice::GetIRData", 8, "  m_nEndPos=%d, m_nStartPos=%d, need:%d", m_nEndPos,
                     m_nStartPos, n);
        } else if (r < 0) {
            return -1;
        }
    }
    memcpy(pDst, m_acBuf + m_nStartPos, n);
    return n;
}

int COMDevice::ReadCom(unsigned char* pDst, int n) {
    if (!pDst || n <= 0 || n > COM_BUF_SIZE) return -1;
    if (m_nEndPos - m_nStartPos < n) {
        const int h = m_hCom.load();
        const int waiting = (h >= 0) ? Plat_Serial().BytesWaiting(h) : -1;
        if (waiting < 0) {
            DebugLog(LOG_COM, "COMDevice::ReadCom", 3, "   ClearCommError failed(%d, %s)", h < 0 ? 9 : 25,
                     h < 0 ? "port closed" : "cannot count the waiting bytes");
        } else {
            DebugLog(LOG_COM, "COMDevice::ReadCom", 8, "  ClearCommError return:%d, stComStat.cbInQue:%d", 1,
                     waiting);
            if (waiting > 0) FillFromPort(n);
        }
    }
    // A 15-byte read may find one six-byte acknowledgement in front. If 15 bytes are buffered and
    // 6 of them are dropped, 9 remain and the call gives -1; the acknowledgement is gone by then,
    // so a retry needs just the 6 missing bytes.
    if (n == 15 && m_nEndPos - m_nStartPos >= 6) {
        const unsigned char* p = m_acBuf + m_nStartPos;
        if (p[0] == 0x7E && p[1] == 0x04 && p[4] == 0x52 && p[5] == 0xCE) m_nStartPos += 6;
    }
    if (m_nEndPos - m_nStartPos < n) return -1;
    DebugLog(LOG_COM, "COMDevice::ReadCom", 8, "take %02X, m_nStartPos=%d, m_nEndPos=%d", m_acBuf[m_nStartPos],
             m_nStartPos, m_nEndPos);
    Take(pDst, n);
    return n;
}

int COMDevice::WaitForData(int nMs) {
    const int h = m_hCom.load();
    const int w = h >= 0 ? Plat_Serial().WaitReadable(h, nMs) : -1;
    // Sleeping keeps a polling caller from spinning when the wait fails at once. A closed port
    // also sleeps here, because HungUp() gives 0 for it.
    if (w < 0 && !HungUp()) Pub_Sleep(nMs);
    return w;
}

int COMDevice::HungUp() {
    const int h = m_hCom.load();
    return h >= 0 && Plat_Serial().HungUp(h) == 1 ? 1 : 0;
}

// Bytes from a failed try stay buffered, so the parts of an answer add up. At least one try is
// made even for a wait of 0. Bad arguments also use up the whole wait, since ReadCom reports them
// with the same -1 as missing bytes.
int COMDevice::ReadComWait(unsigned char* pDst, int n, int nWaitMs) {
    const int start = Pub_GetTickMs();
    const int64_t realStart = RealMs();
    for (;;) {
        if (ReadCom(pDst, n) == n) return n;
        if (!IsOpen() || GetElapsedMs(start) >= nWaitMs || RealMs() - realStart >= nWaitMs) return -1;
        Pub_Sleep(2);
    }
}

int COMDevice::GetOnePack1(unsigned char* pDst, int* pLeft) {
    if (!pDst) return -1;
    // A backlog of 20 bytes or more, longer than the longest frame, is worked off before the port
    // is read again. Each -1 below leaves at most 18 bytes, so the call after a failure does read
    // the port.
    if (m_nEndPos - m_nStartPos < 20) {
        const int before = m_nEndPos;
        if (FillFromPort(1500) > 0) {
            DebugLog(LOG_COM, "COMDevice::GetOnePack1", 8, "In GetOnePack1, bytes from COM(Len:%d)(%s)",
                     m_nEndPos - before, ByteArrayToHexStr(m_acBuf + before, std::min(m_nEndPos - before, 30)));
        }
    }
    for (;;) {
        while (m_nStartPos < m_nEndPos && m_acBuf[m_nStartPos] != 0x7E) ++m_nStartPos;
        if (m_nStartPos >= m_nEndPos) {
            if (pLeft) *pLeft = 0;
            return -1;
        }
        if (m_nEndPos - m_nStartPos < 2) {
            if (pLeft) *pLeft = m_nEndPos - m_nStartPos;
            return -1;
        }
        // A length byte of 4 makes a frame of 6 bytes; 17 gives 19, the longest; 18 gives 20 and
        // is refused. A length byte of 0 gives 2, so the end check below looks at that 0 itself,
        // finds no CE and drops the lead.
        const int len = m_acBuf[m_nStartPos + 1] + 2;
        if (len >= 20) {  // false lead
            ++m_nStartPos;
            continue;
        }
        // The start stays on the 7E, so the next call resumes with the same frame once more bytes
        // have come.
        if (m_nEndPos - m_nStartPos < len) {
            if (pLeft) *pLeft = m_nEndPos - m_nStartPos;
            return -1;
        }
        if (m_acBuf[m_nStartPos + len - 1] != 0xCE) {
            ++m_nStartPos;
            continue;
        }
        memcpy(pDst, m_acBuf + m_nStartPos, len);
        m_nStartPos += len;
        if (pLeft) *pLeft = m_nEndPos - m_nStartPos;
        return len;
    }
}

int COMDevice::GetOnePack(unsigned char* pDst, int* pSpeed) {
    int left = 0;
    int speed = 0;
    int ret = GetOnePack1(pDst, &left);
    // With 6-byte frames and 60 bytes left, the first two frames are given up and the third is
    // returned; with 50 left the first is returned and the speed stays 0. A speed of 3 reports the
    // backlog even if no further complete frame follows.
    if (ret > 0 && left > 50) {
        // the reader is behind: skip to the newest of up to two more frames;
        // an incomplete one leaves the last complete frame as the result
        speed = 3;
        unsigned char next[COM_MAX_FRAME + 1];
        for (int i = 0; i < 2; ++i) {
            const int r = GetOnePack1(next, &left);
            if (r <= 0) break;
            memcpy(pDst, next, r);
            ret = r;
            DebugLog(LOG_COM, "COMDevice::GetOnePack", 7, "In GetOnePack, lost one, m_nStartPos = %d, m_nEndPos = %d",
                     m_nStartPos, m_nEndPos);
        }
    }
    if (pSpeed) *pSpeed = speed;
    // GetOnePack1 moves the start without compacting, so the taken bytes are cleared away here,
    // once for up to three frames.
    Compact();
    DebugLog(LOG_COM, "COMDevice::GetOnePack", 8,
             "In GetOnePack, return bytes=%d, m_nStartPos = %d, m_nEndPos = %d, speedFlag=%d", ret, m_nStartPos,
             m_nEndPos, speed);
    return ret;
}

// n must not exceed the ring size; the reader passes at most 120. Dropping old bytes may cut a
// record in two, and ReadHLComWait then discards its remains until it meets a lead byte.
void COMDevice::RingAppend(const unsigned char* p, int n) {
    std::lock_guard<std::mutex> g(m_cRingLock);
    int unread = m_nUnread.load();
    if (unread + n > COM_BUF_SIZE) {
        // the reader is far behind: the oldest bytes go, explicitly
        const int drop = unread + n - COM_BUF_SIZE;
        m_nStartPos = (m_nStartPos + drop) % COM_BUF_SIZE;
        unread -= drop;
        DebugLog(LOG_COM, "COMDevice::ReadHLThread", 3, "ring full, dropped the %d oldest bytes", drop);
    }
    for (int i = 0; i < n; ++i) {
        m_acBuf[m_nEndPos] = p[i];
        m_nEndPos = (m_nEndPos + 1) % COM_BUF_SIZE;
    }
    // Unread() reads this count without the lock, hence the atomic.
    m_nUnread = unread + n;
    m_cvRing.notify_all();
}

unsigned COMDevice::ReadHLThread(void* pArg) {
    COMDevice* d = static_cast<COMDevice*>(pArg);
    if (!d) {
        DebugLog(LOG_COM, "COMDevice::ReadHLThread", 3, "invalid input parameter!");
        return 0;
    }
    // Bytes land here first, so the ring lock is held for the copy in RingAppend and not during
    // the port read.
    unsigned char local[300];
    while (d->m_nRunFlag.load() == 1) {
        // Stays valid for the whole pass: CloseCom gives the handle up after it has joined this
        // thread.
        const int h = d->m_hCom.load();
        if (h < 0) {
            DebugLog(LOG_COM, "COMDevice::ReadHLThread", 3, "read handle is null, so quit");
            break;
        }
        // waits for bytes instead of looking every 1 ms; a close wakes it
        const int w = Plat_Serial().WaitReadableOrWoken(h, d->m_nWake, COM_IDLE_WAIT_MS);
        // The wait may have ended because of a close, so the flag is checked again before the port
        // is touched.
        if (d->m_nRunFlag.load() != 1) break;
        if (w < 0) {
            // a port that failed reports itself at once: wait for the close instead
            Plat_Serial().WaitReadableOrWoken(-1, d->m_nWake, COM_IDLE_WAIT_MS);
            continue;
        }
        if (w == 0) continue;
        // Takes at most 120 bytes; what is left makes the next wait return at once.
        const int r = Plat_Serial().Read(h, local, 120, 0, 0);
        if (r > 0) {
            DebugLog(LOG_COM, "COMDevice::ReadHLThread", 7, "get[%d], (%02x %02x %02x %02x %02x %02x)", r, local[0],
                     r > 1 ? local[1] : 0, r > 2 ? local[2] : 0, r > 3 ? local[3] : 0, r > 4 ? local[4] : 0,
                     r > 5 ? local[5] : 0);
            d->RingAppend(local, r);
        } else if (Plat_Serial().HungUp(h)) {
            // readable without bytes: the port hung up; wait for the close instead of spinning
            Plat_Serial().WaitReadableOrWoken(-1, d->m_nWake, COM_IDLE_WAIT_MS);
        }
    }
    return 0;
}

int COMDevice::ReadHLCom(unsigned char* pDst, int nLen) { return ReadHLComWait(pDst, nLen, 20); }

// The lock is held for the whole scan, so the reader thread can append only while wait_for below
// has released it. The scan comes before the time check, so a wait of 0 still finds a record that
// is already there.
int COMDevice::ReadHLComWait(unsigned char* pDst, int nLen, int nWaitMs) {
    if (!IsOpen()) {
        DebugLog(LOG_COM, "COMDevice::ReadHLCom", 3, "read handle[%d] is invalid", m_hCom.load());
        return -1;
    }
    if (!pDst || nLen <= 0) return -1;
    const int start = Pub_GetTickMs();
    const int64_t realStart = RealMs();
    std::unique_lock<std::mutex> g(m_cRingLock);
    for (;;) {
        {
            for (;;) {
                const int unread = m_nUnread.load();
                // The shortest record has 5 bytes; fewer stay in the ring until more arrive.
                if (unread < 5) break;
                const auto at = [this](int i) { return m_acBuf[(m_nStartPos + i) % COM_BUF_SIZE]; };
                const unsigned char lead = at(0);
                int recLen = 0;
                if (lead == 0x57) recLen = 5;
                else if (lead == 0xF1 || lead == 0xF2) recLen = 6;
                // Not a lead byte: one byte is dropped and the scan goes on, which finds the next
                // record after lost or damaged bytes.
                if (recLen == 0) {
                    m_nStartPos = (m_nStartPos + 1) % COM_BUF_SIZE;
                    m_nUnread = (m_nStartPos == m_nEndPos) ? 0 : unread - 1;
                    continue;
                }
                // A six-byte record with five bytes present stays in place, lead included, until
                // the sixth comes.
                if (unread < recLen) {
                    DebugLog(LOG_COM, "COMDevice::ReadHLCom", 8, "nReadLen[%d],reallen[%d]", recLen, unread);
                    break;
                }
                if (recLen == 6) {
                    const unsigned char s = at(1);
                    if (s == 0x81 || s == 0x83 || s == 0x85) {
                        const unsigned char b2 = at(2), b3 = at(3), b4 = at(4), b5 = at(5);
                        // Catches a record cut short by the next one. For F1 81 10 57 61 26 the
                        // bytes from the fourth on match the start of the heartbeat, so F1 is
                        // dropped; 81 and 10 then fall as non-leads, and 57 starts a five-byte
                        // record. Records with another second byte are taken without this test.
                        const bool falseLead =
                            (b2 == kHLHeartBeat[0] && b3 == kHLHeartBeat[1] && b4 == kHLHeartBeat[2] &&
                             b5 == kHLHeartBeat[3]) ||
                            (b3 == kHLHeartBeat[0] && b4 == kHLHeartBeat[1] && b5 == kHLHeartBeat[2]) ||
                            (b4 == kHLHeartBeat[0] && b5 == kHLHeartBeat[1]) || b5 == 0x57 || b5 == 0xF1 ||
                            b5 == 0xF2 ||
                            // the four coordinate bytes carry 7 bits each: a byte with its
                            // high bit set is a lead or status of the next record (a short
                            // record was followed by a whole one)
                            ((b2 | b3 | b4 | b5) & 0x80) != 0;
                        if (falseLead) {
                            m_nStartPos = (m_nStartPos + 1) % COM_BUF_SIZE;
                            m_nUnread = unread - 1;
                            continue;
                        }
                    }
                }
                // The whole record leaves the ring even if pDst is shorter: with nLen 5 a six-byte
                // record copies 5 bytes and returns 6, so the caller must not read the result
                // beyond nLen.
                const int n = std::min(recLen, nLen);
                for (int i = 0; i < n; ++i) pDst[i] = at(i);
                m_nStartPos = (m_nStartPos + recLen) % COM_BUF_SIZE;
                m_nUnread = unread - recLen;
                return recLen;
            }
        }
        // nWaitMs on the program clock (and on the real one, so a stopped test clock cannot hang it)
        const int waited = std::max<int64_t>(GetElapsedMs(start), RealMs() - realStart);
        if (waited >= nWaitMs || !IsOpen()) return -1;
        // Waits for a change of the count, not for a count above 0: an incomplete record left in
        // the ring would otherwise end each wait at once and make this loop spin. The count is
        // read under the lock, so no append can slip in between.
        const int before = m_nUnread.load();
        m_cvRing.wait_for(g, std::chrono::milliseconds(nWaitMs - waited),
                          [this, before] { return m_nUnread.load() != before || !IsOpen(); });
    }
}

int COMDevice::WriteCom(const unsigned char* pBuf, int n) {
    const int h = m_hCom.load();
    if (!pBuf || n <= 0 || h < 0) return 0;
    // A partial write also gives 0, so 0 does not mean that nothing went out.
    return Plat_Serial().Write(h, pBuf, n, kWriteTimeoutMs) == n ? 1 : 0;
}

int COMDevice::WriteComByte(const unsigned char* pBuf, int n) {
    const int h = m_hCom.load();
    if (!pBuf || n <= 0 || h < 0) return 0;
    for (int i = 0; i < n; ++i) {
        // The time limit applies to each byte, so 10 bytes to a slow port may take nearly 10
        // seconds.
        if (Plat_Serial().Write(h, pBuf + i, 1, kWriteTimeoutMs) != 1) return 0;
    }
    return 1;
}

// The text lasts until the same thread's next call, so two results cannot be used in one log line.
// The null result must not reach a %s, which is why the callers here ask for text after a read
// that brought bytes.
const char* ByteArrayToHexStr(const unsigned char* pBuf, int n) {
    thread_local char s_szHex[650];
    if (!pBuf || n <= 0) return nullptr;
    const int m = std::min(n, 65);
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < m; ++i) {
        s_szHex[i * 3] = kHex[pBuf[i] >> 4];
        s_szHex[i * 3 + 1] = kHex[pBuf[i] & 0xF];
        s_szHex[i * 3 + 2] = ' ';
    }
    s_szHex[m * 3] = 0;
    return s_szHex;
}

int GetElapsedMs(int t) {
    if (t < 0) return 0;
    const int d = Pub_TickDiff(Pub_GetTickMs(), t);
    // INT32_MIN has no positive counterpart in an int, so it becomes the largest value instead of
    // overflowing.
    return d < 0 ? (d == INT32_MIN ? INT32_MAX : -d) : d;
}

int COM_WaitBefore(int t, int nAfterMs, int nCap) {
    // With nAfterMs 300 and 120 ms gone, 180 are left; a cap of 100 cuts that to 100, and a limit
    // already past gives 1. A negative t counts as no time gone, so the full nAfterMs is left.
    const int left = nAfterMs - GetElapsedMs(t);
    return std::max(1, std::min(left, nCap));
}

int ScaleByRatio(float x, float a, int b) {
    if (a == 0.0f) return 0;
    // For x 1, a 4 and b 10 the quotient 2.5 becomes 2, and -2.5 would become -2. The quotient
    // must fit an int, and b is exact in a float up to 16777216.
    return static_cast<int>(static_cast<float>(b) * x / a);
}

float GetFloatOrZero(const float* p) { return p ? *p : 0.0f; }

// szOut needs COM_PATH_SIZE bytes. It is emptied first, so a number outside the ranges returns 0
// with an empty path; number 43 gives /dev/ttyACM2.
int COM_MakePortPath(int nPort, char* szOut) {
    if (nPort < 0 || !szOut) return -1;
    szOut[0] = 0;
    if (nPort == 0) return 0;
    if (nPort >= COM_USB_BASE && nPort < COM_ACM_BASE) {
        snprintf(szOut, COM_PATH_SIZE, "/dev/ttyUSB%d", nPort - COM_USB_BASE);
    } else if (nPort >= COM_ACM_BASE && nPort < COM_EXTRA_BASE) {
        snprintf(szOut, COM_PATH_SIZE, "/dev/ttyACM%d", nPort - COM_ACM_BASE);
    } else if (nPort >= COM_EXTRA_BASE && nPort < COM_EXTRA_BASE + COM_EXTRA_MAX) {
        // A failed lookup may have left text in szOut, so it is emptied again.
        if (COM_GetExtraPortPath(nPort - COM_EXTRA_BASE, szOut, COM_PATH_SIZE) != 0) szOut[0] = 0;
    }
    return 0;
}

int COM_GetValidPortPath(int i, char* szOut) {
    if (i < 0 || i >= COM_VALID_PORT_NUM || !szOut) return -1;
    szOut[0] = 0;
    const int com = g_com_nValidWBCom[i];
    // A stored number below 1 is returned with an empty path. A positive one can also leave the
    // path empty if no port belongs to it, so callers should look at szOut as well as at the
    // result.
    if (com >= 1) COM_MakePortPath(com, szOut);
    return com;
}
