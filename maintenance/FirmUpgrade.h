#pragma once
// The burn tool window: burns a standard-module board's application image,
// general and private configuration, or a serial number, with the FW or FU
// burn protocol. One class, four page modes fixed at construction:
//   0 file table (three files chosen by browsing, each with a check box)
//   1 model folders "app/<model>" under the program folder (all three parts,
//     after the check code test)
//   2 serial number of a model
//   3 an update file (application only)
// All device work runs in a MyThread; the window polls the burn functions'
// result variables with timers and never waits on the board.
//
// A general configuration file that is missing or lacks a mandatory key, and
// a private file with more than 253 value lines, stop the burn in red before
// anything is sent. Closing the window during a run lets the thread finish
// its operation; board scanning restarts only once every thread has ended.
#include "gui/PageFrame.h"
#include "maintenance/BurnBlock.h"
#include "maintenance/BurnFiles.h"
#include "maintenance/BurnThread.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class MyThread;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStringListModel;
class QTableWidget;
class QTimer;

class FirmUpgrade : public CToolPage<QWidget> {
    Q_OBJECT
public:
    FirmUpgrade(const QString& title = QString(), int pageMode = 1, QWidget* parent = nullptr);
    ~FirmUpgrade() override;

    void SetBurnProtocol(int protocol);
    // Kept for the launcher of mode 0: the burn tool works on the one board found.
    void SetDeviceIndex(int index);
    // Empties the messages and both serial fields; called before mode 1 is shown.
    void ResetSerialPage();

    // The burn block of a board-information file (listRecord: its record is
    // shown in the message list); the reader's result (0, -1 no file, -2 a
    // mandatory key missing).
    int ReadFileContentConfig(BURNCONFIGBLOCK* pBlock, const QString& path, bool listRecord);
    // Replaces the message list by the record's fields.
    void ShowBoardInfoList(BOARDINFO info, bool withHotkeyZones);

    // Test seam of the file dialogs: (parent, caption, start folder) -> chosen path.
    using FILEDIALOG = std::function<QString(QWidget*, const QString&, const QString&)>;
    static void SetFileDialog(FILEDIALOG fn);

    // What the tests read.
    int PageMode() const { return m_nPageMode; }
    QStringList Messages() const { return m_listMessages; }
    QString TipsText() const;
    QString AppPath() const { return m_strAppFile; }
    QString ConfigPath() const { return m_strConfigFile; }
    QString PrivatePath() const { return m_strPrivateFile; }
    const BURNCONFIGBLOCK& BurnBlock() const { return m_stBurnBlock; }
    const uint8_t* PrivateImage() const { return m_abyPrivateImage; }
    bool SerialOk() const { return m_bSerialOk; }
    // Threads not yet released (running, or ended and not yet collected).
    int ThreadCount() const { return static_cast<int>(m_vThreads.size()); }
    bool ScanRestartPending() const { return m_bRestartScanWhenIdle; }
    QTimer* BurnResultTimer() const { return m_pBurnTimer; }
    QTimer* ProgressTimer() const { return m_pProgressTimer; }
    QTimer* SerialResultTimer() const { return m_pSerialTimer; }
    QTimer* EnableTimer() const { return m_pEnableTimer; }

public slots:
    void SlotAppBtnClicked();
    void SlotConfigBtnClicked();
    void SlotprivateBtnClicked();
    void on_connectButton_clicked();
    void on_burnButton_clicked();
    void SlotBurnManage();
    void SlotEnbleBtnBurn();
    void SlotEnbleBtnCon();
    void SlotEnbleBtnDisCon();
    void SlotBurnSerialStatus();
    void SlotStartWritePkg(int nTotalPkgNum);
    void SlotConnectStatus();
    void SlotDisConnectStatus();
    void on_progressBar_valueChanged(int value);
    void SlotChangedProBarValue();
    void SlotConfigBoxStateChanged(int state);
    void on_serialLineEdit_textChanged(const QString& text);
    void on_serialBox_clicked(bool checked);
    void on_typeComboBox_currentIndexChanged(const QString& model);
    void on_selectUpdateButton_clicked();
    void on_serialTypeComboBox_currentIndexChanged(const QString& model);
    void on_createMD5Button_clicked();
    // A worker thread ended: released, and scanning restarted when the
    // window was closed meanwhile and no other thread runs.
    void SlotThreadFinished();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override { EscCloseKeyPressEvent(e); }

private:
    void BuildForm(const QString& title);
    void AddMessage(const QString& text, bool ok);
    void ClearMessages();
    void LoadBurnFiles(bool listRecord);
    int LoadPrivateImage(const QString& path);
    void FillModelList();
    void FillSerialModelList();
    bool CheckMd5Code();
    void ReadBurnFileDir();
    void SaveBurnFileDir();
    void StartBurn(int bits);
    void StartSerialBurn(const QString& serial);
    MyThread* StartThread(std::unique_ptr<MyThread> thread);
    void QuitThread(MyThread* thread);
    void ReleaseFinishedThreads();
    void SetBusy();
    void ClearSerialFields();
    bool GeneralConfigUsable(int readResult);
    QString Browse(const QString& current);
    void SetRowPath(int row, const QString& path);

    int m_nPageMode;
    int m_nBurnProtocol = 1;
    QMap<int, QString> m_mapErrorText;
    QByteArray m_baApp, m_baConfig, m_baPrivate;
    BURNCONFIGBLOCK m_stBurnBlock;
    uint8_t m_abyPrivateImage[BURN_PRIVATE_IMAGE_LEN];
    int m_nConfigReadResult = -1;   // the reader's result of the loaded general configuration
    int m_nPrivateLines = 0;        // value lines of the loaded private file, or kPrivateTooManyLines
    QStringList m_listMessages;
    QString m_strAppFile, m_strConfigFile, m_strPrivateFile;
    QString m_strModelRoot, m_strUpdateFile;
    char m_szFwVersion[32];
    BOARDINFO m_stBoardInfo;
    QString m_strSerialPrefix;
    bool m_bSerialOk = false;
    QString m_strExpectedSerial;
    QString m_strBurnAppFileName, m_strBurnSerialFileName;
    bool m_bSerialListConnected = false;
    bool m_bRestartScanWhenIdle = false;

    // Threads: owned here until they have ended; the four pointers name the
    // newest of each kind.
    std::vector<std::unique_ptr<MyThread>> m_vThreads;
    MyThread* m_pBurnThread = nullptr;
    MyThread* m_pConnectThread = nullptr;
    MyThread* m_pDisconnectThread = nullptr;
    MyThread* m_pSerialThread = nullptr;

    QTimer* m_pProgressTimer = nullptr;
    QTimer* m_pBurnTimer = nullptr;
    QTimer* m_pConnectTimer = nullptr;
    QTimer* m_pDisconnectTimer = nullptr;
    QTimer* m_pSerialTimer = nullptr;
    QTimer* m_pEnableTimer = nullptr;  // re-enabling after a result (single shot)
    std::function<void()> m_fnEnable;

    // form
    QLabel* titleLabel = nullptr;
    QStackedWidget* mainStackedWidget = nullptr;
    QTableWidget* tableWidget = nullptr;
    QCheckBox* m_apRowCheck[3] = {};
    QPushButton* m_apRowBrowse[3] = {};
    QComboBox* typeComboBox = nullptr;
    QPushButton* createMD5Button = nullptr;
    QComboBox* serialTypeComboBox = nullptr;
    QLineEdit* serialProLineEdit = nullptr;
    QLabel* serialTipsProLabel = nullptr;
    QLineEdit* updatePathLneEdit = nullptr;
    QPushButton* selectUpdateButton = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QLabel* tipsLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QFrame* serialFrame = nullptr;
    QLineEdit* serialLineEdit = nullptr;
    QLabel* serialTipsLabel = nullptr;
    QCheckBox* serialBox = nullptr;
    QListView* listView = nullptr;
    QStringListModel* m_pListModel = nullptr;
    QPushButton* connectButton = nullptr;
    QPushButton* burnButton = nullptr;
};
