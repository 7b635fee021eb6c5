// The settings window over a user's own serverconfig.dat: OK without a change
// leaves the file byte for byte, one changed widget changes its line only, and
// Default followed by Cancel leaves memory, file, TUIO and the pressure
// threshold as they were.
#include "store/ConfigAccess.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "gui/PageFrame.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "devices/DeviceRequests.h"
#include "devices/EMCom.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/TuioServer.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "settings/SetConfigDetail.h"
#include "support/TestEnv.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A user's file with comments, keys and sections of its own, keys in its own
// case, lines the readers interpret and values the form cannot show.
QByteArray UserFile() {
    // The text is built at each call from g_szDriverVersion, so the version must be the same when
    // the file is written and when it is compared.
    return QByteArray("; room 12\n"
                      "[COMMON]\n"
                      "version=") + QByteArray(g_szDriverVersion) + QByteArray("\n"
           "Manufacture=1\n"
           "DebugLevel=7\n"
           "needconnect=0\n"
           "totalconnect=4\n"
           "usemergemode=5\n"
           "rightClick = 0   ; no right click here\n"
           "enabletouch=1\n"
           "IEEE1=1\n"
           "myOwnFlag=yes\n"
           "\n"
           "[LANGUAGE]\n"
           "Langtype=0\n"
           "1=ENG\n"
           "2=CHS\n"
           "[PATH]\n"
           "appPath=/home/teacher/") + QByteArray(386, 'p') + QByteArray("\n"
           "[MyTool]\n"
           "colour=blue\n"
           "[EMIRPARAM]\n"
           "posrate0=1.9315260\n"
           "[PSPARAM]\n"
           "threshold=900\n"
           "[AP]\n"
           "showmenu=7\n"
           "[LAN]\n"
           "mac=00-1a-2b-3c-4d-5e\n"
           "[TUIO]\n"
           "enabletuio=1\n"
           "port=3339\n"
           "[SCANSET]\n"
           "scantype=99\n");
}

// Brings the program up over the user's file as a start does, so that a test only has to open the
// window. The file is in place before Startup_LoadSettings reads it, and the prompt and the clock
// are replaced by fakes before a window exists.
class SettingsWindowFile : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        user = env.UserConfigDir() + "/serverconfig.dat";
        {
            // The inner block closes the file, so its bytes are on disk before start-up reads
            // them.
            QFile f(user);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(UserFile());
        }
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        // Start-up must not have rewritten the file itself; otherwise the later comparisons could
        // not tell its changes from those of the window.
        ASSERT_EQ(ReadBytes(user), UserFile()) << "start-up kept the user's file";
        Plat_SetPrompt(&prompt);
        Plat_SetClock(&clock);  // the threshold's pause passes at once
        Pool_ResetForTest();
        g_gui_bPageOpen = 0;
        SetConfig_SetFileDialog(nullptr);
    }
    void TearDown() override {
        // The user's file switches TUIO on, so loading the settings starts the server; it must not
        // run on into the next test.
        g_cTuioServer.Stop();
        Pool_ResetForTest();
        // The prompt and the clock are members of the fixture. The platform's pointers to them are
        // cleared here because the members are destroyed after TearDown.
        Plat_SetPrompt(nullptr);
        Plat_SetClock(nullptr);
        g_gui_bPageOpen = 0;
        for (auto& r : g_anPSThresholdReq) r = 0;
    }
    // A pressure board in the pool (threshold requests are kept per slot).
    void AddPressureBoard() {
        // The value initialisation zeroes the fields that are not set below. AddToPool reports
        // success with 0 or more, and without the board a threshold request would have no slot to
        // appear in.
        CONNECTINFO c{};
        c.comNo = 601;
        c.boardType = 2;
        HOTKEYINFO h{};
        FREQINFO f{};
        ASSERT_GE(g_cPool.AddToPool(c, h, f), 0);
    }
    // Finds a child widget by its object name. The expectation puts a wrong name into the log
    // before the caller uses the null pointer; an ASSERT is not possible here because the function
    // returns a value.
    template <class T>
    static T* W(SetConfigDetail& w, const char* name) {
        T* p = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    // Declared first and so destroyed last, after the prompt and the clock.
    CTestEnv env;
    QString user;
    CRecordingPrompt prompt;
    CFakeClock clock;
};
}  // namespace

// OK and Apply both take the form's values over into the settings. A value the form cannot show,
// such as scantype=99, must not come back as whatever the widget displays instead.
TEST_F(SettingsWindowFile, OkWithoutAChangeLeavesTheFileByteIdentical) {
    for (const char* button : {"okBtn", "applyBtn"}) {
        SCOPED_TRACE(button);
        SetConfigDetail w;
        w.show();
        // The window is built directly and not through a launcher, so the test sets the page-open
        // flag itself.
        g_gui_bPageOpen = 1;
        W<QAbstractButton>(w, button)->click();
        EXPECT_EQ(ReadBytes(user), UserFile());
        // A message box would mean that the form refused one of the user's values although nobody
        // touched it.
        EXPECT_TRUE(prompt.Entries().empty());
        w.close();
    }
}

// The same rule as for the writer alone, but here the change comes from a widget and passes
// through OK, so the form's other widgets are taken over in the same save.
TEST_F(SettingsWindowFile, OneChangedWidgetChangesItsLineOnlyInPlace) {
    struct ROW {
        const char* szName;
        std::function<void(SetConfigDetail&)> change;
        QByteArray before, after;
    };
    // Each row uses the widget as a user would, by click, toggle or typed text, so the window's
    // own handlers take part in the change.
    const std::vector<ROW> rows = {
        {"touch off", [](SetConfigDetail& w) { W<QAbstractButton>(w, "closeFingerRadioBtn")->click(); },
         "enabletouch=1", "enabletouch=0"},
        {"right click on, key case kept",
         [](SetConfigDetail& w) { W<QAbstractButton>(w, "rightClickCheckBox")->toggle(); },
         "rightClick = 0   ; no right click here", "rightClick=1"},
        {"TUIO port", [](SetConfigDetail& w) { W<QLineEdit>(w, "tuioPortLineEdit")->setText("3340"); }, "port=3339",
         "port=3340"},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.szName);
        {
            QFile f(user);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(UserFile());
        }
        // The previous row saved its change, so the file and the settings in memory both go back
        // to the start before a new window reads them.
        ASSERT_EQ(Startup_LoadSettings(), 0);
        SetConfigDetail w;
        w.show();
        g_gui_bPageOpen = 1;
        r.change(w);
        W<QAbstractButton>(w, "okBtn")->click();
        const QList<QByteArray> was = UserFile().split('\n');
        const QList<QByteArray> now = ReadBytes(user).split('\n');
        // Checked before the loop because both lists are indexed with the same i.
        ASSERT_EQ(now.size(), was.size());
        int nChanged = 0;
        for (int i = 0; i < was.size(); ++i) {
            if (was[i] == now[i]) continue;
            ++nChanged;
            EXPECT_EQ(was[i], r.before);
            EXPECT_EQ(now[i], r.after);
        }
        EXPECT_EQ(nChanged, 1);
    }
}

// Default may fill the widgets, but it must neither start nor stop anything nor send anything to a
// board until OK or Apply. Cancel then has nothing to undo in memory.
TEST_F(SettingsWindowFile, DefaultThenCancelLeavesMemoryFileTuioAndThreshold) {
    AddPressureBoard();
    // A precondition of the test: only a running server can show that Default did not stop it.
    ASSERT_EQ(g_cTuioServer.IsStarted(), 1);  // started by the user's TUIO/enabletuio 1
    // Remembered as loaded, because the threshold in use is kept apart from the configured value
    // 900 and is compared on its own below.
    const int threshold = g_nPSThreshold.load();
    ASSERT_EQ(g_stCfgPSParam.threshold, 900);
    const int level = g_nDebugLevel.load(), lang = g_nLanguage;
    // Clears what loading the settings may have requested, so that a value other than 0 at the end
    // can only come from the window.
    for (auto& r : g_anPSThresholdReq) r = 0;

    SetConfigDetail w;
    w.show();
    g_gui_bPageOpen = 1;
    W<QAbstractButton>(w, "defaultBtn")->click();
    W<QAbstractButton>(w, "cancelBtn")->click();

    // Cancel is a way out of the page and must clear the flag that the test set above.
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_EQ(ReadBytes(user), UserFile());
    EXPECT_EQ(g_cTuioServer.IsStarted(), 1);
    EXPECT_EQ(g_stCfgTUIO.port, 3339);
    EXPECT_EQ(g_nPSThreshold.load(), threshold);
    EXPECT_EQ(g_stCfgPSParam.threshold, 900);
    for (const auto& r : g_anPSThresholdReq) EXPECT_EQ(r.load(), 0);  // nothing sent to the board
    EXPECT_EQ(g_nDebugLevel.load(), level);
    EXPECT_EQ(g_nLanguage, lang);
    // every value the writer covers is what the file says: a save now changes nothing
    ASSERT_EQ(SaveConfigToFile(), 0);
    EXPECT_EQ(ReadBytes(user), UserFile());
}
