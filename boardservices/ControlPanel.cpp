// The control panel: its scan over the serial ports, its handshake and the
// commands the command servers and the smart pen send it.
#include "boardservices/ControlPanel.h"

#include "store/Log.h"
#include "boardservices/CentralCtrl.h"
#include "boardservices/DeviceAnnounce.h"
#include "devices/DeviceScan.h"
#include "devices/SerialPorts.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

PANELINFO g_stPanelInfo;
std::mutex g_mtxPanelCom;

namespace {
// The identity the PC puts in every frame to the panel.
const unsigned char kPanelIdentity[5] = {0x54, 0x48, 0x42, 0x30, 0x31};
// Opened and closed within each SendCtrlCmdToPanel_Start call while g_mtxPanelCom is held. The
// scan probes with a COMDevice of its own.
COMDevice g_cPanelCom;
// 0 means no thread runs. PANELCOM_ProcThread gives the id back through VOS_ReleaseThread as its
// last act, which is what PanelCOM_Reset waits for.
std::atomic<uint32_t> g_nPanelThreadId{0};
std::mutex g_mtxPanelScan;  // the record is filled by one scan at a time
PANELINFO g_stPanelThreadInfo;  // the thread's copy
}  // namespace

// pOut must hold 11 bytes. Only byte 9 differs between commands, and there is no checksum to
// recompute: command 0x31 gives 7F 08 99, the five identity bytes, then 01 31 CF.
void PANEL_BuildFrame(unsigned char cmd, unsigned char* pOut) {
    pOut[0] = 0x7F;
    pOut[1] = 0x08;
    pOut[2] = 0x99;
    memcpy(pOut + 3, kPanelIdentity, sizeof(kPanelIdentity));
    pOut[8] = 0x01;
    pOut[9] = cmd;
    pOut[10] = 0xCF;
}

// The length is tested first so that a[11] can be read. Only bytes 0, 9 and 11 decide; *pId is
// written on success alone, so a caller's value survives a bad answer.
int PANEL_IsHandshakeAnswer(const unsigned char* a, int n, int* pId) {
    if (!a || n < PANEL_ANSWER_LEN) return 0;
    if (a[0] != 0x7F || a[11] != 0xCF || a[9] != PANEL_CMD_HANDSHAKE) return 0;
    if (pId) *pId = a[10];
    return 1;
}

// The caller must have opened the port. One attempt only: -1 for a null device, 1 for a failed
// write, a short read or a wrong answer, 0 when the panel answered. The retry at another rate
// belongs to PanelCOM_Scan.
int PanelCOM_HandShake(COMDevice* pDev, int* pId) {
    const char* fn = "PanelCOM_HandShake";
    if (!pDev) {
        DebugLog(LOG_COM, fn, 3, "invalid paramters");
        return -1;
    }
    unsigned char f[PANEL_FRAME_LEN];
    PANEL_BuildFrame(PANEL_CMD_HANDSHAKE, f);
    if (pDev->WriteCom(f, PANEL_FRAME_LEN) != 1) {
        DebugLog(LOG_COM, fn, 3, "write (%s) failed", ByteArrayToHexStr(f, PANEL_FRAME_LEN));
        return 1;
    }
    Pub_Sleep(60);
    unsigned char a[PANEL_ANSWER_LEN] = {0};
    if (pDev->GetOrgData(a, PANEL_ANSWER_LEN, 0x7F, 1) != PANEL_ANSWER_LEN) {
        DebugLog(LOG_COM, fn, 3, "read failed");
        return 1;
    }
    return PANEL_IsHandshakeAnswer(a, PANEL_ANSWER_LEN, pId) ? 0 : 1;
}

// Only a missing or short answer leads to the second attempt; a failed write ends the call at
// once. The panel can therefore receive the same command twice when its first answer is lost.
// pAnswer must hold 12 bytes, and their content is left for the caller to judge.
int PanelCOM_Control(COMDevice* pDev, const unsigned char* pFrame, int nLen, unsigned char* pAnswer) {
    const char* fn = "PanelCOM_Control";
    if (!pDev || !pFrame || !pAnswer || nLen < 0) return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pDev->WriteCom(pFrame, nLen) != 1) {
            DebugLog(LOG_COM, fn, 3, "write failed");
            return 1;
        }
        DebugLog(LOG_COM, fn, 6, "write (%s) OK", ByteArrayToHexStr(pFrame, nLen));
        Pub_Sleep(60);
        // Cleared on each attempt so that bytes of a partial first answer cannot mix with the
        // second.
        memset(pAnswer, 0, PANEL_ANSWER_LEN);
        if (pDev->GetOrgData(pAnswer, PANEL_ANSWER_LEN, 0x7F, 1) == PANEL_ANSWER_LEN) return 0;
        DebugLog(LOG_COM, fn, 3, "read data failed");
    }
    DebugLog(LOG_COM, fn, 3, "tried %d, failed", 2);
    return 1;
}

namespace {
// Opens the port at a rate and shakes hands; 0 good, 1 failed (logged).
int TryRate(COMDevice& dev, const char* szPath, int baud, bool* pOpened) {
    const char* fn = "PanelCOM_Scan";
    *pOpened = dev.OpenCom(szPath, baud, 8, '1', 'N') == 1;
    if (!*pOpened) {
        const int e = dev.LastError();
        DebugLog(LOG_COM, fn, 3, "Open COM %s with baudrate(%d) failled (%d)(%s)!", szPath, baud, e, strerror(e));
        dev.CloseCom();
        return 1;
    }
    int id = 0;
    if (PanelCOM_HandShake(&dev, &id) != 0) {
        DebugLog(LOG_COM, fn, 3, "handshake failed, dev(%s), baudrate(%d).", szPath, baud);
        dev.CloseCom();
        return 1;
    }
    // The port is still open here; on success closing it is left to the caller, while both failure
    // paths above close it themselves.
    return 0;
}
}  // namespace

int PanelCOM_Scan(const char* szPath) {
    const char* fn = "PanelCOM_Scan";
    if (!szPath) {
        DebugLog(LOG_COM, fn, 3, "invalid input parameters");
        return -1;
    }
    // Held to the end, thread creation included, so two scans cannot both find the thread id at 0.
    // g_mtxPanelCom is taken inside it, and that order has to be kept.
    std::lock_guard<std::mutex> scan(g_mtxPanelScan);
    // Once a panel is recorded, a scan of whatever path answers 0 without opening the port.
    if (__atomic_load_n(&g_stPanelInfo.connected, __ATOMIC_ACQUIRE) == 1) return 0;
    COMDevice dev;
    int baud = 115200;
    bool opened = false;
    {
        std::lock_guard<std::mutex> g(g_mtxPanelCom);
        if (TryRate(dev, szPath, baud, &opened) != 0) {
            // A port that cannot be opened is given up at once. Only one that opened but failed
            // the handshake at 115200 is tried again at 19200.
            if (!opened) return 1;
            baud = 19200;
            if (TryRate(dev, szPath, baud, &opened) != 0) return 1;
        }
        // The scan only finds the path and rate; each later command reopens the port with them.
        dev.CloseCom();
    }
    DebugLog(LOG_COM, fn, 5, "handshake OK");
    PANELINFO p;
    memset(&p, 0, sizeof(p));
    snprintf(p.szPath, sizeof(p.szPath), "%s", szPath);
    p.baud = baud;
    // The name has 11 characters, so with its terminator it fills szName[12] exactly. A longer one
    // would be cut.
    snprintf(p.szName, sizeof(p.szName), "%s", "kolta-348.2");
    p.connected = 1;
    {
        std::lock_guard<std::mutex> g(g_mtxPanelCom);
        g_stPanelInfo = p;
    }
    StartServiceThread();
    StartCentralCtrlSocketServiceThread();
    DebugLog(LOG_COM, fn, 6, "create panel socket thread");
    // Filled before the thread is created, because the thread copies it at its start. It is static
    // since the pointer outlives this call's local p.
    g_stPanelThreadInfo = p;
    if (g_nPanelThreadId.load() == 0 && VOS_CreateThread(&g_nPanelThreadId, PANELCOM_ProcThread, &g_stPanelThreadInfo) != 0) {
        DebugLog(LOG_COM, fn, 3, "thread create failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "create panel thread %d", 0);
    return 0;
}

// pFrame must hold 11 bytes, as that many are sent whatever it contains; only the first two are
// checked here.
int SendCtrlCmdToPanel_Start(const unsigned char* pFrame, unsigned char* pAnswer) {
    const char* fn = "SendCtrlCmdToPanel_Start";
    if (!pFrame || !pAnswer) return -1;
    if (pFrame[0] != 0x7F || pFrame[1] != 0x08) {
        DebugLog(LOG_COM, fn, 3, "invalid cmd(%x %x", pFrame[0], pFrame[1]);
        return -1;
    }
    // Held over open, both attempts and close, so a second command waits until the port is free
    // again.
    std::lock_guard<std::mutex> g(g_mtxPanelCom);
    const int r = g_cPanelCom.OpenCom(g_stPanelInfo.szPath, g_stPanelInfo.baud, 8, '1', 'N');
    if (r != 1) {
        DebugLog(LOG_COM, fn, 3, "open (%s) failed(%d)", g_stPanelInfo.szPath, r);
        g_cPanelCom.CloseCom();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "OpenCom(%s) OK.", g_stPanelInfo.szPath);
    const int rc = PanelCOM_Control(&g_cPanelCom, pFrame, PANEL_FRAME_LEN, pAnswer);
    g_cPanelCom.CloseCom();
    DebugLog(LOG_COM, fn, 6, "nfc control return %d", rc);
    return rc;
}

unsigned PANELCOM_ProcThread(void* pArg) {
    const char* fn = "PANELCOM_ProcThread";
    const uint32_t self = VOS_CurrentThreadId();
    if (!pArg) {
        DebugLog(LOG_COM, fn, 3, "invalid parameters");
        VOS_ReleaseThread(&g_nPanelThreadId);
        return 1;
    }
    // A private copy: changes to the global record, such as the zeroing in PanelCOM_Reset, do not
    // alter the flag this thread announces.
    const PANELINFO info = *static_cast<const PANELINFO*>(pArg);
    CDeviceAnnouncer announce(fn, true);
    DebugLog(LOG_COM, fn, 6, "Begin");
    // runs for the program's life: only the program's stop ends it
    while (VOS_GetThreadStopFlag(self) == 0) {
        // Called about every 50 ms, but the announcer lets a datagram out only once per 2000 ms,
        // roughly every 40th pass. The short sleep keeps the reaction to a stop quick.
        announce.SendWhenDue(DeviceAnnounce_Flag(ANNOUNCER_PANEL, info.connected), ANNOUNCE_MODEL_PANEL);
        Pub_Sleep(50);
    }
    VOS_ReleaseThread(&g_nPanelThreadId);
    return 0;
}

void PanelCOM_Reset() {
    const uint32_t id = g_nPanelThreadId.load();
    if (id != 0) {
        VOS_DestroyThread(id);
        // Waits up to 200 * 10 ms = 2 s for the thread to clear its id, before the record is
        // wiped.
        for (int i = 0; i < 200 && g_nPanelThreadId.load() != 0; ++i) Pub_Sleep(10);
    }
    std::lock_guard<std::mutex> g(g_mtxPanelCom);
    memset(&g_stPanelInfo, 0, sizeof(g_stPanelInfo));
}

// Ports are tried in list order and the first one that passes the handshake ends the search.
// Entries without a usable path are skipped.
int PANELCOMDEV_Scan() {
    const int n = COM_GetAllCom();
    for (int i = 0; i < n; ++i) {
        char path[COM_PATH_SIZE] = {0};
        if (COM_MakePortPath(g_com_nAllCom[i], path) != 0 || !path[0]) continue;
        if (PanelCOM_Scan(path) == 0) return 0;
    }
    DebugLog(LOG_COM, "PANELCOMDEV_Scan", 6, "no panel com found");
    return 1;
}
