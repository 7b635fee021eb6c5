/*
 * Plays the fixture's side of report 6 and builds the beam it measures. A command is echoed at
 * once, and its stream is built whole by TestStream or MoveStream and parked by Pending. The next
 * OnPoll gives each report a due time, and later polls hand out what is due. IrTubeInstall ties a
 * set of settings to a board description through its flash image, type code and protocol factory;
 * the option and curve functions fill those settings beforehand, because the factory keeps its own
 * copy.
 */
#include "tools/boardsim/BoardSimIrTube.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace boardsim {

namespace {
void Put16(std::vector<uint8_t>& r, size_t at, int v) {
    r[at] = static_cast<uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
std::vector<uint8_t> Report(uint8_t sub) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 0x06;
    r[1] = sub;
    return r;
}

// The fixture's side of report 6: echoes and the streams of a test or move.
class CIrTubeProtocol : public CBoardProtocol {
public:
    explicit CIrTubeProtocol(const IRTUBESIM& sim) : m_sim(sim) {}

    // Other report ids are refused with false and leave a running stream alone. The step count
    // comes from bytes 2 and 3, low byte first, so q must hold at least four bytes.
    bool OnReport(const uint8_t* q, int, std::vector<std::vector<uint8_t>>& vAnswers, bool&) override {
        if (q[0] != 0x06) return false;
        vAnswers.push_back(Report(q[1]));
        const int n = q[2] | (q[3] << 8);
        // a stream starts kStartMs after the first poll that follows the command
        if (q[1] == 0x01) Pending(TestStream(n));
        else if (q[1] == 0x02) Pending({});
        else if (q[1] == 0x03) Pending(MoveStream(n));
        return true;
    }
    void PatchHandshake(std::vector<uint8_t>& rec) override { rec[2] = static_cast<uint8_t>(m_sim.nDeviceType); }
    void OnPoll(int64_t nowMs, int, std::vector<std::vector<uint8_t>>& vOut) override {
        if (m_bPending) {
            m_bPending = false;
            m_mapDue.clear();
            // OnReport is given no clock, so due times are fixed here: with a 10 ms interval,
            // three reports first polled at 1000 leave at 1300, 1310 and 1320. A late poll hands
            // out all overdue reports together, in order.
            int64_t t = nowMs + kStartMs;
            for (auto& r : m_vPending) {
                m_mapDue.emplace(t, std::move(r));
                t += m_sim.nIntervalMs;
            }
            m_vPending.clear();
        }
        while (!m_mapDue.empty() && m_mapDue.begin()->first <= nowMs) {
            vOut.push_back(std::move(m_mapDue.begin()->second));
            m_mapDue.erase(m_mapDue.begin());
        }
    }
    bool SendsTouch(int) override { return false; }

private:
    // The turntable needs a moment before its first report; the host opens
    // its reader in that time.
    static const int kStartMs = 300;
    // Clearing the due map as well as replacing the parked reports makes a new command cut off the
    // stream before it; an empty list is therefore a plain stop.
    void Pending(std::vector<std::vector<uint8_t>> v) {
        m_mapDue.clear();
        m_vPending = std::move(v);
        m_bPending = true;
    }
    std::vector<std::vector<uint8_t>> TestStream(int n) const {
        std::vector<std::vector<uint8_t>> v;
        // 29 samples end at byte 62 of the 64-byte report; a 30th would write past its end. A
        // 400-step test gives 13 full reports and one of 23 samples.
        const int chunk = m_sim.nSamplesPerReport < 1 ? 1 : (m_sim.nSamplesPerReport > 29 ? 29 : m_sim.nSamplesPerReport);
        for (int s = 0; s < n; s += chunk) {
            std::vector<uint8_t> r = Report(0x04);
            const int k = n - s < chunk ? n - s : chunk;
            r[2] = 1;
            r[3] = 0;
            r[4] = static_cast<uint8_t>(k);
            for (int i = 0; i < k; ++i) Put16(r, 5 + 2 * static_cast<size_t>(i), IrTubeBeamValue(m_sim, s + i, n));
            // Only the count byte changes; the samples behind it remain those of an ordinary first
            // report.
            if (s == 0 && m_sim.bCount255) r[4] = 255;
            if (s == 0 && m_sim.bByte3NotBelow) r[3] = r[2];
            v.push_back(r);
        }
        std::vector<uint8_t> cur = Report(0x07);
        Put16(cur, 4, m_sim.nTestCurrent);
        Put16(cur, 6, m_sim.nStdCurrent);
        v.push_back(cur);
        std::vector<uint8_t> end = Report(0x02);
        // The reported centre is the middle step and follows neither nOffset nor a curve.
        Put16(end, 4, n / 2);
        v.push_back(end);
        // The limit counts the current and end reports too: for 400 steps, 14 keeps all samples
        // but drops both closing reports, and 0 sends nothing but the echo.
        if (m_sim.nSilenceAfter >= 0 && static_cast<size_t>(m_sim.nSilenceAfter) < v.size())
            v.resize(static_cast<size_t>(m_sim.nSilenceAfter));
        return v;
    }
    std::vector<std::vector<uint8_t>> MoveStream(int n) const {
        std::vector<std::vector<uint8_t>> v;
        // Counts rise by 50 and the last is cut to n: 120 gives 50, 100, 120. A move of 0 still
        // sends one report, with count 0.
        for (int c = 50;; c += 50) {
            std::vector<uint8_t> r = Report(0x05);
            Put16(r, 2, c < n ? c : n);
            v.push_back(r);
            if (c >= n) break;
        }
        return v;
    }

    IRTUBESIM m_sim;
    bool m_bPending = false;
    std::vector<std::vector<uint8_t>> m_vPending;
    std::multimap<int64_t, std::vector<uint8_t>> m_mapDue;
};
}  // namespace

int IrTubeBeamValue(const IRTUBESIM& sim, int i, int n) {
    if (!sim.vCurve.empty())
        return i >= 0 && static_cast<size_t>(i) < sim.vCurve.size() ? sim.vCurve[static_cast<size_t>(i)] & 0xFFFF
                                                                    : sim.nNoise;
    const double centre = n / 2.0 + sim.nOffset;
    // 2.3548 is the ratio of full width at half maximum to sigma. With the default settings and n
    // = 1000, step 700 lies 200 from the centre, so g is about 0.5 and the value 1550.
    const double sigma = (sim.nWidth > 0 ? sim.nWidth : 1) / 2.3548;
    const double d = i - centre;
    double g = std::exp(-d * d / (2 * sigma * sigma));
    if (sim.nDipPercent > 0) {
        const double s2 = sigma / 4;
        g *= 1.0 - sim.nDipPercent / 100.0 * std::exp(-d * d / (2 * s2 * s2));
    }
    // The ripple of -1, 0 or 1 depends on the step alone, so repeated tests give equal values.
    // Without the clamp below, -1 would go out as 65535.
    int v = sim.nNoise + static_cast<int>((sim.nPeak - sim.nNoise) * g) + (i % 3) - 1;
    if (v < 0) v = 0;
    if (v > 65535) v = 65535;
    return v;
}

void IrTubeInstall(BOARDDESC& desc, const IRTUBESIM& sim) {
    std::vector<uint8_t> gains(60, 0xFF);
    // bNanGains wins over bGainsUnset. Only the first 16 bytes are replaced; the rest of the block
    // stays FF.
    if (!sim.bGainsUnset || sim.bNanGains) {
        float f[4];
        for (int k = 0; k < 4; ++k) f[k] = sim.bNanGains ? std::nanf("") : sim.afGains[k];
        memcpy(gains.data(), f, sizeof(f));
    }
    desc.flashImage[0x80] = gains;
    desc.typeCode = static_cast<uint8_t>(sim.nDeviceType);
    desc.protocol = [sim](const BOARDDESC&) { return std::make_shared<CIrTubeProtocol>(sim); };
}

int IrTubeLoadCurve(const std::string& path, std::vector<int>& vOut) {
    std::ifstream f(path);
    if (!f) return -1;
    vOut.clear();
    long v = 0;
    while (f >> v) {
        if (v < 0 || v > 65535 || vOut.size() >= 65535) return -1;
        vOut.push_back(static_cast<int>(v));
    }
    // Text that is no number stops the loop before the end of the file and so fails the whole
    // curve, as does an empty file.
    return f.eof() && !vOut.empty() ? 0 : -1;
}

int IrTubeOption(IRTUBESIM& sim, const std::string& name, const std::string& value) {
    char* end = nullptr;
    const long n = strtol(value.c_str(), &end, 10);
    const bool isNum = !value.empty() && end && *end == 0;
    auto num = [&](int& dst, long lo, long hi) {
        if (!isNum || n < lo || n > hi) return -1;
        dst = static_cast<int>(n);
        return 0;
    };
    if (name == "--peak") return num(sim.nPeak, 0, 65535);
    if (name == "--width") return num(sim.nWidth, 1, 65535);
    if (name == "--noise") return num(sim.nNoise, 0, 65535);
    if (name == "--dip") return num(sim.nDipPercent, 0, 100);
    if (name == "--offset") return num(sim.nOffset, -32768, 32767);
    if (name == "--chunk") return num(sim.nSamplesPerReport, 1, 29);
    if (name == "--silence") return num(sim.nSilenceAfter, 0, 100000);
    if (name == "--devtype") return num(sim.nDeviceType, 0, 255);
    if (name == "--curve") return IrTubeLoadCurve(value, sim.vCurve);
    if (name == "--count255") { sim.bCount255 = value == "1"; return 0; }
    if (name == "--byte3") { sim.bByte3NotBelow = value == "1"; return 0; }
    if (name == "--nangains") { sim.bNanGains = value == "1"; return 0; }
    if (name == "--gains") {
        std::stringstream ss(value);
        std::string part;
        int k = 0;
        while (std::getline(ss, part, ',')) {
            if (k >= 4) return -1;
            char* e = nullptr;
            const float f = strtof(part.c_str(), &e);
            if (part.empty() || !e || *e) return -1;
            sim.afGains[k++] = f;
        }
        // Exactly four gains are needed, and bGainsUnset is cleared only once all of them have
        // parsed.
        if (k != 4) return -1;
        sim.bGainsUnset = false;
        return 0;
    }
    return 1;
}

bool IsIrTubeFamily(const std::string& family) { return family == "irtube"; }

void AddIrTubeFamilies(std::vector<BOARDDESC>& v) {
    BOARDDESC b;
    b.family = "irtube";
    b.vid = 0x4623; b.pid = 0x011a; b.iface = 1; b.nInterfaces = 2; b.reportLen = 64;
    b.descriptor = MakeReportIdsDescriptor(64, {0x02, 0x06});
    IrTubeInstall(b, IRTUBESIM());
    v.push_back(b);
}

}  // namespace boardsim
