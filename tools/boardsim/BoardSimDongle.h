#pragma once
// The RF dongle of the simulator and the wireless boards (nodes) behind it,
// on the master side of a pty pair at 115200 baud (silent at any other
// speed). Written from the dongle's byte tables on its own, apart from the
// host's code: nothing here includes the host's device code.
//
// Dongle commands (7E len 00 cmd .. CE) and its answers:
//   7E 03 00 01 CE            probe, new module -> 7E 0B 00 02 addr[8] CE
//   7E 04 00 00 00 CE         probe, old module -> 7E 2A 00 06 addr[8] 00.. CE (44 bytes)
//   7E 04 00 03 m CE          list (new; m 0 all, 1 bound, 2 unbound) -> 32-byte reports
//                             7E 1E 00 06 00 addr[8] id desc[16] type CE
//   7E 04 00 00 01 CE         list (old) -> 44-byte reports 7E 2A id 06 addr[8] dongle[8]
//                             type bound 00 00 desc[16] 00 00 00 CE
//   7E 1C 00 05 addr desc type CE  bind   -> 7E 0C 00 08 addr status CE
//   7E 0C 00 07 addr id CE         unbind -> 7E 0C 00 0A addr status CE
//   7E 03 00 23 CE / 7E 03 00 24 CE  signal detection on / off (-> 7E 03 00 F4 CE);
//                             while on: 7E 14 00 FC level ch[16] CE every signal period
//   7E 04 00 21 n CE          packet test -> n test packages, one every 8 ms:
//                             7E 0D 00 FA 00*8 seq n CE (15 bytes; seq 0..n-1, or the
//                             sequence numbers given, with stray bytes between them on request)
// Nodes (only bound ones talk):
//   IR node: commands arrive wrapped, 7E len id 7B cmd.. CE (id FF: every IR node);
//            15 -> FF 15 20, FF 17 00 00 -> FF 17 d d d d, 10 -> FF 10 20 xh xl yh yl,
//            FF 16 00 00 -> FF 16 20 (touch starts); each answer padded to 16 bytes and
//            wrapped 7E 13 id FB .. CE (21 bytes). Touch packets wrapped the same way:
//            "ir" 8-byte packets (13-byte frames, light levels give sub-unit positions),
//            "ir16" 16-byte packets (21-byte frames); idle keys packets as heart beats.
//   EM node: the EM board's ComFrames (7A commands, any inner id) answered with the node's
//            inner id in byte 2: hardware info, new handshake (firmware byte 35), heart
//            beats 7E 04 id FA 52 CE, pen frames 7E 0A id FA 11 xl xh yl yh fl fh CE.
//
// Faults: noprobe (probes unanswered), traffic (board frames inside a list
// answer), longlist (a list answer over 2000 bytes), dupnode (a node reported
// twice), sixbound (six bound nodes reported), bindzero (bind answered with
// status 0), level8 (a signal report with level byte 8), hangup (the line
// hangs up in the middle of a touch frame).
#include "platform/SerialPort.h"
#include "tools/boardsim/BoardSim.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boardsim {

enum class DongleNodeKind { IR, IR16, EM };

struct DONGLENODE {
    DongleNodeKind kind = DongleNodeKind::IR;
    bool bound = true;
    uint8_t innerId = 0;  // given when bound
    uint8_t addr[8] = {0};
    uint8_t type = 1;
    std::string desc;
};

struct DONGLEDESC {
    std::string family = "dongle";
    bool oldModule = false;
    uint8_t addr[8] = {0xD0, 0x96, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::vector<DONGLENODE> nodes;
    int touchIntervalMs = 10;
    int heartBeatMs = 1000;
    int signalIntervalMs = 100;
    std::vector<int> signalLevels = {26};  // level bytes of the signal reports, in turn
    std::vector<int> pktSeq;     // sequence numbers of the test packages; empty: 0..n-1
    bool pktNoise = false;       // stray bytes (a false lead among them) between packages
    int pktIntervalMs = 8;
};

// "ir", "ir16", "em", each optionally ":unbound"; appended to d.nodes with an
// address of its own (and inner ids 1, 2, .. for bound nodes). 0 or -1.
int AddDongleNode(DONGLEDESC& d, const std::string& spec);
// "dongle" (new module) or "dongle-old"; nullptr for other names.
const DONGLEDESC* FindDongleFamily(const std::string& name);
// The names FindDongleFamily knows.
std::vector<std::string> DongleFamilyNames();

enum class DongleFault { NoProbe, Traffic, LongList, DupNode, SixBound, BindZero, Level8, HangUp };
struct DONGLEFAULT {
    DongleFault kind = DongleFault::NoProbe;
    int after = 0;   // matching events that pass untouched first
    int count = -1;  // times the fault applies; -1 always
};
// "KIND[:AFTER[:COUNT]]"; 0 or -1.
int ParseDongleFault(const std::string& text, DONGLEFAULT& out);

// Where a stroke point lands in the node's units, as the host's decoder must
// report it: IR 8-byte 0..511 with sub-unit fractions (times 100 is what the
// host hands on), IR 16-byte 1..16000, EM 0..32767.
void DongleNodeUnits(DongleNodeKind kind, const STROKEPOINT& pt, double* pX, double* pY);

class CDongleSim {
public:
    explicit CDongleSim(const DONGLEDESC& desc);
    ~CDongleSim();
    int Start();
    void Stop();
    std::string Path() const { return m_stPty.slavePath; }
    void SetStroke(const std::vector<STROKEPOINT>& points, bool bLoop);
    void AddFault(const DONGLEFAULT& f);
    void SetSignalLevels(const std::vector<int>& levels);
    // Sends raw bytes to the host now.
    int SendRaw(const std::vector<uint8_t>& b);
    // Bytes the dongle sent that the host has not read yet (-1 without a port).
    int PendingToHost() const;

    DONGLEDESC Desc();
    std::vector<uint8_t> HostBytes();
    void ClearHostBytes();
    bool Gone() const { return m_bGone.load(); }
    bool StrokeDone() const { return m_bStrokeDone.load(); }
    int Probes() const { return m_nProbes.load(); }
    int Lists() const { return m_nLists.load(); }
    int Binds() const { return m_nBinds.load(); }
    int Unbinds() const { return m_nUnbinds.load(); }
    int SignalReports() const { return m_nSignals.load(); }
    bool Signalling() const { return m_bSignal.load(); }
    int SignalStops() const { return m_nSignalStops.load(); }
    // Packet-test requests heard and test packages sent.
    int PktRequests() const { return m_nPktRequests.load(); }
    // n of the last package-test request.
    int PktCount() const { return m_nPktCountAsked.load(); }
    int PktsSent() const { return m_nPktsSent.load(); }
    int TouchFrames() const { return m_nTouchFrames.load(); }
    int EMCommands() const { return m_nEMCommands.load(); }
    int HeartBeatReplies() const { return m_nHBReplies.load(); }
    // Inner ids of the wrapped IR Stop commands the dongle passed on, in order.
    std::vector<int> IRStopIds();
    // The node that streams touch (-1 none).
    int StreamingNode() const { return m_nStreaming.load(); }
    // Milliseconds of the steady clock when the last byte of the last touch frame went out.
    int64_t LastTouchSentMs() const { return m_nLastTouchMs.load(); }

private:
    void Loop();
    void OnFrame(const std::vector<uint8_t>& f);
    void OnIRCommand(size_t node, const std::vector<uint8_t>& cmd);
    void OnEMCommand(size_t node, const std::vector<uint8_t>& f);
    void SendNodeList(int mode);
    void SendTouch(size_t node, const STROKEPOINT& pt);
    void SendHeartBeat(size_t node);
    void SendSignal();
    void SendPkt(int64_t now);
    bool TakeFault(DongleFault kind);
    std::vector<uint8_t> WrapIR(uint8_t id, const std::vector<uint8_t>& pkt);
    std::vector<uint8_t> IRPacket(DongleNodeKind kind, const STROKEPOINT* pPt, bool bKeys);

    DONGLEDESC m_stDesc;
    PLATPTY m_stPty;
    std::thread m_cThread;
    std::atomic<bool> m_bRun{false}, m_bGone{false}, m_bStrokeDone{false}, m_bSignal{false};
    std::atomic<int> m_nProbes{0}, m_nLists{0}, m_nBinds{0}, m_nUnbinds{0}, m_nSignals{0}, m_nSignalStops{0};
    std::atomic<int> m_nTouchFrames{0}, m_nEMCommands{0}, m_nHBReplies{0}, m_nStreaming{-1};
    std::atomic<int64_t> m_nLastTouchMs{0};
    std::atomic<int> m_nPktRequests{0}, m_nPktsSent{0};
    std::atomic<int> m_nPktCountAsked{0};
    std::mutex m_lock;  // guards what follows (and m_stDesc.nodes)
    std::vector<uint8_t> m_vHost;
    std::vector<int> m_vStopIds;
    std::vector<DONGLEFAULT> m_vFaults;
    std::vector<int> m_vFaultSeen;
    std::vector<STROKEPOINT> m_vStroke;
    size_t m_nStrokePos = 0;
    bool m_bLoop = false;
    size_t m_nSignalPos = 0;
    int64_t m_nLastCmdMs = -100000;
    int64_t m_nNextTouchMs = 0, m_nNextHBMs = 0, m_nNextSignalMs = 0;
    std::vector<int> m_vPktPending;  // sequence numbers still to send
    size_t m_nPktPos = 0;
    uint8_t m_nPktCount = 0;         // n of the request
    int64_t m_nNextPktMs = 0;
};

// The boardsim program's dongle run: parses --family, --node SPEC (repeated),
// --link PATH, --script S, --levels L,L,.., --pkt S,S,.., --noise and
// --fault F (repeated), prints
// the slave's path and plays until *pStop turns non-zero or the line hangs up;
// on the way it prints the counts of probes, node lists, binds and unbinds
// when they change, which node streams touch, and each package-test request.
// 0, 1 (no pty) or 2 (bad arguments).
int RunDongleProgram(const DONGLEDESC& base, int argc, char** argv, const std::atomic<int>* pStop);

}  // namespace boardsim
