#pragma once
// The central-control unit of an integrated machine ("imcc", 2757:01c0
// interface 1, 64-byte reports), written from the unit's byte tables apart
// from the host code.
//
// Handshakes as every standard-module board (04 01, 02 01 with byte 17 set
// and three FU area ids in bytes 18..29). FU frames (80 FF EE/E0/EF/A0, as
// "stdmod-fu") reach the unit's own areas; the private area is 512 bytes
// (projector codes 0..479, gain settings 480..511, byte 483 set) and every
// burn end into it is recorded.
//
// Commands of the PC and the unit's answers:
//   02 C1 01 00 g 01 op -> 02 C1 08 00 g 00 op   (g 1 volume, 2 projector,
//                          3 door, 4 one-key lock; op kept as the group's state)
//   02 C2 01 00 04 01 01 -> 02 C2 08 00 04 01 <lock state: 1 locked, 0 open>
// Requests of the unit (scripted): touch off 02 C1 08 00 05 01 01, touch on
// 02 C1 08 00 05 01 02, calibration page 02 C1 08 00 06 01 01; the PC's
// answers (02 C1 01 ...) are recorded.
// Faults are the engine's rules on 02:c1 / 02:c2: silence "noanswer",
// wrong group "wrongbyte:4", an answer after the host's third read
// "late:400", vanishing "disconnect".
#include "tools/boardsim/BoardSim.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace boardsim {

#define IMCC_AREA_APP 0x08000000u
#define IMCC_AREA_GENERAL 0x0801F000u
#define IMCC_AREA_PRIVATE 0x0801E000u
#define IMCC_PRIVATE_LEN 512
#define IMCC_GAIN_BYTE 483

// A request the unit sends by itself, due nAtMs after the host first read
// its private area (the unit is then connected).
struct IMCCREQUEST {
    int atMs;
    std::vector<uint8_t> report;
};

class CImccSim : public CBoardProtocol {
public:
    CImccSim();
    bool OnReport(const uint8_t* q, int n, std::vector<std::vector<uint8_t>>& vAnswers, bool& bRestart) override;
    void OnPoll(int64_t nowMs, int nTouchReports, std::vector<std::vector<uint8_t>>& vOut) override;
    bool SendsTouch(int) override { return false; }

    // A request now (tests), or scripted ones.
    void Queue(const std::vector<uint8_t>& r);
    void SetRequests(const std::vector<IMCCREQUEST>& v);
    // The PC's answers to the unit's requests, in order.
    std::vector<std::vector<uint8_t>> Answers();
    // Commands of the PC (02 C1/C2 01 ...), in order.
    std::vector<std::vector<uint8_t>> Commands();
    // The private area, and every image a burn end stored in it.
    std::vector<uint8_t> Private();
    std::vector<std::vector<uint8_t>> PrivateWrites();
    int PrivateReads() const { return m_nPrivateReads; }

private:
    std::mutex m_lock;
    std::vector<uint8_t> m_vApp, m_vGeneral, m_vPrivate;
    std::vector<std::vector<uint8_t>> m_vPrivateWrites;
    uint32_t m_nSessionArea = 0, m_nSessionSize = 0;
    std::vector<uint8_t> m_vSession;
    uint8_t m_aState[8] = {0};
    std::vector<std::vector<uint8_t>> m_vQueued, m_vAnswers, m_vCommands;
    std::vector<IMCCREQUEST> m_vScript;
    size_t m_nScriptPos = 0;
    int64_t m_nConnectedMs = -1;
    std::atomic<int> m_nPrivateReads{0};
};

// "touchoff@3000,touchon@6000,cal@9000": scripted requests; false for bad text.
bool ImccParseRequests(const std::string& text, std::vector<IMCCREQUEST>& out);
CImccSim* ImccOf(CBoardSim& sim);
void AddImccFamily(std::vector<BOARDDESC>& v);

}  // namespace boardsim
