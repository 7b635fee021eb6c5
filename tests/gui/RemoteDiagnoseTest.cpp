// Remote diagnosis on Qt's offscreen platform: the log package made by the
// real 7z, the mail program's contract against fake mail programs that record
// their arguments and standard input, the result texts, and the page through
// its states (each state rendered to tests/artifacts/).
#include "store/ConfigAccess.h"
#include "boardservices/ScanControl.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "store/Log.h"
#include "app/MainWindow.h"
#include "gui/PageFactory.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "app/Startup.h"
#include "store/Version.h"
#include "devices/DeviceScan.h"
#include "store/AboutData.h"
#include "maintenance/RemoteDiagnose.h"
#include "pipeline/PipelineSetup.h"
#include "platform/DeviceMonitor.h"
#include "platform/Process.h"
#include "platform/Prompt.h"
#include "platform/Screens.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
const char kPassword[] = "pw-Zq7#x";

bool PumpUntil(const std::function<bool()>& cond, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

void WriteScript(const QString& path, const QString& body) {
    WriteTextFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The entries of a zip archive as 7z lists them, and whether any is encrypted.
QStringList ZipEntries(const QString& zip, bool* pEncrypted) {
    QProcess p;
    p.start("7z", {"l", "-slt", zip});
    p.waitForFinished(20000);
    QStringList names;
    *pEncrypted = false;
    bool inEntries = false;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("----------")) inEntries = true;
        if (!inEntries) continue;
        if (line.startsWith("Path = ")) names << line.mid(7).trimmed();
        if (line.startsWith("Encrypted = +")) *pEncrypted = true;
    }
    names.sort();
    return names;
}

class RemoteDiag : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GetDriverVersion(g_szDriverVersion);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        cfg = QString::fromLocal8Bit(g_szConfigPath);
        prog = env.ProgramDir();
        snprintf(g_stCfgDiagnose.email, sizeof(g_stCfgDiagnose.email), "%s", "service@example.org");
        snprintf(g_stCfgDiagnose.sendemail, sizeof(g_stCfgDiagnose.sendemail), "%s", "boards@example.org");
        snprintf(g_stCfgDiagnose.mailserver, sizeof(g_stCfgDiagnose.mailserver), "%s", "smtp.example.org");
        snprintf(g_stCfgDiagnose.sendpwd, sizeof(g_stCfgDiagnose.sendpwd), "%s", kPassword);
        oldPath = qgetenv("PATH");
        oldSocket = g_nUseSocketWithAPP;
        g_nUseSocketWithAPP = 0;  // no app socket server in these tests
        g_nDeviceScanPeriodMs = 60000;
        g_gui_bPageOpen = 0;
        g_gui_nRemoteDiagnoseRunning = 0;
        g_gui_nIsScanning = 0;
        g_nOutsideProgramWaitMs = 30000;
    }
    void TearDown() override {
        Pub_StopScan();
        CloseLogFiles();
        g_nDebugLevel = 0;
        g_nDeviceScanPeriodMs = 8000;
        g_nUseSocketWithAPP = oldSocket;
        g_nOutsideProgramWaitMs = 30000;
        qputenv("PATH", oldPath);
        g_gui_bPageOpen = 0;
        g_gui_nRemoteDiagnoseRunning = 0;
        g_gui_nIsScanning = 0;
        Gui_SetPageFactory(nullptr);
        g_gui_warningBox.reset();
        g_gui_updateMsgBox.reset();
        g_gui_aboutMsgBox.reset();
        g_gui_versionMsgBox.reset();
    }
    // A mail program that records its arguments (NUL-separated) and its input, then exits with code.
    void FakeMailto(int code) {
        WriteScript(prog + "/mailto", QString("printf '%s\\0' \"$@\" > '%1/mail.args'\ncat > '%1/mail.stdin'\nexit %2\n")
                                          .arg(env.Root())
                                          .arg(code));
    }
    QStringList MailArgs() const {
        QFile f(env.Root() + "/mail.args");
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QByteArray& a : f.readAll().split('\0')) out << QString::fromUtf8(a);
        out.removeLast();  // after the last NUL
        return out;
    }
    // Every file of the test's folders that holds the password, except the mail program's own input record.
    QStringList FilesWithPassword() const {
        QStringList out;
        QDirIterator it(env.Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.endsWith("/mail.stdin") || f.endsWith(".zip")) continue;
            if (ReadTextFile(f).contains(kPassword)) out << f;
        }
        return out;
    }
    void WriteLogs(const QString& dir) {
        QDir().mkpath(dir);
        for (const char* f : {"debug_pub.txt", "debug_com.txt", "debug_gui.txt", "debug_key.txt", "notes.txt"})
            WriteTextFile(dir + "/" + f, QString("log %1\n").arg(f));
    }
    void Grab(QWidget& w, const char* name) {
        QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
        EXPECT_TRUE(w.grab().save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
    }
    CTestEnv env;
    QString cfg, prog;
    QByteArray oldPath;
    int oldSocket = 0;
};
}  // namespace

TEST(MailToResult, TextsAndStatusLines) {
    struct { int code; const char* text; } cases[] = {
        {1, "451 Requested action aborted: local error who am I mailing"},
        {3, "451 Requested action aborted: local error no SMTP/name server/smtp server"},
        {4, "451 Requested action aborted: No MX records ascertained"},
        {7, "451 Requested action aborted: No MX records ascertained"},
        {6, "451 Requested action aborted: socket function error"},
        {8, "554 Transaction failed: server connect error."},
        {12, "554 possibly trying to use AUTH without ESMTP server, ERROR!"},
        {17, "554 Transaction failed"},
        {21, "554 DATA, server response error (actual send) Recv"},
        {-1, "mailtoProc wait for start error"},
        {-2, "mailtoProc wait for finish error"},
        {0, ""}, {22, ""}, {30, ""}, {-3, ""}, {255, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MailToResultText(c.code), QString(c.text)) << c.code;
    EXPECT_EQ(MailToStatusText(30, "/x/debug.zip"), "<h3><font color='red'></font></h3>");
    EXPECT_EQ(MailToStatusText(4, "/x/debug.zip"),
              "<h3><font color='red'>451 Requested action aborted: No MX records ascertained</font></h3>");
    // Nothing was sent: the user is told where the package is.
    EXPECT_EQ(MailToStatusText(-1, "/a&b/debug.zip"),
              "<h3><font color='red'>mailtoProc wait for start error<br>/a&amp;b/debug.zip</font></h3>");
    EXPECT_EQ(MailToStatusText(0, "/x"), FormatOkText(GetLangStr(600)));
}

// The real 7z packs exactly the three main logs, owner-only and unencrypted,
// replacing an older package, without moving touchhub's working directory.
TEST_F(RemoteDiag, PackageHoldsExactlyTheThreeLogs) {
    WriteLogs(cfg);
    WriteTextFile(cfg + "/debug.zip", "an old package");
    const QString cwd = QDir::currentPath();
    ASSERT_EQ(MakeLogPackage(), kLogPackageOk);
    EXPECT_EQ(QString::fromLocal8Bit(g_szLogPackageDir), cfg);
    EXPECT_EQ(QDir::currentPath(), cwd);
    const QString zip = cfg + "/debug.zip";
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(zip).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    bool encrypted = true;
    EXPECT_EQ(ZipEntries(zip, &encrypted), QStringList({"debug_com.txt", "debug_gui.txt", "debug_pub.txt"}));
    EXPECT_FALSE(encrypted);
    // What 7z unpacks is what was logged.
    const QString out = env.Root() + "/unpacked";
    QProcess x;
    x.start("7z", {"x", "-o" + out, zip});
    ASSERT_TRUE(x.waitForFinished(20000));
    EXPECT_EQ(ReadTextFile(out + "/debug_gui.txt"), "log debug_gui.txt\n");
}

// A configuration kept in the program folder packs the program folder's log
// folder; when that is missing the package fails with -4.
TEST_F(RemoteDiag, PortableConfigurationPacksTheProgramLogFolder) {
    g_nDebugLevel = 0;  // a log line would make the log folder
    g_stCfgCommon.portable = 1;
    EXPECT_EQ(MakeLogPackage(), kLogPackageNoFolder);
    EXPECT_EQ(QString::fromLocal8Bit(g_szLogPackageDir), prog + "/log");
    WriteLogs(prog + "/log");
    EXPECT_EQ(MakeLogPackage(), kLogPackageOk);
    bool encrypted = true;
    EXPECT_EQ(ZipEntries(prog + "/log/debug.zip", &encrypted).size(), 3);
    g_stCfgCommon.portable = 0;
}

// No 7z: -12 at once; a 7z that never ends: killed after the wait, -6.
TEST_F(RemoteDiag, PackageFailsWithout7zOrWhen7zHangs) {
    WriteLogs(cfg);
    const QString bin = env.Root() + "/bin";
    QDir().mkpath(bin);
    qputenv("PATH", QFile::encodeName(bin));
    g_nDebugLevel = 6;
    EXPECT_EQ(MakeLogPackage(), kLogPackageNo7z);
    EXPECT_EQ(QString::fromLocal8Bit(g_szLogPackageDir), cfg);  // set before anything fails
    EXPECT_TRUE(ReadTextFile(cfg + "/debug_gui.txt").contains("no 7z program on PATH"));
    WriteScript(bin + "/7z", QString("echo $$ > '%1/7z.pid'\nexec /bin/sleep 30\n").arg(env.Root()));
    g_nOutsideProgramWaitMs = 300;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(MakeLogPackage(), kLogPackageNotFinished);
    EXPECT_LT(t.elapsed(), 10000);
    const int pid = ReadTextFile(env.Root() + "/7z.pid").trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0);  // killed and reaped
}

// The mail program gets seven arguments and "-", the password only on its
// standard input, and its exit code is the result.
TEST_F(RemoteDiag, MailProgramContract) {
    // The password is stored scrambled and read back in clear.
    char scrambled[64];
    ScrambleCfgPassword(kPassword, scrambled, sizeof(scrambled));
    ASSERT_EQ(QString(scrambled).indexOf(kPassword), -1);
    ChangeConfigInfo("DIAGNOSE/sendpwd", QString::fromLatin1(scrambled),
                     QFile::encodeName(cfg + "/serverconfig.dat").constData());
    ASSERT_FALSE(ReadTextFile(cfg + "/serverconfig.dat").contains(kPassword));
    memset(g_stCfgDiagnose.sendpwd, 0, sizeof(g_stCfgDiagnose.sendpwd));
    ASSERT_EQ(Startup_LoadSettings(), 0);
    snprintf(g_stCfgDiagnose.email, sizeof(g_stCfgDiagnose.email), "%s", "service@example.org");
    snprintf(g_stCfgDiagnose.sendemail, sizeof(g_stCfgDiagnose.sendemail), "%s", "boards@example.org");
    snprintf(g_stCfgDiagnose.mailserver, sizeof(g_stCfgDiagnose.mailserver), "%s", "smtp.example.org");
    ASSERT_STREQ(g_stCfgDiagnose.sendpwd, kPassword);

    g_nDebugLevel = 8;
    RemoteDiagnose page;
    for (int code : {0, 7, 21}) {
        FakeMailto(code);
        EXPECT_EQ(page.jwMailTo("subj $(id)", "line 1\nline 2; rm -rf /", "/logs/debug.zip"), code);
    }
    EXPECT_EQ(MailArgs(), QStringList({"service@example.org", "boards@example.org", "smtp.example.org", "subj $(id)",
                                       "line 1\nline 2; rm -rf /", "/logs/debug.zip", "boards@example.org", "-"}));
    EXPECT_EQ(ReadTextFile(env.Root() + "/mail.stdin"), QString(kPassword) + "\n");
    CloseLogFiles();
    EXPECT_TRUE(ReadTextFile(cfg + "/debug_gui.txt").contains("in jwMailto"));
    EXPECT_EQ(FilesWithPassword(), QStringList());
}

// Missing or not executable: -1 at once with a level-3 line naming it; still
// running after the wait: killed, -2; a crash is no success.
TEST_F(RemoteDiag, MailProgramFailures) {
    g_nDebugLevel = 3;
    RemoteDiagnose page;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(page.jwMailTo("s", "b", "a"), -1);
    WriteTextFile(prog + "/mailto", "#!/bin/sh\nexit 0\n");  // not executable
    EXPECT_EQ(page.jwMailTo("s", "b", "a"), -1);
    EXPECT_LT(t.elapsed(), 2000);
    CloseLogFiles();
    EXPECT_EQ(ReadTextFile(cfg + "/debug_gui.txt").count("mail program " + prog + "/mailto missing or not executable"), 2);

    g_nOutsideProgramWaitMs = 300;
    WriteScript(prog + "/mailto", QString("echo $$ > '%1/mail.pid'\nexec sleep 30\n").arg(env.Root()));
    EXPECT_EQ(page.jwMailTo("s", "b", "a"), -2);
    const int pid = ReadTextFile(env.Root() + "/mail.pid").trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0);
    g_nOutsideProgramWaitMs = 30000;
    WriteScript(prog + "/mailto", "kill -SEGV $$\n");
    EXPECT_EQ(page.jwMailTo("s", "b", "a"), -2);
}

// The page: idle, missing input (checked in order), running, cancelled by Esc.
TEST_F(RemoteDiag, PageStatesAndCancelledRun) {
    FakeMailto(0);
    g_nDebugLevel = 0;
    RemoteDiagnose page;
    g_gui_bPageOpen = 1;
    g_gui_nRemoteDiagnoseRunning = 1;
    page.show();
    EXPECT_EQ(page.windowTitle(), GetLangStr(593));
    EXPECT_EQ(page.size(), QSize(650, 350));
    EXPECT_FALSE(page.m_progressBar->isVisible());
    EXPECT_EQ(page.m_progressBar->maximum(), 40);
    EXPECT_EQ(page.m_btnClose->text(), GetLangStr(10));
    EXPECT_EQ(page.m_editInput3->maxLength(), 300);
    Grab(page, "remote-diagnose-idle.png");

    struct { const char* a; const char* b; const char* c; int missing; } inputs[] = {
        {"", "", "", 594}, {"", "x", "y", 594}, {"Ann", "", "y", 595}, {"Ann", "555", "", 596}};
    for (const auto& in : inputs) {
        page.m_editInput1->setText(in.a);
        page.m_editInput2->setText(in.b);
        page.m_editInput3->setText(in.c);
        page.m_btnStart->click();
        EXPECT_EQ(page.m_labStatus->text(), FormatErrorText(GetLangStr(in.missing) + GetLangStr(599))) << in.missing;
        EXPECT_FALSE(page.m_startTimer->isActive());
        EXPECT_TRUE(page.m_btnStart->isEnabled());
    }
    Grab(page, "remote-diagnose-missing-input.png");

    page.m_editInput3->setText("The pen skips");
    page.m_btnStart->click();
    EXPECT_EQ(page.m_labStatus->text(), FormatOkText(GetLangStr(598)));
    EXPECT_FALSE(page.m_btnStart->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return page.m_stopTimer->isActive(); }));
    EXPECT_EQ(page.m_stopTimer->interval(), 40000);
    EXPECT_EQ(page.m_progressTimer->interval(), 1000);
    EXPECT_TRUE(page.m_progressBar->isVisible());
    EXPECT_EQ(g_nDebugLevel.load(), 7);
    EXPECT_EQ(g_gui_nIsScanning, 1);
    EXPECT_EQ(g_com_nDeviceScanStatus.load(), 1);
    for (int i = 0; i < 12; ++i) page.UpdateProgress();
    EXPECT_EQ(page.m_progressBar->value(), 12);
    Grab(page, "remote-diagnose-running.png");
    for (int i = 0; i < 40; ++i) page.UpdateProgress();
    EXPECT_EQ(page.m_progressBar->value(), 40);  // stops at the run's length

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(page.m_editInput1, &esc);
    EXPECT_FALSE(page.isVisible());
    EXPECT_FALSE(page.m_stopTimer->isActive());
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_EQ(g_gui_nRemoteDiagnoseRunning, 0);
    EXPECT_EQ(g_nDebugLevel.load(), 7);  // a cancelled run keeps the detailed log
    EXPECT_FALSE(QFileInfo::exists(cfg + "/debug.zip"));
    EXPECT_FALSE(QFileInfo::exists(env.Root() + "/mail.args"));
}

// Closed in the moment between start and the run: nothing runs at all.
TEST_F(RemoteDiag, CloseBeforeTheRunStartsRunsNothing) {
    g_nDebugLevel = 0;
    RemoteDiagnose page;
    page.show();
    page.m_editInput1->setText("a");
    page.m_editInput2->setText("b");
    page.m_editInput3->setText("c");
    page.m_btnStart->click();
    page.close();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(g_nDebugLevel.load(), 0);
    EXPECT_EQ(g_gui_nIsScanning, 0);
    EXPECT_FALSE(page.m_stopTimer->isActive());
}

// A whole (shortened) run: logs at level 7, level 0 afterwards, the package
// with the three logs, the mail's subject, body and attachment, text 600.
TEST_F(RemoteDiag, CompletedRunSendsThePackage) {
    FakeMailto(0);
    {
        QFile about(cfg + "/about.dat");
        ASSERT_TRUE(about.open(QIODevice::WriteOnly));
        about.write(AboutData_Encode("touchhub 3 about text"));
    }
    g_nDebugLevel = 0;
    RemoteDiagnose page;
    page.SetRunTimeForTest(300);
    page.show();
    page.m_editInput1->setText("Ann");
    page.m_editInput2->setText("555 01");
    page.m_editInput3->setText("The pen skips");
    page.m_btnStart->click();
    ASSERT_TRUE(PumpUntil([&] { return page.m_labStatus->text() != FormatOkText(GetLangStr(598)); }));
    EXPECT_EQ(page.m_labStatus->text(), FormatOkText(GetLangStr(600)));
    EXPECT_EQ(g_nDebugLevel.load(), 0);
    const QString zip = cfg + "/debug.zip";
    EXPECT_EQ(page.m_strAttachment, zip);
    bool encrypted = true;
    EXPECT_EQ(ZipEntries(zip, &encrypted), QStringList({"debug_com.txt", "debug_gui.txt", "debug_pub.txt"}));
    // the packed device log ends with the HID reports the boards dropped
    EXPECT_TRUE(ReadTextFile(cfg + "/debug_com.txt").contains("[HID_LogDropCounts()]no HID report dropped"));
    const QStringList args = MailArgs();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[3], "Ann_555 01_3." + QString::fromLocal8Bit(g_szDriverVersion));
    EXPECT_TRUE(args[4].startsWith("The pen skips\nOS Information: "));
    EXPECT_TRUE(args[4].contains("\nabout.dat content: touchhub 3 about text\n"));
    EXPECT_TRUE(args[4].endsWith("\n" + zip + "   exists"));
    EXPECT_EQ(args[5], zip);
    EXPECT_EQ(args[7], "-");
    EXPECT_EQ(ReadTextFile(env.Root() + "/mail.stdin"), QString(kPassword) + "\n");
    EXPECT_EQ(FilesWithPassword(), QStringList());
    Grab(page, "remote-diagnose-done.png");
}

// A run without 7z and without a mail program: the body names the package
// error, the status line the failure and where the package would be.
TEST_F(RemoteDiag, FailedRunNamesTheErrors) {
    const QString bin = env.Root() + "/bin";
    QDir().mkpath(bin);
    qputenv("PATH", QFile::encodeName(bin));
    RemoteDiagnose page;
    page.SetRunTimeForTest(100);
    page.show();
    page.m_editInput1->setText("Ann");
    page.m_editInput2->setText("555");
    page.m_editInput3->setText("No touch");
    page.m_btnStart->click();
    ASSERT_TRUE(PumpUntil([&] { return page.m_labStatus->text() != FormatOkText(GetLangStr(598)); }));
    EXPECT_TRUE(page.m_strBody.endsWith(cfg + "/debug.zip   not exists\nMakeLogPackage error!ErrorNo: -12"));
    EXPECT_EQ(page.m_labStatus->text(), MailToStatusText(-1, cfg + "/debug.zip"));
    Grab(page, "remote-diagnose-failed.png");

    // A mail program that exits 4 after a package without 7z: the SMTP text.
    FakeMailto(4);
    RemoteDiagnose again;
    again.SetRunTimeForTest(100);
    again.m_editInput1->setText("Ann");
    again.m_editInput2->setText("555");
    again.m_editInput3->setText("No touch");
    again.m_btnStart->click();
    ASSERT_TRUE(PumpUntil([&] { return again.m_labStatus->text() != FormatOkText(GetLangStr(598)); }));
    EXPECT_EQ(again.m_labStatus->text(), MailToStatusText(4, QString()));
    EXPECT_EQ(MailArgs().size(), 8);
}

// The tray launcher creates the page with the production factory and sets both flags.
TEST_F(RemoteDiag, LauncherOpensThePage) {
    CRecordingPrompt prompt;
    CFakeDeviceMonitor monitor;
    CRecordingProcess process;
    CFixedScreens screens{{{0, 0, 1920, 1080}}, 0};
    Plat_SetPrompt(&prompt);
    Plat_SetDeviceMonitor(&monitor);
    Plat_SetProcess(&process);
    Plat_SetScreens(&screens);
    {
        RiduDodizOvor w;
        w.RemoteDiagnoseDialog();
        ASSERT_FALSE(w.remoteDiagnose.isNull());
        EXPECT_EQ(g_gui_bPageOpen, 1);
        EXPECT_EQ(g_gui_nRemoteDiagnoseRunning, 1);
        EXPECT_TRUE(w.remoteDiagnose->isVisible());
        w.remoteDiagnose->m_btnClose->click();
        EXPECT_EQ(g_gui_bPageOpen, 0);
        EXPECT_EQ(g_gui_nRemoteDiagnoseRunning, 0);
    }
    Plat_SetPrompt(nullptr);
    Plat_SetDeviceMonitor(nullptr);
    Plat_SetProcess(nullptr);
    Plat_SetScreens(nullptr);
}
