#pragma once
// An observer of what the device layer hands to the pipeline. The decoders
// and read threads call the pipeline entries by their own names and, just
// before each call, tell the tap when one is installed: tests and the
// latency benchmark see every contact, release, button, tray event and
// (un)registration exactly as the pipeline receives it.
#include "pipeline/PointPipeline.h"

class IDevOutputTap {
public:
    virtual ~IDevOutputTap() = default;
    virtual void CursorData(int comNo, const CURSORDATA& cd) { (void)comNo; (void)cd; }
    virtual void PenLeft(int comNo, int penID, int position) { (void)comNo; (void)penID; (void)position; }
    virtual void Button(int comNo, int buttonNo) { (void)comNo; (void)buttonNo; }
    virtual void Pentray(int comNo, int pen, int parm1) { (void)comNo; (void)pen; (void)parm1; }
    virtual void Connected(const CONNECTINFO& ci, const HOTKEYINFO& hi, const FREQINFO& fi) { (void)ci; (void)hi; (void)fi; }
    virtual void Disconnected(int comNo) { (void)comNo; }
};

// Installs the tap (nullptr removes it). The caller keeps ownership.
void Dev_SetOutputTap(IDevOutputTap* pTap);

// The device layer's calls into the pipeline: tap first, then the entry.
void Dev_ProcessCursorData(int comNo, const CURSORDATA& cd);
void Dev_PenLeftBoard(int comNo, int penID, int position);
void Dev_ProcessButtonData(int comNo, int buttonNo);
void Dev_ProcessPentrayData(int comNo, int pen, int parm1);
int Dev_BoardConnected(const CONNECTINFO& ci, const HOTKEYINFO& hi, const FREQINFO& fi);
void Dev_BoardDisconnected(int comNo);
