// touchhub on a private X display with a tray host reaches its first board
// scan without the desktop's GL stack: no GL integration of Qt's X11 platform
// and no GL driver is mapped into the process then. A user who names Qt's GL
// integration gets it, which also shows that the look at the process's maps
// sees a GL stack where there is one.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "support/XvfbTray.h"

namespace {
// The GL parts a process may map: Qt's X11 GL integration plugins, Mesa's
// GLX and EGL vendor libraries, its DRI drivers and what they pull in.
QStringList GlStackMapped(qint64 pid) {
    static const QRegularExpression gl(
        "(xcbglintegrations/\\S+|libGLX_mesa\\S*|libEGL_mesa\\S*|\\S+_dri\\.so|libgallium\\S*|libLLVM\\S*)$");
    QStringList out;
    for (const QString& line : ReadTextFile(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        const QRegularExpressionMatch m = gl.match(line);
        if (m.hasMatch() && !out.contains(m.captured(1))) out << m.captured(1);
    }
    return out;
}
}  // namespace

TEST(StartWithoutGl, FirstScanComesWithNoGlStackMapped) {
    if (!XvfbTrayMissing().isEmpty()) GTEST_SKIP() << XvfbTrayMissing().toStdString();
    CTestEnv env;
    const QString exe = env.InstallExecutable();
    ASSERT_TRUE(XvfbFirstRun(env, exe));  // serverconfig.dat exists now
    const QString settings = env.UserConfigDir() + "/serverconfig.dat";
    WriteTextFile(settings, ReadTextFile(settings).replace("debuglevel=0", "debuglevel=6"));
    CXvfbTray x;
    ASSERT_TRUE(x.Start(env.Environment()));

    const struct {
        const char* what;
        QStringList add;
        bool gl;  // a GL integration is mapped at the first scan
    } cases[] = {
        {"as started by a user", {}, false},
        {"the user names Qt's GL integration", {"QT_XCB_GL_INTEGRATION=xcb_glx"}, true},
    };
    const QString comLog = env.UserConfigDir() + "/debug_com.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(comLog);
        QElapsedTimer t;
        t.start();
        CProc hub(exe, {}, x.Env() + c.add);
        ASSERT_TRUE(hub.m_proc.waitForStarted(30000));
        // a sanity bound far beyond any start: the wait is on the log line
        ASSERT_TRUE(x.WaitFor([&] { return ReadTextFile(comLog).contains("DeviceScan Thread Begin"); }, 120000));
        std::printf("[ start ] %s: first scan after %lld ms\n", c.what, static_cast<long long>(t.elapsed()));
        const QStringList mapped = GlStackMapped(hub.m_proc.processId());
        if (c.gl) {
            EXPECT_TRUE(mapped.join(' ').contains("xcbglintegrations/")) << mapped.join(' ').toStdString();
        } else {
            EXPECT_TRUE(mapped.isEmpty()) << mapped.join(' ').toStdString();
        }
        EXPECT_TRUE(hub.Quit());
    }
}
