#pragma once
// A wmsend run in another process, played as the partner application, while
// this test's GUI thread keeps serving touchhub's main window.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

// A wmsend run while the GUI thread serves events.
class CPartner {
public:
    explicit CPartner(const QStringList& args) {
        m_p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), args);
        m_p.waitForStarted(5000);
    }
    ~CPartner() { Finish(); }
    // Serves events until the output has n lines or the run ended.
    bool WaitLines(int n, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (Lines().size() < n && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_p.waitForReadyRead(5);
            if (m_p.state() == QProcess::NotRunning) {
                Collect();
                break;
            }
        }
        return Lines().size() >= n;
    }
    int Finish(int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (m_p.state() != QProcess::NotRunning && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_p.waitForFinished(5);
        }
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(2000);
        }
        Collect();
        return m_p.exitCode();
    }
    const QStringList& Lines() {
        Collect();
        return m_lines;
    }
    uint32_t Id() {
        WaitLines(1);
        return m_lines.isEmpty() ? 0 : m_lines[0].mid(3).toUInt();
    }
private:
    void Collect() {
        m_buf += m_p.readAllStandardOutput();
        int nl;
        while ((nl = m_buf.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buf.left(nl)).trimmed();
            m_buf.remove(0, nl + 1);
        }
    }
    QProcess m_p;
    QByteArray m_buf;
    QStringList m_lines;
};
