/*
 * Runs one timed logging session and mails its logs, driven by timers on the GUI thread. The start
 * button stores the three texts and arms a 1 ms timer; that one drops the boards, raises the log
 * level, restarts scanning and arms the stop timer, whose slot packs the logs with 7z and calls
 * the mail program. The folder found while packing is shared through g_szLogPackageDir, from which
 * the attachment path is built. Packing and mailing wait for their outside programs without an
 * event loop, so the window does not react until both are over.
 */
#include "maintenance/RemoteDiagnose.h"
#include "boardservices/ScanControl.h"
#include "devices/VXOHid.h"

#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/Log.h"
#include "gui/PageFrame.h"
#include "pipeline/GuiState.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "store/AboutData.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PipelineSetup.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <sys/stat.h>

char g_szLogPackageDir[300];
int g_nOutsideProgramWaitMs = 30000;

namespace {
// 7z creates the package owner-only from the start.
class CPrivateFilesProcess : public QProcess {
protected:
    // This runs in the child between fork and exec, so the program's own mask stays as it is; with
    // 077 a file requested with mode 0666 is created as 0600.
    void setupChildProcess() override { umask(077); }
};

// Stops a program that overran its wait; it is reaped before we go on.
void KillAndReap(QProcess& p) {
    // SIGKILL cannot be caught or ignored by the child, and the wait that collects it is itself
    // limited to 5 s.
    p.kill();
    p.waitForFinished(5000);
}
}  // namespace

// Fills g_szLogPackageDir before any return, because DealWithStop builds the attachment path from
// it even after a failure. The search for 7z comes before the folder test, so with both missing
// the result is kLogPackageNo7z. The call can block for two full waits, one for the start and one
// for the end of 7z.
int MakeLogPackage() {
    const char* fn = "MakeLogPackage";
    char cfg[400];
    const int type = Pub_GetUserDataPath(cfg, sizeof(cfg));
    memset(g_szLogPackageDir, 0, sizeof(g_szLogPackageDir));
    const int n = type == 3 ? snprintf(g_szLogPackageDir, sizeof(g_szLogPackageDir), "%s/log", Pub_GetProgramDir())
                            : snprintf(g_szLogPackageDir, sizeof(g_szLogPackageDir), "%s", cfg);
    // snprintf returns the length the whole path needs, so a result of 300 or more means the path
    // was cut to 299 characters; the folder test below then refuses it rather than pack a
    // different folder.
    const bool fits = n > 0 && n < static_cast<int>(sizeof(g_szLogPackageDir));

    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7z"));
    if (sevenZip.isEmpty()) {
        DebugLog(LOG_GUI, fn, 3, "no 7z program on PATH (Debian package p7zip-full)");
        return kLogPackageNo7z;
    }
    const QString dir = QString::fromLocal8Bit(g_szLogPackageDir);
    if (!fits || !QFileInfo(dir).isDir()) {
        DebugLog(LOG_GUI, fn, 3, "log folder %s missing", g_szLogPackageDir);
        return kLogPackageNoFolder;
    }
    DebugLog(LOG_GUI, fn, 6, "7z works in %s", g_szLogPackageDir);
    const QString zipPath = dir + "/debug.zip";
    // The 7z command "a" adds to an archive that already exists, so the old one has to go first; a
    // failed removal is logged and the run continues.
    if (QFileInfo::exists(zipPath) && !QFile::remove(zipPath))
        DebugLog(LOG_GUI, fn, 3, "the old debug.zip cannot be removed");

    CPrivateFilesProcess zip;
    zip.setWorkingDirectory(dir);
    // With the null device as input, a question from 7z meets end of input instead of waiting for
    // an answer nobody can give.
    zip.setStandardInputFile(QProcess::nullDevice());
    zip.setStandardOutputFile(QProcess::nullDevice());
    zip.setStandardErrorFile(QProcess::nullDevice());
    zip.start(sevenZip, {QStringLiteral("a"), QStringLiteral("debug.zip"), QStringLiteral("debug_pub.txt"),
                         QStringLiteral("debug_com.txt"), QStringLiteral("debug_gui.txt")});
    if (!zip.waitForStarted(g_nOutsideProgramWaitMs)) {
        DebugLog(LOG_GUI, fn, 3, "zip.waitForStarted() error");
        return kLogPackageNotStarted;
    }
    if (!zip.waitForFinished(g_nOutsideProgramWaitMs)) {
        DebugLog(LOG_GUI, fn, 3, "zip.waitForFInished() error");
        KillAndReap(zip);
        return kLogPackageNotFinished;
    }
    if (QFileInfo::exists(zipPath)) chmod(QFile::encodeName(zipPath).constData(), 0600);
    DebugLog(LOG_GUI, fn, 6, "7z ended with %d", zip.exitCode());
    // Success here means only that 7z ended, not that debug.zip was written; DealWithStop looks
    // for the file itself and notes the answer in the mail body.
    return kLogPackageOk;
}

QString MailToResultText(int code) {
    switch (code) {
    case 1: return QStringLiteral("451 Requested action aborted: local error who am I mailing");
    case 2: return QStringLiteral("451 Requested action aborted: local error who am I");
    case 3: return QStringLiteral("451 Requested action aborted: local error no SMTP/name server/smtp server");
    case 4:
    case 7: return QStringLiteral("451 Requested action aborted: No MX records ascertained");
    case 5: return QStringLiteral("451 Requested action aborted: local error in processing");
    case 6: return QStringLiteral("451 Requested action aborted: socket function error");
    case 8: return QStringLiteral("554 Transaction failed: server connect error.");
    case 9: return QStringLiteral("554 Transaction failed: server connect response error.");
    case 10: return QStringLiteral("554 Transaction failed: EHLO send");
    case 11: return QStringLiteral("554 Transaction failed: EHLO receipt");
    case 12: return QStringLiteral("554 possibly trying to use AUTH without ESMTP server, ERROR!");
    case 13: return QStringLiteral("554 Transaction failed: HELO send");
    case 14: return QStringLiteral("554 Transaction failed: HELO receipt");
    case 15: return QStringLiteral("554 MAIL FROM sending error");
    case 16: return QStringLiteral("554 MAIL FROM receipt error");
    case 17: return QStringLiteral("554 Transaction failed");
    case 18: return QStringLiteral("554 DATA send error");
    case 19: return QStringLiteral("554 DATA, server response error");
    case 20: return QStringLiteral("554 DATA, server response error (actual send) Send");
    case 21: return QStringLiteral("554 DATA, server response error (actual send) Recv");
    // The two negative codes come from jwMailTo itself and cannot be mistaken for an answer of the
    // mail program, since a Unix exit code lies between 0 and 255.
    case -1: return QStringLiteral("mailtoProc wait for start error");
    case -2: return QStringLiteral("mailtoProc wait for finish error");
    default: return QString();
    }
}

QString MailToStatusText(int code, const QString& attachment) {
    if (code == 0) return FormatOkText(GetLangStr(600));
    QString text = MailToResultText(code);
    // The status text is markup, so the path is escaped; otherwise a folder name containing "<"
    // could be read as a tag.
    if (code == -1) text += "<br>" + attachment.toHtmlEscaped();
    return "<h3><font color='red'>" + text + "</font></h3>";
}

RemoteDiagnose::RemoteDiagnose() {
    setWindowTitle(GetLangStr(593));
    setWindowFlags(Qt::WindowCloseButtonHint);
    setFixedSize(650, 350);

    // Creates one labelled input line and stores both widgets in the members passed by reference.
    // The widgets belong to the dialog, and the returned layout is taken over by the column it is
    // added to.
    auto row = [this](QLabel*& lab, QLineEdit*& edit, int textId, int maxLen) {
        lab = new QLabel(GetLangStr(textId), this);
        edit = new QLineEdit(this);
        edit->setFixedWidth(350);
        edit->setMaxLength(maxLen);
        auto* h = new QHBoxLayout;
        h->addWidget(lab);
        h->addWidget(edit);
        h->addStretch();
        return h;
    };
    auto* column = new QVBoxLayout(this);
    column->addLayout(row(m_labInput1, m_editInput1, 594, 100));
    column->addLayout(row(m_labInput2, m_editInput2, 595, 100));
    column->addLayout(row(m_labInput3, m_editInput3, 596, 300));

    m_btnStart = new QPushButton(GetLangStr(597), this);
    m_btnStart->setObjectName("startButton");
    m_btnStart->setFixedSize(150, 40);
    m_btnClose = AddCloseButton(this);
    m_btnClose->setFixedSize(150, 40);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnStart);
    buttons->addStretch();
    buttons->addWidget(m_btnClose);
    column->addLayout(buttons);

    // At least 30 pixels high; a two-line failure (text and package path)
    // makes it taller, and the path can be selected and copied.
    m_statusBar = new QStatusBar(this);
    m_statusBar->setMinimumHeight(30);
    m_statusBar->setSizeGripEnabled(false);
    m_labStatus = new QLabel(this);
    m_labStatus->setWordWrap(true);
    m_labStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusBar->addWidget(m_labStatus, 1);
    column->addWidget(m_statusBar);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, m_nRunTime / 1000);
    m_progressBar->setValue(0);
    m_progressBar->hide();
    column->addWidget(m_progressBar);

    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    m_stopTimer = new QTimer(this);
    m_stopTimer->setSingleShot(true);
    m_progressTimer = new QTimer(this);
    connect(m_btnStart, &QPushButton::clicked, this, &RemoteDiagnose::DealWithStartDiagnose);
    connect(m_startTimer, &QTimer::timeout, this, &RemoteDiagnose::DealWithStart);
    connect(m_stopTimer, &QTimer::timeout, this, &RemoteDiagnose::DealWithStop);
    connect(m_progressTimer, &QTimer::timeout, this, &RemoteDiagnose::UpdateProgress);
    m_btnStart->setFocus();
}

void RemoteDiagnose::DealWithStartDiagnose() {
    const struct { QLineEdit* edit; int textId; } inputs[] = {
        {m_editInput1, 594}, {m_editInput2, 595}, {m_editInput3, 596}};
    for (const auto& in : inputs) {
        if (in.edit->text().isEmpty()) {
            m_labStatus->setText(FormatErrorText(GetLangStr(in.textId) + GetLangStr(599)));
            return;
        }
    }
    // The texts are copied now, so typing into the fields during the run no longer changes the
    // mail.
    m_strInput1 = m_editInput1->text();
    m_strInput2 = m_editInput2->text();
    m_strInput3 = m_editInput3->text();
    m_labStatus->setText(FormatOkText(GetLangStr(598)));
    // The short timer returns control to the event loop first, so the status text can be drawn
    // before DealWithStart begins its work.
    m_startTimer->start(1);
    m_btnStart->setEnabled(false);  // one run per page
}

void RemoteDiagnose::DealWithStart() {
    const char* fn = "RemoteDiagnose::DealWithStart";
    m_progressBar->show();
    // The boards are dropped before the level is raised and scanning starts last, so the
    // reconnecting falls entirely within the detailed logging.
    DisconnectAllBrd();
    g_nDebugLevel = 7;
    DebugLog(LOG_GUI, fn, 6, "  debug level 7 for %d ms", m_nStopAfterMs);
    PubInit();
    m_stopTimer->start(m_nStopAfterMs);
    m_progressTimer->start(1000);
    Pub_StartScan();
    g_gui_nIsScanning = 1;
}

void RemoteDiagnose::UpdateProgress() {
    // One step per 1000 ms tick, up to 40000 / 1000 = 40. The cap is needed because the timer goes
    // on ticking after the run has ended.
    if (m_nProgress < m_nRunTime / 1000) ++m_nProgress;
    m_progressBar->setValue(m_nProgress);
}

void RemoteDiagnose::ClearStatusText() { m_labStatus->clear(); }

void RemoteDiagnose::DealWithStop() {
    const char* fn = "RemoteDiagnose::DealWithStop";
    // the HID reports each board dropped go into the package with the logs
    HID_LogDropCounts();
    // The drop counts are logged before this point and the files closed before packing; in another
    // order the counts could miss the package.
    g_nDebugLevel = 0;
    CloseLogFiles();
    const int result = MakeLogPackage();

    m_strAttachment = QString::fromLocal8Bit(g_szLogPackageDir) + "/debug.zip";
    // With the inputs "A" and "B" and driver version "1.2" the subject becomes "A_B_3.1.2".
    m_strSubject = m_strInput1 + "_" + m_strInput2 + "_" + "3." + QString::fromLocal8Bit(g_szDriverVersion);
    m_strBody = m_strInput3 + "\n" + "OS Information: " + QString::fromLocal8Bit(g_strOSVersion) + "\n" +
                "about.dat content: " + GetAboutData() + "\n" + m_strAttachment +
                (QFileInfo::exists(m_strAttachment) ? "   exists" : "   not exists");
    // A packing failure does not stop the mail: it goes out with the error number in its body, for
    // example -12 when 7z is not installed.
    if (result != 0) m_strBody += "\nMakeLogPackage error!ErrorNo: " + QString::number(result);

    DebugLog(LOG_GUI, fn, 6, "  call jwMailTo:subject:%s, body:%s, attachment:%s", m_strSubject.toUtf8().constData(),
             m_strBody.toUtf8().constData(), m_strAttachment.toUtf8().constData());
    const int code = jwMailTo(m_strSubject, m_strBody, m_strAttachment);
    if (code == 0) DebugLog(LOG_GUI, fn, 6, "  jwMailTo %s OK", g_stCfgDiagnose.email);
    else DebugLog(LOG_GUI, fn, 6, "  jwMailTo %s Error", g_stCfgDiagnose.email);
    m_labStatus->setText(MailToStatusText(code, m_strAttachment));
}

int RemoteDiagnose::jwMailTo(const QString& subject, const QString& body, const QString& attachment) {
    const char* fn = "RemoteDiagnose::jwMailTo";
    DebugLog(LOG_GUI, fn, 6, "  in jwMailto --------------");
    const QString program = QString::fromLocal8Bit(Pub_GetProgramDir()) + "/mailto";
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable()) {
        DebugLog(LOG_GUI, fn, 3, "mail program %s missing or not executable", program.toUtf8().constData());
        return -1;
    }
    const CFGDIAGNOSE& d = g_stCfgDiagnose;
    const QString login = QString::fromUtf8(d.sendemail);
    // The arguments go to the program as a list without a shell, so spaces, quotes and line feeds
    // in the subject or body need no escaping. The order is fixed by the mail program, and the
    // login appears twice, as sender and as login.
    const QStringList args = {QString::fromUtf8(d.email), login, QString::fromUtf8(d.mailserver), subject, body,
                              attachment, login, QStringLiteral("-")};
    QProcess mail;
    mail.setStandardOutputFile(QProcess::nullDevice());
    mail.setStandardErrorFile(QProcess::nullDevice());
    mail.start(program, args);
    if (!mail.waitForStarted(g_nOutsideProgramWaitMs)) {
        DebugLog(LOG_GUI, fn, 3, "mailtoProc.waitForStarted() error");
        return -1;
    }
    // The password only through the pipe, never on the command line.
    QByteArray secret(d.sendpwd, static_cast<int>(strnlen(d.sendpwd, sizeof(d.sendpwd))));
    secret.append('\n');
    mail.write(secret);
    // The line is already queued in QProcess, so overwriting this copy does not change what is
    // sent.
    secret.fill('\0');
    // The channel closes once the queued line is written and gives the program its end of input;
    // without it, a program reading to the end would wait until it is killed.
    mail.closeWriteChannel();
    if (!mail.waitForFinished(g_nOutsideProgramWaitMs)) {
        DebugLog(LOG_GUI, fn, 3, "mailtoProc.waitForFInished() error");
        KillAndReap(mail);
        return -2;
    }
    // After a crash the exit code has no meaning, so it is reported as -2 instead of being looked
    // up as a mail result.
    if (mail.exitStatus() != QProcess::NormalExit) {
        DebugLog(LOG_GUI, fn, 3, "the mail program ended abnormally");
        return -2;
    }
    return mail.exitCode();
}

// A close requested while DealWithStop is packing or mailing is handled only after that slot
// returns, so it cancels a run only during the logging phase.
void RemoteDiagnose::closeEvent(QCloseEvent* e) {
    // A run that has not reached its end packs and mails nothing; the debug
    // level it set stays.
    m_startTimer->stop();
    // The stop timer is active exactly from DealWithStart until DealWithStop, so it tells whether
    // a run is under way.
    if (m_stopTimer->isActive()) {
        m_stopTimer->stop();
        DebugLog(LOG_GUI, "RemoteDiagnose::closeEvent", 6, "  run cancelled");
    }
    g_gui_nRemoteDiagnoseRunning = 0;
    PageCloseEvent(e);
}
