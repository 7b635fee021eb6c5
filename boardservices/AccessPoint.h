#pragma once
// The Wi-Fi access-point module of an integrated machine, reached through a
// USB Ethernet adapter: TCP port 20143 at the adapter's default gateway.
//
// The adapter is the network interface whose USB manufacturer, product or
// driver name (in /sys/class/net/IF/device/..) contains "ASIX AX8877", or the
// interface the setting AP/interface names. Its gateway comes from
// /proc/net/route, its IPv4 address from the interface's addresses.
//
// Module frames:
//   set      7E 27 03 <index> <36-byte value, zero-padded> 6F     (41)
//   set ack  41 bytes, byte 0 = 7E, byte 2 = 0x30
//   get      7E 03 02 <index> 6F                                   (5)
//   answer   41 bytes, byte 0 = 7E, byte 2 = 0x20, value in bytes 4..39
// Indexes: 1 execute (value = script name), 2 SSID, 3 password, 4 5 GHz SSID,
// 5 5 GHz password. Password values (3, 5) never reach the log, neither as
// text nor as hex: their frames are logged by length.
//
// One sequence (connect, exchanges, disconnect) at a time: every entry point
// below that talks to the module holds g_mtxAPSequence for its whole run.
#include "store/ServerConfig.h"

#include <mutex>
#include <string>
#include <vector>

#define AP_MODULE_PORT 20143
#define AP_VALUE_LEN 36
#define AP_FRAME_LEN 41
#define AP_GET_LEN 5
#define AP_SET_WAIT_MS 2000
#define AP_GET_WAIT_MS 3000
#define AP_CONNECT_WAIT_MS 1000

enum {
    AP_INDEX_EXECUTE = 1,
    AP_INDEX_SSID = 2,
    AP_INDEX_PWD = 3,
    AP_INDEX_SSID5G = 4,
    AP_INDEX_PWD5G = 5,
};

extern std::recursive_mutex g_mtxAPSequence;

// Test overrides: the sysfs and procfs roots ("/sys", "/proc") and the module's port.
void AP_SetRoots(const char* szSysRoot, const char* szProcRoot);
void AP_SetModulePort(int nPort);

// --- frames (no connection) ---
void AP_BuildSetFrame(int nIndex, const unsigned char* pValue, unsigned char* pOut);
void AP_BuildGetFrame(int nIndex, unsigned char* pOut);
// 1 when a 41-byte frame is a set acknowledgement / a get answer.
int AP_IsSetAck(const unsigned char* pFrame, int n);
int AP_IsGetAnswer(const unsigned char* pFrame, int n);
bool AP_IsPasswordIndex(int nIndex);
// Takes one 41-byte frame off the front of the bytes received: bytes before a
// 7E are dropped, an incomplete frame stays for the next receive. 41 or -1.
int AP_TakeFrame(std::vector<unsigned char>& rx, unsigned char* pOut);

// --- the module ---
int AP_Connect(const APINFO* pAP);
void AP_Disconnect();
int AP_TestConnect(const void* p);
int APParam_Execute(const unsigned char* pScript);
int APParam_Set(int nIndex, const unsigned char* pValue);
// The 36-byte value in pOut (all zero when no answer came); 0, or -1 when
// the request could not be written.
int APParam_Get(int nIndex, unsigned char* pOut);
int APParam_SetChanged(const APINFO* pAP);
int APParam_Init(APINFO* pAP);
int GetAPParam_Start(APINFO* pAP);
int APParam_SetAll_Start(const APINFO* pAP);
int APParam_RunInternetScript(const APINFO* pAP);

// --- the adapter ---
std::string GetGatewayAddress();
std::string GetLocalIPv4Addr();
std::string GetLocalAdapterIP();
int GetExternWifiParam_Start(APINFO* pAP);
// The adapter's interface name, empty when none.
std::string AP_FindInterface();
// The PC's IPv4 address that shares the gateway's first three dotted parts ("127.0.0.1" when none).
std::string AP_FindLocalIPAddress(const std::string& gateway);
