/*
 * Turns hex text into bytes by pairing digits in reading order and skipping other characters, so
 * "02 F3" gives 0x02, 0xF3.
 */
#pragma once
// Byte fixtures written as hex text ("02 F3 20 00", spaces optional).
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> HexBytes(const std::string& text) {
    std::vector<uint8_t> v;
    int hi = -1;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else continue;
        if (hi < 0) {
            hi = d;
        } else {
            v.push_back(static_cast<uint8_t>(hi * 16 + d));
            hi = -1;
        }
    }
    // A last digit without a partner is dropped.
    return v;
}
