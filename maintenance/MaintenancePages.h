#pragma once
// The maintenance tools as far as the main window uses them. Until a tool is
// built its members log "not built yet".
#include <QString>
#include <QWidget>

#include "maintenance/FirmUpgrade.h"
#include "maintenance/VxoUpdate.h"

class BurnBoardInfo : public QWidget {
public:
    BurnBoardInfo() = default;
    void SetButtonEnabled(int button, bool enabled);
    void ClearStatus();
    void ClearAll();
    void ClearSubTypes();
    void SetEditReadOnly(bool readOnly);
    // The key total of g_stKeyInfo from the strips g_stBoardInfo has keys on.
    static void SumHotkeyNum();
    // Whether every strip of g_stBoardInfo that has keys has its end points.
    static bool IsHotkeyCoordValid();
};


#include "maintenance/RemoteDiagnose.h"

