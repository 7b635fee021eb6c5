// boardsim: serves one simulated board. An HID family is served in a
// simulator folder, where touchhub finds it through TOUCHHUB_SIM_DIR:
//   boardsim --family NAME [--name NAME] [--dir DIR] [--script idle|tap|line|circle|FILE|-]
//            [--type 13|15] [--flash FILE] [--fault ID:CMD[/ARG]:KIND[:PARAM[:COUNT]]]...
//            [--fault fw:CMD[.TYPE]:INDEX:KIND[:PARAM[:COUNT]]] [--fault fu:FRAME[.AREA]:INDEX:KIND[:PARAM[:COUNT]]]
// (--flash FILE: the board's flash is loaded from FILE and each confirmed block write is stored
//  there, so that it outlives the program)
// (--type: a standard-module board of board type 13 or 15 with that type's private data;
//  --heartbeat MS: an OEM frame's idle heart-beat interval, 0 none)
// A serial family plays the board on the master side of a pty pair and prints
// the slave's path (touchhub finds it through TOUCHHUB_EXTRA_SERIAL):
//   boardsim --family em|em-old|ir|ir16|hl|dorv [--baud N] [--link PATH]
//            [--script idle|tap|line|circle|FILE] [--fault KIND[:AFTER[:COUNT]]]...
// A USB IR frame (interrupt transfers) is served in the simulator folder too:
//   boardsim --family irusb|irusb-2202 [--name NAME] [--dir DIR] [--script tap|line|circle|FILE]
//            [--fault noanswer|late|lead|mute|disconnect[:AFTER[:COUNT]]]...
// The LAN family plays a serial-to-Ethernet module with an EM board on loopback:
//   boardsim --family lan [--ip ADDR] [--mac MAC] [--tcp-port N] [--script ...] [--fault KIND[:AFTER[:COUNT]]]...
// The RF dongle with its wireless boards (tools/boardsim/BoardSimDongle.h):
//   boardsim --family dongle|dongle-old --node ir|ir16|em[:unbound]... [...]
// A raw-data IR frame on bulk transport streams generated frames (tools/boardsim/BoardSimIrBulk.h):
//   boardsim --family irbulk|irbulk-flash [--name NAME] [--dir DIR] [--script tap|line|circle|FILE|-] [--rate MS] [--config DIR]
//            (irbulk: the tubes of the flash's design "P65W" from DIR's pcbdesign.dat, default the Config folder beside boardsim)
//            [--fault short|marker|refuse|silence|vanish|dead|weak|bigid|streamstop[:AFTER[:COUNT]]]...
//   (both keep their tube layout in flash blocks 0x60..0x62 for a host with LED/usepcbcfg 0;
//    irbulk-flash is the smaller frame of 50 receivers a host's 60-receiver tables can take)
// A multi-touch IR frame plays multi-contact scripts (tools/boardsim/BoardSimIrMult.h):
//   boardsim --family irmult|irmult-0730 --script idle|twofinger|pinch|tenfinger|events[-drop|-nolift|-vanish]
//            [--irtest dead:S[,S..]|weak:R[,R..]|overlong:R|silence:N]... [--irtest-layout FILE[:N]]
//   (test modes, tools/boardsim/BoardSimIrMultTest.h: work mode 0xAA streams receiver blocks of
//    the multi_ir.dat record's layout, with dead senders, weak receivers, an overlong block or
//    silence after N scans; work mode 10 sends LineTestFrame reports of the script)
// EM pen boards play EM scripts (tools/boardsim/BoardSimEm.h); the EM+IR pair is two boards at once:
//   boardsim --family emhid|emhid64|emhid-ar|emirhid --script idle|stroke|pens|pressure|emir|faults|FILE [--silent yes]
//   boardsim --family emir-pair [--script ...] [--silent ir|em]
// Linear-CCD and capacitive boards, the smart-pen receiver (tools/boardsim/BoardSimCcdCap.h):
//   boardsim --family lxccd|lxccd14|cap [--id 20120815] --script idle|silent|tap|line|twofinger|tenfinger|FILE[-vanish]
//   boardsim --family smartpen [--keys 3,1,2] [--unplug AT_MS:FOR_MS|-:FOR_MS]
//            ("-:FOR_MS": unplugged when the line "unplug" comes on standard input)
//   boardsim --family imcc [--requests touchoff@MS,touchon@MS,cal@MS|-] [--fault 02:c1:noanswer|wrongbyte:4|late:400|disconnect]
//            (MS after the host first read the unit's private area; "-": one request name a line
//            on standard input, sent at once; the PC's answers are printed)
// (silent: neither strokes nor heart beats; -vanish: the board leaves in the
//  middle of its first stroke; the receiver prints its counts as they change)
// The IR tube test fixture streams a synthetic beam or a curve file
// (tools/boardsim/BoardSimIrTube.h):
//   boardsim --family irtube [--peak N] [--width STEPS] [--noise N] [--dip PERCENT] [--offset STEPS]
//            [--curve FILE] [--chunk N] [--silence K] [--count255 1] [--byte3 1] [--devtype N]
//            [--gains a,b,c,d] [--nangains 1] [--fault 06:01:wrongbyte:1]
// "idle" sends no strokes, only heart beats (an HID board then also answers
// the host's heart beats, so that it stays connected while it sends nothing).
// Runs until SIGTERM or SIGINT, then removes its files.
#include "tools/boardsim/BoardSimCcdCap.h"
#include "tools/boardsim/BoardSimImcc.h"
#include "tools/boardsim/BoardSimDongle.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimEm.h"
#include "tools/boardsim/BoardSimIrMult.h"
#include "tools/boardsim/BoardSimIrMultTest.h"
#include "tools/boardsim/BoardSimIrBulk.h"
#include "tools/boardsim/design/IrDesignTable.h"
#include "tools/boardsim/BoardSimIrTube.h"
#include "tools/boardsim/BoardSimLan.h"
#include "tools/boardsim/BoardSimOem.h"
#include "tools/boardsim/BoardSimSerial.h"
#include "tools/boardsim/BoardSimStdMod.h"
#include "tools/boardsim/BoardSimUsb.h"
#include "tools/boardsim/ProgramFamilies.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<int> g_nStop{0};
std::atomic<int> g_nUnplugAsked{0};  // "--unplug -:FOR_MS": lines "unplug" on standard input
void OnSignal(int) { g_nStop = 1; }

void PrintUsage(FILE* out) {
    fprintf(out, "usage: boardsim --family NAME [--name NAME] [--dir DIR] [--script idle|tap|line|circle|FILE|-] [--type 13|15]\n"
                    "                [--heartbeat MS] [--flash FILE]\n"
                    "                [--fault ID:CMD[/ARG]:noanswer|late|wrongbyte|short|disconnect|stall[:PARAM[:COUNT]]]\n"
                    "                [--fault fw:CMD[.TYPE]:INDEX:KIND[:PARAM[:COUNT]]] [--fault fu:FRAME[.AREA]:INDEX:KIND[:PARAM[:COUNT]]]\n"
                    "                [--irtest dead:S[,S..]|weak:R[,R..]|overlong:R|silence:N]... [--irtest-layout FILE[:N]]  (irmult)\n"
                    "       boardsim --family irbulk|irbulk-flash [--rate MS]\n"
                    "                [--fault short|marker|refuse|silence|vanish|dead|weak|bigid|streamstop[:AFTER[:COUNT]]]\n"
                    "       boardsim --family SERIAL [--baud N] [--link PATH] [--script idle|tap|line|circle|FILE]\n"
                    "                [--fault noanswer|badsum|short|garbage|disconnect|mute[:AFTER[:COUNT]]]\n"
                    "families, every one --family takes:");
    const char* group = nullptr;
    for (const boardsim::PROGRAMFAMILY& f : boardsim::ProgramFamilies()) {
        const char* g = boardsim::ProgramKindGroup(f.kind);
        if (!group || strcmp(g, group) != 0) fprintf(out, "\n  %s:", g);
        group = g;
        fprintf(out, " %s", f.name.c_str());
    }
    fprintf(out, "\n");
}

int Usage() {
    PrintUsage(stderr);
    return 2;
}

int Help() {
    PrintUsage(stdout);
    fputs("\n"
          "Plays one board's side of its protocol, so touchhub can be run and tested without a board.\n"
          "HID and USB boards are files NAME.hid / NAME.usb and sockets NAME.sock in DIR; touchhub\n"
          "sees them when it runs with the same TOUCHHUB_SIM_DIR. Serial boards, the RF dongle and\n"
          "the integrated machine's peripherals sit on a pty (the path is printed; --link PATH makes\n"
          "a link to it) that touchhub takes through TOUCHHUB_EXTRA_SERIAL. A LAN board is a module\n"
          "on loopback. Scripts: idle, tap, line, circle (more per family), a file of\n"
          "\"x y down [ms]\" lines (x, y 0..65535), or - for such lines on standard input.\n"
          "More options belong to single families: --node, --levels, --pkt, --noise (dongle),\n"
          "--ip, --mac, --tcp-port (lan), --silent (EM boards), --id (lxccd, cap), --keys and\n"
          "--unplug (smartpen), --requests (imcc), --peak, --width, --curve, ... (irtube),\n"
          "--config DIR (irbulk). The manual is docs/simulator.md.\n"
          "\n"
          "Environment:\n"
          "  TOUCHHUB_SIM_DIR   the simulator folder when --dir is not given\n"
          "  TOUCHHUB_LAN_PORTS the four UDP ports of the LAN module (lan)\n"
          "\n"
          "Ends on SIGINT or SIGTERM and removes its files. Exit codes: 0 ended by a signal (or the\n"
          "board left as its fault asked), 1 could not serve (folder, socket, pty), 2 usage, a\n"
          "script that cannot be read, or a design that cannot be computed (irbulk).\n",
          stdout);
    return 0;
}

void InstallSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// One serial board on a pty until a signal or a hang-up fault.
int RunSerial(const boardsim::SERIALDESC& base, int argc, char** argv) {
    boardsim::SERIALDESC desc = base;
    std::string script, link;
    std::vector<boardsim::SERIALFAULT> vFaults;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--family") continue;
        if (a == "--script") script = v;
        else if (a == "--link") link = v;
        else if (a == "--baud") {
            const int b = atoi(v.c_str());
            if (b != 9600 && b != 19200 && b != 38400 && b != 57600 && b != 115200) return Usage();
            desc.baud = b;
        } else if (a == "--fault") {
            boardsim::SERIALFAULT f;
            if (boardsim::ParseSerialFault(v, f) != 0) return Usage();
            vFaults.push_back(f);
        } else {
            return Usage();
        }
    }
    std::vector<boardsim::STROKEPOINT> vStroke;
    if (!script.empty() && boardsim::LoadScript(script, vStroke) != 0) {
        fprintf(stderr, "boardsim: cannot read script %s\n", script.c_str());
        return 2;
    }
    boardsim::CSerialBoardSim sim(desc);
    for (const auto& f : vFaults) sim.AddFault(f);
    if (!vStroke.empty()) sim.SetStroke(vStroke, true);
    if (sim.Start() != 0) {
        fprintf(stderr, "boardsim: cannot open a pty pair\n");
        return 1;
    }
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(sim.Path().c_str(), link.c_str()) != 0) {
            fprintf(stderr, "boardsim: cannot link %s\n", link.c_str());
            return 1;
        }
    }
    InstallSignals();
    fprintf(stdout, "boardsim: %s ready on %s at %d baud (TOUCHHUB_EXTRA_SERIAL=%s)\n", desc.family.c_str(),
            sim.Path().c_str(), desc.baud, link.empty() ? sim.Path().c_str() : link.c_str());
    fflush(stdout);
    while (!g_nStop && !sim.Gone()) usleep(20000);
    sim.Stop();
    if (!link.empty()) unlink(link.c_str());
    return 0;
}
// The EM+IR pair: two boards served side by side ("NAME-ir", "NAME-em"), one
// script for the pen (EM board) and the fingers (IR board); --silent ir|em
// keeps that half quiet from the start.
int RunEmirPair(const std::string& dir, const std::string& name, const std::string& script, const std::string& silent) {
    boardsim::BOARDDESC ir = *boardsim::FindFamily("emir-pair-ir"), em = *boardsim::FindFamily("emir-pair-em");
    std::vector<boardsim::STROKEPOINT> vStroke;
    if (!script.empty()) {
        std::vector<boardsim::EMSTEP> vSteps;
        if (boardsim::LoadEmScript(script, vSteps) != 0) {
            fprintf(stderr, "boardsim: cannot read script %s\n", script.c_str());
            return 2;
        }
        boardsim::EmInstall(ir, vSteps, vStroke);
        boardsim::EmInstall(em, vSteps, vStroke);
    }
    boardsim::CSimSocketServer irServer(ir, dir, name + "-ir"), emServer(em, dir, name + "-em");
    for (auto* s : {&irServer, &emServer}) {
        const bool quiet = (s == &irServer && silent == "ir") || (s == &emServer && silent == "em");
        if (quiet) boardsim::EmSetSilent(s->Engine(), true);
        else if (!vStroke.empty()) s->Engine().SetStroke(vStroke, true);
    }
    if (irServer.Start() != 0 || emServer.Start() != 0) {
        fprintf(stderr, "boardsim: cannot serve %s in %s\n", name.c_str(), dir.c_str());
        return 1;
    }
    InstallSignals();
    fprintf(stdout, "boardsim: %s (emir-pair) ready in %s\n", name.c_str(), dir.c_str());
    fflush(stdout);
    while (!g_nStop && irServer.Running() && emServer.Running()) usleep(20000);
    irServer.Stop();
    emServer.Stop();
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return Help();
    std::string family, name, script;
    int nType = -1;  // --type 13|15: a standard-module board of that type
    int nHeartBeatMs = -1;  // --heartbeat MS: an OEM frame's idle heart beats
    std::string silent;     // --silent yes|ir|em: an EM board (or one half of a pair) sends nothing
    std::string idText, keysText;  // --id (linear CCD), --keys (smart pen)
    std::vector<boardsim::IMCCREQUEST> vImccRequests;  // --requests (imcc)
    bool bImccStdin = false;                            // --requests -: one request name a line
    int nVanishAfterStroke = 0;  // 1: leave after half of the stroke's reports
    int nUnplugAt = -1, nUnplugFor = 0;  // --unplug AT_MS:FOR_MS
    bool bUnplugStdin = false;           // --unplug -:FOR_MS
    // The family chooses the server; the HID families and the pair are parsed below.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) != "--family") continue;
        const boardsim::PROGRAMFAMILY* pFamily = boardsim::FindProgramFamily(argv[i + 1]);
        if (!pFamily) continue;
        switch (pFamily->kind) {
        case boardsim::ProgramKind::Lan: return boardsim::LanMain(argc, argv);
        case boardsim::ProgramKind::Dongle:
            InstallSignals();
            return boardsim::RunDongleProgram(*boardsim::FindDongleFamily(pFamily->name), argc, argv, &g_nStop);
        case boardsim::ProgramKind::Serial:
            return (argc % 2 == 1) ? RunSerial(*boardsim::FindSerialFamily(pFamily->name), argc, argv) : Usage();
        case boardsim::ProgramKind::IrBulk:
            return boardsim::RunIrBulkBoard(argc, argv, g_nStop, InstallSignals, Usage,
                                            boardsim::DesignTubeTableFromFolder);
        case boardsim::ProgramKind::Usb:
            return (argc % 2 == 1) ? boardsim::RunUsbBoard(*boardsim::FindUsbFamily(pFamily->name), argc, argv, g_nStop,
                                                           InstallSignals, Usage)
                                   : Usage();
        case boardsim::ProgramKind::Hid:
        case boardsim::ProgramKind::EmirPair: break;
        }
    }
    std::vector<boardsim::FAULTRULE> vFaults;
    boardsim::IRTUBESIM stTube;  // --family irtube: the fixture's beam and faults
    bool bTube = false;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--family" && boardsim::IsIrTubeFamily(argv[i + 1])) bTube = true;
    const char* env = getenv("TOUCHHUB_SIM_DIR");
    std::string dir = env ? env : "";
    std::string flashFile;  // --flash: the board's flash kept across runs
    boardsim::IRMTESTFAULTS stIrTestFaults;  // --irtest, --irtest-layout: the multi-IR test modes
    boardsim::IRMTESTLAYOUT stIrTestLayout = boardsim::IrMultTestDefaultLayout();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        if (a == "--family") family = argv[++i];
        else if (a == "--name") name = argv[++i];
        else if (a == "--dir") dir = argv[++i];
        else if (a == "--script") script = argv[++i];
        else if (a == "--type") nType = atoi(argv[++i]);
        else if (a == "--heartbeat") nHeartBeatMs = atoi(argv[++i]);
        else if (a == "--flash") flashFile = argv[++i];
        else if (a == "--silent") silent = argv[++i];
        else if (a == "--id") idText = argv[++i];
        else if (a == "--keys") keysText = argv[++i];
        else if (a == "--requests") {
            const std::string t = argv[++i];
            if (t == "-") bImccStdin = true;
            else if (!boardsim::ImccParseRequests(t, vImccRequests)) return Usage();
        }
        else if (a == "--unplug") {
            const char* t = argv[++i];
            if (strncmp(t, "-:", 2) == 0) {
                bUnplugStdin = true;
                nUnplugAt = -1;
                if (sscanf(t + 2, "%d", &nUnplugFor) != 1 || nUnplugFor < 0) return Usage();
            } else if (sscanf(t, "%d:%d", &nUnplugAt, &nUnplugFor) != 2 || nUnplugAt < 0 || nUnplugFor < 0) {
                return Usage();
            }
        }
        else if (a == "--fault") {
            boardsim::FAULTRULE r;
            if (boardsim::ParseFaultRule(argv[++i], r) != 0) return Usage();
            vFaults.push_back(r);
        }
        else if (bTube && boardsim::IrTubeOption(stTube, a, argv[i + 1]) == 0) ++i;
        else if (a == "--irtest" || a == "--irtest-layout") {
            if (boardsim::IrMultTestOption(stIrTestFaults, stIrTestLayout, a, argv[++i]) != 0) return Usage();
        }
        else return Usage();
    }
    if (family == "emir-pair" && !dir.empty()) return RunEmirPair(dir, name.empty() ? family : name, script, silent);
    const boardsim::BOARDDESC* pDesc = boardsim::FindFamily(family);
    if (!pDesc || dir.empty()) return Usage();
    boardsim::BOARDDESC desc = *pDesc;
    if (nType != -1 && !boardsim::StdModWithType(desc, nType)) return Usage();
    if (!idText.empty() && !boardsim::CcdCapSetId(desc, idText)) return Usage();
    if (!keysText.empty() && !boardsim::SmartPenSetKeys(desc, keysText)) return Usage();
    const bool ccdCap = boardsim::IsCcdCapFamily(family);
    bool ccdSilent = false;
    if (ccdCap) {
        const std::string vanish = "-vanish";
        if (script.size() > vanish.size() && script.compare(script.size() - vanish.size(), vanish.size(), vanish) == 0) {
            script.resize(script.size() - vanish.size());
            nVanishAfterStroke = 1;
        }
        if (script == "silent") {
            ccdSilent = true;
            script.clear();
        }
    }
    if (bTube) boardsim::IrTubeInstall(desc, stTube);
    pDesc = &desc;
    if (name.empty()) name = family;
    std::vector<boardsim::STROKEPOINT> vStroke;
    int nVanishAfter = -1;  // touch reports after which the board leaves
    if (boardsim::IsEmFamily(family) && !script.empty()) {
        std::vector<boardsim::EMSTEP> vSteps;
        if (boardsim::LoadEmScript(script, vSteps) != 0) {
            fprintf(stderr, "boardsim: cannot read script %s\n", script.c_str());
            return 2;
        }
        boardsim::EmInstall(desc, vSteps, vStroke);
    } else if (boardsim::IsIrMultFamily(family) && !script.empty()) {
        std::vector<boardsim::IRMSTEP> vSteps;
        if (boardsim::LoadIrMultScript(script, vSteps, &nVanishAfter) != 0) {
            fprintf(stderr, "boardsim: cannot read script %s\n", script.c_str());
            return 2;
        }
        boardsim::IrMultInstall(desc, vSteps, vStroke);
        boardsim::IrMultTestInstall(desc, stIrTestLayout, vSteps);
    } else if (!script.empty() && script != "-") {
        if (boardsim::LoadScript(script, vStroke) != 0) {
            fprintf(stderr, "boardsim: cannot read script %s\n", script.c_str());
            return 2;
        }
        if (!pDesc->touchEncoder)
            fprintf(stderr, "boardsim: %zu stroke points loaded; family %s sends no touch reports yet\n",
                    vStroke.size(), family.c_str());
    }
    if (nVanishAfterStroke && !vStroke.empty()) nVanishAfter = static_cast<int>(vStroke.size() / 2);
    boardsim::CSimSocketServer server(*pDesc, dir, name);
    for (const auto& r : vFaults) server.Engine().AddFault(r);
    if (auto* pIrTest = dynamic_cast<boardsim::CIrMultTestProtocol*>(server.Engine().Protocol())) {
        pIrTest->SetLayout(stIrTestLayout);
        pIrTest->SetFaults(stIrTestFaults);
    }
    if (!flashFile.empty()) {
        // standard-module boards keep application, bootloader and configuration areas; the
        // other HID families their flash blocks
        const bool stdMod = family.rfind("stdmod", 0) == 0 || family == "imcc";
        if ((stdMod ? boardsim::StdModSetFlashFile(server.Engine(), flashFile)
                    : server.Engine().SetFlashFile(flashFile)) != 0) {
            fprintf(stderr, "boardsim: cannot keep the flash of %s in %s\n", family.c_str(), flashFile.c_str());
            return 2;
        }
    }
    if (!silent.empty()) boardsim::EmSetSilent(server.Engine(), true);
    // an idle board, or one waiting for points on standard input, stays connected between touches
    if ((script == "idle" || script == "-") && !boardsim::IsIrMultFamily(family) && !ccdCap)
        server.Engine().SetAnswerHeartBeats(true);
    if (nHeartBeatMs >= 0) boardsim::OemSimSetHeartBeatMs(server.Engine(), nHeartBeatMs);
    // a standard-module board keeps the host's 6 s silence limit off with its own heart beats
    if (script == "idle" && family.rfind("stdmod", 0) == 0) boardsim::StdModSetIdleHeartBeatMs(server.Engine(), 1000);
    if (ccdSilent) boardsim::CcdCapSetHeartBeatMs(server.Engine(), 0);
    if (!vStroke.empty()) server.Engine().SetStroke(vStroke, true);
    if (server.Start() != 0) {
        fprintf(stderr, "boardsim: cannot serve %s in %s\n", name.c_str(), dir.c_str());
        return 1;
    }
    InstallSignals();
    fprintf(stdout, "boardsim: %s (%s) ready in %s\n", name.c_str(), family.c_str(), dir.c_str());
    fflush(stdout);
    // "--script -": points from standard input as they come, one line each.
    std::thread reader;
    if (script == "-") {
        reader = std::thread([&server] {
            std::string line;
            while (!g_nStop && std::getline(std::cin, line)) {
                boardsim::STROKEPOINT p{0, 0, 0};
                const int r = boardsim::ParseLiveStrokeLine(line, p);
                if (r == 0) server.Engine().AppendStroke(p);
                else if (r < 0) fprintf(stderr, "boardsim: bad point line: %s\n", line.c_str());
            }
        });
        reader.detach();  // a blocked read ends with the process
    }
    size_t nSeen = 0;  // the fixture prints each command it gets (report 6)
    boardsim::CSmartPenSim* pPen = boardsim::SmartPenOf(server.Engine());
    boardsim::CImccSim* pImcc = boardsim::ImccOf(server.Engine());
    if (pImcc && !vImccRequests.empty()) pImcc->SetRequests(vImccRequests);
    if (pImcc && bImccStdin) {
        // "touchoff", "touchon" or "cal" on standard input: that request now
        reader = std::thread([pImcc] {
            std::string line;
            std::vector<boardsim::IMCCREQUEST> v;
            while (!g_nStop && std::getline(std::cin, line)) {
                if (boardsim::ImccParseRequests(line + "@0", v)) pImcc->Queue(v[0].report);
                else fprintf(stderr, "boardsim: bad request line: %s\n", line.c_str());
            }
        });
        reader.detach();
    }
    if (bUnplugStdin) {
        reader = std::thread([] {
            std::string line;
            while (!g_nStop && std::getline(std::cin, line))
                if (line == "unplug") g_nUnplugAsked = 1;
        });
        reader.detach();
    }
    size_t nImccSeen = 0;
    std::string lastCounts;
    int elapsedMs = 0;
    bool unplugged = false;
    while (!g_nStop && (server.Running() || unplugged) &&
           (nVanishAfter < 0 || server.Engine().TouchReports() < nVanishAfter)) {
        usleep(nVanishAfter < 0 ? 20000 : 2000);
        elapsedMs += nVanishAfter < 0 ? 20 : 2;
        if (bUnplugStdin && !unplugged && g_nUnplugAsked.exchange(0)) nUnplugAt = elapsedMs;
        if (nUnplugAt >= 0 && !unplugged && elapsedMs >= nUnplugAt) {
            server.Stop();
            if (pPen) pPen->Unplugged();
            unplugged = true;
            fprintf(stdout, "boardsim: %s unplugged\n", name.c_str());
            fflush(stdout);
        } else if (unplugged && elapsedMs >= nUnplugAt + nUnplugFor) {
            unplugged = false;
            nUnplugAt = -1;
            if (server.Start() != 0) break;
            fprintf(stdout, "boardsim: %s plugged in again\n", name.c_str());
            fflush(stdout);
        }
        if (bTube) {
            const auto reports = server.Engine().HostReports();
            for (; nSeen < reports.size(); ++nSeen) {
                const auto& r = reports[nSeen];
                if (r.size() < 11 || r[0] != 0x06) continue;
                fprintf(stdout, "boardsim: irtube got");
                for (size_t k = 0; k < 11; ++k) fprintf(stdout, " %02X", r[k]);
                fprintf(stdout, "\n");
                fflush(stdout);
            }
        }
        if (pImcc) {
            const auto answers = pImcc->Answers();
            for (; nImccSeen < answers.size(); ++nImccSeen) {
                fprintf(stdout, "boardsim: imcc answer");
                for (size_t k = 0; k < 7; ++k) fprintf(stdout, " %02X", answers[nImccSeen][k]);
                fprintf(stdout, "\n");
                fflush(stdout);
            }
        }
        if (pPen) {
            char counts[160];
            snprintf(counts, sizeof(counts), "smartpen: handshakes %d workmodes %d heartbeats %d replies %d keys %d",
                     pPen->Handshakes(), pPen->WorkModes(), pPen->HeartBeatsSent(), pPen->Replies(), pPen->KeysSent());
            if (lastCounts != counts) {
                lastCounts = counts;
                fprintf(stdout, "%s\n", counts);
                fflush(stdout);
            }
        }
    }
    server.Stop();
    return 0;
}
