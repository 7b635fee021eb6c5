#pragma once
// The tube open/close time dialog of the multi-IR test: how long the frame
// keeps each tube switched on and how long it waits after switching it off,
// each as a coarse part (us, 0..15) and a fine part (ns, 0..1000). The set
// button hands the set-increment block (four side gains, then the four
// times) to the multi-IR device threads (IRMULTHID_SetIncrInfo_Start) and
// polls the outcome every 1000 ms; after 60 s without one it gives up.
// Opened by the test window at most once at a time (g_gui_bLightTimeOpen);
// deletes itself when closed.
#include "gui/PageFrame.h"

#include <QMap>
#include <QTimer>
#include <QWidget>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// The four times for the whole run: [0] open coarse (us), [1] open fine (ns),
// [2] close coarse (us), [3] close fine (ns). Not stored in any file.
extern int g_gui_nLightOpenCloseTime[4];
// 1 while a time dialog is open (set by the test window, cleared on close).
extern int g_gui_bLightTimeOpen;

class setLightOpenCloseTime : public CToolPage<QWidget> {
    Q_OBJECT
public:
    explicit setLightOpenCloseTime(QWidget* parent = nullptr);
    ~setLightOpenCloseTime() override;

    void SetBoardType(int nBoardType) { m_nBoardType = nBoardType; }
    int BoardType() const { return m_nBoardType; }
    QTimer* StatusTimer() { return &statusTimer; }

    // The form's widgets (object names as given).
    QGroupBox* groupBoxLightOpen;
    QLabel* labelOpenBig;
    QLineEdit* lineEditOpenBig;
    QSlider* sliderOpenBig;
    QLabel* labelOpenSmall;
    QLineEdit* lineEditOpenSmall;
    QSlider* sliderOpenSmall;
    QGroupBox* groupBoxLightClose;
    QLabel* labelCloseBig;
    QLineEdit* lineEditCloseBig;
    QSlider* sliderCloseBig;
    QLabel* labelCloseSmall;
    QLineEdit* lineEditCloseSmall;
    QSlider* sliderCloseSmall;
    QWidget* horizontalLayoutWidget;
    QHBoxLayout* horizontalLayout;
    QPushButton* setBtn;
    QPushButton* quitBtn;
    QLabel* labelStatus;

public slots:
    void on_setBtn_clicked();
    void on_quitBtn_clicked();
    void CheckSetStatus();
    void DealWithTimeOut();
    void SliderValueChanged(int nValue);

protected:
    void keyPressEvent(QKeyEvent* e) override { EscCloseKeyPressEvent(e); }
    void closeEvent(QCloseEvent* e) override;

private:
    struct SLIDERLINK {
        QLineEdit* pEdit;
        int nIndex;   // element of g_gui_nLightOpenCloseTime
    };
    int m_nBoardType = 0;
    QMap<QSlider*, SLIDERLINK> m_mapSlider;
    QTimer statusTimer;
};
