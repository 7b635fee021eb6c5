#pragma once
// Flash write-backs the board read threads perform between two reports.
// Each returns 0 when the board confirmed the write, else a failure (-1).
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"

// The board's calibration (nPointNum points) and its flash save counter.
int HID_WriteBackCal(HIDDevice* pDev, int seq, int nUsedTimes, int nPointNum, const CALPOINT* pPoints);
// The no-driver automatic calibration parameters kx, ky, xoffset, yoffset.
int HID_SetAutoCalibrateInfo(HIDDevice* pDev, int seq, int kx, int ky, int xoff, int yoff);
// The three sleep times.
int HID_WriteFlashSleepInterval(HIDDevice* pDev, int seq, int t0, int t1, int t2);
// The capacitive sensitivity block 0xA1 {command type, LMD value}: types 1
// and 3 apply it, type 2 also keeps it in flash.
int HID_WriteFlashCapLMD(HIDDevice* pDev, int seq, int nCmdType, int nLMD);
