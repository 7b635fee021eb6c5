/*
 * Redirects HOME and the XDG variables of the running process into a temp folder and puts the old
 * values back when the object ends. In-process tests call UseInProcess() after construction to
 * point the program's globals there; child runs take InstallExecutable() and Environment()
 * instead. Variables and globals belong to the whole process, so nested objects must end in
 * reverse order.
 */
#include "support/TestEnv.h"

#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "store/Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cstdlib>
#include <cstring>

namespace {
QByteArray Save(const char* name) { const char* v = getenv(name); return v ? QByteArray(v) : QByteArray(); }
// Save() gives an empty value for an unset variable, so empty here means unset it again.
void Restore(const char* name, const QByteArray& v) {
    if (v.isEmpty()) unsetenv(name); else setenv(name, v.constData(), 1);
}
}  // namespace

CTestEnv::CTestEnv()
    : m_oldHome(Save("HOME")), m_oldData(Save("XDG_DATA_HOME")), m_oldConfig(Save("XDG_CONFIG_HOME")),
      m_oldRuntime(Save("XDG_RUNTIME_DIR")) {
    // Makes ProgramDir() too, as the parent; InstallExecutable() needs it.
    QDir().mkpath(FactoryDir());
    QDir().mkpath(Root() + "/home");
    QDir().mkpath(RuntimeDir());
    // The XDG rules want the runtime folder open to its owner only (0700).
    QFile::setPermissions(RuntimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString src = QStringLiteral(TOUCHHUB_SOURCE_DIR) + "/data/Config";
    for (const QString& f : QDir(src).entryList(QDir::Files))
        QFile::copy(src + "/" + f, FactoryDir() + "/" + f);
    setenv("HOME", QFile::encodeName(Root() + "/home").constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(DataHome()).constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(Root() + "/config").constData(), 1);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(RuntimeDir()).constData(), 1);
}

CTestEnv::~CTestEnv() {
    // Runs before m_dir, a member, is destroyed and removes the folder.
    CloseLogFiles();
    Restore("HOME", m_oldHome);
    Restore("XDG_DATA_HOME", m_oldData);
    Restore("XDG_CONFIG_HOME", m_oldConfig);
    Restore("XDG_RUNTIME_DIR", m_oldRuntime);
    // Not saved by the constructor: a value a test sets must not reach the next one.
    unsetenv("TOUCHHUB_BUILD_DATE");
    g_szConfigPath[0] = 0;
    g_szProgramDir[0] = 0;
    g_szDriverVersion[0] = 0;
    UserDataType = 0;
    g_nDebugLevel = 0;
}

void CTestEnv::UseInProcess() {
    CloseLogFiles();
    snprintf(g_szProgramDir, sizeof(g_szProgramDir), "%s", QFile::encodeName(ProgramDir()).constData());
    g_szConfigPath[0] = 0;
    g_szDriverVersion[0] = 0;
    UserDataType = 0;
    g_nDebugLevel = 0;
    g_nLanguage = 1;
    g_strLangCode = QStringLiteral("ENG");
    ResetServerConfig();
}

QString CTestEnv::InstallExecutable() {
    const QString exe = ProgramDir() + "/touchhub";
    // QFile::copy() never overwrites, so an earlier copy has to go first.
    QFile::remove(exe);
    QFile::copy(QStringLiteral(TOUCHHUB_BIN_DIR) + "/touchhub", exe);
    return exe;
}

// Read from the live environment, so children inherit the folders the constructor set; extra comes
// last, after the entries made here.
QStringList CTestEnv::Environment(const QStringList& extra) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.insert("TOUCHHUB_HEADLESS", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8");
    QStringList out = env.toStringList();
    out << extra;
    return out;
}

void UndoApplicationQuit() {
    // exec() clears a pending quit when it starts and again when it ends
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// An empty result means a file that is empty or one that could not be opened.
QString ReadTextFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

void WriteTextFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}
