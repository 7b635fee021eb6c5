#pragma once
// Two small shared blocks that partner programs read by name:
//
// "CommonBoardInfo_SharedMemory", 4096 bytes, facts about the connected
// standard-module board (all other bytes 0):
//   offset 0  1 byte                 mSupportArea  support-area setting
//   offset 4  int32, little-endian   nMaxPoints    maximum number of touch points
// At quit the first 32-bit word is zeroed: readers then see no support area.
//
// "NorvaXPenRTMap", 7 bytes, the pen map of the partner edition:
//   offset 0  1 byte            1
//   offset 2  uint16, little    the main pen, 1 or 2
//   offset 4  1 byte            no-signal flag of pen 1 (1 at creation)
//   offset 5  1 byte            no-signal flag of the other pens (1 at creation)
// Bytes 1 and 6 are never written.
//
// Fields are single bytes or aligned words, each written in one store; other
// processes read them without a lock.
#include <atomic>
#include <cstddef>
#include <cstdint>

struct COMMBOARDINFOSHM {
    std::atomic<uint8_t> mSupportArea;
    uint8_t reserved[3];
    std::atomic<int32_t> nMaxPoints;
};
static_assert(sizeof(COMMBOARDINFOSHM) == 8 && offsetof(COMMBOARDINFOSHM, nMaxPoints) == 4,
              "mSupportArea at 0, nMaxPoints at 4");

struct PARTNERPENMAP {
    std::atomic<uint8_t> byFlag;
    uint8_t reserved1;
    std::atomic<uint16_t> nMainPen;
    std::atomic<uint8_t> byNoSignalPen1;
    std::atomic<uint8_t> byNoSignalOther;
};
static_assert(offsetof(PARTNERPENMAP, nMainPen) == 2 && offsetof(PARTNERPENMAP, byNoSignalPen1) == 4 &&
                  offsetof(PARTNERPENMAP, byNoSignalOther) == 5,
              "the pen map's layout is fixed");

#define COMMBOARDINFO_SHM_NAME "CommonBoardInfo_SharedMemory"
#define COMMBOARDINFO_SHM_SIZE 4096
#define PARTNERPENMAP_SHM_NAME "NorvaXPenRTMap"
#define PARTNERPENMAP_SHM_SIZE 7

// The mapped blocks; null while not mapped (writers test and log
// "  g_pShareBrdInfo is NULL").
extern std::atomic<COMMBOARDINFOSHM*> g_pShareBrdInfo;
extern std::atomic<PARTNERPENMAP*> g_pPartnerPenMap;

// Opens or creates and maps the board-information block: 0, else the error code.
int InitCommBoardInfoSharedMemory();
// Zeroes the block's first word, unmaps and closes it (the block stays).
void DeinitCommBoardInfoSharedMemory();
// Opens or creates and maps the pen map and fills it: 0, else the error code.
int CreateShareMemory();
// Unmaps and closes the pen map (the block stays).
void ReleaseShareMemory();
