#pragma once
// Scan control: the start and stop of every scan (boards, smart pen,
// integrated machine, the partner apps' socket), the board side's end, and
// the hooks the board services register in the lower layers at start-up.

// Registers what the device layer and the pipeline call upward: the control
// panel's scan, the NFC reader's thread and command servers, the wireless
// dongle's part of a board's disconnection. The program's start-up (and every
// test program) calls it once before anything scans; calling it again is
// harmless.
void BoardServices_Install();

// Starts the device scan, the smart-pen scan (when COMMON smart-pen scan is
// on), the integrated machine's rescan and the partner apps' socket thread:
// the socket thread's start result.
int Pub_StartScan();
// Stops all of them and the board threads.
void Pub_StopScan();
// Stops and waits for the scan threads and the socket thread that still run,
// and nothing else: the last step before the application object and the
// program's statics go, whatever way the event loop ended (a thread left
// running would scan through destroyed objects).
void Pub_StopScanThreadsLeft();
// The board side's end at quit: the central-control unit's threads and
// servers, the shared-memory blocks.
void PubExit();
