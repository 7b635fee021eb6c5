#pragma once
// What the WB handshake of the connected standard-module board reported and
// the board's touch mode: written by the device threads, read by the pipeline
// (the partner apps' socket, the hotkeys) and the pages.
#include <atomic>

// What the last WB handshake said about the board's support (bytes 32..34).
struct WBHSKINFO {
    std::atomic<int> deviceType{0};
    std::atomic<int> supportMode{0};
    std::atomic<int> supportArea{0};
};
extern WBHSKINFO g_stWbHskInfo;
// The support mode (handshake answer byte 33): 0 none, 1 merge, 2 merge and
// special mode. 0 while no board has answered.
int HID_GetWbSupportMode();
// 1 touch input on, 0 off (the menu's touch-mode flag).
extern std::atomic<int> g_nTouchMode;
