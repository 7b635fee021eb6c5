// The central-control unit's side: the answers to the PC's commands (every
// row of the command table, answered as the input's script says, all waits
// on the fake clock) and the reports the unit sends by itself (touch-mode
// and calibration requests, anything else), each 64 bytes of the input.
// Input: byte 0 the number of commands to run (low 5 bits); byte 1 the
// count of 64-byte unit reports that follow; then those reports; the rest is
// the answer script of the fake collection (see CFuzzHid).
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "boardservices/CentralCtrl.h"
#include "devices/HidCommands.h"
#include "pipeline/Pipeline.h"

#include <cstring>

TOUCHHUB_FUZZ_TARGET(imcc_answers) {
    if (size < 2) return 0;
    CFuzzDevScope scope;
    const int nCmds = data[0] & 0x1F;
    size_t nReports = data[1];
    size_t pos = 2;
    if (nReports * 64 > size - pos) nReports = (size - pos) / 64;
    const uint8_t* reports = data + pos;
    pos += nReports * 64;
    scope.World().hid.Load(data + pos, size - pos, 64);
    static const uint8_t kCmds[][2] = {{0xA0, 2}, {0xA0, 5}, {0xA0, 3}, {0xA0, 4}, {0xA1, 0}, {0xA1, 5}, {0xA1, 9},
                                       {0xA2, 0}, {0xA4, 1}, {0xA4, 2}, {0xA4, 3}, {0xA4, 4}, {0xA4, 5}, {0xA4, 7},
                                       {0x33, 1}};
    const int nKinds = static_cast<int>(sizeof(kCmds) / sizeof(kCmds[0]));
    HIDDevice dev;
    if (dev.OpenHID(CFuzzHid::kPath64, HIDKIND_RECEIVER) > 0) {
        for (int i = 0; i < nCmds; ++i) {
            const uint8_t* c = kCmds[i % nKinds];
            uint8_t r[IM_REPORT_LEN], reply[IM_REPLY_LEN] = {0}, a[IM_REPORT_LEN] = {0};
            if (IM_BuildCommand(c[0], c[1], 50, r, reply) == 1) continue;
            if (IMHID_Control(&dev, r, IM_REPORT_LEN, a) == 0) IM_ReplyFromAnswer(c[0], a, reply);
        }
        dev.CloseHID();
    }
    g_nTouchMode = 1;
    for (size_t k = 0; k < nReports; ++k) {
        uint8_t a[IM_REPORT_LEN];
        IM_HandleRequest(reports + 64 * k, 64, a);
        g_nSwitchTouchModeReq = 0;
    }
    return 0;
}
