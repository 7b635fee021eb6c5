#pragma once
// Raw-data multi-touch IR frame on bulk transport ("irbulk", board type 13):
// 4623:011a, HID interface 1 (64-byte reports, handshake byte 2 = 0E, byte
// 15 = AA, flash with a board information, the firmware name "P65W" in block
// 0x69 and a 17-point calibration on the 0..32767 scale) plus, on the same
// USB port, interface 2 with bulk IN endpoint 0x83 that streams raw frames.
//
// Written from the frame's byte tables on its own, apart from the host's
// device code: nothing here includes it.
//
// HID, beside the shared commands (02 04 AA puts it into bulk transport; 04 FF
// restarts it into no-driver mode, which stops the stream):
//   05 06 01 00 k0 k1 p0 p1  -> 05 06 01 00 k0 k1 p0 p1 (echo: accepted), the
//                               stream's data kind becomes k (0 full, 1
//                               baseline, 2 difference)
//   05 07 g1..g4 t1..t8      -> 05 07 (light increments taken)
//
// Bulk stream (simulator folder: "NAME-bulk.usb" with bulkif=02, bulkin=83
// and port=sim-NAME, the HID's port; "NAME-bulk.sock"): while the board is
// in bulk transport, one frame per transfer every rate ms (default 10): N
// packets of 64 bytes from the frame generator (tools/boardsim/IrFrameGen.h)
// for the contacts of the current script step. Markers by the last switch:
// full data 01 06 01 03 00 00 / 01 06 01 04 00 00, baseline 05 06 01 00 01
// 03 / 05 06 01 00 01 04 (difference data is sent as full data).
//
// Layout: the tubes of the design named by the firmware name in flash ("P65W":
// 80 receivers, 366 senders, four-sided, 25 packets a frame), placed by
// touchhub's own geometry code from the data files (the boardsim program hands
// the table in, see tools/boardsim/design/IrDesignTable.h). Without a table
// the stream uses an evenly spaced stand-in with the same counts and frame
// size (in-process tests set the host engine up from that stand-in).
//
// Tube layout in flash (read by a host with LED/usepcbcfg 0), from the
// generator layout: block 0x60 summary (16-bit counts tbsnd, rlsnd, tbrcv,
// rlrcv; byte 9 work mode 2, startpos 3, scandir 1: numbering clockwise from
// the top-left as the generator numbers), block 0x61 sender floats (size,
// pitches, first sender of sides 3, 2, 1, 0), and the receiver stream: on
// 02 F2 62 00 reports 02 F3 62 00 -- start end, 4 records of 13 bytes (id,
// x, y floats, first and last sender) each. "irbulk" has 80 receivers, more
// than a host's 60-receiver working set; "irbulk-flash" is a smaller frame
// of 50 receivers and 220 senders (850 x 500) that a host can take.
//
// Faults: short (a frame 64 bytes short), marker (a wrong start marker),
// refuse (a switch answered with byte 5 = 1), silence (no frame at all while
// the HID stays), vanish (the board leaves: both interfaces go), dead (a
// dead sender), weak (a receiver at 30 %), each "KIND[:AFTER[:COUNT]]" with
// AFTER frames (switches for refuse) passing first; on the receiver stream
// bigid:K (the K-th record carries receiver id 60) and streamstop:N (the
// stream stops after N reports).
#include "tools/boardsim/BoardSim.h"
#include "tools/boardsim/IrFrameGen.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boardsim {

// The evenly spaced stand-in layout of the simulated frame ("irbulk"), and of a family.
IRFRAMELAYOUT IrBulkLayout();
IRFRAMELAYOUT IrBulkLayoutOf(const std::string& family);
// Flash blocks 0x60 and 0x61 (60 bytes each) of a layout.
std::map<uint8_t, std::vector<uint8_t>> IrBulkTubeBlocks(const IRFRAMELAYOUT& l);
// The receiver stream of a layout: 64-byte reports, 4 records each.
std::vector<std::vector<uint8_t>> IrBulkTubeStream(const IRFRAMELAYOUT& l);
// The firmware name in flash.
#define IRBULK_SIM_DESIGN "P65W"

bool IsIrBulkFamily(const std::string& family);
void AddIrBulkFamilies(std::vector<BOARDDESC>& v);

// One step of the stream: the contacts for delayMs (0: one frame).
struct IRBULKSIMSTEP {
    std::vector<IRDISC> contacts;
    int delayMs = 0;
};
// Script steps from stroke points (0..65535 over the frame; down 0 lifts).
std::vector<IRBULKSIMSTEP> IrBulkSteps(const IRFRAMELAYOUT& l, const std::vector<STROKEPOINT>& vStroke, int intervalMs);

enum class IrBulkFault { Short, Marker, Refuse, Silence, Vanish, Dead, Weak, BigId, StreamStop };
struct IRBULKFAULT {
    IrBulkFault kind = IrBulkFault::Short;
    int after = 0;
    int count = -1;
};
// "KIND[:AFTER[:COUNT]]"; 0 or -1.
int ParseIrBulkFault(const std::string& text, IRBULKFAULT& out);

// The bulk interface of a simulated irbulk board beside its HID.
class CIrBulkStream {
public:
    // board: the HID side (its work mode and switches decide the stream).
    CIrBulkStream(CBoardSim& board, const std::string& dir, const std::string& name, unsigned seed = 7);
    ~CIrBulkStream();
    // Writes the description, listens and starts streaming. 0 or -1.
    int Start();
    // Stops and removes the two files.
    void Stop();
    void SetSteps(const std::vector<IRBULKSIMSTEP>& steps, bool bLoop);
    // Adds steps behind the current ones (played once).
    void AppendSteps(const std::vector<IRBULKSIMSTEP>& steps);
    // Tubes where the table puts them instead of the stand-in. 0, or -1 for a
    // table the generator refuses (the stream keeps what it had).
    int SetTubeTable(const IRTUBETABLE& table);
    // The frame size the script's 0..65535 points span.
    double Width() const { return m_cGen.Layout().width; }
    double Height() const { return m_cGen.Layout().height; }
    void SetRateMs(int ms) { m_nRateMs = ms < 1 ? 1 : ms; }
    // Paused: no frame goes out by itself (tests send them with SendFrameNow).
    void SetPaused(bool b) { m_bPaused = b; }
    void AddFault(const IRBULKFAULT& f);
    // Sends one frame now, whatever the work mode (tests).
    void SendFrameNow();
    int FramesSent() const { return m_nFrames.load(); }
    int Connections() const { return m_nConnCount.load(); }
    bool Vanished() const { return m_bVanished.load(); }
    bool StepsDone() const { return m_bDone.load(); }
    CIrFrameGen& Gen() { return m_cGen; }

private:
    void Serve();
    void CloseAll();
    void SendFrame(int64_t now);
    bool TakeFault(IrBulkFault kind);

    CBoardSim& m_rBoard;
    std::string m_szDir, m_szName;
    unsigned m_nSeed;
    CIrFrameGen m_cGen;  // guarded by m_lock once streaming
    int m_nListen = -1;
    std::mutex m_connLock;
    std::vector<int> m_vConns;
    std::thread m_cThread;
    std::atomic<bool> m_bRun{false};
    std::atomic<bool> m_bVanished{false};
    std::atomic<bool> m_bDone{true};
    std::atomic<int> m_nConnCount{0};
    std::atomic<int> m_nFrames{0};
    std::atomic<int> m_nRateMs{10};
    std::atomic<bool> m_bPaused{false};
    std::mutex m_lock;  // guards what follows
    std::vector<IRBULKSIMSTEP> m_vSteps;
    size_t m_nStep = 0;
    int64_t m_nStepEndMs = 0;
    bool m_bLoop = false;
    std::vector<IRBULKFAULT> m_vFaults;
    std::vector<int> m_vFaultSeen;
    bool m_bSilent = false;
};

// The tube table of a design computed from the data files of a folder: 0 or -1.
using IRBULKTABLEFN = int (*)(const std::string& folder, const char* szDesign, IRTUBETABLE* pOut);

// The boardsim program's run of the family: --name, --dir, --script
// (tap|line|circle|FILE|-), --rate MS, --fault KIND[:AFTER[:COUNT]], --config
// DIR (the folder of commpcb.dat and pcbdesign.dat; default the Config folder
// beside the program); serves until stop is set or the board vanishes. With
// fnTable the tubes come from the flash's design; a design that cannot be
// computed is an error (exit 2), never a silent stand-in. Each round of a
// script begins with a quiet second.
int RunIrBulkBoard(int argc, char** argv, const std::atomic<int>& stop, void (*fnInstallSignals)(), int (*fnUsage)(),
                   IRBULKTABLEFN fnTable = nullptr);

}  // namespace boardsim
