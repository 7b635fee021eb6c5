#pragma once
// The hotkey simulation dialog: fires one button of a hotkey solution as if a
// board had reported it, so the configured action can be tried without a board.
#include "gui/PageFrame.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;

class SimulateHotkey : public CToolPage<QDialog> {
    Q_OBJECT
public:
    explicit SimulateHotkey(QWidget* parent = nullptr);
    ~SimulateHotkey() override;

    QLineEdit* leHotkeySolution = nullptr;
    QLineEdit* leKeyNo = nullptr;
    QPushButton* sendButton = nullptr;
    QPushButton* quitButton = nullptr;
    QLabel* statusLabel = nullptr;
    // Single-shot, no parent: clears the status and both inputs 5 s after a send.
    QTimer* statusTimer = nullptr;

public slots:
    int DealWithSend();
    void DealWithQuit();
    void ClearStatusText();
};
