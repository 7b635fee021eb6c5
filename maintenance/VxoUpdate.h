#pragma once
// The online update: one object per use of the tray's update entry.
//
// ClientUpdate.xml (configuration folder) names the edition (WinOs/OsVersion)
// and the server folder (Updater/UpdateConfigUrl). The flow downloads the
// server's "UpdateConfig.xml" and its signature "UpdateConfig.xml.sig",
// verifies it with the program folder's "Config/update.pub", compares the
// offered Version with the installed one, asks the user, downloads the
// package (MD5 and SHA-256 must match; at most three downloads), extracts it
// into a fresh staging folder, checks it, swaps the files in with a journal
// (see UpdateSwap.h) and replaces the process by the new touchhub.
//
// Every end of the flow (a box, Cancel, No, a time-out) aborts the request
// and stops both timers before the user is told, and clears the page flag:
// nothing acts after the flow has ended. A refused package leaves the old
// program in place and running, and its downloads and staging are removed.
#include "gui/PageFrame.h"
#include "maintenance/UpdateCheck.h"

#include <QDialog>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>
#include <memory>

extern char g_gui_szDownloadTemp[300];
extern QString g_gui_strOsVersion;
extern QString g_szUpdateZipName;
extern QString g_gui_strUpdateVersion;

// The download folder: "VxoTemp" in $XDG_DATA_HOME (0700), else the program
// folder's "Temp". 0, 1 (the fallback) or -1; the buffer holds 300 bytes.
int GetDownLoadTmpPath(char* szBuffer);

class VxoUpdate : public CToolPage<QDialog> {
    Q_OBJECT
public:
    explicit VxoUpdate(QWidget* parent = nullptr);
    ~VxoUpdate() override;

    QString GetOsVersion();
    QString GetUpdateConfigUrl();
    void CheckUpdate_New(const QString& address, const QString& folder, const QString& fileName);
    void Downloadfile_New(const QString& address, const QString& folder, const QString& fileName);
    void StartRequest_New(const QUrl& address);
    // 1 newer on the server, 0 equal, -1 older, -2 no client version, -3 no
    // server version (the verified manifest is read).
    int CompareVersion_New();

    // Where the flow stands (for the page and tests).
    enum { kRunning = 0, kInstalled = 1, kEnded = -1 };
    int FlowState() const { return m_nFlowState; }
    QProgressDialog* ProgressDialog() const { return progressDialog; }
    // Test seam: shorter time-outs for the connect and the stall timers.
    static void SetTimeoutsForTest(int connectMs, int stallMs);

protected:
    // Esc or closing the dialog ends the flow like Cancel (nothing is installed).
    void keyPressEvent(QKeyEvent* e) override { EscCloseKeyPressEvent(e); }
    void closeEvent(QCloseEvent* e) override;

private slots:
    void httpFinished_New();
    void httpReadyRead_New();
    void updateDataReadProgress_New(qint64 bytesRead, qint64 totalBytes);
    void handleTimeOut();
    void handleConnectTimeOut();

private:
    enum Stage { kStageNone, kStageManifest, kStageSignature, kStagePackage };
    void StartDownload(const QUrl& address, const QString& path, Stage stage);
    // Ends the flow: request aborted, timers stopped, partial download gone,
    // the box shown (text id, or none for 0), the page flag cleared.
    void EndFlow(int textId, const QString& extra = QString(), bool removeDownloads = false);
    void MissingValueBox(const char* szLog);
    void AfterManifest();
    void AfterSignature();
    void AskAndDownload();
    void PackageCheck();
    void Install();
    QString DownloadPath(const QString& name) const;

    QUrl requestUrl;
    std::unique_ptr<QFile> file;
    QNetworkAccessManager* networkManager = nullptr;
    QPointer<QNetworkReply> reply;
    QProgressDialog* progressDialog = nullptr;
    unsigned char configStage = 0;
    unsigned char packageStage = 0;
    unsigned char canceled = 0;
    int md5Failures = 0;
    QTimer* timeout = nullptr;
    QTimer* connectTimeOut = nullptr;

    Stage m_eStage = kStageNone;
    int m_nFlowState = kRunning;
    QString m_strConfigUrl;
    QByteArray m_baManifest;  // verified bytes; nothing else of the manifest is read
    UpdateOffer m_offer;
};
