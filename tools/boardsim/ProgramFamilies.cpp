/*
 * Gathers the family names of the separate simulators into one ordered list, each name paired with
 * the kind of server that plays it. The list is built on first use and then only read, by lookup
 * of a name or by a walk in order. Entries of one help group must stay adjacent, because the help
 * starts a new heading whenever the group changes.
 */
#include "tools/boardsim/ProgramFamilies.h"

#include "tools/boardsim/BoardSim.h"
#include "tools/boardsim/BoardSimDongle.h"
#include "tools/boardsim/BoardSimIrBulk.h"
#include "tools/boardsim/BoardSimLan.h"
#include "tools/boardsim/BoardSimSerial.h"
#include "tools/boardsim/BoardSimUsb.h"

namespace boardsim {

namespace {
std::vector<PROGRAMFAMILY> BuildProgramFamilies() {
    std::vector<PROGRAMFAMILY> v;
    for (const std::string& name : FamilyNames()) {
        // the pair is played as one board; its halves may also be played alone
        if (name == "emir-pair-ir") v.push_back({"emir-pair", ProgramKind::EmirPair});
        v.push_back({name, IsIrBulkFamily(name) ? ProgramKind::IrBulk : ProgramKind::Hid});
    }
    for (const std::string& name : SerialFamilyNames()) v.push_back({name, ProgramKind::Serial});
    for (const std::string& name : UsbFamilyNames()) v.push_back({name, ProgramKind::Usb});
    for (const std::string& name : DongleFamilyNames()) v.push_back({name, ProgramKind::Dongle});
    v.push_back({kLanFamilyName, ProgramKind::Lan});
    return v;
}
}  // namespace

const std::vector<PROGRAMFAMILY>& ProgramFamilies() {
    // Built once and never changed, so the pointers FindProgramFamily hands out stay valid while
    // the program runs.
    static const std::vector<PROGRAMFAMILY> s_v = BuildProgramFamilies();
    return s_v;
}

const PROGRAMFAMILY* FindProgramFamily(const std::string& name) {
    for (const PROGRAMFAMILY& f : ProgramFamilies())
        if (f.name == name) return &f;
    return nullptr;
}

const char* ProgramKindGroup(ProgramKind kind) {
    switch (kind) {
    case ProgramKind::Hid:
    case ProgramKind::EmirPair:
    // These three kinds are mixed in the list, and sharing one group keeps them under a single
    // heading.
    case ProgramKind::IrBulk: return "HID";
    case ProgramKind::Usb: return "USB";
    case ProgramKind::Serial: return "serial";
    case ProgramKind::Dongle: return "RF dongle";
    case ProgramKind::Lan: return "LAN";
    }
    return "?";
}

}  // namespace boardsim
