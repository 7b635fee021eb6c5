#pragma once
// IR touch frames on USB (vendor 04d8), reached by interrupt transfers
// through the interrupt library's four calls (usb_open, usb_interrupt_read,
// usb_interrupt_write, usb_close), built in on the platform's USB backend.
//
// Commands are 4-byte reports, host to frame:
//   cmd FF FF cmd-2      10 Detect, 15 Stop, 16 Start, 17 GetVer
//   18 v 00 v+18         response rate (v 1..254)  -> FF D8 v
//   19 v 00 v+19         equable rate (v 1..100)   -> FF D9 v
// Answers are 8-byte reports:
//   Detect  FF 10|D0 20 xh xl yh yl ..   x count = xh*256+xl, y count = yh*256+yl
//   Stop    FF 15|95|D5 20 ..
//   Start   FF 16|96|D6 20 ..
//   GetVer  FF 17|97|D7 s1 s2 v v v v    subType = s1*256+s2, firmware bytes = bytes 2..7
// Each command waits up to 1000 ms for its answer, reading report after report.
//
// Point reports, 8 bytes, the serial IR frame's 8-byte packet:
//   [0] FF  [1] mode/flags | x bits 7-8 <<2 | y bits 7-8  [2] x low  [3,4] L1 L2
//   [5] y low  [6,7] M1 M2 (keys: key bits, pen-tray bits)
//   xr = [2] + bits 2-3 of [1] * 128, yr = [5] + bits 0-1 of [1] * 128;
//   xa, xb, ya, yb: sub-unit positions from the light levels (as on serial frames).
// Sub-type 0x2202 (IRUSB_PressXYPos8), by byte 1:
//   00..3F point: x = xa when bit 5 is set, else xr; y = ya when bit 4 is set, else yr;
//          bytes 2 and 5 both 80: no touch (0), else point (1)
//   40..7F absolute point xr, yr (8)     80..BF ignored (6)     C0..FF keys and pen tray (5)
// Every other sub-type (IRUSB_PressXYPos), by the high nibble of byte 1:
//   0..A as the serial table (0 xr yr, 1 xr ya, 2 xr yb, 3 absolute xr yr, 4 xa yr, 5 xa ya,
//        6 xa yb, 8 xb yr, 9 xb ya, A xb yb): point (1), absolute (8), no touch (3) when
//        bytes 2 and 5 are both 80; mode 7 gives xr, yr as kind 6
//   B..E ignored (10)      F keys and pen tray (5)
// A report whose byte 0 is not FF is refused (-1).
//
// The read thread reads one report at a time, waiting at most 20 ms; a frame
// that sends nothing for 6000 ms is stopped and disconnected, and more than
// 500 empty or bad reads in a row end the thread as well.
#include "pipeline/ConnectPool.h"
#include "platform/UsbBackend.h"

#include <atomic>
#include <memory>

// The commands of the frame.
enum { IRUSB_CMD_DETECT = 0x10, IRUSB_CMD_STOP = 0x15, IRUSB_CMD_START = 0x16, IRUSB_CMD_GETVER = 0x17 };
// The vendor id usb_open looks for.
#define IRUSB_VENDOR_ID 0x04d8
// Longest wait of one read of the read thread and the commands.
#define IRUSB_READ_WAIT_MS 20
// Longest wait of the read thread for its next report: a stop or a rate
// request is seen within it (the interrupt library's read cannot be woken).
#define IRUSB_IDLE_WAIT_MS 250

// The frame's scan counts from its last Detect answer.
extern std::atomic<int> g_nIRUSBReadXCount;
extern std::atomic<int> g_nIRUSBReadYCount;

// The interrupt library's object: the four calls and the commands on top.
// How long the read thread waits for its next report, nSinceDataMs after the
// last one: until a pen down with no report since its point is due for
// release (40 ms), until the silence limit (6000 ms), and at most
// IRUSB_IDLE_WAIT_MS; never below 1.
int IRUSB_NextWaitMs(bool bPenDown, int nSinceDataMs);

class USBDevice {
public:
    USBDevice() = default;
    ~USBDevice();
    USBDevice(const USBDevice&) = delete;
    USBDevice& operator=(const USBDevice&) = delete;

    // 1 opened; 0 no frame could be opened; -1 the USB backend could not list devices.
    int OpenUSB(const char* szName);
    // Closes the frame (500 ms pause after an open one); 1.
    int CloseUSB();
    int IsOpenUSB() const { return m_bOpen; }
    // Writes one 4-byte command report; 0 written, 1 otherwise.
    int SendCmd(int nCmd);
    // 0 when the good answer came within 1000 ms, else 1.
    int CMD_Detect();
    int CMD_Stop();
    int CMD_Start();
    int CMD_GetVer(CONNECTINFO* pCi);
    // The library's read and write results.
    int Read(unsigned char* pBuf, int nLen);
    // The read thread's wait for its next report: up to nWaitMs. Bytes read,
    // 0 when nothing came within the wait, -1 on an error or a gone frame.
    int ReadIdle(unsigned char* pBuf, int nLen, int nWaitMs);
    int Write(unsigned char* pBuf, int nLen);

    // The library's four calls. usb_open takes the first vendor-04d8 device
    // whose first interface has an interrupt IN and an interrupt OUT endpoint;
    // one a kernel driver holds is skipped (and logged). 0 opened.
    int usb_open();
    // Bytes read, -1 when nothing came within 20 ms (or on an error).
    int usb_interrupt_read(char* pBuffer, int nLength);
    // Bytes written, 0 on failure.
    int usb_interrupt_write(char* pBuffer, int nLength);
    int usb_close();

private:
    int Command(int nCmd, const char* szName, CONNECTINFO* pCi);
    std::unique_ptr<IPlatUsbHandle> m_pHandle;
    int m_bOpen = 0;
    int m_hDevice = -1;
};

// Checks one report against the good answer of a command (0x10, 0x15, 0x16,
// 0x17): 0 when it is that answer, 1 otherwise. A Detect answer stores its
// counts in g_nIRUSBReadXCount/YCount, a GetVer answer fills subType and the
// firmware bytes of pCi (may be null).
int IRUSB_CheckAnswer(int nCmd, const unsigned char* p, int nLen, CONNECTINFO* pCi);
// The 4-byte command report of a command; 0, or -1 for an unknown command.
int IRUSB_MakeCmd(int nCmd, unsigned char out[4]);
// The decoders: results as in the table above; x and y in frame units.
int IRUSB_PressXYPos8(const unsigned char* p, int nLen, float* pX, float* pY, int* pKey);
int IRUSB_PressXYPos(const unsigned char* p, int nLen, float* pX, float* pY, int* pKey);
// The decoder a frame of this sub-type takes.
int IRUSB_DecodeReport(int subType, const unsigned char* p, int nLen, float* pX, float* pY, int* pKey);
// Forgets the pen-tray bytes the decoders saw last.
void IRUSB_ResetDecoders();

// Family scan of USB index n: 0 connected (or pool full at registration), 1 otherwise.
int IRUSB_Scan(int n);
int IRUSB_HandShake(USBDevice* pUsb, CONNECTINFO* pCi);
// mode 1 response rate (1..254), 0 equable rate (1..100); 0 when echoed, 1 otherwise.
int IRUSB_SetParamRate(USBDevice* pUsb, int nMode, int nValue);
unsigned IRUSB_ThreadFn(void* pArg);
