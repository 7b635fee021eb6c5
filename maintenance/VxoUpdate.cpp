/*
 * Downloads, verifies and installs a new program version as a chain of asynchronous steps that the
 * constructor starts. Finished requests arrive in httpFinished_New, where m_eStage picks the next
 * step: manifest, signature, version comparison and question, package check, install. reply, file
 * and m_eStage describe the one transfer in progress, and StartDownload sets them up for each
 * stage. EndFlow is the common way out: it moves m_nFlowState away from kRunning once, and the
 * network and timer slots test that state first. The flow can also end while a message box is
 * open, so code that continues after a box tests the state again.
 */
#include "maintenance/VxoUpdate.h"
#include "boardservices/ScanControl.h"

#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "store/Log.h"
#include "gui/PageGlobals.h"
#include "gui/PageFrame.h"
#include "pipeline/GuiState.h"
#include "maintenance/UpdateSwap.h"
#include "store/XmlFiles.h"
#include "pipeline/PipelineSetup.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QIcon>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QScreen>
#include <QStandardPaths>
#include <QUuid>
#include <cstring>
#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro and Clang through __has_feature; either way the
// constructor can then use the leak checker's interface.
#define VXOUPDATE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VXOUPDATE_LSAN 1
#endif
#endif
#ifdef VXOUPDATE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

// Folder of the downloads in the local 8-bit encoding, without a trailing slash. The size must
// match the 300 that GetDownLoadTmpPath passes to snprintf. While the first byte is zero, EndFlow
// removes no downloads.
char g_gui_szDownloadTemp[300] = {0};
QString g_gui_strOsVersion;
QString g_szUpdateZipName;
QString g_gui_strUpdateVersion;

namespace {
// Longest wait in milliseconds from sending a request to its first data.
int g_nConnectMs = 5000;
// Longest pause in milliseconds between two notifications of a transfer that has begun.
int g_nStallMs = 60000;
// The refusal text: the package was not installed, the old version stays.
constexpr int kTextNotInstalled = 417;
// The update is not set up (no publisher key in the program folder).
constexpr int kTextNotSetUp = 418;

// The temporary lives to the end of the full expression, so constData() of the result may be
// passed to a log call but must not be kept in a pointer.
QByteArray Enc(const QString& s) { return s.toUtf8(); }

QString ConfigDir() { return QString::fromLocal8Bit(g_szConfigPath); }
QString ProgramDir() { return QString::fromLocal8Bit(Pub_GetProgramDir()); }

// An information box: title text 400, the text, OK.
void InfoBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Information, GetLangStr(400), text, QMessageBox::Ok, parent);
    Plat_ExecBox(box);
}
}  // namespace

// Tries the user's data folder first and the program folder second. Both times the final isDir
// test decides, not the result of mkdir, because mkdir also fails when the folder already exists.
int GetDownLoadTmpPath(char* szBuffer) {
    const char* fn = "GetDownLoadTmpPath";
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString dir = data + "/VxoTemp";
    if (!data.isEmpty()) {
        QDir().mkpath(data);
        // mkpath made only the parent. The folder itself is made with mkdir so that it has mode
        // 0700 from the start; the chmod after it covers a folder that already existed with a
        // wider mode.
        mkdir(QFile::encodeName(dir).constData(), 0700);
        chmod(QFile::encodeName(dir).constData(), 0700);
    }
    if (!data.isEmpty() && QFileInfo(dir).isDir()) {
        snprintf(szBuffer, 300, "%s", QFile::encodeName(dir).constData());
        DebugLog(LOG_GUI, fn, 6, "%s exists", szBuffer);
        return 0;
    }
    DebugLog(LOG_GUI, fn, 6, "%s not exist ", QFile::encodeName(dir).constData());
    snprintf(szBuffer, 300, "%s%s", Pub_GetProgramDir(), "/Temp");
    mkdir(szBuffer, 0700);
    if (QFileInfo(QString::fromLocal8Bit(szBuffer)).isDir()) return 1;
    DebugLog(LOG_GUI, fn, 3, "mkdir(%s)  error!!", szBuffer);
    return -1;
}

// The values belong to the whole process and are read each time a timer starts. They must be set
// before an object is constructed to cover its first request, which the constructor already sends.
void VxoUpdate::SetTimeoutsForTest(int connectMs, int stallMs) {
    g_nConnectMs = connectMs;
    g_nStallMs = stallMs;
}

// Builds the dialog and timers, then tests the preconditions one after the other. The first one
// that fails ends the flow and returns, which leaves an object that exists but has FlowState()
// kEnded. If all hold, the manifest request is started here and its results arrive later through
// the event loop.
VxoUpdate::VxoUpdate(QWidget* parent) : CToolPage<QDialog>(parent) {
    const char* fn = "VxoUpdate::VxoUpdate";
    progressDialog = new QProgressDialog(this);
    // By default the progress dialog resets and hides itself at its maximum. Here one dialog
    // serves several downloads in a row, so reaching the maximum must not close it.
    progressDialog->setAutoClose(false);
    progressDialog->setAutoReset(false);
    progressDialog->setMinimumDuration(0);
    progressDialog->hide();
    timeout = new QTimer(this);
    timeout->setSingleShot(true);
    connectTimeOut = new QTimer(this);
    connectTimeOut->setSingleShot(true);
    {
#ifdef VXOUPDATE_LSAN
        // The first network access manager of a process starts Qt's bearer
        // management: a daemon thread, and in the connman plugin a D-Bus
        // thread, that Qt does not always delete at exit (it depends on
        // whether they have ended by then). Not ours to free: the leak check
        // leaves what is allocated here alone.
        __lsan::ScopedDisabler qtBearerThreads;
#endif
        networkManager = new QNetworkAccessManager(this);
    }
    // Redirects are not followed by Qt: httpFinished_New has to see the target to test it and ask
    // the user.
    networkManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(progressDialog, &QProgressDialog::canceled, this, [this]() {
        // Cancel ends the flow at once: nothing is installed afterwards.
        canceled = 1;
        DebugLog(LOG_GUI, "VxoUpdate", 6, "user cancel the auto  update");
        EndFlow(411, QString(), true);
    });

    // The call also fills g_gui_strOsVersion, the key under which CompareVersion_New and
    // Update_ParseOffer look up this edition in the manifest, so it has to come before them.
    if (GetOsVersion().isEmpty()) {
        MissingValueBox("The value of OsVersion in ClientUpdate.xml is Null");
        return;
    }
    m_strConfigUrl = GetUpdateConfigUrl();
    if (m_strConfigUrl.isEmpty()) {
        MissingValueBox("The value of UpdateConfigUrl  in ClientUpdate.xml is Null");
        return;
    }
    if (!Update_IsHttpUrl(m_strConfigUrl)) {
        MissingValueBox("The value of UpdateConfigUrl  in ClientUpdate.xml is not an http or https address");
        return;
    }
    // Only the presence of the key file is tested here, so that a program without one stops before
    // any network traffic; the key is used in AfterSignature.
    if (!QFileInfo::exists(Update_KeyPath())) {
        DebugLog(LOG_GUI, fn, 3, "no update key %s: the update is not set up", Enc(Update_KeyPath()).constData());
        EndFlow(kTextNotSetUp);
        return;
    }
    // An empty text means that nothing stands against an installation. Asking now saves the user a
    // download that could not be installed.
    const QString refusal = Update_InstallRefusal(ProgramDir(), ConfigDir());
    if (!refusal.isEmpty()) {
        DebugLog(LOG_GUI, fn, 3, "no update: %s", Enc(refusal).constData());
        EndFlow(kTextNotInstalled);
        return;
    }
    connect(timeout, &QTimer::timeout, this, &VxoUpdate::handleTimeOut);
    connect(connectTimeOut, &QTimer::timeout, this, &VxoUpdate::handleConnectTimeOut);
    memset(g_gui_szDownloadTemp, 0, sizeof(g_gui_szDownloadTemp));
    // The result is only logged. After -1 the flow still goes on: CheckUpdate_New tries to make
    // the folder again, and StartDownload reports a file that cannot be opened.
    const int nRet = GetDownLoadTmpPath(g_gui_szDownloadTemp);
    DebugLog(LOG_GUI, fn, 6, "nRet == %d, g_gui_szDownloadTemp == %s", nRet, g_gui_szDownloadTemp);
    CheckUpdate_New(m_strConfigUrl + "/UpdateConfig.xml", QString::fromLocal8Bit(g_gui_szDownloadTemp),
                    QStringLiteral("/UpdateConfig.xml"));
}

// The signals are cut before the abort because abort() emits finished, which would otherwise call
// a slot of an object that is being destroyed.
VxoUpdate::~VxoUpdate() {
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
}

// Closing in the middle of a download counts as a cancel. If the flow has already ended, EndFlow
// returns at once and only the page's own close handling runs.
void VxoUpdate::closeEvent(QCloseEvent* e) {
    EndFlow(0, QString(), true);
    PageCloseEvent(e);
}

QString VxoUpdate::GetOsVersion() {
    XmlFiles xml(ConfigDir() + "/" + kszClientUpdateXml);
    g_gui_strOsVersion = xml.GetValue(QStringLiteral("WinOs"), QStringLiteral("OsVersion")).trimmed();
    return g_gui_strOsVersion;
}

// Trailing slashes are cut because the callers append "/UpdateConfig.xml" themselves: a value
// ending in "updates//" is returned ending in "updates".
QString VxoUpdate::GetUpdateConfigUrl() {
    XmlFiles xml(ConfigDir() + "/" + kszClientUpdateXml);
    QString url = xml.GetValue(QStringLiteral("Updater"), QStringLiteral("UpdateConfigUrl")).trimmed();
    while (url.endsWith('/')) url.chop(1);
    return url;
}

QString VxoUpdate::DownloadPath(const QString& name) const {
    return QString::fromLocal8Bit(g_gui_szDownloadTemp) + "/" + name;
}

// Ends the flow before showing its own box, so no timer or reply acts while the box is open.
// EndFlow gets 0 to keep it from showing a second box, and the button chosen here has no effect.
void VxoUpdate::MissingValueBox(const char* szLog) {
    DebugLog(LOG_GUI, "VxoUpdate", 6, "%s", szLog);
    EndFlow(0);
    QMessageBox box(QMessageBox::Warning, GetLangStr(400), GetLangStr(403), QMessageBox::Ok | QMessageBox::Cancel);
    box.setInformativeText(GetLangStr(404));
    box.setDefaultButton(QMessageBox::Cancel);
    Plat_ExecBox(box);
}

// The first call wins and later ones return at once, so slots, the close event and the cancel
// handler may call it without knowing whether another end came first.
void VxoUpdate::EndFlow(int textId, const QString& extra, bool removeDownloads) {
    if (m_nFlowState != kRunning) return;
    // Set before anything else: the steps below, above all the box, can lead to another call,
    // which must find the flow ended.
    m_nFlowState = kEnded;
    timeout->stop();
    connectTimeOut->stop();
    if (reply) {
        // Disconnected first, so that the finished signal of abort() does not reach
        // httpFinished_New. deleteLater is needed because this may run inside a slot called by the
        // same reply.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }
    if (file) {
        file->close();
        if (m_eStage != kStageNone) file->remove();  // a partial download
        file.reset();
    }
    progressDialog->hide();
    if (removeDownloads && g_gui_szDownloadTemp[0]) {
        for (const QString& n : {QStringLiteral("UpdateConfig.xml"), QStringLiteral("UpdateConfig.xml.sig")})
            QFile::remove(DownloadPath(n));
        // The name comes from the manifest and becomes part of a path, so it must pass the
        // plain-name test before a file is deleted by it.
        if (Update_IsPlainFileName(m_offer.name)) QFile::remove(DownloadPath(m_offer.name));
    }
    if (textId > 0) InfoBox(this, GetLangStr(textId) + extra);
    // Cleared after the box has closed, so the page still counts as open while the user reads the
    // text.
    g_gui_bPageOpen = 0;
}

// Common start of the three stages. It sets the fields that the slots read and opens the target
// truncated, so that bytes of an earlier attempt do not remain, before the request goes out.
void VxoUpdate::StartDownload(const QUrl& address, const QString& path, Stage stage) {
    requestUrl = address;
    m_eStage = stage;
    file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString err = file->errorString();
        DebugLog(LOG_GUI, "VxoUpdate::Downloadfile_New", 3, "Unable to save the file %s: %s", Enc(path).constData(),
                 Enc(err).constData());
        file.reset();
        m_eStage = kStageNone;
        // Tests the parameter because m_eStage is already reset. For the manifest the user sees
        // the path and the system's error text, with the flow ended before that box; the other
        // stages use the numbered text.
        if (stage == kStageManifest) {
            EndFlow(0);
            InfoBox(this, QStringLiteral("Unable to save the file %1: %2.").arg(path, err));
        } else {
            EndFlow(413);
        }
        return;
    }
    progressDialog->setWindowTitle(GetLangStr(400));
    progressDialog->setLabelText(GetLangStr(414) + QFileInfo(path).fileName());
    progressDialog->setValue(0);
    StartRequest_New(requestUrl);
}

// First network step. folder and fileName are joined as they are, so fileName must bring its
// leading slash; the same holds for Downloadfile_New.
void VxoUpdate::CheckUpdate_New(const QString& address, const QString& folder, const QString& fileName) {
    if (!QFileInfo(folder).isDir()) {
        const bool ok = QDir().mkpath(folder);
        DebugLog(LOG_GUI, "VxoUpdate::CheckUpdate_New", 6, ok ? "mkdir: %s OK" : "mkdir: %s failed",
                 Enc(folder).constData());
    }
    if (QScreen* s = QApplication::primaryScreen()) move(s->geometry().center());
    configStage = 1;
    StartDownload(QUrl(address), folder + fileName, kStageManifest);
}

// Used for the first try of the package and again by PackageCheck after a digest mismatch.
void VxoUpdate::Downloadfile_New(const QString& address, const QString& folder, const QString& fileName) {
    StartDownload(QUrl(address), folder + fileName, kStagePackage);
}

// Sends one request whose body goes into the already opened file. It is called for a new stage and
// also for a confirmed redirect, where the stage stays as it was.
void VxoUpdate::StartRequest_New(const QUrl& address) {
    const char* fn = "VxoUpdate::StartRequest_New";
    QNetworkRequest req(address);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply = networkManager->get(req);
    connect(reply, &QNetworkReply::finished, this, &VxoUpdate::httpFinished_New);
    connect(reply, &QNetworkReply::readyRead, this, &VxoUpdate::httpReadyRead_New);
    connect(reply, &QNetworkReply::downloadProgress, this, &VxoUpdate::updateDataReadProgress_New);
    if (reply->error() == QNetworkReply::UnknownNetworkError) {
        EndFlow(406);
        return;
    }
    DebugLog(LOG_GUI, fn, 6, "connectTimeOut->start(%d)", g_nConnectMs);
    // The first data, the end of the request or EndFlow stops this timer. It therefore limits the
    // wait for the server's first bytes, not just the time to connect.
    connectTimeOut->start(g_nConnectMs);
    progressDialog->show();
}

// Moves the received bytes to the file as they arrive, so that a large package is not collected in
// memory.
void VxoUpdate::httpReadyRead_New() {
    if (m_nFlowState != kRunning || !reply) return;
    connectTimeOut->stop();
    timeout->start(g_nStallMs);  // data arrived: the stall timer starts again
    if (!file) return;
    const QByteArray data = reply->readAll();
    // The manifest and its signature are small: more is refused, not stored.
    const qint64 limit = m_eStage == kStagePackage ? (qint64(4) << 30) : kUpdateManifestMax;
    // Tested before writing, so the block that would cross the limit is not stored. For a package
    // the limit is 4294967296 bytes: with 4294967000 stored, a block of 400 ends the flow, while a
    // block of 296 still fits exactly.
    if (file->size() + data.size() > limit) {
        DebugLog(LOG_GUI, "VxoUpdate::httpReadyRead_New", 3, "download over %lld bytes refused",
                 static_cast<long long>(limit));
        EndFlow(408, QString(), true);
        return;
    }
    file->write(data);
    // Qt holds back progress signals for a while; the dialog follows the data.
    const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    // The dialog counts in int, so larger sizes are cut to INT_MAX: a package of 3000000000 bytes
    // shows as complete once 2147483647 have arrived. Without a Content-Length the maximum stays
    // as it is.
    if (total > 0) progressDialog->setMaximum(static_cast<int>(qMin<qint64>(total, INT_MAX)));
    progressDialog->setValue(static_cast<int>(qMin<qint64>(file->size(), INT_MAX)));
}

void VxoUpdate::updateDataReadProgress_New(qint64 bytesRead, qint64 totalBytes) {
    if (m_nFlowState != kRunning) return;
    // Every notification restarts the stall timer.
    timeout->start(g_nStallMs);
    // Qt reports -1 when the total is unknown. A maximum of 0 then turns the bar into a busy
    // indicator, since its minimum is 0 too.
    progressDialog->setMaximum(totalBytes > 0 ? static_cast<int>(qMin<qint64>(totalBytes, INT_MAX)) : 0);
    progressDialog->setValue(static_cast<int>(qMin<qint64>(bytesRead, INT_MAX)));
}

// Reached when neither data nor progress came for g_nStallMs after the last notification.
void VxoUpdate::handleTimeOut() {
    if (m_nFlowState != kRunning) return;
    DebugLog(LOG_GUI, "VxoUpdate::handleTimeOut", 6, "handleTimeOut");
    EndFlow(415, QString(), true);
}

// Reached when a request brought no data within g_nConnectMs.
void VxoUpdate::handleConnectTimeOut() {
    if (m_nFlowState != kRunning) return;
    DebugLog(LOG_GUI, "VxoUpdate::handleConnectTimeOut", 6, "handleConnectTimeOut");
    EndFlow(416, QString(), true);
}

// Runs for success, failure and redirect alike and sorts them in this order: error, redirect, next
// stage. The comparison with sender() drops a late signal from a reply that has since been
// replaced.
void VxoUpdate::httpFinished_New() {
    const char* fn = "VxoUpdate::httpFinished_New";
    if (m_nFlowState != kRunning || !reply || sender() != reply) return;
    timeout->stop();
    connectTimeOut->stop();
    progressDialog->hide();
    if (file) {
        // Takes over what is left in the reply after the last readyRead. The file must be flushed
        // and closed here because the next step reads it again by its path.
        file->write(reply->readAll());
        file->flush();
        file->close();
    }
    if (reply->error() != QNetworkReply::NoError) {
        const bool refused = reply->error() == QNetworkReply::ConnectionRefusedError;
        if (refused)
            DebugLog(LOG_GUI, fn, 6, "QNetworkReply::ConnectionRefusedError == reply->error()");
        else
            DebugLog(LOG_GUI, fn, 6,
                     "Download failed:%s\n Please check your Internet setting or contact your system administrator.",
                     Enc(reply->errorString()).constData());
        EndFlow(refused ? 407 : 408, QString(), true);
        return;
    }
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!target.isNull()) {
        // The target may be relative to the address just requested: "/new/UpdateConfig.xml" keeps
        // scheme and host of requestUrl and replaces its path.
        const QUrl next = requestUrl.resolved(target.toUrl());
        if (!Update_IsHttpUrl(next.toString())) {
            DebugLog(LOG_GUI, fn, 3, "redirect to %s refused", Enc(next.toString()).constData());
            EndFlow(408, QString(), true);
            return;
        }
        QMessageBox box(QMessageBox::Question, GetLangStr(400), GetLangStr(409) + next.toString() + "?",
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        // Cancelling or closing while the question is open runs EndFlow, which sets reply to null.
        // The state must therefore be tested before reply is used below.
        if (Plat_ExecBox(box) == QMessageBox::Yes && m_nFlowState == kRunning) {
            reply->deleteLater();
            reply = nullptr;
            requestUrl = next;
            // Opened again with Truncate to drop the body of the redirect answer, which was
            // written above. m_eStage is unchanged, so the new reply continues the same stage.
            if (file && file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                StartRequest_New(requestUrl);
                return;
            }
        }
        // Answered No: a redirect is not the file asked for.
        EndFlow(408, QString(), true);
        return;
    }
    // The finished reply and file are let go before the next step, because that step stores new
    // ones in the same members. deleteLater is used since this slot was called by the reply
    // itself.
    reply->deleteLater();
    reply = nullptr;
    file.reset();
    // Copied and cleared before the dispatch: the functions below set m_eStage again through
    // StartDownload, and clearing it afterwards would wipe out the new stage.
    const Stage stage = m_eStage;
    m_eStage = kStageNone;
    if (stage == kStageManifest) {
        AfterManifest();
    } else if (stage == kStageSignature) {
        AfterSignature();
    } else if (stage == kStagePackage) {
        packageStage = 0;
        PackageCheck();
    }
}

void VxoUpdate::AfterManifest() {
    // The signature is fetched before anything of the manifest is read.
    StartDownload(QUrl(m_strConfigUrl + "/UpdateConfig.xml.sig"), DownloadPath("UpdateConfig.xml.sig"),
                  kStageSignature);
}

void VxoUpdate::AfterSignature() {
    const char* fn = "VxoUpdate::AfterSignature";
    configStage = 0;
    // The checked bytes are handed over in m_baManifest, and the later steps read them from there.
    // A change of the file on disk after the check thus has no effect on the offer.
    const int sig = Update_VerifyManifestFiles(DownloadPath("UpdateConfig.xml"), DownloadPath("UpdateConfig.xml.sig"),
                                               Update_KeyPath(), &m_baManifest);
    if (sig != kUpdSigOk) {
        DebugLog(LOG_GUI, fn, 3, "UpdateConfig.xml refused: signature check %d", sig);
        EndFlow(kTextNotInstalled, QString(), true);
        return;
    }
    // Only 1 leads on to the offer. For -2 and -3 MissingValueBox has already told the user and
    // ended the flow, so those branches just log.
    const int cmp = CompareVersion_New();
    if (cmp == 1) {
        const int r = Update_ParseOffer(m_baManifest, g_gui_strOsVersion, &m_offer);
        if (r != kUpdOfferOk) {
            DebugLog(LOG_GUI, fn, 3, "UpdateConfig.xml refused: %s", Update_OfferErrorText(r));
            EndFlow(kTextNotInstalled, QString(), true);
            return;
        }
        AskAndDownload();
    } else if (cmp == 0 || cmp == -1) {
        EndFlow(412, QString(), true);
    } else if (cmp == -2) {
        DebugLog(LOG_GUI, fn, 6, "The value of Version from ClientUpdate.xml  is NULL!");
    } else {
        DebugLog(LOG_GUI, fn, 6, "The value of Version from UpdateConfig.xml  is NULL!");
    }
}

// Reads the installed version from disk and the offered one from the verified bytes. An empty
// value on either side shows a box and ends the flow, so a call is more than a plain comparison.
int VxoUpdate::CompareVersion_New() {
    const char* fn = "VxoUpdate::CompareVersion_New";
    const QString local = ConfigDir() + "/" + kszClientUpdateXml;
    DebugLog(LOG_GUI, fn, 6, "localXmlFile == %s", Enc(local).constData());
    const QString client = XmlFiles(local).GetValue(QStringLiteral("Updater"), QStringLiteral("Version")).trimmed();
    if (client.isEmpty()) {
        MissingValueBox("The value of Version in ClientUpdate.xml is Null");
        return -2;
    }
    const QString server =
        XmlFiles(m_baManifest, QStringLiteral("UpdateConfig.xml")).GetValue(g_gui_strOsVersion, "Version").trimmed();
    if (server.isEmpty()) {
        MissingValueBox("The value of Version in UpdateConfig.xml is Null");
        return -3;
    }
    DebugLog(LOG_GUI, fn, 6, "serversion == %s", Enc(server).constData());
    DebugLog(LOG_GUI, fn, 6, "clientversion == %s", Enc(client).constData());
    return Update_CompareVersions(server, client);
}

void VxoUpdate::AskAndDownload() {
    // A box supplied in g_gui_updateMsgBox is used if there is one, otherwise a local one that is
    // destroyed on return. Texts and buttons are set in both cases, so nothing from an earlier use
    // shows.
    QMessageBox* box = g_gui_updateMsgBox.get();
    std::unique_ptr<QMessageBox> own;
    if (!box) {
        own = std::make_unique<QMessageBox>(this);
        box = own.get();
    }
    box->setWindowIcon(QIcon(QStringLiteral(":/images/iconerror.png")));
    box->setWindowTitle(GetLangStr(400));
    box->setText(GetLangStr(401) + m_offer.version);
    box->setInformativeText(GetLangStr(402));
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
    if (box->isVisible()) return;
    const int answer = Plat_ExecBox(*box);
    if (m_nFlowState != kRunning) return;
    if (answer != QMessageBox::Yes) {
        EndFlow(0, QString(), true);
        return;
    }
    g_szUpdateZipName = m_offer.name;
    DebugLog(LOG_GUI, "VxoUpdate", 6, "fileurl == %s", Enc(m_offer.url).constData());
    packageStage = 1;
    Downloadfile_New(m_offer.url + "/" + m_offer.name, QString::fromLocal8Bit(g_gui_szDownloadTemp),
                     "/" + m_offer.name);
}

// Accepts the package when both digests match; 0 from each helper means equal. Anything else
// deletes the file, so that a rejected package does not stay in the download folder.
void VxoUpdate::PackageCheck() {
    const char* fn = "VxoUpdate::PackageCheck";
    const QString path = DownloadPath(m_offer.name);
    if (FileMd5(path, m_offer.md5) == 0 && FileSha256(path, m_offer.sha256) == 0) {
        DebugLog(LOG_GUI, fn, 6, "md5  compare sucess");
        Install();
        return;
    }
    QFile::remove(path);
    // Counts over the whole life of the object: failures 1 and 2 tell the user and download again,
    // failure 3 ends the flow with text 410.
    if (++md5Failures >= 3) {
        DebugLog(LOG_GUI, fn, 6, "Download Error for more than two times, maybe the md5 and the file are not match");
        EndFlow(410, QString(), true);
        return;
    }
    InfoBox(this, GetLangStr(411));
    if (m_nFlowState != kRunning) return;
    packageStage = 1;
    Downloadfile_New(m_offer.url + "/" + m_offer.name, QString::fromLocal8Bit(g_gui_szDownloadTemp),
                     "/" + m_offer.name);
}

// Extraction, version check and preparation come before the swap, so a failure there is handled by
// deleting the two work folders. Starting the new program comes last, because on success the
// process image is replaced and no later line runs.
void VxoUpdate::Install() {
    const char* fn = "ReplaceFile_Window";
    const QString download = QString::fromLocal8Bit(g_gui_szDownloadTemp);
    // A new random name for each attempt keeps leftovers of an interrupted one from mixing with
    // the files of this package.
    const QString staging = download + "/staging-" + QUuid::createUuid().toString(QUuid::Id128);
    const QString work = staging + "-edited";
    // Returns nothing, so that a failing step can clean up and leave with one return statement.
    // Removing a folder that was not created yet does no harm.
    auto refuse = [&](const char* why) {
        DebugLog(LOG_GUI, fn, 3, "update not installed: %s", why);
        QDir(staging).removeRecursively();
        QDir(work).removeRecursively();
        EndFlow(kTextNotInstalled, QString(), true);
    };
    DebugLog(LOG_GUI, fn, 6, "g_szUpdateZipName == %s", Enc(g_szUpdateZipName).constData());
    if (Update_ExtractToStaging(DownloadPath(m_offer.name), staging) != 0) return refuse("package not extracted");
    // The version inside the extracted package must be the one the signed manifest offered; this
    // ties the content to what the user agreed to.
    if (Update_CheckStagedVersion(staging, m_offer.version) != 0) return refuse("package version differs");
    std::vector<UpdateSwapItem> items;
    if (Update_BuildInstallItems(staging, work, ProgramDir(), ConfigDir(), m_offer.version, m_offer.lastUpdateTime,
                                 &items) != 0)
        return refuse("files cannot be prepared");
    CUpdateSwap swap(ProgramDir(), items);
    if (swap.Run() != 0) return refuse("swap failed, the old files are back");
    g_gui_strUpdateVersion = m_offer.version;
    // The clean-up has to happen before the exec, since a successful one does not come back.
    QDir(staging).removeRecursively();
    QDir(work).removeRecursively();
    for (const QString& n : {m_offer.name, QStringLiteral("UpdateConfig.xml"), QStringLiteral("UpdateConfig.xml.sig")})
        QFile::remove(DownloadPath(n));

    DebugLog(LOG_GUI, fn, 6, "Will run touchhub which is get by autoupdate(call execv)");
    // Remembered so that scanning is taken up again below only if it was running before.
    const bool wasScanning = g_gui_nIsScanning == 1;
    if (wasScanning) {
        Pub_StopScan();
        g_gui_nIsScanning = 0;
    }
    // Log files and run lock are given up before the exec: the new touchhub takes this program's
    // place and has to find the lock free.
    CloseLogFiles();
    ReleaseAppRunLock();
    const int err = Update_ExecProgram(ProgramDir() + "/touchhub");
    if (err == 0) {  // only a test's exec seam returns
        m_nFlowState = kInstalled;
        g_gui_bPageOpen = 0;
        return;
    }
    // The new program could not be started: the old one goes on.
    check_app_run();
    DebugLog(LOG_GUI, fn, 3, "execv function errno:%d", err);
    // The exec failed, so this process carries on and the swapped files are taken back to match
    // it. Scanning starts again after that, and the user is told last.
    swap.Undo();
    if (wasScanning) {
        Pub_StartScan();
        g_gui_nIsScanning = 1;
    }
    // No removal of downloads is asked for, because they were deleted after the swap.
    EndFlow(kTextNotInstalled);
}
