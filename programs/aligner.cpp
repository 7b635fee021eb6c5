// aligner: asks the running board server for a calibration (see
// aligner/AlignerDialog.h). Arguments are ignored; the exit code is always 0.
// Headless (no DISPLAY, or TOUCHHUB_HEADLESS=1) each box is one stderr line
// "aligner: <title>: <text>" answered with OK, and the dialog ends at once.
#include "aligner/AlignerDialog.h"
#include "platform/Prompt.h"
#include "platform/WmBus.h"

#include <QApplication>
#include <QTextDocumentFragment>
#include <cstdio>

namespace {
class CAlignerPrompt : public IPlatPrompt {
public:
    int Exec(QMessageBox& box) override {
        if (!Plat_IsHeadless()) return box.exec();
        QString text = QTextDocumentFragment::fromHtml(box.text()).toPlainText();
        text.replace('\n', ' ');
        std::fprintf(stderr, "aligner: %s: %s\n", box.windowTitle().toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stderr);
        return Plat_BoxDefaultAnswer(box);
    }
};

void LogToStderr(int level, const char* fn, const char* text) {
    if (level <= 3) std::fprintf(stderr, "aligner: %s: %s\n", fn, text);
}
}  // namespace

int main(int argc, char** argv) {
    Plat_SelectQtPlatform();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("aligner"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    Wm_SetLogSink(LogToStderr);
    CAlignerPrompt prompt;
    Plat_SetPrompt(&prompt);
    AlignerApp app;
    app.InitInstance();
    Plat_SetPrompt(nullptr);
    return 0;
}
