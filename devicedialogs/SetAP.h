#pragma once
// The Wi-Fi access-point page of an integrated machine: the 2.4 GHz and 5 GHz
// network names and passwords, the access point's address, the PC's local
// address on that network and the NDEF text a phone reads from the NFC reader.
//
// AP/showmenu selects the mode:
//   1  the values live in the access-point module (TCP, boardservices/AccessPoint.h);
//      the page reads them when it opens and applies changes to the module;
//   2  no module: the values are kept in serverconfig.dat (passwords scrambled);
//      the module's address, the NDEF field and the 5 GHz page are hidden.
//
// Pages of the stack: 0 addresses and NDEF, 1 QR code, 2 5 GHz, 3 2.4 GHz (first).
// Every text field of APINFO holds at most 32 bytes and its terminator, so
// longer UTF-8 texts are refused, never cut; an address line that is not a full
// IPv4 address never reaches the record, the file or the NFC reader.
//
// The QR code carries "SSID;password;local address" and, with a 5 GHz SSID,
// ";SSID5G;password5G" (UTF-8, 8-bit mode, level L), drawn with the 4-module
// white quiet zone a scanner needs and scaled to 160 x 155.
#include "gui/PageFrame.h"
#include "store/ServerConfig.h"
#include "settings/IpLine.h"

#include <QDialog>
#include <QImage>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;

// True for a full dotted IPv4 address: four decimal parts 0..255.
bool AP_IsFullIPv4(const QString& text);
// The QR image of a text: the symbol with a 4-module white quiet zone, one
// pixel per module (null image for an empty text or a failed encoding).
QImage AP_QrImage(const QString& text);

class SetAP : public CToolPage<QDialog> {
    Q_OBJECT
public:
    explicit SetAP(QWidget* parent = nullptr);

    // 0 when the form may be used (the seven values are captured), -1 after
    // showing the reason in red.
    int CheckInput();
    void GetValue();
    void FillApParam(APINFO* pAP) const;
    void InitTexts();
    void RequestInternetScript();
    void ShowQrCode(const QString& text);
    void ClearQrCode();
    // The text the QR button encodes, from the edits as they stand.
    QString QrText() const;
    int Mode() const { return m_nMode; }
    QTimer* NfcTimer() const { return m_pNfcTimer; }
    QTimer* ProgressTimer() const { return m_pProgressTimer; }
    const QImage& QrImage() const { return m_cQrImage; }

public slots:
    void on_showPswBox_clicked(bool checked);
    void on_setBtn_clicked();
    void on_lineEditPwd_editingFinished();
    void on_returnButton_clicked();
    void SlotSetToNFCStatus();
    void SlotChangeButtonSkin();
    void on_markButton_clicked();
    void on_lineEditPwd_5G_editingFinished();
    void on_showPswBox_2_clicked(bool checked);
    void slotUpdateProgressBarTimeout();

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;
    void showEvent(QShowEvent* ev) override;
    void keyPressEvent(QKeyEvent* e) override { EscCloseKeyPressEvent(e); }

private:
    void BuildForm();
    void PasswordLeft(QLineEdit* edit);
    void Highlight(QPushButton* button);

public:
    // The form (object names as the page's form names them).
    QWidget* widget = nullptr;
    QPushButton* pushButton_wifi = nullptr;
    QPushButton* pushButton_5G = nullptr;
    QPushButton* pushButton_ip = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QLabel* apIPLabel = nullptr;
    ipLine* apIpEdit = nullptr;
    QLabel* labelIP = nullptr;
    ipLine* iplineEdit = nullptr;
    QLabel* ndefLabel = nullptr;
    QLineEdit* ndefEdit = nullptr;
    QLabel* labelSSID = nullptr;
    QLineEdit* lineEditSSID = nullptr;
    QLabel* labelPwd = nullptr;
    QLineEdit* lineEditPwd = nullptr;
    QCheckBox* showPswBox = nullptr;
    QLabel* labelSSID_5G = nullptr;
    QLineEdit* lineEditSSID_5G = nullptr;
    QLabel* labelPwd_5G = nullptr;
    QLineEdit* lineEditPwd_5G = nullptr;
    QCheckBox* showPswBox_2 = nullptr;
    QLabel* tipsLabel = nullptr;
    QLabel* showPicLabel = nullptr;
    QPushButton* returnButton = nullptr;
    QLabel* labelStatus = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* setBtn = nullptr;
    QPushButton* pushButtonCancel = nullptr;
    QPushButton* markButton = nullptr;

private:
    int m_nMode = 0;
    // The values of the last successful CheckInput.
    QString m_strIP, m_strSSID, m_strPwd, m_strSSID5G, m_strPwd5G, m_strNdef, m_strApIP;
    QImage m_cQrImage;
    QTimer* m_pNfcTimer = nullptr;
    QTimer* m_pProgressTimer = nullptr;
    int m_nProgressTicks = 0;
};
