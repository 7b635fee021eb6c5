#pragma once
// Every family the boardsim program takes after --family, and the way it
// serves each one. This one list drives the program's choice of server, its
// help and the check of the simulator manual's family table: a family added
// to a simulator's own table (HID, serial, USB, dongle) appears in all three.
#include <string>
#include <vector>

namespace boardsim {

enum class ProgramKind {
    Hid,       // a simulated HID device in the simulator folder
    EmirPair,  // the EM+IR pair: two HID devices, one board
    IrBulk,    // a raw-data frame: HID device plus bulk stream
    Usb,       // a device on USB interrupt transfers
    Serial,    // a board or peripheral on a pty
    Dongle,    // the RF dongle and its nodes on a pty
    Lan,       // a serial-to-Ethernet module on loopback
};

struct PROGRAMFAMILY {
    std::string name;
    ProgramKind kind;
};

// In the order the help lists them: the HID families (the pair and the
// raw-data frames among them), then serial, USB, RF dongle and LAN.
const std::vector<PROGRAMFAMILY>& ProgramFamilies();
// The family of that name; nullptr when the program does not take it.
const PROGRAMFAMILY* FindProgramFamily(const std::string& name);
// The group a kind is listed under in the help: "HID", "serial", "USB",
// "RF dongle", "LAN".
const char* ProgramKindGroup(ProgramKind kind);

}  // namespace boardsim
