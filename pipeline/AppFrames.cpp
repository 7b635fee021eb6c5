// The pipeline's doorway to the partner application: each event (another
// pen, a hotkey button, a soft key, a special status, a main-pen switch) goes
// to the window-message twin and, while the application is connected and
// the socket option is on, as an APPPACK frame into the socket server's ring.
// Other pens go to the touch device instead while multi-touch output runs.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/Injection.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"

#include <atomic>
#include <cstring>

namespace {
// The last status-10 parameter sent as a frame.
std::atomic<int> g_nLastFrameStatus10{0};

// An APPPACK frame under construction: F3, length, command, data, F4.
class CFrame {
public:
    explicit CFrame(int command) { m_buf[2] = static_cast<unsigned char>(command); }
    // A one-byte field; a value outside 0..255 is clamped and logged.
    CFrame& Byte(int v, const char* szName) {
        if (v < 0 || v > 255) {
            const int c = v < 0 ? 0 : 255;
            DebugLog(LOG_PUB, "APP_Frame", 3, "  %s %d does not fit one byte, sent as %d", szName, v, c);
            v = c;
        }
        return Raw(v);
    }
    // A 16-bit field, high byte first; negative values as two's complement.
    CFrame& Word(int v) {
        if (v < -32768 || v > 65535)
            DebugLog(LOG_PUB, "APP_Frame", 3, "  value %d does not fit 16 bits, low 16 bits sent", v);
        Raw((v >> 8) & 0xFF);
        return Raw(v & 0xFF);
    }
    // Queues the frame for the socket server.
    int Queue() {
        m_buf[0] = 0xF3;
        m_buf[m_nLen] = 0xF4;
        m_buf[1] = static_cast<unsigned char>(m_nLen + 1);
        return PutToSendBuffer(m_buf, m_nLen + 1);
    }
    int Length() const { return m_nLen + 1; }

private:
    CFrame& Raw(int v) {
        if (m_nLen < static_cast<int>(sizeof(m_buf)) - 1) m_buf[m_nLen++] = static_cast<unsigned char>(v & 0xFF);
        return *this;
    }
    unsigned char m_buf[32] = {0};
    int m_nLen = 3;
};

bool Connected() { return g_nAppRunning.load() == 1; }
// Frames go out only while the socket server may run: without the socket
// option nobody would ever take them from the ring.
bool SocketOn() { return g_nUseSocketWithAPP != 0; }

int AdjustKey(int keyNo, int posFlag) { return posFlag == 1 ? keyNo + 50 : (posFlag == 2 ? keyNo + 100 : keyNo); }
}  // namespace

void AppFrames_Reset() { g_nLastFrameStatus10 = 0; }

int APP_SendPenSignal(int comNo, CURSORDATA d) {
    const char* fn = "APP_SendPenSignal";
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0 || d.penID < 0 || d.penID >= MAX_PEN_NUM) return -1;
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    const int key = PENKEY(seq, d.penID);
    const int x = Pub_AbsToPixelX(ci, d.x), y = Pub_AbsToPixelY(ci, d.y);
    DebugLog(LOG_PUB, fn, 6,
             "APP_SendPenSignal(penID=%d, MTPenID=%d, penType=%d)g_nEnableMT=%d, g_nIsMTOK=%d, g_nMTSupport=%d, "
             "realX=%d, realY=%d, penWidth=%d, penHeight=%d",
             d.penID, g_nMTPenID[key], d.penType, g_nEnableMT, g_nIsMTOK.load(), g_nMTSupport.load(), x, y, d.penWidth,
             d.penHeight);
    auto windowTwin = [&]() {
        WinAPP_SendPenSignal(comNo, d.penID, d.penType, d.penWidth, d.penHeight, d.x, d.y, d.parm1, d.parm2);
    };
    if (d.penType == PENTYPE_EMIR) {
        windowTwin();
        return 0;
    }
    const bool socketClient = g_nUseSocketWithAPP == 1 && Connected();
    if (Pub_MTPathActive(ci.ActScreenStartX, ci.ActScreenStartY) && !socketClient) {
        if (d.penType == PENTYPE_DOWN) {
            MT_MouseDown(seq, d.penID, x, y);
            g_nPenState[key] = 1;
        } else if (d.penType == PENTYPE_UP) {
            if (g_nPenState[key] == 1) {
                MT_MouseUp(seq, d.penID);
                g_nPenState[key] = 3;
            }
        } else if (Connected()) {
            windowTwin();
        }
        return 0;
    }
    if (!Connected()) return 0;
    // The window twin moves the pen and brush states on; the frame is decided
    // against the states before it, so a first down is a down and an up is sent.
    const int penState = g_nPenState[key];
    const int appState = g_nAppState;
    windowTwin();
    if (!Connected() || !SocketOn()) return 0;
    const bool size = d.penWidth != 0 || d.penHeight != 0;
    auto penFrame = [&](int state) {
        CFrame f(0x41);
        f.Byte(d.penID, "pen id").Byte(state, "state").Word(x).Word(y);
        if (size) {
            f.Word(d.penWidth).Word(d.penHeight);
            DebugLog(LOG_PUB, fn, 7, "  With pen with and height, realX:%d, realY:%d", x, y);
        } else {
            DebugLog(LOG_PUB, fn, 7, "  No pen width or height, realX:%d, realY:%d", x, y);
        }
        f.Queue();
    };
    switch (d.penType) {
    case PENTYPE_DOWN:
        g_nPenState[key] = 1;
        penFrame(penState == 1 ? 2 : 0);
        break;
    case PENTYPE_UP:
        if (penState != 1) break;
        g_nPenState[key] = 3;
        penFrame(1);
        break;
    case PENTYPE_APPDOWN: {
        const int state = appState == 11 ? 2 : 0;
        g_nAppState = 11;
        CFrame(0x30).Byte(state, "brush state").Word(x).Word(y).Word(d.parm1).Queue();
        break;
    }
    case PENTYPE_APPUP:
        if (appState != 11) break;
        g_nAppState = 3;
        CFrame(0x30).Byte(1, "brush state").Word(x).Word(y).Word(d.parm1).Queue();
        break;
    default:
        break;
    }
    return 0;
}

void APP_SendButtonToApp(int comNo, int penID, int penType, int solutionID, int keyNo, int posFlag, int pixX,
                         int pixY) {
    WinAPP_SendButtonToApp(comNo, penID, penType, solutionID, keyNo, posFlag, pixX, pixY);
    if (!Connected() || penType != PENTYPE_DOWN || !SocketOn()) return;
    const int key = AdjustKey(keyNo, posFlag);
    DebugLog(LOG_PUB, "APP_SendButtonToApp", 6, "APP_SendButtonToApp(penID=%d, penType=%d, solutionID=%d, KeyNo=%d, posFlag=%d)",
             penID, penType, solutionID, key, posFlag);
    CFrame(0x10).Byte(key, "key number").Byte(solutionID, "solution id").Byte(0, "").Word(pixX).Word(pixY).Queue();
}

void APP_SendSoftButtonToApp(int comNo, int penID, int penType, int solutionID, int keyNo, int posFlag, int pixX,
                             int pixY, int width, int height) {
    (void)comNo;
    const char* fn = "APP_SendSoftButtonToApp";
    DebugLog(LOG_PUB, fn, 6,
             "APP_SendButtonToApp0(penID=%d, penType=%d, solutionID=%d, KeyNo=%d, posFlag=%d, pixX=%d, pixY=%d, "
             "width=%d, nheight=%d)",
             penID, penType, solutionID, keyNo, posFlag, pixX, pixY, width, height);
    if (!SocketOn() || g_nManufacture == 26 || !Connected() || penType != PENTYPE_DOWN) return;
    const int key = AdjustKey(keyNo, posFlag);
    DebugLog(LOG_PUB, fn, 6, "APP_SendButtonToApp(penID=%d, penType=%d, solutionID=%d, KeyNo=%d, posFlag=%d)", penID,
             penType, solutionID, key, posFlag);
    CFrame(0x12)
        .Byte(key, "key number")
        .Byte(solutionID, "solution id")
        .Byte(0, "")
        .Word(pixX)
        .Word(pixY)
        .Word(width)
        .Word(height)
        .Queue();
}

void APP_EnterSpecialStatus(int seq, int status, int parm) {
    const char* fn = "APP_EnterSpecialStatus";
    const int noted = g_nAppState;
    const int started = WinAPP_EnterSpecialStatus(seq, status, parm);
    const int p = parm / 65536;
    if (!Connected()) {
        // One start per event: the window path may have started it already.
        if (status == 10 && g_nHowToStartApp == 1 && p != 0 && !started) APP_Start(p, 0, 0);
        return;
    }
    if (!SocketOn()) return;
    DebugLog(LOG_PUB, fn, 6, "APP_EnterSpecialStatus(%d, %d) preParm=%d", status, parm, g_nLastFrameStatus10.load());
    bool queued = true;
    switch (status) {
    case 5:
        CFrame(0x22).Queue();
        break;
    case 6:
        g_nAppState = 6;
        CFrame(0x21).Byte(1, "status").Queue();
        break;
    case 7:
        if (noted == 3) {
            queued = false;
            break;
        }
        g_nAppState = 3;
        CFrame(0x21).Byte(0, "status").Queue();
        break;
    case 8:
    case 14:
    case 15:
        if (noted == status) {
            queued = false;
            break;
        }
        g_nAppState = status;
        CFrame(0x20).Byte(1, "status").Queue();
        break;
    case 9:
        if (noted == 3) {
            queued = false;
            break;
        }
        g_nAppState = 3;
        CFrame(0x20).Byte(0, "status").Queue();
        break;
    case 10:
        if (g_nLastFrameStatus10.exchange(p) == p) {
            queued = false;
            break;
        }
        CFrame(0x11).Byte(p, "pen tray parameter").Queue();
        break;
    default:
        queued = false;
        break;
    }
    if (queued) Pub_OutputPause(20);  // after the turn, in the board's output
}

void APP_SwitchToPen(int seq, int absX, int absY) {
    if (!Connected() || g_nWorkPenID == 0) return;
    WinAPP_SwitchToPen(seq, g_nWorkPenID, absX, absY);
    DebugLog(LOG_PUB, "APP_SwitchToPen", 6, "APP_SwitchToPen(penID=%d, AbsX=%d, AbsY=%d)", g_nWorkPenID, absX, absY);
    if (!SocketOn()) return;
    CFrame(0x40).Byte(g_nWorkPenID & 0xFF, "pen id").Queue();
}
