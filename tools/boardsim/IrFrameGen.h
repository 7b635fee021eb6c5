#pragma once
// Raw-data IR frame generator: the bulk frames a four-sided raw-data IR frame
// would send for contacts placed exactly, so the recognition engine can be
// proved against known positions.
//
// Layout: receivers and senders evenly spaced on each side, numbered
// clockwise from the top-left corner (top left to right, right top to bottom,
// bottom right to left, left bottom to top). A receiver sees a run of senders
// on the opposite side, about four receiver pitches wide, centred on itself.
//
// Frame (full data, N packets of 64 bytes): packet 0 begins 01 06 01 03 00 00,
// packet N-1 begins 01 06 01 04 00 00, the data packets between carry one byte
// per value without gaps: value slot 4*s + (position of the receiver on its
// side mod 4) is the light of sender s at that receiver. N = (4 * senders +
// 128) / 64, rounded up.
//
// A path's untouched value comes from a seeded spread (150 to 220), each
// frame adds a few percent of noise, and a contact (a disc) darkens every
// path by the share of the path's beam it covers.
#include <cstdint>
#include <random>
#include <vector>

namespace boardsim {

struct IRFRAMELAYOUT {
    int tbRcv, rlRcv;     // receivers on top (= bottom) and right (= left)
    int tbSnd, rlSnd;     // senders per side
    double width, height; // frame units (about millimetres)
};

// A layout given tube by tube, as a computed PCB design places them: every
// position in frame units, each receiver's side and window. Receivers are
// numbered side by side with layout.tbRcv, rlRcv, tbRcv, rlRcv receivers, so
// a receiver's lane is still its position on its side mod 4.
struct IRTUBETABLE {
    IRFRAMELAYOUT layout;             // counts per side and frame size
    std::vector<double> sndX, sndY;   // per sender
    std::vector<double> rcvX, rcvY;   // per receiver
    std::vector<int> rcvSide, rcvFirst, rcvLast;
    double pitch = 0;                 // sender pitch: the width of a beam
};

struct IRDISC {
    double x, y;          // centre, frame units
    double diameter = 12;
};

class CIrFrameGen {
public:
    CIrFrameGen(const IRFRAMELAYOUT& layout, unsigned seed);
    // Tubes where the table puts them (the table is checked: counts that do
    // not match or a window outside the senders leave the generator empty).
    CIrFrameGen(const IRTUBETABLE& table, unsigned seed);

    const IRFRAMELAYOUT& Layout() const { return m_stLayout; }
    int RcvNum() const { return 2 * (m_stLayout.tbRcv + m_stLayout.rlRcv); }
    int SndNum() const { return 2 * (m_stLayout.tbSnd + m_stLayout.rlSnd); }
    // Position in frame units, side (0 left, 1 top, 2 right, 3 bottom) and
    // position along the side in numbering order.
    void RcvPos(int r, double* pX, double* pY) const;
    void SndPos(int s, double* pX, double* pY) const;
    int RcvSide(int r) const;
    int RcvPosOnSide(int r) const;
    // The receiver's window of global sender numbers.
    void RcvWindow(int r, int* pFirst, int* pLast) const;
    // Frame units to the 0..32767 touch scale.
    int TouchX(double x) const;
    int TouchY(double y) const;
    double SenderPitch() const;
    int PacketsPerFrame() const;
    // Value slot of the path from sender s to receiver r: 4 * s + lane.
    int Slot(int r, int s) const { return 4 * s + RcvPosOnSide(r) % 4; }
    // False when a tube table was refused.
    bool Usable() const { return m_bUsable; }

    // Noise in percent of each value (default 2).
    void SetNoise(double pct) { m_dNoise = pct; }
    // A dead sender lights no path; a weak receiver gets this share of its light.
    void SetDeadSender(int s) { m_vDead.push_back(s); }
    void SetWeakReceiver(int r, double share) { m_vWeak.push_back({r, share}); }
    // The untouched value of a path.
    int Untouched(int r, int s) const;
    // The value of a path with these contacts, before noise.
    double PathValue(int r, int s, const std::vector<IRDISC>& contacts) const;
    // One full-data frame.
    std::vector<uint8_t> Frame(const std::vector<IRDISC>& contacts);

private:
    int SndGlobal(int side, int q) const;
    void FillBase();
    IRFRAMELAYOUT m_stLayout;
    bool m_bTable = false;
    bool m_bUsable = true;
    IRTUBETABLE m_stTable;
    std::vector<uint8_t> m_vBase;   // untouched value per (r, window index)
    std::vector<int> m_vBaseAt;     // first m_vBase entry of each receiver
    std::mt19937 m_cRand;
    double m_dNoise = 2;
    std::vector<int> m_vDead;
    std::vector<std::pair<int, double>> m_vWeak;
};

}  // namespace boardsim
