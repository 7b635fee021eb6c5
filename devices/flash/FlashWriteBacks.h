#pragma once
// Flash write-backs the board read threads perform between two reports.
//
// A window (calibration, settings, capacitive sensitivity) only raises a
// request; the read thread that holds the board open notices it, writes:
//
//   02 04 01        work mode 1 (config)
//   02 F0 51 00     start of a write          answer 02 F1 51 00 00
//   02 F0 <blk> 00  the data block(s)          answer 02 F1 <blk> 00 00
//   02 F0 50 00     end of a write            answer 02 F1 50 00 00
//   02 04 <mode>    back to the driver mode (also after any failed step)
//
// and stores the result where the window polls it: 0 confirmed, else a
// failure (-1 in the request flags). A write the board did not confirm is
// never reported as done.
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"

#include <atomic>
#include <mutex>

// The board's calibration (nPointNum points) and its flash save counter.
int HID_WriteBackCal(HIDDevice* pDev, int seq, int nUsedTimes, int nPointNum, const CALPOINT* pPoints);
// The no-driver automatic calibration parameters kx, ky, xoffset, yoffset
// (block 0x26: kx, xoffset, ky, yoffset). Values outside 0..65535 are refused.
int HID_SetAutoCalibrateInfo(HIDDevice* pDev, int seq, int kx, int ky, int xoff, int yoff);
// The three sleep times.
int HID_WriteFlashSleepInterval(HIDDevice* pDev, int seq, int t0, int t1, int t2);
// The four side increments of the multi-touch increment record (block 0x44);
// the board ends in bulk work mode 0xAA. 0 or -1 (any failed step).
int HID_SetIncrInfoToFlash(HIDDevice* pDev, const char* szPath);
// A capacitive command (block 0xA1 = type, value): types 1 and 3 are sent
// as they are, type 2 is written into the flash. 0, 1 unconfirmed, -1 bad argument.
int HID_WriteFlashCapLMD(HIDDevice* pDev, int seq, int nCmdType, int nValue);
// Back to the driver mode of the slot's board after a write. 0 or 1.
int HID_ChangeToDriverModeAfterSavingCaliInfo(HIDDevice* pDev, int seq, int nBoardType, const char* szPath);

// Sleep times of the settings window: stored, then the request raised.
void SetSleepIntervalParams(int t0, int t1, int t2);
void GetSleepIntervalParams(int* pTimes3);
int GetSleepIntervalChanged();

// No-driver automatic calibration from the 17 measured points (raw units).
void CalcAutoCalibrateParams(const CALPOINT* pPoints17, int* pKx, int* pKy, int* pXOff, int* pYOff);
// Computes the parameters, keeps them and the strip end points, raises the request.
void SaveAutoCalibrateParams(const CALPOINT* pPoints17, int* pOutKxKyXY);
// The automatic-calibration request: 1 pending, 0 written, -1 failed.
int GetAutoCalibrateParamsStatus();

// A flash request raised by a window and served by a board thread. Raising
// counts; the thread keeps the count it serves and stores its result only
// when no newer request came meanwhile (that one stays pending).
struct FLASHREQ {
    std::mutex mtx;
    unsigned nRaised = 0;
};
extern FLASHREQ g_stAutoCaliReq, g_stSleepIntervalReq, g_stCapCmdReq;
extern FLASHREQ g_astCalWriteReq[MAX_BOARD_NUM];
// The request's parameters are filled before; the flag becomes nValue.
void FlashReq_Raise(FLASHREQ& r, std::atomic<int>& flag, int nValue = 1);
// The number of the request the thread is about to serve.
unsigned FlashReq_Take(FLASHREQ& r);
// The result unless a newer request came; 1 when stored.
int FlashReq_Finish(FLASHREQ& r, std::atomic<int>& flag, unsigned nServed, int nResult);
int FlashReq_Finish(FLASHREQ& r, int& flag, unsigned nServed, int nResult);
// A board's calibration write-back, served by its read thread (flag
// needWriteFlash of the pool record): the attempt's result, 0 or -1.
int HID_ServeCalWriteBack(HIDDevice* pDev, CONNECTINFO* pInfo, int seq);
