#pragma once
// Dead-emitter cases of a raw-data frame's multi-IR test, chosen on the
// frame's own tubes: emitter row 0 (numbers 0 .. tbSnd-1) and row 2 (the
// opposite side) run along the frame's width, and the receivers 0..59 that
// the value tables hold see most of both. The cases are one, two and four
// dead emitters in a row in the middle of row 0, and the right end of each
// row, which is also the last or first emitter of a receiver's window.
#include "tools/boardsim/IrFrameGen.h"

#include <set>
#include <string>
#include <vector>

struct IRDEADCASE {
    std::string what;
    std::set<int> dead;
};

// 1 when a receiver the value tables hold (0..59) sees emitter s.
inline bool IrDeadSeenByTables(const boardsim::CIrFrameGen& gen, int s) {
    for (int r = 0; r < 60 && r < gen.RcvNum(); ++r) {
        int first, last;
        gen.RcvWindow(r, &first, &last);
        if (first <= s && s <= last) return true;
    }
    return false;
}

inline std::vector<IRDEADCASE> IrDeadCases(const boardsim::CIrFrameGen& gen) {
    const boardsim::IRFRAMELAYOUT& l = gen.Layout();
    const int row2First = l.tbSnd + l.rlSnd, row2Last = 2 * l.tbSnd + l.rlSnd - 1;
    // the middle of what the tables see of row 0
    std::vector<int> seen;
    for (int s = 0; s < l.tbSnd; ++s)
        if (IrDeadSeenByTables(gen, s)) seen.push_back(s);
    const int mid = seen.empty() ? 0 : seen[seen.size() / 2];
    // the right end of each row: the emitter with the larger x of its two ends
    auto rightEnd = [&gen](int a, int b) {
        double xa, ya, xb, yb;
        gen.SndPos(a, &xa, &ya);
        gen.SndPos(b, &xb, &yb);
        return xa > xb ? a : b;
    };
    return {
        {"one dead", {mid}},
        {"two dead in a row", {mid, mid + 1}},
        {"four dead in a row", {mid, mid + 1, mid + 2, mid + 3}},
        {"dead at the right end of row 0", {rightEnd(0, l.tbSnd - 1)}},
        {"dead at the right end of row 2", {rightEnd(row2First, row2Last)}},
    };
}
