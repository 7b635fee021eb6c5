#pragma once
// The connection pool: the boards connected at a time (at most 8), each
// registered by value and addressed by its slot 0..7, which indexes every
// per-board table of the program.
#include "store/ConfigAccess.h"

#include <cstdint>
#include <mutex>

#define MAX_BOARD_NUM 8

// The connection record of one board, filled by its scan and copied by value
// into the pool when it connects. 528 bytes; hThread is the one 64-bit member.
struct CONNECTINFO {
    int comNo;
    int baudrate;
    int boardType;
    int connectType;
    int touchprotocol;
    int connProtocol;
    int reserved0[3];
    int subType;
    int nMaxPoints;
    int calibrateFlag;
    int comStatus;
    unsigned char firmwareType[4];
    unsigned char firmwareVersion[8];
    int nRange;
    char SN[100];
    int CalibratePoints;
    int CalibrateOffset;
    int CalibrateJump;
    int ActScreenX, ActScreenY;
    int ActScreenStartX, ActScreenStartY;
    int mapType;
    int64_t hThread;
    int hDevice;
    int nStatus;
    char sDeviceName[256];
    int nPara1, nPara2, nPara3, nPara4;
    int FlashUsedTimes;
    int needWriteFlash;
    int calChanged;
    int needSaveAndSet;
    int isEMIRBoard;
    int reserved1;
    int nBoardScale;
    int reserved2;
    int bulkFlag;
    int handshakeId;
};
static_assert(sizeof(CONNECTINFO) == 528, "CONNECTINFO is a 528-byte record");

// Connection kinds (connectType).
enum { CONN_COM = 0, CONN_USB = 1, CONN_HID = 2, CONN_WCOM = 3, CONN_WHID = 4, CONN_TTYS = 5, CONN_LAN = 7 };
// Session states (comStatus).
enum { COMSTATUS_NORMAL = 0, COMSTATUS_CALIBRATE = 1, COMSTATUS_TEST = 2, COMSTATUS_LINEARTEST = 3 };
// Run states of a read thread (nStatus).
enum { THREAD_ENDED = 0, THREAD_STOP = 1, THREAD_RUNNING = 2 };

// The hotkey strips printed on a board's frame; the zones and the scaled key
// sizes (raw board units) are computed from the calibration. 136 bytes.
struct HOTKEYINFO {
    int expressKey;
    int CheckKey;
    int nKeyType;   // 1 the board reports key numbers, 0 zones from the calibration
    int nKeyNum;
    int nHasLeftKey, nHasRightKey, nHasLevelKey;
    int nHeight, nWidth, nInterval;
    int nLeftL, nLeftT, nLeftR, nLeftB;
    int nRightL, nRightT, nRightR, nRightB;
    int nLevelL, nLevelT, nLevelR, nLevelB;
    int nLeftOff, nRightOff, nLevelOff;
    int nLeftKeyHeight, nLeftKeyWidth, nLeftKeyInterval;
    int nRightKeyHeight, nRightKeyWidth, nRightKeyInterval;
    int nLevelKeyHeight, nLevelKeyWidth, nLevelKeyInterval;
};
static_assert(sizeof(HOTKEYINFO) == 136, "HOTKEYINFO is a 136-byte record");

// EM pen frequency ranges of one board. 96 bytes.
struct FREQINFO {
    int nFREQ_PENUP_MIN, nFREQ_PENUP_MAX;
    int nFREQ_PENDOWN_MIN, nFREQ_PENDOWN_MAX;
    int nFREQ_PENRIGHT_MIN, nFREQ_PENRIGHT_MAX;
    int nFREQ_RESERVED_MIN, nFREQ_RESERVED_MAX;
    int nFREQ_ERASER_MIN, nFREQ_ERASER_MAX;
    int nFREQ_PAIBIL_MIN, nFREQ_PAIBIL_MAX;
    int nFREQ_PAIBIH_MIN, nFREQ_PAIBIH_MAX;
    int nFREQ_PAIBIUP_MIN, nFREQ_PAIBIUP_MAX;
    int nFREQ_PENUP_MIN2, nFREQ_PENUP_MAX2;
    int nFREQ_PENDOWN_MIN2, nFREQ_PENDOWN_MAX2;
    int nFREQ_PENRIGHT_MIN2, nFREQ_PENRIGHT_MAX2;
    int nFREQ_RESERVED_MIN2, nFREQ_RESERVED_MAX2;
};
static_assert(sizeof(FREQINFO) == 96, "FREQINFO is a 96-byte record");

struct CALLINE {
    double a, b, c;  // a*x + b*y + c is the (scaled) signed distance from the line
};

// The calibration of one board: its 17 points, the extrapolated standard
// points, ratios and line equations of the mapping. 712 bytes.
struct CALIBRATEINFO {
    int IsCalibrateOK;
    CALPOINT CalPoints[17];
    int MidOffL;      // bow of the left strip (kind-2 boards with solution 3)
    int MidOffR;      // bow of the right strip
    int reserved[4];
    int nRLFlag;
    int nUDFlag;
    CALPOINT StdPoints[13];
    int reserved2;
    double R1, R2, R3, R4, R5, R6;
    CALLINE Lines[16];
};
static_assert(sizeof(CALIBRATEINFO) == 712, "CALIBRATEINFO is a 712-byte record");

class CConnectPool {
public:
    CConnectPool();
    // Copies the records and slot states (not the lock): tests reset the pool
    // with g_cPool = CConnectPool().
    CConnectPool& operator=(const CConnectPool& other);
    // Registers a board in the first free slot. -1 when the pool is full.
    int AddToPool(CONNECTINFO conInfo, HOTKEYINFO hotInfo, FREQINFO freqInfo);
    // Frees the slot of comNo. -1 when no used slot has it.
    int RemoveFromPool(int comNo);
    // Asks every read thread to stop, waits 2500 ms.
    void CloseAllConnect();
    // Slot 0..7 of the used slot holding comNo, else -1.
    int GetSeqByComNo(int comNo) const;
    // Slot of the n-th used slot counting from 0 in slot order, else -1.
    int GetSeqByIndex(int n) const;
    int GetFirstUsedSeq() const;
    // Firmware, type and serial texts for menus and dialogs; -1 for a bad or free slot.
    int GetBoardDescription(int seq, char* szFirmware, int nFwSize, char* szType, int nTypeSize, char* szSN,
                            int nSNSize);
    // Computes the slot's CALIBRATEINFO from 17 raw points (calibration mapping).
    int SetCalInfo(int seq, int nPointNum, const CALPOINT* pPoints);

    int m_nTotalNum;
    CONNECTINFO ConInfo[MAX_BOARD_NUM];
    HOTKEYINFO HotInfo[MAX_BOARD_NUM];
    FREQINFO FreqInfo[MAX_BOARD_NUM];
    CALIBRATEINFO CalInfo[MAX_BOARD_NUM];
    int Slot[MAX_BOARD_NUM];  // -1 free, 1 used

private:
    friend void Pool_ResetForTest();
    // The claim and release of a slot (connects on the scan thread, disconnects
    // on ending read threads).
    std::mutex m_lock;
};

extern CConnectPool g_cPool;
// The combined EM+IR board's state as its read thread keeps it (0 IR, 1 EM, other both).
extern int g_nCombinedBoardState[MAX_BOARD_NUM];

// Reset to the start state (tests).
void Pool_ResetForTest();
