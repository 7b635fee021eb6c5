#pragma once
// The integrated machine's gain page. The gain lives in the IMCC section of
// the machine's private configuration (bytes 480..511 of g_com_acImccCfgInfo):
// bytes 0-2 of the section AA BB CC mark it present, byte 3 holds the gain
// (0..133). Save writes marker and gain into the section, then raises the
// write-back request g_com_nSaveImccCfgStatus = 1 (release) that the
// integrated machine's thread serves: 0 written, 2 failed. The page polls it
// every 500 ms (text 758 while it is 1) and gives up after 10 s (506).
#include "gui/PageFrame.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;

class SetImcc : public CToolPage<QDialog> {
    Q_OBJECT
public:
    explicit SetImcc(QWidget* parent = nullptr);
    ~SetImcc() override;

    // The section's marker and its gain byte, relative to the section start.
    enum { kMarker0 = 0xAA, kMarker1 = 0xBB, kMarker2 = 0xCC, kGainByte = 3, kGainMax = 133 };
    // Poll interval and time-out of a Save (tests shorten them).
    int m_nPollMs = 500;
    int m_nTimeoutMs = 10000;

    int SectionPresent() const { return m_bSectionPresent; }

    QCheckBox* m_chkGain;
    QLabel* m_labGain;
    QSpinBox* m_spinGain;
    QSlider* m_sliderGain;
    QLabel* m_labStatus;
    QPushButton* m_btnSave;
    QPushButton* m_btnClose;
    QTimer* m_pPollTimer;
    QTimer* m_pTimeoutTimer;

public slots:
    void dealWithSaveButton();
    void dealWithGainCheckBoxStateChanged();
    void slotCheckStatus();
    void SlotSetImccTimeout();

protected:
    void keyPressEvent(QKeyEvent* e) override { EscCloseKeyPressEvent(e); }

private:
    int m_bSectionPresent = 0;
};
