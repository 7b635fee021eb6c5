#pragma once
// The maintenance tools as far as the main window uses them. Until a tool is
// built its members log "not built yet".
#include <QString>
#include <QWidget>

#include "maintenance/BurnBoardInfo.h"
#include "maintenance/VxoUpdate.h"

class FirmUpgrade : public QWidget {
public:
    // pageMode 0: firmware upgrade; 1: firmware and configuration burn.
    FirmUpgrade(const QString& title = QString(), int pageMode = 1) : m_nPageMode(pageMode) { setWindowTitle(title); }
    void ResetSerialPage();
    void SetBurnProtocol(int protocol);
    void SetDeviceIndex(int index);
    int m_nPageMode;
};

#include "maintenance/RemoteDiagnose.h"

