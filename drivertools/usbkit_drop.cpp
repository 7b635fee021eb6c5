// usbkit_drop: takes the USB access of usbkit_add back (deletes its udev
// rules) and runs the installer's device-console lines that remove the two
// USB interfaces. See DriverTools.h.
#include "drivertools/DriverTools.h"

int main(int argc, char** argv) {
    const char* prog = "usbkit_drop";
    if (DT_Help(prog,
                "Takes the access of usbkit_add back: deletes /etc/udev/rules.d/70-touchhub-usb.rules.\n"
                "Device-console lines: \"vxodev\" on 32-bit x86, \"vxodev_x64\" elsewhere, removes interface 2 of\n"
                "4623:011a, then of 2757:0100.\n",
                argc, argv))
        return 0;
    std::string old;
    if (DT_DropRules(prog, DT_USB_RULES_FILE, &old) > 0) DT_ReloadUdev(prog, old);
    const std::string a = "USB\\VID_4623&PID_011A&MI_02", b = "USB\\VID_2757&PID_0100&MI_02";
    DT_RunConsoleLines(prog, {
        {{"vxodev", "remove", a}, {"vxodev_x64", "remove", a}, 0},
        {{"vxodev", "remove", b}, {"vxodev_x64", "remove", b}, 0},
    });
    return 0;
}
