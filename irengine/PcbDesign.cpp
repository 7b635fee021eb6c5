/*
 * Keeps PCB kinds and frame designs in fixed arrays under short names, and computes where the
 * tubes of a PCB lie. Storing goes through a current or working record, which is copied into the
 * slot of its name. A design look-up copies the stored design into the working record, runs the
 * geometry there and writes the result back on success. These records are shared, so the
 * calculations run under one recursive lock. g_nPcbMode selects the tube layout and has to be set
 * before a layout is computed.
 */
#include "irengine/PcbDesign.h"

#include "store/Log.h"

#include <QDate>
#include <cstdio>
#include <cstring>

CPCBDesign g_cPcbDesign;
CCommPCB g_cCommPcb;
int32_t g_nPcbMode = 1;

namespace {
// Names of 1 to 19 characters fit the 20-byte name fields.
bool NameFits(const char* szName) {
    // strnlen looks at 20 bytes at most, and a name without a terminator among them is refused.
    // The strlen and memcpy of the callers rely on this check.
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

// The working record is replaced even when the name is then refused. Stamp 0 leaves finishdt as
// the design brought it.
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
    // The date goes into the working record before the search, so a replaced design and an
    // appended one both carry it.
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

// Only these four fields are set; the computed ones keep what the current record last held until a
// layout is calculated.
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

// A function-local static is constructed on first use, so the lock is ready even for a caller that
// runs during static initialisation.
std::recursive_mutex& PcbDesign_Lock() {
    static std::recursive_mutex m;
    return m;
}

// The lock is released on return, and the outcome is read through GetCurCommPcb. A caller needing
// both steps to concern the same kind has to hold PcbDesign_Lock around them.
void CCommPCB::CalcCommPcbLayoutCopy(const COMMPCBINFO& stKind) {
    std::lock_guard<std::recursive_mutex> g(PcbDesign_Lock());
    m_stCur = stKind;
    CalcCommPcbLayout();
}

int32_t CCommPCB::CalcCommPcbLayout() {
    std::lock_guard<std::recursive_mutex> g(PcbDesign_Lock());
    COMMPCBINFO& c = m_stCur;
    const double P = c.interval, E = c.edge;
    const int32_t R = c.rcvnum, S = c.sndnum;
    m_nValid = 0;
    // The offset arrays hold 10 receivers and 100 senders of one PCB.
    if (!(P > 0) || !(P < 1e6) || R <= 0 || S <= 0 || S % R != 0 || R > 10 || S > 100) {
        DebugLog(LOG_PUB, "CalcCommPcbLayout", 3, "unusable PCB kind: interval=%f, rcvnum=%d, sndnum=%d", P, R, S);
        return 0;
    }
    const int32_t k = S / R;
    c.ratio = k;
    m_nValid = 1;
    // t is positive when a receiver's edge fits between two senders at normal pitch; with edge 5
    // this means a pitch above 10.
    const double d = P - E, t = P / 2 - E;
    c.length = t > 0 ? S * P : (S + R) * E + (S - R) * d;
    if (g_nPcbMode == 0) {
        for (int32_t j = 0; j < R; ++j)
            c.rcvOffset[j] = j == 0 ? E / 2 : j == 1 ? (k - 1) * P + E / 2 + 2 * E : c.rcvOffset[j - 1] + k * P + 2 * E;
        // i / k is an integer division giving the sender's group. With pitch 8, edge 5 and k = 4,
        // senders 3 and 4 lie at 31.5 and 41.5: the step across a group border is two edges
        // instead of one pitch.
        for (int32_t i = 0; i < S; ++i) c.sndOffset[i] = i * P + 1.5 * E + (i / k) * (2 * E - P);
    } else if (t > 0) {
        // The pitch stays even here and receiver j sits midway between senders k * j and k * j +
        // 1: at pitch 12 the first is at 8.5, between 2.5 and 14.5.
        for (int32_t j = 0; j < R; ++j) c.rcvOffset[j] = k * j * P + E / 2 + P / 2;
        for (int32_t i = 0; i < S; ++i) c.sndOffset[i] = i * P + E / 2;
    } else {
        for (int32_t j = 0; j < R; ++j)
            c.rcvOffset[j] = j == 0 ? 1.5 * E : j == 1 ? (k - 2) * P + 1.5 * E + 2 * E : c.rcvOffset[j - 1] + (k - 1) * P + 2 * E;
        for (int32_t i = 0; i < S; ++i) {
            // senders of the first four receivers' groups move on by one edge gap each
            const int32_t gi = (i > 0 && i < 4 * k) ? i / k + 1 : 0;
            // With pitch 8, edge 5 and k = 4, sender 0 is at 2.5 and sender 1 at 12.5, which
            // leaves receiver 0 its place at 7.5.
            c.sndOffset[i] = i * P + E / 2 + gi * (2 * E - P);
        }
    }
    return 1;
}

int32_t CCommPCB::GetCurCommPcb(COMMPCBINFO* pOut) const {
    std::lock_guard<std::recursive_mutex> g(PcbDesign_Lock());
    if (!pOut || m_nValid != 1) return 0;
    *pOut = m_stCur;
    return 1;
}

void CPCBDesign::RunCalculateParm(const PCBDESIGNINFO& stDesign) {
    std::lock_guard<std::recursive_mutex> g(PcbDesign_Lock());
    // GetParam passes the working record itself, which needs no copy.
    if (&stDesign != &m_stWork) m_stWork = stDesign;
    m_nValid = 0;
    g_nPcbMode = stDesign.pcbmode;
    CalculateParm();
}

int32_t CPCBDesign::GetParam(const char* szName, PCBDESIGNINFO* pOut) {
    std::lock_guard<std::recursive_mutex> g(PcbDesign_Lock());
    const int32_t i = FindDesign(szName);
    if (i < 0 || !pOut) return 0;
    // Unset jumps take their defaults before the calculation, so that the
    // windows are computed with the jumps the record reports.
    PCBDESIGNINFO& d = m_astDesigns[i];
    // A zero leftjump replaces both jumps, whatever rightjump held. d refers to the table, so the
    // defaults stay there even if the geometry is refused.
    if (d.leftjump == 0) d.leftjump = d.rightjump = d.algmethod == 1 ? 2 : 1;
    m_stWork = d;
    memset(m_stWork.name, 0, sizeof(m_stWork.name));
    memcpy(m_stWork.name, m_aszNames[i], strnlen(m_aszNames[i], PCB_NAME_SIZE - 1));
    RunCalculateParm(m_stWork);
    if (m_nValid != 1) return 0;
    // Reached only with a valid geometry, so a refusal leaves the stored design's computed fields
    // and *pOut as they were.
    d = m_stWork;
    *pOut = m_stWork;
    return 1;
}

// The design records themselves are not wiped; with the count at 0 FindDesign no longer reaches
// them.
void PcbDesign_ResetTables() {
    g_cPcbDesign.m_nDesignNum = 0;
    g_cPcbDesign.m_nValid = 0;
    memset(g_cPcbDesign.m_aszNames, 0, sizeof(g_cPcbDesign.m_aszNames));
    PrepareWorkRecord(g_cPcbDesign.m_stWork);
    memset(&g_cCommPcb, 0, sizeof(g_cCommPcb));
    g_nPcbMode = 1;
}
