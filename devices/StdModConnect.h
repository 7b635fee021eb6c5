#pragma once
// Connection of standard-module boards: boards whose WB handshake announces
// touch protocol 1 (configuration in FW packages) or 2 (configuration in the
// FU general-configuration area as one COMMBOARDINFO).
//
// A protocol-2 board's last good configuration is kept in "flashComm.dat" in
// the configuration folder (788 raw bytes, mode 0600, replaced through a
// temporary file). A board whose flash holds no valid configuration gets that
// backup burned back, but only when the backup is a whole record of the same
// board type as the handshake announced.
#include "devices/VXOHid.h"
#include "pipeline/BoardConfig.h"
#include "pipeline/ConnectPool.h"

#include <string>

#define FLASHCOMM_FILE_NAME "flashComm.dat"

// The configuration of the board being connected (scan thread only).
extern COMMBOARDINFO g_com_stCommBoardInfo;

// Protocol 1 and protocol 2 connections of an open, handshaken board (entry n
// of the device table). Both close the device. 0 registered (or nothing to
// do), 1 failed.
int HID_ConnectTouch(HIDDevice* pDev, CONNECTINFO* pInfo, int n);
int HID_ConnectTouchNew(HIDDevice* pDev, CONNECTINFO* pInfo, int n);
// The backup file's path.
std::string HID_FlashCommFilePath();

// Read threads of standard-module boards.
unsigned NEWTOUCHHID_ThreadFn(void* pArg);
unsigned IRMCtrlBulk_ThreadFn(void* pArg);
