// boardsim: serves one simulated board in a simulator folder, where touchhub
// finds it through TOUCHHUB_SIM_DIR.
//   boardsim --family NAME [--name NAME] [--dir DIR] [--script tap|line|circle|FILE]
//            [--fault ID:CMD:KIND[:PARAM[:COUNT]]]...
// Runs until SIGTERM or SIGINT, then removes its files.
#include "tools/boardsim/BoardSimHid.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
std::atomic<int> g_nStop{0};
void OnSignal(int) { g_nStop = 1; }

int Usage() {
    fprintf(stderr, "usage: boardsim --family NAME [--name NAME] [--dir DIR] [--script tap|line|circle|FILE]\n"
                    "                [--fault ID:CMD:noanswer|late|wrongbyte|short|disconnect|stall[:PARAM[:COUNT]]]\n"
                    "families:");
    for (const std::string& f : boardsim::FamilyNames()) fprintf(stderr, " %s", f.c_str());
    fprintf(stderr, "\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string family, name, script;
    std::vector<boardsim::FAULTRULE> vFaults;
    const char* env = getenv("TOUCHHUB_SIM_DIR");
    std::string dir = env ? env : "";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        if (a == "--family") family = argv[++i];
        else if (a == "--name") name = argv[++i];
        else if (a == "--dir") dir = argv[++i];
        else if (a == "--script") script = argv[++i];
        else if (a == "--fault") {
            boardsim::FAULTRULE r;
            if (boardsim::ParseFaultRule(argv[++i], r) != 0) return Usage();
            vFaults.push_back(r);
        }
        else return Usage();
    }
    const boardsim::BOARDDESC* pDesc = boardsim::FindFamily(family);
    if (!pDesc || dir.empty()) return Usage();
    if (name.empty()) name = family;
    std::vector<boardsim::STROKEPOINT> vStroke;
    if (!script.empty()) {
        if (boardsim::LoadScript(script, vStroke) != 0) {
            fprintf(stderr, "boardsim: cannot read script %s\n", script.c_str());
            return 2;
        }
        if (!pDesc->touchEncoder)
            fprintf(stderr, "boardsim: %zu stroke points loaded; family %s sends no touch reports yet\n",
                    vStroke.size(), family.c_str());
    }
    boardsim::CSimSocketServer server(*pDesc, dir, name);
    for (const auto& r : vFaults) server.Engine().AddFault(r);
    if (!vStroke.empty()) server.Engine().SetStroke(vStroke, true);
    if (server.Start() != 0) {
        fprintf(stderr, "boardsim: cannot serve %s in %s\n", name.c_str(), dir.c_str());
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    fprintf(stdout, "boardsim: %s (%s) ready in %s\n", name.c_str(), family.c_str(), dir.c_str());
    fflush(stdout);
    while (!g_nStop && server.Running()) usleep(20000);
    server.Stop();
    return 0;
}
