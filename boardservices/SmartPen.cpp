#include "boardservices/SmartPen.h"

#include "app/Log.h"
#include "devices/HidScan.h"
#include "devices/SmartPenScan.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <cstring>
#include <string>

namespace {
const char* const kReceiverPath = "#vid_26e3&pid_af02&mi_01";

// A 64-byte receiver command 08 AA a b, rest zero.
int SendCommand(HIDDevice* pDev, uint8_t a, uint8_t b, int nLen) {
    if (!pDev || nLen < 1 || nLen > HID_REPORT_MAX) return 1;
    uint8_t q[HID_REPORT_MAX];
    memset(q, 0, sizeof(q));
    q[0] = 0x08;
    q[1] = 0xAA;
    q[2] = a;
    q[3] = b;
    return pDev->WriteHID(q, nLen) > 0 ? 0 : 1;
}
}  // namespace

int HID_SmartPenHandShake(HIDDevice* pDev, int nLen) {
    const char* fn = "HID_SmartPenHandShake";
    if (!pDev || nLen <= 0) return 1;
    if (SendCommand(pDev, 0xC1, 0x11, nLen) != 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    for (int i = 0; i < 5; ++i) {
        Pub_Sleep(60);
        uint8_t a[HID_REPORT_MAX];
        memset(a, 0, sizeof(a));
        const int n = pDev->ReadHIDWait(a, nLen < HID_REPORT_MAX ? nLen : HID_REPORT_MAX);
        if (n <= 0) {
            DebugLog(LOG_COM, fn, 3, "[HID_SmartPenHandShake]read failed.");
            return 1;
        }
        char hex[HID_REPORT_MAX * 3 + 4];
        HID_HexText(a, n < 16 ? n : 16, hex, sizeof(hex));
        DebugLog(LOG_COM, fn, 6, "return (%d)-(%s).", n, hex);
        if (n >= 3 && a[0] == 0x07 && a[1] == 0xAA && a[2] == 0xC1) {
            DebugLog(LOG_COM, fn, 3, "OK");
            return 0;
        }
        DebugLog(LOG_COM, fn, 3, "read data wrong.");
    }
    return 1;
}

int HID_SmartPen_SendCmd(HIDDevice* pDev) { return SendCommand(pDev, 0xFF, 0xD1, SMARTPEN_REPORT_LEN); }

int HID_SmartPen_SwitchWorkMode(HIDDevice* pDev) {
    const char* fn = "HID_SmartPen_SwitchWorkMode";
    if (!pDev) return 1;
    if (SendCommand(pDev, 0xC5, 0x22, SMARTPEN_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 3, "OK");
    return 0;
}

void HID_ScanSmartPenToList() {
    const char* fn = "HID_ScanSmartPenToList";
    int present = 0;
    const std::string path = HID_SmartPenPath(&present);
    if (present != 1 || path.empty()) return;
    char name[256];
    memset(name, 0, sizeof(name));
    memcpy(name, path.c_str(), path.size() < sizeof(name) - 1 ? path.size() : sizeof(name) - 1);
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i)
        if (strncmp(g_com_stHidOtherDevInfo[i].path, name, sizeof(name)) == 0) {
            DebugLog(LOG_COM, fn, 7, "smart pen already exist");
            return;
        }
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i) {
        HIDDEVINFO& e = g_com_stHidOtherDevInfo[i];
        const int flag = e.flag.load();
        DebugLog(LOG_COM, fn, 7, "list[%d] flag[%d]", i, flag);
        if (flag == HIDDEV_FREE || flag == HIDDEV_CLOSED) {
            memcpy(e.path, name, sizeof(e.path));
            e.flag = HIDDEV_LISTED;
            DebugLog(LOG_COM, fn, 6, "save to list[%d], name(%s)", i, name);
            return;
        }
    }
}

int HID_SmartPen_Scan() {
    const char* fn = "HID_SmartPen_Scan";
    DebugLog(LOG_COM, fn, 6, "Smart pen scan");
    HID_FindAllDevice();  // the receiver's path and present flag; the board list is not needed
    HID_ScanSmartPenToList();
    const std::string path = HID_SmartPenPath();
    if (path.find(kReceiverPath) == std::string::npos) {
        DebugLog(LOG_COM, fn, 3, "Smart pen dev name(%s) invalid", path.c_str());
        return -1;
    }
    if (g_nSmartPenThreadId.load() != 0) return 0;
    HIDDevice dev;
    const int len = dev.OpenHID(path.c_str(), HIDKIND_RECEIVER);
    if (len <= 0) {
        DebugLog(LOG_COM, fn, 3, "Open (%s) failed.", path.c_str());
        return 1;
    }
    dev.CreateReadThread();
    DebugLog(LOG_COM, fn, 6, "OpenHID(%s) return [%d] OK.", path.c_str(), len);
    const int hs = HID_SmartPenHandShake(&dev, len);
    // the read thread opens the receiver itself
    dev.CloseHID();
    if (hs != 0) {
        DebugLog(LOG_COM, fn, 3, "   hid smartpen handshake failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "  hid smartnpen handshake ok");
    if (VOS_CreateThread(&g_nSmartPenThreadId, SmartPenHID_ThreadFn, nullptr) != 0) {
        DebugLog(LOG_COM, fn, 3, "   create SmartPenHID_Thread failed");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "  create SmartPenHID_Thread success");
    return 0;
}
