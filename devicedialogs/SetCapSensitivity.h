#pragma once
// The capacitive board's sensitivity page: sensitivity (LMD 0..255), the
// real-time value threshold (-127..127), the edge sensitivity (0..255) and two
// switches (black-board cover, stylus and eraser). Each button queues one
// command with the five values for the board's read thread
// (CAPHIDAdjustLMD_Start) and polls until the thread took it
// (CAPHID_GetCmdType 0): Ok applies them (1), Default applies the defaults
// (3), Save to firmware stores them in the board's flash (2).
//
// The page mode is the sub-type of the board in pool slot 0: in mode 0 the
// page starts from CAPPARAM/sensivityvalue of serverconfig.dat, and Ok saves
// the sensitivity there before it sends command 1; in modes 1 and 2 it starts
// from the board's values, Ok only closes the page and Default takes the
// values the board had when it connected.
#include "gui/PageFrame.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

// Writes CAPPARAM/sensivityvalue into serverconfig.dat; false when the file
// could not be written (logged).
bool SaveCapSensitivityValue(int value);

class SetCapSensitivity : public CToolPage<QWidget> {
    Q_OBJECT
public:
    explicit SetCapSensitivity(QWidget* parent = nullptr);

    int PageMode() const { return m_nMode; }
    // Poll interval and time-out of command k (1 apply, 2 save to flash,
    // 3 defaults), index k - 1. Tests shorten them.
    int m_anPollMs[3] = {500, 1000, 500};
    int m_anTimeoutMs[3] = {5000, 120000, 5000};

    QGroupBox* capSenGroupBox;
    QLabel* capSenLabel;
    QSlider* capSenSlider;
    QLineEdit* capSenLineEdit;
    QLabel* highLabel;
    QLabel* lowLabel;
    QLabel* capRealTimeDisplay;
    QSlider* capRealTimeSlider;
    QLineEdit* capRealTimeDlyEdit;
    QLabel* capEdgeSensitivity;
    QSlider* capEdgeSenSlider;
    QLineEdit* capEdgeSenEdit;
    QLabel* capCoverScreenLabel;
    QCheckBox* capBlackBrdCover;
    QLabel* capStylusAndEraserLabel;
    QCheckBox* capStylusAndEraser;
    QLabel* statusLabel;
    QPushButton* defaultButton;
    QPushButton* okButton;
    QPushButton* saveButton;
    QTimer* m_apQueryTimer[3];

public slots:
    void on_capSenSlider_valueChanged(int value);
    void on_defaultButton_clicked();
    void on_okButton_clicked();
    void on_saveButton_clicked();
    void SloTQueryTimerOut1();
    void SloTQueryTimerOut2();
    void SloTQueryTimerOut3();
    void SlotCloseQueryTimer1();
    void on_capSenLineEdit_editingFinished();
    void on_capRealTimeSlider_valueChanged(int value);
    void on_capEdgeSenSlider_valueChanged(int value);
    void on_capRealTimeDlyEdit_editingFinished();
    void on_capEdgeSenEdit_editingFinished();

private:
    void BuildForm();
    void LoadValues();
    void InitTexts();
    // Sends command k (1..3) with the form's values and starts its poll.
    void SendCommand(int k, int textId);
    void QueryTick(int k);
    void CloseQuery(int k);
    // The two buttons command k disables while it is pending.
    void SetCommandButtons(int k, bool enabled);

    int m_nMode = 0;
};
