#pragma once
// The app socket server: a TCP server on 127.0.0.1 port 9000 for the partner
// whiteboard application, one client at a time, on its own thread (started
// through the thread table while COMMON/usesocket is non-zero).
//
// APPPACK frame, both directions:
//   [0] 0xF3 header
//   [1] L    total length, header and trailer included (4..255)
//   [2] command
//   [3 .. L-2] data by command (16-bit values high byte first)
//   [L-1] 0xF4 trailer
//
// From the client: 1 heartbeat, 2 connection status, 4 board type,
// 6 language, 7 mouse control, 8 rover, 9 rover mode, 10 work-mode switch.
// To the client: the replies 0x01, 0x03, 0x05, and the pen, button and
// status frames that the partner frame functions queue in the send ring.
//
// The stream is reassembled per connection: bytes before a header are
// dropped one at a time, a frame split across receives waits for its rest
// (the buffer never holds more than 1024 + 255 bytes), and a frame shorter
// than its command's data is skipped without reading past it.
//
// Send ring: 500 slots of heap copies, one slot always free (499 frames);
// when it is full the newest frame is dropped and logged. Frames queued while
// no client is connected go to the next client.
#include <cstddef>

#define APP_SOCKET_PORT 9000
#define APP_SEND_RING_SIZE 500
#define APP_RECV_CHUNK 1024
#define APP_REASSEMBLY_MAX (APP_RECV_CHUNK + 255)

// Starts the socket thread when none runs and the socket option is on;
// empties the ring first. 0, or -1 when the thread could not be started.
int StartSocketThread();
// Stops the socket thread, waits for it, then frees the queued frames.
void EndSocketThread();
// Whether the socket thread runs.
bool SocketThreadRunning();
// Queues a copy of one frame. 0, or -1 (bad frame or ring full: dropped).
int PutToSendBuffer(const unsigned char* pFrame, int nLength);
// Copies the head frame out (pBuf holds at least 255 bytes). 1 when a frame
// was copied, 0 when the ring is empty.
int GetSendBuffer(unsigned char* pBuf, int* pLength);
// Frees the head frame and advances the head.
void FreeSendBufferHead();
// Frames queued now.
int GetSendBufferCount();
// Parses the bytes of one receive for one connection (appended to its
// reassembly buffer) and executes every complete client frame.
void ProcessReceivedData(const unsigned char* pData, int nLength);
// Forgets the reassembly buffer (a new connection starts clean).
void ResetReceivedData();
// Queues a 0x42 stylus frame from a 12-byte stylus record. -1 no record,
// -2 socket option off or no client, 0 queued.
int ProcessStylusPenAndEraser(const unsigned char* pRecord);
// The listen address, "127.0.0.1". 0.
int GetLocalSocketIP(char* szOut, size_t nSize);
// The socket thread.
unsigned Thread_Function(void* pArg);
// The port the server listens on: 9000, or TOUCHHUB_APP_PORT for tests.
int GetAppSocketPort();
