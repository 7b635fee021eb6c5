// hidkit_drop: takes the hidraw access of hidkit_add back (deletes its udev
// rules), then runs the installer's device-console lines: on 32-bit x86 they
// only print "32bit", elsewhere they remove the HID collection and the
// virtual HID device with "vxodev", 500 ms apart. See DriverTools.h.
#include "drivertools/DriverTools.h"

int main(int argc, char** argv) {
    const char* prog = "hidkit_drop";
    if (DT_Help(prog,
                "Takes the access of hidkit_add back: deletes /etc/udev/rules.d/70-touchhub-boards.rules.\n"
                "Device-console lines: on 32-bit x86 they only print \"32bit\" twice; elsewhere \"vxodev\" (the\n"
                "32-bit tool, as the installer calls it there) removes collection 5 of 1cbe:0114, then the\n"
                "virtual HID device, 500 ms apart.\n",
                argc, argv))
        return 0;
    std::string old;
    if (DT_DropRules(prog, DT_BOARD_RULES_FILE, &old) > 0) DT_ReloadUdev(prog, old);
    const std::string col5 = "HID\\Vid_1cbe&Pid_0114&Col05";
    const std::string vhid = "{C3BF46B7-AECF-4628-B748-25B93E654F32}\\HID_DEVICE";
    DT_RunConsoleLines(prog, {
        {{"echo", "32bit"}, {"vxodev", "remove", col5}, 500},
        {{"echo", "32bit"}, {"vxodev", "remove", vhid}, 0},
    });
    return 0;
}
