/*
 * Connects the EM serial boards at 115200 baud and runs a read thread for each. EMCOM_Scan opens a
 * port, EMCOM_HandShake asks for the firmware and then takes the old or the new identity exchange,
 * and the result fills a CONNECTINFO from which the frequency windows, hot keys and SN are derived
 * before the board enters the pool. EMCOM_ThreadFn then opens the port again, decodes packs,
 * answers heart beats and reports the pen leaving. An NFC reader that answers the new exchange
 * goes to its own thread and not to the pool. The set-up helpers also serve the Dorv scan.
 */
#include "devices/EMCom.h"

#include "store/Folders.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/BoardThreads.h"
#include "devices/DevTap.h"
#include "devices/DeviceScan.h"
#include "devices/EMPenDecoder.h"
#include "devices/SerialIdent.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// 0 until a reader answers, then 1 for NFC or 2 for NFC with projector. While it is not 0,
// EMCOM_GetSubTypeNew refuses every new handshake.
std::atomic<int> g_nNFCDeviceType{0};
char g_szNFCPortPath[COM_PATH_SIZE];
// One flag for each pool slot: 1 asks that slot's read thread to send the threshold, because the
// thread holds the open port. EMCOM_Scan clears it before a new board's thread starts.
std::atomic<int> g_anPSThresholdReq[MAX_BOARD_NUM];
std::atomic<int> g_nMouseRate{0};
std::atomic<int> g_nEMCatchUpCount{0};
std::atomic<int> g_com_nLastBoardType{-1};
std::atomic<uint32_t> g_nNFCThreadId{0};

namespace {
// Null until EMCom_SetNfcReaderFns is called. A reader found before that starts no thread and the
// empty server slots are passed over, so the functions have to be set before the first scan.
std::atomic<EMCOMTHREADFN> s_pfnNfcThread{nullptr};
std::atomic<EMCOMSTARTFN> s_pfnServiceServer{nullptr};
std::atomic<EMCOMSTARTFN> s_pfnCtrlServer{nullptr};
}  // namespace

int NFC_ReaderFound() { return g_nNFCThreadId.load() != 0 ? 1 : 0; }

void EMCom_SetNfcReaderFns(EMCOMTHREADFN pfnThread, EMCOMSTARTFN pfnServiceServer, EMCOMSTARTFN pfnCtrlServer) {
    s_pfnNfcThread = pfnThread;
    s_pfnServiceServer = pfnServiceServer;
    s_pfnCtrlServer = pfnCtrlServer;
}

namespace {

bool PoolFull() { return g_cPool.m_nTotalNum >= g_nTotalConnectNum; }

// Each pair is a minimum and a maximum. The rows below are filled by position, so a new field has
// to be added at the same place in all of them. Fields ending in 2 fill the _MIN2 and _MAX2
// windows.
struct FREQROW {
    int penup[2], pendown[2], penright[2], reserved[2], eraser[2];
    int paibil[2], paibih[2], paibiup[2];
    int penup2[2], pendown2[2], penright2[2], reserved2[2];
    int scale;
};
// Frequency windows by firmware byte. The firmware-33 windows PENUP and
// PENDOWN have their minimum above their maximum and so never match; they
// are kept as the boards' tables give them.
const FREQROW kFw3 = {{7229, 7705}, {6404, 7224}, {7936, 8547}, {8580, 10101}, {5500, 6299},
                      {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 1111111};
const FREQROW kFw17 = {{12296, 13106}, {10893, 12288}, {13500, 14538}, {14594, 17181}, {9355, 10716},
                       {11117, 12193}, {5906, 6562}, {12272, 12945}, {6875, 7105}, {6096, 6872},
                       {7159, 7382}, {7440, 7682}, 1890000};
const FREQROW kFw33 = {{21556, 21176}, {25352, 21569}, {26865, 27272}, {28571, 29508}, {17820, 20411},
                       {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 3600000};
const FREQROW kFw35 = {{23422, 24965}, {20749, 23407}, {25714, 27692}, {27799, 32727}, {17820, 20411},
                       {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 3600000};
const FREQROW kFw40 = {{23422, 24965}, {20749, 23407}, {25714, 27692}, {27799, 32727}, {17820, 20411},
                       {0, 0}, {0, 0}, {0, 0}, {23422, 24965}, {20749, 23407}, {25714, 27692}, {27799, 32727},
                       3600000};
const FREQROW kFw37 = {{23422, 24965}, {20749, 23407}, {25714, 27692}, {27799, 32727}, {17820, 20411},
                       {21176, 23225}, {11250, 12500}, {23376, 24657}, {13095, 13533}, {11612, 13090},
                       {13636, 14062}, {14173, 14634}, 3600000};

// One hot key layout, chosen by EMCOM_SetHotkeyInfo; the first matching row wins, which is why the
// order of kHotRows matters.
struct HOTROW {
    int subType;
    int boardType;  // -1 any
    int expressKey, CheckKey, nKeyType, nKeyNum, nHasLeftKey, nHasRightKey, nHasLevelKey, nHeight, nWidth, nInterval;
};
// Rows with a board type come before the general row of the same sub-type.
const HOTROW kHotRows[] = {
    {0x13, -1, 9, 1, 0, 13, 0, 0, 13, 100, 100, 10},
    {0x112, -1, 1, 1, 0, 0, 12, 0, 0, 100, 100, 10},
    {0x115, -1, 6, 1, 0, 15, 15, 0, 0, 100, 100, 10},
    {0x116, -1, 8, 1, 0, 16, 16, 0, 0, 100, 100, 10},
    {0x125, -1, 3, 1, 0, 25, 25, 0, 0, 100, 100, 10},
    {0x215, -1, 6, 1, 0, 15, 0, 15, 0, 100, 100, 10},
    {0x216, -1, 8, 1, 0, 16, 0, 16, 0, 100, 100, 10},
    {0x312, 2, 104, 1, 0, 12, 13, 13, 11, 100, 120, 10},
    {0x312, -1, 2, 1, 0, 12, 12, 12, 0, 100, 120, 10},
    {0x315, -1, 6, 1, 0, 15, 15, 15, 0, 100, 100, 10},
    {0x323, 2, 4, 1, 0, 23, 23, 23, 0, 160, 180, 35},
    {0x323, -1, 4, 1, 0, 23, 23, 23, 0, 100, 100, 10},
    {0x325, 2, 3, 1, 0, 25, 25, 25, 0, 160, 180, 35},
    {0x325, -1, 3, 1, 0, 25, 25, 25, 0, 160, 200, 35},
};

int WriteAndLog(COMDevice* pCom, const unsigned char* p, int n, const char* szFn) {
    if (pCom->WriteCom(p, n) != 1) {
        DebugLog(LOG_COM, szFn, 3, "write (%s) failed", ByteArrayToHexStr(p, n));
        return -1;
    }
    DebugLog(LOG_COM, szFn, 7, "send (%s)", ByteArrayToHexStr(p, n));
    return 0;
}
}  // namespace

// Maps a model name to a sub-type, comparing the first five characters only. DUAL is looked at
// before the manufacture, so one board differs by setting: T5310 gives 0x112 with DUAL 1, 0x116
// with DUAL 2 and manufacture 1, but 0 with DUAL 2 and manufacture 3. With any other DUAL,
// manufactures 5, 10 and 2 are settled before the general list.
int EMCOM_SubTypeOfModel(const char* szModel) {
    if (!szModel) return 0;
    auto is = [szModel](const char* m) { return strncmp(szModel, m, 5) == 0; };
    const int dual = g_stCfgCommon.DUAL;
    const int man = g_nManufacture;
    if (dual == 1) {
        if (is("T5310")) return 0x112;
        if (is("T5340")) return 0x212;
        return 0;
    }
    if (dual == 2) {
        if (man == 1 || man == 4 || man == 6 || man == 8 || man == 9) {
            if (is("T5310")) return 0x116;
            if (is("T5340")) return 0x216;
        } else if (man == 3 || man == 7) {
            if (is("T5293")) return 0x125;
            if (is("T5252")) return 0x225;
        }
        return 0;
    }
    if (man == 5) return (is("T5298") || is("T5252") || is("T5283") || is("T5306")) ? 0x323 : 0;
    if (man == 10) return (is("T5252") || is("T5306")) ? 0x13 : 0;
    if (man == 2) return 0;
    if (is("T5252")) return 0x115;
    if (is("T5283")) return 0x125;
    if (is("T5293")) return 0;
    if (is("T5298")) return 0x312;
    if (is("T5306")) return 0x315;
    if (is("T5310")) return 0x116;
    if (is("T5340")) return 0x216;
    if (is("T5370")) return 0x325;
    return 0;
}

// The new handshake's counterpart of EMCOM_SubTypeOfModel, working from a number. boardType has to
// be set first, since code 1 depends on it: 0x215 for board type 2 and 0x125 otherwise, unless the
// manufacture is 5, which gives 0x323. A code without a case, such as 2 or 8, gives 0.
void EMCOM_SetSubTypeByCode(CONNECTINFO* pCi, int nCode) {
    if (!pCi) return;
    const int man = g_nManufacture;
    int s = 0;
    switch (nCode) {
    case 0: s = man == 5 ? 0x323 : (man == 10 ? 0x13 : 0x115); break;
    case 1: s = man == 5 ? 0x323 : (pCi->boardType == 2 ? 0x215 : 0x125); break;
    case 3: s = man == 5 ? 0x323 : 0x312; break;
    case 4: s = 0x315; break;
    case 5: s = 0x116; break;
    case 6: s = 0x216; break;
    case 7: s = 0x325; break;
    default: s = 0; break;
    }
    pCi->subType = s;
}

// Needs firmwareType[1] from the handshake. Firmware 36, for example, takes kFw35: pen down
// 20749..23407 and nBoardScale 3600000. pFreq is zeroed first because the scans pass it
// uninitialised, so an unlisted firmware ends with zero windows and scale 0.
void EMCOM_SetFreqInfo(CONNECTINFO* pCi, FREQINFO* pFreq) {
    if (!pCi || !pFreq) return;
    memset(pFreq, 0, sizeof(*pFreq));
    const FREQROW* r = nullptr;
    switch (pCi->firmwareType[1]) {
    case 3: case 4: r = &kFw3; break;
    case 17: r = &kFw17; break;
    case 33: r = &kFw33; break;
    case 35: case 36: case 38: r = &kFw35; break;
    case 40: r = &kFw40; break;
    case 37: case 39: case 41: r = &kFw37; break;
    default: break;
    }
    pCi->nBoardScale = r ? r->scale : 0;
    if (!r) return;
    auto set = [](int& lo, int& hi, const int w[2]) { lo = w[0]; hi = w[1]; };
    set(pFreq->nFREQ_PENUP_MIN, pFreq->nFREQ_PENUP_MAX, r->penup);
    set(pFreq->nFREQ_PENDOWN_MIN, pFreq->nFREQ_PENDOWN_MAX, r->pendown);
    set(pFreq->nFREQ_PENRIGHT_MIN, pFreq->nFREQ_PENRIGHT_MAX, r->penright);
    set(pFreq->nFREQ_RESERVED_MIN, pFreq->nFREQ_RESERVED_MAX, r->reserved);
    set(pFreq->nFREQ_ERASER_MIN, pFreq->nFREQ_ERASER_MAX, r->eraser);
    set(pFreq->nFREQ_PAIBIL_MIN, pFreq->nFREQ_PAIBIL_MAX, r->paibil);
    set(pFreq->nFREQ_PAIBIH_MIN, pFreq->nFREQ_PAIBIH_MAX, r->paibih);
    set(pFreq->nFREQ_PAIBIUP_MIN, pFreq->nFREQ_PAIBIUP_MAX, r->paibiup);
    set(pFreq->nFREQ_PENUP_MIN2, pFreq->nFREQ_PENUP_MAX2, r->penup2);
    set(pFreq->nFREQ_PENDOWN_MIN2, pFreq->nFREQ_PENDOWN_MAX2, r->pendown2);
    set(pFreq->nFREQ_PENRIGHT_MIN2, pFreq->nFREQ_PENRIGHT_MAX2, r->penright2);
    set(pFreq->nFREQ_RESERVED_MIN2, pFreq->nFREQ_RESERVED_MAX2, r->reserved2);
}

// Needs subType and boardType. Sub-type 0x312 gives expressKey 104 on board type 2 and 2 on any
// other; a sub-type without a row leaves the whole struct zero.
void EMCOM_SetHotkeyInfo(const CONNECTINFO* pCi, HOTKEYINFO* pHot) {
    if (!pCi || !pHot) return;
    memset(pHot, 0, sizeof(*pHot));
    for (const HOTROW& r : kHotRows) {
        if (r.subType != pCi->subType || (r.boardType >= 0 && r.boardType != pCi->boardType)) continue;
        pHot->expressKey = r.expressKey;
        pHot->CheckKey = r.CheckKey;
        pHot->nKeyType = r.nKeyType;
        pHot->nKeyNum = r.nKeyNum;
        pHot->nHasLeftKey = r.nHasLeftKey;
        pHot->nHasRightKey = r.nHasRightKey;
        pHot->nHasLevelKey = r.nHasLevelKey;
        pHot->nHeight = r.nHeight;
        pHot->nWidth = r.nWidth;
        pHot->nInterval = r.nInterval;
        return;
    }
}

// Builds the text from the board type and the sub-type's high byte: board type 2 with 0x312 gives
// QZP-5314X-V312, board type 1 with 0x13 gives QZE-5314B-V13. Other board types keep the SN they
// have.
void EMCOM_SetSnInfo(CONNECTINFO* pCi) {
    if (!pCi || (pCi->boardType != 1 && pCi->boardType != 2)) return;
    char sn[30];
    const char* mid = "";
    switch (pCi->subType >> 8) {
    case 0: mid = "5314B-"; break;
    case 1: mid = "5314L-"; break;
    case 2: mid = "5314R-"; break;
    case 3: mid = "5314X-"; break;
    default: break;
    }
    snprintf(sn, sizeof(sn), "%s%sV%x", pCi->boardType == 2 ? "QZP-" : "QZE-", mid, pCi->subType);
    snprintf(pCi->SN, sizeof(pCi->SN), "%s", sn);
    DebugLog(LOG_COM, "EMCOM_SetSnInfo", 6, "set sn[%s]", pCi->SN);
}

// Accepts 300 to 3000 and sends the value low byte first: 1000 is 03E8 hex and goes out as E8 03.
// The second byte of the frame, 0C, is the frame length less two (14 - 2), as in the other frames
// built here.
int PS_SetThreshold(COMDevice* pCom, int nThreshold) {
    if (!pCom || nThreshold < 300 || nThreshold > 3000) {
        DebugLog(LOG_COM, "PS_SetThreshold", 3, "invalid parameter (%d)", nThreshold);
        return -1;
    }
    const unsigned char f[14] = {0x7E, 0x0C, 0x00, 0x7A, 0x53, static_cast<unsigned char>(nThreshold & 0xFF),
                                 static_cast<unsigned char>(nThreshold >> 8), 0, 0, 0, 0, 0, 0, 0xCE};
    if (pCom->WriteCom(f, sizeof(f)) != 1) {
        DebugLog(LOG_COM, "PS_SetThreshold", 3, "set ps threshold failed!");
        return -1;
    }
    DebugLog(LOG_COM, "PS_SetThreshold", 6, "Set ps threshold[%d](%x %x) OK.", nThreshold, f[5], f[6]);
    return 0;
}

int EMCOM_SendReplyHB(COMDevice* pCom, int comNo, int nInnerId) {
    if (!pCom) return -1;
    const unsigned char f[6] = {0x7E, 0x04, static_cast<unsigned char>(nInnerId), 0x7A, 0x52, 0xCE};
    if (pCom->WriteCom(f, 6) != 1) {
        DebugLog(LOG_COM, "EMCOM_SendReplyHB", 3, "wirte (%s) failed", ByteArrayToHexStr(f, 6));
        return -1;
    }
    DebugLog(LOG_COM, "EMCOM_SendReplyHB", 7, "[%d]SendBackIdle (%s)", comNo, ByteArrayToHexStr(f, 6));
    return 0;
}

// Asks two questions, each tried at most twice with 250 ms before the second try: the first gives
// the firmware type that picks the handshake, the second the last two version bytes. When only the
// second fails, the result is 1 although firmwareType[1] is already set.
int EMCOM_GetHardwareInfo(COMDevice* pCom, CONNECTINFO* pCi) {
    if (!pCom || !pCi) return 1;
    static const unsigned char qFw[9] = {0x7E, 0x07, 0x00, 0x7A, 0xFF, 0x03, 0x03, 0x0A, 0xCE};
    static const unsigned char qVer[9] = {0x7E, 0x07, 0x00, 0x7A, 0xFF, 0x03, 0x02, 0x0A, 0xCE};
    unsigned char a[11];
    bool ok = false;
    for (int t = 0; t < 2 && !ok; ++t) {
        if (t > 0) Pub_Sleep(250);
        if (WriteAndLog(pCom, qFw, 9, "EMCOM_GetHardwareInfo") != 0) continue;
        if (pCom->GetData(a, 11, 0x7E, 1) != 11) continue;
        ok = a[0] == 0x7E && a[3] == 0xFA && a[4] == 0xFF && a[5] == 0x03 && a[9] == 0x0C && a[10] == 0xCE;
    }
    if (!ok) return 1;
    pCi->firmwareType[1] = a[8];
    DebugLog(LOG_COM, "EMCOM_GetHardwareInfo", 6, "firmwareversion(%d, %d)", a[7], a[8]);
    ok = false;
    for (int t = 0; t < 2 && !ok; ++t) {
        if (t > 0) Pub_Sleep(250);
        if (WriteAndLog(pCom, qVer, 9, "EMCOM_GetHardwareInfo") != 0) continue;
        if (pCom->GetData(a, 11, 0x7E, 1) != 11) continue;
        ok = a[0] == 0x7E && a[3] == 0xFA && a[5] == 0x03 && a[6] == 0x02 && a[9] == 0x0C && a[10] == 0xCE;
    }
    if (!ok) return 1;
    pCi->firmwareVersion[2] = a[7];
    pCi->firmwareVersion[3] = a[8];
    return 0;
}

// Sends the challenge c in the clear at byte 5 and the identity XOR c behind it; the answer's data
// bytes are XORed with the same c. Returns 0 only for a board: an NFC reader also gives 1, after
// it has been handed on.
int EMCOM_GetSubTypeNew(COMDevice* pCom, const char* szPath, CONNECTINFO* pCi, unsigned char c) {
    if (!pCom || !pCi) return 1;
    if (g_nNFCDeviceType.load() != 0) return 1;  // an NFC reader was found: no new handshake any more
    unsigned char q[12] = {0x7E, 0x0A, 0x00, 0x7A, 0x10, c};
    for (int i = 0; i < 5; ++i) q[6 + i] = kEMNewIdent[i] ^ c;
    q[11] = 0xCE;
    DebugLog(LOG_COM, "EMCOM_GetSubTypeNew", 6, "Send new handshake protocol(12 Bytes)(%s)", ByteArrayToHexStr(q, 12));
    if (pCom->WriteCom(q, 12) != 1) return 1;
    unsigned char a[13];
    if (pCom->GetData(a, 13, 0x7E, 3) != 13 || a[0] != 0x7E || a[1] < 2) return 1;
    DebugLog(LOG_COM, "EMCOM_GetSubTypeNew", 6, "return(%s)", ByteArrayToHexStr(a, 13));
    if (a[3] != 0xFA || a[4] != 0x10) return 1;
    // The sum runs over bytes 5 to 10 as received, before the XOR, and only its low byte counts: a
    // sum of 1F4 hex must meet F4 in byte 11.
    unsigned sum = 0;
    for (int i = 5; i <= 10; ++i) sum += a[i];
    if ((sum & 0xFF) != a[11]) {
        DebugLog(LOG_COM, "EMCOM_GetSubTypeNew", 3, "Failed, check sum error(%02X:%02X)!!", a[11], sum & 0xFF);
        return 1;
    }
    const int kind = a[5] ^ c;
    if (kind == '0' || kind == '1') {
        int expected = 0;
        // The exchange from 0 lets a single caller start the reader, even if two ports answer at
        // the same time; a later one just returns 1.
        if (g_nNFCDeviceType.compare_exchange_strong(expected, kind == '0' ? 1 : 2)) {
            DebugLog(LOG_COM, "EMCOM_GetSubTypeNew", 6, kind == '0' ? "  devtype:nfc" : "  devtype:nfc+projector");
            if (kind == '1') g_cPubCom.PostRefreshMenu();
            snprintf(g_szNFCPortPath, sizeof(g_szNFCPortPath), "%s", szPath ? szPath : "");
            // The path is stored and the port closed before the thread is created, so that the
            // reader finds the name in place and the port given up.
            pCom->CloseCom();
            const EMCOMTHREADFN thread = s_pfnNfcThread.load();
            const int r = thread ? VOS_CreateThread(&g_nNFCThreadId, thread, nullptr) : -1;
            DebugLog(LOG_COM, "EMCOM_GetSubTypeNew", 6, "create nfc thread %d", r);
            if (const EMCOMSTARTFN f = s_pfnServiceServer.load()) f();
            if (const EMCOMSTARTFN f = s_pfnCtrlServer.load()) f();
            DebugLog(LOG_COM, "EMCOM_GetSubTypeNew", 6, "create nfc socket thread");
            Pub_Sleep(20);
        }
        return 1;
    }
    pCi->boardType = kind;
    // Replaces the value from EMCOM_GetHardwareInfo, or the 33 assumed for an integrated machine,
    // with the board's own answer.
    pCi->firmwareType[1] = pCi->firmwareVersion[1] = static_cast<unsigned char>(a[6] ^ c);
    pCi->firmwareVersion[2] = static_cast<unsigned char>(a[8] ^ c);
    pCi->firmwareVersion[3] = static_cast<unsigned char>(a[9] ^ c);
    const int code = a[7] ^ c;
    DebugLog(LOG_COM, "EMCOM_GetSubTypeNew", 6, "from hardware subType is [%02x].", code);
    pCi->subType = 0;
    if (g_nManufacture != 2) EMCOM_SetSubTypeByCode(pCi, code);
    return 0;
}

// The old answer carries a five-character model name at bytes 5 to 9 in place of a code. An
// unknown name still returns 0, with sub-type 0, unlike the Dorv handshake, which refuses it.
int EMCOM_GetSubTypeOld(COMDevice* pCom, CONNECTINFO* pCi, unsigned char c) {
    if (!pCom || !pCi) return 1;
    unsigned char q[11] = {0x7E, 0x09, 0x00, 0x7A, 0x51, c};
    for (int i = 0; i < 4; ++i) q[6 + i] = kEMOldIdent[i] ^ c;
    q[10] = 0xCE;
    DebugLog(LOG_COM, "EMCOM_GetSubTypeOld", 6, "Send old handshake protocol(11 Bytes)");
    if (pCom->WriteCom(q, 11) != 1) return 1;
    unsigned char a[11];
    if (pCom->GetData(a, 11, 0x7E, 3) != 11 || a[0] != 0x7E || a[1] < 2) return 1;
    DebugLog(LOG_COM, "EMCOM_GetSubTypeOld", 6, "return(%s)", ByteArrayToHexStr(a, 11));
    char model[6];
    for (int i = 0; i < 5; ++i) model[i] = static_cast<char>(a[5 + i] ^ c);
    model[5] = 0;
    DebugLog(LOG_COM, "EMCOM_GetSubTypeOld", 6, "board name (%s)", model);
    pCi->subType = EMCOM_SubTypeOfModel(model);
    return 0;
}

// Writes connectType 0 as well, so a caller with another connection kind must set it afterwards,
// as EMCOM_Scan does. pCi must not be null.
void EMCOM_SetSerialDefaults(CONNECTINFO* pCi) {
    pCi->connectType = 0;
    pCi->calibrateFlag = 1;
    pCi->nRange = 1024;
    pCi->CalibratePoints = 50;
    pCi->CalibrateOffset = 50;
    pCi->CalibrateJump = 500;
}

int EMCOM_HandShake(COMDevice* pCom, const char* szPath, CONNECTINFO* pCi) {
    if (!pCom || !pCi) return 1;
    Pub_Sleep(250);
    const unsigned char c = static_cast<unsigned char>(Pub_GetRandom() & 0xFF);
    const int integrated = g_stCfgScanSet.integratedMachineType == 1 ? 1 : 0;
    if (integrated) {
        // 33 is above 32, so this machine skips the hardware question and goes straight to the new
        // handshake.
        pCi->firmwareType[1] = 33;
    } else {
        const int r = EMCOM_GetHardwareInfo(pCom, pCi);
        if (r != 0) {
            DebugLog(LOG_COM, "EMCOM_HandShake", 3, "EMCOM_GetHardwareInfo failed, return (%u).", r);
            return 1;
        }
    }
    // Firmware 17 takes the old exchange, 40 the new one. The old answer names no board type, so 1
    // is set here, whereas the new one brings its own.
    if (pCi->firmwareType[1] <= 32) {
        if (EMCOM_GetSubTypeOld(pCom, pCi, c) != 0) {
            DebugLog(LOG_COM, "EMCOM_HandShake", 3, "EMCOM_GetSubTypeOld failed.");
            return 1;
        }
        pCi->boardType = 1;
    } else if (EMCOM_GetSubTypeNew(pCom, szPath, pCi, c) != 0) {
        DebugLog(LOG_COM, "EMCOM_HandShake", 3, "[EMCOM_HandShake]EMCOM_GetSubTypeNew failed.");
        DebugLog(LOG_COM, "EMCOM_HandShake", 3, "   nIntegratedMachineType:%d, devtype:%d", integrated,
                 g_nNFCDeviceType.load());
        if (integrated && g_nNFCDeviceType.load() == 0 && g_cPool.m_nTotalNum > 0)
            DebugLog(LOG_COM, "EMCOM_HandShake", 3, "NFC is not working, will post message widget");
        return 1;
    }
    EMCOM_SetSerialDefaults(pCi);
    if (pCi->boardType == 2) {
        // Board type 2 overrides the defaults just set, so this block must stay behind
        // EMCOM_SetSerialDefaults. A threshold that cannot be sent is logged by PS_SetThreshold
        // and does not fail the handshake.
        PS_SetThreshold(pCom, g_stCfgPSParam.threshold);
        pCi->nRange = 0;
        pCi->CalibratePoints = 60;
        pCi->CalibrateOffset = 10;
        pCi->CalibrateJump = 100;
    }
    g_com_nLastBoardType = pCi->boardType;
    DebugLog(LOG_COM, "EMCOM_HandShake", 6, "EMCOM_HandShake OK!!(firmver:%d, boardType:%d, subType:%d, sn[%s])",
             pCi->firmwareType[1], pCi->boardType, pCi->subType, pCi->SN);
    return 0;
}

// Replaces the running process with a fresh copy of the program. execv returns only on failure, so
// the lines after it run just then and the caller carries on.
void EMCOM_RestartProgram() {
    DebugLog(LOG_COM, "EMCOM_RestartProgram", 3, "  will restart touchhub");
    if (chdir(g_szProgramDir) != 0) DebugLog(LOG_COM, "EMCOM_RestartProgram", 3, "chdir failed (%d)", errno);
    DebugLog(LOG_COM, "EMCOM_RestartProgram", 3, "current applicationDirPath:%s", g_szProgramDir);
    char exe[PATH_TEXT_MAX + 16];
    snprintf(exe, sizeof(exe), "%s/touchhub", g_szProgramDir);
    ReleaseAppRunLock();  // the new process takes the instance lock itself
    CloseLogFiles();
    char* const argv[] = {const_cast<char*>("touchhub"), nullptr};
    const int r = execv(exe, argv);
    DebugLog(LOG_COM, "EMCOM_RestartProgram", 3, "_execl function with parms errno:%d", errno);
    DebugLog(LOG_COM, "EMCOM_RestartProgram", 3, "after execl: nRet == %d", r);
}

int EMCOM_Scan(int nPort, const char* szPath, int nConnKind, int nPortBase) {
    if (!szPath || !*szPath) {
        DebugLog(LOG_COM, "EMCOM_Scan", 3, "get device name null.");
        return 1;
    }
    if (PoolFull() && g_stCfgScanSet.integratedMachineType != 1) {
        DebugLog(LOG_COM, "EMCOM_Scan", 6, "reach max connect num [%d]", g_cPool.m_nTotalNum);
        return 1;
    }
    COMDevice com;
    if (com.OpenCom(szPath, 115200, 8, '1', 'N') != 1) {
        DebugLog(LOG_COM, "EMCOM_Scan", 3, "Open COM (%s) failled (%d)(%s)!", szPath, com.LastError(),
                 strerror(com.LastError()));
        return 1;
    }
    DebugLog(LOG_COM, "EMCOM_Scan", 6, "Open COM OK %s, baud=115200", szPath);
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    if (EMCOM_HandShake(&com, szPath, &ci) != 0) {
        DebugLog(LOG_COM, "EMCOM_Scan", 3, "EMCOM_HandShake failed.");
        com.CloseCom();
        return 1;
    }
    com.CloseCom();
    DebugLog(LOG_COM, "EMCOM_Scan", 6, "EMCOM_HandShake OK");

    // Port index 2 with base 8 gives comNo 11. The pool finds the board by this number from here
    // on.
    ci.comNo = nPort + nPortBase + 1;
    ci.baudrate = 115200;
    ci.connectType = nConnKind;
    ci.hDevice = 1;
    ci.nStatus = 0;
    ci.FlashUsedTimes = -1;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", szPath);
    HOTKEYINFO hi;
    FREQINFO fi;
    EMCOM_SetFreqInfo(&ci, &fi);
    EMCOM_SetHotkeyInfo(&ci, &hi);
    EMCOM_SetSnInfo(&ci);
    // A refused registration returns 0, not 1, though no thread was started: 0 does not prove that
    // a board is connected.
    if (Dev_BoardConnected(ci, hi, fi) != 0) return 0;
    const int seq = g_cPool.GetSeqByComNo(ci.comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, "EMCOM_Scan", 3, "connect pool return invalid number(%d)", seq);
        return 1;
    }
    // The request flag and the decode state may stem from an earlier board in this place, so both
    // are cleared before the thread can read them.
    g_anPSThresholdReq[seq] = 0;
    EMCOM_ResetDecodeState(ci.comNo);
    // The board is taken out of the pool before the restart; the return of 1 is reached only if
    // the restart itself failed.
    if (Dev_StartBoardThread(seq, EMCOM_ThreadFn) != 0) {
        Dev_BoardDisconnected(ci.comNo);
        DebugLog(LOG_COM, "EMCOM_Scan", 3, "EMCOM_ThreadFn create failed.");
        EMCOM_RestartProgram();
        return 1;
    }
    return 0;
}

// Read loop of one board, until nStatus falls below 2, about 8000 ms pass without data or the port
// hangs up. lastData holds the time of the last accepted pack or reported release, and released
// tells whether the pen's leaving has been reported; together they decide when Dev_PenLeftBoard is
// due.
unsigned EMCOM_ThreadFn(void* pArg) {
    CONNECTINFO* ci = static_cast<CONNECTINFO*>(pArg);
    const int seq = Dev_SeqOfConnectInfo(ci);
    if (seq < 0) {
        DebugLog(LOG_COM, "EMCOM_ThreadFn", 3, "invalid input parameter!");
        return 1;
    }
    const int comNo = ci->comNo;
    const int penLeftMs = ci->connectType == 3 ? 100 : 75;
    const FREQINFO freq = g_cPool.FreqInfo[seq];
    DebugLog(LOG_COM, "EMCOM_ThreadFn", 6, "Begin");
    Pub_Sleep(250);
    COMDevice com;
    if (com.OpenCom(ci->sDeviceName, 115200, 8, '1', 'N') != 1) {
        DebugLog(LOG_COM, "EMCOM_ThreadFn", 3, "[%d]open (%s) failed", comNo, ci->sDeviceName);
        ci->nStatus = 0;
        Dev_BoardDisconnected(comNo);
        Dev_ReleaseBoardThread(seq);
        return 1;
    }
    DebugLog(LOG_COM, "EMCOM_ThreadFn", 6, "[%d]OpenCom(%s) OK, subType(%04x).", comNo, ci->sDeviceName, ci->subType);
    ci->nStatus = 2;
    int lastData = Pub_GetTickMs();
    int released = 1;
    unsigned char frame[32];
    while (ci->nStatus >= 2) {
        // exchange reads and clears in one step, so a request made while the threshold is being
        // sent stays for the next pass.
        if (g_anPSThresholdReq[seq].exchange(0) == 1) PS_SetThreshold(&com, g_stCfgPSParam.threshold);
        memset(frame, 0, sizeof(frame));
        int speed = 0;
        const int len = com.GetOnePack(frame, &speed);
        g_nMouseRate = speed;
        if (speed == 3) ++g_nEMCatchUpCount;
        if (len <= 0) {
            // With penLeftMs 75 and the last pack at 0 ms, the release goes out on the first empty
            // read after 75 ms. It also renews lastData, so the 8000 ms limit then counts from the
            // release.
            if (!released && GetElapsedMs(lastData) > penLeftMs) {
                DebugLog(LOG_COM, "EMCOM_ThreadFn", 7, "Pub_PenLeftBoard, preTime:%d", lastData);
                Dev_PenLeftBoard(comNo, 0, 0);
                lastData = Pub_GetTickMs();
                released = 1;
            }
            if (GetElapsedMs(lastData) > 7999) {
                DebugLog(LOG_COM, "EMCOM_ThreadFn", 3, "[%d] End(%04x), long time no receive!!", comNo, ci->subType);
                break;
            }
            // While a pen is down: the 1 ms poll, cut short by arriving bytes.
            // An idle board is waited for until its silence limit is due, so
            // that it does not wake the thread every millisecond.
            const int waitMs = released ? COM_WaitBefore(lastData, 8000, COM_IDLE_WAIT_MS) : 1;
            // bytes or a failure: a port that hung up also reports itself readable
            if (com.WaitForData(waitMs) != 0 && com.HungUp()) {
                DebugLog(LOG_COM, "EMCOM_ThreadFn", 3, "[%d] End(%04x), the port hung up", comNo, ci->subType);
                if (!released) Dev_PenLeftBoard(comNo, 0, 0);
                break;
            }
            continue;
        }
        DebugLog(LOG_COM, "EMCOM_ThreadFn", 7, "[%d] Get data(%d):%02X %02X, g_nMouseRate = %d", comNo, len, frame[3],
                 frame[4], speed);
        // A pack of another type is dropped without renewing lastData, so it does not put off the
        // silence limit.
        if (frame[3] != 0xFA) {
            DebugLog(LOG_COM, "EMCOM_ThreadFn", 3, "[%d]Data type error(%02X:%02X)", comNo, frame[3], frame[4]);
            continue;
        }
        const int r = EMCOM_PressXYPos(comNo, frame, len, &freq, ci->boardType);
        DebugLog(LOG_COM, "EMCOM_ThreadFn", 7, "[%d]EMCOM_PressXYPos return(%d)", comNo, r);
        if (r != -1) lastData = Pub_GetTickMs();
        // Result 10 is a heart beat: it is answered with the pack's own third byte and leaves
        // released alone, so no pen release follows from it on an idle board.
        if (r == 10) EMCOM_SendReplyHB(&com, comNo, frame[2]);
        else released = 0;
        DebugLog(LOG_COM, "EMCOM_ThreadFn", 8, "[%d]end one data process circle.", comNo);
    }
    if (ci->nStatus < 2) DebugLog(LOG_COM, "EMCOM_ThreadFn", 6, "[%d] Status changed, thread exit( %04x )", comNo, ci->subType);
    // All ways out of the loop meet here: the port is closed before the board leaves the pool, and
    // the thread slot is released last.
    Pub_Sleep(250);
    com.CloseCom();
    ci->nStatus = 0;
    Dev_BoardDisconnected(comNo);
    DebugLog(LOG_COM, "EMCOM_ThreadFn", 6, "[%d]End(%04x)", comNo, ci->subType);
    Dev_ReleaseBoardThread(seq);
    return 0;
}
