#pragma once
// Classroom calibration presets: eight named sets of 17 calibration points
// (g_stBoardCalInfo, "Class%d/..." in serverconfig.dat). SaveCalDlg stores
// the board's current points under a name; SetCalDlg applies a stored preset
// to the board and writes it as the board's calibration. Both are opened from
// the screen choice dialog, one at a time, and show it again when they close.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

// The pool slot of the board the preset dialogs work on, and the flag set
// while a preset dialog is open (both kept by the screen choice dialog).
extern int g_gui_nPresetSeq;
extern int g_gui_bPresetDlgOpen;

// The part both dialogs share: the eight preset buttons, the status label and
// its timer, and the way out (close or Esc shows the screen choice again).
class CPresetDlgBase : public QDialog {
    Q_OBJECT
public:
    explicit CPresetDlgBase(QWidget* parent);
    ~CPresetDlgBase() override;

    QRadioButton* classRoom[8] = {};
    QLabel* statusLabel = nullptr;
    QTimer* statusTimer = nullptr;
    // Selected preset 0..7, -1 none.
    int m_nSelected = -1;

public slots:
    void ClearStatusText();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // The board slot's calibration points, or null for a slot outside 0..7.
    static const struct CALIBRATEINFO* PresetBoardCal();
    virtual void Select(int n, bool state) = 0;
    QString ConfigFilePath() const;
};

class SaveCalDlg : public CPresetDlgBase {
    Q_OBJECT
public:
    explicit SaveCalDlg(QWidget* parent = nullptr);
    QLineEdit* nameEdit = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* quitButton = nullptr;

public slots:
    void DealWithClassRoom1toggled(bool s) { Select(0, s); }
    void DealWithClassRoom2toggled(bool s) { Select(1, s); }
    void DealWithClassRoom3toggled(bool s) { Select(2, s); }
    void DealWithClassRoom4toggled(bool s) { Select(3, s); }
    void DealWithClassRoom5toggled(bool s) { Select(4, s); }
    void DealWithClassRoom6toggled(bool s) { Select(5, s); }
    void DealWithClassRoom7toggled(bool s) { Select(6, s); }
    void DealWithClassRoom8toggled(bool s) { Select(7, s); }
    int DealWithSave();

protected:
    void Select(int n, bool state) override;
};

class SetCalDlg : public CPresetDlgBase {
    Q_OBJECT
public:
    explicit SetCalDlg(QWidget* parent = nullptr);
    QPushButton* setButton = nullptr;
    QPushButton* quitButton = nullptr;
    // Writes the selected preset as the board's calibration; false when the
    // file could not be written.
    bool SaveCalToFile(const char* configFilePath);

public slots:
    void DealWithClassRoom1toggled(bool s) { Select(0, s); }
    void DealWithClassRoom2toggled(bool s) { Select(1, s); }
    void DealWithClassRoom3toggled(bool s) { Select(2, s); }
    void DealWithClassRoom4toggled(bool s) { Select(3, s); }
    void DealWithClassRoom5toggled(bool s) { Select(4, s); }
    void DealWithClassRoom6toggled(bool s) { Select(5, s); }
    void DealWithClassRoom7toggled(bool s) { Select(6, s); }
    void DealWithClassRoom8toggled(bool s) { Select(7, s); }
    int DealWithSet();

protected:
    void Select(int n, bool state) override;
};

// name's UTF-8 bytes cut to at most maxBytes at a character boundary.
QByteArray Gui_CutUtf8(const QString& name, int maxBytes);
