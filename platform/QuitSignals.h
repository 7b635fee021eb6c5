#pragma once
// SIGTERM, SIGINT and SIGHUP reach the GUI thread through a self-pipe: the
// handler only writes one byte, a socket notifier calls the quit function.
#include <QObject>
#include <functional>

class QSocketNotifier;

class CQuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; onQuit runs on the thread that owns this object.
    explicit CQuitSignals(std::function<void(int)> onQuit, QObject* parent = nullptr);
    ~CQuitSignals() override;
    bool IsInstalled() const { return m_pNotifier != nullptr; }
private slots:
    void SlotReadSignal();
private:
    std::function<void(int)> m_fnOnQuit;
    QSocketNotifier* m_pNotifier = nullptr;
};
