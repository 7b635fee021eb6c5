#pragma once
// The board simulator: plays the board's side of the HID command protocol so
// that the host code can be proved without boards.
//
// Written from the protocol's byte tables on its own, apart from the host's
// decoders: nothing here includes the host's device code, so a misreading on
// one side shows up as a failing test instead of cancelling out.
//
// A simulated board is a small description (BOARDDESC) on one shared engine
// (CBoardSim) that answers every "WB" HID board command:
//   04 01        -> 04 01 00 00 <protocol> 00
//   02 01        -> the handshake record (board type + 1 at byte 2, ...)
//   02 03 v      -> heart beat, never answered (an idle board: 02 03 00, see SetAnswerHeartBeats)
//   02 04 m      -> 02 04 m, the board now works in mode m
//   02 05 00 abc -> 02 05 00 00 <the driver version the firmware wants>
//   03 07        -> 03 07 <x count LE16> <y count LE16>
//   03 0D s      -> 03 0D s
//   04 FF ...    -> 04 FF, then the board restarts (no-driver mode)
//   02 F0 90 00  -> 02 F1 90 00 <result> <state 1 off / 2 on / 0 unknown>
//   02 F0 b 00 d -> 02 F1 b 00 00; the block is kept only when that answer
//                   reaches the host unharmed (a confirmed write)
//   02 F2 b 00   -> 02 F3 b 00 00 <data>; 02 FF on boards without flash blocks
// Every answer is a full input report of the board's report length.
//
// Faults are rules on one command: no answer, a late answer, a wrong byte, a
// short report, the device disappearing, or a write that never completes. A
// board may also be made busy: other reports go out between a request and
// its answer (AddInterjection).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace boardsim {

// One point of a scripted stroke, 0..65535 on both axes; down 0 is a lift.
// delayMs: time from this point to the next one (0: the family's interval).
// contacts: a step with several contacts (multi-touch families); when given,
// it is the whole step and x, y, down repeat its first contact.
struct STROKECONTACT {
    int id;    // the board's contact id
    int x;
    int y;
    int down;  // 0 lifted
};
struct STROKEPOINT {
    int x;
    int y;
    int down;
    int delayMs = 0;
    std::vector<STROKECONTACT> contacts = {};
};
// Multi-contact scripts: "twofinger" (two parallel strokes), "pinch" (two
// contacts closing in), "tenfinger" (ten contacts), all at 200 Hz; false for
// another name.
bool MultiTouchScript(const std::string& name, std::vector<STROKEPOINT>& vOut);

struct BOARDDESC;
// Work modes in which a board sends touch reports (EM driver, driver, merge,
// double, special); in configuration and no-driver mode it stays silent.
bool IsDriverWorkMode(int mode);
// A family's own protocol beside the shared commands (the burn protocols of
// standard-module boards): one object per simulated board, asked first for
// every host report.
class CBoardProtocol {
public:
    virtual ~CBoardProtocol() = default;
    // The answers to one host report; false: not this protocol's report (the
    // shared commands answer it). bRestart: the board re-enumerates afterwards.
    virtual bool OnReport(const uint8_t* q, int n, std::vector<std::vector<uint8_t>>& vAnswers, bool& bRestart) = 0;
    // The handshake record as the board's state changes it (bootloader).
    virtual void PatchHandshake(std::vector<uint8_t>& /*rec*/) {}
    // Reports the board sends by itself as time passes (heart beats);
    // nTouchReports: touch reports sent so far.
    virtual void OnPoll(int64_t /*nowMs*/, int /*nTouchReports*/, std::vector<std::vector<uint8_t>>& /*vOut*/) {}
    // Whether the board plays its stroke now (by default in the engine's driver work modes).
    virtual bool SendsTouch(int nEngineWorkMode) { return IsDriverWorkMode(nEngineWorkMode); }
    // A family that keeps its own flash: the block a host report writes (-1
    // none), and the whole flash out and in, so that the engine keeps only
    // confirmed writes and can store them in a file.
    virtual int FlashWriteBlock(const uint8_t* /*q*/, int /*n*/) { return -1; }
    virtual bool GetFlash(std::map<uint8_t, std::vector<uint8_t>>& /*out*/) { return false; }
    virtual void SetFlash(const std::map<uint8_t, std::vector<uint8_t>>& /*blocks*/) {}
};

// The flash file of a simulated board: one block a line, "BB: XX XX ...",
// block number and bytes in hex (at most 64 bytes a block), "#" comments.
// 0, or -1 for text that is not such a file (nothing filled then).
int ParseFlashText(const std::string& text, std::map<uint8_t, std::vector<uint8_t>>& out);
std::string FlashText(const std::map<uint8_t, std::vector<uint8_t>>& blocks);
using ProtocolFactory = std::function<std::shared_ptr<CBoardProtocol>(const BOARDDESC&)>;
// Turns one stroke point into the family's touch report (report id first).
using TouchEncoder = std::function<std::vector<uint8_t>(const BOARDDESC&, const STROKEPOINT&)>;

struct BOARDDESC {
    std::string family;
    uint16_t vid = 0;
    uint16_t pid = 0;
    int iface = -1;
    int nInterfaces = 1;
    int reportLen = 32;
    std::vector<uint8_t> descriptor;
    // handshake record
    uint8_t typeCode = 1;             // byte 2: board type + 1
    uint8_t hwBytes[4] = {0, 0, 0, 0};  // bytes 3..6
    uint32_t handshakeId = 0;         // bytes 7..10, big endian
    uint8_t fwTypeByte = 0;           // byte 11
    uint8_t emSubType = 0;            // byte 14
    uint8_t bulkFlag = 0;             // byte 15
    uint8_t touchProtocol = 0;        // byte 16
    uint8_t connFlag = 0;             // byte 17
    uint32_t versionWords[3] = {0, 0, 0};  // bytes 18..29, little endian
    uint8_t deviceType = 0;           // byte 32
    uint8_t supportMode = 0;          // byte 33
    uint8_t supportArea = 0;          // byte 34
    uint8_t touchOffByte = 0;         // byte 35: 1 = touch off
    // other answers
    uint8_t protocolByte = 0;         // 04 01 answer byte 4
    uint16_t xCount = 0, yCount = 0;  // 03 07
    uint8_t wantedDriver[3] = {0, 0, 0};  // 02 05 answer bytes 4..6
    bool flashBlocks = true;
    bool reportsTouchState = true;
    // touch reports: none while null; one point every touchIntervalMs, and
    // only while the host has the board in a driver work mode
    TouchEncoder touchEncoder;
    int touchIntervalMs = 10;
    // blocks the flash holds when the board is made
    std::map<uint8_t, std::vector<uint8_t>> flashImage;
    // the family's own protocol (null: none)
    ProtocolFactory protocol;
};

// The families built in; nullptr for an unknown name.
const BOARDDESC* FindFamily(const std::string& name);
std::vector<std::string> FamilyNames();
// A vendor-page descriptor with reports 2, 3 and 4 of reportLen bytes (id included)
// both ways, optionally followed by a second collection for touch (report 1).
std::vector<uint8_t> MakeCommandDescriptor(int reportLen, bool bTouchCollection);
// One vendor-page collection with the given report ids, each reportLen bytes
// (id included), input and output (id 1 input only).
std::vector<uint8_t> MakeReportIdsDescriptor(int reportLen, const std::vector<uint8_t>& ids);

// IR HID family ("irhid", "irhid-blank"): a 32-byte IR frame on interface 1
// of 1cbe:0114. Touch reports (report 1): byte 1 status (7 down, 2 lifted),
// byte 2 pen number (0 first pen), 3..4 x, 5..6 y (little endian), a second
// record at bytes 7..12. Raw coordinates run over the screen as
// IRHID_RAW_ORIGIN + value * 60000 / 65536 (0..65535 -> 2048..62047); the flash holds the
// 17-point calibration of exactly that mapping, so a connected board maps a
// stroke point p to the screen fraction p / 65536.
#define IRHID_RAW_ORIGIN 2048
#define IRHID_RAW_SPAN 60000
int IrHidRawOf(int value);
// The 32-byte touch report of one or two pen records.
struct IRPENREC {
    uint8_t status;  // 7 down, 2 or 4 lifted, 0 none
    uint8_t pen;     // 0 first pen, 1 second
    int x, y;        // raw
};
std::vector<uint8_t> IrHidTouchReport(const IRPENREC& a, const IRPENREC& b);
// Flash blocks of a board with board information (sub-type, serial number,
// BOM, hotkey defaults, private parameters, display edges, pen tray) and the
// 17 calibration points of the raw mapping above (save counter in 0x40 byte 0).
std::map<uint8_t, std::vector<uint8_t>> IrHidFlashBlocks(const char* szSN, uint8_t saveCounter);
// The 17 calibration points of the raw mapping, in flash order.
void IrHidCalibrationPoints(int aXY[17][2]);

// "irhid-distorted": the same board and flash (a stale calibration of the
// straight mapping above, save counter 3), but its frame is distorted as real
// frames are: x runs mirrored, and each side of the centre has its own scale
// on both axes, so one straight fit cannot follow it while a calibration that
// measures the centre and the edges can. Stroke points may lie beyond the
// screen (-8192..73727) to reach the hotkey strips around it; the raw place
// continues each side's scale there, within the report's 0..65535 (far to
// the right raw x stops at 0).
//   raw x = 32000 - (x - 32768) * (x < 32768 ? 52000 : 60000) / 65536
//   raw y = 31000 + (y - 32768) * (y < 32768 ? 56000 : 48000) / 65536
void IrHidDistortedRaw(int x, int y, int* pRawX, int* pRawY);
// Where the strips lie, in stroke units: the left strip at x = -2500, the
// right strip at x = 67035 (raw x 628: the mirrored right side reaches raw 0
// soon after the screen's edge), both from y = 8000 to 57535; the bottom
// strip at y = 68035 from x = 8000 to 57535.
#define IRHID_STRIP_LEFT_X (-2500)
#define IRHID_STRIP_RIGHT_X (65535 + 1500)
#define IRHID_STRIP_BOTTOM_Y (65535 + 2500)
#define IRHID_STRIP_FROM 8000
#define IRHID_STRIP_TO (65535 - 8000)
enum class Fault { NoAnswer, LateAnswer, WrongByte, ShortReport, Disconnect, StallWrite };

struct FAULTRULE {
    uint8_t reportId = 0;
    uint8_t command = 0;
    int arg = -1;      // byte 2 of the request (block, mode); -1 any
    Fault kind = Fault::NoAnswer;
    int param = 0;     // LateAnswer: delay ms; WrongByte: byte index; ShortReport: length
    int after = 0;     // matching requests that pass untouched first
    int count = -1;    // times the fault applies; -1 always
    // A further match on the request: matchLen bytes (little-endian) at
    // matchOffset equal matchValue (an FW type, an FU area); 0 none.
    int matchOffset = 0;
    int matchLen = 0;
    uint32_t matchValue = 0;
};
// Whether a rule names this request (64 bytes, missing bytes 0).
bool FaultRuleMatches(const FAULTRULE& rule, const uint8_t* req);

// A fault rule from text: "ID:CMD[/ARG]:KIND[:PARAM[:COUNT]]" with ID, CMD
// and ARG (byte 2 of the request: a flash block, a work mode) in hex and KIND
// one of noanswer, late (PARAM ms), wrongbyte (PARAM byte index), short
// (PARAM bytes), disconnect, stall; e.g. "02:f2:noanswer", "02:f0:late:3000",
// "02:f0/40:noanswer" (the write of block 0x40 is never confirmed).
// The burn protocols' rules name the command, the FW type or FU area and the
// index of the matching request (0 the first); they hit COUNT requests (1 by
// default) from that one on:
//   fw:CMD[.TYPE]:INDEX:KIND[:PARAM[:COUNT]]    report 02, command CMD, FW type
//       TYPE (request byte 4: 1 application, 2 general, 3 special configuration)
//   fu:FRAME[.AREA]:INDEX:KIND[:PARAM[:COUNT]]  report 80 FF, frame code FRAME
//       (EE burn start, E0 data, EF burn end, A0 read), flash area AREA (the
//       area id of EE, EF and A0 frames; E0 frames carry none)
// e.g. "fw:e1:0:noanswer", "fw:e4.2:3:short:20", "fu:a0.0803f000:1:wrongbyte:13". 0 or -1.
int ParseFaultRule(const std::string& text, FAULTRULE& out);

class CBoardSim {
public:
    using Emitter = std::function<void(const uint8_t*, int)>;
    explicit CBoardSim(const BOARDDESC& desc);

    // Where answers go, and what "the device disappears" does.
    void SetEmitter(Emitter fn);
    void SetDisconnector(std::function<void()> fn);
    // What re-enumerating (a restart of the board's USB device) does.
    void SetRestarter(std::function<void()> fn);
    // The family's protocol object (null when it has none).
    CBoardProtocol* Protocol() { return m_pProtocol.get(); }
    int Restarts();
    // One output report from the host. 0 taken, 1 the write never completes.
    int OnHostReport(const uint8_t* p, int n, int64_t nowMs);
    // Sends answers and touch reports that are due.
    void Poll(int64_t nowMs);
    // Plays a stroke through the family's touch encoder (looping when asked).
    void SetStroke(const std::vector<STROKEPOINT>& points, bool bLoop);
    // Adds one point behind the stroke being played (points that come in as
    // they are made, e.g. from standard input); it plays once.
    void AppendStroke(const STROKEPOINT& point);
    // Touch reports sent so far.
    int TouchReports();
    // An idle board that stays connected: every heart beat of the host is
    // answered with the board's own (02 03 00, active mode). Off by default,
    // so that a silent board can be proved to go away.
    void SetAnswerHeartBeats(bool b);

    void AddFault(const FAULTRULE& rule);
    void ClearFaults();
    // A busy board: before it answers a request the rule names (report id,
    // command, byte 2; its kind and param are not used) it sends these
    // reports (touches, heart beats, notices) in order, for rule.count
    // requests (-1 every one) after rule.after untouched ones. Cleared by
    // ClearFaults.
    void AddInterjection(const FAULTRULE& rule, const std::vector<std::vector<uint8_t>>& vReports);
    // Keeps the flash in a file: loaded now (a missing file is an empty
    // start: the family's own image stays), rewritten (temporary file and
    // rename) after each confirmed block write. 0, or -1 for an unreadable
    // or malformed file.
    int SetFlashFile(const std::string& path);

    const BOARDDESC& Desc() const { return m_stDesc; }
    int WorkMode();
    bool TouchOn();
    int HeartBeats();
    int Resets();
    bool Gone();
    // Answers held back by a late-answer fault, not sent yet.
    int LateAnswers();
    // Plugged in again after the device disappeared: it answers again (its flash as it was).
    void Revive();
    // Stored data of a block (60 bytes; erased flash reads FF).
    std::vector<uint8_t> Block(uint8_t n);
    void SetBlock(uint8_t n, const std::vector<uint8_t>& data);
    // Erases every block (the flash of a new board).
    void EraseFlash();
    // Every report the host wrote, in order.
    std::vector<std::vector<uint8_t>> HostReports();

private:
    // Sends an answer through the fault rules; false when the host does not
    // get it as the board made it (dropped, corrupted, cut, device gone).
    bool Answer(const uint8_t* req, std::vector<uint8_t> ans, int64_t nowMs);
    void SaveFlashFile();
    std::vector<uint8_t> NewReport(uint8_t id, uint8_t cmd) const;
    std::vector<uint8_t> HandshakeRecord() const;

    std::mutex m_lock;
    BOARDDESC m_stDesc;
    Emitter m_fnEmit;
    std::function<void()> m_fnDisconnect;
    std::function<void()> m_fnRestart;
    std::shared_ptr<CBoardProtocol> m_pProtocol;
    int m_nRestarts = 0;
    std::vector<FAULTRULE> m_vFaults;
    std::vector<std::pair<FAULTRULE, std::vector<std::vector<uint8_t>>>> m_vInterjections;
    std::multimap<int64_t, std::vector<uint8_t>> m_mapLate;
    std::map<uint8_t, std::vector<uint8_t>> m_mapBlocks;
    std::string m_szFlashFile;
    std::vector<std::vector<uint8_t>> m_vHostReports;
    int m_nWorkMode = 2;  // a board starts in no-driver mode
    bool m_bTouchOn = true;
    bool m_bTouchSwitchedOff = false;
    int m_nHeartBeats = 0;
    bool m_bAnswerHeartBeats = false;
    int m_nResets = 0;
    bool m_bGone = false;
    std::vector<STROKEPOINT> m_vStroke;
    size_t m_nStrokePos = 0;
    bool m_bStrokeLoop = false;
    int64_t m_nNextTouchMs = 0;
    int m_nTouchReports = 0;
};

}  // namespace boardsim
