#pragma once
// Multi-touch IR frame ("irmult", board type 8): 64-byte reports on
// collection 1 of interface 1 of 4623:011a, written from the frame's byte
// tables apart from the host's decoder.
//
// Touch report (report 1, 64 bytes): ten contact records of 6 bytes from
// byte 1: state (bit 0 tip switch, bit 1 in range, bit 2 confidence: 7 down
// or moving, 4 lifted, 0 empty), contact id, x, y (little endian); then scan
// time (bytes 61..62, 0.1 ms units) and the contact count (byte 63).
// Heart beat 02 03 00: a frame whose firmware date (handshake id) is
// 0x20120731 or later wants it sent back. Events: 03 09 01/02 rover begins or
// ends, 03 0E b pen tray (one bit per slot), 03 0A 30 00 .. k remote-control key k.
// Light increments 05 07 g1..g4 t1..t4 are answered 05 07 (taken).
//
// Raw positions run over the screen as in the "irhid" family (IrHidRawOf),
// and the flash holds the same 17-point calibration, so stroke position p
// lands at screen fraction p / 65536.
#include "tools/boardsim/BoardSim.h"

#include <string>
#include <vector>

namespace boardsim {

// One contact of a step: id 0..9, down 1 (moving) or 0 (lifted), x and y 0..65535.
struct IRMCONTACT {
    int id;
    int down;
    int x, y;
};
// One step of a multi-contact script: a touch report of its contacts, or
// another report (heart beat, event) when raw is not empty.
struct IRMSTEP {
    std::vector<IRMCONTACT> contacts;
    std::vector<uint8_t> raw;
    int delayMs = 0;    // until the next step (0: the family's 10 ms)
    bool drop = false;  // the report is lost on the way (never sent)
};

// Built-in scripts: "idle" (heart beats only), "twofinger", "pinch",
// "tenfinger" (ten contacts at 200 Hz), "events" (rover, pen tray, remote
// control); with a fault suffix "-drop" (one frame report of the stroke is
// lost), "-nolift" (the lift is never sent) or "-vanish" (the frame leaves in
// the middle of the stroke: *pVanishAfter is the count of touch reports after
// which it goes, else -1). Any other name is a single-contact stroke file (see
// LoadScript) played as contact 0. 0 or -1.
int LoadIrMultScript(const std::string& name, std::vector<IRMSTEP>& vOut, int* pVanishAfter);
// The 64-byte touch report of the contacts (raw positions, records in order).
std::vector<uint8_t> IrMultTouchReport(const std::vector<IRMCONTACT>& contacts);
// The frame's 02 03 00 heart beat, 64 bytes.
std::vector<uint8_t> IrMultHeartBeat();
// Makes the description play the steps: its touch encoder sends step k for
// stroke point k, and vStroke gets one point per step.
void IrMultInstall(BOARDDESC& desc, const std::vector<IRMSTEP>& vSteps, std::vector<STROKEPOINT>& vStroke);
// Collection 1: report 1 with digitizer finger usages beside the vendor
// reports 2, 3, 4, 5 and 0x80; collection 2: the touch screen the desktop
// reads (report 6), which no board thread sees.
std::vector<uint8_t> IrMultDescriptor();
bool IsIrMultFamily(const std::string& family);
// "irmult" (handshake id 0x20120731) and "irmult-0730" (0x20120730, an older firmware).
void AddIrMultFamilies(std::vector<BOARDDESC>& v);

}  // namespace boardsim
