#pragma once
// The frame every tray tool page shares.
//
// One tray page at a time: a launcher sets g_gui_bPageOpen when it shows a
// page, and every way out of the page (Esc, the page's close button, the
// window's close button) goes through the page's close handler, which clears
// it. A page that ended through QDialog's own Esc path (reject) would hide with
// the flag still set and block every other tray page, so pages never let the
// dialog see a key.
//
// A page derives from CToolPage<QDialog> or CToolPage<QWidget>:
//   - keys: PageEscKeyPressEvent by default; a page whose close handler clears
//     the flag itself overrides keyPressEvent with EscCloseKeyPressEvent;
//   - close: PageCloseEvent by default; a page with its own close handler does
//     its own stopping, then calls PageCloseEvent (and PageRestartScan where
//     it stopped scanning or disconnected the boards);
//   - the close button: AddCloseButton (text 10, clicked -> close());
//   - status texts: PageStatusOk / PageStatusError / PageStatusClear;
//   - device work: a CPagePoll member (request, poll, time-out).
#include "gui/GuiHelpers.h"
#include "pipeline/GuiState.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// Shared status text ids.
enum {
    kTextClose = 10,        // the close button
    kTextApplied = 498,     // a setting was applied (green)
    kTextApplyFailed = 506, // applying failed or its request timed out (red)
    kTextSucceeded = 591,   // an operation succeeded (green)
    kTextFailed = 546,      // an operation failed (red)
    kTextPending = 758,     // a request is still being processed (green)
};

// Restarts board scanning after a page that stopped it or disconnected the
// boards: when the in-memory COMMON/needconnect is 1, Pub_StartScan (which
// starts only what is stopped) and g_gui_nIsScanning = 1.
void PageRestartScan();
// Stops the device side (socket thread, device scan, read threads) for a page
// that works on the boards alone: when a board is connected, or when scanning runs.
void DisconnectAllBrd();
void StopScan();

// A push button with text 10 whose clicked() closes the page through its
// close path. parent defaults to the page.
QPushButton* AddCloseButton(QWidget* page, QWidget* parent = nullptr);

// The status label: a lang.dat text in green (success, progress) or red
// (failure), or empty when a new action starts.
void PageStatusOk(QLabel* label, int textId);
void PageStatusError(QLabel* label, int textId);
void PageStatusClear(QLabel* label);
// The height a status label needs to show nLines lines of status text in
// heading size (for labels in pages of a fixed size).
int PageStatusHeight(const QLabel* label, int nLines);

// The key and close handlers. Base is QDialog or QWidget.
template <class Base>
class CToolPage : public Base {
public:
    explicit CToolPage(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags()) : Base(parent, f) {}

protected:
    // Esc: clears the page-open flag, then close() (the close handler runs
    // too). Any other key: the plain widget's handling, so Return or Enter in
    // an edit presses no default button.
    void PageEscKeyPressEvent(QKeyEvent* e) {
        if (e->key() == Qt::Key_Escape) {
            g_gui_bPageOpen = 0;
            e->accept();
            this->close();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    // Esc: only close(); the close handler clears the flag. Other keys as above.
    void EscCloseKeyPressEvent(QKeyEvent* e) {
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            this->close();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    // Accepts the close and clears the page-open flag; the page object stays
    // alive, hidden (the launcher frees it when it opens the next one).
    void PageCloseEvent(QCloseEvent* e) {
        e->accept();
        g_gui_bPageOpen = 0;
    }
    void keyPressEvent(QKeyEvent* e) override { PageEscKeyPressEvent(e); }
    void closeEvent(QCloseEvent* e) override { PageCloseEvent(e); }
};

// One request to the device layer and its polling: a page never waits for a
// device thread. Start() runs the request; a request that refuses at once
// (non-zero) ends with kPollRefused and starts no timer. Otherwise the status
// is read every poll interval; the first value other than the pending one
// ends the request (kPollEnded, the value). When the time-out passes first the
// poll stops and the request ends with kPollTimedOut; a status that turns up
// later is never read, so a late success changes nothing. Both timers stop
// whichever way the request ends, and every request ends exactly once.
class CPagePoll : public QObject {
    Q_OBJECT
public:
    enum { kPollEnded = 0, kPollRefused = 1, kPollTimedOut = 2 };
    struct REQUEST {
        std::function<int()> fnStart;         // optional: the _Start call (0 = accepted)
        std::function<int()> fnStatus;        // the _Status call or status variable
        int nPending = -1;                    // the status value that means "still running"
        int nPollMs = 500;
        int nTimeoutMs = 0;                   // 0: no time-out
        std::function<void(int)> fnPending;   // optional: each pending tick (e.g. text 758)
        std::function<void(int outcome, int value)> fnEnd;  // value: status or refusal
    };

    explicit CPagePoll(QObject* parent = nullptr);
    // Starts a request; one that is still running is stopped first without an end.
    void Start(REQUEST request);
    // Stops both timers without an end (page closing).
    void Stop();
    bool IsRunning() const;
    QTimer* PollTimer() const { return m_pPoll; }
    QTimer* TimeoutTimer() const { return m_pTimeout; }

public slots:
    // The poll tick and the time-out (public so tests drive them without waiting).
    void SlotPoll();
    void SlotTimeout();

private:
    void End(int outcome, int value);
    REQUEST m_req;
    QTimer* m_pPoll;
    QTimer* m_pTimeout;
};
