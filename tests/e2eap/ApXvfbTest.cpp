// The Wi-Fi access-point page as a user meets it, on a private X display with
// a tray host: AP/showmenu 2 in the user file (no module; the values live in
// serverconfig.dat), the tray menu's Wi-Fi entry opens the page, the QR button
// shows the code and a screenshot of the whole display decodes to
// "SSID;password;local address"; a new SSID typed with real keys and Set
// store AP/ssid, the scrambled AP/pwd and AP/ndef. Screenshots of the page
// and the code go to tests/artifacts/.
#include "store/ConfigAccess.h"
#include "store/IniFile.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/XvfbTray.h"

namespace {
const char kSsid[] = "classroom7";
const char kPwd[] = "abc12345";
}  // namespace

class CApOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = XvfbTrayMissing({"zbarimg"});
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        m_exe = m_env.InstallExecutable();
        ASSERT_TRUE(XvfbFirstRun(m_env, m_exe));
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

        ASSERT_TRUE(m_x.Start(m_env.Environment()));
        m_hub.reset(new CProc(m_exe, {}, m_x.Env()));
        ASSERT_TRUE(m_x.WaitTrayIcon()) << "the tray icon never docked";
    }
    void TearDown() override {
        m_hub.reset();
        m_x.Stop();
    }
    QString Settings() const { return m_env.UserConfigDir() + "/serverconfig.dat"; }
    QString GuiLog() const { return ReadTextFile(m_env.UserConfigDir() + "/debug_gui.txt"); }
    QString Value(const char* key) const { return CIniFile(Settings()).Value(QLatin1String(key)); }
    // Tray icon, then the entry above About and Quit: the Wi-Fi page (title text 710).
    TOPLEVEL OpenPageFromTray() {
        return m_x.OpenFromTray({XK_Up, XK_Up, XK_Up}, {QStringLiteral("Wi-Fi access point"), QStringLiteral("无线热点")},
                                4, 4000, "ap-xvfb-menu.png");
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
    CXvfbTray m_x;
    std::unique_ptr<CProc> m_hub;
};

TEST_F(CApOnX, TrayEntryQrCodeScansAndSetStoresTheValues) {
    const TOPLEVEL page = OpenPageFromTray();
    ASSERT_NE(page.w, 0u) << GuiLog().right(2000).toStdString();
    m_x.ScreenshotStill("ap-xvfb-page.png");

    // the QR button, bottom left of the page: the screen shows the code
    // (looked at until it decodes, or 30 s)
    const QString expected = QStringLiteral("%1;%2;127.0.0.1").arg(kSsid, kPwd);
    m_x.Click(page.x + 31, page.y + page.height - 31);
    QString decoded;
    m_x.WaitFor([&] {
        decoded = Decode(m_x.Screenshot("ap-xvfb-qr.png"));
        return decoded == expected;
    }, 30000);
    EXPECT_EQ(decoded, expected);

    // the 2.4 GHz page again (the code gone), a new SSID typed with real keys, then Set
    const QImage withCode = m_x.Grab();
    m_x.Click(page.x + 54, page.y + 31);  // the Wi-Fi button of the left bar
    ASSERT_TRUE(m_x.WaitRepaint(withCode)) << "the Wi-Fi button changed nothing";
    m_x.Click(page.x + 325, page.y + 35);  // the SSID edit
    ASSERT_TRUE(m_x.WaitFocus(page)) << "the page never took the keys";
    m_x.Key(XK_a, XK_Control_L);
    for (KeySym k : {XK_r, XK_o, XK_o, XK_m, XK_9}) m_x.Key(k);
    m_x.Click(page.x + page.width - 137, page.y + page.height - 32);  // Set
    ASSERT_TRUE(XvfbWaitFor([&] { return Value("AP/ssid") == "room9"; }, 30000)) << ReadTextFile(Settings()).toStdString();
    const QString stored = Value("AP/pwd");
    EXPECT_FALSE(stored.contains(kPwd));
    char back[300];
    DescrambleCfgPassword(stored.toUtf8().constData(), back, sizeof(back));
    EXPECT_STREQ(back, kPwd);
    EXPECT_EQ(Value("AP/ndef"), "join-room7");
    EXPECT_EQ(Value("AP/IP"), "127.0.0.1");
    m_x.Screenshot("ap-xvfb-set.png");
}
