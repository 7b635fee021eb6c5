#pragma once
// What the whole-program tests check of boardsim's "circle" script on the
// private 1280x1024 Xvfb screen: the pointer, sampled while the board draws,
// lies on the circle whenever the button is down, and goes round it.
#include "support/XvfbRun.h"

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

// The angle (radians, -pi..pi) the pointer went round the circle's centre
// from one sample to the next, on the circle's own axes.
inline double CircleAngleStep(const POINTERSAMPLE& a, const POINTERSAMPLE& b) {
    const double ra = 1280.0 * 16000 / 65536, rb = 1024.0 * 16000 / 65536;
    double d = std::atan2((b.y - 512.0) / rb, (b.x - 640.0) / ra) - std::atan2((a.y - 512.0) / rb, (a.x - 640.0) / ra);
    while (d > M_PI) d -= 2 * M_PI;
    while (d < -M_PI) d += 2 * M_PI;
    return d;
}

// Samples the pointer until the button-down samples went round the circle
// once (361 points at 10 to 12 ms each, then 500 ms up) and the stroke then
// ended with its lift; on a board whose strokes run into each other without
// a lift, until one press went round once. A busy machine can neither cut
// the path short nor end it before the lift; at most timeoutMs. Every
// button-down sample lies within tolPx of the circle, more than 100 are
// down, and they fall on both halves of the screen. Returns the worst
// distance seen.
inline double ExpectPointerOnCircle(const std::function<POINTERSAMPLE()>& pointer, double tolPx,
                                    int timeoutMs = 60000) {
    std::vector<POINTERSAMPLE> samples;
    double cover = 0;  // radians gone round with the button down, all presses
    double press = 0;  // the same in the present press
    bool sawUp = false;
    const bool ended = XvfbWaitFor([&] {
        const POINTERSAMPLE s = pointer();
        if (!s.down) {
            samples.push_back(s);
            sawUp = true;
            press = 0;
            return cover >= 2 * M_PI;  // the lift after the samples went round
        }
        if (!samples.empty() && samples.back().down) {
            const double d = CircleAngleStep(samples.back(), s);
            cover += std::fabs(d);
            press += d;
        }
        samples.push_back(s);
        return std::fabs(press) >= 2 * M_PI;
    }, timeoutMs);
    EXPECT_TRUE(ended) << "the samples did not go round the circle to a lift in " << timeoutMs << " ms ("
                       << samples.size() << " samples, " << (sawUp ? "an up seen" : "no up seen") << ")";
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
