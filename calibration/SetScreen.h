#pragma once
// The screen choice dialog in front of a normal calibration: one row per
// connected board with its screen (main or sub), a Calibrate button and, for
// boards that keep classroom presets, Save and Set; the calibration mode on
// the right. Building the dialog binds every board to a screen through the
// two "BoardScreen" entries.
#include "gui/PageFrame.h"

#include <QDialog>
#include <QMap>
#include <QString>

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// The pool slot whose Save or Set button (or screen box) was used last, and 1
// while a preset dialog is open (the preset dialogs clear it).
extern int g_gui_nPresetSeq;
extern int g_gui_bPresetDlgOpen;

class SetScreen : public CToolPage<QDialog> {
    Q_OBJECT
public:
    explicit SetScreen(QWidget* parent = nullptr);
    ~SetScreen() override;
    void OnInitDialog();
    void CreateCalibrate();

    // --- for the launchers and tests ---
    QPushButton* CalibrateButton(int seq) const { return Row(seq).pCalibrate; }
    QPushButton* SaveButton(int seq) const { return Row(seq).pSave; }
    QPushButton* SetButton(int seq) const { return Row(seq).pSet; }
    QComboBox* ScreenBox(int seq) const { return Row(seq).pScreen; }
    QLabel* BoardLabel(int seq) const { return Row(seq).pLabel; }
    QRadioButton* ModeButton(int mode) const;  // 0 nine, 1 twenty-one, 2 four points
    QPushButton* CloseButton() const { return m_pClose; }
    QString MainScreenText() const { return m_strMainScreen; }
    QString SubScreenText() const { return m_strSubScreen; }
    int LastCalibrateSeq() const { return m_nCalibrateSeq; }

public slots:
    void SlotCalibrateDialog();
    void SlotSaveDialog();
    void SlotSetDialog();
    void SlotSelectScreen(int index);
    void SetScreenParam(int seq);

private:
    struct ROW {
        QLabel* pLabel = nullptr;
        QComboBox* pScreen = nullptr;
        QPushButton* pCalibrate = nullptr;
        QPushButton* pSave = nullptr;
        QPushButton* pSet = nullptr;
        QHBoxLayout* pHLayout = nullptr;
        QVBoxLayout* pVLayout = nullptr;
    };
    const ROW& Row(int seq) const;
    void BindToMain(int seq, int comNo);
    void BindToSub(int seq, int comNo);
    bool OnMainScreen(int seq) const;
    int SenderSeq(const QMap<QObject*, int>& map) const;

    ROW m_aRows[8];
    QMap<QObject*, int> m_mapCalibrate, m_mapSave, m_mapSet, m_mapScreen;
    QGroupBox* m_pLeftGroup = nullptr;
    QGroupBox* m_pRightGroup = nullptr;
    QPushButton* m_pClose = nullptr;
    QRadioButton* m_pNine = nullptr;
    QRadioButton* m_pFour = nullptr;
    QRadioButton* m_pTwentyOne = nullptr;
    QString m_strMainScreen, m_strSubScreen;
    int m_nCalibrateSeq = -1;
};
