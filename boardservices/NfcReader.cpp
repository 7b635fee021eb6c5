// The NFC reader's port: control frames, data and access-point writes,
// projector codes, card messages and the reader's thread.
#include "boardservices/NfcReader.h"

#include "store/Log.h"
#include "boardservices/AccessPoint.h"
#include "boardservices/CentralCtrl.h"
#include "boardservices/DeviceAnnounce.h"
#include "devices/EMCom.h"
#include "pipeline/AppBridge.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"
#include "pipeline/BoardWake.h"

#include <algorithm>
#include <cstring>

// The reader's thread opens and closes this port, while control commands from other threads use it
// too. g_com_mtxNfcCom covers a write together with its answer, so that one caller cannot read the
// reply meant for another.
COMDevice g_com_cNfcCom;
std::mutex g_com_mtxNfcCom;
// 0 until the reader reports its type in a message; NFCCOM_ProcessData stores it.
std::atomic<int> g_com_nNfcType{0};
char g_com_szNfcCardId[NFC_CARD_TEXT_MAX + 1];
std::mutex g_com_mtxNfcCard;
// Both save states use the same values: -1 nothing asked, 1 waiting for the thread, 0 done, 2
// failed or not accepted.
std::atomic<int> g_com_nSaveAPInfoToNfcStatus{-1};
std::atomic<int> g_com_nSavePjtInfoStatus{-1};
// The record waiting to be written. It is filled under g_com_mtxPjtInfo before the status turns to
// 1, and the thread takes its own copy.
PROJECTORDEVINFO g_com_stPjtInfo;
std::mutex g_com_mtxPjtInfo;

namespace {
// Frames of these types carry a password, so LogWritten gives only their length.
bool IsSecretType(unsigned char type) { return type == NFC_TYPE_PWD || type == NFC_TYPE_PWD5G; }

// "write (..) OK" with the frame's hex, or only its length for a password frame.
void LogWritten(const char* fn, unsigned char type, const unsigned char* f, int n) {
    if (IsSecretType(type))
        DebugLog(LOG_COM, fn, 6, "write (%d bytes) OK", n);
    else
        DebugLog(LOG_COM, fn, 6, "write (%s) OK", ByteArrayToHexStr(f, n));
}

// The 7-byte answer: the pause, then what came within a short wait.
int ReadAnswer(COMDevice* pDev, unsigned char* a) {
    Pub_Sleep(100);
    return pDev->ReadComWait(a, NFC_ANSWER_LEN, 100);
}

bool BoardConnected() { return g_cPool.m_nTotalNum > 0; }
}  // namespace

void NFC_BuildCtrlFrame(unsigned char group, unsigned char value, unsigned char* pOut) {
    // Byte 1 is the frame's length less 2, a rule the other frames keep too: 7 bytes give 5 here,
    // and the 6-byte commit frame gives 4.
    const unsigned char f[NFC_CTRL_LEN] = {0x7E, 0x05, 0x00, NFC_DIR_TO_READER, group, value, 0xCE};
    memcpy(pOut, f, sizeof(f));
}

// Returns the frame's length, or -1 for bad input. With n = 3, byte 1 is 7, the data sits in bytes
// 5..7, 0xCE in byte 8, and the result is 9. n = 0 is valid even with null data and gives a 6-byte
// frame.
int NFC_BuildWriteFrame(unsigned char type, const unsigned char* pData, int n, unsigned char* pOut) {
    if (!pOut || n < 0 || (n > 0 && !pData) || n + 4 > NFC_FRAME_MAX) return -1;
    pOut[0] = 0x7E;
    pOut[1] = static_cast<unsigned char>(n + 4);
    pOut[2] = 0x00;
    pOut[3] = NFC_DIR_TO_READER;
    pOut[4] = type;
    if (n > 0) memcpy(pOut + 5, pData, static_cast<size_t>(n));
    pOut[5 + n] = 0xCE;
    return n + 6;
}

// Frames other than the commit have a fixed length and are zero padded, so shorter text leaves no
// old bytes behind. pOut must have room for the longest, NFC_AP_LOCAL_FRAME_LEN in NFCCOM_WriteAP.
// An unknown type returns -1 before anything is written.
int NFC_BuildAPFrame(unsigned char type, const APINFO& ap, unsigned char* pOut) {
    if (type == NFC_TYPE_COMMIT) {
        const unsigned char c[6] = {0x7E, 0x04, 0x00, NFC_DIR_TO_READER, NFC_TYPE_COMMIT, 0xCE};
        memcpy(pOut, c, sizeof(c));
        return 6;
    }
    const char* tag = nullptr;
    const char* field = nullptr;
    switch (type) {
    case NFC_TYPE_SSID: tag = "0:"; field = ap.ssid; break;
    case NFC_TYPE_PWD: tag = "1:"; field = ap.pwd; break;
    // field stays null on purpose: that selects the branch below that joins the address and the
    // NDEF text.
    case NFC_TYPE_LOCAL: tag = "2:"; break;
    case NFC_TYPE_SSID5G: tag = "7:"; field = ap.ssid_5G; break;
    case NFC_TYPE_PWD5G: tag = "8:"; field = ap.pwd_5G; break;
    default: return -1;
    }
    const int len = type == NFC_TYPE_LOCAL ? NFC_AP_LOCAL_FRAME_LEN : NFC_AP_FRAME_LEN;
    memset(pOut, 0, static_cast<size_t>(len));
    pOut[0] = 0x7E;
    pOut[1] = static_cast<unsigned char>(len - 2);
    pOut[3] = NFC_DIR_TO_READER;
    pOut[4] = type;
    pOut[5] = static_cast<unsigned char>(tag[0]);
    pOut[6] = static_cast<unsigned char>(tag[1]);
    if (field) {
        // At most 32 bytes are taken and no terminator is added; the zeros from memset pad a
        // shorter text.
        memcpy(pOut + 7, field, strnlen(field, 32));
    } else {
        // the local address immediately followed by the NDEF text, cut at 42 bytes
        const size_t ipLen = strnlen(ap.IP, sizeof(ap.IP) - 1);
        const size_t ndefLen = strnlen(ap.ndef, sizeof(ap.ndef) - 1);
        if (ipLen + ndefLen > NFC_LOCAL_NDEF_MAX)
            DebugLog(LOG_COM, "NFCCOM_WriteAP", 3, "local address and NDEF text (%d bytes) cut to %d",
                     static_cast<int>(ipLen + ndefLen), NFC_LOCAL_NDEF_MAX);
        memcpy(pOut + 7, ap.IP, ipLen);
        // Only the NDEF text is shortened, the address goes in whole: a 13-byte address leaves 42
        // - 13 = 29 bytes for the text.
        memcpy(pOut + 7 + ipLen, ap.ndef, std::min(ndefLen, NFC_LOCAL_NDEF_MAX - ipLen));
    }
    pOut[len - 1] = 0xCE;
    return len;
}

// Relies on the record's layout, where each length byte is directly followed by its data, so slot
// + 1 is the first data byte. *ppData points into p and is valid only as long as p is. Returns the
// data length, or -1 for a type outside the projector group.
int NFC_ProjectorSlot(const PROJECTORDEVINFO& p, unsigned char type, const unsigned char** ppData) {
    const unsigned char* slot = nullptr;
    switch (type) {
    case NFC_TYPE_PJT_SERIAL: slot = &p.ucSerialLen; break;  // length byte, then the settings bytes
    case NFC_TYPE_PJT_POWERON: slot = &p.stPowerOn.len; break;
    case NFC_TYPE_PJT_POWEROFF: slot = &p.stPowerOff.len; break;
    case NFC_TYPE_PJT_RGB: slot = &p.stRGBInput.len; break;
    case NFC_TYPE_PJT_HDMI: slot = &p.stHDMInput.len; break;
    case NFC_TYPE_PJT_STANDBY_NORMAL: slot = &p.stStandbyNormal.len; break;
    case NFC_TYPE_PJT_STANDBY_SAVING: slot = &p.stStandbySaving.len; break;
    case NFC_TYPE_PJT_ECO_NORMAL: slot = &p.stECONormal.len; break;
    case NFC_TYPE_PJT_ECO_ECO: slot = &p.stECOECO.len; break;
    default: return -1;
    }
    int n = slot[0];
    if (n > PROJECTOR_CODE_MAX) {
        // The length comes from the record itself, so it is capped to keep the later copy inside
        // the slot.
        DebugLog(LOG_COM, "NFCCOM_SaveProjectorInfo", 3, "slot %02X length %d cut to %d", type, n, PROJECTOR_CODE_MAX);
        n = PROJECTOR_CODE_MAX;
    }
    if (ppData) *ppData = slot + 1;
    return n;
}

// Sends a ready frame and takes an answer as good when it is 7 bytes long and echoes the frame's
// type in byte 4; byte 5 is left to the caller. A short or mismatched answer is tried once more, a
// failed write is not. pAnswer must hold NFC_ANSWER_LEN bytes.
int NFCCOM_Control(COMDevice* pDev, const unsigned char* pFrame, int nLen, unsigned char* pAnswer) {
    const char* fn = "NFCCOM_Control";
    if (!pDev || !pFrame || !pAnswer || nLen < 0) return -1;
    if (nLen < 5) return 1;  // byte 4 is the type the answer echoes
    // Held over both attempts, so that the thread's NFCCOM_ReadMessage cannot pick up the answer
    // from the port.
    std::lock_guard<std::mutex> g(g_com_mtxNfcCom);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pDev->WriteCom(pFrame, nLen) != 1) {
            DebugLog(LOG_COM, fn, 3, "write failed");
            return 1;
        }
        DebugLog(LOG_COM, fn, 6, "write (%s) OK", ByteArrayToHexStr(pFrame, nLen));
        memset(pAnswer, 0, NFC_ANSWER_LEN);
        const int r = ReadAnswer(pDev, pAnswer);
        DebugLog(LOG_COM, fn, 6, "read return %d, read data(%s)", r, ByteArrayToHexStr(pAnswer, NFC_ANSWER_LEN));
        if (r != NFC_ANSWER_LEN) {
            DebugLog(LOG_COM, fn, 3, "read data failed");
            continue;
        }
        DebugLog(LOG_COM, fn, 6, "  acSndBuf[4]=%02x, acRcvBuf[4]=%02X", pFrame[4], pAnswer[4]);
        if (pAnswer[4] == pFrame[4]) return 0;
        DebugLog(LOG_COM, fn, 3, "check response data error");
    }
    DebugLog(LOG_COM, fn, 3, "tried %d, failed", 2);
    return 1;
}

// Takes no lock: the write functions call it with g_com_mtxNfcCom held, and locking that mutex
// twice would deadlock. Unlike NFCCOM_Control it also reads the return code, where 1 in byte 5 is
// a rejection and other values pass.
int NFCCOM_CheckRspData(COMDevice* pDev, unsigned char type) {
    const char* fn = "NFCCOM_CheckRspData";
    if (!pDev) return -1;
    unsigned char a[NFC_ANSWER_LEN] = {0};
    if (ReadAnswer(pDev, a) != NFC_ANSWER_LEN) {
        DebugLog(LOG_COM, fn, 3, "read response data failed");
        return 1;
    }
    if (a[4] != type) {
        DebugLog(LOG_COM, fn, 3, " Check error, cType:%02x, acRcvBuf[4]:%02x", type, a[4]);
        return 1;
    }
    if (a[5] == 1) {
        DebugLog(LOG_COM, fn, 3, "   return code error");
        return 1;
    }
    return 0;
}

int NFCCOM_Write(COMDevice* pDev, unsigned char type, const unsigned char* pData, int n) {
    const char* fn = "NFCCOM_Write";
    // NFC_BuildWriteFrame allows n + 4 up to NFC_FRAME_MAX while the whole frame is n + 6, hence
    // the two extra bytes.
    unsigned char f[NFC_FRAME_MAX + 2];
    if (!pDev) return -1;
    // Also catches a negative n, such as the -1 of NFC_ProjectorSlot for an unknown type, before
    // the port is touched.
    const int len = NFC_BuildWriteFrame(type, pData, n, f);
    if (len < 0) return -1;
    std::lock_guard<std::mutex> g(g_com_mtxNfcCom);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pDev->WriteCom(f, len) != 1) {
            DebugLog(LOG_COM, fn, 3, "write ssid failed");
            return 1;
        }
        LogWritten(fn, type, f, len);
        if (NFCCOM_CheckRspData(pDev, type) == 0) return 0;
    }
    DebugLog(LOG_COM, fn, 3, "   write failed twice");
    return 1;
}

// The content comes from g_stAPInfo, not from a parameter. The result is 1 only for a type without
// a frame or a failed port write, so NFCCOM_SaveAPInfo goes on past a frame the reader turned down
// twice.
int NFCCOM_WriteAP(COMDevice* pDev, unsigned char type) {
    const char* fn = "NFCCOM_WriteAP";
    if (!pDev) return -1;
    unsigned char f[NFC_AP_LOCAL_FRAME_LEN];
    const int len = NFC_BuildAPFrame(type, g_stAPInfo, f);
    if (len < 0) return 1;
    std::lock_guard<std::mutex> g(g_com_mtxNfcCom);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pDev->WriteCom(f, len) != 1) {
            DebugLog(LOG_COM, fn, 3, "write ssid failed");
            return 1;
        }
        LogWritten(fn, type, f, len);
        if (NFCCOM_CheckRspData(pDev, type) == 0) return 0;
    }
    return 0;  // a second rejection still counts as written
}

int NFCCOM_SaveAPInfo(COMDevice* pDev) {
    if (!pDev) return -1;
    std::vector<unsigned char> types = {NFC_TYPE_SSID, NFC_TYPE_PWD, NFC_TYPE_LOCAL};
    // The 5G name and password are sent only when set, each judged by itself. The commit has to
    // stay last, after the fields it closes.
    if (g_stAPInfo.ssid_5G[0]) types.push_back(NFC_TYPE_SSID5G);
    if (g_stAPInfo.pwd_5G[0]) types.push_back(NFC_TYPE_PWD5G);
    types.push_back(NFC_TYPE_COMMIT);
    for (unsigned char t : types) {
        const int r = NFCCOM_WriteAP(pDev, t);
        if (r != 0) return r;
    }
    DebugLog(LOG_COM, "NFCCOM_SaveAPInfo", 6, "  Save to AP info to NFC OK");
    return 0;
}

int NFCCOM_SaveProjectorInfo(COMDevice* pDev, const PROJECTORDEVINFO* pPjt) {
    const char* fn = "NFCCOM_SaveProjectorInfo";
    if (!pDev || !pPjt) return -1;
    DebugLog(LOG_COM, fn, 6, "NFCCOM_SaveProjectorInfo");
    // Needs the projector types to be consecutive numbers: a gap would make NFC_ProjectorSlot
    // return -1 and end the save before the commit. Empty slots are sent too, as frames without
    // data.
    for (int t = NFC_TYPE_PJT_SERIAL; t <= NFC_TYPE_PJT_ECO_ECO; ++t) {
        const unsigned char* data = nullptr;
        const int n = NFC_ProjectorSlot(*pPjt, static_cast<unsigned char>(t), &data);
        const int r = NFCCOM_Write(pDev, static_cast<unsigned char>(t), data, n);
        if (r != 0) return r;
    }
    const unsigned char commit[6] = {0x7E, 0x04, 0x00, NFC_DIR_TO_READER, NFC_TYPE_COMMIT, 0xCE};
    // Taken only now, because NFCCOM_Write locks the same mutex for each frame. A control command
    // can therefore run between two slots, but not inside an exchange.
    std::lock_guard<std::mutex> g(g_com_mtxNfcCom);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pDev->WriteCom(commit, 6) != 1) {
            DebugLog(LOG_COM, "NFCCOM_Write", 3, "write ssid failed");
            return 1;
        }
        DebugLog(LOG_COM, "NFCCOM_Write", 6, "write (%s) OK", ByteArrayToHexStr(commit, 6));
        if (NFCCOM_CheckRspData(pDev, NFC_TYPE_COMMIT) == 0) {
            DebugLog(LOG_COM, fn, 6, "  Save Projector info to NFC OK");
            return 0;
        }
    }
    // In contrast to the access-point commit, two rejections here make the save fail.
    DebugLog(LOG_COM, "NFCCOM_Write", 3, "   write failed twice");
    return 1;
}

// A message may open with a 7-byte type report that has a card record behind it. The report is
// stored first, so it already applies to the card that follows. Returns -1 only for a null or too
// short message; 1 covers both handled and ignored ones.
int NFCCOM_ProcessData(COMDevice* pDev, const unsigned char* pMsg, int nCount) {
    const char* fn = "NFCCOM_ProcessData";
    (void)pDev;
    if (!pMsg || nCount < 5) return -1;
    int off = 0;
    if (nCount >= NFC_ANSWER_LEN && pMsg[1] == 0x05 && pMsg[4] == NFC_TYPE_READER) {
        g_com_nNfcType = pMsg[5];
        DebugLog(LOG_COM, fn, 6, "nfc device type is %d", pMsg[5]);
        off = NFC_ANSWER_LEN;
        DebugLog(LOG_COM, fn, 6, "len--=%d", nCount - off);
    }
    const int left = nCount - off;
    const unsigned char* c = pMsg + off;
    if (left < 6 || c[1] != 0x24 || c[4] != NFC_TYPE_CARD) return 1;
    // Cards from a reader of this type are dropped before the stored card text is touched.
    if (g_com_nNfcType.load() == NFC_READER_NO_APP) return 1;
    // the payload from byte 5, as far as the message holds it (32 bytes in a whole message)
    const int payload = std::min(left - 5, 32);
    char text[NFC_CARD_TEXT_MAX + 1] = {0};
    // Stops at the first zero byte or at NFC_CARD_TEXT_MAX. The array was zeroed and is one
    // longer, so the text is terminated in either case.
    for (int i = 0; i < payload && i < NFC_CARD_TEXT_MAX && c[5 + i]; ++i) text[i] = static_cast<char>(c[5 + i]);
    {
        std::lock_guard<std::mutex> g(g_com_mtxNfcCard);
        memcpy(g_com_szNfcCardId, text, sizeof(text));
    }
    DebugLog(LOG_COM, fn, 6, "id [%s]", text);
    DebugLog(LOG_COM, fn, 6, "nfc get id is (%s)", ByteArrayToHexStr(c + 5, payload));
    char buf[50] = {0};
    memcpy(buf, text, strlen(text));
    // Called with a local copy after the card mutex is released, so a slow start does not hold up
    // readers of the card text.
    NFCStartApp(buf);
    return 1;
}

// Returns NFC_MESSAGE_LEN, -1 when the time is up, or -2 when the port is closed or hung up. The
// port is read at least once, even with a wait of 0.
int NFCCOM_ReadMessage(COMDevice* pDev, unsigned char* pMsg, int nWaitMs) {
    if (!pDev || !pMsg) return -1;
    const int start = Pub_GetTickMs();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(g_com_mtxNfcCom);
            if (pDev->GetData(pMsg, NFC_MESSAGE_LEN, 0x7E, 0) == NFC_MESSAGE_LEN) return NFC_MESSAGE_LEN;
            // Checked after the read, so a whole message that arrived before the reader went away
            // is still delivered.
            if (!pDev->IsOpen() || pDev->HungUp() == 1) return -2;  // the reader went away
        }
        if (GetElapsedMs(start) >= nWaitMs) return -1;
        // Waits in slices without the lock, which is the gap in which control commands from other
        // threads get the port.
        pDev->WaitForData(NFC_READ_SLICE_MS);
    }
}

// pFrame must hold NFC_CTRL_LEN bytes. The call blocks the caller through the exchange, unlike the
// two saves below, which only leave a request.
int SendCtrlCmdToNFC_Start(const unsigned char* pFrame, unsigned char* pAnswer) {
    const int r = NFCCOM_Control(&g_com_cNfcCom, pFrame, NFC_CTRL_LEN, pAnswer);
    DebugLog(LOG_COM, "SendCtrlCmdToNFC_Start", 6, "nfc control return %d", r);
    return r;
}

// Only marks the request; the reader's thread does the writing in its loop and
// GetAPInfoToNFCStatus shows the outcome. With no reader present the status goes straight to 2, as
// no thread would serve it.
int SetAPInfoToNFC_Start(const APINFO* pAP) {
    (void)pAP;  // the thread writes the access-point settings record
    if (g_nNFCDeviceType.load() != 0) {
        g_com_nSaveAPInfoToNfcStatus = 1;
        return 0;
    }
    g_com_nSaveAPInfoToNfcStatus = 2;
    return 1;
}

int GetAPInfoToNFCStatus() { return g_com_nSaveAPInfoToNfcStatus.load(); }

int SetProjectorParamToNFC_Start(const PROJECTORINFO* pPjt) {
    if (pPjt) {
        std::lock_guard<std::mutex> g(g_com_mtxPjtInfo);
        // Copied before the status becomes 1, so whoever sees the request finds the new record
        // complete.
        g_com_stPjtInfo = pPjt->dev;
    }
    DebugLog(LOG_COM, "SetProjectorParamToNFC_Start", 6, "  devtype:%d, ImDevExists:%d", g_nNFCDeviceType.load(),
             NFC_UnitPresent());
    if (pPjt && (g_nNFCDeviceType.load() != 0 || NFC_UnitPresent() == 1)) {
        g_com_nSavePjtInfoStatus = 1;
        BoardWake_All();  // the unit's thread writes it
        return 0;
    }
    g_com_nSavePjtInfoStatus = 2;
    return 1;
}

int GetProjectorParamToNFCStatus() { return g_com_nSavePjtInfoStatus.load(); }

int NFC_UnitPresent() { return IsImDevExists(); }

// Opens the port, loads the access-point settings, then serves saves, announcements and messages
// until no board is connected, a stop is asked for or the reader goes away. Both exits set the
// device type to 0 and release the thread id.
unsigned NFCCOM_ProcThread(void*) {
    const char* fn = "NFCCOM_ProcThread";
    const uint32_t self = VOS_CurrentThreadId();
    CDeviceAnnouncer announce(fn, false);
    DebugLog(LOG_COM, fn, 6, "Begin");
    COMDevice* dev = &g_com_cNfcCom;
    if (dev->OpenCom(g_szNFCPortPath, 115200, 8, '1', 'N') != 1) {
        DebugLog(LOG_COM, fn, 3, "[%d]open (%s) failed", 0, g_szNFCPortPath);
        dev->CloseCom();
        Pub_BoardDisconnected(0);
        g_nNFCDeviceType = 0;
        VOS_ReleaseThread(&g_nNFCThreadId);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "[%d]OpenCom(%s) OK.", 0, g_szNFCPortPath);
    // Stays 1 when showmenu is neither 1 nor 2, so nothing is written to the reader unless it is
    // asked for.
    int loaded = 1;
    if (g_stCfgAP.showmenu == 1) loaded = GetAPParam_Start(&g_stAPInfo);
    else if (g_stCfgAP.showmenu == 2) loaded = GetExternWifiParam_Start(&g_stAPInfo);
    // a hand-over asked for while the thread started (the page's Set) is kept
    if (loaded == 0) {
        g_com_nSaveAPInfoToNfcStatus = 1;
    } else {
        int cur = g_com_nSaveAPInfoToNfcStatus.load();
        // Sets -1 unless the value is 1. A failed exchange reloads cur, so a request that arrives
        // between the load and the store ends the loop and is kept, where a plain store would wipe
        // it out.
        while (cur != 1 && !g_com_nSaveAPInfoToNfcStatus.compare_exchange_weak(cur, -1)) {
        }
    }

    unsigned char msg[NFC_MESSAGE_LEN];
    while (BoardConnected() && VOS_GetThreadStopFlag(self) == 0) {
        DebugLog(LOG_COM, fn, 6, "g_com_nSavePjtInfoStatus:%d", g_com_nSavePjtInfoStatus.load());
        if (g_com_nSaveAPInfoToNfcStatus.load() == 1)
            g_com_nSaveAPInfoToNfcStatus = NFCCOM_SaveAPInfo(dev) == 0 ? 0 : 2;
        if (g_com_nSavePjtInfoStatus.load() == 1) {
            // A local copy, so that g_com_mtxPjtInfo is not held during the many serial exchanges
            // and a new request can be stored meanwhile.
            PROJECTORDEVINFO p;
            {
                std::lock_guard<std::mutex> g(g_com_mtxPjtInfo);
                p = g_com_stPjtInfo;
            }
            g_com_nSavePjtInfoStatus = NFCCOM_SaveProjectorInfo(dev, &p) == 0 ? 0 : 2;
        }
        announce.SendWhenDue(DeviceAnnounce_Flag(ANNOUNCER_NFC, g_nNFCDeviceType.load()), ANNOUNCE_MODEL_IM);
        // the wait for a message ends early when the announcement is due
        const int wait = std::max(1, std::min(NFC_MESSAGE_WAIT_MS, announce.MsUntilDue()));
        const int n = NFCCOM_ReadMessage(dev, msg, wait);
        if (n != NFC_MESSAGE_LEN) {
            // Only -2 ends the loop; a timeout just starts the next pass, where requests and the
            // stop flag are looked at again.
            if (n == -2) break;  // the reader went away
            Pub_Sleep(1);
            continue;
        }
        DebugLog(LOG_COM, fn, 6, "[%d] Get data(%d):%02X %02X, g_nMouseRate = %d", 0, n, msg[3], msg[4],
                 g_nMouseRate.load());
        if (msg[3] == NFC_DIR_FROM_READER) {
            const int r = NFCCOM_ProcessData(dev, msg, n);
            DebugLog(LOG_COM, fn, 6, "NFCCOM_ProcessData return(%d)", r);
            DebugLog(LOG_COM, fn, 6, "[%d]end one data process circle.", 0);
        } else {
            DebugLog(LOG_COM, fn, 6, "[%d]Data type error(%02X:%02X)", 0, msg[3], NFC_DIR_FROM_READER);
        }
    }
    DebugLog(LOG_COM, fn, 6, "no connection now");
    Pub_Sleep(250);
    {
        // Closing under the lock lets a control command that is using the port finish first.
        std::lock_guard<std::mutex> g(g_com_mtxNfcCom);
        dev->CloseCom();
    }
    {
        std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
        AP_Disconnect();
    }
    DebugLog(LOG_COM, fn, 6, "End");
    // Cleared before the statuses: from here on SetAPInfoToNFC_Start answers 2 instead of leaving
    // a request that this thread no longer serves.
    g_nNFCDeviceType = 0;
    g_com_nSaveAPInfoToNfcStatus = -1;
    g_com_nSavePjtInfoStatus = -1;
    VOS_ReleaseThread(&g_nNFCThreadId);
    return 0;
}
