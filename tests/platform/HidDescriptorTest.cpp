/*
 * Feeds HID report descriptors, written as hex text, to the parser and checks the top-level
 * collections it returns: usage, report ids and the longest input, output and feature report. The
 * lengths count the report id byte even where the device sends none. Parsed collections then go to
 * HidPath_AddInterface, which makes one device entry with its own path text for each. Broken and
 * pseudo-random descriptors must give -1 with an empty list or a bounded result.
 */
#include "platform/HidBackend.h"
#include "platform/HidDescriptor.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

namespace {
// A vendor interface without report ids: 32 bytes in, 32 bytes out.
const char* kSingle =
    "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08"
    " 95 20 09 01 81 02"
    " 95 20 09 01 91 02"
    " C0";

// A touch frame interface with 4 top-level collections.
const char* kFour =
    // 1: digitizer touch screen, report 1 (tip + 7 pad bits + x, y 16-bit), feature 2 (max contacts)
    "05 0D 09 04 A1 01 85 01 09 22 A1 02"
    " 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
    " 05 01 09 30 09 31 26 FF 7F 75 10 95 02 81 02 C0"
    " 05 0D 85 02 09 55 25 0A 75 08 95 01 B1 02 C0"
    // 2: mouse, report 3 (3 buttons + 5 pad bits, x, y 8-bit relative)
    " 05 01 09 02 A1 01 85 03 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 75 01 95 03 81 02"
    " 95 05 81 03 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0"
    // 3: vendor commands, report 4, 63 bytes both ways
    " 06 00 FF 09 01 A1 01 85 04 15 00 26 FF 00 75 08 95 3F 09 01 81 02 95 3F 09 01 91 02 C0"
    // 4: vendor configuration, feature report 5 of 7 bytes
    " 06 00 FF 09 02 A1 01 85 05 75 08 95 07 09 02 B1 02 C0";

// One interface with 6 vendor collections; the sixth carries 64-byte reports.
std::vector<uint8_t> SixCollections() {
    std::string s;
    char item[200];
    for (int id = 1; id <= 6; ++id) {
        // Data bytes without the id: 0x1F is 31, so reports 1 to 5 are 32 bytes long in all; 0x3F
        // is 63, so report 6 is 64.
        const int n = id == 6 ? 0x3F : 0x1F;
        snprintf(item, sizeof(item),
                 "06 00 FF 09 %02X A1 01 85 %02X 15 00 26 FF 00 75 08 95 %02X 09 01 81 02 95 %02X 09 01 91 02 C0 ",
                 id, id, n, n);
        s += item;
    }
    return HexBytes(s);
}
}  // namespace

TEST(HidDescriptor, SingleCollectionWithoutReportIds) {
    const auto d = HexBytes(kSingle);
    std::vector<HIDCOLLECTIONINFO> v;
    ASSERT_EQ(HidDesc_Parse(d.data(), d.size(), v), 0);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].usagePage, 0xFF00);
    EXPECT_EQ(v[0].usage, 0x0001);
    EXPECT_TRUE(v[0].reportIds.empty());
    EXPECT_EQ(v[0].nInputLen, 33);  // 32 data bytes + the (zero) report id
    EXPECT_EQ(v[0].nOutputLen, 33);
    EXPECT_EQ(v[0].nFeatureLen, 0);
}

TEST(HidDescriptor, CompositeInterfaceWithFourCollections) {
    const auto d = HexBytes(kFour);
    std::vector<HIDCOLLECTIONINFO> v;
    ASSERT_EQ(HidDesc_Parse(d.data(), d.size(), v), 0);
    ASSERT_EQ(v.size(), 4u);
    // Lengths are the data bits in bytes plus one for the id. Touch input: 1 + 7 bits and two
    // 16-bit values are 5 bytes, so 6. Mouse: 3 + 5 bits and two 8-bit values are 3 bytes, so 4. A
    // direction without reports stays 0. The collections nested inside the touch screen and the
    // mouse add no entries of their own.
    struct { uint16_t page, usage; std::vector<uint8_t> ids; int in, out, feat; } want[] = {
        {0x000D, 0x0004, {1, 2}, 6, 0, 2},
        {0x0001, 0x0002, {3}, 4, 0, 0},
        {0xFF00, 0x0001, {4}, 64, 64, 0},
        {0xFF00, 0x0002, {5}, 0, 0, 8},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].usagePage, want[i].page);
        EXPECT_EQ(v[i].usage, want[i].usage);
        EXPECT_EQ(v[i].reportIds, want[i].ids);
        EXPECT_EQ(v[i].nInputLen, want[i].in);
        EXPECT_EQ(v[i].nOutputLen, want[i].out);
        EXPECT_EQ(v[i].nFeatureLen, want[i].feat);
    }
    // the four collections of interface 1 of a composite device
    std::vector<PLATHIDDEVICE> devs;
    // Interface 1 of a composite device puts mi_01 into each path; the col number is the
    // collection's place in v, counted from 1.
    HidPath_AddInterface(devs, 0x222a, 0x0001, 1, true, "3-1.2", "/dev/hidraw0", v);
    ASSERT_EQ(devs.size(), 4u);
    EXPECT_EQ(devs[0].path, "hid#vid_222a&pid_0001&mi_01&col01#3-1.2");
    EXPECT_EQ(devs[2].path, "hid#vid_222a&pid_0001&mi_01&col03#3-1.2");
    EXPECT_EQ(devs[3].path, "hid#vid_222a&pid_0001&mi_01&col04#3-1.2");
    EXPECT_EQ(devs[2].col.nInputLen, 64);
}

TEST(HidDescriptor, SixCollectionsGiveSixPathTexts) {
    const auto d = SixCollections();
    std::vector<HIDCOLLECTIONINFO> v;
    ASSERT_EQ(HidDesc_Parse(d.data(), d.size(), v), 0);
    ASSERT_EQ(v.size(), 6u);
    std::vector<PLATHIDDEVICE> devs;
    // With the composite flag false the mi part is left out, although an interface number is
    // passed.
    HidPath_AddInterface(devs, 0x2757, 0x0103, 0, false, "1-4", "/dev/hidraw3", v);
    ASSERT_EQ(devs.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        char want[64];
        snprintf(want, sizeof(want), "hid#vid_2757&pid_0103&col%02x#1-4", i + 1);
        EXPECT_EQ(devs[i].path, want);
        EXPECT_EQ(devs[i].col.reportIds, std::vector<uint8_t>{static_cast<uint8_t>(i + 1)});
        // Only the last collection has the longer report; a length taken over the whole interface
        // would give 64 for all six.
        EXPECT_EQ(devs[i].col.nInputLen, i == 5 ? 64 : 32);
    }
}

TEST(HidDescriptor, BrokenDescriptorsAreRefused) {
    std::string tooMany;
    // Each round opens and closes one empty top-level collection, so the text is well formed and
    // breaks the limit by exactly one.
    for (int i = 0; i < HID_MAX_COLLECTIONS + 1; ++i) tooMany += "09 01 A1 01 C0 ";
    // Each entry breaks one rule. Prefix 06 announces two data bytes, so "06 00" lacks one. In the
    // 4096-byte case 75 20 sets 32 bits and 97 00 00 01 00 sets a count of 65536, which makes
    // 262144 bytes. The long item announces 0x10 data bytes and brings two.
    struct { const char* name; std::vector<uint8_t> bytes; } cases[] = {
        {"item data cut off", HexBytes("06 00 FF 09 01 A1 01 75")},
        {"two-byte item cut off", HexBytes("06 00")},
        {"collection never closed", HexBytes("06 00 FF 09 01 A1 01 75 08 95 20 81 02")},
        {"end without collection", HexBytes("C0")},
        {"report id 0", HexBytes("09 01 A1 01 85 00 75 08 95 01 81 02 C0")},
        {"report above 4096 bytes", HexBytes("09 01 A1 01 85 01 75 20 97 00 00 01 00 81 02 C0")},
        {"long item cut off", HexBytes("FE 10 00 01 02")},
        {"pop without push", HexBytes("B4")},
        {"too many collections", HexBytes(tooMany)},
        {"oversized", std::vector<uint8_t>(HID_MAX_DESCRIPTOR_SIZE + 1, 0x00)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with one stale entry, to show that a refusal also empties the caller's list.
        std::vector<HIDCOLLECTIONINFO> v(1);
        EXPECT_EQ(HidDesc_Parse(c.bytes.data(), c.bytes.size(), v), -1);
        EXPECT_TRUE(v.empty());
    }
}

TEST(HidDescriptor, GarbageNeverCrashesTheParser) {
    // pseudo-random bytes: whatever the verdict, the parser stays in bounds
    uint32_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        // The fixed seed makes a failing input come back on the next run. The length is 0 to 199
        // bytes; the first round has 12345 % 200 = 145.
        std::vector<uint8_t> d(static_cast<size_t>(seed % 200));
        for (auto& b : d) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        std::vector<HIDCOLLECTIONINFO> v;
        const int r = HidDesc_Parse(d.data(), d.size(), v);
        EXPECT_TRUE(r == 0 || (r == -1 && v.empty()));
        // 4096 data bytes are the limit, plus one for the report id.
        for (const auto& c : v) EXPECT_LE(c.nInputLen, 4097);
    }
}

TEST(HidDescriptor, EmptyDescriptorHasNoCollection) {
    std::vector<HIDCOLLECTIONINFO> v;
    // No bytes at all is a success with nothing found, unlike the cut-off descriptors above, which
    // give -1.
    EXPECT_EQ(HidDesc_Parse(nullptr, 0, v), 0);
    EXPECT_TRUE(v.empty());
}

TEST(HidPath, Texts) {
    // An mi or col of -1 leaves that part out, while 0 is a real interface number and gives mi_00.
    // Hex digits come out in lower case.
    struct { uint16_t vid, pid; int mi, col; const char* port; const char* want; } cases[] = {
        {0x2757, 0x0101, 1, 1, "1-2", "hid#vid_2757&pid_0101&mi_01&col01#1-2"},
        {0x2757, 0x0103, -1, 6, "1-4.3", "hid#vid_2757&pid_0103&col06#1-4.3"},
        {0x4623, 0x011a, 1, -1, "2-1", "hid#vid_4623&pid_011a&mi_01#2-1"},
        {0x26e3, 0xaf02, -1, -1, "sim-board", "hid#vid_26e3&pid_af02#sim-board"},
        {0x222A, 0x0001, 0, 2, "3-1", "hid#vid_222a&pid_0001&mi_00&col02#3-1"},
    };
    for (const auto& c : cases) {
        char sz[HID_PATH_MAX];
        ASSERT_EQ(HidPath_Format(sz, sizeof(sz), c.vid, c.pid, c.mi, c.col, c.port), 0);
        EXPECT_STREQ(sz, c.want);
    }
    char sz[20];
    // The text would be "hid#vid_0001&pid_0002#1-2", 25 characters and the terminator, against
    // room for 20.
    EXPECT_EQ(HidPath_Format(sz, sizeof(sz), 1, 2, -1, -1, "1-2"), -1);  // does not fit
    char big[HID_PATH_MAX];
    EXPECT_EQ(HidPath_Format(big, sizeof(big), 1, 2, -1, -1, "a#b"), -1);  // '#' would break the text
}
