#pragma once
// The four driver install tools (usbkit_add, usbkit_drop, hidkit_add,
// hidkit_drop) share this code. An installer runs them, with the rights of
// its caller (sudo), to give the seat user access to the boards:
//
//   usbkit_add   writes etc/udev/rules.d/70-touchhub-usb.rules: the USB
//                device nodes of the raw-data frames 4623:011a and 2757:0100
//                (libusb claims their interface 2), and of each IR frame on
//                USB interrupt transfers attached now (vendor 04d8, product
//                ids not known in advance; see DT_FindIrUsbFrames), the ones a
//                former run found kept
//   usbkit_drop  deletes it
//   hidkit_add   writes etc/udev/rules.d/70-touchhub-boards.rules (the
//                boards' hidraw nodes; data/udev/70-touchhub-boards.rules)
//   hidkit_drop  deletes it
//
// Every rule names a vendor and a product id: the boards' vendor ids include
// chip makers' ids that unrelated devices share.
//
// Everything lies under the root "/" (TOUCHHUB_UDEV_ROOT moves it, for
// tests): the rules, the USB devices of sysfs (sys/bus/usb/devices) and
// udevadm. After a change udev reloads its rules ("udevadm control
// --reload") and replays only the attached devices the rules name ("udevadm
// trigger --parent-match=SYSPATH", the USB device and its hidraw nodes).
// udevadm is run by its absolute path (usr/bin/udevadm, else bin/udevadm,
// where Debian 12's udev package puts it), never through PATH: the tools run
// as root. Then each tool runs the fixed device-console lines
// of the installer (the outside tool "vxodev" or "vxodev_x64", found through
// PATH and started with an argument list, never a shell): where the tool is
// absent, which is the rule on Linux, each line fails with one stderr line
// and the next runs. Every failure is one stderr line naming the program;
// nothing goes to stdout but hidkit_drop's "32bit"; the exit code is 0
// whatever happens, as installers expect.
#include <string>
#include <vector>

// One device-console line: the X86 command and the command for other
// processors; an empty command does nothing. A command whose first word is
// "echo" prints the rest on stdout.
struct DTCONSOLELINE {
    std::vector<std::string> x86;
    std::vector<std::string> other;
    int nPauseAfterMs = 0;   // the pause that follows the line
};

// One USB device of sysfs: its canonical sysfs path and its ids ("04d8",
// lower-case hex).
struct DTUSBDEVICE {
    std::string syspath;
    std::string vid, pid;
};

// True when the processor counts as X86: PROCESSOR_IDENTIFIER begins with
// "x86" (any case), or, when it is unset, the machine is i386 to i686.
bool DT_IsX86();
// The program's full path found through PATH (an empty entry is the current
// folder, as in the shell); empty when none is executable.
std::string DT_FindInPath(const std::string& szName);
// The root under which etc/udev/rules.d, sys/ and udevadm lie ("/" unless
// TOUCHHUB_UDEV_ROOT).
std::string DT_UdevRoot();
// udevadm's absolute path: <root>usr/bin/udevadm, else <root>bin/udevadm
// (Debian 12 without merged /usr); empty when neither is executable.
std::string DT_UdevAdm();
// "<root>/etc/udev/rules.d/<name>".
std::string DT_RulePath(const std::string& szName);

// Reads the rules file; false (and szOut empty) when there is none.
bool DT_ReadRules(const std::string& szName, std::string& szOut);
// Writes the rules file whole (a temporary file in the same folder, then a
// rename). 1 written (content changed), 0 already identical, -1 failed (one
// stderr line).
int DT_WriteRules(const char* szProg, const std::string& szName, const std::string& szContent);
// Deletes the rules file, its content before in *pOld when given. 1 deleted,
// 0 there was none, -1 failed (one stderr line).
int DT_DropRules(const char* szProg, const std::string& szName, std::string* pOld = nullptr);
// "udevadm control --reload", then one "udevadm trigger --parent-match=SYSPATH"
// for each attached USB device whose ids a rule of szRules names. Failures
// are stderr lines.
void DT_ReloadUdev(const char* szProg, const std::string& szRules);
// Runs the lines in order; each failure is one stderr line.
void DT_RunConsoleLines(const char* szProg, const std::vector<DTCONSOLELINE>& lines);

// "--help" or "-h" among the arguments: prints the tool's usage (szWhat, its
// own lines) and what every tool shares on stdout and gives 1; else 0 (other
// arguments are ignored, as installers pass none).
int DT_Help(const char* szProg, const char* szWhat, int argc, char** argv);

// The "vvvv:pppp" id pairs the rules name (lines that give both an idVendor
// and an idProduct of four hex digits), each once, in their order.
std::vector<std::string> DT_RuleIds(const std::string& szRules);
// The USB devices under <root>sys/bus/usb/devices (not their interfaces)
// whose ids are four hex digits each, sorted by name.
std::vector<DTUSBDEVICE> DT_UsbDevices();
// The product ids of the IR frames on USB interrupt transfers attached now,
// as touchhub's scan takes them: vendor 04d8, the first interface has an
// interrupt IN and an interrupt OUT endpoint and no kernel driver holds it.
// Each id once, sorted.
std::vector<std::string> DT_FindIrUsbFrames();

// The content of the USB rules file: the raw-data frames, then one rule per
// IR frame product id of szOld's 04d8 rules and of vFramePids, sorted.
std::string DT_UsbRules(const std::string& szOld, const std::vector<std::string>& vFramePids);
// The content of the board rules file.
std::string DT_BoardRules();
#define DT_USB_RULES_FILE "70-touchhub-usb.rules"
#define DT_BOARD_RULES_FILE "70-touchhub-boards.rules"
