#pragma once
// Standard-module boards: multi-touch frames that keep their configuration
// in flash behind one of the two burn protocols. Written from the protocols'
// byte tables, apart from the host code.
//
// "stdmod-fu" (touch protocol 2, board type 8, 2757:0102 interface 1): the
// handshake's bytes 18..29 carry three flash area ids (application, general
// configuration, private configuration); each area is a store of its own.
//   80 FF EE 01 20 <area LE32> <size LE32>          burn start
//       -> the 13 request bytes, code: 0 accepted; 1 in application mode for
//          the application area (or when a restart is asked for): the board
//          then restarts into its bootloader (re-enumerates)
//   80 FF E0 <index LE32> 20 20 ... data at 32..63  -> 9 request bytes, code
//   80 FF EF ... as burn start                      -> the burnt bytes enter the area's store
//   80 FF A0 <area LE32> <index LE32> 20 20         -> 13 request bytes, code 0,
//          package at 32..63 (code 1 beyond the area or for an unknown area)
//   04 FF (reset) brings the application back.
// The general area holds a valid 788-byte configuration record (800 bytes
// with the zero tail): board type, sub-type "12950 STDSIM", serial number,
// MaxPoints 10 and the 17 calibration points of the irhid mapping, SumLen 780
// and the byte-sum CheckSum. "--type 13" adds the IR multi-touch private data
// (firmware name, side increments, tube values), "--type 15" the capacitive
// parameters. "stdmod-fu-blank": the same board with board type 0 in flash.
//
// "stdmod-fw" (touch protocol 1, board type 8, 2757:0103 interface 1):
//   02 E3 01 00 <type> <index LE16>  -> 02 E3 08 00 00 <type> <index LE16> <50 data bytes>
//                                       (index FF FF: the package is empty)
//   02 E2 01 00 <type> <count LE16>  -> 02 E2 08 00 00  (an upgrade begins)
//   02 E4 01 00 <type> <index LE16> <data> -> 02 E4 08 00 00 (held until EE)
//   02 EE 01 00                      -> 02 EE 08 00 00  (held packages enter flash)
//   02 E0 01 00                      -> echoed; the application restarts into its
//                                       bootloader (re-enumerates, WB byte 2 = FF)
//   02 E2 01 00 01 <count LE16>      -> (bootloader only) an application image of
//                                       count 57-byte packages begins; E4 type 1 carries them
//   02 E1 01 00 <mode>               -> in the bootloader: refused (byte 4 = 1) unless the
//                                       whole image arrived; else the application starts
//                                       (re-enumerates); in the application: echoed
//   02 E5 01 00                      -> echoed
// The first 8 bytes of a burned application are the version the WB answer
// carries in bytes 3..10 (both protocols).
// General packages 3..8 and 10..13 and special package 0 are present.
//
// Every family's report descriptor is that of a real frame: a touch-screen
// collection with report 1 (six fingers: tip switch, in range, confidence,
// contact id, x, y, width, height; scan time; contact count) beside the
// command reports 2..5 and 0x80, and a second touch-screen collection whose
// reports no board thread reads.
#include "tools/boardsim/BoardSim.h"

#include <cstdint>
#include <string>
#include <vector>

namespace boardsim {

#define STDMOD_AREA_APP 0x08000000u
#define STDMOD_AREA_GENERAL 0x0803F000u
#define STDMOD_AREA_PRIVATE 0x0803E000u
#define STDMOD_SN "SIMSTD00000001"
#define STDMOD_APP_AREA_LEN (256 * 1024)

void AddStdModFamilies(std::vector<BOARDDESC>& v);
// A standard-module family as a board of type 13 or 15 (private data of that
// type); false for another type or family.
bool StdModWithType(BOARDDESC& desc, int nType);
// The 800-byte general-configuration image of a board of that type.
std::vector<uint8_t> StdModGeneralImage(int nBoardType);
// The report descriptor described above.
std::vector<uint8_t> StdModDescriptor();

// Test access to a simulated FU board's stores (empty when not an FU board).
std::vector<uint8_t> StdModFuArea(CBoardSim& sim, uint32_t nArea);
void StdModFuSetArea(CBoardSim& sim, uint32_t nArea, const std::vector<uint8_t>& data);
// The next nCount burn starts of a configuration area answer 1 and restart the board.
void StdModFuRestartOnStart(CBoardSim& sim, int nCount);
// True while an FU board runs its bootloader.
bool StdModFuInBootloader(CBoardSim& sim);
// A simulated FW board's package (empty when absent).
std::vector<uint8_t> StdModFwPackage(CBoardSim& sim, int nType, int nIndex);
void StdModFwSetPackage(CBoardSim& sim, int nType, int nIndex, const std::vector<uint8_t>& data);
void StdModFwErasePackage(CBoardSim& sim, int nType, int nIndex);
// A fault of the flash itself: the next store of that FW package (type,
// index) or FU area package keeps byte 0 flipped; for an application image
// (FW type 1, FU application area) the bootloader's check fails instead and
// it refuses the start (FW E1) or the burn end (FU, code 5).
void StdModFlipStored(CBoardSim& sim, uint32_t nTypeOrArea, int nIndex);
// The board's flash kept in a text file across runs: loaded from it when it
// exists (a file that is not a whole, well-formed flash of this family is
// refused: -1), written after every store (FW flash write EE and application
// start, FU burn end). FW lines "fwapp HEX" and "fw TYPE INDEX HEX" (50 bytes);
// FU lines "fu AREA HEX" (the application area up to its burned length).
int StdModSetFlashFile(CBoardSim& sim, const std::string& path);
// True while the board (either protocol) runs its bootloader.
bool StdModInBootloader(CBoardSim& sim);
// The application image burned last (empty when none was).
std::vector<uint8_t> StdModApplication(CBoardSim& sim);

}  // namespace boardsim

namespace boardsim {

// Touch reports of standard-module boards (report 1, 64 bytes, 16-bit values
// little endian): six contact records of 10 bytes from byte 1 (state, contact
// id, x, y, width, height), byte 63 the frame's contact count in its first
// report and 0 in the others. A frame of more than six contacts takes several
// reports of six records, the last with the remainder.
//   state 07 down or moving, 04 lifted; +0x10 stylus, +0x20 eraser
struct STDCONTACT {
    int id;       // the board's contact id (255: a record the host refuses)
    int x, y;     // raw board units
    int down;     // 0 lifted
    int kind = 0; // 0 finger, 1 stylus, 2 eraser
    int w = 40, h = 40;
};
std::vector<std::vector<uint8_t>> StdModTouchFrame(const std::vector<STDCONTACT>& contacts);
// Board events: heart beat 02 03 00 (the host must answer) or 02 03 01 (no
// answer); hotkey 05 flag key action offX offY pointX pointY (action 7 pressed,
// 4 released); pen tray 03 0E bits; remote control 03 0A 30 00 00 00 key;
// rover 03 09 1|2 (begins, ends).
std::vector<uint8_t> StdModHeartBeat(bool bWantsReply);
// An idle board's own heart beat: 02 03 01 every ms while the host has it in
// a driver work mode and it sends no touch reports (0, the default: none).
void StdModSetIdleHeartBeatMs(CBoardSim& sim, int ms);
std::vector<uint8_t> StdModHotkeyReport(int keyFlag, int keyNo, int action, int offX, int offY, int ptX, int ptY);
std::vector<uint8_t> StdModPenTrayReport(uint8_t bits);
std::vector<uint8_t> StdModRemoteReport(uint8_t key);
std::vector<uint8_t> StdModRoverReport(bool bBegin);

}  // namespace boardsim
