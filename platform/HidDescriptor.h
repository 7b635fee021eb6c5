#pragma once
// HID report descriptor parser.
//
// A Linux hidraw node stands for one USB interface and carries every
// top-level collection of that interface. The system addresses a HID device
// per top-level collection (its path text ends in "&colNN" when an interface
// has several), so the descriptor is split here into its top-level
// collections with their usage, report ids and report lengths.
//
// Lengths follow the usual HID convention: the longest report of the kind in
// the collection, in bytes, plus one byte for the report id (which is 0 when
// the interface numbers no reports); 0 when the collection has no report of
// that kind.
#include <cstddef>
#include <cstdint>
#include <vector>

// hidraw refuses descriptors above this size, and so do we.
#define HID_MAX_DESCRIPTOR_SIZE 4096
// More top-level collections than this in one interface is not a real device.
#define HID_MAX_COLLECTIONS 32

struct HIDCOLLECTIONINFO {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::vector<uint8_t> reportIds;  // ids of every report in the collection; empty without ids
    int nInputLen = 0;
    int nOutputLen = 0;
    int nFeatureLen = 0;
};

// Splits a descriptor into its top-level collections, in descriptor order.
// 0 on success (an empty descriptor gives no collection); -1 for a truncated
// item, an unbalanced collection, report id 0, a report above 4096 bytes, a
// descriptor above HID_MAX_DESCRIPTOR_SIZE or too many collections.
int HidDesc_Parse(const uint8_t* pDesc, size_t nLen, std::vector<HIDCOLLECTIONINFO>& vOut);

// True when the collection owns the report id (a collection without ids owns none).
bool HidDesc_HasReportId(const HIDCOLLECTIONINFO& col, uint8_t id);
