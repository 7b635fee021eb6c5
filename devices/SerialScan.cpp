// The device scan's serial steps: the special port, the integrated machine's
// EM board, the /dev/ttyS ports and every valid board port. Each tries the
// board families in their order and remembers the connection that worked.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/COMDevice.h"
#include "devices/DeviceScan.h"
#include "devices/DorvCom.h"
#include "devices/EMCom.h"
#include "devices/HLEMCom.h"
#include "devices/IRCom.h"
#include "devices/SerialPorts.h"
#include "devices/VXOWireless.h"
#include "pipeline/ConnectPool.h"

#include <cstdio>
#include <cstring>

namespace {
bool StopAsked() { return g_com_nDeviceScanStatus.load() == 2; }

// EM first at 115200, else IR at 57600 on one port; 0 when a board connected.
int TryEmThenIr(int port, const char* path, int kind, int keyBase, int rememberPort) {
    if (EMCOM_Scan(port, path, kind, keyBase) == 0) {
        DeviceScan_Remember(g_com_nLastBoardType.load(), kind, rememberPort, 115200);
        return 0;
    }
    if (IRCOM_Scan(port, path, kind, keyBase, -1) == 0) {
        DeviceScan_Remember(0, kind, rememberPort, 57600);
        return 0;
    }
    return 1;
}

// The RF dongle's step for one port: true when the port is the dongle's and
// a bound node is known, so its board was tried behind the dongle (EM, else
// IR with the node's inner id; nothing remembered). A dongle known on
// another port is only probed there, so this port's own board is still tried.
bool ScanDongle(int com) {
    int dCom = 0, inner = -1;
    const int has = g_cWireless.GetDongleInfo(&dCom, &inner);
    DebugLog(LOG_COM, "COMDEV_Scan", 6, "IfDongleExist return[%d], comno[%d], innerid[%d]", has, dCom, inner);
    bool dongle = has == 1 && inner >= 0 && dCom == com;
    if (!dongle && g_cWireless.CheckIfSupportRF(com) == 1)
        dongle = g_cWireless.GetDongleInfo(&dCom, &inner) == 1 && inner >= 0;
    if (!dongle) return false;
    char path[COM_PATH_SIZE] = {0};
    if (COM_MakePortPath(dCom, path) != 0 || strlen(path) < 3) return true;
    DebugLog(LOG_COM, "Dongle_HandShake", 6, "Begin");
    if (EMCOM_Scan(dCom, path, 3, 0) != 0) IRCOM_Scan(dCom, path, 3, 0, inner);
    return true;
}
}  // namespace

int SpecialCOMDEV_Scan() {
    const int port = g_stCfgScanSet.specialcom;
    char path[COM_PATH_SIZE] = {0};
    if (port < 0 || COM_MakePortPath(port, path) != 0) {
        DebugLog(LOG_COM, "SpecialCOMDEV_Scan", 3, "get COM name failed");
        return 1;
    }
    if (strlen(path) <= 2) return 1;
    if (DeviceScan_PoolFull()) return -1;
    return TryEmThenIr(port, path, 0, 205, 0) == 0 ? 0 : 1;
}

int WBCOMDEV_Scan() {
    const int n = COM_GetValidWBCom();
    if (n <= 0) return -1;
    for (int i = 0; i < n; ++i) {
        if (!g_stCfgScanSet.integratedMachineType || StopAsked()) return -1;
        char path[COM_PATH_SIZE] = {0};
        const int com = COM_GetValidPortPath(i, path);
        if (com < 1 || strlen(path) < 3) continue;
        if (EMCOM_Scan(com, path, 0, 0) == 0) DeviceScan_Remember(g_com_nLastBoardType.load(), 0, com, 115200);
    }
    return 0;
}

int TTYSDEV_Scan() {
    for (int n = 0; n <= 3; ++n) {
        if (StopAsked() || DeviceScan_PoolFull()) return -1;
        if (g_cPool.GetSeqByComNo(n + 202) >= 0) continue;
        char path[32];
        snprintf(path, sizeof(path), "/dev/ttyS%d", n);
        TryEmThenIr(n, path, 5, 201, n);
    }
    return 0;
}

int COMDEV_Scan() {
    const int n = COM_GetValidWBCom();
    if (n <= 0) {
        // the dongle manager forgets its dongle when no board port is left
        if (g_cWireless.GetDongleInfo() == 1) g_cWireless.ResetDongle();
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        char path[COM_PATH_SIZE] = {0};
        const int com = COM_GetValidPortPath(i, path);
        if (com < 1 || strlen(path) < 3 || g_cPool.GetSeqByComNo(com + 1) >= 0) continue;
        const bool bHL = g_nSupportOEMBoard == 1 &&
                         (HLEMCOM_Scan(com, path, 0, 57600) == 0 || HLEMCOM_Scan(com, path, 0, 19200) == 0);
        if (StopAsked() || (DeviceScan_PoolFull() && !g_stCfgScanSet.integratedMachineType)) return -1;
        // An HL board that answered owns its port from now on: a second open
        // (the other line speed, the other families' questions) would race
        // its read thread for the port and drop the board just found.
        if (bHL) continue;
        if (g_stCfgCommon.supportdorv == 1 && EMCOM_DorvScan(com, path, 0) == 0) {
            DeviceScan_Remember(-2, 0, com, 19200);
            continue;
        }
        if (g_stCfgScanSet.wireless == 1 && ScanDongle(com)) continue;
        TryEmThenIr(com, path, 0, 0, com);
    }
    return 0;
}
