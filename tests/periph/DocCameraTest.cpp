// The document camera's library: the absent library, the variants a stand-in
// library offers (a function missing, initialisation failing, no camera) and
// the calls of the six operations.
#include "store/Log.h"
#include "boardservices/DocCamera.h"
#include "support/TestEnv.h"

#include <QLibrary>
#include <cstring>
#include <gtest/gtest.h>

namespace {
QString Variant(const char* v) { return QStringLiteral(FAKECAM_DIR "/") + v; }

// The calls the stand-in recorded (the library already loaded by the camera).
QString Calls(const char* variant, const char* file = "DisplayDev.so") {
    // Loading a path that is already in the process gives the same image, so FakeCam_Calls returns
    // the record the camera's own calls filled. The test asks while its DspControl is still in
    // scope. The two fallback texts let a failed comparison show whether the load or the function
    // lookup went wrong.
    QLibrary lib(Variant(variant) + "/" + file);
    if (!lib.load()) return QString("not loaded");
    auto fn = reinterpret_cast<const char* (*)()>(lib.resolve("FakeCam_Calls"));
    return fn ? QString::fromLatin1(fn()) : QString("no record");
}
}  // namespace

class DocCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.UseInProcess();
        g_nDebugLevel = 8;
    }
    void TearDown() override {
        // The folder is static state of DspControl and would outlive the test, while
        // NoLibraryIgnoresEveryCommandWithOneLine needs it unset.
        DspControl::SetFolder(QString());
        CloseLogFiles();
    }
    QString ComLog() {
        CloseLogFiles();
        return ReadTextFile(m_env.UserConfigDir() + "/debug_com.txt");
    }
    CTestEnv m_env;
};

TEST_F(DocCameraTest, NoLibraryIgnoresEveryCommandWithOneLine) {
    DspControl cam;  // the program folder has no Videocontrol library
    EXPECT_EQ(cam.Init(), 1);
    EXPECT_FALSE(cam.Ready());
    for (int (DspControl::*op)() : {&DspControl::Rotate, &DspControl::SwitchToImage, &DspControl::SwitchToText,
                                     &DspControl::ZoomInPressed, &DspControl::ZoomOutPressed,
                                     &DspControl::ZoomReleased, &DspControl::ZoomIn, &DspControl::ZoomOut})
        EXPECT_EQ((cam.*op)(), 1);
    const QString log = ComLog();
    // Init ran once; the eight operations after it returned 1 without adding another line with
    // this tag.
    EXPECT_EQ(log.count("[DspControl::Init()]"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Videocontrol/DisplayDev.so")) << log.toStdString();
    EXPECT_TRUE(log.contains("Videocontrol/libDisplayDev.so")) << log.toStdString();
}

TEST_F(DocCameraTest, VariantsThatLeaveTheCameraUnready) {
    struct ROW { const char* variant; const char* line; } rows[] = {
        {"noexecute", "dll load failed"},
        {"init0", "init dll failed, return:0"},
        {"nocamera", "Device not found!"},
    };
    for (const ROW& r : rows) {
        // Set before Init, which looks for the library there. The three expected texts differ, so
        // a line left in the log by an earlier row cannot satisfy a later one.
        DspControl::SetFolder(Variant(r.variant));
        DspControl cam;
        EXPECT_EQ(cam.Init(), 1) << r.variant;
        EXPECT_FALSE(cam.Ready()) << r.variant;
        EXPECT_EQ(cam.Rotate(), 1) << r.variant;
        EXPECT_TRUE(ComLog().contains(r.line)) << r.variant;
    }
}

TEST_F(DocCameraTest, OperationsCallTheLibrary) {
    // The variants differ in the library's file name, DisplayDev.so or libDisplayDev.so; the calls
    // made must be the same.
    for (const char* variant : {"full", "libname"}) {
        DspControl::SetFolder(Variant(variant));
        DspControl cam;
        ASSERT_EQ(cam.Init(), 0) << variant;
        EXPECT_TRUE(cam.Ready());
        EXPECT_EQ(cam.Rotate(), 0);
        EXPECT_EQ(cam.SwitchToImage(), 0);
        EXPECT_EQ(cam.SwitchToText(), 0);
        EXPECT_EQ(cam.ZoomIn(), 0);
        EXPECT_EQ(cam.ZoomOut(), 1);  // the stand-in refuses zooming out
        EXPECT_EQ(cam.ZoomReleased(), 0);
        // Init makes the first two calls and the six operations one more each, in the order above:
        // ZoomIn passes 5, ZoomOut 4 and ZoomReleased 6 as the last argument. The refused ZoomOut
        // is recorded too, so its result 1 came from the library's answer and not from an unready
        // camera.
        EXPECT_EQ(Calls(variant, strcmp(variant, "libname") == 0 ? "libDisplayDev.so" : "DisplayDev.so"),
                  QString("InitDll;GetCamInfo(1);SetAttrIntValue(0,10,1);SetAttrIntValue(0,17,0);"
                          "SetAttrIntValue(0,17,1);SetAttrAdjustValue(0,7,5);SetAttrAdjustValue(0,7,4);"
                          "SetAttrAdjustValue(0,7,6);"))
            << variant;
    }
    const QString log = ComLog();
    EXPECT_TRUE(log.contains("zoom in pressed success"));
    EXPECT_TRUE(log.contains("Camera zoom out failed!"));
    EXPECT_TRUE(log.contains("zoom out pressed failed"));
}
