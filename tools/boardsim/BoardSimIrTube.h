#pragma once
// IR tube test fixture ("irtube"): interface 1 of the composite HID device
// 4623:011a, 64-byte reports 2 (identity, flash) and 6 (fixture commands and
// data), written from the fixture's byte tables apart from the host's code.
//
//   02 01 00           -> 02 01 5A ...          identity, device type 90
//   02 F2 80 00        -> 02 F3 80 00 00 <gains> four floats, or all FF
//   06 <sub> ...       -> 06 <sub> 00 ...       every command is echoed
//   06 01 nl nh ...    a test of n steps: the beam in type-4 reports
//                      06 04 01 00 <k> <k samples LE16> (k <= 29), one every
//                      10 ms, then 06 07 00 00 <test cur LE16> <std cur LE16>
//                      and 06 02 00 00 <centre step LE16>
//   06 02              ends a running test or move
//   06 03 nl nh d      a motor move: 06 05 <count LE16> up to n, every 10 ms
//
// The beam: a Gaussian of the given peak and width (full width at half
// maximum, in steps) over a noise floor, centred at the middle step plus an
// offset, optionally with a dip at its centre; or the values of a curve file.
#include "tools/boardsim/BoardSim.h"

#include <string>
#include <vector>

namespace boardsim {

struct IRTUBESIM {
    int nPeak = 3000;        // raw value at the beam's centre
    int nWidth = 400;        // full width at half maximum, steps
    int nNoise = 100;        // noise floor
    int nDipPercent = 0;     // depth of a dip at the centre, 0..100
    int nOffset = 0;         // beam centre minus the middle step
    std::vector<int> vCurve; // when not empty: the values, step by step
    int nSamplesPerReport = 29;
    int nIntervalMs = 10;
    int nTestCurrent = 15000, nStdCurrent = 16000;
    // faults
    int nSilenceAfter = -1;  // reports of a test after which the fixture goes silent
    bool bCount255 = false;  // the first sample report claims 255 samples
    bool bByte3NotBelow = false;  // the first sample report has byte 3 = byte 2
    int nDeviceType = 90;
    bool bGainsUnset = true; // block 0x80 all FF
    float afGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool bNanGains = false;
};

// The value of step i of an n-step test.
int IrTubeBeamValue(const IRTUBESIM& sim, int i, int n);
// Makes the description play the fixture with these settings.
void IrTubeInstall(BOARDDESC& desc, const IRTUBESIM& sim);
// Reads a curve file (whitespace-separated integers). 0 or -1.
int IrTubeLoadCurve(const std::string& path, std::vector<int>& vOut);
// Sets one option of the boardsim program: --peak, --width, --noise, --dip,
// --offset, --curve FILE, --chunk, --silence K, --count255 1, --byte3 1,
// --devtype N, --gains a,b,c,d, --nangains 1. 0 taken, 1 not an irtube
// option, -1 a bad value.
int IrTubeOption(IRTUBESIM& sim, const std::string& name, const std::string& value);
bool IsIrTubeFamily(const std::string& family);
void AddIrTubeFamilies(std::vector<BOARDDESC>& v);

}  // namespace boardsim
