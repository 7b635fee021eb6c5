#pragma once
// What the WB handshake of the connected standard-module board reported.
// The support mode (handshake answer byte 33): 0 none, 1 merge, 2 merge and
// special mode. 0 while no board has answered.
int HID_GetWbSupportMode();
