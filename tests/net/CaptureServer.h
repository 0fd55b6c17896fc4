#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <utility>

// A raw HTTP server on loopback that records every request head byte for byte and answers with
// whatever the test scripts: a whole reply (then the connection closes), part of one, or nothing.
class CaptureServer : public QObject
{
public:
    struct Reply
    {
        QByteArray bytes;
        bool close = true; // false: keep the connection open and silent after the bytes
    };
    using Responder = std::function<Reply(const QByteArray& head)>;

    explicit CaptureServer(Responder responder) : FResponder(std::move(responder))
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] { Accept(); });
    }

    quint16 Port() const { return FServer.serverPort(); }
    QByteArray Origin() const { return "http://127.0.0.1:" + QByteArray::number(Port()); }

    QList<QByteArray> Requests; // request heads, up to and including the blank line
    QStringList* Log = nullptr; // when set, "req:<target>" is appended as each request arrives

    static Reply Response(int status, const QByteArray& reason, const QList<QByteArray>& headers = {},
                          const QByteArray& body = {})
    {
        QByteArray out = "HTTP/1.0 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        for (const QByteArray& h : headers)
            out += h + "\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        return {out, true};
    }

    // The request line of a head, and its header lines.
    static QByteArray RequestLine(const QByteArray& head) { return head.left(head.indexOf("\r\n")); }
    static QList<QByteArray> HeaderLines(const QByteArray& head)
    {
        QList<QByteArray> lines = head.split('\n');
        QList<QByteArray> out;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (!line.isEmpty())
                out.append(line);
        }
        return out;
    }
    static QByteArray Header(const QByteArray& head, const QByteArray& name)
    {
        for (const QByteArray& line : HeaderLines(head)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    static QByteArray Target(const QByteArray& head) { return RequestLine(head).split(' ').value(1); }

private:
    void Accept()
    {
        while (QTcpSocket* socket = FServer.nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, received, answered] {
                received->append(socket->readAll());
                const qsizetype end = received->indexOf("\r\n\r\n");
                if (end < 0 || *answered)
                    return; // one request per connection; later bytes are ignored
                *answered = true;
                const QByteArray head = received->left(end + 4);
                Requests.append(head);
                if (Log)
                    Log->append(QStringLiteral("req:") + QString::fromLatin1(Target(head)));
                const Reply reply = FResponder(head);
                socket->write(reply.bytes);
                if (reply.close)
                    socket->disconnectFromHost();
            });
        }
    }

    QTcpServer FServer;
    Responder FResponder;
};
