#pragma once
// The connection pool: the boards connected at a time (at most 8), each
// registered by value and addressed by its slot 0..7, which indexes every
// per-board table of the program.
#include <cstdint>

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

// The hotkey record of one board (the printed key strips: left, right and the
// bottom "level" strip). 136 bytes, all int.
struct HOTKEYINFO {
    int expressKey;  // hotkey layout code of the board
    int CheckKey;
    int nKeyType;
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

// EM pen frequency windows of one board: pairs of minimum and maximum.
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
static_assert(sizeof(FREQINFO) == 96, "FREQINFO is 24 ints");

class CConnectPool {
public:
    CConnectPool();
    // Slot of the n-th used slot counting from 0 in slot order, else -1.
    int GetSeqByIndex(int n) const;
    // Slot 0..7 of the used slot whose comNo matches, else -1.
    int GetSeqByComNo(int comNo) const;

    int m_nTotalNum;
    CONNECTINFO ConInfo[MAX_BOARD_NUM];
    HOTKEYINFO HotInfo[MAX_BOARD_NUM];
    FREQINFO FreqInfo[MAX_BOARD_NUM];
    int Slot[MAX_BOARD_NUM];  // -1 free, 1 used
};

extern CConnectPool g_cPool;
