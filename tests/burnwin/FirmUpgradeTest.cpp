// The burn tool window on Qt's offscreen platform, against the simulated FW
// and FU boards on a fake clock: every page mode, the file checks, progress,
// success and error texts, closing during a run. Each state is rendered to
// tests/artifacts/burnwin_*.png.
#include "store/ConfigAccess.h"
#include "boardservices/ScanControl.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "gui/PageFactory.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "devices/flash/BurnProtocol.h"
#include "boardservices/BurnSequences.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "maintenance/FirmUpgrade.h"
#include "pipeline/ThreadTable.h"
#include "platform/HidSim.h"
#include "support/TestEnv.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimStdMod.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

using boardsim::CSimHidBoard;
using boardsim::Fault;
using boardsim::FAULTRULE;

namespace {

const char kGeneral[] =
    "[0]\nboardtype=7\nsubtype=12950 WIN\nserialnum=WINTEST1\nbomno=BOM-WIN-01\nexpresskey=0\n"
    "lefthotkeynum=0\nrighthotkeynum=0\nbottomhotkeynum=0\nhotkeywidth=30\nhotkeyheight=40\nhotkeyinterval=5\n"
    "hardkeynum=0\nkeytype=0\nmaxpoints=20\nmirroring=0\n";

bool PumpUntil(const std::function<bool()>& cond, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return cond();
}

QByteArray AppImage(int n, int seed) {
    QByteArray a(n, 0);
    for (int i = 0; i < n; ++i) a[i] = static_cast<char>(seed + i * 13);
    return a;
}

class CBurnWin : public CPipelineTest {
protected:
    void SetUp() override {
        CPipelineTest::SetUp();
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GetDriverVersion(g_szDriverVersion);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        m_sim.SetClockOnlyWaits(true);
        Plat_SetHid(&m_sim);
        HID_ResetDevTables();
        COM_ResetDevLists();
        HidScan_Reset();
        VOS_ClearThreadTable();
        ResetResults();
        g_nUseSocketWithAPP = 0;
        g_nDeviceScanPeriodMs = 60000;
        g_gui_bPageOpen = 1;
        g_gui_nIsScanning = 0;
        g_gui_nBurnPageMode = 1;
        g_stCfgCommon.needconnect = 1;
        // A scan restarted by the window must leave the simulated board to the burn.
        g_stCfgScanSet = CFGSCANSET();
        g_stCfgScanSet.scanHID = 0;
        g_stCfgScanSet.scanUsb = 0;
        g_stCfgScanSet.scanCom = 0;
        g_stCfgScanSet.specialcom = -1;
        g_stCfgLan.enableLan = 0;
        m_root = env.ProgramDir() + "/app";
    }
    void TearDown() override {
        m_page.reset();
        Pub_StopScan();
        // Its stop wait runs on the fake clock: wait for the scan thread in real time.
        EXPECT_TRUE(PumpUntil([]() { return g_com_nDeviceScanStatus.load() == 0; }, 10000));
        FirmUpgrade::SetFileDialog(nullptr);
        g_com_cBurnDev.CloseHID();
        m_board.reset();
        Plat_SetHid(nullptr);
        HidScan_Reset();
        HID_ResetDevTables();
        COM_ResetDevLists();
        CloseLogFiles();
        g_gui_bPageOpen = 0;
        g_gui_nIsScanning = 0;
        g_gui_nBurnPageMode = 0;
        g_nDeviceScanPeriodMs = 8000;
        CPipelineTest::TearDown();
    }
    static void ResetResults() {
        g_com_cBurnDev.CloseHID();
        g_com_nBurnResult = -1;
        g_com_nConnectResult = -1;
        g_com_nDisconnectResult = -1;
        g_com_bBurnConnected = 0;
        g_com_nBurnedPkgNum = 0;
    }
    CSimHidBoard& Plug(const char* family) {
        m_board = std::make_unique<CSimHidBoard>(*boardsim::FindFamily(family), "burnwin");
        EXPECT_EQ(m_board->Plug(m_sim), 0);
        return *m_board;
    }
    // A model folder with the three files and, unless told otherwise, its check code.
    QString Model(const QString& name, const QByteArray& app, const QString& general, const QString& priv,
                  bool withMd5 = true) {
        const QString dir = m_root + "/" + name;
        QDir().mkpath(dir);
        QFile f(dir + "/fw_" + name + ".bin");
        f.open(QIODevice::WriteOnly);
        f.write(app);
        f.close();
        WriteTextFile(dir + "/com_" + name + ".dat", general);
        WriteTextFile(dir + "/pri_" + name + ".dat", priv);
        if (withMd5) WriteTextFile(dir + "/MD5Code.txt", BurnFiles_CheckCode(app, priv.toUtf8()));
        return dir;
    }
    FirmUpgrade& Open(int mode, int protocol) {
        m_page = std::make_unique<FirmUpgrade>(QString::fromUtf8("固件和配置烧录"), mode);
        m_page->SetBurnProtocol(protocol);
        m_page->show();
        return *m_page;
    }
    template <class T>
    T* Child(const char* name) {
        return m_page->findChild<T*>(name);
    }
    void Select(const char* combo, const QString& model) {
        QComboBox* c = Child<QComboBox>(combo);
        ASSERT_NE(c, nullptr);
        c->setCurrentIndex(c->findText(model));
    }
    void PressBurn() { Child<QPushButton>("burnButton")->click(); }
    // Polls the result as the window's timer would until a final text shows.
    void WaitForResult() {
        ASSERT_TRUE(PumpUntil([&]() { return !m_page->BurnResultTimer()->isActive() &&
                                             !m_page->SerialResultTimer()->isActive(); }));
    }
    void Grab(const char* name) {
        QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
        QApplication::processEvents();
        EXPECT_TRUE(m_page->grab().save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/burnwin_") + name + ".png"));
    }
    QString Top() const { return m_page->Messages().value(0); }

    CTestEnv env;
    CHidSimBackend m_sim;
    std::unique_ptr<CSimHidBoard> m_board;
    std::unique_ptr<FirmUpgrade> m_page;
    QString m_root;
};

}  // namespace

// Mode 1: the model folder checks stop the burn in red before any thread starts.
TEST_F(CBurnWin, ModelFolderChecks) {
    const QByteArray app = AppImage(100, 1);
    Model("good", app, kGeneral, "a=01 02\n");
    Model("nomd5", app, kGeneral, "a=01 02\n", false);
    const QString upper = Model("upper", app, kGeneral, "a=01 02\n");
    WriteTextFile(upper + "/MD5Code.txt", BurnFiles_CheckCode(app, "a=01 02\n").toUpper());
    const QString four = Model("four", app, kGeneral, "a=1\n");
    WriteTextFile(four + "/zz.dat", "x");
    Model("nokey", app, "[0]\nboardtype=7\nserialnum=WINTEST1\n", "a=1\n");
    QString big;
    for (int i = 0; i < 254; ++i) big += "v=1 2 3\n";
    Model("bigpri", app, kGeneral, big);
    const QString noPri = m_root + "/nopri";
    QDir().mkpath(noPri);
    WriteTextFile(noPri + "/fw.bin", "x");
    WriteTextFile(noPri + "/com.dat", kGeneral);
    WriteTextFile(noPri + "/other.dat", "x");
    Model("emptyapp", QByteArray(), kGeneral, "a=1\n");

    FirmUpgrade& w = Open(1, kBurnProtocolFU);
    QComboBox* combo = Child<QComboBox>("typeComboBox");
    EXPECT_EQ(combo->itemText(0), QString());
    EXPECT_EQ(combo->count(), 9);
    Grab("mode1_idle");
    struct CASE {
        const char* model;
        const char* text;
    };
    const CASE cases[] = {
        {"four", "该型号中文件数目不对"},
        {"nopri", "私有配置文件不存在"},
        {"nomd5", "校验码不正确，不能烧录"},
        {"upper", "校验码不正确，不能烧录"},
        {"emptyapp", "固件文件内容为空"},
        {"nokey", "通用配置文件缺少必需项，不能烧录"},
        {"bigpri", "私有配置文件超过253行，不能烧录"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.model);
        Select("typeComboBox", c.model);
        PressBurn();
        EXPECT_EQ(Top(), QString::fromUtf8(c.text));
        EXPECT_TRUE(w.TipsText().contains("red"));
        EXPECT_FALSE(w.BurnResultTimer()->isActive());
        EXPECT_EQ(w.ThreadCount(), 0);
        EXPECT_TRUE(w.isEnabled());
    }
    Grab("mode1_checkcode");
    // The check-code button writes a code that then passes (empty application reported first).
    Select("typeComboBox", "nomd5");
    Child<QPushButton>("createMD5Button")->click();
    EXPECT_EQ(Top(), QString::fromUtf8("校验码已生成！"));
    EXPECT_EQ(ReadTextFile(m_root + "/nomd5/MD5Code.txt"), BurnFiles_CheckCode(app, "a=01 02\n"));
    // Selecting a good model lists its board information.
    Select("typeComboBox", "good");
    EXPECT_TRUE(w.Messages().contains("serialnum=WINTEST1"));
    EXPECT_TRUE(w.Messages().contains("hotLX0=0"));
}

// Mode 1 against the FU board: a fault fails the first press with its code's
// text, the second press burns, and the board holds the images.
TEST_F(CBurnWin, FuBurnFailsThenSucceeds) {
    CSimHidBoard& board = Plug("stdmod-fu");
    const QByteArray app = AppImage(33 * 32 + 5, 7);
    Model("fumodel", app, kGeneral, "a=11 22 33\nb=44\n");
    FirmUpgrade& w = Open(1, kBurnProtocolFU);
    Select("typeComboBox", "fumodel");
    // Every burn-data package of the first press stays unanswered.
    board.Engine().AddFault(FAULTRULE{0x80, 0xFF, 0xE0, Fault::NoAnswer, 0, 0, 5});
    PressBurn();
    EXPECT_FALSE(w.isEnabled());
    EXPECT_TRUE(w.BurnResultTimer()->isActive());
    WaitForResult();
    EXPECT_EQ(Top(), QString::fromUtf8("烧录失败,ERROR:BurnFailed"));
    Grab("mode1_failed");
    ASSERT_TRUE(PumpUntil([&]() { return w.isEnabled() && w.ThreadCount() == 0; }));
    ResetResults();
    PressBurn();
    WaitForResult();
    EXPECT_EQ(Top(), QString::fromUtf8("烧录成功！"));
    EXPECT_TRUE(w.Messages().contains(QString::fromUtf8("正在烧录...")));
    QProgressBar* bar = Child<QProgressBar>("progressBar");
    EXPECT_GT(bar->maximum(), 30);
    // Mode 1 re-enables at once; the finished thread is released.
    ASSERT_TRUE(PumpUntil([&]() { return w.isEnabled() && w.ThreadCount() == 0; }, 2000));
    Grab("mode1_success");
    const std::vector<uint8_t> flashApp = boardsim::StdModApplication(board.Engine());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(flashApp.data()), static_cast<int>(flashApp.size())), app);
    const std::vector<uint8_t> gen = boardsim::StdModFuArea(board.Engine(), STDMOD_AREA_GENERAL);
    COMMBOARDINFO r;
    memcpy(&r, gen.data(), sizeof(r));
    EXPECT_STREQ(r.SN, "WINTEST1");
    EXPECT_EQ(r.MaxPoints, 20);
    const std::vector<uint8_t> priv = boardsim::StdModFuArea(board.Engine(), STDMOD_AREA_PRIVATE);
    EXPECT_EQ(priv[0], 0x11);
    EXPECT_EQ(priv[2], 0x33);
    EXPECT_EQ(priv[32], 0x44);
    EXPECT_FALSE(boardsim::StdModInBootloader(board.Engine()));
    EXPECT_EQ(g_com_nFuBurnBusy.load(), 0);
}

// Mode 0 with the FW board: the row checks, then a burn of the general
// configuration whose typed serial number goes into both forms.
TEST_F(CBurnWin, FileTableChecksAndTypedSerial) {
    Plug("stdmod-fw");
    const QString dir = env.Root() + "/files";
    QDir().mkpath(dir);
    WriteTextFile(dir + "/empty.bin", "");
    WriteTextFile(dir + "/com.dat", kGeneral);
    WriteTextFile(dir + "/pri.dat", "a=5\n");
    QString next;
    FirmUpgrade::SetFileDialog([&](QWidget*, const QString& caption, const QString&) {
        EXPECT_EQ(caption, "Open File");
        return next;
    });
    FirmUpgrade& w = Open(0, kBurnProtocolFW);
    auto check = [&](int row) { return Child<QCheckBox>(QString("rowCheck%1").arg(row).toUtf8().constData()); };
    PressBurn();
    EXPECT_EQ(Top(), QString::fromUtf8("请先选择烧录项！"));
    check(0)->setChecked(true);
    PressBurn();
    EXPECT_EQ(Top(), QString::fromUtf8("固件的路径为空"));
    next = dir + "/empty.bin";
    Child<QPushButton>("rowBrowse0")->click();
    PressBurn();
    EXPECT_EQ(Top(), QString::fromUtf8("固件文件的内容为空"));
    check(0)->setChecked(false);
    check(2)->setChecked(true);
    PressBurn();
    EXPECT_EQ(Top(), QString::fromUtf8("私有配置文件的路径为空"));
    check(2)->setChecked(false);
    // Row 1: the serial frame appears, disabled until a file is chosen.
    check(1)->setChecked(true);
    EXPECT_TRUE(Child<QFrame>("serialFrame")->isVisible());
    EXPECT_FALSE(Child<QFrame>("serialFrame")->isEnabled());
    PressBurn();
    EXPECT_EQ(Top(), QString::fromUtf8("公共配置文件的路径为空"));
    next = dir + "/com.dat";
    Child<QPushButton>("rowBrowse1")->click();
    EXPECT_TRUE(Child<QFrame>("serialFrame")->isEnabled());
    EXPECT_TRUE(w.Messages().contains("serialnum=WINTEST1"));
    QLineEdit* sn = Child<QLineEdit>("serialLineEdit");
    sn->setText("WINTEST1");
    EXPECT_EQ(Child<QLabel>("serialTipsLabel")->text(), QString::fromUtf8("(长度为14位)"));
    sn->setText("WINTEST1000042");
    EXPECT_EQ(Child<QLabel>("serialTipsLabel")->text(), QString::fromUtf8("(正确)"));
    Grab("mode0_ready");
    PressBurn();
    EXPECT_STREQ(w.BurnBlock().stCommInfo.SN, "WINTEST1000042");
    EXPECT_STREQ(w.BurnBlock().stBoardInfo.szSerialNum, "WINTEST1000042");
    WaitForResult();
    EXPECT_EQ(Top(), QString::fromUtf8("烧录成功！"));
    // Mode 0 stays disabled for 8000 ms after a result.
    EXPECT_FALSE(w.isEnabled());
    EXPECT_TRUE(w.EnableTimer()->isActive());
    EXPECT_EQ(w.EnableTimer()->interval(), 8000);
    Grab("mode0_success");
    w.EnableTimer()->stop();
    w.SlotEnbleBtnBurn();
    EXPECT_TRUE(w.isEnabled());
    // FW burned the typed number into the board's serial-number package.
    ResetResults();
    char version[32] = {};
    BOARDINFO info;
    memset(&info, 0, sizeof(info));
    ASSERT_EQ(FW_ConnectDevice(version, &info), 0);
    EXPECT_STREQ(info.szSerialNum, "WINTEST1000042");
    // The chosen paths are remembered.
    w.close();
    CIniFile ini(QString::fromLocal8Bit(g_szConfigPath) + "/serverconfig.dat");
    EXPECT_EQ(ini.Value("COMMON/configBurnFileDir"), dir + "/com.dat");
    EXPECT_EQ(ini.Value("COMMON/appBurnFileDir"), dir + "/empty.bin");
}

// Mode 2: the model's prefix, the label states, the serial-number burn.
TEST_F(CBurnWin, SerialPage) {
    Plug("stdmod-fu");
    Model("snmodel", AppImage(40, 2), kGeneral, "a=1\n");
    FirmUpgrade& w = Open(2, kBurnProtocolFU);
    QLineEdit* sn = Child<QLineEdit>("serialProLineEdit");
    sn->setText("W");
    EXPECT_EQ(Top(), QString::fromUtf8("请先选择型号"));
    PressBurn();
    EXPECT_EQ(Top(), QString::fromUtf8("请先选择型号"));
    Select("serialTypeComboBox", "snmodel");
    sn->setText("WINTEST100000");
    EXPECT_EQ(Child<QLabel>("serialTipsProLabel")->text(), QString::fromUtf8("(长度为14位)"));
    PressBurn();
    EXPECT_EQ(Top(), QString::fromUtf8("序列号不正确"));
    sn->setText("WINTEST1000077");
    EXPECT_EQ(Child<QLabel>("serialTipsProLabel")->text(), QString::fromUtf8("(正确)"));
    EXPECT_TRUE(w.SerialOk());
    Grab("mode2_ready");
    PressBurn();
    WaitForResult();
    EXPECT_EQ(Top(), QString::fromUtf8("烧录成功"));
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(sn->text().isEmpty());
    Grab("mode2_success");
    const std::vector<uint8_t> gen = boardsim::StdModFuArea(m_board->Engine(), STDMOD_AREA_GENERAL);
    COMMBOARDINFO r;
    memcpy(&r, gen.data(), sizeof(r));
    EXPECT_STREQ(r.SN, "WINTEST1000077");
}

// Mode 3: an application image only; the window is usable again at once.
TEST_F(CBurnWin, UpdateFilePage) {
    CSimHidBoard& board = Plug("stdmod-fw");
    const QString f = env.Root() + "/update.bin";
    const QByteArray app = AppImage(57 * 3 + 1, 9);
    {
        QFile out(f);
        out.open(QIODevice::WriteOnly);
        out.write(app);
    }
    FirmUpgrade::SetFileDialog([&](QWidget*, const QString&, const QString&) { return f; });
    FirmUpgrade& w = Open(3, kBurnProtocolFW);
    PressBurn();
    EXPECT_EQ(Top(), QString::fromUtf8("请先选择文件路径"));
    Child<QPushButton>("selectUpdateButton")->click();
    EXPECT_EQ(Child<QLineEdit>("updatePathLneEdit")->text(), f);
    PressBurn();
    WaitForResult();
    EXPECT_EQ(Top(), QString::fromUtf8("烧录成功！"));
    ASSERT_TRUE(PumpUntil([&]() { return w.isEnabled(); }, 2000));
    Grab("mode3_success");
    const std::vector<uint8_t> flashApp = boardsim::StdModApplication(board.Engine());
    ASSERT_GE(flashApp.size(), static_cast<size_t>(app.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(flashApp.data()), app.size()), app);
}

// The result texts: known codes by name, 12 and unknown codes as an abnormal
// return, -1 changes nothing.
TEST_F(CBurnWin, ResultTexts) {
    FirmUpgrade& w = Open(1, kBurnProtocolFU);
    // Progress: the package count announced, the bar follows the burned count
    // and its timer stops at the end.
    w.SlotStartWritePkg(40);
    QProgressBar* bar = Child<QProgressBar>("progressBar");
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(Top(), QString::fromUtf8("正在烧录..."));
    EXPECT_TRUE(w.ProgressTimer()->isActive());
    g_com_nBurnedPkgNum = 17;
    w.SlotChangedProBarValue();
    EXPECT_EQ(bar->value(), 17);
    Grab("progress");
    g_com_nBurnedPkgNum = 40;
    w.SlotChangedProBarValue();
    EXPECT_FALSE(w.ProgressTimer()->isActive());
    struct CASE {
        int code;
        const char* text;
        bool ok;
    };
    const CASE cases[] = {
        {0, "烧录成功！", true},
        {4, "烧录失败,ERROR:BootloaderDisconnectFailed", false},
        {12, "返回异常！", false},
        {15, "烧录失败,ERROR:BurnFailed", false},
        {19, "烧录失败,ERROR:固件不匹配", false},
        {42, "返回异常！", false},
    };
    for (const CASE& c : cases) {
        w.BurnResultTimer()->start();
        g_com_nBurnResult = -1;
        const QStringList before = w.Messages();
        w.SlotBurnManage();
        EXPECT_EQ(w.Messages(), before);
        EXPECT_TRUE(w.BurnResultTimer()->isActive());
        g_com_nBurnResult = c.code;
        w.SlotBurnManage();
        EXPECT_EQ(Top(), QString::fromUtf8(c.text)) << c.code;
        EXPECT_EQ(w.TipsText().contains("green"), c.ok) << c.code;
        EXPECT_FALSE(w.BurnResultTimer()->isActive());
        if (c.code == 19) Grab("result_19");
        if (c.code == 12) Grab("result_12");
    }
}

// Closing during a run: the thread ends its operation, is released, and
// scanning restarts only then.
TEST_F(CBurnWin, CloseDuringARun) {
    Plug("stdmod-fu");
    Model("closing", AppImage(64, 4), kGeneral, "a=1\n");
    FirmUpgrade& w = Open(1, kBurnProtocolFU);
    Select("typeComboBox", "closing");
    PressBurn();
    ASSERT_EQ(w.ThreadCount(), 1);
    w.close();
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_EQ(g_gui_nBurnPageMode.load(), 0);
    EXPECT_FALSE(w.BurnResultTimer()->isActive());
    // The thread waits for its quit, so it is still there when the window closes.
    ASSERT_EQ(w.ThreadCount(), 1);
    EXPECT_TRUE(w.ScanRestartPending());
    EXPECT_EQ(g_gui_nIsScanning, 0);
    ASSERT_TRUE(PumpUntil([&]() { return w.ThreadCount() == 0 && !w.ScanRestartPending(); }));
    EXPECT_EQ(g_gui_nIsScanning, 1);
    EXPECT_NE(g_com_nBurnResult.load(), -1);
    EXPECT_EQ(g_com_nFuBurnBusy.load(), 0);
    // Without a thread the close restarts scanning at once.
    Pub_StopScan();
    g_gui_nIsScanning = 0;
    w.show();
    w.close();
    EXPECT_EQ(g_gui_nIsScanning, 1);
}

// A 64 KiB application with both configurations through the window on the
// real clock, once per protocol; the time from the press to the final text
// is printed and kept as a test property. It takes about half a minute, so it
// runs only on request: TOUCHHUB_BURN_TIMING=1 ctest -R RealClockTimeOf64KiBBurn -V
TEST_F(CBurnWin, RealClockTimeOf64KiBBurn) {
    if (!getenv("TOUCHHUB_BURN_TIMING")) GTEST_SKIP() << "set TOUCHHUB_BURN_TIMING=1 to time the burns";
    Plat_SetClock(nullptr);
    m_sim.SetClockOnlyWaits(false);
    struct ROW {
        const char* family;
        int protocol;
        const char* name;
    };
    const ROW rows[] = {{"stdmod-fu", kBurnProtocolFU, "FU"}, {"stdmod-fw", kBurnProtocolFW, "FW"}};
    const QByteArray app = AppImage(64 * 1024, 5);
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        m_page.reset();
        ResetResults();
        CSimHidBoard& board = Plug(r.family);
        Model(QString("time") + r.name, app, kGeneral, "a=11 22 33\n");
        FirmUpgrade& w = Open(1, r.protocol);
        Select("typeComboBox", QString("time") + r.name);
        QElapsedTimer t;
        t.start();
        PressBurn();
        ASSERT_TRUE(PumpUntil([&]() { return !w.BurnResultTimer()->isActive(); }, 120000)) << "no result in 120 s";
        const qint64 ms = t.elapsed();
        EXPECT_EQ(Top(), QString::fromUtf8("烧录成功！"));
        const std::vector<uint8_t> flashApp = boardsim::StdModApplication(board.Engine());
        ASSERT_GE(flashApp.size(), static_cast<size_t>(app.size()));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(flashApp.data()), app.size()), app);
        RecordProperty(std::string("burn_ms_") + r.name, static_cast<int>(ms));
        printf("64 KiB burn through the window, %s protocol: %lld ms\n", r.name, static_cast<long long>(ms));
        ASSERT_TRUE(PumpUntil([&]() { return w.isEnabled() && w.ThreadCount() == 0; }, 5000));
    }
}
