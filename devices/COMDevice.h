#pragma once
// The serial port of a board, and the small helpers every device family uses.
//
// A COMDevice receives in one of two ways:
//  - linear: the caller's own reads fill a 3000-byte buffer; the caller takes
//    a fixed number of bytes (GetData, GetOrgData, GetIRData, ReadCom) or one
//    complete ComFrame (GetOnePack1, GetOnePack);
//  - ring (OpenHLCom): a reader thread of the object fills the same 3000
//    bytes as a ring, from which ReadHLCom takes one HL record at a time.
//
// ComFrame on the wire: 7E, length (frame length - 2), inner id, direction,
// type, payload, CE. A receiver takes a frame only when its last byte is CE
// and its length byte is below 18, so frames are at most 19 bytes long.
// Bytes before a 7E, false leads (a length byte of 18 or more, a missing CE)
// are dropped one byte at a time, so a real frame that starts inside a false
// one is still found.
//
// Linear buffer: 0 <= m_nStartPos <= m_nEndPos <= 3000; once more than 800
// bytes have been taken the unread bytes move to the front.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#define COM_BUF_SIZE 3000
#define COM_PATH_SIZE 256
#define COM_MAX_FRAME 19
// The longest a serial read thread waits on a silent port before it looks at
// its run state and the requests of the settings again. Every time limit of a
// board (pen release, silence) is waited for exactly; this only bounds how
// late a stop or a request is seen.
#define COM_IDLE_WAIT_MS 500

class COMDevice {
public:
    COMDevice();
    ~COMDevice();
    COMDevice(const COMDevice&) = delete;
    COMDevice& operator=(const COMDevice&) = delete;

    // Opens the port for linear reading (raw 8N1 at nBaud); 1 or -1. The
    // data-bits, stop-bits and parity arguments are kept for the callers'
    // sake: every port is 8N1.
    int OpenCom(const char* szPath, int nBaud, int nDataBits = 8, char cStop = '1', char cParity = 'N');
    // Opens the port for the ring and starts its reader thread; 1 or -1
    // (also when the reader thread cannot start: then the port is closed again).
    int OpenHLCom(const char* szPath, int nBaud, int nDataBits = 8, char cStop = '1', char cParity = 'N');
    // Stops the ring reader, closes the port, restores 57600 8N1; 1.
    int CloseCom();
    bool IsOpen() const { return m_hCom.load() >= 0; }
    // The error number of the last failed open (for the callers' logs).
    int LastError() const { return m_nLastErr; }

    // n bytes within nTimeoutSec seconds, skipping acknowledgement frames; n or -1.
    int GetData(unsigned char* pDst, int n, unsigned char lead, int nTimeoutSec);
    // As GetData, skipping nothing.
    int GetOrgData(unsigned char* pDst, int n, unsigned char lead, int nTimeoutSec);
    // n bytes within nTimeoutMs, with blocking reads; n or -1.
    int GetIRData(unsigned char* pDst, int n, int nTimeoutMs);
    // As GetIRData, but the n bytes stay unread (copied to pDst); the caller
    // then takes them with SkipBytes(n), or drops one byte to resynchronise.
    int PeekIRData(unsigned char* pDst, int n, int nTimeoutMs);
    void SkipBytes(int n);
    // One non-blocking attempt at n bytes; n or -1.
    int ReadCom(unsigned char* pDst, int n);
    // ReadCom tried every 2 ms for at most nWaitMs (an answer that arrives in parts); n or -1.
    int ReadComWait(unsigned char* pDst, int n, int nWaitMs);
    // One complete ComFrame into pDst (at least 19 bytes); its length or -1.
    int GetOnePack1(unsigned char* pDst, int* pLeft);
    // The newest of up to three complete frames; its length or -1; *pSpeed 0 or 3.
    int GetOnePack(unsigned char* pDst, int* pSpeed);
    // The idle pause of a polling reader: returns as soon as bytes arrive, at
    // the latest after nMs; a port that cannot wait sleeps nMs on the program
    // clock. 1 bytes wait, 0 none came, -1 the port failed or hung up (a port
    // that hung up returns at once: the caller then asks HungUp()).
    int WaitForData(int nMs);
    // 1 when the open port hung up for good and nothing is left to read in
    // it (the adapter was unplugged): a reader then ends instead of polling a
    // dead port until its silence limit.
    int HungUp();
    // One HL record (5 or 6 bytes) from the ring within 20 ms, or -1.
    int ReadHLCom(unsigned char* pDst, int nLen);
    // As ReadHLCom, waiting at most nWaitMs for the record (the reader thread
    // wakes the wait when bytes come).
    int ReadHLComWait(unsigned char* pDst, int nLen, int nWaitMs);

    // All bytes in one write; 1 when every byte went out, else 0.
    int WriteCom(const unsigned char* pBuf, int n);
    // The bytes one at a time; 1 when all went out, 0 at the first failure.
    int WriteComByte(const unsigned char* pBuf, int n);

    // The ring reader thread's body (argument: the COMDevice).
    static unsigned ReadHLThread(void* pArg);

    // Unread bytes of the linear buffer or the ring (tests, logs).
    int Unread() const;
    int Baud() const { return m_nBaud; }

    int m_nStartPos;
    int m_nEndPos;

private:
    int OpenPort(const char* szPath, int nBaud, const char* szFn);
    int FillFromPort(int nMax);  // non-blocking: what the port holds, at most nMax
    void Compact();
    void Take(unsigned char* pDst, int n);
    void SkipAckFrames();
    int GetDataImpl(unsigned char* pDst, int n, int nTimeoutSec, bool bSkipAck, const char* szFn);
    void RingAppend(const unsigned char* p, int n);

    std::atomic<int> m_hCom;
    std::thread m_cReader;
    std::atomic<int> m_nRunFlag;
    std::atomic<int> m_nUnread;  // ring mode
    mutable std::mutex m_cRingLock;
    std::condition_variable m_cvRing;  // signalled when the reader thread appended bytes
    int m_nBaud;
    int m_nDataBits;
    char m_cStopBits;
    char m_cParity;
    int m_nLastErr;
    int m_nWake;  // wakes the ring reader's wait when the port closes
    unsigned char m_acBuf[COM_BUF_SIZE];
};

// Hex text of at most the first 65 bytes ("%02X " each) in a buffer of the
// calling thread; nullptr for no bytes.
const char* ByteArrayToHexStr(const unsigned char* pBuf, int n);
// Absolute milliseconds between now and t on the program clock; 0 for t < 0.
int GetElapsedMs(int t);
// Milliseconds left until nAfterMs have passed since t on the program clock,
// between 1 and nCap: how long a read thread may wait for bytes before one of
// its time limits is due.
int COM_WaitBefore(int t, int nAfterMs, int nCap);
// b * x / a in single precision, truncated; 0 when a is 0.
int ScaleByRatio(float x, float a, int b);
float GetFloatOrZero(const float* p);

// The device path of a COM number: 1..40 /dev/ttyUSB(n-1), 41..70
// /dev/ttyACM(n-41), 71..100 the (n-71)th port of TOUCHHUB_EXTRA_SERIAL;
// empty for 0 and numbers with no port. -1 for a negative number or no output, else 0.
int COM_MakePortPath(int nPort, char* szOut);
// The path of valid board port i (0..7) of g_com_nValidWBCom; the COM number,
// or -1 for a bad index or no output.
int COM_GetValidPortPath(int i, char* szOut);
