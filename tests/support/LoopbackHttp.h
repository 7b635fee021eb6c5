#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for tests: each path answers with a
// prepared response. It runs on the test's own event loop (QTcpServer), so
// the code under test and the server take turns on one thread.
//
// A response can redirect, be cut off (the connection closes after some of
// the body although Content-Length promised all of it), stall (headers and
// part of the body, then silence while the connection stays open), or pause
// (a stall that sends the rest after a while).
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <vector>

class CLoopbackHttp : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray location;    // a redirect's target (status 301/302)
        int cutAfter = -1;      // >= 0: close after that many body bytes
        int stallAfter = -1;    // >= 0: send that many body bytes, then nothing
        int resumeAfterMs = 0;  // > 0 with stallAfter: the rest follows after that many ms
    };

    CLoopbackHttp() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                m_sockets.push_back(s);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s]() { Serve(s); });
            }
        });
    }
    ~CLoopbackHttp() override {
        for (auto& s : m_sockets)
            if (s) s->abort();
    }
    quint16 Port() const { return m_server.serverPort(); }
    QByteArray Base() const { return "http://127.0.0.1:" + QByteArray::number(Port()); }
    void Set(const QByteArray& path, const Response& r) { m_routes[path] = r; }
    void Set(const QByteArray& path, const QByteArray& body) {
        Response r;
        r.body = body;
        m_routes[path] = r;
    }
    // How many GET requests a path has had.
    int Hits(const QByteArray& path) const { return m_hits.value(path); }

private:
    void Serve(QTcpSocket* s) {
        QByteArray& buf = m_pending[s];
        buf += s->readAll();
        if (!buf.contains("\r\n\r\n")) return;
        const QList<QByteArray> first = buf.left(buf.indexOf("\r\n")).split(' ');
        buf.clear();
        const QByteArray path = first.size() >= 2 ? first[1] : QByteArray("/");
        m_hits[path] += 1;
        Response r;
        if (m_routes.contains(path)) {
            r = m_routes[path];
        } else {
            r.status = 404;
            r.body = "not found";
        }
        const char* reason = r.status == 200 ? "OK" : r.status == 404 ? "Not Found" : "Moved";
        QByteArray head = "HTTP/1.0 " + QByteArray::number(r.status) + " " + reason + "\r\n";
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        if (!r.location.isEmpty()) head += "Location: " + r.location + "\r\n";
        head += "Connection: close\r\n\r\n";
        s->write(head);
        if (r.stallAfter >= 0) {
            s->write(r.body.left(r.stallAfter));
            s->flush();
            if (r.resumeAfterMs > 0) {
                QPointer<QTcpSocket> later(s);
                const QByteArray rest = r.body.mid(r.stallAfter);
                QTimer::singleShot(r.resumeAfterMs, this, [later, rest]() {
                    if (!later) return;
                    later->write(rest);
                    later->disconnectFromHost();
                });
            }
            return;  // stays open, says nothing more (until it resumes)
        }
        if (r.cutAfter >= 0) {
            s->write(r.body.left(r.cutAfter));
            s->flush();
            s->disconnectFromHost();
            return;
        }
        s->write(r.body);
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    std::vector<QPointer<QTcpSocket>> m_sockets;
    QMap<QByteArray, Response> m_routes;
    QMap<QByteArray, int> m_hits;
    QMap<QTcpSocket*, QByteArray> m_pending;
};
