#pragma once
// The LAN board page: how touchhub finds a board behind a serial-to-Ethernet
// module: not at all (0), by the module's IP address (1) or by its MAC
// address (2). Check tries the typed address (LanDeviceDetect_Start, 1 to 2 s)
// on a thread of its own, so the GUI thread goes on answering; the outcome
// comes back to the GUI thread as CheckFinished. Check changes only the
// in-memory record;
// Set validates and saves LAN/enableLan, LAN/IP or LAN/mac. The mode is
// stored before the address is validated and stands when the address is
// refused. Changing the choice rebuilds the address row from memory, so text
// typed and not yet checked or saved is dropped.
#include "gui/PageFrame.h"

#include <QDialog>
#include <thread>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class SetLanParam : public CToolPage<QDialog> {
    Q_OBJECT
public:
    explicit SetLanParam(QWidget* parent = nullptr);
    // Waits for a check that still runs (its outcome is then dropped).
    ~SetLanParam() override;

    // The address formats (exact match), also the edits' validators.
    static const char* const kIpPattern;
    static const char* const kMacPattern;

    QRadioButton* m_rbNotUse;
    QRadioButton* m_rbByIp;
    QRadioButton* m_rbByMac;
    QLabel* m_labIp = nullptr;
    QLineEdit* m_leIp = nullptr;
    QLabel* m_labMac = nullptr;
    QLineEdit* m_leMac = nullptr;
    QPushButton* m_btnCheck;
    QPushButton* m_btnSet;
    QPushButton* m_btnClose;
    QLabel* m_labStatus;

public slots:
    // 0 saved, -1 refused (or the file was not written).
    int DealWithSet();
    // -1 refused (the red text shown), 1 a check runs already, else 0: the
    // check has started with the Check button disabled; CheckFinished brings
    // its outcome (0 found, else the detect's result) with the status text set.
    int DealWithCheck();
    void DealWithNotUseLantoggled(bool checked);
    void DealWithUseLanIPtoggled(bool checked);
    void DealWithUseLanMactoggled(bool checked);

signals:
    void CheckFinished(int result);

private:
    // On the GUI thread: the outcome of the check of mode.
    void FinishCheck(int result, int mode);
    // Drops the address row and builds it again from the in-memory record.
    void RebuildAddressRow();
    // The checked choice: 0, 1, 2, or -1 for none.
    int CheckedMode() const;
    // Validates the address of the mode and stores it in memory: 0, or -1
    // with the red text shown. pszIp / pszMac: the accepted text (may be null).
    int TakeAddress(int mode, QString* pText);

    QHBoxLayout* m_pAddressRow;
    std::thread m_cCheck;
    bool m_bChecking = false;
};
