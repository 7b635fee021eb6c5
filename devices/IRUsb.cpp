/*
 * Runs a touch frame on USB interrupt transfers, from finding it to turning its 8-byte reports
 * into cursor, pen-tray and pen-left events. USBDEV_Scan leads to IRUSB_Scan, which opens the
 * frame, shakes hands, closes it, registers the board and starts IRUSB_ThreadFn; the thread opens
 * the frame again with its own USBDevice. Commands are sent and then polled for until
 * IRUSB_CheckAnswer accepts a report, and the subType taken from the GetVer answer later selects
 * the decoder for the touch reports. The axis counts and the last pen-tray bytes are globals,
 * shared by every USBDevice object. The thread starts with the frame already sending, so the
 * handshake has to come first and end with Start.
 */
#include "devices/IRUsb.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/BoardThreads.h"
#include "devices/COMDevice.h"
#include "devices/DevTap.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "devices/IRCom.h"
#include "pipeline/PubUtil.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

std::atomic<int> g_nIRUSBReadXCount{0};
std::atomic<int> g_nIRUSBReadYCount{0};

namespace {
// The pen-tray byte each decoder saw last: a tray flag is reported only when it changes.
std::atomic<int> g_nIRUSBTray8{0};
std::atomic<int> g_nIRUSBTray{0};

const int kCommandWaitMs = 1000;   // a command's answer
const int kWriteWaitMs = 1000;     // one command report
const int kSilenceEndMs = 6000;    // no report at all: the frame is stopped
const int kReleaseMs = 40;         // no report since a point: its pen goes (a lift the frame never sent)
const int kMaxErrors = 500;        // empty or bad reads in a row

// Asked between the handshake steps, so that a scan being stopped does not sit through the
// remaining commands, each of which can wait a full second for its answer.
bool ScanStopping() { return g_com_nDeviceScanStatus.load() == 2; }

// Key bits (bit 0 gives 1, bit 1 2, bit 3 3, bit 2 4, bit 4 5; the last match
// wins), else the pen-tray bits (bit 3 gives 10, bit 2 11, bit 1 12, bit 0 13)
// when the tray byte changed since the decoder's last keys report.
int KeysAndTray(const unsigned char* p, std::atomic<int>& lastTray) {
    const int keys = p[6], tray = p[7];
    // The exchange runs before the keys are looked at, so a tray change that arrives together with
    // a key is used up by that report. With last tray 0, keys 01 and tray 08 give 1; the next
    // report with keys 00 and tray 08 gives 0.
    const bool changed = lastTray.exchange(tray) != tray;
    int f = 0;
    if (keys & 0x01) f = 1;
    if (keys & 0x02) f = 2;
    if (keys & 0x08) f = 3;
    if (keys & 0x04) f = 4;
    if (keys & 0x10) f = 5;
    if (f || !changed) return f;
    // As with the keys the last match wins: a tray byte changing to 09 gives 13, not 10. A change
    // to 00 gives 0, so only set bits are reported.
    if (tray & 0x08) f = 10;
    if (tray & 0x04) f = 11;
    if (tray & 0x02) f = 12;
    if (tray & 0x01) f = 13;
    return f;
}

// Positions of an 8-byte report: raw and from the light levels.
struct IRPOS {
    float xr, yr, xa, xb, ya, yb;
};
// v and w spread what the two levels lack to 256 evenly, so the weights L1 + v and L2 + v add up
// to 256. That makes xa = xr + (L1 + v) / 256 and xb = xa + 0.5, likewise for y. Example: byte 1 =
// 04, byte 2 = 10, L1 = 100, L2 = 60 give xr = 138, v = 48, xa = 138 + 148 / 256 = 138.578 and xb
// = 139.078. Equal levels put xa at xr + 0.5.
IRPOS Positions(const unsigned char* p) {
    IRPOS q;
    q.xr = p[2] + ((p[1] >> 2) & 3) * 128.0f;
    q.yr = p[5] + (p[1] & 3) * 128.0f;
    const float L1 = p[3], L2 = p[4], M1 = p[6], M2 = p[7];
    const float v = (256 - L1 - L2) / 2, w = (256 - M1 - M2) / 2;
    q.xa = (L1 + v) * (q.xr + 1) / 256 + (L2 + v) * q.xr / 256;
    q.xb = (L2 + v) * (q.xr + 0.5f) / 256 + (L1 + v) * (q.xr + 1.5f) / 256;
    q.ya = (M1 + w) * (q.yr + 1) / 256 + (M2 + w) * q.yr / 256;
    q.yb = (M2 + w) * (q.yr + 0.5f) / 256 + (M1 + w) * (q.yr + 1.5f) / 256;
    return q;
}

const char* CmdName(int nCmd) {
    switch (nCmd) {
    case IRUSB_CMD_DETECT: return "USBDevice::CMD_Detect";
    case IRUSB_CMD_STOP: return "USBDevice::CMD_Stop";
    case IRUSB_CMD_START: return "USBDevice::CMD_Start";
    case IRUSB_CMD_GETVER: return "USBDevice::CMD_GetVer";
    default: return "USBDevice::SendCmd";
    }
}

// The pen a pen-tray flag lifts from the tray: 13 pen 4 .. 10 pen 1, else 0.
int TrayPen(int flag) {
    switch (flag) {
    case 13: return 4;
    case 12: return 3;
    case 11: return 2;
    case 10: return 1;
    default: return 0;
    }
}
}  // namespace

// ---------------------------------------------------------------- answers and decoders

int IRUSB_MakeCmd(int nCmd, unsigned char out[4]) {
    // Refuses any other code before out is touched, so on -1 the caller's buffer still holds
    // whatever it held before.
    if (nCmd != IRUSB_CMD_DETECT && nCmd != IRUSB_CMD_STOP && nCmd != IRUSB_CMD_START && nCmd != IRUSB_CMD_GETVER)
        return -1;
    out[0] = static_cast<unsigned char>(nCmd);
    out[1] = 0xFF;
    out[2] = 0xFF;
    // The last byte is the sum of the first three, cut to 8 bits: 10 + FF + FF = 20E hex, so
    // Detect ends in 0E. IRUSB_SetParamRate closes its reports by the same rule.
    out[3] = static_cast<unsigned char>(nCmd - 2);
    return 0;
}

// Checking has side effects: a good Detect or GetVer answer is stored at once, while a refused
// report changes nothing. Three bytes are enough for Stop and Start; the other two ask for more
// because they read further into the report.
int IRUSB_CheckAnswer(int nCmd, const unsigned char* p, int nLen, CONNECTINFO* pCi) {
    if (!p || nLen < 3 || p[0] != 0xFF) return 1;
    switch (nCmd) {
    case IRUSB_CMD_DETECT:
        if (nLen < 7 || (p[1] != 0x10 && p[1] != 0xD0) || p[2] != 0x20) return 1;
        // High byte first: 01 40 gives 1 * 256 + 64 = 320.
        g_nIRUSBReadXCount = p[3] * 256 + p[4];
        g_nIRUSBReadYCount = p[5] * 256 + p[6];
        return 0;
    case IRUSB_CMD_STOP:
        return (p[1] == 0x15 || p[1] == 0x95 || p[1] == 0xD5) && p[2] == 0x20 ? 0 : 1;
    case IRUSB_CMD_START:
        return (p[1] == 0x16 || p[1] == 0x96 || p[1] == 0xD6) && p[2] == 0x20 ? 0 : 1;
    case IRUSB_CMD_GETVER:
        if (nLen < 8 || (p[1] != 0x17 && p[1] != 0x97 && p[1] != 0xD7)) return 1;
        if (pCi) {
            // Bytes 22 02 give 2202 hex, the one value that selects IRUSB_PressXYPos8. The same
            // two bytes also become the first two firmware bytes, since the copy starts at byte 2
            // as well.
            pCi->subType = p[2] * 256 + p[3];
            for (int i = 0; i < 6; ++i) pCi->firmwareVersion[i] = p[2 + i];
        }
        return 0;
    default: return 1;
    }
}

// The ranges of byte 1 are tested from the top down, so each test needs only its lower bound. A
// keys report leaves *pX and *pY untouched, so the caller has to preset them.
int IRUSB_PressXYPos8(const unsigned char* p, int nLen, float* pX, float* pY, int* pKey) {
    if (!p || nLen < 8 || !pX || !pY || !pKey || p[0] != 0xFF) return -1;
    *pKey = 0;
    const int b1 = p[1];
    if (b1 >= 0xC0) {
        *pKey = KeysAndTray(p, g_nIRUSBTray8);
        return 5;
    }
    if (b1 >= 0x80) {  // carries no position: the kind-6 point is handed on at 0, 0
        *pX = 0;
        *pY = 0;
        return 6;
    }
    // From here on byte 1 is below 80 and the position bytes count. Byte 1 = 25, for example, has
    // bit 5 set and bit 4 clear: x comes from the light levels (xa), y stays raw (yr), and both
    // get 128 added from the low four bits.
    const IRPOS q = Positions(p);
    if (b1 >= 0x40) {
        *pX = q.xr;
        *pY = q.yr;
        return 8;
    }
    *pX = (b1 & 0x20) ? q.xa : q.xr;
    *pY = (b1 & 0x10) ? q.ya : q.yr;
    // x and y are written even when the answer is no touch, so the caller must go by the result
    // and not by the coordinates.
    return (p[2] == 0x80 && p[5] == 0x80) ? 0 : 1;
}

int IRUSB_PressXYPos(const unsigned char* p, int nLen, float* pX, float* pY, int* pKey) {
    if (!p || nLen < 8 || !pX || !pY || !pKey || p[0] != 0xFF) return -1;
    *pKey = 0;
    const int mode = p[1] >> 4;
    if (mode == 0xF) {
        *pKey = KeysAndTray(p, g_nIRUSBTray);
        return 5;
    }
    // Leaves before any position is worked out; *pX and *pY keep the caller's values, as they do
    // for a keys report.
    if (mode >= 0xB) return 10;
    const IRPOS q = Positions(p);
    if (mode == 0x7) {
        *pX = q.xr;
        *pY = q.yr;
        return 6;
    }
    switch (mode) {
    case 0x0: *pX = q.xr; *pY = q.yr; break;
    case 0x1: *pX = q.xr; *pY = q.ya; break;
    case 0x2: *pX = q.xr; *pY = q.yb; break;
    case 0x3: *pX = q.xr; *pY = q.yr; break;
    case 0x4: *pX = q.xa; *pY = q.yr; break;
    case 0x5: *pX = q.xa; *pY = q.ya; break;
    case 0x6: *pX = q.xa; *pY = q.yb; break;
    case 0x8: *pX = q.xb; *pY = q.yr; break;
    case 0x9: *pX = q.xb; *pY = q.ya; break;
    default:  *pX = q.xb; *pY = q.yb; break;  // 0xA
    }
    // Tested before the absolute mode, so a mode 3 report with both bytes at 80 is no touch here,
    // whereas IRUSB_PressXYPos8 returns its absolute points before that test. Mode 7 has already
    // returned and is not affected.
    if (p[2] == 0x80 && p[5] == 0x80) return 3;
    return mode == 0x3 ? 8 : 1;
}

// Each decoder compares against its own stored tray byte, so reports of one frame must keep going
// through the same decoder for tray changes to be seen correctly.
int IRUSB_DecodeReport(int subType, const unsigned char* p, int nLen, float* pX, float* pY, int* pKey) {
    return subType == 0x2202 ? IRUSB_PressXYPos8(p, nLen, pX, pY, pKey) : IRUSB_PressXYPos(p, nLen, pX, pY, pKey);
}

// After this the first keys report with a nonzero tray byte counts as a change, and one with tray
// byte 0 does not.
void IRUSB_ResetDecoders() {
    g_nIRUSBTray8 = 0;
    g_nIRUSBTray = 0;
}

// ---------------------------------------------------------------- the interrupt library

USBDevice::~USBDevice() {
    // Releases the handle directly, without the 500 ms pause that CloseUSB makes.
    if (m_pHandle) usb_close();
}

// Walks the device list and keeps the first frame that opens; one that fails is logged and passed
// over. -2 means the list itself could not be read, -1 that no entry matched or none could be
// opened. OpenUSB turns these into -1 and 0.
int USBDevice::usb_open() {
    const char* fn = "USBDevice::usb_open";
    std::vector<PLATUSBDEVICE> v;
    if (Plat_Usb().Enumerate(v) < 0) {
        DebugLog(LOG_COM, fn, 3, "USB device list failed");
        return -2;
    }
    for (const PLATUSBDEVICE& d : v) {
        if (d.vid != IRUSB_VENDOR_ID || !d.epIntIn || !d.epIntOut) continue;
        int err = 0;
        std::string driver;
        std::unique_ptr<IPlatUsbHandle> h = Plat_Usb().Open(d, &err, &driver);
        if (!h) {
            if (err == EBUSY)
                DebugLog(LOG_COM, fn, 3, "%s skipped: interface %d is held by driver (%s)", d.path.c_str(), d.iface,
                         driver.c_str());
            else
                DebugLog(LOG_COM, fn, 3, "%s open failed (%d)(%s)", d.path.c_str(), err, strerror(err));
            continue;
        }
        DebugLog(LOG_COM, fn, 6, "%s opened, interrupt in %02x, out %02x", d.path.c_str(), d.epIntIn, d.epIntOut);
        m_pHandle = std::move(h);
        m_hDevice = 1;
        return 0;
    }
    return -1;
}

int USBDevice::usb_interrupt_read(char* pBuffer, int nLength) {
    if (!m_pHandle || !pBuffer || nLength < 1) return -1;
    const int r = m_pHandle->InterruptRead(reinterpret_cast<uint8_t*>(pBuffer), nLength, IRUSB_READ_WAIT_MS);
    // A wait that ran out and an error both come back as -1 here. The read thread needs to tell
    // them apart and therefore uses ReadIdle.
    return r > 0 ? r : -1;
}

int USBDevice::usb_interrupt_write(char* pBuffer, int nLength) {
    if (!m_pHandle || !pBuffer || nLength < 1) return 0;
    const int r = m_pHandle->InterruptWrite(reinterpret_cast<const uint8_t*>(pBuffer), nLength, kWriteWaitMs);
    return r > 0 ? r : 0;
}

int USBDevice::usb_close() {
    m_pHandle.reset();
    m_hDevice = -1;
    return 0;
}

int USBDevice::OpenUSB(const char* szName) {
    const char* fn = "USBDevice::OpenUSB";
    // Drops a handle this object may still hold before a new one is taken. An object that was open
    // pays the closing pause here; a fresh one does not.
    CloseUSB();
    DebugLog(LOG_COM, fn, 7, "open (%s)", szName ? szName : "");
    const int r = usb_open();
    DebugLog(LOG_COM, fn, 6, "open 04d8 return (%d)", r);
    // The results are shifted for the callers: -2 becomes -1, any other failure becomes 0, and
    // only success sets m_bOpen, which SendCmd requires.
    if (r == -2) return -1;
    if (r != 0) return 0;
    m_bOpen = 1;
    return 1;
}

int USBDevice::CloseUSB() {
    // The pause is tied to m_bOpen, so closing twice or closing after a failed open costs no time.
    // The error paths rely on this and call CloseUSB without checking first.
    if (m_bOpen) {
        usb_close();
        Pub_Sleep(500);
    }
    m_pHandle.reset();
    m_hDevice = -1;
    m_bOpen = 0;
    return 1;
}

int USBDevice::Read(unsigned char* pBuf, int nLen) { return usb_interrupt_read(reinterpret_cast<char*>(pBuf), nLen); }

int IRUSB_NextWaitMs(bool bPenDown, int nSinceDataMs) {
    int wait = IRUSB_IDLE_WAIT_MS;
    // Each limit can only shorten the wait. Pen down 15 ms after the last report gives 40 - 15 =
    // 25; pen up after 100 ms gives the full 250; pen up after 5900 ms gives 100. An overdue
    // release, 45 ms for instance, would give -5 and is raised to 1.
    if (bPenDown) wait = std::min(wait, kReleaseMs - nSinceDataMs);
    wait = std::min(wait, kSilenceEndMs - nSinceDataMs);
    return std::max(wait, 1);
}

int USBDevice::ReadIdle(unsigned char* pBuf, int nLen, int nWaitMs) {
    if (!m_pHandle || !pBuf || nLen < 1) return -1;
    const int r = m_pHandle->InterruptRead(pBuf, nLen, nWaitMs > 0 ? nWaitMs : 1);
    return r < 0 ? -1 : r;
}

int USBDevice::Write(unsigned char* pBuf, int nLen) {
    return usb_interrupt_write(reinterpret_cast<char*>(pBuf), nLen);
}

int USBDevice::SendCmd(int nCmd) {
    unsigned char c[4];
    if (IRUSB_MakeCmd(nCmd, c) != 0) {
        DebugLog(LOG_COM, "USBDevice::SendCmd", 3, "[USBDevice::SendCmd]invalid parameter.");
        return 1;
    }
    if (!IsOpenUSB()) {
        DebugLog(LOG_COM, "USBDevice::SendCmd", 3, "[USBDevice::SendCmd]IsOpenUSB failed");
        return 1;
    }
    const int r = Write(c, 4);
    // A partly written command counts as failed, since the frame needs the whole 4-byte report.
    if (r != 4) {
        DebugLog(LOG_COM, "USBDevice::SendCmd", 3, "[USBDevice::SendCmd]write failed, get (%d)", r);
        return 1;
    }
    return 0;
}

// Sends once and then reads until the matching answer arrives or the time is up. Reports that do
// not match, such as touch points still under way, are read and dropped. The time is checked
// before each read, so the last read can run a little past the limit.
int USBDevice::Command(int nCmd, const char* szName, CONNECTINFO* pCi) {
    if (SendCmd(nCmd) != 0) {
        DebugLog(LOG_COM, szName, 3, "[%s]send cmd failed.", szName);
        return 1;
    }
    const int start = Pub_GetTickMs();
    while (GetElapsedMs(start) < kCommandWaitMs) {
        unsigned char a[8] = {0};
        const int n = Read(a, 8);
        if (n <= 0) {
            Pub_Sleep(1);  // a gone frame answers at once: no busy loop
            continue;
        }
        DebugLog(LOG_COM, szName, 7, "[%s]from device read(%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x) %d bytes", szName, a[0],
                 a[1], a[2], a[3], a[4], a[5], a[6], a[7], n);
        if (IRUSB_CheckAnswer(nCmd, a, n, pCi) == 0) return 0;
    }
    DebugLog(LOG_COM, szName, 3, "[%s]waiting too long, give in to it.", szName);
    return 1;
}

int USBDevice::CMD_Detect() { return Command(IRUSB_CMD_DETECT, CmdName(IRUSB_CMD_DETECT), nullptr); }
int USBDevice::CMD_Stop() { return Command(IRUSB_CMD_STOP, CmdName(IRUSB_CMD_STOP), nullptr); }
int USBDevice::CMD_Start() { return Command(IRUSB_CMD_START, CmdName(IRUSB_CMD_START), nullptr); }
int USBDevice::CMD_GetVer(CONNECTINFO* pCi) {
    CONNECTINFO scratch;
    memset(&scratch, 0, sizeof(scratch));
    return Command(IRUSB_CMD_GETVER, CmdName(IRUSB_CMD_GETVER), pCi ? pCi : &scratch);
}

// ---------------------------------------------------------------- handshake, rates, scan

int IRUSB_HandShake(USBDevice* pUsb, CONNECTINFO* pCi) {
    // The order matters: Stop comes first so that touch reports do not crowd out the answers,
    // GetVer fills the subType the decoder choice depends on, and Start comes last to set the
    // frame sending again. On success the device stays open for the caller to close; once the
    // steps have begun, a failure closes it here.
    const char* fn = "IRUSB_HandShake";
    if (!pUsb || !pCi) return 1;
    DebugLog(LOG_COM, fn, 6, "Begin!");
    auto fail = [&](const char* what) {
        if (what) DebugLog(LOG_COM, fn, 3, "%s", what);
        pUsb->CloseUSB();
        return 1;
    };
    // each step is tried twice, 25 ms apart; a scan being stopped gives up
    auto step = [&](const std::function<int()>& cmd) {
        if (ScanStopping()) return 1;
        if (cmd() == 0) return 0;
        Pub_Sleep(25);
        return ScanStopping() ? 1 : cmd();
    };
    if (ScanStopping()) return fail(nullptr);
    // Written out instead of using step, so that the first failure is logged before the retry.
    if (pUsb->CMD_Stop() != 0) {
        DebugLog(LOG_COM, fn, 3, "CMD_Stop Error!");
        Pub_Sleep(25);
        if (ScanStopping() || pUsb->CMD_Stop() != 0) return fail(nullptr);
    }
    DebugLog(LOG_COM, fn, 6, "CMD_Stop OK!");
    Pub_Sleep(25);
    if (step([&] { return pUsb->CMD_GetVer(pCi); }) != 0) return fail("CMD_GetVer Error!");
    DebugLog(LOG_COM, fn, 6, "CMD_GetVer OK!");
    Pub_Sleep(25);
    if (step([&] { return pUsb->CMD_Detect(); }) != 0) return fail("CMD_Detect Error.");
    DebugLog(LOG_COM, fn, 6, "CMD_Detect OK!");
    Pub_Sleep(25);
    if (step([&] { return pUsb->CMD_Start(); }) != 0) return fail("CMD_Start Error.");
    DebugLog(LOG_COM, fn, 6, "CMD_Start OK!");
    Pub_Sleep(25);
    DebugLog(LOG_COM, fn, 6, "End.");
    return 0;
}

int IRUSB_SetParamRate(USBDevice* pUsb, int nMode, int nValue) {
    const char* fn = "IRUSB_SetParamRate";
    // The mode decides limit, name and command code together; any mode other than 1 is handled as
    // the equable rate.
    const int limit = nMode == 1 ? 254 : 100;
    const char* name = nMode == 1 ? "response rate" : "equable rate";
    // a rate of 0 is not sent: the frame takes no such value
    if (!pUsb || nValue < 1 || nValue > limit) {
        DebugLog(LOG_COM, fn, 3, "invalid %s (%d)", name, nValue);
        return 1;
    }
    const unsigned char op = nMode == 1 ? 0x18 : 0x19;
    // Response rate 100 goes out as 18 64 00 7C, since 18 + 64 = 7C hex; a sum above FF keeps its
    // low byte. The matching echo is FF D8 64, the code with its two top bits set followed by the
    // value.
    unsigned char c[4] = {op, static_cast<unsigned char>(nValue), 0x00, static_cast<unsigned char>((op + nValue) & 0xFF)};
    // A failed write is only logged; the read below decides the result.
    if (pUsb->Write(c, 4) != 4) DebugLog(LOG_COM, fn, 3, "write %s failed", name);
    Pub_Sleep(25);
    unsigned char a[8] = {0};
    const int n = pUsb->Read(a, 8);
    if (n < 3) {
        DebugLog(LOG_COM, fn, 3, "read %s failed", name);
        return 1;
    }
    if (a[0] == 0xFF && a[1] == (op | 0xC0) && a[2] == nValue) {
        DebugLog(LOG_COM, fn, 6, "set %s success", name);
        return 0;
    }
    DebugLog(LOG_COM, fn, 3, "get (%s)", ByteArrayToHexStr(a, n < 8 ? n : 8));
    return 1;
}

int IRUSB_Scan(int n) {
    const char* fn = "IRUSB_Scan";
    // Checked before the device is opened, so a full pool costs neither a handshake nor the
    // closing pause.
    if (g_cPool.m_nTotalNum >= g_nTotalConnectNum) {
        DebugLog(LOG_COM, fn, 6, "reach max connect num [%d]", g_cPool.m_nTotalNum);
        return 1;
    }
    char name[64];
    snprintf(name, sizeof(name), "/dev/vxowb-usb%d", n);
    USBDevice usb;
    const int r = usb.OpenUSB(name);
    if (r != 1) {
        // no frame (0) or no device list (-1): nothing to shake hands with
        DebugLog(LOG_COM, fn, r < 0 ? 3 : 7, "Open USB %s failled with errno(%d)(%s)!", name, r < 0 ? EIO : ENODEV,
                 strerror(r < 0 ? EIO : ENODEV));
        usb.CloseUSB();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "OpenUSB(%s) OK", name);
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    if (IRUSB_HandShake(&usb, &ci) != 0) {
        DebugLog(LOG_COM, fn, 3, "IRUSB_HandShake failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "IRUSB_HandShake OK");
    // The read thread opens the frame with its own object, so this one has to let go first. No
    // Stop is sent here: the thread sends no Start and depends on the one that ended the
    // handshake.
    usb.CloseUSB();
    // The number under which the pool knows this board; USBDEV_Scan looks up the same base value
    // to see whether index 0 is already connected.
    ci.comNo = COMNO_USB_BASE + n;
    ci.baudrate = 0;
    ci.boardType = 0;
    ci.connectType = CONN_USB;
    ci.calibrateFlag = 1;
    ci.nRange = 256;
    ci.CalibratePoints = 50;
    ci.CalibrateOffset = 500;
    ci.CalibrateJump = 3200;
    ci.hDevice = 1;
    ci.nStatus = 0;
    ci.FlashUsedTimes = -1;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", name);
    HOTKEYINFO hi;
    memset(&hi, 0, sizeof(hi));
    FREQINFO fi;
    memset(&fi, 0, sizeof(fi));
    IR_SetHotkeyInfo(&ci, &hi);
    IR_SetSnInfo(&ci, &hi);
    // Nothing was registered in this case, so there is nothing to undo and no thread to start.
    // Past this point each failure has to take the board out again with Dev_BoardDisconnected.
    if (Dev_BoardConnected(ci, hi, fi) != 0) return 0;
    const int seq = g_cPool.GetSeqByComNo(ci.comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, fn, 3, "connect pool get invalid number(%d)", seq);
        return 1;
    }
    // -1 means no request is waiting. Both slots are cleared before the thread starts, otherwise a
    // value left from an earlier board in the same place would be sent to this frame.
    g_anIRResponseRateReq[seq] = -1;
    g_anIREquableRateReq[seq] = -1;
    if (Dev_StartBoardThread(seq, IRUSB_ThreadFn) != 0) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, fn, 3, "IRUSB_ThreadFn create failed");
        return 1;
    }
    return 0;
}

// -1 is returned only when the scan is stopping or the pool is full; finding no frame still
// returns 0.
int USBDEV_Scan() {
    if (g_com_nDeviceScanStatus.load() == 2 || DeviceScan_PoolFull()) return -1;
    // only USB interrupt device 0 is scanned
    if (g_cPool.GetSeqByComNo(COMNO_USB_BASE) >= 0) return 0;
    if (IRUSB_Scan(0) == 0) DeviceScan_Remember(0, CONN_USB, 0, -1);
    return 0;
}

// ---------------------------------------------------------------- read thread

unsigned IRUSB_ThreadFn(void* pArg) {
    const char* fn = "IRUSB_ThreadFn";
    CONNECTINFO* ci = static_cast<CONNECTINFO*>(pArg);
    const int seq = Dev_SeqOfConnectInfo(ci);
    if (seq < 0) return 1;
    // Copied up front because both values are still used after Dev_BoardDisconnected has been
    // called for this board.
    const int comNo = ci->comNo;
    const int subType = ci->subType;
    DebugLog(LOG_COM, fn, 6, "Begin");
    Pub_Sleep(25);
    USBDevice usb;
    if (usb.OpenUSB(ci->sDeviceName) != 1) {
        DebugLog(LOG_COM, fn, 3, "[%d]openUSB(%s) failed.", comNo, ci->sDeviceName);
        Pub_Sleep(25);
        usb.CloseUSB();
        // The same order as at the normal end: device closed, state set to ended, board
        // disconnected, and the thread's place released last.
        __atomic_store_n(&ci->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
        Dev_BoardDisconnected(comNo);
        Dev_ReleaseBoardThread(seq);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "[%d] m_Usb_OpenUSB OK( %04x )", comNo, subType);
    __atomic_store_n(&ci->nStatus, THREAD_RUNNING, __ATOMIC_RELEASE);
    // Silence is counted from here, so a frame that sends nothing at all after the start is also
    // ended at the limit.
    int lastData = Pub_GetTickMs();
    int nErr = 0, nDataCount = 0;
    int penHold = 1;  // 1: nothing left to release (no point since the last release)
    bool ratesSent = false, ended = false;
    while (__atomic_load_n(&ci->nStatus, __ATOMIC_ACQUIRE) >= THREAD_RUNNING) {
        DebugLog(LOG_COM, fn, 8, "[%d] Status nStatus = %04d,nDataCount = %04d,nErr = %04d", comNo,
                 __atomic_load_n(&ci->nStatus, __ATOMIC_ACQUIRE), nDataCount, nErr);
        // Plain silence does not get this far: reads of up to 250 ms reach the 6000 ms limit after
        // a few dozen. This limit is for unreadable reports, which renew lastData, and for a gone
        // frame whose reads fail at once, about 1 ms apart, ending the thread after roughly half a
        // second.
        if (nErr > kMaxErrors) {
            Dev_PenLeftBoard(comNo, 0, 0);
            DebugLog(LOG_COM, fn, 3, "Pub_PenLeftBoard, [%d]have no patient on so much error data.", comNo);
            ended = true;
            break;
        }
        if (!ratesSent) {
            ratesSent = true;
            if (g_stCfgIRParam.showsetmenu == 1) {
                IRUSB_SetParamRate(&usb, 1, g_stCfgIRParam.LMD);
                IRUSB_SetParamRate(&usb, 0, g_stCfgIRParam.WDD);
            }
        }
        // Taking the value and clearing the slot is one atomic step, so a request stored just
        // afterwards is kept for the next pass. Of several requests made between two passes, the
        // last one counts.
        const int resp = g_anIRResponseRateReq[seq].exchange(-1);
        const int equ = g_anIREquableRateReq[seq].exchange(-1);
        if (resp >= 0) IRUSB_SetParamRate(&usb, 1, resp);
        if (equ >= 0) IRUSB_SetParamRate(&usb, 0, equ);

        // The read waits for the next report or the next thing due: the
        // release of a pen with no report since its point, the silence limit,
        // and at the latest IRUSB_IDLE_WAIT_MS for a stop or a rate request.
        unsigned char buf[8] = {0};
        const int64_t readStart = Plat_Clock().MonotonicMs();
        const int n = usb.ReadIdle(buf, 8, IRUSB_NextWaitMs(penHold == 0, GetElapsedMs(lastData)));
        if (n <= 0) {
            // lastData is left alone, so the silence limit keeps running from the last report.
            // penHold keeps the release from being repeated on each following empty read.
            if (!penHold && GetElapsedMs(lastData) >= kReleaseMs) {
                DebugLog(LOG_COM, fn, 7, "Pub_PenLeftBoard, preTime:%d", lastData);
                Dev_PenLeftBoard(comNo, 0, 0);
                penHold = 1;
            }
            if (GetElapsedMs(lastData) >= kSilenceEndMs) {
                DebugLog(LOG_COM, fn, 3, "[%d]End(%04x), long time no data!!", comNo, subType);
                Pub_Sleep(25);
                usb.CMD_Stop();
                // Stop has just been sent, so the block after the loop must not send it again.
                ended = true;
                break;
            }
            // a gone frame fails at once: no busy loop
            if (n < 0 && Plat_Clock().MonotonicMs() - readStart < 1) Pub_Sleep(1);
            ++nErr;
            continue;
        }
        // Renewed before decoding: even a report that is then refused shows that the frame is
        // alive.
        lastData = Pub_GetTickMs();
        ++nDataCount;
        float x = 0, y = 0;
        int key = 0;
        const int r = IRUSB_DecodeReport(subType, buf, n, &x, &y, &key);
        if (r == -1) {
            DebugLog(LOG_COM, fn, 7, "[%d]IRUSB_PressXYPos8 return -1", comNo);
            ++nErr;
            continue;
        }
        DebugLog(LOG_COM, fn, 7, "[%d]IRUSB_PressXYPos8 return nPenStatus(%d)-(%s).", comNo, r,
                 ByteArrayToHexStr(buf, n < 8 ? n : 8));
        nErr = 0;
        // Set for every decoded report, not just for points, so a keys or no-touch report is also
        // followed by a release once 40 ms pass without another report.
        penHold = 0;
        if (r == 1 || r == 6 || r == 8) {
            CURSORDATA cd;
            memset(&cd, 0, sizeof(cd));
            cd.penID = 1;
            cd.penType = r;
            // Coordinates are handed on in hundredths of a frame unit, with the rest cut off:
            // 138.578 becomes 13857.
            cd.x = static_cast<int>(x * 100);
            cd.y = static_cast<int>(y * 100);
            Dev_ProcessCursorData(comNo, cd);
        } else if (r == 5) {
            DebugLog(LOG_COM, fn, 7, "pentray Pub_PenLeftBoard2222");
            Dev_PenLeftBoard(comNo, 0, 0);
            // The pen has already been released above. Tray flag 10 gives pen 1 and 13 gives pen
            // 4, while the key values 1 to 5 go on with pen 0; a keys report without news stops at
            // the release.
            if (key != 0) Dev_ProcessPentrayData(comNo, TrayPen(key), key);
        } else {
            DebugLog(LOG_COM, fn, 7, "Pub_PenLeftBoard4444");
            Dev_PenLeftBoard(comNo, 0, 0);
        }
    }
    if (!ended) {  // asked to end: the frame stops sending
        Pub_Sleep(25);
        usb.CMD_Stop();
    }
    Pub_Sleep(1);
    // The device is closed before the state says ended, so whoever sees that state finds the frame
    // already let go.
    usb.CloseUSB();
    __atomic_store_n(&ci->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
    Dev_BoardDisconnected(comNo);
    DebugLog(LOG_COM, fn, 6, "[%d] End(%04x)", comNo, subType);
    Dev_ReleaseBoardThread(seq);
    return 0;
}
