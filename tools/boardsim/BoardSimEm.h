#pragma once
// EM pen boards on HID and the boards that pair an EM pen layer with an IR
// frame, written from the EM frame tables apart from the host's decoder.
//
// EM frame (report id 0x80, zeros up to the report length, 16-bit values
// little endian):
//   pen      80 0B 00 FA t  xl xh yl yh fl fh sum CE   (t 11 first pen, 91 second pen)
//   pressure 80 0B 00 FA 13 xl xh yl yh tray p sum CE
//   brush    80 0F 00 FA 33 xAl xAh yAl yAh fAl fAh xBl xBh yBl yBh fBl fBh sum CE
//   beat     80 04 00 FA 52 CE        (the host answers 80 04 00 7A 52 CE)
// sum: the low byte of the sum of bytes 1 up to the one before it.
// The pen's state is its coil frequency, inside the window of the board's pen
// kind (firmware byte 3, 17 or 41): hover, tip down, side button, eraser;
// the second pen and the brush have windows of their own (kinds 17 and 41).
//
// Families (each with a 17-point calibration in flash, as "irhid", so that a
// stroke point p lands at screen fraction p / 65536):
//   emhid     type 1, 32 bytes, 1cbe:0117 interface 1, pen kind 3
//   emhid64   type 10, 64 bytes, 4623:0117 interface 1, pen kind 17
//   emhid-ar  type 2, 32 bytes, 1cbe:0117 interface 1, pressure frames
//   emirhid   type 7, 64 bytes, 2757:0100 interface 1, pen kind 41, EM frames and
//             multi-touch IR reports on one collection
//   emir-pair-ir  type 11, 64 bytes, 4623:011a interface 1 (board information in flash)
//   emir-pair-em  type 12, 64 bytes, 4623:0117 interface 1 (flash never written)
// Each descriptor holds the vendor collection (reports 02, 03, 04, 80 and, on
// EM+IR boards, 01) and beside it the pen collection the system's own driver
// reads (report 07: tip switch, barrel switch, eraser, in range, x, y, tip
// pressure), whose reports no board thread sees.
// A heart beat goes out every second while the board is in a driver work mode
// (80 04 00 FA 52 CE; the pair's IR board sends the IR frame's 02 03 00).
#include "tools/boardsim/BoardSim.h"

#include <string>
#include <vector>

namespace boardsim {

enum class EmPen { Out, Hover, Down, Side, Eraser, Pen2Hover, Pen2Down, Brush, BrushUp };

// One step of an EM script: a pen frame, IR contacts (EM+IR boards), a report
// of the system's pen collection, or raw bytes.
struct EMSTEP {
    EmPen pen = EmPen::Out;  // Out: nothing sent for this step
    int x = 0, y = 0;        // 0..65535 screen fractions
    int pressure = 0;        // pressure frames
    int delayMs = 0;         // until the next step (0: the family's 10 ms)
    std::vector<int> irContacts;  // x, y pairs of IR contacts (id = index)
    bool irLift = false;           // the IR contacts are lifted
    bool systemPen = false;        // a report on the system's pen collection
    bool hostBound = false;        // a pen frame whose byte 3 is 7A instead of FA
    std::vector<uint8_t> raw;
};

// Built-in scripts: "idle" (heart beats only), "stroke" (a line drawn along
// y 30000, a hover back along y 20000, the side button held at (45000, 40000)
// for 600 ms, and a short hover there), "pens" (hover, down, side, eraser, second pen,
// brush), "pressure" (six points of low pressure and the rest high),
// "emir" (a pen stroke and a finger stroke), "faults" (a frame with byte 3
// not FA between two points); or a file of "x y STATE [PRESSURE] [MS]" lines
// with STATE one of out hover down side eraser pen2 pen2down brush brushup
// ("#" starts a comment). 0 or -1.
int LoadEmScript(const std::string& name, std::vector<EMSTEP>& vOut);
// The frames of one step for a board of the given family (empty when nothing goes out).
std::vector<uint8_t> EmStepReport(const BOARDDESC& desc, const EMSTEP& s);
// 80 04 00 FA 52 CE padded to the report length.
std::vector<uint8_t> EmHeartBeat(int reportLen);
// The raw position the board reports for a 0..65535 stroke value: the
// "irhid" mapping on both axes (the pair's EM board reports in its own axes,
// which the host turns into the IR frame's).
int EmRawOf(const BOARDDESC& desc, int value, bool bY);
// Makes the description play the steps: step k for stroke point k.
void EmInstall(BOARDDESC& desc, const std::vector<EMSTEP>& vSteps, std::vector<STROKEPOINT>& vStroke);
// Heart-beat answers the board got (80 04 00 7A 52 CE); -1 when not an EM family.
int EmReplies(CBoardSim& board);
// Heart beats the board sent.
int EmBeatsSent(CBoardSim& board);
// A silent board sends no heart beat (the stroke plays on as set).
void EmSetSilent(CBoardSim& board, bool bSilent);
std::vector<uint8_t> EmDescriptor(int reportLen, bool bWithIr);
bool IsEmFamily(const std::string& family);
void AddEmFamilies(std::vector<BOARDDESC>& v);

}  // namespace boardsim
