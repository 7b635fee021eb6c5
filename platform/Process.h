#pragma once
// Starting outside programs: detached with an argument list (never a shell),
// or replacing this process (execv).
#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

class IPlatProcess {
public:
    virtual ~IPlatProcess() = default;
    // Starts the program detached in workDir. 0 started, -1 failed.
    virtual int StartDetached(const QString& program, const QStringList& args, const QString& workDir) = 0;
    // Replaces this process by the program (argv[0] the program's path, no
    // other arguments), run in workDir. Returns only on failure (-1).
    virtual int ExecReplace(const QString& program, const QString& workDir) = 0;
};

IPlatProcess& Plat_Process();
void Plat_SetProcess(IPlatProcess* p);

// Records every start; ExecReplace "fails" (returns -1) unless told otherwise.
class CRecordingProcess : public IPlatProcess {
public:
    struct Entry { bool bExec; QString program; QStringList args; QString workDir; };
    int StartDetached(const QString& program, const QStringList& args, const QString& workDir) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_vEntries.push_back({false, program, args, workDir});
        return m_nStartResult;
    }
    int ExecReplace(const QString& program, const QString& workDir) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_vEntries.push_back({true, program, {}, workDir});
        return -1;
    }
    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_vEntries;
    }
    int m_nStartResult = 0;
private:
    std::mutex m_lock;
    std::vector<Entry> m_vEntries;
};
