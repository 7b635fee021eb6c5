/*
 * Prepares and clears the process-wide state that the pages under test read: loaded settings, the
 * access-point record, the adapter and its route table, the page-open flag and the message-box
 * prompt. SetUp loads the settings first and then overrides parts of them, so a test starts with
 * an empty record and creates its page afterwards. TearDown takes the overrides back because
 * globals outlive the fixture object. The helpers read the settings file, save pictures and scan
 * codes.
 */
#pragma once
// The world of the access-point and projector pages: a configuration folder
// of their own, the texts of lang.dat, no NFC reader or machine, and the
// access point's adapter on "lo" (gateway and local address 127.0.0.1).
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "app/Startup.h"
#include "store/Version.h"
#include "boardservices/AccessPoint.h"
#include "platform/Prompt.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <cstring>
#include <gtest/gtest.h>

extern int g_gui_bPageOpen;

// Answers every box with Ok and keeps its text.
class COkPrompt : public IPlatPrompt {
public:
    // Returns without running the box, so no modal loop blocks the test.
    int Exec(QMessageBox& box) override {
        m_lTexts << box.text();
        return QMessageBox::Ok;
    }
    QStringList m_lTexts;
};

class CApWorld : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but gtest still calls TearDown.
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GetDriverVersion(g_szDriverVersion);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        cfg = QString::fromLocal8Bit(g_szConfigPath);
        const QString sys = env.Root() + "/sys", proc = env.Root() + "/proc";
        QDir().mkpath(sys + "/class/net");
        QDir().mkpath(proc + "/net");
        // An all-zero destination and mask make this the default route. The gateway is hex in
        // little-endian order: 0100007F is the bytes 7F 00 00 01, or 127.0.0.1.
        WriteTextFile(proc + "/net/route",
                      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                      "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        AP_SetRoots(sys.toUtf8().constData(), proc.toUtf8().constData());
        // Set after Startup_LoadSettings, so that loading can't replace it.
        snprintf(g_stCfgAP.szInterface, sizeof(g_stCfgAP.szInterface), "%s", "lo");
        memset(&g_stAPInfo, 0, sizeof(g_stAPInfo));
        g_gui_bPageOpen = 0;
        Plat_SetPrompt(&prompt);
    }
    void TearDown() override {
        // The prompt is a member of this fixture, so its pointer is withdrawn before the object is
        // destroyed.
        Plat_SetPrompt(nullptr);
        // Cleared here and not in the test, so a test that stops early leaves no fault behind.
        CIniFile::SetWriteFault({});
        AP_Disconnect();
        AP_SetRoots(nullptr, nullptr);
        AP_SetModulePort(0);
        g_stCfgAP.szInterface[0] = 0;
        g_stCfgAP.showmenu = 0;
        memset(&g_stAPInfo, 0, sizeof(g_stAPInfo));
        g_gui_bPageOpen = 0;
        CloseLogFiles();
    }
    QString ConfigFile() const { return cfg + "/serverconfig.dat"; }
    QString Value(const QString& key) const { return CIniFile(ConfigFile()).Value(key); }
    static void SaveArtifact(QWidget* w, const QString& name) {
        // Pictures go to the build folder, not the test's own root.
        QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
        EXPECT_TRUE(w->grab().save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
    }
    // The text zbarimg reads from a picture; empty when it finds no code.
    static QString Decode(const QString& png) {
        QProcess p;
        p.start("zbarimg", {"--raw", "-q", png});
        p.waitForFinished(20000);
        QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Drops the one newline zbarimg adds after the text.
        if (out.endsWith('\n')) out.chop(1);
        return out;
    }
    static bool HaveZbar() { return !QStandardPaths::findExecutable("zbarimg").isEmpty(); }

    CTestEnv env;
    QString cfg;
    COkPrompt prompt;
};
