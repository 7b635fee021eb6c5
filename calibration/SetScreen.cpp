// The screen choice dialog: board rows, screen bindings, the calibration mode
// and the start of one board's calibration.
#include "calibration/SetScreen.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "gui/PageFactory.h"
#include "gui/PageHost.h"
#include "store/ServerConfig.h"
#include "calibration/Calibrate.h"
#include "calibration/CalibrationPages.h"
#include "devices/HidCommands.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Screens.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>

// Slot of the board last picked through a row's screen box, save button or set button.
int g_gui_nPresetSeq = 0;
// While this is 1, neither SlotSaveDialog nor SlotSetDialog opens another dialog.
int g_gui_bPresetDlgOpen = 0;

namespace {
const char kFn[] = "SetScreen::OnInitDialog";

// The range test comes first, so an unusable number never indexes the pool.
bool SlotInUse(int seq) { return seq >= 0 && seq < MAX_BOARD_NUM && g_cPool.Slot[seq] == 1; }
}  // namespace

SetScreen::SetScreen(QWidget* parent) : CToolPage<QDialog>(parent) { GetScreenInfo(); }

SetScreen::~SetScreen() = default;  // the widgets and layouts are children of the dialog

// A static empty row is returned for a slot out of range, so the reference stays valid and callers
// such as OnMainScreen need only test its pointers.
const SetScreen::ROW& SetScreen::Row(int seq) const {
    static const ROW kNone;
    return (seq >= 0 && seq < MAX_BOARD_NUM) ? m_aRows[seq] : kNone;
}

// The numbers are the ones CreateCalibrate writes to g_gui_nCalibrateMode: 0 for m_pNine, 1 for
// m_pTwentyOne, 2 for m_pFour.
QRadioButton* SetScreen::ModeButton(int mode) const {
    return mode == 0 ? m_pNine : (mode == 1 ? m_pTwentyOne : (mode == 2 ? m_pFour : nullptr));
}

void SetScreen::BindToMain(int /*seq*/, int comNo) { Pub_SetScreenParm(comNo, g_nMainScreenX, g_nMainScreenY, 0, 0); }
void SetScreen::BindToSub(int /*seq*/, int comNo) {
    Pub_SetScreenParm(comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
}

// Builds the dialog and, on the way, applies the boards' stored screens: each listed board gets a
// row, its binding is looked up by serial number in g_stBoardScr, and the screen found is sent
// with Pub_SetScreenParm and shown in the row's box. The screen sizes must be known by then, since
// they go into the item texts.
void SetScreen::OnInitDialog() {
    m_strMainScreen.clear();
    m_strSubScreen.clear();
    setWindowTitle(GetLangStr(108));
    setMinimumSize(300, 500);
    m_pLeftGroup = new QGroupBox(this);
    m_pRightGroup = new QGroupBox(this);
    m_pClose = new QPushButton(GetLangStr(206), m_pRightGroup);
    m_pClose->setFixedWidth(80);
    connect(m_pClose, &QPushButton::clicked, this, &QWidget::close);

    const int guiSeq = gui_seqNo;
    const bool ccd = SlotInUse(guiSeq) && g_cPool.ConInfo[guiSeq].boardType == BOARDTYPE_CCD;
    m_pNine = new QRadioButton(GetLangStr(ccd ? 528 : 527), m_pRightGroup);
    m_pNine->setChecked(true);
    m_pFour = new QRadioButton(GetLangStr(526), m_pRightGroup);
    m_pTwentyOne = new QRadioButton(GetLangStr(529), m_pRightGroup);
    auto* right = new QVBoxLayout(m_pRightGroup);
    right->addWidget(m_pClose);
    right->addStretch();
    // For manufacture 22 and 23 only the m_pNine button is offered; it is checked above, so
    // CreateCalibrate then picks mode 0.
    const bool corvela = g_stCfgCommon.manufacture == 22 || g_stCfgCommon.manufacture == 23;
    if (corvela) {
        m_pFour->hide();
        m_pTwentyOne->hide();
    } else {
        right->addWidget(m_pFour);
    }
    right->addWidget(m_pNine);
    if (!corvela) right->addWidget(m_pTwentyOne);
    right->addStretch();

    DebugLog(LOG_GUI, kFn, 6, "SetScreen::OnInitDialog:g_cPool.m_nTotalNum(%d)!!!!", g_cPool.m_nTotalNum);
    // OnMainScreen compares a box's text with m_strMainScreen, so the items must be these exact
    // strings. The words in front keep the two apart even when both screens have the same size.
    m_strMainScreen = QString::asprintf("Main Screen %4d, %4d", g_nMainScreenX, g_nMainScreenY);
    m_strSubScreen = QString::asprintf("Sub Screen %4d, %4d", g_nSubScreenX, g_nSubScreenY);

    auto* left = new QVBoxLayout(m_pLeftGroup);
    const int total = qBound(0, g_cPool.m_nTotalNum, MAX_BOARD_NUM);
    for (int i = 0; i < total; ++i) {
        const int seq = g_cPool.GetSeqByIndex(i);
        // The first index without a used slot ends the list, and boards after it get no row.
        if (!SlotInUse(seq)) {
            DebugLog(LOG_GUI, kFn, 3, "GetValidSeq failed, return -1");
            break;
        }
        CONNECTINFO& c = g_cPool.ConInfo[seq];
        ROW& row = m_aRows[seq];
        char fw[64] = "", type[64] = "", sn[128] = "";
        g_cPool.GetBoardDescription(seq, fw, sizeof(fw), type, sizeof(type), sn, sizeof(sn));
        const QString label = QString::fromUtf8(sn).left(50) + QString::fromUtf8(type);
        DebugLog(LOG_GUI, kFn, 6, "deviceinfo == %s", label.toUtf8().constData());
        DebugLog(LOG_GUI, kFn, 6, "  SN == %s", sn);
        DebugLog(LOG_GUI, kFn, 6, "  g_cPool.ConInfo[%d].SN == %.99s", seq, c.SN);
        row.pLabel = new QLabel(label, m_pLeftGroup);
        row.pScreen = new QComboBox(m_pLeftGroup);
        row.pScreen->addItem(m_strMainScreen);
        if (g_nScreenCount > 1) row.pScreen->addItem(m_strSubScreen);

        // The board's screen binding, by serial number.
        char boardSN[32];
        memset(boardSN, 0, sizeof(boardSN));
        // At most 31 characters are copied into the zeroed buffer, which keeps the terminator and
        // leaves no stray bytes when all 32 are copied into the record later.
        strncpy(boardSN, c.SN, sizeof(boardSN) - 1);
        int found = -1;
        for (int k = 0; k < 2 && found < 0; ++k)
            if (strncmp(g_stBoardScr[k].SN, boardSN, sizeof(boardSN)) == 0) found = k;
        if (found >= 0) {
            DebugLog(LOG_GUI, kFn, 6, "  Matched with BoardScreen%d", found + 1);
            BOARDPOSINFO& e = g_stBoardScr[found];
            if (e.position == 1) {
                DebugLog(LOG_GUI, kFn, 6, "  call Pub_SetScreenParm to set the Screen to MainScreen");
                BindToMain(seq, c.comNo);
                row.pScreen->setCurrentIndex(0);
            } else if (e.position == 2 && g_nScreenCount > 1) {
                DebugLog(LOG_GUI, kFn, 6, "  call Pub_SetScreenParm to set the Screen to SubScreen");
                BindToSub(seq, c.comNo);
                row.pScreen->setCurrentIndex(1);
            } else if (e.position == 2) {
                DebugLog(LOG_GUI, kFn, 6,
                         "  Match with subscreen but no subscreen now, so call Pub_SetScreenParm to set the Screen to "
                         "MainScreen");
                // The record itself is changed, so the board stays on the main screen even when a
                // second screen comes back, until the user picks again.
                e.position = 1;
                BindToMain(seq, c.comNo);
                row.pScreen->setCurrentIndex(0);
            }
        } else {
            // An unknown board takes the first entry with position 0. If both are taken, the board
            // at list index 0 or 1 replaces the entry of that index, and a later board gets
            // neither an entry nor a Pub_SetScreenParm call here.
            int freeEntry = -1;
            for (int k = 0; k < 2 && freeEntry < 0; ++k)
                if (g_stBoardScr[k].position == 0) freeEntry = k;
            int take = -1;
            if (freeEntry >= 0) {
                DebugLog(LOG_GUI, kFn, 6, "  Not matched but have empty one, will save to the empty item BoardScreen%d",
                         freeEntry + 1);
                take = freeEntry;
            } else if (i < 2) {
                DebugLog(LOG_GUI, kFn, 6, "  Not matched and no empty one, will cover BoardScreen%d", i + 1);
                take = i;
            }
            if (take >= 0) {
                memcpy(g_stBoardScr[take].SN, boardSN, sizeof(boardSN));
                g_stBoardScr[take].position = 1;
                BindToMain(seq, c.comNo);
                row.pScreen->setCurrentIndex(0);
            }
        }

        row.pCalibrate = new QPushButton(GetLangStr(586), m_pLeftGroup);
        row.pSave = new QPushButton(GetLangStr(478), m_pLeftGroup);
        row.pSet = new QPushButton(GetLangStr(503), m_pLeftGroup);
        // One handler serves all rows, so these maps lead from the widget that was used back to
        // its pool slot.
        m_mapCalibrate.insert(row.pCalibrate, seq);
        m_mapSave.insert(row.pSave, seq);
        m_mapSet.insert(row.pSet, seq);
        m_mapScreen.insert(row.pScreen, seq);
        connect(row.pCalibrate, &QPushButton::clicked, this, &SetScreen::SlotCalibrateDialog);
        connect(row.pSave, &QPushButton::clicked, this, &SetScreen::SlotSaveDialog);
        connect(row.pSet, &QPushButton::clicked, this, &SetScreen::SlotSetDialog);
        // Connected after the initial index is set, so filling the row does not run
        // SlotSelectScreen and rewrite the binding.
        connect(row.pScreen, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SetScreen::SlotSelectScreen);

        row.pHLayout = new QHBoxLayout();
        row.pHLayout->addWidget(row.pScreen);
        row.pHLayout->addWidget(row.pCalibrate);
        if (c.needSaveAndSet == 1) {
            row.pHLayout->addWidget(row.pSave);
            row.pHLayout->addWidget(row.pSet);
        } else {
            // The buttons already belong to the group but are in no layout here, so they would
            // appear over other widgets if left visible.
            row.pSave->hide();
            row.pSet->hide();
        }
        row.pVLayout = new QVBoxLayout();
        row.pVLayout->addWidget(row.pLabel);
        row.pVLayout->addLayout(row.pHLayout);
        left->addStretch();
        left->addLayout(row.pVLayout);
        left->addStretch();
    }
    for (int k = 0; k < 2; ++k) {
        DebugLog(LOG_GUI, kFn, 6, "  g_stBoardScr[%d].SN :%.31s", k, g_stBoardScr[k].SN);
        DebugLog(LOG_GUI, kFn, 6, "  g_stBoardScr[%d].position:%d", k, g_stBoardScr[k].position);
    }
    m_pRightGroup->setFixedWidth(150);
    auto* main = new QHBoxLayout(this);
    main->addWidget(m_pLeftGroup);
    main->addWidget(m_pRightGroup);
    // Changing the flags hides a window that is already visible, so this must run before the
    // dialog is shown.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setFixedSize(750, 500);
}

// sender() is valid only while a signal is being handled, so call this straight from a slot
// method. An unknown widget gives 0, which is also a real pool slot number.
int SetScreen::SenderSeq(const QMap<QObject*, int>& map) const { return map.value(sender(), 0); }

bool SetScreen::OnMainScreen(int seq) const {
    const QComboBox* box = Row(seq).pScreen;
    return !box || box->currentText() == m_strMainScreen;
}

// Starts calibration of the board in the clicked row. The order matters: gui_seqNo is set for
// CreateCalibrate, Pub_StartCalibrate must not refuse, and the screen is bound before the page
// opens.
void SetScreen::SlotCalibrateDialog() {
    const char* fn = "SetScreen::SlotCalibrateDialog";
    const int seq = SenderSeq(m_mapCalibrate);
    m_nCalibrateSeq = seq;
    gui_seqNo = seq;
    if (!SlotInUse(seq)) {
        DebugLog(LOG_GUI, fn, 3, "  board of slot %d is gone, can't begin Calibrate", seq);
        return;
    }
    const int comNo = g_cPool.ConInfo[seq].comNo;
    if (Pub_StartCalibrate(comNo) == 1) {
        DebugLog(LOG_GUI, fn, 3, "Pub_StartCalibrate(),return 1,can't begin Calibrate");
        return;
    }
    if (OnMainScreen(seq)) {
        // CreateCalibrate reads this flag to place the page on the screen that is bound here.
        g_gui_bIsSubScreen = 0;
        DebugLog(LOG_GUI, fn, 6, "MainScreen Calibrate:seqNo(%d), comNo(%d), g_mMainScreenX(%d), g_nMainScreenY(%d)",
                 seq, comNo, g_nMainScreenX, g_nMainScreenY);
        BindToMain(seq, comNo);
    } else {
        g_gui_bIsSubScreen = 1;
        DebugLog(LOG_GUI, fn, 6,
                 "SubScreen Calibrate:seqNo(%d), comNo(%d), g_nSubScreenX(%d), g_nSubScreenY(%d), g_nSubStartX(%d), "
                 "g_nSubStartY(%d)",
                 seq, comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
        BindToSub(seq, comNo);
    }
    g_gui_bNoDriverCalibrate = 0;
    g_gui_nBoardPosition = 0;  // one board on a whole screen, whatever a dual-board calibration left
    CreateCalibrate();
}

void SetScreen::CreateCalibrate() {
    const char* fn = "SetScreen::CreateCalibrate";
    Calibrate* p = Gui_NewPage<Calibrate>("calibrate");
    if (!p) {
        DebugLog(LOG_GUI, fn, 3, "calibrate == NULL");
        // Pub_StartCalibrate has already run, so the board's calibrating state has to be ended
        // when no page can take over.
        Pub_EndCalibrate(SlotInUse(gui_seqNo) ? g_cPool.ConInfo[gui_seqNo].comNo : 0);
        return;
    }
    // With a main window the new page replaces the hosted one of the same name, and the old one is
    // deleted through the event loop, so its handlers still on the stack can finish. Without a
    // main window the page deletes itself on close.
    if (Gui_HasMainWindow()) {
        if (QWidget* old = Gui_HostPage("calibrate")) old->deleteLater();
        Gui_HostSetPage("calibrate", p);
    } else {
        p->setAttribute(Qt::WA_DeleteOnClose);
    }
    // If none of the three is checked, the mode of the previous calibration stays. Mode and page
    // geometry are both set before OnInitDialog runs.
    if (m_pNine && m_pNine->isChecked()) g_gui_nCalibrateMode = 0;
    else if (m_pTwentyOne && m_pTwentyOne->isChecked()) g_gui_nCalibrateMode = 1;
    else if (m_pFour && m_pFour->isChecked()) g_gui_nCalibrateMode = 2;
    if (g_gui_bIsSubScreen) {
        DebugLog(LOG_GUI, fn, 6, "g_gui_bIsSubScreen == true, g_nSubStartX == %d, g_nSubStartY == %d", g_nSubStartX,
                 g_nSubStartY);
        DebugLog(LOG_GUI, fn, 6, "g_gui_bIsSubScreen == true, g_nSubScreenX == %d, g_nSubScreenY == %d", g_nSubScreenX,
                 g_nSubScreenY);
        Cal_PlacePage(p, g_nSubStartX, g_nSubStartY, g_nSubScreenX, g_nSubScreenY);
    } else {
        Cal_PlacePage(p, 0, 0, g_nMainScreenX, g_nMainScreenY);
    }
    p->OnInitDialog();
    DebugLog(LOG_GUI, fn, 6, "calibrate->OnInitDialog() ok");
    p->StartCalibrateFlash();
    const int mode = g_nHidCurWorkMode.load();
    DebugLog(LOG_GUI, fn, 6, "  current workmode:%d", mode);
    // Each switch is requested only when the stored value differs, which spares a needless call.
    if (mode != 3) Pub_SwitchWorkMode(3);
    if (g_nSwitchOEMWorkModeValue.load() != 1) Pub_SwitchOEMWorkMode(1);
    p->show();
    DebugLog(LOG_GUI, fn, 6, "calibrate->show() ok");
}

void SetScreen::SlotSelectScreen(int) {
    const int seq = SenderSeq(m_mapScreen);
    g_gui_nPresetSeq = seq;
    SetScreenParam(seq);
}

// Binds the board to the screen its box now shows and writes the choice into its g_stBoardScr
// entry, from which OnInitDialog restores it. SlotSetDialog calls it too, to apply the choice
// before its dialog opens.
void SetScreen::SetScreenParam(int seq) {
    const char* fn = "SetScreen::SetScreenParam";
    if (!SlotInUse(seq)) {
        DebugLog(LOG_GUI, fn, 3, "  board of slot %d is gone", seq);
        return;
    }
    const CONNECTINFO& c = g_cPool.ConInfo[seq];
    const bool main = OnMainScreen(seq);
    if (main) {
        g_gui_bIsSubScreen = 0;
        DebugLog(LOG_GUI, fn, 6,
                 "  MainScreen Set CalibrateInfo:seqNo(%d), comNo(%d), g_mMainScreenX(%d), g_nMainScreenY(%d)", seq,
                 c.comNo, g_nMainScreenX, g_nMainScreenY);
        BindToMain(seq, c.comNo);
    } else {
        g_gui_bIsSubScreen = 1;
        DebugLog(LOG_GUI, fn, 6,
                 "SubScreen Set CalibrateInfo:seqNo(%d), comNo(%d), g_nSubScreenX(%d), g_nSubScreenY(%d), "
                 "g_nSubStartX(%d), g_nSubStartY(%d)",
                 seq, c.comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
        BindToSub(seq, c.comNo);
    }
    DebugLog(LOG_GUI, fn, 6, "  g_cPool.ConInfo[%d].SN == %.99s", seq, c.SN);
    for (int k = 0; k < 2; ++k) {
        DebugLog(LOG_GUI, fn, 6, "  g_stBoardScr[%d].SN == %.31s", k, g_stBoardScr[k].SN);
        // Empty entries are ruled out, because a board without a serial number would otherwise
        // match them. There is no break, so duplicate entries stay in step.
        if (strncmp(g_stBoardScr[k].SN, c.SN, sizeof(g_stBoardScr[k].SN)) == 0 && g_stBoardScr[k].SN[0] != '\0') {
            g_stBoardScr[k].position = main ? 1 : 2;
            DebugLog(LOG_GUI, fn, 6, main ? "  Set g_stBoardScr[%d].positon to 1" : "  Set g_stBoardScr[%d].position to 2",
                     k);
        }
    }
    for (int k = 0; k < 2; ++k) {
        DebugLog(LOG_GUI, fn, 6, "  After selecet: g_stBoardScr[%d].SN :%.31s", k, g_stBoardScr[k].SN);
        DebugLog(LOG_GUI, fn, 6, "  After select: g_stBoardScr[%d].position:%d", k, g_stBoardScr[k].position);
    }
}

// Hides this dialog first, even when a preset dialog is already open. In that case no second one
// is created, though g_gui_nPresetSeq already names the new row's slot.
void SetScreen::SlotSaveDialog() {
    g_gui_nPresetSeq = SenderSeq(m_mapSave);
    hide();
    g_gui_bPageOpen = 0;  // hidden for good: the tray pages are free again
    if (g_gui_bPresetDlgOpen) return;
    SaveCalDlg* p = Gui_NewPage<SaveCalDlg>("saveCalDlg");
    if (!p) {
        DebugLog(LOG_GUI, "SetScreen::SlotSaveDialog", 3, "saveCalDlg == NULL");
        return;
    }
    p->setAttribute(Qt::WA_DeleteOnClose);
    // Set only once the dialog exists; if creation failed the flag stays 0 and a later click can
    // try again.
    g_gui_bPresetDlgOpen = 1;
    p->show();
}

// Works like SlotSaveDialog but also applies the row's screen choice, so the board is bound before
// the set dialog is created.
void SetScreen::SlotSetDialog() {
    const int seq = SenderSeq(m_mapSet);
    g_gui_nPresetSeq = seq;
    hide();
    g_gui_bPageOpen = 0;
    if (g_gui_bPresetDlgOpen) return;
    SetScreenParam(seq);
    SetCalDlg* p = Gui_NewPage<SetCalDlg>("setCalDlg");
    if (!p) {
        DebugLog(LOG_GUI, "SetScreen::SlotSetDialog", 3, "setCalDlg == NULL");
        return;
    }
    // No pointer to the dialog is kept here, so it has to delete itself on close.
    p->setAttribute(Qt::WA_DeleteOnClose);
    g_gui_bPresetDlgOpen = 1;
    p->show();
}
