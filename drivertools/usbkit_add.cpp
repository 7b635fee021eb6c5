// usbkit_add: gives the seat user the USB interfaces of the touch frames
// 4623:011a and 2757:0100 and of the IR frames on USB interrupt transfers
// attached now (udev rules naming each product id), then runs the installer's
// device-console lines: each interface is removed before its driver is
// installed, frame 4623:011a first. See DriverTools.h.
#include "drivertools/DriverTools.h"

int main(int argc, char** argv) {
    const char* prog = "usbkit_add";
    if (DT_Help(prog,
                "Gives the user at the seat the USB device nodes of the raw-data frames 4623:011a and\n"
                "2757:0100, whose bulk interface touchhub claims, and of each IR frame on USB interrupt\n"
                "transfers attached now (vendor 04d8, a USB device whose first interface no kernel driver\n"
                "holds; frames found by an earlier run stay): writes /etc/udev/rules.d/70-touchhub-usb.rules.\n"
                "Device-console lines: \"vxodev\" on 32-bit x86, \"vxodev_x64\" elsewhere, removes interface 2 of\n"
                "4623:011a and installs Touch_Device.inf on it, then the same for 2757:0100.\n",
                argc, argv))
        return 0;
    std::string old;
    DT_ReadRules(DT_USB_RULES_FILE, old);
    const std::string rules = DT_UsbRules(old, DT_FindIrUsbFrames());
    if (DT_WriteRules(prog, DT_USB_RULES_FILE, rules) > 0) DT_ReloadUdev(prog, old + "\n" + rules);
    const std::string a = "USB\\VID_4623&PID_011A&MI_02", b = "USB\\VID_2757&PID_0100&MI_02";
    DT_RunConsoleLines(prog, {
        {{"vxodev", "remove", a}, {"vxodev_x64", "remove", a}, 0},
        {{"vxodev", "install", "Touch_Device.inf", a}, {"vxodev_x64", "install", "Touch_Device.inf", a}, 0},
        {{"vxodev", "remove", b}, {"vxodev_x64", "remove", b}, 0},
        {{"vxodev", "install", "Touch_Device.inf", b}, {"vxodev_x64", "install", "Touch_Device.inf", b}, 0},
    });
    return 0;
}
