// The hotkey simulation dialog.
#include "calibration/SimulateHotkey.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "pipeline/Pipeline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

// The inputs and buttons sit side by side above a status bar that spans the full width. Send leads
// to DealWithSend, whose timer start later brings ClearStatusText. The connections come last, when
// the widgets and the timer they name exist.
SimulateHotkey::SimulateHotkey(QWidget* parent) : CToolPage<QDialog>(parent) {
    setFixedSize(650, 600);
    auto* solutionLabel = new QLabel(GetLangStr(485), this);
    solutionLabel->setFixedWidth(50);
    leHotkeySolution = new QLineEdit(this);
    leHotkeySolution->setObjectName("leHotkeySolution");
    auto* keyLabel = new QLabel(GetLangStr(486), this);
    keyLabel->setFixedWidth(50);
    leKeyNo = new QLineEdit(this);
    leKeyNo->setObjectName("leKeyNo");
    sendButton = new QPushButton(GetLangStr(484), this);
    sendButton->setObjectName("sendButton");
    sendButton->setFixedHeight(40);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Return in an input
    // field could click one. With this off on both buttons, Return sends no key and closes
    // nothing.
    sendButton->setAutoDefault(false);
    quitButton = new QPushButton(GetLangStr(10), this);
    quitButton->setObjectName("quitButton");
    quitButton->setFixedHeight(40);
    quitButton->setAutoDefault(false);
    auto* status = new QStatusBar(this);
    statusLabel = new QLabel(status);
    status->addWidget(statusLabel, 1);
    statusTimer = new QTimer();
    statusTimer->setSingleShot(true);

    auto* inputs = new QVBoxLayout;
    inputs->addStretch();
    auto* row1 = new QHBoxLayout;
    row1->addWidget(solutionLabel);
    row1->addWidget(leHotkeySolution);
    inputs->addLayout(row1);
    inputs->addStretch();
    auto* row2 = new QHBoxLayout;
    row2->addWidget(keyLabel);
    row2->addWidget(leKeyNo);
    inputs->addLayout(row2);
    inputs->addStretch();
    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(sendButton);
    buttons->addWidget(quitButton);
    auto* top = new QHBoxLayout;
    top->addLayout(inputs);
    top->addLayout(buttons);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(status);

    connect(sendButton, &QPushButton::clicked, this, &SimulateHotkey::DealWithSend);
    connect(quitButton, &QPushButton::clicked, this, &SimulateHotkey::DealWithQuit);
    connect(statusTimer, &QTimer::timeout, this, &SimulateHotkey::ClearStatusText);
    leHotkeySolution->setFocus();
}

// No Qt parent deletes the timer, so it is done here. It goes while the label and inputs its slot
// clears still exist, since child widgets are deleted later, by the base class.
SimulateHotkey::~SimulateHotkey() {
    statusTimer->stop();
    delete statusTimer;
}

// Both fields must parse as decimal integers before anything is sent: "12" and "3" call
// Pub_SimulateKeyPress(12, 3), while an empty field or "0x1F" logs an error and returns -1.
int SimulateHotkey::DealWithSend() {
    const char* fn = "SimulateHotkey::DealWithSend";
    bool bIsOk = false;
    const int solution = leHotkeySolution->text().toInt(&bIsOk, 10);
    if (!bIsOk) {
        DebugLog(LOG_GUI, fn, 3, "leHotkeySolution->text().toInt(&bIsOk) error!!");
        return -1;
    }
    const int key = leKeyNo->text().toInt(&bIsOk, 10);
    if (!bIsOk) {
        DebugLog(LOG_GUI, fn, 6, "leKeyNo->text().toInt(&bIsOk) error!!");
        return -1;
    }
    DebugLog(LOG_GUI, fn, 6, "SimulateKeyPress nSolutionID == %d, nKeyNo == %d", solution, key);
    Pub_SimulateKeyPress(solution, key);
    PageStatusOk(statusLabel, 488);
    // Starting a running timer restarts it, so a second send gets the full 5 s again.
    statusTimer->start(5000);
    return 0;
}

void SimulateHotkey::DealWithQuit() { close(); }

// The timer has already stopped when its own timeout arrives here; the check matters for a direct
// call of this public slot.
void SimulateHotkey::ClearStatusText() {
    if (statusTimer->isActive()) statusTimer->stop();
    statusLabel->clear();
    leHotkeySolution->clear();
    leKeyNo->clear();
}
