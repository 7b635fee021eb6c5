#pragma once
// projector.dat: the projector models of integrated machines, their serial
// settings and control codes.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#define PROJECTOR_MAX_MODELS 32
#define PROJECTOR_CODE_MAX 31   // code bytes of one slot

// One control code: a length byte and up to 31 code bytes.
struct PROJECTORCODE {
    uint8_t len;
    uint8_t code[PROJECTOR_CODE_MAX];
};

// The 416 bytes of a model that are sent to devices, at fixed offsets.
#pragma pack(push, 1)
struct PROJECTORDEVINFO {
    char szName[64];             // 0   model name, zero-terminated, at most 63 characters
    uint8_t ucSerialLen;         // 64  6: length of the serial-settings code
    uint8_t ucCheckBit;          // 65  parity setting
    uint8_t ucLenBit;            // 66  data bits
    uint8_t ucStopBit;           // 67  stop bits
    uint8_t aucBaudrate[3];      // 68  baud rate, low byte first
    uint8_t aucReserved[25];     // 71
    PROJECTORCODE stPowerOff;    // 96
    PROJECTORCODE stPowerOn;     // 128
    PROJECTORCODE stRGBInput;    // 160
    PROJECTORCODE stHDMInput;    // 192
    PROJECTORCODE stStandbyNormal;  // 224
    PROJECTORCODE stStandbySaving;  // 256
    PROJECTORCODE stECONormal;   // 288
    PROJECTORCODE stECOECO;      // 320
    PROJECTORCODE stPowerUpCode; // 352
    PROJECTORCODE stCodeTimeLag; // 384
};
#pragma pack(pop)
static_assert(sizeof(PROJECTORDEVINFO) == 416, "the device part of a projector model is 416 bytes");
static_assert(offsetof(PROJECTORDEVINFO, stPowerOff) == 96, "layout");
static_assert(offsetof(PROJECTORDEVINFO, stCodeTimeLag) == 384, "layout");

// A projector model: the device bytes and the texts of the code editor
// (code texts with "," between tokens).
struct PROJECTORINFO {
    PROJECTORDEVINFO dev;
    QStringList supportList;
    QString strSupportList, strCheckBit, strBaudrate, strLenBit, strStopBit;
    QString strPowerOn, strPowerOff, strRGBInput, strHDMInput, strStandbyNormal, strStandbySaving;
    QString strECONormal, strECOECO, strPowerUpCode, strCodeTimeLag;
};

// Reads projector.dat into the caller's table of 32 records; *pnCount grows
// by one per complete model (it is not reset). 0 when all 32 groups were
// complete; -1 when the file is missing or reading stopped at an incomplete
// group (the normal end of a file with fewer models).
int ReadProjectorDat(PROJECTORINFO* pstRecords, int* pnCount);
// The bytes of one code text ("7E:30:'PWR'" or "7E,30,'PWR'"); at most 31,
// a longer code is cut with a log line.
int ProjectorCodeBytes(const QString& text, PROJECTORCODE* pCode);
