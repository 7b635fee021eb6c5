/*
 * Forwards device events to the pipeline and shows each one to an optional observer first. Each
 * forwarder loads the tap pointer once, calls the tap if there is one, and then makes the pipeline
 * call in either case. The release store and acquire loads let a device thread that sees a new tap
 * also see its finished construction.
 */
#include "devices/DevTap.h"

#include <atomic>

namespace {
std::atomic<IDevOutputTap*> g_pDevTap{nullptr};
}

// Does not wait for calls already running in the old tap, so its owner must keep it alive until
// they have returned.
void Dev_SetOutputTap(IDevOutputTap* pTap) { g_pDevTap.store(pTap, std::memory_order_release); }

void Dev_ProcessCursorData(int comNo, const CURSORDATA& cd) {
    if (IDevOutputTap* t = g_pDevTap.load(std::memory_order_acquire)) t->CursorData(comNo, cd);
    Pub_ProcessCursorData(comNo, cd);
}

void Dev_PenLeftBoard(int comNo, int penID, int position) {
    if (IDevOutputTap* t = g_pDevTap.load(std::memory_order_acquire)) t->PenLeft(comNo, penID, position);
    Pub_PenLeftBoard(comNo, penID, 0, 0, 0, position);
}

void Dev_ProcessButtonData(int comNo, int buttonNo) {
    if (IDevOutputTap* t = g_pDevTap.load(std::memory_order_acquire)) t->Button(comNo, buttonNo);
    Pub_ProcessButtonData(comNo, buttonNo);
}

void Dev_ProcessPentrayData(int comNo, int pen, int parm1) {
    if (IDevOutputTap* t = g_pDevTap.load(std::memory_order_acquire)) t->Pentray(comNo, pen, parm1);
    Pub_ProcessPentrayData(comNo, pen, parm1);
}

int Dev_BoardConnected(const CONNECTINFO& ci, const HOTKEYINFO& hi, const FREQINFO& fi) {
    if (IDevOutputTap* t = g_pDevTap.load(std::memory_order_acquire)) t->Connected(ci, hi, fi);
    return Pub_BoardConnected(ci, hi, fi);
}

void Dev_BoardDisconnected(int comNo) {
    if (IDevOutputTap* t = g_pDevTap.load(std::memory_order_acquire)) t->Disconnected(comNo);
    Pub_BoardDisconnected(comNo);
}
