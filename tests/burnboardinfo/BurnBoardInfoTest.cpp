// The board-information burn dialog on Qt's offscreen platform against
// simulated old-protocol boards in process, on a fake clock: the tray entry,
// the button-state table through the real slots, the serial number checks,
// the record and hotkey writes with the board's flash read back, a record
// write that fails, the capacitive position check and the flash read. One
// PNG per state under tests/artifacts/.
#include "store/ConfigAccess.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "store/Log.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "devices/flash/HidFlashInfo.h"
#include "pipeline/HotkeyStrip.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceScan.h"
#include "devices/HidScan.h"
#include "devices/VXOHid.h"
#include "maintenance/BoardModels.h"
#include "maintenance/BurnBoardInfo.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Screens.h"
#include "pipeline/ThreadTable.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "platform/Screens.h"
#include "support/TestEnv.h"
#include "tools/boardsim/BoardSim.h"
#include "tools/boardsim/BoardSimHid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

using boardsim::CSimHidBoard;
using boardsim::Fault;
using boardsim::FAULTRULE;

extern int g_gui_bPageOpen;

namespace {
// Models of the test: serial prefixes are their first 8 characters. The IR
// model's serial number is longer than 14 characters, so a burned number
// shows whether anything of the model's stays behind the typed one.
const char kModels[] =
    "[0]\nsubtype=IR-STRIPS\nboardtype=0\nserialnum=IRSTRIPS000000TAIL\nexpresskey=1\n"
    "lefthotkeynum=5\nrighthotkeynum=5\nbottomhotkeynum=0\nhotkeywidth=60\nhotkeyheight=60\nhotkeyinterval=10\n"
    "hardkeynum=0\nkeytype=0\nSCRX0=0\nSCRY0=0\nSCRX1=65535\nSCRY1=65535\nhotLX0=1200\nhotLY0=9000\nhotLX1=1200\n"
    "hotLY1=41000\nhotRX0=64300\nhotRY0=9000\nhotRX1=64300\nhotRY1=41000\nhotBX0=0\nhotBY0=0\nhotBX1=0\nhotBY1=0\n"
    "parmnum=3\nparm=1,5,6\n"
    "[1]\nsubtype=EM-STRIPS\nboardtype=1\nserialnum=EMSTRIPS000000\nexpresskey=1\n"
    "lefthotkeynum=5\nrighthotkeynum=5\nbottomhotkeynum=0\nhotkeywidth=60\nhotkeyheight=60\nhotkeyinterval=10\n"
    "hardkeynum=0\nkeytype=0\nSCRX0=0\nSCRY0=0\nSCRX1=65535\nSCRY1=65535\nhotLX0=1200\nhotLY0=9000\nhotLX1=1200\n"
    "hotLY1=41000\nhotRX0=64300\nhotRY0=9000\nhotRX1=64300\nhotRY1=41000\nhotBX0=0\nhotBY0=0\nhotBX1=0\nhotBY1=0\n"
    "parmnum=3\nparm=7,8,9\n"
    "[2]\nsubtype=EM-PLAIN\nboardtype=1\nserialnum=EMPLAIN0000000\nexpresskey=3\n"
    "lefthotkeynum=0\nrighthotkeynum=0\nbottomhotkeynum=0\nhotkeywidth=60\nhotkeyheight=60\nhotkeyinterval=10\n"
    "hardkeynum=0\nkeytype=0\nSCRX0=0\nSCRY0=0\nSCRX1=65535\nSCRY1=65535\nhotLX0=0\nhotLY0=0\nhotLX1=0\n"
    "hotLY1=0\nhotRX0=0\nhotRY0=0\nhotRX1=0\nhotRY1=0\nhotBX0=0\nhotBY0=0\nhotBX1=0\nhotBY1=0\nparmnum=0\n"
    "[3]\nsubtype=CAP-ZERO\nboardtype=15\nserialnum=CAPZERO0000000\nexpresskey=1\n"
    "lefthotkeynum=2\nrighthotkeynum=0\nbottomhotkeynum=0\nhotkeywidth=60\nhotkeyheight=60\nhotkeyinterval=10\n"
    "hardkeynum=0\nkeytype=0\nSCRX0=0\nSCRY0=0\nSCRX1=65535\nSCRY1=65535\nhotLX0=0\nhotLY0=0\nhotLX1=0\n"
    "hotLY1=0\nhotRX0=0\nhotRY0=0\nhotRX1=0\nhotRY1=0\nhotBX0=0\nhotBY0=0\nhotBX1=0\nhotBY1=0\nparmnum=0\n"
    "[4]\nsubtype=CAP-PLAIN\nboardtype=15\nserialnum=CAPPLAIN000000\nexpresskey=3\n"
    "lefthotkeynum=0\nrighthotkeynum=0\nbottomhotkeynum=0\nhotkeywidth=60\nhotkeyheight=60\nhotkeyinterval=10\n"
    "hardkeynum=0\nkeytype=0\nSCRX0=0\nSCRY0=0\nSCRX1=65535\nSCRY1=65535\nhotLX0=0\nhotLY0=0\nhotLX1=0\n"
    "hotLY1=0\nhotRX0=0\nhotRY0=0\nhotRX1=0\nhotRY1=0\nhotBX0=0\nhotBY0=0\nhotBX1=0\nhotBY1=0\nparmnum=6\n"
    "parm=10,5,80,48,0,0\n"
    "[5]\nsubtype=EMIR-STRIPS\nboardtype=7\nserialnum=EMIRSTRP000000\nexpresskey=1\n"
    "lefthotkeynum=5\nrighthotkeynum=5\nbottomhotkeynum=0\nhotkeywidth=60\nhotkeyheight=60\nhotkeyinterval=10\n"
    "hardkeynum=0\nkeytype=0\nparmnum=0\nparmnum2=0\n"
    "[6]\nsubtype=EM-CAL\nboardtype=1\nserialnum=EMCAL000000000\nexpresskey=1\n"
    "lefthotkeynum=5\nrighthotkeynum=0\nbottomhotkeynum=0\nhotkeywidth=60\nhotkeyheight=60\nhotkeyinterval=10\n"
    "hardkeynum=0\nkeytype=0\nSCRX0=0\nSCRY0=0\nSCRX1=65535\nSCRY1=65535\nhotLX0=0\nhotLY0=0\nhotLX1=0\n"
    "hotLY1=0\nhotRX0=0\nhotRY0=0\nhotRX1=0\nhotRY1=0\nhotBX0=0\nhotBY0=0\nhotBX1=0\nhotBY1=0\nparmnum=0\n";
const char kLayouts[] =
    "[one]\ntype=1\nleft=21.00.00 22.00.00 23.00.00 24.00.00 25.00.00\n"
    "right=31.00.00 32.00.00 33.00.00 34.00.00 35.00.00\n"
    "[three]\ntype=3\n";

class BurnDialog : public ::testing::Test {
protected:
    void SetUp() override {
        Plat_SetScreens(&m_screens);
        m_env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        Pub_FreshScreenInfo();
        Pool_ResetForTest();
        g_gui_bPageOpen = 0;
        g_gui_nBurnPageMode = 0;
        g_nBoardType = -1;
        memset(&g_stBoardInfo, 0, sizeof(g_stBoardInfo));
        memset(&g_stKeyInfo, 0, sizeof(g_stKeyInfo));
        g_stCfgCommon.needconnect = 0;
        m_clock.Set(Plat_Clock().MonotonicMs() + 100000);
        Plat_SetClock(&m_clock);
        m_sim.SetClockOnlyWaits(true);
        Plat_SetHid(&m_sim);
        HID_ResetDevTables();
        COM_ResetDevLists();
        HidScan_Reset();
        VOS_ClearThreadTable();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(BoardModels_Read(Write("models.dat", kModels).c_str()), 7);
        ASSERT_EQ(HotkeyLayouts_Read(Write("layouts.dat", kLayouts).c_str()), 2);
    }
    void TearDown() override {
        StopBoards();
        m_page.reset();
        m_board.reset();
        Plat_SetHid(nullptr);
        HidScan_Reset();
        HID_ResetDevTables();
        COM_ResetDevLists();
        Plat_SetClock(nullptr);
        BoardModels_Reset();
        memset(g_stHotkeyLayoutTemplate, 0, sizeof(g_stHotkeyLayoutTemplate));
        CloseLogFiles();
        Plat_SetScreens(nullptr);
    }
    // Ends the read threads a connect started (they unregister their boards).
    static void StopBoards() {
        if (g_cPool.m_nTotalNum == 0) return;
        Threads_Stop();
        for (int i = 0; i < 400 && g_cPool.m_nTotalNum > 0; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            usleep(5000);
        }
        EXPECT_EQ(g_cPool.m_nTotalNum, 0);
    }
    std::string Write(const char* name, const char* text) {
        const QString p = m_dir.path() + "/" + name;
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return p.toStdString();
    }
    boardsim::CBoardSim& Plug(const char* family) {
        m_board = std::make_unique<CSimHidBoard>(*boardsim::FindFamily(family), "burn");
        EXPECT_EQ(m_board->Plug(m_sim), 0);
        return m_board->Engine();
    }
    // The dialog as the launcher leaves it.
    BurnBoardInfo& Open() {
        m_page = std::make_unique<BurnBoardInfo>();
        BurnBoardInfo& p = *m_page;
        for (int b : {1, 2, 5, 6}) p.SetButtonEnabled(b, false);
        p.ClearStatus();
        p.ClearAll();
        p.ClearSubTypes();
        p.SetEditReadOnly(1, true);
        p.show();
        g_gui_bPageOpen = 1;
        Pump();
        return p;
    }
    static void Pump() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Enabled buttons as letters: D detect, W write record, C hotkey
    // calibration, Q quit, R read, H write hotkeys, M composite calibration.
    static std::string Enabled(const BurnBoardInfo& p) {
        std::string s;
        const std::pair<char, QPushButton*> b[] = {{'D', p.m_btnDetect}, {'W', p.m_btnWrite},
                                                   {'C', p.m_btnCalibrate}, {'Q', p.m_btnQuit},
                                                   {'R', p.m_btnRead},   {'H', p.writehotkeyButton},
                                                   {'M', p.m_btnMultiCal}};
        for (const auto& kv : b)
            if (kv.second && kv.second->isEnabled()) s += kv.first;
        return s;
    }
    static QString Status(const BurnBoardInfo& p) { return p.m_labStatus->text(); }
    static void Shot(QWidget& w, const char* name) {
        Pump();
        QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
        EXPECT_TRUE(w.grab().save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/burnboardinfo_") + name + ".png"));
    }
    // Detect, then choose the model by its name.
    void Choose(BurnBoardInfo& p, const char* model) {
        p.m_btnDetect->click();
        const int i = p.m_cbSubType->findText(model);
        ASSERT_GT(i, 0) << model;
        p.m_cbSubType->setCurrentIndex(i);
        Pump();
    }
    // A slot timer fired at once (the fake clock does not drive Qt timers).
    static void Fire(QTimer* t) {
        ASSERT_TRUE(t->isActive());
        t->stop();
        QMetaObject::invokeMethod(t, "timeout", Qt::DirectConnection);
    }
    std::string FlashText(uint8_t block) {
        const std::vector<uint8_t> d = m_board->Engine().Block(block);
        return std::string(reinterpret_cast<const char*>(d.data()), strnlen(reinterpret_cast<const char*>(d.data()), d.size()));
    }

    CTestEnv m_env;
    CFixedScreens m_screens{{{0, 0, 1024, 768}}, 0};
    CFakeClock m_clock;
    CHidSimBackend m_sim;
    QTemporaryDir m_dir;
    std::unique_ptr<CSimHidBoard> m_board;
    std::unique_ptr<BurnBoardInfo> m_page;
};
}  // namespace

TEST_F(BurnDialog, TrayEntryOpensAndClosingFreesThePage) {
    Plug("irhid");
    RiduDodizOvor w;
    g_gui_nIsScanning = 0;
    w.BurnBoardInfoDialog();
    ASSERT_FALSE(w.guiBurnsBoardInfo.isNull());
    BurnBoardInfo& p = *w.guiBurnsBoardInfo;
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(g_gui_bPageOpen, 1);
    EXPECT_EQ(g_nBurnBoardInfoDialogOpen.load(), 1);
    EXPECT_EQ(g_gui_nBurnPageMode.load(), 1);
    EXPECT_EQ(Enabled(p), "DQ");
    EXPECT_EQ(p.size(), QSize(650, 600));
    EXPECT_TRUE(p.m_leSerialNum->isReadOnly());
    Shot(p, "opened");
    // a second press while it is open opens nothing new
    w.BurnBoardInfoDialog();
    EXPECT_EQ(w.guiBurnsBoardInfo.data(), &p);
    p.m_btnQuit->click();
    Pump();
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_EQ(g_nBurnBoardInfoDialogOpen.load(), 0);
    EXPECT_EQ(g_gui_nBurnPageMode.load(), 0);
}

// An IR board (kind 0): the serial number checks, then the hotkey write is
// the whole burn and carries only the serial number block.
TEST_F(BurnDialog, SerialNumberChecksAndTheIrBurn) {
    boardsim::CBoardSim& board = Plug("irhid-blank");
    BurnBoardInfo& p = Open();
    p.m_btnDetect->click();
    EXPECT_EQ(g_nBoardType, 0);
    EXPECT_EQ(p.m_leBoardKind->text(), GetLangStr(2));
    EXPECT_EQ(p.m_cbSubType->count(), 2);  // the empty item and the IR model
    EXPECT_EQ(Enabled(p), "DQ");
    Choose(p, "IR-STRIPS");
    EXPECT_STREQ(g_stBoardInfo.acSubType, "IR-STRIPS");
    EXPECT_EQ(g_stKeyInfo.nType, 1) << "the layout template the model names";
    EXPECT_TRUE(p.m_chkNeedSN->isVisible());
    EXPECT_TRUE(p.m_chkNeedSN->isChecked());
    EXPECT_FALSE(p.m_leSerialNum->isReadOnly());
    EXPECT_TRUE(p.m_teRecord->toPlainText().contains("default param"));
    EXPECT_TRUE(p.m_teRecord->toPlainText().contains("sensitivity == 6"));
    EXPECT_EQ(p.m_labLeftNum->text(), GetLangStr(452) + "5");
    Shot(p, "model_chosen");

    struct CASE {
        const char* typed;
        QString status;
        const char* buttons;
        const char* png;
    };
    const CASE cases[] = {
        {"IRSTRIPS00000", GetLangStr(463) + "14", "DQ", "serial_short"},
        {" IRSTRIPS00001", FormatErrorText(GetLangStr(480)), "DQ", "serial_blank"},
        {"IRSTRIPs000001", FormatErrorText(GetLangStr(464)), "DQ", "serial_prefix"},
        {"IRSTRIPS 00001", QString(), "DQH", "serial_inner_blank"},
        {"IRSTRIPS000042", QString(), "DQH", "serial_accepted"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.typed);
        p.m_leSerialNum->setText(c.typed);
        EXPECT_EQ(Status(p), c.status);
        EXPECT_EQ(Enabled(p), c.buttons);
        Shot(p, c.png);
    }
    // the accepted number ends after its 14 characters
    EXPECT_EQ(std::string(g_stBoardInfo.szSerialNum), "IRSTRIPS000042");
    p.writehotkeyButton->click();
    EXPECT_EQ(Status(p), FormatOkText(GetLangStr(470)));
    EXPECT_EQ(Enabled(p), "D");
    Fire(p.m_pHotkeyTimer);
    EXPECT_EQ(Status(p), FormatOkText(GetLangStr(466)));
    EXPECT_EQ(Enabled(p), "DQ");
    EXPECT_EQ(FlashText(0x22), "IRSTRIPS000042");
    EXPECT_EQ(board.Block(0x21)[0], 0xFF) << "only the serial number block is burned";
    Shot(p, "ir_done");
}

// The need-serial-number box: cleared, the model's number is set aside and
// nothing is burned for it; ticked again, a typed number is compared with
// the number set aside.
TEST_F(BurnDialog, NeedSerialNumberBox) {
    Plug("irhid");
    BurnBoardInfo& p = Open();
    Choose(p, "IR-STRIPS");
    p.m_chkNeedSN->setChecked(false);
    EXPECT_EQ(g_stBoardInfo.szSerialNum[0], 0);
    EXPECT_TRUE(p.m_bSerialKept);
    EXPECT_STREQ(p.m_szKeptSerialNum, "IRSTRIPS000000TAIL");
    EXPECT_TRUE(p.m_leSerialNum->isReadOnly());
    EXPECT_EQ(Enabled(p), "DQH");
    Shot(p, "no_serial");
    p.m_chkNeedSN->setChecked(true);
    EXPECT_FALSE(p.m_leSerialNum->isReadOnly());
    EXPECT_EQ(Enabled(p), "DQ");
    p.m_leSerialNum->setText("IRSTRIPS000077");
    EXPECT_FALSE(p.m_bSerialKept);
    EXPECT_EQ(Enabled(p), "DQH");
    EXPECT_EQ(std::string(g_stBoardInfo.szSerialNum), "IRSTRIPS000077");
}

// An EM board (kind 1): the record write first. A model with usable strip
// positions goes on to the hotkey write (read back from the board's flash);
// one without strips is done after the record; a failed block write names
// its result and leaves the write record button for a retry.
TEST_F(BurnDialog, RecordWriteStates) {
    boardsim::CBoardSim& board = Plug("emhid");
    BurnBoardInfo& p = Open();
    Choose(p, "EM-STRIPS");
    EXPECT_EQ(g_nBoardType, 1);
    EXPECT_FALSE(p.m_chkNeedSN->isVisible());
    p.m_leSerialNum->setText("EMSTRIPS000005");
    EXPECT_EQ(Enabled(p), "DWQ");
    EXPECT_FALSE(p.m_bNeedHotkeyCalibrate);

    // a failed record write
    board.AddFault(FAULTRULE{0x02, 0xF0, 0x22, Fault::NoAnswer, 0, 0, -1});
    p.m_btnWrite->click();
    EXPECT_EQ(Status(p), FormatOkText(GetLangStr(474)));
    Fire(p.m_pWriteTimer);
    EXPECT_EQ(Status(p), FormatErrorText("ERR_HID_SN"));
    EXPECT_EQ(Enabled(p), "DWQ");
    Shot(p, "record_failed");
    board.ClearFaults();

    p.m_btnWrite->click();
    Fire(p.m_pWriteTimer);
    EXPECT_EQ(Status(p), FormatOkText(GetLangStr(461)));
    EXPECT_EQ(Enabled(p), "QH");
    EXPECT_TRUE(p.m_leSerialNum->isReadOnly());
    EXPECT_TRUE(p.m_teRecord->toPlainText().endsWith("serialnum == EMSTRIPS000005"));
    EXPECT_EQ(FlashText(0x21).substr(0, 9), "EM-STRIPS");
    EXPECT_EQ(FlashText(0x22), "EMSTRIPS000005");
    Shot(p, "record_written");
    p.writehotkeyButton->click();
    Fire(p.m_pHotkeyTimer);
    EXPECT_EQ(Status(p), FormatOkText(GetLangStr(466)));
    EXPECT_EQ(Enabled(p), "DQ");
    EXPECT_EQ(g_stKeyInfo.nTotalNum, 10);
    EXPECT_NE(board.Block(0x30)[0], 0xFF) << "the hotkey records are in flash";
    Shot(p, "hotkeys_written");

    // a model without strips is done after its record
    Choose(p, "EM-PLAIN");
    p.m_leSerialNum->setText("EMPLAIN0000009");
    p.m_btnWrite->click();
    Fire(p.m_pWriteTimer);
    EXPECT_EQ(Status(p), FormatOkText(GetLangStr(466)));
    EXPECT_EQ(Enabled(p), "DQ");
    EXPECT_EQ(FlashText(0x22), "EMPLAIN0000009");
}

// Capacitive models: strips without positions stop the model lookup with the
// position text; a model without strips needs no positions.
TEST_F(BurnDialog, CapacitivePositionCheck) {
    Plug("cap");
    BurnBoardInfo& p = Open();
    Choose(p, "CAP-ZERO");
    EXPECT_EQ(g_nBoardType, 15);
    EXPECT_EQ(p.m_leBoardKind->text(), QString::fromUtf8("电容白板"));
    EXPECT_EQ(Status(p), FormatErrorText(GetLangStr(490)));
    EXPECT_TRUE(p.m_labLeftNum->text().isEmpty()) << "the count labels stay as they were";
    EXPECT_TRUE(p.m_leSerialNum->isReadOnly()) << "a refused model takes no serial number";
    Shot(p, "cap_no_positions");
    Choose(p, "CAP-PLAIN");
    EXPECT_TRUE(Status(p).isEmpty());
    EXPECT_FALSE(p.m_leSerialNum->isReadOnly());
    EXPECT_EQ(p.m_labLeftNum->text(), GetLangStr(452) + "0");
    EXPECT_TRUE(p.m_teRecord->toPlainText().contains("xlines == 80"));
    p.m_leSerialNum->setText("CAPPLAIN000001");
    EXPECT_EQ(Enabled(p), "DQH");
}

// Read mode: the read button and the flash text beside the record text.
TEST_F(BurnDialog, ReadModeShowsTheBoardsRecord) {
    Plug("irhid");
    g_stCfgCommon.readflash = 1;
    BurnBoardInfo& p = Open();
    p.SetButtonEnabled(4, true);
    ASSERT_NE(p.m_btnRead, nullptr);
    ASSERT_NE(p.m_teFlash, nullptr);
    p.m_btnRead->click();
    const QString t = p.m_teFlash->toPlainText();
    EXPECT_TRUE(t.startsWith("Read From Flash")) << t.toStdString();
    EXPECT_TRUE(t.contains("serialnum == SIMIR0001")) << t.toStdString();
    EXPECT_TRUE(Status(p).isEmpty());
    Shot(p, "read_flash");
    m_board.reset();
    p.m_btnRead->click();
    EXPECT_EQ(Status(p), FormatErrorText(GetLangStr(468)));
    g_stCfgCommon.readflash = 0;
}

TEST_F(BurnDialog, NoBoardDetectedLeavesTheFieldsEmpty) {
    Plug("irhid");
    BurnBoardInfo& p = Open();
    Choose(p, "IR-STRIPS");
    EXPECT_FALSE(p.m_leSerialNum->isReadOnly());
    m_board.reset();
    p.m_btnDetect->click();
    EXPECT_TRUE(p.m_leBoardKind->text().isEmpty());
    EXPECT_TRUE(p.m_teRecord->toPlainText().isEmpty());
    EXPECT_EQ(p.m_cbSubType->count(), 0);
    EXPECT_TRUE(Status(p).isEmpty());
    EXPECT_EQ(Enabled(p), "DQ");
    EXPECT_TRUE(p.m_leSerialNum->isReadOnly());
}

TEST(BurnDialogDump, RecordLinesByKind) {
    BOARDINFO b;
    memset(&b, 0, sizeof(b));
    b.nBoardType = 7;
    b.nParmNum = 40;  // a count from a board's flash: at most the 30 bytes
    b.nSpecialKey = 1;
    b.aucSpecialKey[8] = 0x2A;
    snprintf(b.acBomNo, sizeof(b.acBomNo), "BOM-1");
    const QStringList l = BurnBoardInfo::RecordDump(b, 7, false);
    EXPECT_FALSE(l.contains("SCRX0 == 0")) << "no display area for kind 7";
    EXPECT_TRUE(l.contains("bottomk2 == 42"));
    EXPECT_TRUE(l.contains("bomno == BOM-1"));
    EXPECT_TRUE(l.contains("idMoveCharg == 0"));
    EXPECT_EQ(l.last(), "P2 == 0");
    EXPECT_TRUE(l.contains("parmnum2 == 0"));
    b.nBoardType = 10;
    EXPECT_EQ(BurnBoardInfo::RecordDump(b, 10, true).last(), "parmnum == 40") << "kind 10 read back: no names";
    EXPECT_EQ(BurnBoardInfo::RecordDump(b, 10, false).last(), "P2 == 0");
    EXPECT_EQ(BurnBoardInfo::RecordDump(b, 2, false).last(), "parmnum == 40");
    EXPECT_EQ(BurnBoardInfo::BoardKindText(11), QString::fromUtf8("新复合白板"));
    EXPECT_EQ(BurnBoardInfo::BoardKindText(9), GetLangStr(460));
}

// Models whose strips need a calibration: the board is connected for touch
// after the record write; a composite board (kind 7) goes on to the composite
// calibration, another to the hotkey-strip calibration. When the calibration
// page has enabled the hotkey write, the hotkeys of the calibration are burned;
// a failed hotkey write leaves the button for a retry.
TEST_F(BurnDialog, RecordWriteThenCalibration) {
    boardsim::CBoardSim& board = Plug("emirhid");
    BurnBoardInfo& p = Open();
    Choose(p, "EMIR-STRIPS");
    ASSERT_EQ(g_nBoardType, 7);
    EXPECT_EQ(p.m_leBoardKind->text(), GetLangStr(475));
    p.m_leSerialNum->setText("EMIRSTRP000003");
    EXPECT_TRUE(p.m_bNeedHotkeyCalibrate) << "a composite model has no strip positions";
    EXPECT_EQ(Enabled(p), "DWQ");
    p.m_btnWrite->click();
    Fire(p.m_pWriteTimer);
    EXPECT_EQ(Status(p), FormatOkText(GetLangStr(461)));
    EXPECT_EQ(Enabled(p), "QM");
    EXPECT_EQ(g_cPool.m_nTotalNum, 1) << "connected for the calibration";
    Shot(p, "composite_calibration");
    // the calibration page enables the hotkey write when it is done
    StopBoards();
    g_stKeyInfo = g_stHotkeyLayoutTemplate[0];
    p.SetButtonEnabled(BurnBoardInfo::kBtnHotkey, true);
    board.AddFault(FAULTRULE{0x02, 0xF0, 0x30, Fault::NoAnswer, 0, 0, 1});
    p.writehotkeyButton->click();
    Fire(p.m_pHotkeyTimer);
    EXPECT_EQ(Status(p), FormatErrorText(GetLangStr(465)));
    EXPECT_EQ(Enabled(p), "DQH");
    Shot(p, "hotkeys_failed");
    p.writehotkeyButton->click();
    Fire(p.m_pHotkeyTimer);
    EXPECT_EQ(Status(p), FormatOkText(GetLangStr(466)));
    EXPECT_EQ(Enabled(p), "DQ");
    EXPECT_NE(board.Block(0x30)[0], 0xFF);

    // an EM model whose strips have no positions: the hotkey-strip calibration
    Plug("emhid");
    Choose(p, "EM-CAL");
    p.m_leSerialNum->setText("EMCAL000000001");
    EXPECT_EQ(Enabled(p), "DWQ");
    p.m_btnWrite->click();
    Fire(p.m_pWriteTimer);
    EXPECT_EQ(Enabled(p), "CQ");
    p.m_btnCalibrate->click();
    Pump();
    ASSERT_FALSE(p.m_pHotkeyCalibrate.isNull());
    EXPECT_TRUE(p.m_pHotkeyCalibrate->isVisible());
    EXPECT_EQ(p.m_pHotkeyCalibrate->size(), QSize(1024, 768));
    p.m_pHotkeyCalibrate->close();
    Pump();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(p.m_pHotkeyCalibrate.isNull()) << "the page frees itself when it closes";
}
