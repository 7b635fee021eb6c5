#pragma once
// Tube layout of a raw-data multi-touch IR frame handed to the recognition
// engine of the board's pool slot, from a named PCB design of pcbdesign.dat.
//
// Every position goes to the engine on the touch scale 0..32767 of both axes:
// a coordinate c along an axis of length m becomes floor(32767 * c / m) in
// single precision (0 when m is 0). Side 3 lies along y = 32767, side 2 along
// x = 32767, side 1 along y = 0, side 0 along x = 0.
//
// Set-up order of a board (control thread, before data flows):
//   IRTube_LayoutFromDesign (design look-up + HID_GetIRTubConfigInfoFromPcbdesign),
//   CBaseInfo::SetGain where the board reports gains,
//   CBaseInfo::FinishSet(slot, design work mode).
// IRTube_SetupFromDesign runs all of it except the gains.
#include "irengine/PcbDesign.h"

// A frame coordinate on the touch scale: floor(32767 * c / m) in single
// precision, 0 when m is 0 (kept inside int for broken values).
int IRTube_TouchScale(double c, double m);

// The design's senders (coordinates and sections), tube summary and
// receivers into the engine object of the slot. 0 done; -1 "invalid
// parameter" for a missing design or a slot outside 0..7, or a design with
// more senders or receivers than the engine holds.
int HID_GetIRTubConfigInfoFromPcbdesign(const PCBDESIGNINFO* pDesign, int slot);

// Looks the design up (CPCBDesign::GetParam) and hands its layout to the
// slot. 0 done (the design's workMode in *pWorkMode); -1 unknown design or
// a geometry the calculation refused; -2 the hand-over refused.
int IRTube_LayoutFromDesign(const char* szName, int slot, int* pWorkMode);

// IRTube_LayoutFromDesign, then CBaseInfo::FinishSet with the design's work
// mode. 1 when the engine accepted the layout, 0 otherwise (logged).
int IRTube_SetupFromDesign(const char* szName, int slot);

// ---------------------------------------------------------------- flash source
// A frame with LED/usepcbcfg 0 keeps its own tube layout in three flash
// blocks, read over the HID flash protocol (02 F2 blk 00 / 02 F3 blk 00 xx d0..):
//
//   0x60 summary (data offsets, 16 bits LE):
//        0 tbsndnum  2 rlsndnum  4 tbrcvnum  6 rlrcvnum  8 -  9 pcbtype (work mode)
//        10 startpos  11 scandir
//   0x61 sender floats (IEEE single, LE): 0 maxX 4 maxY 8 offsetX 12 offsetY
//        16 first sender of side 3 (x), 28 side 2 (y), 32 side 1 (x), 44 side 0 (y)
//   0x62 receiver stream: request 02 F2 62 00 + 60 zeros; the board answers
//        with reports 02 F3 62 00 -- start end, then (end - start + 1) records
//        of 13 bytes: id, x f32, y f32, submin u16, submax u16. 57 bytes hold
//        4 records; further reports follow without a new request until the
//        record of the last receiver arrived.
//
// The working set holds 60 receivers: a summary with more receivers (or more
// than 1000 senders) is refused before anything is stored, a record id of 60
// or more fails the read, and the stream is given up after 2000 ms so that
// the control thread's retry applies.
#include "irengine/IrEngineTypes.h"

class HIDDevice;

#define IRTUBE_FLASH_RCV 60
#define IRTUBE_FLASH_SND 1000
#define IRTUBE_STREAM_MS 2000
#define IRTUBE_STREAM_WAIT_MS 60
#define IRTUBE_STREAM_RECORDS 4
#define IRTUBE_RECORD_LEN 13

// The tube summary handed to the engine (counts per side pair, frame size,
// sender pitch and the first sender position of sides 3, 2, 1, 0).
struct IRTUBESUMMARY {
    int tbrcvnum = 0, rlrcvnum = 0, tbsndnum = 0, rlsndnum = 0;
    float maxX = 0, maxY = 0, offsetX = 0, offsetY = 0;
    float offsetfirst[4] = {0, 0, 0, 0};
};
// Block 0x60 as read.
struct IRTUBEFLASHHEAD {
    int tbsndnum = 0, rlsndnum = 0, tbrcvnum = 0, rlrcvnum = 0;
    int pcbtype = 0, startpos = 0, scandir = 0;
};

// Layout of the frame's flash into the engine object of comNo's pool slot.
// 0 done (*pWorkMode the frame's work mode, 1 when it has no side-2/0
// receivers); 1 a block could not be read or was refused; -1 no device or a
// comNo outside the pool.
int HID_GetFlashIRTubConfigInfo(HIDDevice* pDev, int comNo, int* pWorkMode);
// Block 0x61 into the float fields of *pSum. 0, or 1 when unreadable.
int HID_GetFlashIRTubSnderConfigInfo(HIDDevice* pDev, IRTUBESUMMARY* pSum);
// The receiver stream into x[60], y[60], rcv[60] (indexed by receiver id),
// until the engine's receiver total of the slot has arrived. 0 complete;
// 1 the request could not be written, a record id of 60 or more, or 2000 ms
// without completion; -1 no device or a bad slot.
int HID_GetFlashIRTubRcverConfigInfo(HIDDevice* pDev, int slot, float* pX60, float* pY60, RCVINFO* pRcv60);
// Sender coordinates of the engine object on a regular pitch. 0 (-1 bad slot).
int HID_CalcIRTubSnderLogicPosNew(int slot, int startpos, int scandir, const IRTUBESUMMARY& s);
// Receiver records of a four-sided frame, groups by position. 0 (-1 bad slot).
int HID_CalcIRTubRcverLogicPos(int slot, int startpos, int scandir, const IRTUBESUMMARY& s, const RCVINFO* pRcv,
                               const float* pX, const float* pY);
// The same for a frame with receivers on sides 3 and 1 only. 0 (-1 bad slot).
int HID_CalcIR2TubRcverLogicPos(int slot, const IRTUBESUMMARY& s, const RCVINFO* pRcv, const float* pX);
// First tube number of side 3 (T tubes on sides 3/1, L on sides 2/0).
int HID_CalcIRTubFirstIndex(int startpos, int scandir, int T, int L);
// First tube number of every side (aFirst[side], side 0..3); all 0 for a
// startpos outside 0..3 or a scandir outside 0..1.
void IRTube_SideFirstIndex(int startpos, int scandir, int T, int L, int aFirst[4]);

// Parsers of the flash data (fuzzed). Block 0x60 data (nLen bytes): 0, or 1
// when shorter than 12 bytes or beyond 60 receivers / 1000 senders.
int IRTube_ParseSummary(const uint8_t* pData, int nLen, IRTUBEFLASHHEAD* pOut);
// Block 0x61 data: 0, or 1 when shorter than 48 bytes.
int IRTube_ParseSender(const uint8_t* pData, int nLen, IRTUBESUMMARY* pSum);
// One report of the receiver stream: -2 not a stream answer (02 F3 62 00),
// -1 no record in it (end before start or short), 1 a record id of 60 or
// more (nothing stored from that record on), else 0 with the records stored
// into the working set and *pLastId the id of the last one. At most 4
// records are read from one report.
int IRTube_ParseRcvReport(const uint8_t* pRep, int nLen, float* pX60, float* pY60, RCVINFO* pRcv60, int* pLastId);
