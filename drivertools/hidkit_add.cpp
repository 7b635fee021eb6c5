// hidkit_add: gives the seat user the hidraw nodes of the boards (udev rules
// of data/udev/70-touchhub-boards.rules), then runs the installer's
// device-console lines, which act on 32-bit x86 only (virtual HID device and
// mouse filter), 500 ms apart. See DriverTools.h.
#include "drivertools/DriverTools.h"

int main(int argc, char** argv) {
    const char* prog = "hidkit_add";
    if (DT_Help(prog,
                "Gives the user at the seat access to the boards' hidraw nodes: writes\n"
                "/etc/udev/rules.d/70-touchhub-boards.rules (the rules of data/udev/70-touchhub-boards.rules).\n"
                "Device-console lines, on 32-bit x86 only: \"vxodev\" removes collection 5 of 1cbe:0114 and the\n"
                "virtual HID device, installs the virtual HID device (VXOHid.inf) and puts the mouse filter\n"
                "(VXOHidMouFiltr.inf) on collection 3, 500 ms apart. Elsewhere no line runs (the pauses stay).\n",
                argc, argv))
        return 0;
    // udev replays the devices the old file named too: a device it no
    // longer names loses its access now, not at the next plug
    std::string old;
    DT_ReadRules(DT_BOARD_RULES_FILE, old);
    if (DT_WriteRules(prog, DT_BOARD_RULES_FILE, DT_BoardRules()) > 0) DT_ReloadUdev(prog, old + "\n" + DT_BoardRules());
    const std::string col5 = "HID\\Vid_1cbe&Pid_0114&Col05", col3 = "HID\\Vid_1cbe&Pid_0114&Col03";
    const std::string vhid = "{C3BF46B7-AECF-4628-B748-25B93E654F32}\\HID_DEVICE";
    DT_RunConsoleLines(prog, {
        {{"vxodev", "remove", col5}, {}, 500},
        {{"vxodev", "remove", vhid}, {}, 500},
        {{"vxodev", "install", "VXOHid.inf", vhid}, {}, 500},
        {{"vxodev", "update", "VXOHidMouFiltr.inf", col3}, {}, 0},
    });
    return 0;
}
