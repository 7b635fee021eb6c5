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
