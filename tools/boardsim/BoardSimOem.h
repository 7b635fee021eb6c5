#pragma once
// OEM touch frames (222a:0001 interface 0; the second top-level collection
// carries touch report 0x01 and command report 0xFE, 64 bytes each). Written
// from the frames' byte tables, apart from the host code.
//
// Commands (request FE op p d.., answer FE op+1 ..):
//   FE A0        -> FE A1 v0..v7 support kind    (firmware version "OEMSIM01")
//   FE A2 m      -> FE A3 m      the frame now works in mode m (0 none, 1, 2)
//   FE A4           counted, no answer (the host's heart-beat reply)
//   FE A6        -> FE A7 00     touch switched off / on
//   FE B0 F0/F1  -> FE B1 F0/F1 00   a write session starts / ends
//   FE B0 b d..  -> FE B1 b 00   the block is stored (inside a session; else
//                                FE B1 b 01 and nothing stored)
//   FE B2 b      -> FE B3 b d0..d60  (an erased block reads FF)
// Reports that do not begin with FE are ignored.
// Touches only in the family's work mode: "oem-irmt" (kind 2, support mode
// 1) and "oem-touch" (kind 1) send the standard touch report in mode 2 (one
// contact, board id 0, state 07 / 04), "oem-irmt1" (kind 2, support mode 0)
// the 6-byte records in mode 1. "oem-blank" is an oem-irmt with an erased
// flash. While the host has the frame in mode 1 or 2 and no touch report
// went out for the heart-beat interval (1000 ms; 0 = none), it sends FE A5 00.
// The flash (0x10 marker, 0x20..0x26) holds the board information with
// nMaxPoints 10 and in 0x25 the calibration of the raw mapping IrHidRawOf,
// so a connected frame maps a stroke point p to the screen fraction p / 65536.
// The flash lives as long as the simulated frame (unplug and plug keep it).
#include "tools/boardsim/BoardSim.h"

#include <cstdint>
#include <string>
#include <vector>

namespace boardsim {

#define OEMSIM_SN "OEMSIM01"
#define OEMSIM_SUBTYPE "12661 OEMSIM"

void AddOemFamilies(std::vector<BOARDDESC>& v);
// The frame's report descriptor: a digitizer collection (report 2), then the
// vendor collection with reports 0x01 and 0xFE.
std::vector<uint8_t> OemSimDescriptor();
// The flash image of an initialised frame (blocks of 61 bytes).
std::map<uint8_t, std::vector<uint8_t>> OemSimFlashImage();

// Reports a frame sends on its own (64 bytes each).
std::vector<uint8_t> OemSimHotkeyReport(uint8_t flag, uint8_t keyNo, uint8_t action, int v0, int v1, int v2, int v3);
std::vector<uint8_t> OemSimTrayReport(uint8_t bits);
std::vector<uint8_t> OemSimRemoteReport(uint8_t code);
std::vector<uint8_t> OemSimHeartBeat(uint8_t noReply);

// Test access to a simulated frame (no effect / empty on other families).
std::vector<uint8_t> OemSimBlock(CBoardSim& sim, uint8_t block);
void OemSimSetBlock(CBoardSim& sim, uint8_t block, const std::vector<uint8_t>& data);
// The blocks written, in order (session blocks F0/F1 included).
std::vector<uint8_t> OemSimWrittenBlocks(CBoardSim& sim);
void OemSimSetHeartBeatMs(CBoardSim& sim, int ms);
int OemSimHeartBeatReplies(CBoardSim& sim);
int OemSimWorkMode(CBoardSim& sim);
int OemSimTouchSwitches(CBoardSim& sim);
// The next answer comes after n heart beats that want no reply (FE A5 01).
void OemSimQueueBeforeAnswer(CBoardSim& sim, int n);

}  // namespace boardsim
