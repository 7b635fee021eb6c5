#pragma once
// The four driver install tools (usbkit_add, usbkit_drop, hidkit_add,
// hidkit_drop) share this code. An installer runs them, with the rights of
// its caller (sudo), to give the seat user access to the boards:
//
//   usbkit_add   writes etc/udev/rules.d/70-touchhub-usb.rules (the USB
//                interfaces 4623:011a and 2757:0100 that libusb claims)
//   usbkit_drop  deletes it
//   hidkit_add   writes etc/udev/rules.d/70-touchhub-boards.rules (the
//                boards' hidraw nodes; data/udev/70-touchhub-boards.rules)
//   hidkit_drop  deletes it
//
// under the root "/" (TOUCHHUB_UDEV_ROOT moves it, for tests). After a change
// udev reloads its rules and replays the devices ("udevadm control --reload",
// "udevadm trigger ..."). Then each tool runs the fixed device-console lines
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

// Which udev subsystem a rules change replays.
enum { DT_TRIGGER_USB = 1, DT_TRIGGER_HIDRAW = 2 };

// True when the processor counts as X86: PROCESSOR_IDENTIFIER begins with
// "x86" (any case), or, when it is unset, the machine is i386 to i686.
bool DT_IsX86();
// The program's full path found through PATH (an empty entry is the current
// folder, as in the shell); empty when none is executable.
std::string DT_FindInPath(const std::string& szName);
// The root under which etc/udev/rules.d lies ("/" unless TOUCHHUB_UDEV_ROOT).
std::string DT_UdevRoot();
// "<root>/etc/udev/rules.d/<name>".
std::string DT_RulePath(const std::string& szName);

// Writes the rules file whole (a temporary file in the same folder, then a
// rename). 1 written (content changed), 0 already identical, -1 failed (one
// stderr line).
int DT_WriteRules(const char* szProg, const std::string& szName, const std::string& szContent);
// Deletes the rules file. 1 deleted, 0 there was none, -1 failed (one stderr line).
int DT_DropRules(const char* szProg, const std::string& szName);
// "udevadm control --reload", then "udevadm trigger" for the subsystem (for
// usb once per id pair of the USB rules). Failures are stderr lines.
void DT_ReloadUdev(const char* szProg, int nTrigger);
// Runs the lines in order; each failure is one stderr line.
void DT_RunConsoleLines(const char* szProg, const std::vector<DTCONSOLELINE>& lines);

// "--help" or "-h" among the arguments: prints the tool's usage (szWhat, its
// own lines) and what every tool shares on stdout and gives 1; else 0 (other
// arguments are ignored, as installers pass none).
int DT_Help(const char* szProg, const char* szWhat, int argc, char** argv);

// The content of the two rules files.
std::string DT_UsbRules();
std::string DT_BoardRules();
#define DT_USB_RULES_FILE "70-touchhub-usb.rules"
#define DT_BOARD_RULES_FILE "70-touchhub-boards.rules"
