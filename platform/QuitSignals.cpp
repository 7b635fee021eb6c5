/*
 * Carries a termination signal from its handler through a pipe to a callback run by Qt's event
 * loop. The constructor opens the pipe and attaches the notifier before installing the handlers,
 * so a caught signal finds a pipe to write to. The pipe belongs to the process: the destructor
 * restores the default signal actions but leaves it open, and a later object reuses it.
 */
#include "platform/QuitSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_aSigPipe[2] = {-1, -1};

extern "C" void QuitSignalHandler(int sig) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (g_aSigPipe[1] >= 0) (void)!write(g_aSigPipe[1], &b, 1);
    errno = saved;
}
}  // namespace

CQuitSignals::CQuitSignals(std::function<void(int)> onQuit, QObject* parent)
    : QObject(parent), m_fnOnQuit(std::move(onQuit)) {
    if (g_aSigPipe[0] < 0 && pipe2(g_aSigPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_pNotifier = new QSocketNotifier(g_aSigPipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CQuitSignals::SlotReadSignal);
    struct sigaction sa {};
    sa.sa_handler = QuitSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

CQuitSignals::~CQuitSignals() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void CQuitSignals::SlotReadSignal() {
    unsigned char b = 0;
    // The non-blocking pipe is drained first, so SIGINT (2) followed by SIGTERM (15) gives one
    // callback, with 15.
    int last = 0;
    while (read(g_aSigPipe[0], &b, 1) == 1) last = b;
    if (last && m_fnOnQuit) m_fnOnQuit(last);
}
