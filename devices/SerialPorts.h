#pragma once
// Serial port enumeration and the stable COM numbers of ports.
//
// A port's COM number is a small integer that stays the same across restarts,
// so a remembered connection finds its port again and device keys (COM + 1,
// + 202, + 206 ...) never reach the LAN key 101: ttyUSBk is 1 + k (k < 40),
// ttyACMk is 41 + k (k < 30), and the i-th entry of TOUCHHUB_EXTRA_SERIAL
// (a ';'-separated list of device paths) is 71 + i (i < 30).
//
// A valid board port is a ttyUSB port whose kernel driver is one of the
// USB-serial chips the boards use (cp210x, pl2303, ch341; ftdi_sio when
// COMMON/manufacture is 10), or any port of TOUCHHUB_EXTRA_SERIAL.

#define COM_VALID_PORT_NUM 8
#define COM_ALL_PORT_NUM 100
#define COM_USB_BASE 1
#define COM_ACM_BASE 41
#define COM_EXTRA_BASE 71
#define COM_EXTRA_MAX 30

// COM numbers of the valid board ports; -1 for an empty entry.
extern int g_com_nValidWBCom[COM_VALID_PORT_NUM];
// Every COM number found by COM_GetAllCom, and their count.
extern int g_com_nAllCom[COM_ALL_PORT_NUM];
extern int g_com_nAllComNum;

// Fills g_com_nValidWBCom from /sys (or from szSysRoot, a fake tree in
// tests); the number of valid board ports stored (at most 8).
int COM_GetValidWBCom();
int COM_GetValidWBComIn(const char* szSysRoot);
// Fills the list of all COM numbers (ttyUSB, ttyACM, extra ports); the count.
int COM_GetAllCom();
int COM_GetAllComIn(const char* szSysRoot);

// COM number of a tty name ("ttyUSB3" gives 4), -1 for other names.
int COM_NumberOfTtyName(const char* szName);
// Number of ports in TOUCHHUB_EXTRA_SERIAL (at most 30), and the i-th path
// (0 and the path, or -1 when there is none). Paths must be absolute and
// shorter than 256 characters; other entries are skipped.
int COM_ExtraPortCount();
int COM_GetExtraPortPath(int i, char* szOut, int nSize);
