#pragma once
// Test modes of the multi-touch IR frame ("irmult"), written from the
// frame's byte tables apart from the host's test code.
//
// Device test (work mode 0xAA): after the host's 05 04 01 ivL ivH the frame
// scans every interval ms (16 bits, the host's units taken as ms) and sends
//   05 04 01 03                      scan starts
//   05 nn 01 01 r fL fH lL lH v..    per receiver r its window f..l, 16-bit
//                                    light values, at most 27 per report (a
//                                    longer window goes in several blocks);
//                                    nn = 9 + 2 x values
//   05 04 01 00 04                   scan ends
// Healthy values lie around 2000..3000 with a little noise. The receivers
// and their sender windows come from a multi_ir.dat record (startid<k>,
// endid<k>, k = 1..totalrecvnum; totalsendnum senders).
//
// Line test (work mode 10): LineTestFrame reports of a multi-contact script:
//   05 0A 00 01 n  then n points of 7 bytes: id, 0, state (7 down, 4 lifted),
//   x (16 bits), y (16 bits) on the 0..32767 scale.
//
// Faults: dead sender (about 0 at every receiver), weak receiver (10 %), an
// overlong block (the first block of a receiver names more senders than the
// report holds), silence (no scan after the given number of scans).
#include "tools/boardsim/BoardSim.h"
#include "tools/boardsim/BoardSimIrMult.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace boardsim {

struct IRMTESTLAYOUT {
    int totalSend = 0;
    std::vector<std::pair<int, int>> windows;  // per receiver: first and last sender
};
// The built-in layout: record 1 of the shipped multi_ir.dat (MT65: four
// receivers, one a side, 64 senders).
IRMTESTLAYOUT IrMultTestDefaultLayout();
// Record number nGroup ("[n]") of multi_ir.dat text; 0 or -1 (missing or
// inconsistent record: ids outside the senders, more than 90 receivers).
int ParseMultiIrRecord(const std::string& text, int nGroup, IRMTESTLAYOUT& out);

struct IRMTESTFAULTS {
    std::set<int> deadSenders;
    std::set<int> weakReceivers;
    int overlongReceiver = -1;
    int silenceAfterScans = -1;  // -1 never
};

// The light value a receiver reports for a sender in a healthy frame
// (without noise): 2000..2999.
int IrMultTestHealthyValue(int rcv, int snd);

class CIrMultTestProtocol : public CBoardProtocol {
public:
    explicit CIrMultTestProtocol(const IRMTESTLAYOUT& layout, const std::vector<IRMSTEP>& lineSteps);
    bool OnReport(const uint8_t* q, int n, std::vector<std::vector<uint8_t>>& vAnswers, bool& bRestart) override;
    void OnPoll(int64_t nowMs, int nTouchReports, std::vector<std::vector<uint8_t>>& vOut) override;
    bool SendsTouch(int nEngineWorkMode) override;

    void SetFaults(const IRMTESTFAULTS& f);
    void SetLayout(const IRMTESTLAYOUT& l);
    IRMTESTLAYOUT Layout();
    int Scans();
    int Interval();
    // One whole scan as it would be sent now (tests).
    std::vector<std::vector<uint8_t>> ScanReports();

private:
    std::vector<std::vector<uint8_t>> ScanLocked();
    std::mutex m_mtx;
    IRMTESTLAYOUT m_stLayout;
    IRMTESTFAULTS m_stFaults;
    std::vector<IRMSTEP> m_vLine;
    int m_nMode = 2;
    int m_nInterval = 0;
    bool m_bStream = false;
    int64_t m_nNextScan = 0;
    int m_nScans = 0;
    size_t m_nLinePos = 0;
    int64_t m_nNextLine = 0;
    uint32_t m_nNoise = 12345;
};

// boardsim's options of the test modes: "--irtest dead:S[,S..]|weak:R[,R..]|
// overlong:R|silence:N" (repeatable) and "--irtest-layout FILE[:N]" (record N,
// default 1, of a multi_ir.dat file). 0 taken, 1 not such an option, -1 a bad value.
int IrMultTestOption(IRMTESTFAULTS& faults, IRMTESTLAYOUT& layout, const std::string& opt, const std::string& val);

// The 64-byte LineTestFrame report of a step's contacts (at most 8).
std::vector<uint8_t> IrMultLineTestFrame(const std::vector<IRMCONTACT>& contacts);
// Gives an irmult description its test modes (layout and line-test script).
void IrMultTestInstall(BOARDDESC& desc, const IRMTESTLAYOUT& layout, const std::vector<IRMSTEP>& lineSteps);

}  // namespace boardsim
