#include "InstanceBeacon.h"
#include "InstanceBeacon_p.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {

// A second copy says what it wants at once; a connection that stays silent is closed.
constexpr int kReadTimeoutMs = 2000;
// More than this many unfinished connections at a time is no second copy: the rest are refused.
constexpr int kMaxOpenConnections = 4;

} // namespace

TInstanceBeacon::TInstanceBeacon(QObject* parent) : QObject(parent)
{}

TInstanceBeacon::~TInstanceBeacon() = default; // the server closes and removes its socket file

const QByteArray& TInstanceBeacon::Command()
{
    static const QByteArray command = QByteArrayLiteral("orbisto:come-forward\n");
    return command;
}

const QByteArray& TInstanceBeacon::Answer()
{
    static const QByteArray answer = QByteArrayLiteral("ok\n");
    return answer;
}

QString TInstanceBeacon::SocketPath()
{
    return BeaconPlatform::SocketPath();
}

bool TInstanceBeacon::Listen()
{
    const QString path = SocketPath();
    if (path.isEmpty())
        return false;
    if (!FServer) {
        FServer = new QLocalServer(this);
        FServer->setSocketOptions(QLocalServer::UserAccessOption);
        connect(FServer, &QLocalServer::newConnection, this, &TInstanceBeacon::AcceptPending);
    }
    if (FServer->isListening())
        return true;
    // The caller holds the run lock, so a socket file found here was left by a copy that crashed.
    QLocalServer::removeServer(path);
    return FServer->listen(path);
}

bool TInstanceBeacon::IsListening() const
{
    return FServer && FServer->isListening();
}

void TInstanceBeacon::AcceptPending()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        const auto open = FServer->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size();
        if (open > kMaxOpenConnections || !BeaconPlatform::PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Never buffer more than the command and one byte that shows the sender says more.
        socket->setReadBufferSize(Command().size() + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadCommand(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
}

void TInstanceBeacon::ReadCommand(QLocalSocket* socket)
{
    const QByteArray& command = Command();
    const QByteArray received = socket->peek(command.size() + 1);
    if (received.size() > command.size() || !command.startsWith(received)) {
        socket->abort(); // anything but the command: drop it unanswered
        socket->deleteLater();
        return;
    }
    if (received.size() < command.size())
        return; // the rest is on its way
    socket->read(command.size());
    socket->write(Answer());
    socket->disconnectFromServer(); // after the answer has been written
    Q_EMIT comeForwardRequested();
}

bool TInstanceBeacon::Ring(int timeoutMs)
{
    const QString path = SocketPath();
    if (path.isEmpty() || !BeaconPlatform::IsOwnSocket(path))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(Command());
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (socket.bytesAvailable() < Answer().size()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    return socket.read(Answer().size()) == Answer();
}
