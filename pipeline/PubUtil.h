#pragma once
// Small shared functions of the pipeline layer (the clock, sleep and random
// numbers come from store/Tick.h): two segment-geometry helpers of the IR engine
// and the local address the command servers announce.
#include "store/Tick.h"

#include <cstddef>

struct POINTINT {
    int x;
    int y;
};
// Intersection of the line through (x1,y1),(x2,y2) with the line through
// (x3,y3),(x4,y4); parallel lines give (0,0). Always 1.
int LineIntersection(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, POINTINT* pOut);
// 1 when the two segments meet (touching ends count), else 0.
int SegmentsIntersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
// First IPv4 address of this PC whose text contains szPattern, else "127.0.0.1". Always 0.
int GetLocalIPAddressLike(char* szOut, size_t nSize, const char* szPattern);
