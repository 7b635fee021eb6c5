#pragma once
// The board-information burn dialog: burns a board model's record, a typed
// serial number and the hotkey layout into the flash of one HID board of the
// old flash-block protocol, and reads the record back.
//
// The operator's path: detect the board, choose the model, type the serial
// number (14 characters; the first 8 must be the model's), write the record,
// calibrate the hotkey strips (or, on combined EM+IR boards, the pen against
// the frame) when the model's strip positions cannot be used, write the
// hotkeys. For IR, multi-touch, capacitive and OEM boards an accepted serial
// number leads straight to the hotkey write, which is their whole burn.
//
// Everything runs on the GUI thread: a slot that starts a flash access shows
// its in-progress text, repaints and starts a 100 ms single-shot timer whose
// timeout makes the blocking call.
#include "gui/BurnBoardRecord.h"
#include "gui/PageFrame.h"
#include "store/BoardInfo.h"
#include "pipeline/BoardConfig.h"

#include <QDialog>
#include <QPointer>

class HotkeyCalibrate;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTextEdit;
class QTimer;

// The record the burn window fills (g_stBoardInfo) is declared in
// gui/BurnBoardRecord.h: the calibration pages it opens read it there.
// The board type the detection found; -1 when none.
extern int g_nBoardType;
// The record and hotkey table read back from a board.
extern BOARDINFO g_stFlashBoardInfo;
extern KEYINFO g_stFlashKeyInfo;

// Button indices of SetButtonEnabled: IBurnBoardPage's kBtn*.
class BurnBoardInfo : public CToolPage<QDialog>, public IBurnBoardPage {
    Q_OBJECT
public:
    BurnBoardInfo();
    ~BurnBoardInfo() override;

    // What the launcher and the calibration pages call.
    void SetButtonEnabled(int button, bool enabled) override;
    void ClearStatus();   // the board kind field
    void ClearAll();      // counts, record text, serial number, status, flash text
    void ClearSubTypes(); // the model list
    // Field 0 the board kind, 1 the serial number.
    void SetEditReadOnly(int field, bool readOnly);
    // Gui_BurnSumHotkeyNum and Gui_BurnHotkeyCoordValid (gui/BurnBoardRecord.h).
    static void SumHotkeyNum() { Gui_BurnSumHotkeyNum(); }
    static bool IsHotkeyCoordValid() { return Gui_BurnHotkeyCoordValid(); }

    // The display name of a detected board kind.
    static QString BoardKindText(int kind);
    // The dump lines of a record: common part, then the private parameters of
    // its kind; bReadBack limits those to the kinds a board read shows.
    static QStringList RecordDump(const BOARDINFO& b, int kind, bool bReadBack);

    // Widgets and state, public for the tests.
    QPushButton* m_btnDetect;
    QPushButton* m_btnWrite;
    QPushButton* m_btnMultiCal;
    QPushButton* m_btnCalibrate;
    QPushButton* writehotkeyButton;
    QPushButton* m_btnRead = nullptr;  // read mode only
    QPushButton* m_btnQuit;
    QLineEdit* m_leBoardKind;
    QComboBox* m_cbSubType;
    QLabel* m_labLeftNum;
    QLabel* m_labRightNum;
    QLabel* m_labBottomNum;
    QTextEdit* m_teRecord;
    QTextEdit* m_teFlash = nullptr;    // read mode only
    QLineEdit* m_leSerialNum;
    QCheckBox* m_chkNeedSN;
    QStatusBar* m_statusBar;
    QLabel* m_labStatus;
    QTimer* m_pWriteTimer;
    QTimer* m_pHotkeyTimer;
    bool m_bNeedHotkeyCalibrate = true;
    bool m_bSerialKept = false;
    int m_anHotkeyPoints[12] = {};
    char m_szKeptSerialNum[30] = {};
    QPointer<HotkeyCalibrate> m_pHotkeyCalibrate;

public slots:
    void SetBoardDetailInfo();
    void ResetInfo(int index);
    void DealWithSerialNum(const QString& text);
    void DealWithIsNeedSN(int state);
    void DealWithWriteDefaultParam();
    void DealWithWrite();
    void DealWithCalibrate();
    void DealWithMultiCalibrate();
    void DealWithBurnWindows();
    void WriteHotkeyWindows();
    void DealWithRead();
    void DealWithQuit();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    int CheckSerialNum();
    // Fills the record from the model table; false when the model was refused.
    bool GetBoardInfo(int kind, BOARDINFO* pRecord);
    void SetSubTypeInfo(int kind);
    void ShowCounts(int left, int right, int bottom);
    void StatusOk(int textId);
    void StatusError(const QString& text);
    void StatusPlain(const QString& text);
    void AcceptSerial(const QString& text);
    bool m_bReadMode = false;
};
