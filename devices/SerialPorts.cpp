/*
 * Turns kernel tty names and configured device paths into small COM numbers and fills two global
 * lists with them. Both scans walk the ports that Plat_ListSerialPorts finds under a sysfs root,
 * number them by name and then append the configured extra paths; the board scan also filters tty
 * ports by driver. The extra paths are parsed from the environment anew on each call. A scan
 * rewrites its global list in place without a lock, so the list is to be read after the scan has
 * returned.
 */
#include "devices/SerialPorts.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/PubUtil.h"
#include "platform/SerialPort.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int g_com_nValidWBCom[COM_VALID_PORT_NUM] = {-1, -1, -1, -1, -1, -1, -1, -1};
int g_com_nAllCom[COM_ALL_PORT_NUM];
int g_com_nAllComNum = 0;

namespace {
// The entries of TOUCHHUB_EXTRA_SERIAL that name a device path.
std::vector<std::string> ExtraPorts() {
    std::vector<std::string> out;
    const char* env = getenv("TOUCHHUB_EXTRA_SERIAL");
    if (!env) return out;
    std::string s(env);
    size_t pos = 0;
    // The last entry sets pos to size + 1, which ends the loop. Skipped entries take no index:
    // "/dev/a;;/dev/b" gives two paths, and /dev/b is entry 1, COM 72.
    while (pos <= s.size() && static_cast<int>(out.size()) < COM_EXTRA_MAX) {
        size_t semi = s.find(';', pos);
        if (semi == std::string::npos) semi = s.size();
        const std::string e = s.substr(pos, semi - pos);
        if (!e.empty() && e[0] == '/' && e.size() < 256) out.push_back(e);
        pos = semi + 1;
    }
    return out;
}

bool IsBoardDriver(const std::string& d) {
    if (d == "cp210x" || d == "pl2303" || d == "ch341" || d == "ch341-uart") return true;
    return d == "ftdi_sio" && g_nManufacture == 10;
}
}  // namespace

int COM_NumberOfTtyName(const char* szName) {
    if (!szName) return -1;
    int base;
    if (strncmp(szName, "ttyUSB", 6) == 0) base = COM_USB_BASE;
    else if (strncmp(szName, "ttyACM", 6) == 0) base = COM_ACM_BASE;
    else return -1;
    const char* p = szName + 6;
    if (!*p) return -1;
    int k = 0;
    for (; *p; ++p) {
        // Testing k before the multiplication keeps it at 10009 or less, so a long digit string
        // cannot overflow.
        if (*p < '0' || *p > '9' || k > 1000) return -1;
        k = k * 10 + (*p - '0');
    }
    // Each name range stops where the next begins: ttyUSB39 gives 40, but ttyUSB40 gives -1,
    // because 41 belongs to ttyACM0.
    const int limit = (base == COM_USB_BASE) ? COM_ACM_BASE - COM_USB_BASE : COM_EXTRA_BASE - COM_ACM_BASE;
    return k < limit ? base + k : -1;
}

int COM_ExtraPortCount() { return static_cast<int>(ExtraPorts().size()); }

int COM_GetExtraPortPath(int i, char* szOut, int nSize) {
    if (!szOut || nSize <= 0) return -1;
    szOut[0] = 0;
    const std::vector<std::string> v = ExtraPorts();
    if (i < 0 || i >= static_cast<int>(v.size()) || static_cast<int>(v[i].size()) >= nSize) return -1;
    snprintf(szOut, nSize, "%s", v[i].c_str());
    return 0;
}

int COM_GetValidWBComIn(const char* szSysRoot) {
    for (int& c : g_com_nValidWBCom) c = -1;
    int n = 0;
    for (const PLATSERIALPORT& p : Plat_ListSerialPorts(szSysRoot)) {
        DebugLog(LOG_COM, "COM_GetValidWBCom", 7, "get com dev name[%s (%s)]", p.name.c_str(), p.driver.c_str());
        const int com = COM_NumberOfTtyName(p.name.c_str());
        if (com < 0 || !IsBoardDriver(p.driver)) continue;
        if (n >= COM_VALID_PORT_NUM) break;
        g_com_nValidWBCom[n++] = com;
        DebugLog(LOG_COM, "COM_GetValidWBCom", 7, "get com port index[%d][%d]", n - 1, com);
    }
    // Extra ports get the slots that tty ports left over. Their number comes from i, not from the
    // slot: after two USB boards, the first extra path sits in slot 2 as COM 71.
    const int extra = COM_ExtraPortCount();
    for (int i = 0; i < extra && n < COM_VALID_PORT_NUM; ++i) {
        g_com_nValidWBCom[n++] = COM_EXTRA_BASE + i;
        DebugLog(LOG_COM, "COM_GetValidWBCom", 7, "get com port index[%d][%d]", n - 1, COM_EXTRA_BASE + i);
    }
    return n;
}

int COM_GetValidWBCom() { return COM_GetValidWBComIn("/sys"); }

int COM_GetAllComIn(const char* szSysRoot) {
    g_com_nAllComNum = 0;
    DebugLog(LOG_COM, "COM_GetAllCom", 7, "  All COM NO:");
    for (const PLATSERIALPORT& p : Plat_ListSerialPorts(szSysRoot)) {
        const int com = COM_NumberOfTtyName(p.name.c_str());
        // Old entries are not cleared here, so only the first g_com_nAllComNum are valid.
        if (com < 0 || g_com_nAllComNum >= COM_ALL_PORT_NUM) continue;
        g_com_nAllCom[g_com_nAllComNum++] = com;
        DebugLog(LOG_COM, "COM_GetAllCom", 7, "      COM:%d", com);
    }
    const int extra = COM_ExtraPortCount();
    for (int i = 0; i < extra && g_com_nAllComNum < COM_ALL_PORT_NUM; ++i) {
        g_com_nAllCom[g_com_nAllComNum++] = COM_EXTRA_BASE + i;
        DebugLog(LOG_COM, "COM_GetAllCom", 7, "      COM:%d", COM_EXTRA_BASE + i);
    }
    return g_com_nAllComNum;
}

int COM_GetAllCom() { return COM_GetAllComIn("/sys"); }
