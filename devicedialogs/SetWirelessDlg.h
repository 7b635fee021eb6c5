#pragma once
// The wireless binding page: the boards (nodes) bound to the RF dongle and
// the unbound ones it found, one row each (bound rows first, checked; at most
// 5 bound and 10 unbound). Bind unbinds every bound row left unchecked,
// renames checked bound rows whose description changed and binds checked
// unbound rows; an old RF module takes one checked row only. While the page
// is open the dongle is in set-up mode (the launcher's StartShowNode entered
// it); closing the page leaves it and restarts scanning.
//
// The dongle steps block the GUI thread (a listing takes up to 8000 ms), so
// each runs from a single-shot timer after the page painted its waiting text.
// Descriptions travel as UTF-8; the bind frame holds 16 bytes, so a longer
// text is cut at a character boundary first.
#include "gui/PageFrame.h"
#include "devices/VXOWireless.h"

#include <QDialog>
#include <QPointer>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QVBoxLayout;
class DongleSignalTest;

// The dongle as the page sees it; the real one is g_cWireless.
class IWirelessNodes {
public:
    virtual ~IWirelessNodes() = default;
    virtual int Protocol() = 0;  // 0 old RF module, 1 new
    virtual int ActCount() = 0;
    virtual int UnactCount() = 0;
    virtual int GetActNode(int nIndex, WLNODE* pNode) = 0;
    virtual int GetUnactNode(int nIndex, WLNODE* pNode) = 0;
    virtual void RefreshAllNodes(int nMode) = 0;
    virtual int BindNode(int nList, int nIndex, const char* szDesc) = 0;
    virtual int UnbindNode(int nIndex) = 0;
    virtual void QuitSet() = 0;
    virtual int DongleSignalDetech_Start() = 0;
};
IWirelessNodes& Wireless_Nodes();
// Tests install a fake; null gives the real dongle back.
void Wireless_SetNodes(IWirelessNodes* p);

class SetWirelessDlg : public CToolPage<QDialog> {
    Q_OBJECT
public:
    explicit SetWirelessDlg(QWidget* parent = nullptr);

    // The bind frame's description room.
    enum { kDescBytes = 16 };

    struct ROW {
        QWidget* pRow;
        QRadioButton* pRadio;
        QLineEdit* pEdit;
        WLNODE node;
    };
    const std::vector<ROW>& Rows() const { return m_vRows; }
    int BoundRows() const { return m_nAct; }
    // The radio text of a node: eight "%02X " groups, ", ", the description.
    static QString NodeText(const WLNODE& node);

    // Builds the rows from the lists as they are (the launcher just read them).
    void ShowInitialNodeInfo();
    // Removes and deletes every row.
    void ClearNodeList();

    QGroupBox* m_pNodeArea;
    QPushButton* m_btnSearch;
    QPushButton* m_btnBind;
    QPushButton* m_btnSignal;
    QPushButton* m_btnClose;
    QLabel* m_labStatus;
    QTimer* m_pSearchTimer;
    QTimer* m_pBindTimer;
    QTimer* m_pNodeListTimer;
    QTimer* m_pRemoveTimer;
    QPointer<DongleSignalTest> m_pSignalTest;

public slots:
    void DealWithQuit();
    void DealWithSearchAgain();
    void StartBindTimer();
    void StartSearchAgainTimer();
    // 0 done, 1 stopped by a warning, -1 a node refused.
    int DealWithBind();
    void DealWithBrdSelectChange(bool checked);
    void UpdateNodeList();
    void DealWithRemoveBrd();
    void DealWithDongleSignal();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildNodeList();
    void AddRow(const WLNODE& node, bool bound);
    void EnableButtons();
    void StartWork(int textId, QTimer* t);

    QVBoxLayout* m_pNodeLayout;
    std::vector<ROW> m_vRows;
    int m_nAct = 0;
    int m_nUnact = 0;
};
