/*
 * Walks a report descriptor item by item, tracking the global state, the first usage and the
 * nesting depth, and starts a new record whenever a collection opens at depth 0. Report bits are
 * summed per kind and id across the interface, while each record notes the pairs it used. Lengths
 * and id lists are filled in after the walk, once the sums are final. The public entry clears the
 * list on failure, so the inner parser may return early with a partly filled one.
 */
#include "platform/HidDescriptor.h"

#include <algorithm>
#include <map>

namespace {
// Item types and tags of the short items the parser needs.
enum { ITEM_MAIN = 0, ITEM_GLOBAL = 1, ITEM_LOCAL = 2 };
enum { MAIN_INPUT = 8, MAIN_OUTPUT = 9, MAIN_COLLECTION = 10, MAIN_FEATURE = 11, MAIN_END_COLLECTION = 12 };
enum { GLOBAL_USAGE_PAGE = 0, GLOBAL_REPORT_SIZE = 7, GLOBAL_REPORT_ID = 8, GLOBAL_REPORT_COUNT = 9,
       GLOBAL_PUSH = 10, GLOBAL_POP = 11 };
enum { LOCAL_USAGE = 0 };

// 4096 bytes in bits; the cap also keeps the running totals well inside an int.
const int kMaxReportBits = 4096 * 8;
const int kMaxPushDepth = 8;

// These values hold until another item changes them; push and pop save and restore the whole set,
// the report id included.
struct GLOBALSTATE {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};
}  // namespace

bool HidDesc_HasReportId(const HIDCOLLECTIONINFO& col, uint8_t id) {
    return std::find(col.reportIds.begin(), col.reportIds.end(), id) != col.reportIds.end();
}

namespace {
int ParseInto(const uint8_t* pDesc, size_t nLen, std::vector<HIDCOLLECTIONINFO>& vOut) {
    if (nLen == 0) return 0;
    if (!pDesc) return -1;
    if (nLen > HID_MAX_DESCRIPTOR_SIZE) {
        return -1;
    }
    GLOBALSTATE g;
    std::vector<GLOBALSTATE> stack;
    bool bFirstUsageSet = false;
    uint32_t firstUsage = 0;
    int depth = 0;
    bool bUsesIds = false;
    // bits per (kind, report id) over the whole interface: ids are unique per interface
    std::map<std::pair<int, uint32_t>, int> mapBits;
    // the (kind, id) pairs each top-level collection uses
    std::vector<std::vector<std::pair<int, uint32_t>>> vUsed;

    size_t i = 0;
    while (i < nLen) {
        const uint8_t prefix = pDesc[i];
        // Must be tested first: decoded as a short item, 0xFE would pass for one with two data
        // bytes.
        if (prefix == 0xFE) {  // long item: size byte, tag byte, data
            if (i + 2 >= nLen) return -1;
            const size_t size = pDesc[i + 1];
            if (i + 3 + size > nLen) return -1;
            i += 3 + size;
            continue;
        }
        // Size code 3 stands for four bytes. Prefix 0x85, for example, splits into size 1, type 1
        // (global) and tag 8, the report id.
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (i + 1 + size > nLen) {
            return -1;
        }
        uint32_t data = 0;
        // Data is little-endian: the bytes 00 FF give 0xFF00.
        for (size_t k = 0; k < size; ++k) data |= static_cast<uint32_t>(pDesc[i + 1 + k]) << (8 * k);
        i += 1 + size;

        if (type == ITEM_GLOBAL) {
            switch (tag) {
            case GLOBAL_USAGE_PAGE: g.usagePage = data; break;
            case GLOBAL_REPORT_SIZE: g.reportSize = data; break;
            case GLOBAL_REPORT_COUNT: g.reportCount = data; break;
            case GLOBAL_REPORT_ID:
                if (data == 0 || data > 255) return -1;
                g.reportId = data;
                bUsesIds = true;
                break;
            case GLOBAL_PUSH:
                if (static_cast<int>(stack.size()) >= kMaxPushDepth) return -1;
                stack.push_back(g);
                break;
            case GLOBAL_POP:
                if (stack.empty()) return -1;
                g = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        } else if (type == ITEM_LOCAL) {
            if (tag == LOCAL_USAGE && !bFirstUsageSet) {
                // A four-byte usage carries its own page in the upper half; a shorter one takes
                // the current page, so page 0x0D with usage 0x04 gives 0x000D0004. Only the first
                // usage before a main item is kept, as that one names the collection.
                firstUsage = size == 4 ? data : ((g.usagePage << 16) | (data & 0xFFFF));
                bFirstUsageSet = true;
            }
        } else if (type == ITEM_MAIN) {
            if (tag == MAIN_COLLECTION) {
                // Nested collections only raise the depth; their reports count towards the
                // top-level one around them.
                if (depth == 0) {
                    if (static_cast<int>(vOut.size()) >= HID_MAX_COLLECTIONS) return -1;
                    HIDCOLLECTIONINFO col;
                    col.usagePage = static_cast<uint16_t>(firstUsage >> 16);
                    col.usage = static_cast<uint16_t>(firstUsage & 0xFFFF);
                    vOut.push_back(col);
                    vUsed.emplace_back();
                }
                ++depth;
            } else if (tag == MAIN_END_COLLECTION) {
                if (depth == 0) {
                    return -1;
                }
                --depth;
            } else if (tag == MAIN_INPUT || tag == MAIN_OUTPUT || tag == MAIN_FEATURE) {
                if (depth > 0) {  // report items outside a collection belong to nothing
                    // Multiplied in 64 bits, since two large 32-bit values could wrap and slip
                    // under the limit.
                    const uint64_t bits = static_cast<uint64_t>(g.reportSize) * g.reportCount;
                    int& total = mapBits[{tag, g.reportId}];
                    // The first test has to come first: it ensures that bits fits an int before
                    // the cast in the second.
                    if (bits > static_cast<uint64_t>(kMaxReportBits) || total + static_cast<int>(bits) > kMaxReportBits) {
                        return -1;
                    }
                    total += static_cast<int>(bits);
                    // vOut and vUsed grow together, so the last entry belongs to the top-level
                    // collection now open.
                    auto& used = vUsed.back();
                    if (std::find(used.begin(), used.end(), std::make_pair(tag, g.reportId)) == used.end())
                        used.emplace_back(tag, g.reportId);
                }
            }
            bFirstUsageSet = false;  // local items end with every main item
            firstUsage = 0;
        }
    }
    if (depth != 0) {
        vOut.clear();
        return -1;
    }
    for (size_t c = 0; c < vOut.size(); ++c) {
        for (const auto& key : vUsed[c]) {
            // Rounds up to whole bytes and adds the id byte: 12 bits give 2 + 1 = 3.
            const int bytes = (mapBits[key] + 7) / 8 + 1;
            int* pLen = key.first == MAIN_INPUT ? &vOut[c].nInputLen
                      : key.first == MAIN_OUTPUT ? &vOut[c].nOutputLen : &vOut[c].nFeatureLen;
            *pLen = std::max(*pLen, bytes);
            // Id 0 marks reports declared before any report id was set; it is never listed as an
            // id.
            if (bUsesIds && key.second != 0 && !HidDesc_HasReportId(vOut[c], static_cast<uint8_t>(key.second)))
                vOut[c].reportIds.push_back(static_cast<uint8_t>(key.second));
        }
    }
    return 0;
}
}  // namespace

int HidDesc_Parse(const uint8_t* pDesc, size_t nLen, std::vector<HIDCOLLECTIONINFO>& vOut) {
    vOut.clear();
    const int rc = ParseInto(pDesc, nLen, vOut);
    if (rc != 0) vOut.clear();  // a broken descriptor yields nothing, never half a list
    return rc;
}
