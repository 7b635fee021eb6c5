#pragma once
// The projector windows of an integrated machine: the page that hands one
// model of projector.dat to the machine (SetProjector), the editor that adds,
// changes and deletes models (projectorCodeEdit) and the read-only list of the
// models each entry also serves (projectorSupportList).
//
// projector.dat, one group per model "1".."n" without gaps, keys in this order:
//   Name, CheckBit ("0x00" none, "0x80" odd, "0xC0" even), LenBit, StopBit,
//   Baudrate (decimal), PowerOn, PowerOff, RGBInput, HDMInput, StandbyNormal,
//   StandbySaving, ECONormal, ECOECO, PowerUpCode, CodeTimeLag, supportlist.
// A code is items joined by ":": one or two characters are a hexadecimal byte,
// a longer item is a literal whose characters between the first and the last
// become bytes ('PWR ON'); at most 31 bytes. The reader reads 32 models, cuts a
// name at "/" and keeps 63 bytes of it, so the editor refuses what it could not
// read back as written.
#include "gui/PageFrame.h"
#include "store/ProjectorDat.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QTimer;

extern PROJECTORINFO g_stPjtTable[PROJECTOR_MAX_MODELS];
extern int g_nValidPjtNum;

// Reads projector.dat afresh into the table and sets g_nValidPjtNum; the count.
int ReloadProjectorTable();
// Splits at the separator (empty parts kept), trims every part, joins again.
QString NormalizeCode(const QString& text, QChar separator);
// 0 when the reader takes the code text (":"-separated, normalised) as
// written; -1 for an item of one or two characters that is not hexadecimal,
// a literal character outside 8 bits, or more than 31 bytes.
int CheckProjectorCode(const QString& code);

class SetProjector : public CToolPage<QDialog> {
    Q_OBJECT
public:
    explicit SetProjector(QWidget* parent = nullptr);
    ~SetProjector() override;
    QTimer* PollTimer() const { return m_pPollTimer; }
    QTimer* TimeoutTimer() const { return m_pTimeoutTimer; }

public slots:
    void on_btSupportList_clicked();
    void on_btCustom_clicked();
    void slotCancelBtClicked();
    void slotApplyBtClicked();
    void slotCheckStatus();
    void SlotUpdateProjectorList(int nIndex);
    void SlotSetProjectorTimeout();

protected:
    void keyPressEvent(QKeyEvent* e) override { EscCloseKeyPressEvent(e); }

public:
    QLabel* labelProjectorType = nullptr;
    QComboBox* comboModel = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* btCustom = nullptr;
    QPushButton* btSupportList = nullptr;
    QPushButton* btApply = nullptr;
    QPushButton* btCancel = nullptr;

private:
    QTimer* m_pPollTimer = nullptr;
    QTimer* m_pTimeoutTimer = nullptr;
};

class projectorCodeEdit : public QWidget {
    Q_OBJECT
public:
    explicit projectorCodeEdit(QWidget* parent = nullptr);
    int CheckInput();
    void ClearForm();

public slots:
    void on_pushButtonQuit_clicked();
    void on_pushButtonDelete_clicked();
    void on_pushButtonSave_clicked();
    void on_comboBoxName_currentIndexChanged(int nIndex);

private:
    void FillNames();
    QList<QLineEdit*> CodeEdits() const;

public:
    QLabel* labelNameExits = nullptr;
    QComboBox* comboBoxName = nullptr;
    QLabel* labelBaudrate = nullptr;
    QComboBox* comboBoxBaudrate = nullptr;
    QLabel* labelCheckBit = nullptr;
    QComboBox* comboBoxCheckBit = nullptr;
    QLineEdit* lineEditPowerOn = nullptr;
    QLineEdit* lineEditPowerOff = nullptr;
    QLineEdit* lineEditRGBInput = nullptr;
    QLineEdit* lineEditHDMIInput = nullptr;
    QLineEdit* lineEditStandbyNormal = nullptr;
    QLineEdit* lineEditStandbySaving = nullptr;
    QLineEdit* lineEditECONormal = nullptr;
    QLineEdit* lineEditECOECO = nullptr;
    QLineEdit* lineEditPowerUpCode = nullptr;
    QLineEdit* lineEditCodeTimeLag = nullptr;
    QLabel* labelRedStar = nullptr;
    QLabel* labelRedStar2 = nullptr;
    QLabel* labelStatus = nullptr;
    QPushButton* pushButtonSave = nullptr;
    QPushButton* pushButtonDelete = nullptr;
    QPushButton* pushButtonQuit = nullptr;
};

class projectorSupportList : public QWidget {
    Q_OBJECT
public:
    explicit projectorSupportList(QWidget* parent = nullptr);
    void FillList();

public slots:
    void on_pushButtonExit_clicked();

public:
    QTextBrowser* textBrowserSupportList = nullptr;
    QPushButton* pushButtonExit = nullptr;
};
