#pragma once
// Where a user clicks in the settings window, in window coordinates of its
// fixed 800 x 507 form as it opens (page 0 at the top): the indicator of
// "Touch off" in the special-functions group, and OK in the button bar.
// The offscreen settings tests check that each point hits its widget.
struct SETTINGSCLICK {
    const char* widget;
    int x, y;
};
constexpr SETTINGSCLICK kSettingsTouchOffClick{"closeFingerRadioBtn", 504, 144};
constexpr SETTINGSCLICK kSettingsOkClick{"okBtn", 536, 484};
