#pragma once
// The RF dongle's packet-loss test: the dongle is asked for n numbered test
// packages and a worker thread counts how many distinct ones arrive.
//
// Host to dongle (6 bytes, 115200 8N1 on the dongle's port):
//   [0] 7E  [1] 04  [2] 00  [3] 21  [4] n (1..255)  [5] CE
// Test package, dongle to host (15 bytes):
//   [0] 7E  [1] 0D  [2] 00  [3] FA  [4..11] unused  [12] sequence number (0-based)
//   [13] n (the count asked for)  [14] CE
// A package is recognised by its frame, not by its place in the stream:
// bytes that do not start a package (a stray byte, a 7E whose next bytes are
// no package) are dropped one at a time, so one stray byte never misaligns
// the packages behind it. A package whose byte 13 is not n belongs to another
// test and is skipped. Repeated packages (the same sequence number as the
// one before) count once.
//
// The worker alone writes the counts; the dialog polls them with
// DongleDataPkgTest_Status every second and shows received / expected.
#include <atomic>
#include <cstdint>

#define DPKT_LEN 15
#define DPKT_MAX_COUNT 255
#define DPKT_READ_WAIT_MS 100   // one read's wait: a stop is seen within it

// What lies at the front of the bytes.
enum {
    DPKT_NEED_MORE = 0,  // fewer than 15 bytes, all of which may still start a package
    DPKT_PACKAGE = 1,    // a package: *pSeq and *pCount filled, 15 bytes used
    DPKT_SKIP = 2        // the first byte starts no package: 1 byte used
};
// Looks at the front of p (n bytes, never read past); *pUsed bytes are taken.
int DonglePkt_Take(const unsigned char* p, int n, int* pUsed, int* pSeq, int* pCount);

// Starts a test of n packages on the dongle's port. 0 started; 1 for n out
// of 1..255, a previous worker that does not end within 2 s, or no thread.
int DongleDataPkgTest_Start(int n);
// The counts so far (either pointer may be null); 0.
int DongleDataPkgTest_Status(int* pReceived, int* pExpected);
// Asks the worker to end; its counts stay (expected = requested).
void DongleDataPkgTest_Stop();
// 1 while a worker runs (tests, the dialog's close).
int DongleDataPkgTest_Running();
// The worker's body (argument unused).
unsigned DongleDataPkgTst_ThreadFn(void* pArg);

extern std::atomic<int> g_nDonglePkgNeed;    // requested count; 0 when no test runs
extern std::atomic<int> g_nDonglePkgReal;    // distinct packages received
extern std::atomic<int> g_nDonglePkgExpect;  // last sequence number + 1
extern std::atomic<int> g_nDonglePkgStop;
