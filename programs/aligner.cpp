// aligner: asks the running board server for a calibration (see
// aligner/AlignerDialog.h). Arguments other than --help are ignored; the exit
// code is always 0.
// Headless (no DISPLAY, or TOUCHHUB_HEADLESS=1) each box is one stderr line
// "aligner: <title>: <text>" answered with OK, and the dialog ends at once.
#include "aligner/AlignerDialog.h"
#include "platform/Prompt.h"
#include "platform/WmBus.h"

#include <QApplication>
#include <QTextDocumentFragment>
#include <cstdio>
#include <cstring>

namespace {
// Main puts one of these in place around AlignerApp's run. With a display, a box runs as an
// ordinary modal dialog; headless, it becomes a line on stderr and is answered without waiting for
// anyone.
class CAlignerPrompt : public IPlatPrompt {
public:
    int Exec(QMessageBox& box) override {
        if (!Plat_IsHeadless()) return box.exec();
        // The box text may be HTML. Conversion turns its breaks into newlines, and the replacement
        // turns those into spaces so the text stays on one line: "A<br>B" prints as "A B".
        QString text = QTextDocumentFragment::fromHtml(box.text()).toPlainText();
        text.replace('\n', ' ');
        std::fprintf(stderr, "aligner: %s: %s\n", box.windowTitle().toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stderr);
        return Plat_BoxDefaultAnswer(box);
    }
};

void LogToStderr(int level, const char* fn, const char* text) {
    // Lower levels are more severe: 3 is printed, 6 and 7 are dropped.
    if (level <= 3) std::fprintf(stderr, "aligner: %s: %s\n", fn, text);
}
}  // namespace

int main(int argc, char** argv) {
    // Runs before any Qt setup, so help at any argument position works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "-h") != 0) continue;
        std::fputs("usage: aligner [-h|--help]\n"
                   "\n"
                   "Starts a calibration, as a desktop shortcut does: asks the running touchhub on the\n"
                   "window-message bus whether a board is connected and, when one is, has it open its\n"
                   "screen choice dialog. Otherwise a box says why: \"Driver not run yet!\", \"Board not\n"
                   "connected yet!\" or \"Driver not responding!\" (no answer within 5 s). Then aligner's\n"
                   "own small dialog shows until OK or Cancel. Other arguments are ignored.\n"
                   "\n"
                   "Environment:\n"
                   "  DISPLAY              without one every box is one stderr line and the dialog ends\n"
                   "  TOUCHHUB_HEADLESS=1  the same with a display\n"
                   "  XDG_RUNTIME_DIR      where the bus lives (touchhub-wm/)\n"
                   "\n"
                   "Exit code: always 0.\n",
                   stdout);
        return 0;
    }
    // Must come before the QApplication constructor, which loads the platform plugin.
    Plat_SelectQtPlatform();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("aligner"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    // Set before InitInstance, since the bus writes nothing without a sink.
    Wm_SetLogSink(LogToStderr);
    CAlignerPrompt prompt;
    Plat_SetPrompt(&prompt);
    AlignerApp app;
    app.InitInstance();
    // The prompt is a local of main, so its pointer is withdrawn before it is destroyed. The
    // destructor of app runs after this, with the prompt already withdrawn.
    Plat_SetPrompt(nullptr);
    return 0;
}
