#pragma once
// The device settings dialogs as far as the main window uses them. Until a
// dialog is built its members log "not built yet".
#include <QWidget>

#include "devicedialogs/ProjectorPages.h"
#include "devicedialogs/SetAP.h"

class SetIRParam : public QWidget { public: SetIRParam() = default; };
class SetLanParam : public QWidget { public: SetLanParam() = default; };
class SetImcc : public QWidget { public: SetImcc() = default; };
class SetCapSensitivity : public QWidget { public: SetCapSensitivity() = default; };

class SetWirelessDlg : public QWidget {
public:
    SetWirelessDlg() = default;
    // The node list: at most 5 bound nodes and 10 unbound ones.
    void ShowInitialNodeInfo();
};
