#pragma once
// Message boxes shown before or outside the event loop. With a display they
// are QMessageBox dialogs; headless (no DISPLAY, or TOUCHHUB_HEADLESS=1) the
// prompt is printed as one line on stderr and answered with its default, so
// the program starts, refuses and quits the same way without a desktop.
#include <QMessageBox>
#include <QString>
#include <mutex>
#include <vector>

// True when no dialog can be shown: DISPLAY unset, or TOUCHHUB_HEADLESS=1.
bool Plat_IsHeadless();

// Before the QApplication exists: with no DISPLAY, and no platform chosen by
// the user, Qt's offscreen platform is selected. Widgets are drawn without
// OpenGL (Qt::AA_ForceRasterWidgets): nothing of ours draws with it, and a
// widget window that might host OpenGL makes Qt's X11 platform load the
// desktop's GL driver and start a probe context when the first window is
// created, which under a software renderer held start-up, and with it the
// first board scan, for many seconds. The attribute stays inside the process:
// programs we start keep their own GL. A user who names Qt's X11 GL
// integration (QT_XCB_GL_INTEGRATION) gets Qt's own choice instead.
void Plat_SelectQtPlatform();

class IPlatPrompt {
public:
    virtual ~IPlatPrompt() = default;
    // Shows the box modally and returns the standard button chosen.
    virtual int Exec(QMessageBox& box) = 0;
};

// The prompt in use (real unless a test installed another).
IPlatPrompt& Plat_Prompt();
void Plat_SetPrompt(IPlatPrompt* pPrompt);

// Shows a prepared box through the prompt in use.
int Plat_ExecBox(QMessageBox& box);
// Builds a box without parent and shows it.
int Plat_ShowBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                 QMessageBox::StandardButton defButton = QMessageBox::Ok);

// The default answer of a box: its default button, else its first button, else Ok.
int Plat_BoxDefaultAnswer(const QMessageBox& box);
// The one line a headless prompt prints: "touchhub: <title>: <text>".
QString Plat_BoxLine(const QMessageBox& box);

// Records every box and answers with its default.
class CRecordingPrompt : public IPlatPrompt {
public:
    struct Entry { QString title; QString text; int icon; };
    int Exec(QMessageBox& box) override;
    std::vector<Entry> Entries() const;
private:
    mutable std::mutex m_lock;
    std::vector<Entry> m_vEntries;
};
