#include "app/Startup.h"
#include "boardservices/ScanControl.h"
#include "irengine/PcbDesignDat.h"

#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "store/Log.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "boardservices/CentralCtrl.h"
#include "boardservices/SettingsApply.h"
#include "maintenance/BoardModels.h"
#include "gui/PageFactory.h"
#include "maintenance/FirmUpgrade.h"
#include "maintenance/UpdateSwap.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/PubCom.h"
#include "pipeline/Screens.h"
#include "platform/Input.h"
#include "platform/Priority.h"
#include "platform/Prompt.h"
#include "platform/QuitSignals.h"

#include <QApplication>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>


int ScaledFontPointSize(double pointSize, double ratio) {
    if (ratio <= 0.0) ratio = 1.0;
    return static_cast<int>(std::floor(pointSize / ratio + 0.5));
}

void App_RegisterResources() { Q_INIT_RESOURCE(images); }

namespace {
// A Wayland session without a usable /dev/uinput gives the main pen no way to
// reach other windows: said once, in the log, on stderr and in the tray.
void TellWhenThePenCannotMove(MainWindow* pWindow) {
    if (Plat_Input().MainPenBackend() != PlatPenBackend::Unavailable) return;
    const char* text =
        "Wayland session and /dev/uinput is not usable: the board's pen cannot move the pointer. "
        "An administrator can allow it with the udev rule " PLAT_UINPUT_RULE_PATH
        " (copy it to /etc/udev/rules.d/, reload udev, then start touchhub again).";
    DebugLog(LOG_GUI, "main", 3, "%s", text);
    fprintf(stderr, "touchhub: %s\n", text);
    QSystemTrayIcon* tray = pWindow ? pWindow->TrayIcon() : nullptr;
    if (tray && QSystemTrayIcon::supportsMessages())
        tray->showMessage(QStringLiteral("touchhub"), QString::fromUtf8(text), QSystemTrayIcon::Warning, 15000);
}
}  // namespace

const char* const g_szTouchhubUsage = "usage: touchhub [--version] [--help] [Qt options such as -platform NAME]";

// What --help prints after the usage line.
static const char* const kTouchhubHelp =
    "The board server: finds the whiteboards and touch frames attached to this PC and turns\n"
    "their touches into pointer, touch and key input on the X11 desktop. One instance per user;\n"
    "it runs in the background with a tray icon (tray menu: calibration, settings, quit).\n"
    "\n"
    "Options:\n"
    "  --version          print the driver version and exit\n"
    "  -h, --help         print this help and exit\n"
    "  -platform NAME     and the other Qt options (-display, -style, ...) are passed to Qt\n"
    "\n"
    "Environment:\n"
    "  DISPLAY            the X display; without one every message box is one stderr line\n"
    "  TOUCHHUB_HEADLESS=1  answer every message box with its default, as one stderr line\n"
    "  TOUCHHUB_UINPUT=0  never use /dev/uinput (all input through XTest)\n"
    "  TOUCHHUB_EXTRA_SERIAL=PATH[;PATH..]  more serial ports taken as board ports\n"
    "  TOUCHHUB_SIM_DIR=DIR  also see the simulated boards of boardsim in DIR\n"
    "  XDG_DATA_HOME      the configuration folder is $XDG_DATA_HOME/VXODriver\n"
    "                     (default ~/.local/share/VXODriver), logs included\n"
    "  XDG_RUNTIME_DIR    where the instance lock and the window-message bus live\n"
    "  QT_XCB_GL_INTEGRATION  set: Qt's X11 GL integration as Qt chooses it (unset, touchhub\n"
    "                     draws its windows without OpenGL and never loads the GL driver)\n"
    "\n"
    "Exit codes: 0 normal end (tray Quit, SIGTERM, SIGINT, SIGHUP; --help, --version; another\n"
    "instance of this user already runs), 2 unknown option, 255 start-up failed (the\n"
    "configuration folder or the settings could not be read or made).\n"
    "Manuals: README.md and docs/ in the source tree.\n";

int Startup_ParseArgs(int argc, char** argv, const char** pszBad) {
    // Qt's own options (QGuiApplication, QApplication, xcb); those with a value take the next word.
    static const char* const kQtWithValue[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
        "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "name", "title", "visual"};
    static const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    if (pszBad) *pszBad = nullptr;
    int want = TH_ARGS_RUN;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a || a[0] != '-' || a[1] == 0) continue;  // not an option: ignored
        if (strcmp(a, "--version") == 0) {
            if (want == TH_ARGS_RUN) want = TH_ARGS_VERSION;
            continue;
        }
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            want = TH_ARGS_HELP;
            continue;
        }
        // Qt takes "-opt" and "--opt", and "-style=NAME" / "-stylesheet=FILE".
        const char* name = a + (a[1] == '-' ? 2 : 1);
        const char* eq = strchr(name, '=');
        const size_t len = eq ? static_cast<size_t>(eq - name) : strlen(name);
        bool known = false;
        for (const char* q : kQtWithValue) {
            if (strlen(q) != len || strncmp(name, q, len) != 0) continue;
            known = true;
            if (!eq) ++i;  // its value
        }
        for (const char* q : kQtFlags)
            if (!eq && strcmp(name, q) == 0) known = true;
        if (!known) {
            if (pszBad) *pszBad = a;
            return TH_ARGS_BAD;
        }
    }
    return want;
}

int Startup_LoadSettings() {
    if (ReadCfgValue() == -1) {
        GetLocalStr(671);
        if (g_gui_warningBox) {
            g_gui_warningBox->setIcon(QMessageBox::Warning);
            g_gui_warningBox->setText("Fatal Error!Default config file version is different from DriverVersion");
            g_gui_warningBox->setWindowTitle(g_strLocalStr);
            if (!g_gui_warningBox->isVisible()) Plat_ExecBox(*g_gui_warningBox);
        } else {
            Plat_ShowBox(QMessageBox::Warning, g_strLocalStr,
                         "Fatal Error!Default config file version is different from DriverVersion");
        }
        return -1;
    }
    Settings_ApplyAll();
    return 0;
}

int touchhub_main(int argc, char** argv) {
    const char* fn = "main";
    // The command line is looked at before anything else: an unknown option
    // leaves no lock, no log and no window behind.
    const char* bad = nullptr;
    const int want = Startup_ParseArgs(argc, argv, &bad);
    if (want == TH_ARGS_BAD) {
        fprintf(stderr, "touchhub: unknown option %s; %s\n", bad, g_szTouchhubUsage);
        return 2;
    }
    if (want == TH_ARGS_HELP) {
        printf("%s\n%s", g_szTouchhubUsage, kTouchhubHelp);
        return 0;
    }
    // "touchhub --version": the driver version text alone, before the lock or
    // any file (the updater asks a new package's program this way).
    if (want == TH_ARGS_VERSION) {
        GetDriverVersion(g_szDriverVersion);
        printf("%s\n", g_szDriverVersion);
        return 0;
    }
    App_RegisterResources();
    Gui_InstallPageHost();
    BoardServices_Install();
    Plat_SelectQtPlatform();
    static int s_argc = argc;
    QApplication app(s_argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Whatever way start-up ends, the shared boxes go before the application object.
    struct BoxesGuard {
        ~BoxesGuard() {
            g_gui_updateMsgBox.reset();
            g_gui_aboutMsgBox.reset();
            g_gui_warningBox.reset();
            g_gui_versionMsgBox.reset();
            CloseLogFiles();
        }
    } boxesGuard;
    InitAppDirPath();
    // SIGTERM, SIGINT and SIGHUP take the same quit path as the tray menu. A
    // signal that arrives during start-up waits in the pipe until the event
    // loop runs, so start-up is never cut off half way.
    CQuitSignals quitSignals([](int sig) {
        DebugLog(LOG_GUI, "main", 6, "signal %d: quit", sig);
        if (g_pMainWindow) g_pMainWindow->DealWithQuit();
    });

    // The instance lock comes before anything is written or logged: a refused
    // start must leave the running instance's files and logs as they are.
    if (check_app_run() != 0) return 0;

    // An update cut off in the middle of its swap is rolled back before any
    // file is read; when that put the old executable back, it runs instead.
    bool bExeRestored = false;
    const QString programDir = QString::fromLocal8Bit(Pub_GetProgramDir());
    const int recovered = Update_RecoverFromJournal(programDir, &bExeRestored);
    if (recovered == 1) fprintf(stderr, "touchhub: an interrupted update was rolled back\n");
    if (recovered == 1 && bExeRestored) {
        ReleaseAppRunLock();
        const QByteArray exe = QFile::encodeName(programDir + "/touchhub");
        execv(exe.constData(), argv);
        fprintf(stderr, "touchhub: restart of %s failed\n", exe.constData());
        return -1;
    }

    CreateServerConfigIfMissing();
    if (SetConfigDirPath() != 0) return -1;
    GetDriverVersion(g_szDriverVersion);
    GuiInit();
    GetLangInfo();
    if (Plat_Priority().RaiseProcessPriority() == 0)
        DebugLog(LOG_GUI, fn, 6, "set process priority success");
    else
        DebugLog(LOG_GUI, fn, 3, "set process priority to realtime failed");
    if (Startup_LoadSettings() == -1) return -1;
    AboutDatToLog();

    ReadCommPcbDat();
    ReadPcbDesignDat();

    g_gui_dFontScaleRatio = GetFontScaleRatio();
    DebugLog(LOG_GUI, fn, 6, "  System font scales ratios(%f)", g_gui_dFontScaleRatio);
    QFont font = QApplication::font();
    g_gui_fontSystem = font;
    g_gui_dFontPointSize = font.pointSizeF();
    DebugLog(LOG_GUI, fn, 6, "  System font default point size(%f)", g_gui_dFontPointSize);
    if (g_gui_dFontPointSize > 0) font.setPointSize(ScaledFontPointSize(g_gui_dFontPointSize, g_gui_dFontScaleRatio));
    g_gui_fontApp = font;
    QApplication::setFont(font);

    if (g_nDebugLevel > 0 && g_stCfgCommon.showlogdlg == 1) {
        GetLocalStr(671);
        const QString title = g_strLocalStr;
        GetLocalStr(651);
        Plat_ShowBox(QMessageBox::Warning, title, g_strLocalStr);
    }
    ReadIRUSBDat();
    BoardModels_ReadDataFiles();
    if (g_stCfgCommon.multiirtest == 1) ReadMultiIRDat();
    PubInitAll();

    // The main window lives until the event loop has ended.
    std::unique_ptr<RiduDodizOvor> mainWindow = std::make_unique<RiduDodizOvor>();
    g_pMainWindow = mainWindow.get();
    g_pMainWindow->setMaximumSize(0, 0);
    g_pMainWindow->showMinimized();
    g_pMainWindow->hide();
    Gui_ConnectPubCom(g_pMainWindow);
    // The firmware and configuration burn page lives as long as the main window.
    std::unique_ptr<FirmUpgrade> firmBurn(
        Gui_NewPage<FirmUpgrade>("firmBurn", QString::fromUtf8("固件和配置烧录"), 1));
    g_pMainWindow->firmBurn = firmBurn.get();

    IntegratedMachineCentralCtrlDeviceScan_Start();
    if (g_stCfgCommon.writeflash != 1) {
        Pub_StartScan();
        g_gui_nIsScanning = 1;
    }
    g_pMainWindow->CheckBoard();
    TellWhenThePenCannotMove(g_pMainWindow);

    QFile qss(QStringLiteral("touchhub.qss"));
    if (qss.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(qss.readAll()));

    DebugLog(LOG_GUI, fn, 6, "start-up done, event loop runs");
    const int rc = app.exec();
    // whatever way the loop ended, no scan thread outlives what it uses
    Pub_StopScanThreadsLeft();
    g_pMainWindow = nullptr;
    return rc;
}
