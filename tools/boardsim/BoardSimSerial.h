#pragma once
// The serial board families of the simulator: one board on the master side of
// a pty pair, byte for byte as the board's firmware talks. The host opens the
// slave (TOUCHHUB_EXTRA_SERIAL names it) with real termios settings; the
// board reads the line speed the host set and, like a real board at another
// speed, hears only noise and stays silent when it is wrong.
//
// Written from the boards' byte tables on its own, apart from the host's
// serial code: nothing here includes the host's device code.
//
// Families:
//   em, em-old  EM pen board, 115200 baud, ComFrames 7E len id dir type .. CE.
//               Hardware info  7E 07 00 7A FF 03 03 0A CE -> 7E 09 00 FA FF 03 03 v1 FW 0C CE
//                              7E 07 00 7A FF 03 02 0A CE -> 7E 09 00 FA FF 03 02 v2 v3 0C CE
//               new handshake  7E 0A 00 7A 10 c L^c x5 CE -> 7E 0B 00 FA 10 (kind fw code v1 v2 x)^c sum CE
//               old handshake  7E 09 00 7A 51 c L^c x4 CE -> 7E 09 00 FA 51 (model)^c CE
//               heart beat     7E 04 00 FA 52 CE every heart-beat period; reply 7E 04 id 7A 52 CE
//               threshold      7E 0C 00 7A 53 lo hi 00 x6 CE
//               pen 1 point    7E 0A 00 FA 11 xl xh yl yh fl fh CE (f in the PENDOWN / PENUP window)
//               "em" has firmware byte 35 (new handshake), "em-old" 17 (old handshake, "T5310").
//   ir, ir16    IR frame, 57600 baud; commands arrive one byte at a time:
//               15 -> FF 15 20; FF 17 00 00 -> FF 17 d d d d; 10 -> FF 10 20 xh xl yh yl;
//               FF 16 00 00 -> FF 16 20 (touch starts); 18 v 00 s -> FF D8 v; 19 v 00 s -> FF D9 v;
//               every answer padded to 8 bytes. "ir" reports sub-type "3001" (8-byte packets:
//               FF m<<4|xh<<2|yh xl L1 L2 yl M1 M2), "ir16" "4210" (16-byte packets with a
//               weighted pair per axis and a byte sum at 14). An idle frame sends a keys packet
//               (no key, no pen) every heart-beat period.
//   hl          HL EM board, 57600 baud (19200 with baud set): 32-byte commands
//               "ATRFH\r\n" -> 48 4C 45 4D 01, 'V' -> '0' 01, 'M' -> 'D' 'U', 'C' active heart beat;
//               records 57 61 26 6C 24 (heart beat) and F1 st xl xh yl yh (81 up, 83 down).
//   dorv        Dorv EM board, 19200 baud: FF c L^c x4 00 -> model^c ("RK412");
//               records st xl xh yl yh each XOR c (81 up, 83 down), "IDLE "^c as heart beat.
//   nfc, nfc-pjt  NFC reader of an integrated machine, 115200 baud: the EM new handshake
//               with device kind '0' ("nfc") or '1' ("nfc-pjt", projector control), then
//               reader frames 7E L 00 7A type .. CE of up to 130 bytes, each answered
//               7E 05 00 FA <type> <status> CE (status 1 rejects: the first N commits 6F
//               when told); a card message is 7E 05 00 FA 60 <reader type> CE followed
//               by 7E 24 00 FA 61 <32 bytes text> CE (45 bytes), optionally after noise.
//   panel, panel-19200  control panel, 115200 (or only 19200) baud: frames
//               7F 08 99 <5 identity bytes> 01 <cmd> CF (11) answered with 12 bytes
//               7F 09 99 <identity> 01 <cmd> <x> CF; x is the panel id for the handshake
//               (cmd 31), else 0. A wrong checksum fault changes byte 9 of the answer.
//
// Faults: no answer to commands, a wrong checksum, a short frame, garbage
// bytes before a frame, and a hang-up in the middle of a frame.
#include "platform/SerialPort.h"
#include "tools/boardsim/BoardSim.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boardsim {

enum class SerialFamily { EM, IR, HL, Dorv, NFC, Panel };

struct SERIALDESC {
    std::string family;
    SerialFamily kind = SerialFamily::EM;
    int baud = 115200;          // the board's line speed
    int heartBeatMs = 1000;     // board heart beats (EM, HL, Dorv) / idle packets (IR)
    int touchIntervalMs = 10;   // one stroke point per interval
    // EM
    uint8_t emFirmware = 35;    // firmware byte; <= 32 takes the old handshake
    uint8_t emKind = 1;         // device kind of the new handshake: the board type ('0' and '1' are NFC readers)
    uint8_t emCode = 3;         // hardware sub-type code
    uint8_t emVersion[3] = {0x21, 0x05, 0x06};  // version byte 1 (hw info), bytes 2, 3
    std::string emModel = "T5310";  // old handshake answer
    int emMaxX = 32767, emMaxY = 32767;
    // IR
    std::string irVersion = "3001";  // four ASCII digits of the version answer
    uint16_t irXCount = 120, irYCount = 80;
    // HL
    uint8_t hlVersion[2] = {'0', 0x01};
    uint8_t hlPenType[2] = {'D', 'U'};
    // Dorv
    std::string dorvModel = "RK412";
    // Panel
    uint8_t panelId = 0x05;
};

// The serial families built in: em, em-old, ir, ir16, hl, dorv; nullptr otherwise.
const SERIALDESC* FindSerialFamily(const std::string& name);
std::vector<std::string> SerialFamilyNames();

enum class SerialFault { NoAnswer, BadChecksum, ShortFrame, Garbage, Disconnect, Mute };

struct SERIALFAULT {
    SerialFault kind = SerialFault::NoAnswer;
    int after = 0;   // matching events that pass untouched first
    int count = -1;  // times the fault applies; -1 always
};
// "KIND[:AFTER[:COUNT]]" with KIND noanswer (commands), badsum, short, garbage,
// disconnect, mute (frames the board sends; mute drops them while the cable
// stays in); 0 or -1.
int ParseSerialFault(const std::string& text, SERIALFAULT& out);

// Where a stroke point lands in the family's own units (what a decoder must
// report): EM 0..emMaxX, IR 8-byte 0..511, IR 16-byte 1..16000, HL and Dorv 0..16383.
void SerialPointUnits(const SERIALDESC& d, const STROKEPOINT& pt, int* pX, int* pY);
// 1 when an IR version text gives a frame that sends 16-byte packets.
int SerialIRIs16(const std::string& version);

class CSerialBoardSim {
public:
    explicit CSerialBoardSim(const SERIALDESC& desc);
    ~CSerialBoardSim();
    // Opens the pty pair and starts playing the board. 0 or -1.
    int Start();
    void Stop();
    // The slave path the host opens.
    std::string Path() const { return m_stPty.slavePath; }
    // Plays a stroke (looping when asked) while the board is streaming.
    void SetStroke(const std::vector<STROKEPOINT>& points, bool bLoop);
    void AddFault(const SERIALFAULT& f);
    void ClearFaults();
    // Sends raw bytes to the host now.
    int SendRaw(const std::vector<uint8_t>& b);
    // Bytes the board sent that the host has not read yet (-1 without a port).
    int PendingToHost() const;
    // NFC: the 45-byte card message (type frame and card frame), after
    // three noise bytes when bGarbage. The bytes sent, or -1.
    int SendCard(const std::string& text, int nReaderType, bool bGarbage);
    // NFC: the next n commits are rejected (status 1).
    void RejectCommits(int n) { m_nRejectCommits = n; }
    // NFC and panel: every frame the host sent after the handshake, whole.
    std::vector<std::vector<uint8_t>> Frames();

    const SERIALDESC& Desc() const { return m_stDesc; }
    // Everything the host wrote, in order.
    std::vector<uint8_t> HostBytes();
    void ClearHostBytes();
    int LineSpeed() const;
    bool Streaming() const { return m_bStreaming.load(); }
    bool StrokeDone() const { return m_bStrokeDone.load(); }
    bool Gone() const { return m_bGone.load(); }
    int Commands() const { return m_nCommands.load(); }       // commands understood
    int Answers() const { return m_nAnswers.load(); }         // commands answered
    int TouchFrames() const { return m_nTouchFrames.load(); }
    int HeartBeatsSent() const { return m_nHBSent.load(); }
    int HeartBeatReplies() const { return m_nHBReplies.load(); }  // EM replies, HL 'C'
    int Threshold() const { return m_nThreshold.load(); }        // EM, -1 none
    int ResponseRate() const { return m_nRespRate.load(); }      // IR, -1 none
    int EquableRate() const { return m_nEquRate.load(); }        // IR, -1 none
    uint8_t Challenge() const { return m_nChallenge.load(); }

private:
    void Loop();
    void OnBytes(std::vector<uint8_t>& in, int64_t now);
    void ParseEM(std::vector<uint8_t>& in);
    void ParseIR(std::vector<uint8_t>& in);
    void ParseHL(std::vector<uint8_t>& in);
    void ParseDorv(std::vector<uint8_t>& in);
    void ParseNFC(std::vector<uint8_t>& in);
    void ParsePanel(std::vector<uint8_t>& in);
    // A command was understood; false when a fault swallows its answer.
    bool Command();
    void Answer(const std::vector<uint8_t>& b);
    void SendFrame(std::vector<uint8_t> f, bool bChecked, int nCheckIndex);
    bool TakeFault(SerialFault kind);
    void SendTouch(const STROKEPOINT& pt);
    void SendHeartBeat();
    std::vector<uint8_t> IRPacket(const STROKEPOINT* pPt, bool bKeys);

    SERIALDESC m_stDesc;
    PLATPTY m_stPty;
    std::thread m_cThread;
    std::atomic<bool> m_bRun{false};
    std::atomic<bool> m_bGone{false};
    std::atomic<bool> m_bStreaming{false};
    std::atomic<bool> m_bStrokeDone{false};
    std::atomic<int> m_nCommands{0}, m_nAnswers{0}, m_nTouchFrames{0}, m_nHBSent{0}, m_nHBReplies{0};
    std::atomic<int> m_nThreshold{-1}, m_nRespRate{-1}, m_nEquRate{-1};
    std::atomic<uint8_t> m_nChallenge{0};
    std::atomic<int> m_nRejectCommits{0};
    std::vector<std::vector<uint8_t>> m_vFrames;  // under m_lock
    std::mutex m_lock;  // guards what follows
    std::vector<uint8_t> m_vHost;
    std::vector<SERIALFAULT> m_vFaults;
    std::vector<int> m_vFaultSeen;
    std::vector<STROKEPOINT> m_vStroke;
    size_t m_nStrokePos = 0;
    bool m_bLoop = false;
    int64_t m_nLastCmdMs = -100000;
    int64_t m_nNextTouchMs = 0;
    int64_t m_nNextHBMs = 0;
};

}  // namespace boardsim
