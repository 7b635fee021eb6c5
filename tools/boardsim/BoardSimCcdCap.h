#pragma once
// Linear-CCD boards ("lxccd" board type 9, "lxccd14" board type 14) and the
// capacitive board ("cap", board type 15), written from their byte tables
// apart from the host's decoders; and the smart-pen receiver ("smartpen").
//
// Touch report (report 1): contact records of 6 bytes from byte 1: state
// (7 down or moving, 4 lifted), contact id, x, y (little endian, raw units
// of IrHidRawOf). lxccd: 32 bytes, two records; lxccd14: 32 bytes, five
// records (bytes 1..30); cap: 64 bytes, ten records.
// Heart beat 02 03 00 every second while the board reports; the host's
// answers are counted (CBoardSim::HeartBeats).
// lxccd sits on 1477:1223 interface 1 without flash blocks; lxccd14 on
// 1477:1124 interface 1; cap on collection 1 of 2757:0104 interface 1 beside
// a touch screen for the desktop's own driver (collection 2). lxccd14 and cap
// hold board information and the 17-point calibration of IrHidRawOf in flash,
// so stroke point p lands at screen fraction p / 65536.
// Firmware dated 0x20120816 or later (the handshake id) reports in the
// driver work modes only; older firmware reports without being asked, once
// the host has been quiet for 500 ms after its last command.
//
// Smart-pen receiver (26e3:af02 interface 1, 64-byte reports 07 in, 08 out):
// 08 AA C1 11 -> 07 AA C1 01 (handshake); 08 AA C5 22 work mode (key presses
// from then on, one every 300 ms); 08 AA FF D1 answers its heart beat
// 07 AA FF D2, sent every 1 to 2 s. Every other report is ignored.
#include "tools/boardsim/BoardSim.h"

#include <atomic>
#include <string>
#include <vector>

namespace boardsim {

// The touch report of up to nRecords contacts, nLen bytes.
std::vector<uint8_t> CcdCapTouchReport(const std::vector<STROKECONTACT>& contacts, int nLen, int nRecords);
bool IsCcdCapFamily(const std::string& family);
// "--id 20120815": the firmware date (handshake id, the digits read as hex) of a linear-CCD board.
bool CcdCapSetId(BOARDDESC& desc, const std::string& text);
// Heart-beat interval of a simulated board of these families (0: none, a silent board).
void CcdCapSetHeartBeatMs(CBoardSim& sim, int ms);
void AddCcdCapFamilies(std::vector<BOARDDESC>& v);

// The smart-pen receiver's side, with its counts.
class CSmartPenSim : public CBoardProtocol {
public:
    explicit CSmartPenSim(std::vector<int> keys) : m_vKeys(std::move(keys)) {}
    bool OnReport(const uint8_t* q, int n, std::vector<std::vector<uint8_t>>& vAnswers, bool& bRestart) override;
    void OnPoll(int64_t nowMs, int nTouchReports, std::vector<std::vector<uint8_t>>& vOut) override;
    bool SendsTouch(int) override { return false; }
    int Handshakes() const { return m_nHandshakes; }
    int WorkModes() const { return m_nWorkModes; }
    // Heart beats sent while in the work mode (the ones a host must answer).
    int HeartBeatsSent() const { return m_nBeats; }
    int Replies() const { return m_nReplies; }
    int KeysSent() const { return m_nKeysSent; }
    // One report now (tests: other first bytes, empty reports).
    void Queue(const std::vector<uint8_t>& r);
    // Heart beats off (a silent receiver) or on.
    void SetBeating(bool b) { m_bBeating = b; }
    // The receiver was pulled out: it forgets its work mode.
    void Unplugged() { m_bWork = false; }

private:
    std::vector<int> m_vKeys;
    std::vector<std::vector<uint8_t>> m_vQueued;
    std::atomic<int> m_nHandshakes{0}, m_nWorkModes{0}, m_nBeats{0}, m_nReplies{0}, m_nKeysSent{0};
    std::atomic<bool> m_bBeating{true};
    std::atomic<bool> m_bWork{false};
    int m_nBeatTurn = 0;
    size_t m_nKeyPos = 0;
    int64_t m_nNextBeatMs = -1;
    int64_t m_nNextKeyMs = 0;
};
// The receiver of a simulated board of family "smartpen" (else null).
CSmartPenSim* SmartPenOf(CBoardSim& sim);
// "--keys 3,1,2": the keys the receiver sends after its work mode is set; false for bad text.
bool SmartPenSetKeys(BOARDDESC& desc, const std::string& text);
void AddSmartPenFamily(std::vector<BOARDDESC>& v);

}  // namespace boardsim
