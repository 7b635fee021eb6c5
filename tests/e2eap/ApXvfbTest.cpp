// The Wi-Fi access-point page as a user meets it, on a private X display with
// a tray host: AP/showmenu 2 in the user file (no module; the values live in
// serverconfig.dat), the tray menu's Wi-Fi entry opens the page, the QR button
// shows the code and a screenshot of the whole display decodes to
// "SSID;password;local address"; a new SSID typed with real keys and Set
// store AP/ssid, the scrambled AP/pwd and AP/ndef. Screenshots of the page
// and the code go to tests/artifacts/.
#include "app/ConfigAccess.h"
#include "app/IniFile.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/XvfbRun.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
constexpr int kW = 1280, kH = 1024;
const char kSsid[] = "classroom7";
const char kPwd[] = "abc12345";

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool HaveProgram(const char* name) { return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty(); }

void Settle(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

struct TOPLEVEL {
    Window w;
    QString title;
    int x, y, width, height;
};

QString NetWmName(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    QString out;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
        data) {
        if (format == 8) out = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(n));
        XFree(data);
    }
    return out;
}

std::vector<TOPLEVEL> TopLevels(Display* d) {
    std::vector<TOPLEVEL> out;
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
        out.push_back({kids[i], NetWmName(d, kids[i]), a.x, a.y, a.width, a.height});
    }
    if (kids) XFree(kids);
    return out;
}

QImage Grab(Display* d) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, kW, kH, AllPlanes, ZPixmap);
    if (!img) return QImage();
    QImage q(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) q.setPixel(x, y, static_cast<QRgb>(XGetPixel(img, x, y)) | 0xFF000000u);
    XDestroyImage(img);
    return q;
}

void Click(Display* d, int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    Settle(150);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void Key(Display* d, KeySym sym, KeySym modifier = 0) {
    const KeyCode m = modifier ? XKeysymToKeycode(d, modifier) : 0;
    if (m) XTestFakeKeyEvent(d, m, True, CurrentTime);
    const KeyCode c = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, c, True, CurrentTime);
    XTestFakeKeyEvent(d, c, False, CurrentTime);
    if (m) XTestFakeKeyEvent(d, m, False, CurrentTime);
    XSync(d, False);
    Settle(60);
}
}  // namespace

class CApOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb() || !HaveProgram("trayer")) GTEST_SKIP() << "Xvfb or trayer is not installed";
        if (!HaveProgram("zbarimg")) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
        XSetErrorHandler(IgnoreXError);
        m_exe = m_env.InstallExecutable();
        {
            // a first run makes the user settings
            CProc first(m_exe, {}, m_env.Environment());
            ASSERT_TRUE(XvfbWaitFor([&] { return QFile::exists(Settings()); }, 30000));
            Settle(300);
        }
        char scrambled[300];
        ScrambleCfgPassword(kPwd, scrambled, sizeof(scrambled));
        CIniFile ini(Settings());
        ini.SetValue("COMMON/debuglevel", 6);
        ini.SetValue("AP/showmenu", 2);
        ini.SetValue("AP/interface", "lo");  // the local address is the loopback's
        ini.SetValue("AP/ssid", kSsid);
        ini.SetValue("AP/pwd", QString::fromLatin1(scrambled));
        ini.SetValue("AP/ndef", "join-room7");
        ASSERT_TRUE(ini.Sync());

        ASSERT_TRUE(m_xvfb.Start("1280x1024x24"));
        QString asan = QStringLiteral("ASAN_OPTIONS=");
        for (const QString& e : m_env.Environment()) {
            if (e.startsWith("ASAN_OPTIONS=")) asan = e + ":";
            else if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=")) m_xenv << e;
        }
        m_xenv << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_UINPUT=0"
               << asan + "fast_unwind_on_malloc=0";
        m_tray.reset(new CProc(QStringLiteral("trayer"),
                               {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "64",
                                "--heighttype", "pixel", "--height", "32", "--SetDockType", "false"},
                               m_xenv));
        m_hub.reset(new CProc(m_exe, {}, m_xenv));
        Settle(3000);  // the icon docks
    }
    void TearDown() override {
        m_hub.reset();
        m_tray.reset();
    }
    QString Settings() const { return m_env.UserConfigDir() + "/serverconfig.dat"; }
    QString GuiLog() const { return ReadTextFile(m_env.UserConfigDir() + "/debug_gui.txt"); }
    QString Value(const char* key) const { return CIniFile(Settings()).Value(QLatin1String(key)); }
    void Screenshot(const char* name, QString* pPath = nullptr) {
        const QImage shot = Grab(m_xvfb.Dpy());
        QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
        shot.save(QStringLiteral(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name, "PNG");
        if (pPath) {
            *pPath = m_env.Root() + "/" + name;
            shot.save(*pPath, "PNG");
        }
    }
    // Tray icon, then the entry above About and Quit: the Wi-Fi page (title text 710).
    TOPLEVEL OpenPageFromTray() {
        Display* d = m_xvfb.Dpy();
        TOPLEVEL page{};
        for (int attempt = 0; attempt < 4 && !page.w; ++attempt) {
            Click(d, 12, 12);
            Settle(800);
            if (attempt == 0) Screenshot("ap-xvfb-menu.png");
            Key(d, XK_Up);
            Key(d, XK_Up);
            Key(d, XK_Up);
            Key(d, XK_Return);
            XvfbWaitFor([&] {
                for (const TOPLEVEL& t : TopLevels(d))
                    if (t.title == QStringLiteral("Wi-Fi access point") || t.title == QStringLiteral("无线热点")) page = t;
                return page.w != 0;
            }, 4000);
            if (!page.w) {
                Key(d, XK_Escape);
                Settle(1000);
            }
        }
        return page;
    }
    static QString Decode(const QString& png) {
        QProcess p;
        p.start("zbarimg", {"--raw", "-q", png});
        p.waitForFinished(20000);
        QString out = QString::fromUtf8(p.readAllStandardOutput());
        if (out.endsWith('\n')) out.chop(1);
        return out;
    }

    CTestEnv m_env;
    QString m_exe;
    CXvfb m_xvfb;
    QStringList m_xenv;
    std::unique_ptr<CProc> m_tray, m_hub;
};

TEST_F(CApOnX, TrayEntryQrCodeScansAndSetStoresTheValues) {
    Display* d = m_xvfb.Dpy();
    const TOPLEVEL page = OpenPageFromTray();
    ASSERT_NE(page.w, 0u) << GuiLog().right(2000).toStdString();
    Settle(500);
    Screenshot("ap-xvfb-page.png");

    // the QR button, bottom left of the page
    Click(d, page.x + 31, page.y + page.height - 31);
    Settle(800);
    QString shot;
    Screenshot("ap-xvfb-qr.png", &shot);
    EXPECT_EQ(Decode(shot), QStringLiteral("%1;%2;127.0.0.1").arg(kSsid, kPwd));

    // the 2.4 GHz page again, a new SSID typed with real keys, then Set
    Click(d, page.x + 54, page.y + 31);  // the Wi-Fi button of the left bar
    Settle(500);
    Click(d, page.x + 325, page.y + 35);  // the SSID edit
    Key(d, XK_a, XK_Control_L);
    for (KeySym k : {XK_r, XK_o, XK_o, XK_m, XK_9}) Key(d, k);
    Click(d, page.x + page.width - 137, page.y + page.height - 32);  // Set
    ASSERT_TRUE(XvfbWaitFor([&] { return Value("AP/ssid") == "room9"; }, 5000)) << ReadTextFile(Settings()).toStdString();
    const QString stored = Value("AP/pwd");
    EXPECT_FALSE(stored.contains(kPwd));
    char back[300];
    DescrambleCfgPassword(stored.toUtf8().constData(), back, sizeof(back));
    EXPECT_STREQ(back, kPwd);
    EXPECT_EQ(Value("AP/ndef"), "join-room7");
    EXPECT_EQ(Value("AP/IP"), "127.0.0.1");
    Screenshot("ap-xvfb-set.png");
}
