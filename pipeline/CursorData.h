#pragma once
// The records that travel through the point pipeline.

// One decoded contact, passed by value from every decoder. 48 bytes.
struct CURSORDATA {
    int penID;      // 1..254 as the board reports it
    int penType;    // 1 down/move, 3 up, 4 side button, 6/8/10 kinds of contact 1 (8 rover), 11/13 app pen, 15 hover test
    int penWidth;
    int penHeight;
    int penKind;    // 1 stylus, 2 eraser, other finger or plain pen
    unsigned char endFlag;
    unsigned char pad[3];
    int x, y;       // raw board units
    int parm1;      // EM pressure or device data
    int parm2;      // combined boards: 0 infrared, 1 electromagnetic
    int reserved1, reserved2;
};
static_assert(sizeof(CURSORDATA) == 48, "CURSORDATA is a 48-byte record");

// A point for the test pages. 56 bytes.
struct TESTPOINTINFO {
    int penID;
    int MTPenID;
    int OrgX, OrgY;
    int pixX, pixY;
    int penType;
    int penWidth, penHeight;
    int inHotkey;
    int parm1, parm2;
    int reserved1, reserved2;
};
static_assert(sizeof(TESTPOINTINFO) == 56, "TESTPOINTINFO is a 56-byte record");

// A hotkey report for the test page. 24 bytes.
struct TESTBUTTONINFO {
    int buttonNo;
    int posFlag;  // 0 left, 1 right, 2 level, 3 hardware button
    int offX, offY;
    int parm1, parm2;
};
static_assert(sizeof(TESTBUTTONINFO) == 24, "TESTBUTTONINFO is a 24-byte record");

// Pen types.
enum {
    PENTYPE_DOWN = 1,
    PENTYPE_UP = 3,
    PENTYPE_RIGHT = 4,
    PENTYPE_EMHOVER5 = 5,
    PENTYPE_HOVER6 = 6,
    PENTYPE_ROVER = 8,
    PENTYPE_TRAY = 10,
    PENTYPE_APPDOWN = 11,
    PENTYPE_APPUP = 13,
    PENTYPE_HOVERTEST = 15,
    PENTYPE_EMIR = 17,
};
