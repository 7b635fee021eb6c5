#pragma once
// The IR parameter page: the two rates an IR board is sent (response 0..254,
// equable 0..100) and touchhub's point smoothing level (1..5). Set stores the
// smoothing level at once and hands the rates to the IR boards' read threads
// (SetIRParamRate_Start); the rates are kept in memory and in serverconfig.dat
// only when that request is accepted. Default only moves the sliders.
#include "gui/PageFrame.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class SetIRParam : public CToolPage<QDialog> {
    Q_OBJECT
public:
    explicit SetIRParam(QWidget* parent = nullptr);

    QSlider* m_pResponseSlider;
    QSlider* m_pEquableSlider;
    QSlider* m_pSmoothSlider;
    QLineEdit* m_pResponseEdit;
    QLineEdit* m_pEquableEdit;
    QLineEdit* m_pSmoothEdit;
    QPushButton* m_btnDefault;
    QPushButton* m_btnSet;
    QPushButton* m_btnClose;
    QLabel* m_labStatus;

public slots:
    void SetResponceLineEditValue(int value);
    void SetEquableLineEditValue(int value);
    void SetSmoothLineEditValue(int value);
    // 0 the rates were accepted and saved, -1 not (or the file was not written).
    int DealWithSet();
    // Sliders to response 0, equable 0, smoothing 4; nothing saved or sent.
    int DealWithDefault();
};
