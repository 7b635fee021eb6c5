#pragma once
// Puts the values of the settings store to work. The readers of
// store/ServerConfig.h only fill memory; start-up and the settings window,
// after a read, hand the values to the screens, the boards and the TUIO output.

// The screen list read again (the calibration tables are kept per screen).
void Settings_ApplyScreens();
// PSPARAM/threshold recorded as the boards' pen threshold (sent at the next request).
void Settings_ApplyPSThreshold();
// TUIO/enabletuio 0 stops the TUIO output, 1 (re)starts it on TUIO/IP and
// TUIO/port; other values leave it as it is.
void Settings_ApplyTuio();
// The three above, in this order.
void Settings_ApplyAll();
