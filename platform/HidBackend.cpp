/*
 * Builds the path texts of HID collections, shapes raw reports for one collection, and holds the
 * process-wide backend pointer. Enumerators hand each interface to the splitter, which formats one
 * path per collection; open handles pass what they read through the report shaper. An installed
 * backend takes precedence over the system one, which is built on first need.
 */
#include "platform/HidBackend.h"

#include "platform/HidRaw.h"

#include <atomic>
#include <cstdio>
#include <cstring>

int HidPath_Format(char* szOut, size_t nSize, uint16_t vid, uint16_t pid, int mi, int col, const char* szPort) {
    if (!szOut || nSize == 0 || !szPort || strchr(szPort, '#')) return -1;
    char szMi[16] = "";
    char szCol[16] = "";
    // Both numbers are cut to 8 bits and printed in hex, so collection 10 becomes "&col0a".
    if (mi >= 0) snprintf(szMi, sizeof(szMi), "&mi_%02x", mi & 0xFF);
    if (col >= 0) snprintf(szCol, sizeof(szCol), "&col%02x", col & 0xFF);
    const int n = snprintf(szOut, nSize, "hid#vid_%04x&pid_%04x%s%s#%s", vid, pid, szMi, szCol, szPort);
    // snprintf returns the untruncated length, so n >= nSize means the text was cut; it is emptied
    // rather than left half written.
    if (n < 0 || static_cast<size_t>(n) >= nSize) {
        szOut[0] = 0;
        return -1;
    }
    return 0;
}

void HidPath_AddInterface(std::vector<PLATHIDDEVICE>& vOut, uint16_t vid, uint16_t pid, int iface,
                          bool bComposite, const std::string& port, const std::string& node,
                          const std::vector<HIDCOLLECTIONINFO>& vCols) {
    const bool bSeveral = vCols.size() > 1;
    for (size_t c = 0; c < vCols.size(); ++c) {
        char szPath[HID_PATH_MAX];
        // collections are numbered from 1 in the path text
        if (HidPath_Format(szPath, sizeof(szPath), vid, pid, bComposite ? iface : -1,
                           bSeveral ? static_cast<int>(c + 1) : -1, port.c_str()) != 0)
            continue;
        PLATHIDDEVICE d;
        d.path = szPath;
        d.vid = vid;
        d.pid = pid;
        d.iface = iface;
        // Counts from 0, unlike the path: "&col01" goes with collection 0.
        d.collection = static_cast<int>(c);
        d.col = vCols[c];
        d.node = node;
        vOut.push_back(std::move(d));
    }
}

int HidReport_Deliver(const HIDCOLLECTIONINFO& col, const uint8_t* pRaw, int nRaw, uint8_t* pOut, int nOutLen) {
    if (!pRaw || nRaw < 0 || !pOut || nOutLen < 1) return -1;
    if (col.reportIds.empty()) {  // unnumbered reports: the system expects a 0 report id in front
        pOut[0] = 0;
        // One byte of pOut is taken by the id: 8 raw bytes into a 5-byte buffer copy 4 and return
        // 5.
        const int n = nRaw < nOutLen - 1 ? nRaw : nOutLen - 1;
        if (n > 0) memcpy(pOut + 1, pRaw, static_cast<size_t>(n));
        return n + 1;
    }
    if (nRaw < 1 || !HidDesc_HasReportId(col, pRaw[0])) return -1;
    const int n = nRaw < nOutLen ? nRaw : nOutLen;
    memcpy(pOut, pRaw, static_cast<size_t>(n));
    return n;
}

namespace {
std::atomic<IPlatHid*> g_pPlatHid{nullptr};
}  // namespace

IPlatHid& Plat_Hid() {
    // Pairs with the release store in Plat_SetHid, so a thread that sees the new pointer also sees
    // the finished object behind it.
    IPlatHid* p = g_pPlatHid.load(std::memory_order_acquire);
    if (p) return *p;
    // Never destroyed: a scan thread still enumerating while the program's
    // statics go must not call into a destroyed backend.
    static IPlatHid* const s_pSystem = new CHidSystemBackend;
    return *s_pSystem;
}

void Plat_SetHid(IPlatHid* pHid) { g_pPlatHid.store(pHid, std::memory_order_release); }
