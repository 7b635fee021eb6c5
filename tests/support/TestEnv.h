#pragma once
// A private world for one test: temp HOME and XDG folders, and a program
// folder whose Config holds the shipped data files.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class CTestEnv {
public:
    // Sets HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR to folders
    // under a new temp dir and makes "<root>/prog/Config" from data/Config.
    CTestEnv();
    ~CTestEnv();
    QString Root() const { return m_dir.path(); }
    QString ProgramDir() const { return Root() + "/prog"; }
    QString FactoryDir() const { return ProgramDir() + "/Config"; }
    QString DataHome() const { return Root() + "/data"; }
    QString UserConfigDir() const { return DataHome() + "/VXODriver"; }
    QString RuntimeDir() const { return Root() + "/run"; }
    // Points the in-process program folder at ProgramDir() and resets the
    // globals that start-up sets.
    void UseInProcess();
    // Copies the touchhub executable into the program folder (for child runs).
    QString InstallExecutable();
    QStringList Environment(const QStringList& extra = QStringList()) const;
private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldConfig, m_oldRuntime;
};

QString ReadTextFile(const QString& path);

// Takes back a QApplication::quit() a test made (the main window's quit calls
// it): without its event loop running, the application keeps the quit, and
// every later event loop of the process (a QSignalSpy's wait, a dialog's exec)
// would end at once. The application's loop runs for an instant, which clears
// it. Call it in the tear-down of a test that quits.
void UndoApplicationQuit();
void WriteTextFile(const QString& path, const QString& text);
