#pragma once
// The tray's settings window: a tree of sections on the left, six scrollable
// pages on the right (three of them never reachable), and Default / OK /
// Cancel / Apply below. Opening it copies the in-memory settings into the
// form; OK and Apply copy back what the user changed, write serverconfig.dat
// and apply what acts at once (work modes, the partner socket, TUIO, the
// pressure threshold, the smart-pen scan, the tray menu).
//
// A widget the user did not change since the form was filled (or since
// Default) stores nothing: the form cannot show every value a setting may
// hold (4 boards, debug level 7, a work mode outside the combo box), and
// storing what it shows would lose it. Default loads the factory values at
// once; Cancel, Esc or the close button after Default put back everything in
// force before it (memory, TUIO, pressure threshold, log level, language).
//
// Everything runs on the GUI thread; device work is left as requests and
// polled, never waited for (the pressure threshold's own pause aside).
#include <QMainWindow>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QCloseEvent;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QRegExpValidator;
class QScrollArea;
class QScrollBar;
class QSlider;
class QTimer;
class QTreeWidgetItem;
namespace Ui { class SetConfig; }
struct SETCONFIGSNAPSHOT;

// The file chooser the three browse buttons use: start folder in, chosen file
// out (empty on cancel). bNative false asks for Qt's own dialog. Tests
// install their own; null puts back QFileDialog::getOpenFileName.
using SETCONFIGFILEDIALOG = std::function<QString(QWidget* parent, const QString& startDir, bool bNative)>;
void SetConfig_SetFileDialog(SETCONFIGFILEDIALOG fn);

// Poll interval and cut-off of the sleep-time write (1000 and 120000 ms).
void SetConfig_SetSleepWriteTimes(int nPollMs, int nCutOffMs);

class SetConfigDetail : public QMainWindow {
    Q_OBJECT
public:
    explicit SetConfigDetail(QWidget* parent = nullptr);
    ~SetConfigDetail() override;

    // The generated form (tests read the widgets by their names).
    Ui::SetConfig* Form() const { return ui.get(); }
    QTimer* PollTimer() const { return m_pPollTimer; }
    // The smart-pen choices held until the save.
    int CurDevCtlChoose() const { return m_nCurDevCtlChoose; }
    int CurSystemFuction() const { return m_nCurSystemFuction; }
    int CurPPTFuction() const { return m_nCurPPTFuction; }
    int CurWriteSoft() const { return m_nCurWriteSoft; }
    int CurPad() const { return m_nCurPad; }
    int CurAIO() const { return m_nCurAIO; }

    // The save sequence of OK and Apply.
    void ManageParamSave();
    void SaveGeneralCfg();
    void SaveSpecialCfg();
    void SavePenFunctionCfg();

    // The loaders, in the order they run.
    void InitVariable();
    void InitPages();
    void OnInitSpecialCfgWidget();
    void InitComboTexts();
    void InitPenFunctionPage();

    // Smart-pen choice setters: check the value's radio button (none for a
    // value without one) and keep the value.
    void SetSystemFunctionChoice(int v);
    void SetPPTFunctionChoice(int v);
    void SetWriteSoftFunctionChoice(int v);
    void SetInteractivePadChoice(int v);
    void SetAIOFunctionChoice(int v);

public slots:
    void on_browseAppPathBtn_clicked();
    void on_cloudPathScanBtn_clicked();
    void on_selectAppScanBtn_clicked();
    void on_applyBtn_clicked();
    void on_cancelBtn_clicked();
    void on_defaultBtn_clicked();
    void on_netBoardComboBox_currentIndexChanged(int index);
    void on_openMTCheckBox_stateChanged(int state);
    void on_okBtn_clicked();
    void SliderValueChanged(int value);
    void on_apSettingBox_currentIndexChanged(int index);
    void ScrollBarValueChanged(int value);
    void on_treeWidget_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void SlotPortButtonGroupClicked(int id);
    void SlotSmartPenScanSwitchGroupClicked(int id);
    void SlotDevCtrlBtnGroupClicked(int id);
    void SlotSystemFuctionBtnGroupClicked(int id);
    void SlotPPTFuctionBtnGroupClicked(int id);
    void SlotWriteSoftBtnGroupClicked(int id);
    void SlotInteractivePadBtnGroupClicked(int id);
    void SlotAIOBtnGroupClicked(int id);
    void on_burnnerButton_clicked();
    void SlotTimerOut();
    void SlotCloseTimer();
    void SlotTuiocurrentIndexChanged(int index);
    void JumpToPenFuction(int index);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void InitTreeNavigation();
    // The widget values as loaded, for the unchanged-widget rule.
    void RememberLoadedValues();
    bool Changed(const QObject* w) const;
    // A path chosen for a field of nSize bytes; false (box shown) when too long.
    bool StorePath(const QString& path, char* field, int nSize);
    void BrowsePath(char* field, int nSize, QLineEdit* edit, bool bNative, const char* szLogName,
                    const char* szCancelLine);
    // Puts back what was in force before Default (Cancel / Esc / close).
    void RestoreBeforeDefault();
    void SetGroupTitle(QGroupBox* box, int page, int child, int textId);
    void SetSleepStatus(int id1, int id2, bool ok);

    std::unique_ptr<Ui::SetConfig> ui;
    QRegExpValidator* m_pValidator = nullptr;
    QMap<QSlider*, QPair<QLineEdit*, int*>> m_mSliders;
    QList<QGroupBox*> m_lGroupBoxes;
    QMap<QScrollBar*, int> m_mScrollBars;
    QList<QList<bool>> m_lPageFlags;   // one list per page (page 4 empty)
    QMap<QTreeWidgetItem*, QPair<QGroupBox*, int>> m_mChildItems;
    QList<QTreeWidgetItem*> m_lTopItems;
    QMap<QTreeWidgetItem*, QPair<QScrollArea*, int>> m_mTopItems;
    QTimer* m_pPollTimer = nullptr;
    QTimer* m_pCutOffTimer = nullptr;

    int m_nCurDevCtlChoose = -1;
    int m_nCurSystemFuction = -1;
    int m_nCurPPTFuction = -1;
    int m_nCurWriteSoft = -1;
    int m_nCurPad = -1;
    int m_nCurAIO = -1;

    bool m_bBoardType8or13 = false;  // first pool slot, at construction
    bool m_bMTShown = false;         // MT section shown, at construction
    QHash<const QObject*, QVariant> m_mLoaded;
    QList<int> m_lLoadedPen;          // the six choices as loaded
    std::unique_ptr<SETCONFIGSNAPSHOT> m_pBeforeDefault;  // set by Default until a save
    bool m_bClosingForSave = false;  // OK: the close is followed by the save
};
