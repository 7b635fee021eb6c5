/*
 * Works on one global board record: its strip flags are applied to g_stKeyInfo, its strip end
 * points are checked, and the open burn window is reached by page name and interface.
 */
#include "gui/BurnBoardRecord.h"

#include "gui/PageHost.h"
#include "pipeline/HotkeyStrip.h"

#include <QWidget>

BOARDINFO g_stBoardInfo;

void Gui_BurnSumHotkeyNum() { ApplyHotkeyStripFlags(&g_stKeyInfo, g_stBoardInfo); }

bool Gui_BurnHotkeyCoordValid() {
    const BOARDINFO& b = g_stBoardInfo;
    const int counts[3] = {b.nLeftHotkeyNum, b.nRightHotkeyNum, b.nBottomHotkeyNum};
    const int32_t corners[3][4] = {{b.nHotLX0, b.nHotLY0, b.nHotLX1, b.nHotLY1},
                                   {b.nHotRX0, b.nHotRY0, b.nHotRX1, b.nHotRY1},
                                   {b.nHotBX0, b.nHotBY0, b.nHotBX1, b.nHotBY1}};
    bool anyStrip = false;
    for (int s = 0; s < 3; ++s) {
        if (counts[s] == 0) continue;
        anyStrip = true;
        // Only four zeros count as missing, so 0,0 to 0,500 passes; one such strip fails the whole
        // record.
        if (corners[s][0] == 0 && corners[s][1] == 0 && corners[s][2] == 0 && corners[s][3] == 0) return false;
    }
    return anyStrip;
}

void Gui_EnableBurnButton(int button) {
    if (auto* burn = dynamic_cast<IBurnBoardPage*>(Gui_HostPage("guiBurnsBoardInfo"))) burn->SetButtonEnabled(button, true);
}
