#pragma once
// Multi-touch IR frames that compute their touches themselves (board types 8
// and 13 in report mode): 64-byte reports, ten contacts.
//
// The light increment command and its request are served by every thread
// that reads a multi-touch IR frame (report mode, standard module, bulk,
// device test).
#include "devices/VXOHid.h"

#include <atomic>
#include <cstdint>

// 64-byte output report 05 07, four side gains (one byte each), four light
// times (16 bits each, low byte first), rest zero. The gains follow the
// served board's touch protocol. 0 written (also when the board's answer
// could not be read), -1 no device or the write failed.
int IRMULTHID_BulkSetIncrInfo(HIDDevice* pDev);
// Stores the four side gains and four light times (32-bit values, gains
// first) and raises the request: 0.
int IRMULTHID_SetIncrInfo_Start(const int32_t* pBlock);
// The request's status: 1 pending, 0 done, -1 failed (0 at start).
int IRMULTHID_GetSetIncrInfoStatus();
