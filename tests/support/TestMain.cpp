// Test programs run with a QApplication on Qt's offscreen platform.
#include "app/Startup.h"
#include "pipeline/PipelineSetup.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TOUCHHUB_HEADLESS", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    App_RegisterResources();
    const int rc = RUN_ALL_TESTS();
    // A scan a test started and left running ends here, while the
    // application object and the program's statics it uses still exist.
    Pub_StopScanThreadsLeft();
    return rc;
}
