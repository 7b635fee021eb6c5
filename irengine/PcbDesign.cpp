#include "irengine/PcbDesign.h"

#include <QDate>
#include <cstdio>
#include <cstring>

CPCBDesign g_cPcbDesign;
CCommPCB g_cCommPcb;
int32_t g_nPcbMode = 1;

namespace {
// Names of 1 to 19 characters fit the 20-byte name fields.
bool NameFits(const char* szName) {
    if (!szName) return false;
    const size_t n = strnlen(szName, PCB_NAME_SIZE);
    return n > 0 && n < PCB_NAME_SIZE;
}

void PrepareWorkRecord(PCBDESIGNINFO& w) {
    memset(&w, 0, sizeof(w));
    w.pcbflag = -1;
    w.specialsndrate = 18;
    w.pcblenlimit = 470.0;
    w.pcblenMin = 190.0;
    snprintf(w.finishdt, sizeof(w.finishdt), "0000-00-00");
    for (int i = 0; i < 4; ++i) w.sndScanSide[i] = w.rcvScanSide[i] = i;
    for (int i = 0; i < 40; ++i) w.pcbMap[i] = i;
    for (int i = 0; i < 60; ++i) w.rcvMap[i] = i;
    for (int i = 0; i < PCB_MAX_SND; ++i) w.sndMap[i] = i;
    for (int i = 0; i < PCB_MAX_RCV; ++i) w.secMap[i] = i;
}
}  // namespace

CPCBDesign::CPCBDesign() : m_nDesignNum(0), m_nValid(0) {
    memset(m_aszNames, 0, sizeof(m_aszNames));
    PrepareWorkRecord(m_stWork);
}

void CPCBDesign::AddPcbDesign(const char* szName, PCBDESIGNINFO stDesign) {
    m_stWork = stDesign;
    SavePcbDesign(szName, 0);
}

int32_t CPCBDesign::FindDesign(const char* szName) const {
    if (!szName) return -1;
    for (int32_t i = 0; i < m_nDesignNum; ++i)
        if (strncmp(m_aszNames[i], szName, PCB_NAME_SIZE) == 0) return i;
    return -1;
}

void CPCBDesign::SavePcbDesign(const char* szName, int32_t nStampDate) {
    if (nStampDate == 1 && m_nValid == 0) return;
    if (!NameFits(szName)) return;
    if (nStampDate == 1) {
        const QDate d = QDate::currentDate();
        memset(m_stWork.finishdt, 0, sizeof(m_stWork.finishdt));
        snprintf(m_stWork.finishdt, sizeof(m_stWork.finishdt), "%04d-%02d-%02d", d.year(), d.month(), d.day());
    }
    const int32_t i = FindDesign(szName);
    if (i >= 0) {
        m_astDesigns[i] = m_stWork;
        return;
    }
    if (m_nDesignNum >= PCB_MAX_DESIGNS) return;  // a 201st design is dropped
    m_astDesigns[m_nDesignNum] = m_stWork;
    memset(m_aszNames[m_nDesignNum], 0, PCB_NAME_SIZE);
    memcpy(m_aszNames[m_nDesignNum], szName, strlen(szName));
    ++m_nDesignNum;
}

void CCommPCB::AddCommPcb(const char* szName, double dInterval, int32_t nRcvNum, int32_t nSndNum) {
    m_stCur.interval = dInterval;
    m_stCur.rcvnum = nRcvNum;
    m_stCur.sndnum = nSndNum;
    m_stCur.edge = 5.0;
    AddCommPcbName(szName);
}

void CCommPCB::AddCommPcbName(const char* szName) {
    if (!NameFits(szName)) return;
    for (int32_t i = 0; i < m_nKindNum; ++i) {
        if (strncmp(m_aszNames[i], szName, PCB_NAME_SIZE) == 0) {
            m_astKinds[i] = m_stCur;
            return;
        }
    }
    if (m_nKindNum >= PCB_MAX_COMMPCB) return;  // a 41st kind is dropped
    m_astKinds[m_nKindNum] = m_stCur;
    memset(m_aszNames[m_nKindNum], 0, PCB_NAME_SIZE);
    memcpy(m_aszNames[m_nKindNum], szName, strlen(szName));
    ++m_nKindNum;
}

int32_t CCommPCB::GetCommPcbByName(const char* szName, COMMPCBINFO* pOut) const {
    if (!szName || !pOut) return 0;
    for (int32_t i = 0; i < m_nKindNum; ++i) {
        if (strncmp(m_aszNames[i], szName, PCB_NAME_SIZE) == 0) {
            *pOut = m_astKinds[i];
            return 1;
        }
    }
    return 0;
}

void PcbDesign_ResetTables() {
    g_cPcbDesign.m_nDesignNum = 0;
    g_cPcbDesign.m_nValid = 0;
    memset(g_cPcbDesign.m_aszNames, 0, sizeof(g_cPcbDesign.m_aszNames));
    PrepareWorkRecord(g_cPcbDesign.m_stWork);
    memset(&g_cCommPcb, 0, sizeof(g_cCommPcb));
    g_nPcbMode = 1;
}
