#pragma once
// The IR tube light test window: sends the test parameters to the tube test
// fixture (devices/IRTube.h), shows its gains and currents, hosts the curve
// view that draws and judges the curve, and offers the turntable moves
// (reset, ten steps forward or backward), a stop, and saving a picture of the
// whole window. A turntable reset shows its progress in the bar under the
// status line (the fixture's rotation count, polled every 100 ms).
#include "gui/PageFrame.h"
#include "store/ServerConfig.h"

#include <QDialog>
#include <QString>
#include <functional>

class LightImgWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStatusBar;
class QTextEdit;
class QTimer;

// The file name the last picture was saved under.
extern char g_gui_szMultiImgName[CFG_PATH_SIZE];

// The save dialog: (parent, starting folder, filter) -> chosen file name, or
// empty when cancelled. Tests install their own; nullptr restores the
// standard dialog.
using LightSaveDialogFn = std::function<QString(QWidget*, const QString&, const QString&)>;
void InfraredLightTest_SetSaveDialog(LightSaveDialogFn fn);

class InfraredLightTest : public CToolPage<QDialog> {
    Q_OBJECT
public:
    InfraredLightTest();

    // Called by the curve view.
    void ClearTestResult();
    void AppendTestResult(const QString& text);
    void SetSndElecLineEditText(int index, const QString& text);

    LightImgWidget* View() const { return m_pView; }
    int ResetStepCount() const { return m_nResetStepNum; }

    QComboBox* m_cbLightType;
    QPushButton* m_btnSet;
    QLineEdit* leCenterSampleNum;
    QLineEdit* m_leRemark;
    QLineEdit* leScanCircle;
    QLineEdit* leRotate;
    QLineEdit* leSampleCircle;
    QLineEdit* m_leStdRcvGain;
    QLineEdit* m_leStdSndGain;
    QLineEdit* m_leTestSndElec;
    QLineEdit* m_leStdSndElec;
    QLineEdit* m_leRcvGain;
    QLineEdit* m_leSndGain;
    QLineEdit* m_leMinValuePercent;
    QSlider* m_slMinValuePercent;
    QLineEdit* m_leMinAngleNeed;
    QSlider* m_slMinAngleNeed;
    QLineEdit* m_leMinValueNeed;
    QSlider* m_slMinValueNeed;
    QTextEdit* m_teResult;
    QPushButton* m_btnReset;
    QPushButton* m_btnStart;
    QPushButton* m_btnStepForward;
    QPushButton* m_btnStepBackward;
    QPushButton* m_btnStop;
    QPushButton* m_btnSave;
    QPushButton* m_btnClose;
    QStatusBar* m_statusBar;
    QLabel* m_labStatus;
    QProgressBar* m_progressBar;
    QTimer* m_startTimer;
    QTimer* m_progressTimer;
    float SndGain = 1.0f, RcvGain = 1.0f, StdSndGain = 1.0f, StdRcvGain = 1.0f;

public slots:
    void DealWithStart();
    void DealWithReset();
    void DealWithSave();
    void DealWithStepForward();
    void DealWithStepBackward();
    void DealWithStop();
    void DealWithSet();
    void StartTest();
    void UpdateProgress();
    void DealWithSelectLightType(int index);
    void SetMinValuePercentLineEditValue(int v);
    void SetMinAngelNeedLineEditValue(int v);
    void SetMinValueNeedLineEditValue(int v);
    void SlotMinValuePercentEditingFinished();
    void SlotMinAngelNeedEditingFinished();
    void SlotMinValueNeedEditingFinished();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void InitUi();
    void StatusError(const QString& text);
    void StatusOk(const QString& text);
    void StepMove(bool bForward);

    LightImgWidget* m_pView;
    int m_nScanCircle = 1, m_nStepNum = 1320, m_nSampleCircle = 16, m_nLightType = 0, m_nCenterSampleNum = 400;
    int m_nResetStepNum = 0;
};
