#pragma once
// Flash blocks of HID boards: numbered blocks of 60 data bytes written with
// 02 F0 and read back (59 bytes) with 02 F2.
//
//   write request  02 F0 blk 00 d0..d59     (bytes 4..63)
//   write answer   02 F1 blk 00 00          (byte 4 = 0: written)
//   read request   02 F2 blk 00
//   read answer    02 F3 blk 00 xx d0..d58  (data from byte 5)
//   old board      02 FF ...                (no flash blocks)
// On boards with 32-byte reports a write carries d0..d27 and a read d0..d26.
//
// A write sequence: work mode 1 (configuration), empty block 0x51, the data
// blocks, empty block 0x50, then the board's driver work mode again.
#include "devices/VXOHid.h"

#define HID_FLASH_WRITE_LEN 60
#define HID_FLASH_READ_LEN 59

// HidFlashBlock: the block map.
enum {
    HIDFLASH_MARKER = 0x20, HIDFLASH_SUBTYPE = 0x21, HIDFLASH_SN = 0x22, HIDFLASH_DEFPARAM = 0x23,
    HIDFLASH_PRIVATE = 0x24, HIDFLASH_SLEEP = 0x25, HIDFLASH_AUTOCAL = 0x26, HIDFLASH_HOTKEY = 0x30,
    HIDFLASH_DISPLAY = 0x31, HIDFLASH_PENTRAY = 0x32, HIDFLASH_EM2IRRATE = 0x33, HIDFLASH_EMIR_PRIVATE = 0x34,
    HIDFLASH_EMIR_EMPRIVATE = 0x35, HIDFLASH_CAL1 = 0x40, HIDFLASH_CAL2 = 0x41, HIDFLASH_CAL3 = 0x42,
    HIDFLASH_INCREMENT = 0x44, HIDFLASH_END = 0x50, HIDFLASH_START = 0x51, HIDFLASH_TUBESUMMARY = 0x60,
    HIDFLASH_TUBESENDER = 0x61, HIDFLASH_FWNAME = 0x69, HIDFLASH_TUBEGAIN = 0x80, HIDFLASH_TOUCHSWITCH = 0x90,
    HIDFLASH_CAPLMD = 0xA1
};

// 0 read (59 data bytes, or 27 on 32-byte boards, into pOut), 1 failed, 2 board without flash blocks.
int HID_FlashRead(HIDDevice* pDev, int nBlock, uint8_t* pOut59, int nReportLen);
// 0 written, 1 failed (no good answer within 10 s).
int HID_FlashWrite(HIDDevice* pDev, int nBlock, const uint8_t* pData60, int nReportLen);
// 1 failed, 2 old protocol, 4 new protocol with uninitialised flash, 5 new protocol.
int HID_GetFlashState(HIDDevice* pDev, int nBoardType, int nReportLen);
