/*
 * Plays the frame's test modes: scans of sender values per receiver in mode 0xAA, and contact
 * frames from a looping script in mode 10. OnReport only changes state, and OnPoll sends whatever
 * that state and the clock make due. A scan stream needs the mode switch first and the start
 * command second. One mutex guards mode, timing, layout and faults, so a test may change them
 * while the board runs. The option and record parsers fill the layout and faults that such a
 * protocol object works from.
 */
#include "tools/boardsim/BoardSimIrMultTest.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace boardsim {

namespace {
void Put16(std::vector<uint8_t>& r, size_t at, int v) {
    r[at] = static_cast<uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
std::vector<uint8_t> Report(std::initializer_list<uint8_t> head) {
    std::vector<uint8_t> r(64, 0);
    size_t i = 0;
    for (uint8_t b : head) r[i++] = b;
    return r;
}
// A value block has 9 bytes of header, so 27 values end at 9 + 2 * 27 = 63; one more would pass
// the 64-byte report.
const int kValuesPerReport = 27;
}  // namespace

// Windows are inclusive at both ends: four receivers with 16 senders each, without overlap.
IRMTESTLAYOUT IrMultTestDefaultLayout() {
    IRMTESTLAYOUT l;
    l.totalSend = 64;
    l.windows = {{0, 15}, {16, 31}, {32, 47}, {48, 63}};
    return l;
}

// Reads the lines under "[nGroup]" alone. Keys are compared in lower case, a value ends at the
// first slash, and the last of two equal keys wins. On failure out keeps what it had.
int ParseMultiIrRecord(const std::string& text, int nGroup, IRMTESTLAYOUT& out) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line, want = "[" + std::to_string(nGroup) + "]";
    bool inGroup = false;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == want;
            continue;
        }
        if (!inGroup) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        const size_t slash = v.find('/');
        if (slash != std::string::npos) v.resize(slash);
        for (char& c : k) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        keys[k] = v;
    }
    // Fails on a missing key, on text without a leading number and outside 0..100000. Text behind
    // the number is ignored.
    auto num = [&](const std::string& k, int* p) {
        auto it = keys.find(k);
        if (it == keys.end()) return false;
        char* end = nullptr;
        const long x = strtol(it->second.c_str(), &end, 10);
        if (end == it->second.c_str() || x < 0 || x > 100000) return false;
        *p = static_cast<int>(x);
        return true;
    };
    IRMTESTLAYOUT l;
    int nRcv = 0;
    if (!num("totalrecvnum", &nRcv) || !num("totalsendnum", &l.totalSend) || nRcv < 1 || nRcv > 90 ||
        l.totalSend < 1)
        return -1;
    // The record counts receivers from 1, the windows from 0: startid1 and endid1 become
    // windows[0]. One missing or reversed pair, or an end at or past totalSend, rejects the whole
    // record.
    for (int k = 1; k <= nRcv; ++k) {
        int s = 0, e = 0;
        if (!num("startid" + std::to_string(k), &s) || !num("endid" + std::to_string(k), &e) || e < s ||
            e >= l.totalSend)
            return -1;
        l.windows.push_back({s, e});
    }
    out = l;
    return 0;
}

// Always the same for a pair and within 2000..2999, so a test can work out what to expect:
// receiver 1, sender 16 gives 2000 + 885 = 2885.
int IrMultTestHealthyValue(int rcv, int snd) { return 2000 + (rcv * 37 + snd * 53) % 1000; }

// Eight records of 7 bytes from byte 5 end at byte 60, so a ninth would not fit and is left out.
// Halving brings 0..65535 down to 0..32767: 40000 is sent as 20000.
std::vector<uint8_t> IrMultLineTestFrame(const std::vector<IRMCONTACT>& contacts) {
    std::vector<uint8_t> r = Report({0x05, 0x0A, 0x00, 0x01});
    int n = 0;
    for (const IRMCONTACT& c : contacts) {
        if (n >= 8) break;
        const size_t at = 5 + 7 * static_cast<size_t>(n++);
        r[at] = static_cast<uint8_t>(c.id);
        r[at + 2] = c.down ? 7 : 4;
        Put16(r, at + 3, c.x / 2);
        Put16(r, at + 5, c.y / 2);
    }
    r[4] = static_cast<uint8_t>(n);
    return r;
}

CIrMultTestProtocol::CIrMultTestProtocol(const IRMTESTLAYOUT& layout, const std::vector<IRMSTEP>& lineSteps)
    : m_stLayout(layout), m_vLine(lineSteps) {}

// True means the report was dealt with here; false leaves it to the shared commands.
bool CIrMultTestProtocol::OnReport(const uint8_t* q, int n, std::vector<std::vector<uint8_t>>& vAnswers, bool&) {
    std::lock_guard<std::mutex> g(m_mtx);
    if (n >= 3 && q[0] == 0x02 && q[1] == 0x04) {
        // the shared commands answer it; the mode decides what is streamed
        m_nMode = q[2];
        // Leaving 0xAA ends the stream, and coming back needs a new start command. The line script
        // restarts at its first step on each switch.
        if (m_nMode != 0xAA) m_bStream = false;
        m_nLinePos = 0;
        m_nNextLine = 0;
        return false;
    }
    if (n >= 5 && q[0] == 0x05 && q[1] == 0x04 && q[2] == 0x01) {
        // The interval is low byte first: F4 01 is 500 ms. A start outside mode 0xAA is taken but
        // streams nothing.
        m_nInterval = q[3] | (q[4] << 8);
        m_bStream = m_nMode == 0xAA;
        m_nNextScan = 0;
        return true;  // no answer: the scans are the answer
    }
    if (n >= 2 && q[0] == 0x05 && q[1] == 0x07) {
        vAnswers.push_back(Report({0x05, 0x07}));  // light increments taken
        return true;
    }
    return false;
}

// The caller must hold m_mtx, which cannot be locked twice. The blocks lie between an opening and
// a closing report; the noise state moves on, so two scans differ.
std::vector<std::vector<uint8_t>> CIrMultTestProtocol::ScanLocked() {
    std::vector<std::vector<uint8_t>> v;
    v.push_back(Report({0x05, 0x04, 0x01, 0x03}));
    for (size_t r = 0; r < m_stLayout.windows.size() && r < 256; ++r) {
        const int rcv = static_cast<int>(r);
        const int f = m_stLayout.windows[r].first, l = m_stLayout.windows[r].second;
        bool first = true;
        // A window 0..63 is split into 0..26, 27..53 and 54..63, and each block names its own
        // first and last sender.
        for (int s = f; s <= l; s += kValuesPerReport) {
            const int e = s + kValuesPerReport - 1 < l ? s + kValuesPerReport - 1 : l;
            std::vector<uint8_t> b = Report({0x05, static_cast<uint8_t>(9 + 2 * (e - s + 1)), 0x01, 0x01,
                                             static_cast<uint8_t>(rcv)});
            Put16(b, 5, s);
            // the overlong fault: the block names more senders than the report holds
            Put16(b, 7, first && rcv == m_stFaults.overlongReceiver ? e + 20 : e);
            for (int k = s; k <= e; ++k) {
                m_nNoise = m_nNoise * 1103515245u + 12345u;
                // Noise is -30..30, taken from the upper bits because the low bits of such a
                // generator repeat quickly.
                const int noise = static_cast<int>((m_nNoise >> 16) % 61) - 30;
                int val = IrMultTestHealthyValue(rcv, k) + noise;
                // A dead sender reads 0..5 at every receiver and wins over a weak receiver, which
                // shows a tenth: 2885 becomes 288.
                if (m_stFaults.deadSenders.count(k)) val = static_cast<int>((m_nNoise >> 8) % 6);
                else if (m_stFaults.weakReceivers.count(rcv)) val = val / 10;
                Put16(b, 9 + 2 * static_cast<size_t>(k - s), val);
            }
            v.push_back(b);
            first = false;
        }
    }
    v.push_back(Report({0x05, 0x04, 0x01, 0x00, 0x04}));
    return v;
}

void CIrMultTestProtocol::OnPoll(int64_t nowMs, int, std::vector<std::vector<uint8_t>>& vOut) {
    std::lock_guard<std::mutex> g(m_mtx);
    if (m_nMode == 0xAA && m_bStream) {
        // A negative limit turns this fault off, and 0 means no scan at all.
        if (m_stFaults.silenceAfterScans >= 0 && m_nScans >= m_stFaults.silenceAfterScans) return;
        if (m_nNextScan != 0 && nowMs < m_nNextScan) return;
        std::vector<std::vector<uint8_t>> s = ScanLocked();
        vOut.insert(vOut.end(), s.begin(), s.end());
        ++m_nScans;
        // Counted from this poll, not from the time that was due, so a late poll causes no burst
        // of scans. Interval 0 becomes 1 ms.
        m_nNextScan = nowMs + (m_nInterval > 0 ? m_nInterval : 1);
        return;
    }
    if (m_nMode == 10 && !m_vLine.empty()) {
        if (m_nNextLine != 0 && nowMs < m_nNextLine) return;
        if (m_nLinePos >= m_vLine.size()) m_nLinePos = 0;
        const IRMSTEP& st = m_vLine[m_nLinePos++];
        // Set before the return below, so a step that sends nothing still takes its time: the
        // heart beat keeps its 500 ms pause between two rounds.
        m_nNextLine = nowMs + (st.delayMs > 0 ? st.delayMs : 10);
        if (!st.raw.empty() || st.drop) return;  // heart beats and lost reports: nothing in line test
        vOut.push_back(IrMultLineTestFrame(st.contacts));
    }
}

bool CIrMultTestProtocol::SendsTouch(int nEngineWorkMode) { return IsDriverWorkMode(nEngineWorkMode); }

// Works from the next scan on. The scan count is not reset, so a silence limit of 3 set after 5
// scans stops the stream at once.
void CIrMultTestProtocol::SetFaults(const IRMTESTFAULTS& f) {
    std::lock_guard<std::mutex> g(m_mtx);
    m_stFaults = f;
}
void CIrMultTestProtocol::SetLayout(const IRMTESTLAYOUT& l) {
    std::lock_guard<std::mutex> g(m_mtx);
    m_stLayout = l;
}
IRMTESTLAYOUT CIrMultTestProtocol::Layout() {
    std::lock_guard<std::mutex> g(m_mtx);
    return m_stLayout;
}
int CIrMultTestProtocol::Scans() {
    std::lock_guard<std::mutex> g(m_mtx);
    return m_nScans;
}
int CIrMultTestProtocol::Interval() {
    std::lock_guard<std::mutex> g(m_mtx);
    return m_nInterval;
}
// Builds a scan in any mode, without counting it or heeding the silence fault.
std::vector<std::vector<uint8_t>> CIrMultTestProtocol::ScanReports() {
    std::lock_guard<std::mutex> g(m_mtx);
    return ScanLocked();
}

// 0 means taken, -1 a bad value, and 1 an option that is not one of these, left to the caller.
int IrMultTestOption(IRMTESTFAULTS& faults, IRMTESTLAYOUT& layout, const std::string& opt, const std::string& val) {
    if (opt == "--irtest-layout") {
        std::string file = val;
        int group = 1;
        const size_t colon = val.rfind(':');
        // Only digits behind the last colon are a group, so "rec.ini:3" reads group 3 while a
        // drive letter's colon stays in the path.
        if (colon != std::string::npos && colon + 1 < val.size() &&
            val.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            file = val.substr(0, colon);
            group = atoi(val.c_str() + colon + 1);
        }
        FILE* f = fopen(file.c_str(), "rb");
        if (!f) return -1;
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && text.size() < 1000000) text.append(buf, n);
        fclose(f);
        return ParseMultiIrRecord(text, group, layout) == 0 ? 0 : -1;
    }
    if (opt != "--irtest") return 1;
    const size_t colon = val.find(':');
    if (colon == std::string::npos) return -1;
    const std::string kind = val.substr(0, colon);
    std::vector<int> nums;
    std::istringstream in(val.substr(colon + 1));
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long x = strtol(item.c_str(), &end, 10);
        // One bad item rejects the option before any fault is changed.
        if (item.empty() || *end || x < 0 || x > 65535) return -1;
        nums.push_back(static_cast<int>(x));
    }
    if (nums.empty()) return -1;
    // Repeated dead and weak options add up; overlong and silence take exactly one number, and a
    // later one replaces it.
    if (kind == "dead") faults.deadSenders.insert(nums.begin(), nums.end());
    else if (kind == "weak") faults.weakReceivers.insert(nums.begin(), nums.end());
    else if (kind == "overlong" && nums.size() == 1) faults.overlongReceiver = nums[0];
    else if (kind == "silence" && nums.size() == 1) faults.silenceAfterScans = nums[0];
    else return -1;
    return 0;
}

void IrMultTestInstall(BOARDDESC& desc, const IRMTESTLAYOUT& layout, const std::vector<IRMSTEP>& lineSteps) {
    // Layout and steps are copied into the function, and each call makes a new object, so boards
    // built from one description keep separate modes and faults.
    desc.protocol = [layout, lineSteps](const BOARDDESC&) {
        return std::make_shared<CIrMultTestProtocol>(layout, lineSteps);
    };
}

}  // namespace boardsim
