/*
 * Routes message boxes through a replaceable prompt and picks Qt's platform settings from the
 * environment. Plat_ShowBox builds a box and passes it to Plat_ExecBox, which hands it to the
 * installed prompt. The real prompt runs the dialog or, when headless, prints one line and returns
 * the default answer. The recording prompt takes its answer from the same function.
 */
#include "platform/Prompt.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool Plat_IsHeadless() {
    const char* h = std::getenv("TOUCHHUB_HEADLESS");
    // Only the exact value 1 forces headless mode; with 0 or true, DISPLAY decides.
    if (h && std::strcmp(h, "1") == 0) return true;
    const char* d = std::getenv("DISPLAY");
    return d == nullptr || *d == '\0';
}

void Plat_SelectQtPlatform() {
    const char* d = std::getenv("DISPLAY");
    const char* p = std::getenv("QT_QPA_PLATFORM");
    // An empty variable counts as unset, so setenv may overwrite an empty platform name but not
    // one that was chosen.
    if ((d == nullptr || *d == '\0') && (p == nullptr || *p == '\0'))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* gl = std::getenv("QT_XCB_GL_INTEGRATION");
    if (gl == nullptr || *gl == '\0') QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

int Plat_BoxDefaultAnswer(const QMessageBox& box) {
    if (QPushButton* b = box.defaultButton()) return box.standardButton(b);
    const QList<QAbstractButton*> buttons = box.buttons();
    if (!buttons.isEmpty()) return box.standardButton(buttons.first());
    return QMessageBox::Ok;
}

QString Plat_BoxLine(const QMessageBox& box) {
    // Rich text is flattened so that the line stays one line.
    QString text = QTextDocumentFragment::fromHtml(box.text()).toPlainText();
    text.replace('\n', ' ');
    // The two-argument arg fills both markers in one pass, so a "%1" or "%2" inside the title
    // stays literal.
    return QStringLiteral("touchhub: %1: %2").arg(box.windowTitle(), text);
}

namespace {
class CRealPrompt : public IPlatPrompt {
public:
    int Exec(QMessageBox& box) override {
        if (Plat_IsHeadless()) {
            // The temporary byte array lives until the whole statement ends, so the pointer is
            // valid throughout fprintf.
            std::fprintf(stderr, "%s\n", Plat_BoxLine(box).toLocal8Bit().constData());
            std::fflush(stderr);
            return Plat_BoxDefaultAnswer(box);
        }
        return box.exec();
    }
};
CRealPrompt g_cRealPrompt;
std::atomic<IPlatPrompt*> g_pPlatPrompt{&g_cRealPrompt};
}  // namespace

IPlatPrompt& Plat_Prompt() { return *g_pPlatPrompt.load(std::memory_order_acquire); }
void Plat_SetPrompt(IPlatPrompt* pPrompt) {
    g_pPlatPrompt.store(pPrompt ? pPrompt : &g_cRealPrompt, std::memory_order_release);
}

int Plat_ExecBox(QMessageBox& box) { return Plat_Prompt().Exec(box); }

int Plat_ShowBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defButton) {
    QMessageBox box(icon, title, text, buttons);
    box.setDefaultButton(defButton);
    return Plat_ExecBox(box);
}

int CRecordingPrompt::Exec(QMessageBox& box) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vEntries.push_back({box.windowTitle(), box.text(), static_cast<int>(box.icon())});
    return Plat_BoxDefaultAnswer(box);
}

std::vector<CRecordingPrompt::Entry> CRecordingPrompt::Entries() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vEntries;
}
