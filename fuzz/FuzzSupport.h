#pragma once
// What fuzz targets share: one quiet process set-up (an offscreen Qt
// application, private HOME and XDG folders, a configuration folder, the log
// off, message boxes answered silently) and writing an input as a file.
// Header-only: each fuzz program is one target file, and the replay test
// compiles every target file into one program.
#include "store/Folders.h"
#include "store/Log.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Answers every box with its default and keeps nothing (a fuzzer shows
// millions of them).
class CFuzzPrompt : public IPlatPrompt {
public:
    int Exec(QMessageBox& box) override { return Plat_BoxDefaultAnswer(box); }
};

// Once per process: the Qt application when none exists (the fuzz programs;
// the replay test has its own), private folders, a configuration folder that
// g_szConfigPath names, the debug level 0. Returns the configuration folder.
inline const QString& Fuzz_Setup() {
    static const QString s_strCfg = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("TOUCHHUB_HEADLESS", "1", 1);
        setenv("TOUCHHUB_UINPUT", "0", 1);
        if (!QCoreApplication::instance()) {
            static int s_argc = 1;
            static char s_arg0[] = "fuzz";
            static char* s_argv[] = {s_arg0, nullptr};
            static QApplication* s_pApp = new QApplication(s_argc, s_argv);
            (void)s_pApp;
        }
        // in memory when the machine has one: the readers write and read their file per input
        char tmpl[] = "/dev/shm/touchhub-fuzz-XXXXXX";
        if (access("/dev/shm", W_OK) != 0) memcpy(tmpl, "/tmp/touchhub-fuzz-XXXXXX", sizeof("/tmp/touchhub-fuzz-XXXXXX"));
        const char* root = mkdtemp(tmpl);
        const std::string base = root ? root : "/tmp";
        // the folder goes with the process
        static std::string s_strRoot;
        if (root) {
            s_strRoot = root;
            atexit([] { QDir(QString::fromStdString(s_strRoot)).removeRecursively(); });
        }
        const QString qbase = QString::fromStdString(base);
        setenv("HOME", base.c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
        const QString cfg = qbase + "/data/VXODriver";
        QDir().mkpath(cfg);
        QDir().mkpath(qbase + "/run");
        snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(cfg).constData());
        snprintf(g_szProgramDir, sizeof(g_szProgramDir), "%s", base.c_str());
        UserDataType = 2;
        g_nDebugLevel = 0;
        static CFuzzPrompt s_prompt;
        Plat_SetPrompt(&s_prompt);
        return cfg;
    }();
    return s_strCfg;
}

// Writes the input as NAME in the configuration folder; returns its path.
inline QString Fuzz_WriteCfgFile(const char* szName, const uint8_t* data, size_t size) {
    const QString path = Fuzz_Setup() + "/" + QString::fromUtf8(szName);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}
