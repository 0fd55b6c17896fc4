#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

// A raw HTTP server that answers each request with a head at once and then its body in pieces at a
// pace the test sets: a trickle, a flood, a body that never ends. Listens on the loopback address given.
class PacedServer : public QObject
{
public:
    struct Script
    {
        QByteArray head;    // status line and headers up to the blank line
        QByteArray piece;   // sent every intervalMs after the head
        int intervalMs = 0; // 0: as fast as the client takes them
        int pieces = -1;    // then the connection closes; -1: never
        bool close = true;  // false: after the last piece the connection stays open, silent
    };
    using Chooser = std::function<Script(const QByteArray& target)>;

    explicit PacedServer(Chooser chooser, const QHostAddress& address = QHostAddress::LocalHost)
        : FChooser(std::move(chooser))
    {
        FServer.listen(address, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] { Accept(); });
    }

    bool Listening() const { return FServer.isListening(); }
    QByteArray Origin() const
    {
        return "http://" + FServer.serverAddress().toString().toLatin1() + ':' +
               QByteArray::number(FServer.serverPort());
    }

    QList<QByteArray> Targets; // of every request received

    static QByteArray Head(int status, const QList<QByteArray>& headers = {})
    {
        QByteArray out = "HTTP/1.0 " + QByteArray::number(status) + " Status\r\n";
        for (const QByteArray& h : headers)
            out += h + "\r\n";
        return out + "\r\n";
    }

private:
    void Accept()
    {
        while (QTcpSocket* socket = FServer.nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
                if (received->contains("\r\n\r\n"))
                    return; // one request per connection
                received->append(socket->readAll());
                const qsizetype end = received->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray target = received->left(received->indexOf("\r\n")).split(' ').value(1);
                Targets.append(target);
                Serve(socket, FChooser(target));
            });
        }
    }

    static void Serve(QTcpSocket* socket, const Script& script)
    {
        socket->write(script.head);
        auto* timer = new QTimer(socket); // goes with the connection
        auto sent = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, script, sent] {
            if (script.pieces >= 0 && *sent >= script.pieces) {
                timer->stop();
                if (script.close)
                    socket->disconnectFromHost();
                return;
            }
            // A flood waits for the client to take what is queued, so the server's memory stays small.
            if (socket->bytesToWrite() > (1 << 20))
                return;
            socket->write(script.piece);
            ++*sent;
        });
        timer->start(script.intervalMs);
    }

    QTcpServer FServer;
    Chooser FChooser;
};
