#pragma once
// A private configuration folder for the settings and data-file tests, with
// the gui log written into it.
#include "store/Folders.h"
#include "store/Log.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QString>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_pEnv = std::make_unique<CTestEnv>();
        m_pEnv->UseInProcess();
        QDir().mkpath(CfgDir());
        snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(CfgDir()).constData());
        UserDataType = 2;
    }
    void TearDown() override {
        CloseLogFiles();
        m_pEnv.reset();
    }
    QString CfgDir() const { return m_pEnv->UserConfigDir(); }
    QString CfgFile(const QString& name) const { return CfgDir() + "/" + name; }
    void Write(const QString& name, const QString& text) { WriteTextFile(CfgFile(name), text); }
    // The gui log so far (written only while g_nDebugLevel allows it).
    QString GuiLog() {
        CloseLogFiles();
        return ReadTextFile(CfgFile("debug_gui.txt"));
    }
    QString ChannelLog(const char* file) {
        CloseLogFiles();
        return ReadTextFile(CfgFile(file));
    }
    std::unique_ptr<CTestEnv> m_pEnv;
};
