#pragma once
// What the whole-program tests check of boardsim's "circle" script on the
// private 1280x1024 Xvfb screen: the pointer, sampled while the board draws,
// lies on the circle whenever the button is down, and goes round it.
#include "support/XvfbRun.h"

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// Pixels between a position and the circle the script draws: centre of the
// screen, radius 16000/65536 of its width and height.
inline double OffCircle(const POINTERSAMPLE& s) {
    const double a = 1280.0 * 16000 / 65536, b = 1024.0 * 16000 / 65536;
    const double dx = s.x - 640.0, dy = s.y - 512.0;
    const double r = std::sqrt(dx * dx / (a * a) + dy * dy / (b * b));
    return r <= 0 ? a : std::fabs(1.0 - 1.0 / r) * std::sqrt(dx * dx + dy * dy);
}

// Samples the pointer for 5.5 s and at least 400 times (at most 12 s): one
// whole round of the script (361 points at 10 to 12 ms, then 500 ms up), so
// the samples reach both halves wherever on the circle they began. Every
// button-down sample lies within tolPx of the circle, more than 100 are down,
// and they fall on both halves of the screen. Returns the worst distance seen.
inline double ExpectPointerOnCircle(const std::function<POINTERSAMPLE()>& pointer, double tolPx) {
    std::vector<POINTERSAMPLE> samples;
    QElapsedTimer since;
    since.start();
    XvfbWaitFor([&] {
        samples.push_back(pointer());
        return samples.size() >= 400 && since.elapsed() >= 5500;
    }, 12000);
    int down = 0, left = 0, right = 0;
    double worst = 0;
    for (const POINTERSAMPLE& s : samples) {
        if (!s.down) continue;
        ++down;
        (s.x < 640 ? left : right)++;
        worst = std::max(worst, OffCircle(s));
        EXPECT_LE(OffCircle(s), tolPx) << s.x << "," << s.y;
    }
    EXPECT_GT(down, 100);
    // the samples go round the circle, not sit at one place
    EXPECT_GT(left, 10);
    EXPECT_GT(right, 10);
    return worst;
}
