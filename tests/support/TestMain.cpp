// Test programs run with a QApplication on Qt's offscreen platform.
#include "app/RiduDodizOvor.h"
#include "boardservices/ScanControl.h"
#include "app/Startup.h"
#include "pipeline/PipelineSetup.h"
#include "platform/VirtualClock.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
// A virtual clock that could not settle the program's threads has lost the
// order it promises: whatever the test sees afterwards proves nothing.
void FailTestOnSettle(const char* szReason) { ADD_FAILURE() << szReason; }
// A pipeline turn that sleeps or makes a blocking send holds every board's
// output up: in a test program it fails the test that made it.
void FailWaitInTurn(const char* what) {
    ADD_FAILURE() << what << " inside a pipeline turn: a turn never waits";
}
}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TOUCHHUB_HEADLESS", "1", 0);
    // Every test process has a home and XDG folders of its own: tests that run
    // at the same time never share a configuration folder, a log file, an
    // instance lock or a message-bus folder. (A test that needs a fresh world
    // of its own still makes one with CTestEnv.)
    QTemporaryDir home(QDir::tempPath() + "/touchhub-test-XXXXXX");
    // TOUCHHUB_TEST_KEEP=1 keeps it (logs of a failed run)
    if (getenv("TOUCHHUB_TEST_KEEP")) home.setAutoRemove(false);
    if (home.isValid()) {
        const QByteArray root = QFile::encodeName(home.path());
        for (const char* sub : {"/data", "/config", "/cache", "/run"}) QDir().mkpath(home.path() + sub);
        QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv("HOME", root.constData(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/run").constData(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    CVirtualClock::SetSettleFailedHandler(FailTestOnSettle);
    Plat_SetWaitFaultHandler(FailWaitInTurn);
    QApplication app(argc, argv);
    App_RegisterResources();
    Gui_InstallPageHost();
    BoardServices_Install();
    const int rc = RUN_ALL_TESTS();
    // A scan a test started and left running ends here, while the
    // application object and the program's statics it uses still exist.
    Pub_StopScanThreadsLeft();
    return rc;
}
