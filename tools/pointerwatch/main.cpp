// pointerwatch: prints what the X pointer does, for the demo.
//   pointerwatch [--seconds N]
// One line per left-button press and release, and the position every 250 ms
// while the button is down. Ends on SIGINT/SIGTERM or after N seconds.
#include "platform/PointerQuery.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
// Written by the signal handler and polled by the loop in main, so it has to be atomic. A signal
// thus ends the loop at its next test instead of killing the process, and the closing stroke count
// is still printed.
std::atomic<int> g_nStop{0};
void OnSignal(int) { g_nStop = 1; }
}  // namespace

int main(int argc, char** argv) {
    long seconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            // With no end pointer, text that is not a number gives 0, the same as no limit; 90000
            // is over the 86400 bound and also becomes 0. A "--seconds" with nothing after it
            // fails the i + 1 test and ends in the usage branch.
            seconds = strtol(argv[++i], nullptr, 10);
            if (seconds < 0 || seconds > 86400) seconds = 0;
        } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs("usage: pointerwatch [--seconds N]\n"
                  "\n"
                  "Prints what the X pointer does: one line per left-button press and release, and the\n"
                  "position every 250 ms while the button is down; at the end the number of strokes.\n"
                  "\n"
                  "Options:\n"
                  "  --seconds N   end after N seconds (0 or none: run until SIGINT or SIGTERM)\n"
                  "  -h, --help    print this help and exit\n"
                  "\n"
                  "Environment: DISPLAY, the X display to watch.\n"
                  "Exit codes: 0 ended, 1 no X display, 2 usage.\n",
                  stdout);
            return 0;
        } else {
            fprintf(stderr, "usage: pointerwatch [--seconds N]\n");
            return 2;
        }
    }
    CPointerQuery q;
    if (!q.Open()) {
        fprintf(stderr, "pointerwatch: no X display\n");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // The steady clock keeps the time limit and the printed times right when the system time is
    // changed.
    const auto start = std::chrono::steady_clock::now();
    auto lastPrint = start;
    bool wasDown = false;
    int presses = 0;
    while (!g_nStop) {
        const auto now = std::chrono::steady_clock::now();
        if (seconds > 0 && now - start > std::chrono::seconds(seconds)) break;
        int x = 0, y = 0;
        bool down = false;
        // A failed query leaves wasDown as it was, so the next good sample is compared with the
        // last known state.
        if (q.Query(&x, &y, &down)) {
            const double t = std::chrono::duration<double>(now - start).count();
            // wasDown starts false, so a button already held at the start counts as a press on the
            // first good sample. A click that begins and ends between two samples, about 10 ms
            // apart, is not seen.
            if (down != wasDown) {
                if (down) ++presses;
                printf("%7.2f s  button %s at %d,%d\n", t, down ? "down" : "up  ", x, y);
                // A press restarts the 250 ms wait: after a press at 1.00 s the first position
                // line comes at about 1.25 s.
                lastPrint = now;
            } else if (down && now - lastPrint >= std::chrono::milliseconds(250)) {
                printf("%7.2f s  moved to %d,%d\n", t, x, y);
                lastPrint = now;
            }
            // Output to a pipe or file is block-buffered, so without the flush the lines would
            // arrive late.
            fflush(stdout);
            wasDown = down;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    printf("pointerwatch: %d strokes seen\n", presses);
    return 0;
}
