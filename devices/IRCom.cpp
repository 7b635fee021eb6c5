/*
 * Connects IR touch frames on serial ports and turns their packets into cursor, key and pen-tray
 * events. IRCOM_Scan opens the port, runs the handshake (stop, version, detect, start), closes the
 * port again, registers the board with the pool and starts IRCOM_ThreadFn, which opens the port
 * anew for reading. The handshake commands share one send-and-poll routine, while rate changes are
 * written directly. The read thread decodes with the 16-byte or 8-byte parser chosen by sub-type
 * and hands the results to the Dev_ functions. Detect counts and rate requests are atomics shared
 * by handshakes, read threads and other code.
 */
#include "devices/IRCom.h"

#include "store/DataFiles.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/BoardThreads.h"
#include "devices/DevTap.h"
#include "devices/DeviceScan.h"
#include "pipeline/PubUtil.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Written by IRCOM_Detect on a good answer and loaded by the read thread for each absolute point.
// 0 until the first detect, a value the thread must not divide by.
std::atomic<int> g_nIRDetectXCount{0};
std::atomic<int> g_nIRDetectYCount{0};
// 0 is a valid rate, so "no request" has to be -1; an entry left at 0 would be sent to the board
// as a rate.
std::atomic<int> g_anIRResponseRateReq[MAX_BOARD_NUM] = {{-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}};
std::atomic<int> g_anIREquableRateReq[MAX_BOARD_NUM] = {{-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}};

namespace {
// Pen-tray byte of the last 8-byte key packet, one value for the whole process. IRCOM_PressXYPos8
// compares against it to report a tray state when it changes.
std::atomic<int> g_nIRLastTrayByte{0};

// Sub-types whose point packets are 16 bytes long. The lookup is a linear search, so the order of
// the entries does not matter; a sub-type absent here is read as 8-byte packets.
const int k16ByteSubTypes[] = {
    0x1202, 0x1206, 0x2202, 0x4165, 0x4201, 0x4202, 0x4205, 0x4206, 0x4207, 0x4210, 0x4211, 0x4216,
    0x4226, 0x4247, 0x4290, 0x4301, 0x4302, 0x4305, 0x4310, 0x4311, 0x4312, 0x4316, 0x4320, 0x4321,
    0x4322, 0x4401, 0x4416, 0x4501, 0x4502, 0x4516, 0x4567, 0x4575, 0x4603, 0x4901, 0x4902, 0x4916,
    0x5101, 0x5142, 0x5155, 0x5201, 0x5202, 0x5205, 0x5206, 0x5207, 0x5208, 0x5209, 0x5210, 0x5211,
    0x5216, 0x5220, 0x5301, 0x5311, 0x5313, 0x5314, 0x5320, 0x5321, 0x5322, 0x5501, 0x5601, 0x5610};

// True when the device scan status is 2 or the pool is full. The handshake asks between its steps,
// because one step can take seconds.
bool StopNoticed() { return g_com_nDeviceScanStatus.load() == 2 || g_cPool.m_nTotalNum >= g_nTotalConnectNum; }

// Key bits, then (when none is set) pen-tray bits; the last matching test wins.
int KeyFlag(int keys, int tray, bool bReportTray) {
    // Bit 0x04 is tested after 0x08, so keys = 0x0C gives 4, not 3. The tray tests run from 0x08
    // down to 0x01, so tray = 0x09 gives 13.
    int f = 0;
    if (keys & 0x01) f = 1;
    if (keys & 0x02) f = 2;
    if (keys & 0x08) f = 3;
    if (keys & 0x04) f = 4;
    if (keys & 0x10) f = 5;
    // A pressed key hides the tray state of the same packet; with bReportTray false a packet
    // without keys gives 0, which the read thread ignores.
    if (f || !bReportTray) return f;
    if (tray & 0x08) f = 10;
    if (tray & 0x04) f = 11;
    if (tray & 0x02) f = 12;
    if (tray & 0x01) f = 13;
    return f;
}

// Sends one command and polls for its good answer every 25 ms for nWaitMs.
// Behind the dongle the command is wrapped in a ComFrame (7B, inner id).
int Command(COMDevice* pCom, const unsigned char* cmd, int n, int nPktSize, int nConnKind, int nInnerId, int nWaitMs,
            unsigned char okA, unsigned char okB, bool bNeed20, unsigned char* pAnswer, const char* szFn) {
    DebugLog(LOG_COM, szFn, 7, "Begin.");
    // Room for a command of up to 11 bytes plus the 5 bytes of the frame; the commands sent here
    // have 1 or 4.
    unsigned char wrapped[16];
    const unsigned char* out = cmd;
    int outLen = n;
    int readLen = nPktSize, at = 0;
    // Stop (15) with inner id 0 goes out as 7E 04 00 7B 15 CE: 6 bytes, length field 4. The answer
    // carries the same 5 extra bytes, so its inner packet starts at offset 4.
    if (nConnKind == 3) {
        wrapped[0] = 0x7E;
        wrapped[1] = static_cast<unsigned char>(n + 3);  // frame length - 2
        wrapped[2] = static_cast<unsigned char>(nInnerId);
        wrapped[3] = 0x7B;
        memcpy(wrapped + 4, cmd, n);
        wrapped[4 + n] = 0xCE;
        out = wrapped;
        outLen = n + 5;
        readLen = nPktSize + 5;
        at = 4;
    }
    DebugLog(LOG_COM, szFn, 7, "send (%s) to device", ByteArrayToHexStr(out, outLen));
    IRCOM_SendCmd(pCom, out, outLen);
    // The clock starts after the send: a 4-byte command alone takes at least 200 ms to write,
    // which would use up a 100 ms wait before the first poll.
    const int start = Pub_GetTickMs();
    unsigned char a[32];
    while (GetElapsedMs(start) <= nWaitMs) {
        Pub_Sleep(25);
        // A short read or an answer to something else is not an error yet; polling goes on until
        // the time is up.
        if (pCom->ReadCom(a, readLen) != readLen) continue;
        DebugLog(LOG_COM, szFn, 7, "get (%s)", ByteArrayToHexStr(a, readLen));
        const unsigned char* p = a + at;
        // Two opcodes are accepted because an answer may carry the command code itself or a second
        // form of it, such as 15 or D5 for Stop. bNeed20 also asks for 20 in the third byte;
        // GetVer has version data there and passes false.
        if (p[0] == 0xFF && (p[1] == okA || p[1] == okB) && (!bNeed20 || p[2] == 0x20)) {
            if (pAnswer) memcpy(pAnswer, p, nPktSize);
            return 0;
        }
    }
    DebugLog(LOG_COM, szFn, 3, "waiting too long, give in to it.");
    return 1;
}
}  // namespace

namespace {
// A scaled absolute position as a raw coordinate. A wide calibration and a
// small detect count can put a position past the int range (a converted
// value outside it is undefined): such a position saturates.
int ScaleToInt(double v) {
    // Written as a negated comparison so that a NaN, for which every comparison is false, also
    // becomes 0 and does not reach the cast.
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}
}  // namespace

int COM_IRGetRealScreenXY(int comNo, int* pWidth, int* pHeight) {
    if (!pWidth || !pHeight) {
        DebugLog(LOG_COM, "COM_IRGetRealScreenXY", 3, "get invalid input parameter.");
        return -1;
    }
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) {
        DebugLog(LOG_COM, "COM_IRGetRealScreenXY", 3, "GetSeq return (%d).", seq);
        return -1;
    }
    const CALPOINT* sp = g_cPool.CalInfo[seq].StdPoints;
    // 64-bit differences: a failed calibration may leave saturated points
    auto span = [](int a, int b) {
        // Points at INT_MIN and INT_MAX are 4294967295 apart, which overflows an int subtraction;
        // here the distance is computed in 64 bits and capped at INT_MAX.
        const long long d = std::llabs(static_cast<long long>(a) - b);
        return static_cast<int>(std::min<long long>(d, INT_MAX));
    };
    *pWidth = span(sp[1].x, sp[3].x);
    *pHeight = span(sp[1].y, sp[7].y);
    return 0;
}

int IRCOM_Is16BytePacket(int subType) {
    for (int s : k16ByteSubTypes)
        if (s == subType) return 1;
    return 0;
}

// Takes at least 50 ms per byte, so a dongle-wrapped 4-byte command (9 bytes) needs 450 ms. Write
// results are not looked at: a failed write shows up as a missing answer in Command.
void IRCOM_SendCmd(COMDevice* pCom, const unsigned char* pCmd, int n) {
    if (!pCom || !pCmd) return;
    for (int i = 0; i < n; ++i) {
        Pub_Sleep(25);
        pCom->WriteComByte(pCmd + i, 1);
        Pub_Sleep(25);
    }
    DebugLog(LOG_COM, "IRCOM_SendCmd", 7, "send cmd OK.");
}

int IRCOM_Stop(COMDevice* pCom, int nPktSize, int nConnKind, int nInnerId) {
    static const unsigned char c[1] = {0x15};
    return Command(pCom, c, 1, nPktSize, nConnKind, nInnerId, 100, 0x15, 0xD5, true, nullptr, "IRCOM_Stop");
}

// Fills the sub-type and firmware fields from either answer form and returns 1 without touching
// them when no good answer came. The sub-type decides the packet size and the hotkey layout later
// on.
int IRCOM_GetVer(COMDevice* pCom, CONNECTINFO* pCi, int nPktSize, int nConnKind, int nInnerId) {
    static const unsigned char c[4] = {0xFF, 0x17, 0x00, 0x00};
    unsigned char a[32] = {0};
    if (!pCi || Command(pCom, c, 4, nPktSize, nConnKind, nInnerId, 100, 0x17, 0xD7, false, a, "IRCOM_GetVer") != 0)
        return 1;
    if (a[1] == 0x17) {
        int sub = 0;
        for (int i = 2; i <= 5; ++i) {
            // One hex digit per byte, as ASCII or as a low nibble: 34 32 31 30 and 04 02 01 00
            // both give sub-type 0x4210. This form fills four firmwareVersion entries and leaves
            // firmwareType as it was.
            const int d = (a[i] >= '0' && a[i] <= '9') ? a[i] - '0' : (a[i] & 0x0F);
            sub = sub * 16 + d;
            pCi->firmwareVersion[i - 2] = static_cast<unsigned char>(d);
        }
        pCi->subType = sub;
    } else {
        // Two packed bytes: 42 10 gives 0x4210. The same two bytes also open the six version
        // bytes, and the last four of those are stored in reverse order as the firmware type.
        pCi->subType = a[2] * 256 + a[3];
        for (int i = 0; i < 6; ++i) pCi->firmwareVersion[i] = a[2 + i];
        pCi->firmwareType[0] = a[7];
        pCi->firmwareType[1] = a[6];
        pCi->firmwareType[2] = a[5];
        pCi->firmwareType[3] = a[4];
    }
    return 0;
}

int IRCOM_Detect(COMDevice* pCom, int nPktSize, int nConnKind, int nInnerId) {
    static const unsigned char c[1] = {0x10};
    unsigned char a[32] = {0};
    if (Command(pCom, c, 1, nPktSize, nConnKind, nInnerId, 100, 0x10, 0xD0, true, a, "IRCOM_Detect") != 0) return 1;
    // High byte first: 01 2C is a count of 300. A failed detect returns earlier and keeps the
    // previous counts.
    g_nIRDetectXCount = a[3] * 256 + a[4];
    g_nIRDetectYCount = a[5] * 256 + a[6];
    return 0;
}

int IRCOM_Start(COMDevice* pCom, int nPktSize, int nConnKind, int nInnerId) {
    static const unsigned char c[4] = {0xFF, 0x16, 0x00, 0x00};
    // Start may take up to 2000 ms to be answered, against 100 ms for the other handshake
    // commands.
    return Command(pCom, c, 4, nPktSize, nConnKind, nInnerId, 2000, 0x16, 0xD6, true, nullptr, "IRCOM_Start");
}

// Sets the response rate (nMode 1, 0 to 254) or the equable rate (other modes, 0 to 100); a value
// out of range returns 1 with nothing sent. It bypasses Command: the four bytes go out in one
// write, with no dongle frame, and one read of 8 bytes decides the result.
int IRCOM_SetParamRate(COMDevice* pCom, int nMode, int nValue) {
    const int limit = nMode == 1 ? 254 : 100;
    if (!pCom || nValue < 0 || nValue > limit) return 1;
    const unsigned char op = nMode == 1 ? 0x18 : 0x19;
    // The last byte is the low byte of opcode plus value: response rate 50 is sent as 18 32 00 4A,
    // and the answer must begin FF D8 32.
    const unsigned char c[4] = {op, static_cast<unsigned char>(nValue), 0x00,
                                static_cast<unsigned char>((op + nValue) & 0xFF)};
    const char* name = nMode == 1 ? "response rate" : "equable rate";
    // A failed write is logged and the answer is still read; the answer alone decides success.
    if (pCom->WriteCom(c, 4) != 1) DebugLog(LOG_COM, "IRCOM_SetParamRate", 3, "write %s failed", name);
    Pub_Sleep(25);
    unsigned char a[8];
    if (pCom->ReadCom(a, 8) != 8) {
        DebugLog(LOG_COM, "IRCOM_SetParamRate", 3, "read %s failed", name);
        return 1;
    }
    if (a[0] == 0xFF && a[1] == (op | 0xC0) && a[2] == nValue) {
        DebugLog(LOG_COM, "IRCOM_SetParamRate", 6, "set %s success", name);
        return 0;
    }
    DebugLog(LOG_COM, "IRCOM_SetParamRate", 3, "get (%s)", ByteArrayToHexStr(a, 8));
    return 1;
}

// Brings a frame from an unknown state to sending points, and returns 0 when all four steps were
// answered. Stop comes first so that the answers are not mixed with a running stream of points. A
// noticed stop returns with the port still open, a failed step closes it; IRCOM_Scan closes it in
// both cases.
int IRCOM_HandShake(COMDevice* pCom, CONNECTINFO* pCi, int nPktSize, int nConnKind, int nInnerId) {
    DebugLog(LOG_COM, "IRCOM_HandShake", 6, "Begin");
    auto quit = [&]() {
        DebugLog(LOG_COM, "IRCOM_HandShake", 6, "get noticed to quit.");
        return 1;
    };
    auto fail = [&](const char* what) {
        DebugLog(LOG_COM, "IRCOM_HandShake", 3, "%s", what);
        pCom->CloseCom();
        return 1;
    };
    if (StopNoticed()) return quit();
    Pub_Sleep(25);
    if (IRCOM_Stop(pCom, nPktSize, nConnKind, nInnerId) != 0) {
        Pub_Sleep(25);
        if (IRCOM_Stop(pCom, nPktSize, nConnKind, nInnerId) != 0) return fail("stop Error!");
    }
    DebugLog(LOG_COM, "IRCOM_HandShake", 6, "stop OK.");
    if (StopNoticed()) return quit();
    Pub_Sleep(25);
    if (IRCOM_GetVer(pCom, pCi, nPktSize, nConnKind, nInnerId) != 0) {
        Pub_Sleep(25);
        if (IRCOM_GetVer(pCom, pCi, nPktSize, nConnKind, nInnerId) != 0) return fail("get version Error!");
    }
    DebugLog(LOG_COM, "IRCOM_HandShake", 6, "get version OK.");
    int ok = 1;
    // Detect gets up to 11 tries where the other steps get two, and a stop request is noticed
    // before each try.
    for (int i = 0; i < 11 && ok != 0; ++i) {
        if (StopNoticed()) return quit();
        Pub_Sleep(50);
        ok = IRCOM_Detect(pCom, nPktSize, nConnKind, nInnerId);
    }
    if (ok != 0) return fail("detect Error!");
    DebugLog(LOG_COM, "IRCOM_HandShake", 6, "detect OK.");
    if (StopNoticed()) return quit();
    Pub_Sleep(25);
    // The second Start is sent only when the first one failed, since && skips it after a good
    // answer.
    if (IRCOM_Start(pCom, nPktSize, nConnKind, nInnerId) != 0 && IRCOM_Start(pCom, nPktSize, nConnKind, nInnerId) != 0)
        return fail("start Error!");
    DebugLog(LOG_COM, "IRCOM_HandShake", 6, "start OK.");
    DebugLog(LOG_COM, "IRCOM_HandShake", 6, "handshake OK.");
    return 0;
}

// Checks lead and checksum before it decodes, so the outputs stay untouched when either is wrong.
// For a result of 1 or 8 the position is set, for 5 the key flag.
int IRCOM_PressXYPos16(const unsigned char* p, int nLen, float* pX, float* pY, int* pKey) {
    if (!p || nLen < 16 || !pX || !pY || !pKey || p[0] != 0xFF) return 0;
    unsigned sum = 0;
    for (int i = 0; i < 14; ++i) sum += p[i];
    // The sum is compared modulo 256; byte 15 takes no part in it.
    if ((sum & 0xFF) != p[14]) return -1;
    *pKey = 0;
    switch (p[1]) {
    case 0x80: return 2;
    case 0x9F: *pKey = KeyFlag(p[12], p[13], true); return 5;
    case 0x7F:
    case 0x7A: {
        const int wxB = p[2], wxA = p[5], wyB = p[8], wyA = p[11];
        // both weights of a coordinate 0: the position is undefined, not a packet
        if (wxA + wxB == 0 || wyA + wyB == 0) return 0;
        // High parts count in steps of 128: bytes 02 05 give 2*128 + 5 = 261. With xA = 100 at
        // weight 3 and xB = 102 at weight 1, x becomes 402 / 4 = 100.5.
        const float xA = p[3] * 128.0f + p[4], xB = p[6] * 128.0f + p[7];
        const float yA = p[9] * 128.0f + p[10], yB = p[12] * 128.0f + p[13];
        *pX = (wxB * xB + wxA * xA) / static_cast<float>(wxB + wxA);
        *pY = (wyA * yA + wyB * yB) / static_cast<float>(wyB + wyA);
        return p[1] == 0x7F ? 1 : 8;
    }
    // An unknown kind with a good checksum is a whole packet: the reader drops all of it and does
    // not count an error.
    default: return 6;
    }
}

// Has no checksum to test, so apart from the length and the FF lead any bytes are decoded. p[1] =
// 46 means mode 4, x bits 1 (+128) and y bits 2 (+256).
int IRCOM_PressXYPos8(const unsigned char* p, int nLen, float* pX, float* pY, int* pKey) {
    if (!p || nLen < 8 || !pX || !pY || !pKey || p[0] != 0xFF) return 0;
    *pKey = 0;
    const int mode = p[1] >> 4;
    if (mode == 0xF) {
        const int tray = p[7];
        // exchange stores the new byte and returns the old one in a single step, so two read
        // threads cannot both see the same change. The start value is 0, so a first tray byte of 0
        // is not reported.
        const bool changed = g_nIRLastTrayByte.exchange(tray) != tray;
        *pKey = KeyFlag(p[6], tray, changed);
        return 5;
    }
    if (p[2] == 0x80 && p[5] == 0x80) return 2;
    const float xr = p[2] + ((p[1] >> 2) & 3) * 128.0f;
    const float yr = p[5] + (p[1] & 3) * 128.0f;
    const float L1 = p[3], L2 = p[4], M1 = p[6], M2 = p[7];
    // v and w share out what the two weights lack to 256, so each pair of weights adds up to 256.
    // L1 = 100 and L2 = 60 give v = 48, hence xa = xr + 148/256 (about xr + 0.58), and xb lies
    // half a unit further at about xr + 1.08.
    const float v = (256 - L1 - L2) / 2, w = (256 - M1 - M2) / 2;
    const float xa = (L1 + v) * (xr + 1) / 256 + (L2 + v) * xr / 256;
    const float xb = (L2 + v) * (xr + 0.5f) / 256 + (L1 + v) * (xr + 1.5f) / 256;
    const float ya = (M1 + w) * (yr + 1) / 256 + (M2 + w) * yr / 256;
    const float yb = (M2 + w) * (yr + 0.5f) / 256 + (M1 + w) * (yr + 1.5f) / 256;
    // Apart from 3, 7 and the ignored modes, the upper two mode bits choose x (raw, xa, xb) and
    // the lower two choose y (raw, ya, yb): mode 6 is xa with yb. Mode 3 marks an absolute point,
    // and B to E are ignored.
    switch (mode) {
    case 0x0: case 0x7: *pX = xr; *pY = yr; return 1;
    case 0x1: *pX = xr; *pY = ya; return 1;
    case 0x2: *pX = xr; *pY = yb; return 1;
    case 0x3: *pX = xr; *pY = yr; return 8;
    case 0x4: *pX = xa; *pY = yr; return 1;
    case 0x5: *pX = xa; *pY = ya; return 1;
    case 0x6: *pX = xa; *pY = yb; return 1;
    case 0x8: *pX = xb; *pY = yr; return 1;
    case 0x9: *pX = xb; *pY = ya; return 1;
    case 0xA: *pX = xb; *pY = yb; return 1;
    default: return 6;
    }
}

// Copies the key layout of the first table entry with the board's sub-type. An unknown sub-type
// leaves the record all zero, meaning no hotkeys.
void IR_SetHotkeyInfo(const CONNECTINFO* pCi, HOTKEYINFO* pHot) {
    if (!pCi || !pHot) return;
    // IRCOM_Scan passes an uninitialised record, so this clearing must stay ahead of the search.
    memset(pHot, 0, sizeof(*pHot));
    for (const IRUSBTYPEINFO& t : IRUSBTypeInfo) {
        if (t.type != pCi->subType || t.type == 0) continue;
        pHot->expressKey = t.expresskey;
        pHot->nHasLeftKey = t.leftkeynum;
        pHot->nHasRightKey = t.rightkeynum;
        pHot->nHasLevelKey = t.levelkeynum;
        pHot->nHeight = t.height;
        pHot->nWidth = t.width;
        pHot->nInterval = t.interval;
        pHot->CheckKey = (t.leftkeynum > 0 || t.rightkeynum > 0 || t.levelkeynum > 0) ? 1 : 0;
        return;
    }
}

// Builds the serial-number text from link, sub-type and key counts, so IR_SetHotkeyInfo has to run
// first. Boards of a type other than 0 keep their text. Sub-type 0x4210 with connectType 0 and 10
// left keys gives "QZI-C4210-V110"; where left and right keys both exist, only the left count is
// shown.
void IR_SetSnInfo(CONNECTINFO* pCi, const HOTKEYINFO* pHot) {
    if (!pCi || !pHot || pCi->boardType != 0) return;
    const char* link = pCi->connectType == 1 ? "U" : (pCi->connectType == 0 ? "C" : "X");
    const int L = pHot->nHasLeftKey, R = pHot->nHasRightKey, V = pHot->nHasLevelKey;
    char suffix[16];
    if (L > 0 && R == 0 && V == 0) snprintf(suffix, sizeof(suffix), "-V1%d", L);
    else if (L > 0 && R > 0 && V == 0) snprintf(suffix, sizeof(suffix), "-V3%d", L);
    else if (L > 0 && R > 0 && V > 0) snprintf(suffix, sizeof(suffix), "-V4%d", L);
    else if (L == 0 && R > 0 && V == 0) snprintf(suffix, sizeof(suffix), "-V2%d", R);
    else if (L == 0 && R == 0 && V > 0) snprintf(suffix, sizeof(suffix), "-V0%d", V);
    else snprintf(suffix, sizeof(suffix), "-V5xx");
    char sn[30];
    snprintf(sn, sizeof(sn), "QZI-%s%x%s", link, pCi->subType, suffix);
    snprintf(pCi->SN, sizeof(pCi->SN), "%s", sn);
    DebugLog(LOG_COM, "IR_SetSnInfo", 6, "set sn[%s]", pCi->SN);
}

// Pen number and flag both fall as the type rises: pen = 5 - type, flag = 14 - type. The pen is
// thus flag - 9, the same relation the read thread uses.
void IR_ProcessPentrayType(int comNo, int nTrayType) {
    switch (nTrayType) {
    case 1: Dev_ProcessPentrayData(comNo, 4, 13); break;
    case 2: Dev_ProcessPentrayData(comNo, 3, 12); break;
    case 3: Dev_ProcessPentrayData(comNo, 2, 11); break;
    case 4: Dev_ProcessPentrayData(comNo, 1, 10); break;
    default: break;
    }
}

// Returns 1 when the port cannot be used, the handshake fails or the board cannot be started,
// otherwise 0. A board registered before a later step fails is unregistered again.
int IRCOM_Scan(int nPort, const char* szPath, int nConnKind, int nPortBase, int nInnerId) {
    if (!szPath || !*szPath) {
        DebugLog(LOG_COM, "IRCOM_Scan", 3, "get device name null.");
        return 1;
    }
    if (g_cPool.m_nTotalNum >= g_nTotalConnectNum) {
        DebugLog(LOG_COM, "IRCOM_Scan", 6, "reach max connect num [%d]", g_cPool.m_nTotalNum);
        return 1;
    }
    const int baud = nConnKind == 3 ? 115200 : 57600;
    COMDevice com;
    if (com.OpenCom(szPath, baud, 8, '1', 'N') != 1) {
        DebugLog(LOG_COM, "IRCOM_Scan", 3, "Open COM (%s) failled with errno(%d), error(%s)!", szPath, com.LastError(),
                 strerror(com.LastError()));
        return 1;
    }
    DebugLog(LOG_COM, "IRCOM_Scan", 6, "OpenCom(%s) OK, baud=%d", szPath, baud);
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    // The packet size here is that of the answers and follows the link; the sub-type, which
    // decides the size of point packets, is not known before GetVer.
    if (IRCOM_HandShake(&com, &ci, baud == 115200 ? 16 : 8, nConnKind, nInnerId) != 0) {
        DebugLog(LOG_COM, "IRCOM_Scan", 3, "IRCOM_HandShake failed.");
        com.CloseCom();
        return 1;
    }
    DebugLog(LOG_COM, "IRCOM_Scan", 6, "IRCOM_HandShake OK");
    // The read thread opens the same path with its own COMDevice, so the port is given up before
    // the thread starts.
    com.CloseCom();
    // The board's key in the pool; the slot lookup, the Dev_ calls and the read thread all go by
    // this number.
    ci.comNo = nPort + nPortBase + 1;
    ci.baudrate = baud;
    ci.boardType = 0;
    ci.connectType = nConnKind == 3 ? 3 : 0;
    ci.calibrateFlag = 1;
    ci.nRange = 256;
    ci.CalibratePoints = 50;
    ci.CalibrateOffset = 1200;
    ci.CalibrateJump = 3200;
    ci.hDevice = 1;
    ci.nStatus = 0;
    ci.FlashUsedTimes = -1;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", szPath);
    HOTKEYINFO hi;
    FREQINFO fi;
    memset(&fi, 0, sizeof(fi));
    IR_SetHotkeyInfo(&ci, &hi);
    IR_SetSnInfo(&ci, &hi);
    // A nonzero result ends the scan with 0 and without a read thread.
    if (Dev_BoardConnected(ci, hi, fi) != 0) return 0;
    const int seq = g_cPool.GetSeqByComNo(ci.comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, "IRCOM_Scan", 3, "connect pool return invalid number(%d)", seq);
        return 1;
    }
    // Slots are reused: a rate request left over from an earlier board must not reach this one, so
    // it is cleared before the thread starts.
    g_anIRResponseRateReq[seq] = -1;
    g_anIREquableRateReq[seq] = -1;
    if (Dev_StartBoardThread(seq, IRCOM_ThreadFn) != 0) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, "IRCOM_Scan", 3, "IRCOM_ThreadFn create failed.");
        return 1;
    }
    return 0;
}

// Read loop of one board; pArg is its CONNECTINFO in the pool. It runs while nStatus stays at 2 or
// above, so other code ends it by lowering that field, and it ends by itself after 16 errors.
// Leaving the loop, or failing to open the port, leads through the same cleanup at the end.
unsigned IRCOM_ThreadFn(void* pArg) {
    CONNECTINFO* ci = static_cast<CONNECTINFO*>(pArg);
    const int seq = Dev_SeqOfConnectInfo(ci);
    if (seq < 0) return 1;
    const int comNo = ci->comNo;
    const bool dongle = ci->connectType == 3;
    const int pkt = IRCOM_Is16BytePacket(ci->subType) ? 16 : 8;
    const int readLen = dongle ? pkt + 5 : pkt;
    const int at = dongle ? 4 : 0;
    DebugLog(LOG_COM, "IRCOM_ThreadFn", 6, "Begin");
    Pub_Sleep(25);
    COMDevice com;
    const bool opened = com.OpenCom(ci->sDeviceName, ci->baudrate, 8, '1', 'N') == 1;
    if (opened) {
        DebugLog(LOG_COM, "IRCOM_ThreadFn", 6, "m_Com_OpenCom OK( %04x )", ci->subType);
        ci->nStatus = 2;
    }
    int lastPen = Pub_GetTickMs();
    int released = 1, nErr = 0, trayPen = 0, skipped = 0;
    int silentSince = lastPen, misses = 0;  // the current run without a packet, and its misses counted
    bool ratesSent = false;
    bool tooManyErrors = false;
    unsigned char buf[32];
    while (opened && ci->nStatus >= 2) {
        DebugLog(LOG_COM, "IRCOM_ThreadFn", 8, "[%d] Status nStatus[%d],nErr[%04d]", comNo, ci->nStatus, nErr);
        // The pen is lifted before leaving, so that no stroke stays open; tooManyErrors then skips
        // the Stop commands to a frame that no longer answers sensibly.
        if (nErr > 15) {
            Dev_PenLeftBoard(comNo, 0, 0);
            DebugLog(LOG_COM, "IRCOM_ThreadFn", 3, "[%d]have no patient on so much error data.", comNo);
            tooManyErrors = true;
            break;
        }
        // This is how a pen goes up: a no-touch packet causes no event of its own, the release
        // comes once 40 ms have passed without a point.
        if (!released && GetElapsedMs(lastPen) >= 40) {
            DebugLog(LOG_COM, "IRCOM_ThreadFn", 7, "Pub_PenLeftBoard, lastpendownTime:%d", lastPen);
            Dev_PenLeftBoard(comNo, 0, 0);
            lastPen = Pub_GetTickMs();
            released = 1;
        }
        if (!ratesSent) {
            ratesSent = true;
            if (g_stCfgIRParam.showsetmenu == 1 && (g_stCfgIRParam.LMD != 0 || g_stCfgIRParam.WDD != 0)) {
                IRCOM_SetParamRate(&com, 1, g_stCfgIRParam.LMD);
                IRCOM_SetParamRate(&com, 0, g_stCfgIRParam.WDD);
            }
        }
        // Taking the request and resetting it to -1 is one atomic step, so a request written at
        // the same moment is not lost. Several requests between two rounds shrink to the last one.
        const int resp = g_anIRResponseRateReq[seq].exchange(-1);
        const int equ = g_anIREquableRateReq[seq].exchange(-1);
        if (resp >= 0) IRCOM_SetParamRate(&com, 1, resp);
        if (equ >= 0) IRCOM_SetParamRate(&com, 0, equ);

        memset(buf, 0, sizeof(buf));
        // A miss is a read time-out of 100 ms and the 10 ms pause after it:
        // one wait of 110 ms on the port. A silent frame with no pen down is
        // waited for in longer steps, its misses counted by how long it was
        // silent, so the error limit still comes after 16 misses.
        const int readMs = released ? COM_WaitBefore(silentSince, (misses + 16 - nErr) * 110, COM_IDLE_WAIT_MS) : 110;
        if (com.PeekIRData(buf, readLen, readMs) != readLen) {
            // At least one miss per failed read, more if the silence was longer: 500 ms of silence
            // counts 4 misses (500 / 110), and 1000 ms counts 9, of which 5 are new.
            const int counted = std::max(misses + 1, GetElapsedMs(silentSince) / 110);
            nErr += counted - misses;
            misses = counted;
            DebugLog(LOG_COM, "IRCOM_ThreadFn", 7, "IRCOM_Data Error (%03d)", nErr);
            continue;
        }
        // Any complete read ends the silence, even if the packet proves bad; nErr itself is
        // cleared further down, by a good packet.
        silentSince = Pub_GetTickMs();
        misses = 0;
        const unsigned char* p = buf + at;
        float x = 0, y = 0;
        int key = 0;
        const int r = pkt == 16 ? IRCOM_PressXYPos16(p, 16, &x, &y, &key) : IRCOM_PressXYPos8(p, 8, &x, &y, &key);
        DebugLog(LOG_COM, "IRCOM_ThreadFn", 7, "[%d]get len[%d], penstatus[%d](%s)", comNo, readLen, r,
                 ByteArrayToHexStr(buf, readLen));
        // A result of 0 with an FF lead (unusable weights) is not a loss of sync: that packet is
        // consumed whole. For the dongle both ends of the outer frame must fit as well.
        if (r < 0 || (r == 0 && p[0] != 0xFF) || (dongle && (buf[0] != 0x7E || buf[readLen - 1] != 0xCE))) {
            // a bad lead or checksum: one byte goes, the next one is tried as a
            // lead. A packet's worth of skipped bytes counts as one error, so a
            // single bad or short packet never uses up the error limit.
            com.SkipBytes(1);
            // With 8-byte packets, 8 skipped bytes make one error, so 128 bytes in a row without a
            // good packet reach the limit of 16.
            if (++skipped >= readLen) {
                ++nErr;
                skipped = 0;
            }
            continue;
        }
        com.SkipBytes(readLen);
        nErr = 0;
        skipped = 0;
        if (r == 1) {
            CURSORDATA cd;
            memset(&cd, 0, sizeof(cd));
            cd.penID = 1;
            cd.penType = 1;
            // Relative points are passed on in hundredths of a unit, fractions beyond that cut
            // off: 100.5 becomes 10050.
            cd.x = static_cast<int>(x * 100);
            cd.y = static_cast<int>(y * 100);
            Dev_ProcessCursorData(comNo, cd);
            released = 0;
            lastPen = Pub_GetTickMs();
            DebugLog(LOG_COM, "IRCOM_ThreadFn", 7, "[%d]IRCOM_Data PenDown (dx=%05d,dy=%05d)", comNo, cd.x, cd.y);
        } else if (r == 5) {
            DebugLog(LOG_COM, "IRCOM_ThreadFn", 7, "[%d]IRCOM_Data heart-beat (%s)", comNo, ByteArrayToHexStr(p, pkt));
            DebugLog(LOG_COM, "IRCOM_ThreadFn", 7, "pen[%d], flag[%d]", trayPen, key);
            // Tray flags 10 to 13 stand for pens 1 to 4. The pen is remembered, so a later key
            // flag (1 to 5) is reported together with the pen last seen in the tray; a flag of 0
            // is a plain heart-beat.
            if (key >= 10 && key <= 13) trayPen = key - 9;
            if (key != 0) Dev_ProcessPentrayData(comNo, trayPen, key);
        } else if (r == 8) {
            int w = 0, h = 0;
            const int xc = g_nIRDetectXCount.load(), yc = g_nIRDetectYCount.load();
            if (COM_IRGetRealScreenXY(comNo, &w, &h) != 0) {
                DebugLog(LOG_COM, "IRCOM_ThreadFn", 3, "[%d]COM_IRGetRealScreenXY failed.", comNo);
            } else if (xc == 0 || yc == 0) {
                // a Detect count of 0 cannot scale: not a packet
                DebugLog(LOG_COM, "IRCOM_ThreadFn", 3, "[%d]detect count 0, absolute point dropped", comNo);
            } else {
                CURSORDATA cd;
                memset(&cd, 0, sizeof(cd));
                cd.penID = 1;
                cd.penType = 8;
                // Detect units are scaled to the calibrated screen: with w = 9600 and a count of
                // 300, x = 150 gives 4800. The product is formed in double, as it could exceed an
                // int.
                cd.x = ScaleToInt(static_cast<double>(w) * x / xc);
                cd.y = ScaleToInt(static_cast<double>(h) * y / yc);
                Dev_ProcessCursorData(comNo, cd);
                released = 0;
                lastPen = Pub_GetTickMs();
            }
        }
        DebugLog(LOG_COM, "IRCOM_ThreadFn", 8, "[%d]end one data process circle.", comNo);
    }
    if (opened && !tooManyErrors) {
        const int stopSize = (ci->subType == 0x4210 || ci->subType == 0x4302) ? 16 : 8;
        for (int i = 0; i < 2; ++i) {
            // Sent twice with the results ignored, because the thread is ending either way.
            IRCOM_Stop(&com, stopSize, dongle ? 3 : 0, dongle ? 0xFF : 0);
            Pub_Sleep(200);
        }
    }
    // The port is closed before the board is unregistered, and the thread slot is released last,
    // when the thread has finished with the board.
    com.CloseCom();
    ci->nStatus = 0;
    Dev_BoardDisconnected(comNo);
    DebugLog(LOG_COM, "IRCOM_ThreadFn", 6, "[%d] End(%04x)", comNo, ci->subType);
    Dev_ReleaseBoardThread(seq);
    return 0;
}
