/*
 * Opens, maps and closes the two shared blocks and publishes each through an atomic pointer. A
 * pointer is set only after its block is mapped, and for the pen map also filled, and it goes back
 * to null before the block is unmapped. Code that finds null must therefore skip its write.
 */
#include "pipeline/ShareMemory.h"

#include "store/Log.h"
#include "platform/SharedMemory.h"

#include <cstring>

std::atomic<COMMBOARDINFOSHM*> g_pShareBrdInfo{nullptr};
std::atomic<PARTNERPENMAP*> g_pPartnerPenMap{nullptr};

namespace {
CPlatSharedMemory g_cBrdInfoShm;
CPlatSharedMemory g_cPenMapShm;
}  // namespace

int InitCommBoardInfoSharedMemory() {
    const char* fn = "InitCommBoardInfoSharedMemory";
    char szName[200];
    snprintf(szName, sizeof(szName), "%s", COMMBOARDINFO_SHM_NAME);
    bool bCreated = false;
    int rc = g_cBrdInfoShm.Open(szName, COMMBOARDINFO_SHM_SIZE, &bCreated);
    // A block that did not exist yet is only logged; it has just been created and the start goes
    // on.
    if (rc == 0 && bCreated) DebugLog(LOG_PUB, fn, 3, "   Share memory %s not found", szName);
    if (rc != 0) {
        DebugLog(LOG_PUB, fn, 3, "create share memory failed(%d)", rc);
        DeinitCommBoardInfoSharedMemory();
        return rc;
    }
    rc = g_cBrdInfoShm.Map();
    if (rc != 0) {
        DebugLog(LOG_PUB, fn, 3, "create share meory failed(%d), MapViewOfFile failed", rc);
        DeinitCommBoardInfoSharedMemory();
        return rc;
    }
    g_pShareBrdInfo.store(static_cast<COMMBOARDINFOSHM*>(g_cBrdInfoShm.Data()), std::memory_order_release);
    DebugLog(LOG_PUB, fn, 6, "create share memory OK");
    return 0;
}

void DeinitCommBoardInfoSharedMemory() {
    DebugLog(LOG_PUB, "DeinitCommBoardInfoSharedMemory", 6, "  DeinitCommBoardInfoSharedMemory");
    // Taking the pointer out first means that a second call, or one after a failed start, writes
    // nothing and only closes.
    if (COMMBOARDINFOSHM* p = g_pShareBrdInfo.exchange(nullptr)) {
        // One store of the whole first word: readers never see half of it.
        __atomic_store_n(reinterpret_cast<uint32_t*>(p), 0u, __ATOMIC_RELEASE);
    }
    g_cBrdInfoShm.Close();
}

int CreateShareMemory() {
    const char* fn = "CreateShareMemory";
    bool bCreated = false;
    int rc = g_cPenMapShm.Open(PARTNERPENMAP_SHM_NAME, PARTNERPENMAP_SHM_SIZE, &bCreated);
    if (rc != 0) {
        DebugLog(LOG_PUB, fn, 3, "CreateShareMemory() failed1(%d)", rc);
        return rc;
    }
    rc = g_cPenMapShm.Map();
    if (rc != 0) {
        g_cPenMapShm.Close();
        DebugLog(LOG_PUB, fn, 3, "CreateShareMemory() failed2(%d)", rc);
        return rc;
    }
    PARTNERPENMAP* p = static_cast<PARTNERPENMAP*>(g_cPenMapShm.Data());
    p->byFlag.store(1);
    // A running partner application that chose pen 2 keeps it.
    if (p->nMainPen.load() != 2) p->nMainPen.store(1);
    p->byNoSignalPen1.store(1);
    p->byNoSignalOther.store(1);
    g_pPartnerPenMap.store(p, std::memory_order_release);
    DebugLog(LOG_PUB, fn, 6, "CreateShareMemory() OK");
    return 0;
}

void ReleaseShareMemory() {
    // Withdrawn before the unmapping, so that later readers of the pointer find null instead of an
    // unmapped address.
    g_pPartnerPenMap.store(nullptr);
    g_cPenMapShm.Close();
}
