/*
 * Starts programs through Qt or replaces the current process image; the real implementation
 * answers whenever no override is set.
 */
#include "platform/Process.h"

#include <QFile>
#include <QProcess>
#include <unistd.h>

namespace {
class CRealProcess : public IPlatProcess {
public:
    int StartDetached(const QString& program, const QStringList& args, const QString& workDir) override {
        return QProcess::startDetached(program, args, workDir) ? 0 : -1;
    }
    int ExecReplace(const QString& program, const QString& workDir) override {
        // Both arrays are named locals because argv and the calls below point into their buffers.
        const QByteArray path = QFile::encodeName(program);
        const QByteArray dir = QFile::encodeName(workDir);
        // An empty workDir keeps the current directory. A failed chdir returns before execv, so
        // the program does not start in the wrong directory.
        if (!dir.isEmpty() && chdir(dir.constData()) != 0) return -1;
        char* const argv[] = {const_cast<char*>(path.constData()), nullptr};
        execv(path.constData(), argv);
        return -1;  // execv returns only when it failed
    }
};
IPlatProcess* g_pProcessOverride = nullptr;
}  // namespace

IPlatProcess& Plat_Process() {
    static CRealProcess real;
    return g_pProcessOverride ? *g_pProcessOverride : real;
}

void Plat_SetProcess(IPlatProcess* p) { g_pProcessOverride = p; }
