#pragma once
// Remote diagnosis: the user fills in three texts and starts a run; the boards
// are reconnected with the most detailed log level for 40 s, the HID reports
// each board dropped are logged, the logs are closed and packed into
// "debug.zip" and the mail program sends the package to the address of the
// DIAGNOSE settings.
//
// The log package: Debian's 7z (found on PATH) runs with the log folder as
// its working directory (touchhub's own stays where it is) and packs
// "debug_pub.txt", "debug_com.txt" and "debug_gui.txt" into "debug.zip"
// (owner-only, not encrypted: no password is ever put on a command line).
//
// The mail program "mailto" in the program folder (none is shipped):
//   mailto RECIPIENT SENDER SERVER SUBJECT BODY ATTACHMENT LOGIN -
// The eighth argument is "-": the password is the program's standard input,
// one line ended by a line feed, then end of input (a command line is
// readable by every local user). It sends one mail with one attachment and
// exits 0 on success or with one of the codes of MailToResultText. Missing or
// not executable: -1 at once; still running after 30 s: killed, -2.
#include "gui/PageFrame.h"

#include <QDialog>
#include <QString>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QVBoxLayout;

// Results of MakeLogPackage.
enum LogPackageResult {
    kLogPackageOk = 0,            // 7z ran to its end (its exit code is not looked at)
    kLogPackageNoFolder = -4,     // the log folder is missing
    kLogPackageNotStarted = -5,   // 7z did not start within the wait
    kLogPackageNotFinished = -6,  // 7z did not finish within the wait (it is killed)
    kLogPackageNo7z = -12,        // no 7z program on PATH
};

// The folder whose logs are packed (set by every MakeLogPackage call first):
// "log" of the program folder for a configuration kept there (type 3), else
// the configuration folder.
extern char g_szLogPackageDir[300];
// How long each start and each end of an outside program is waited for
// (30000 ms; tests shorten it).
extern int g_nOutsideProgramWaitMs;

// Packs the three main logs of the log folder into its "debug.zip".
int MakeLogPackage();

// The text of a mail program result (empty for 0 and unknown codes).
QString MailToResultText(int code);
// The status line for a mail program result: text 600 in green for 0, else
// the result's text in red; a mail program that could not be run (-1) adds
// the package's path so the user can send it another way.
QString MailToStatusText(int code, const QString& attachment);

class RemoteDiagnose : public CToolPage<QDialog> {
    Q_OBJECT
public:
    RemoteDiagnose();
    // Runs the mail program and waits for it: its exit code, -1 not started
    // (missing, not executable), -2 not finished in time or crashed.
    int jwMailTo(const QString& subject, const QString& body, const QString& attachment);
    // Shortens the run (40000 ms) for tests; the progress bar keeps its 40 steps.
    void SetRunTimeForTest(int ms) { m_nStopAfterMs = ms; }

    QPushButton* m_btnStart;
    QPushButton* m_btnClose;
    QLabel* m_labInput1;
    QLabel* m_labInput2;
    QLabel* m_labInput3;
    QLineEdit* m_editInput1;
    QLineEdit* m_editInput2;
    QLineEdit* m_editInput3;
    QString m_strInput1, m_strInput2, m_strInput3;
    QString m_strSubject, m_strBody, m_strAttachment;
    QStatusBar* m_statusBar;
    QProgressBar* m_progressBar;
    QLabel* m_labStatus;
    QTimer* m_startTimer;
    QTimer* m_stopTimer;
    QTimer* m_progressTimer;
    int m_nProgress = 0;
    int m_nRunTime = 40000;

public slots:
    void DealWithStartDiagnose();
    void DealWithStart();
    void DealWithStop();
    void DealWithQuit() {}
    void ClearStatusText();
    void UpdateProgress();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    int m_nStopAfterMs = 40000;
};
