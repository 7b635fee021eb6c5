#pragma once
// The entries through which the device layer hands decoded contacts, pen
// releases, buttons and pen-tray events to the touch pipeline, and registers
// and unregisters boards.
#include "pipeline/ConnectPool.h"

// One decoded contact, 48 bytes, passed by value.
struct CURSORDATA {
    int penID;
    int penType;
    int penWidth;
    int penHeight;
    int penKind;
    unsigned char endFlag;
    int x, y;
    int parm1;
    int parm2;
    int reserved1, reserved2;
};
static_assert(sizeof(CURSORDATA) == 48, "CURSORDATA is a 48-byte record");

// Processes one contact of the board comNo.
void Pub_ProcessCursorData(int comNo, CURSORDATA cd);
// Pen penID of the board left the surface (0 = all pens); position is the caller's reason.
void Pub_PenLeftBoard(int comNo, int penID, int penWidth, int penHeight, int leftType, int position);
// A hardware button of the board.
void Pub_ProcessButtonData(int comNo, int buttonNo);
// A pen-tray event of the board.
void Pub_ProcessPentrayData(int comNo, int penSelected, int parm1);
// Registers a board: 0 registered, -1 the pool is full.
int Pub_BoardConnected(CONNECTINFO ci, HOTKEYINFO hi, FREQINFO fi);
// Unregisters a board whose read thread ended.
void Pub_BoardDisconnected(int comNo);
