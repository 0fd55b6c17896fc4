#include "InstanceBeacon.h"
#include "InstanceBeacon_p.h"
#include "RuntimeFolder_unix.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace BeaconPlatform {

QString SocketPath()
{
    const QByteArray folder = PrivateRuntimeFolder();
    if (folder.isEmpty())
        return {};
    return QFile::decodeName(folder + "/orbisto.sock");
}

bool IsOwnSocket(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

bool PeerIsThisUser(qintptr socketDescriptor)
{
    const int fd = static_cast<int>(socketDescriptor);
#if defined(Q_OS_LINUX)
    struct ucred cred
    {
    };
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    return cred.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return false;
    return uid == ::getuid();
#endif
}

} // namespace BeaconPlatform

namespace {

// A second copy says what it wants at once; a connection that stays silent is closed.
constexpr int kReadTimeoutMs = 2000;
// More than this many unfinished connections at a time is no second copy: the rest are refused.
constexpr int kMaxOpenConnections = 4;
constexpr int kBacklog = 8;

// A file descriptor, closed when it goes.
class TFd
{
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            FFd = std::exchange(other.FFd, -1);
        }
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    void Reset()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};

bool MakeAddress(const QByteArray& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (rc > 0)
            return (p.revents & events) != 0;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

// One second copy's connection, heard for a short while. It ends itself: closed at once, deleted
// once the event that ended it is over.
class TBeaconConnection : public QObject
{
public:
    TBeaconConnection(TFd socket, QObject* parent) : QObject(parent), FSocket(std::move(socket))
    {
        FNotifier = new QSocketNotifier(FSocket.Get(), QSocketNotifier::Read, this);
        QTimer::singleShot(kReadTimeoutMs, this, &TBeaconConnection::Drop);
    }

    QSocketNotifier* Notifier() const { return FNotifier; }

    // Reads what has arrived; true once the whole command is in (and answered).
    bool ReadCommand()
    {
        // Never take more than the command and one byte that shows the sender says more.
        const QByteArray& command = TInstanceBeacon::Command();
        char buffer[64];
        const qsizetype room = std::min<qsizetype>(sizeof buffer, command.size() + 1 - FReceived.size());
        const ssize_t n = ::recv(FSocket.Get(), buffer, size_t(room), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return false;
        if (n <= 0) {
            Drop();
            return false;
        }
        FReceived.append(buffer, n);
        if (FReceived.size() > command.size() || !command.startsWith(FReceived)) {
            Drop(); // anything but the command: dropped unanswered
            return false;
        }
        if (FReceived.size() < command.size())
            return false; // the rest is on its way
        const QByteArray& answer = TInstanceBeacon::Answer();
        (void)::send(FSocket.Get(), answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        Drop();
        return true;
    }

    void Drop()
    {
        FNotifier->setEnabled(false);
        FSocket.Reset();
        deleteLater();
    }

private:
    TFd FSocket;
    QSocketNotifier* FNotifier = nullptr;
    QByteArray FReceived;
};

// The listening socket; the connections being heard are children of `Connections`.
class TInstanceBeacon::TListener
{
public:
    TFd Socket;
    QByteArray Path;
    std::unique_ptr<QSocketNotifier> Notifier;
    QObject Connections;

    ~TListener()
    {
        Notifier.reset();
        if (Socket.Valid()) {
            Socket.Reset();
            ::unlink(Path.constData());
        }
    }
};

TInstanceBeacon::TInstanceBeacon(QObject* parent) : QObject(parent)
{}

TInstanceBeacon::~TInstanceBeacon() = default; // the socket closes and its file is removed

bool TInstanceBeacon::IsListening() const
{
    return FListener && FListener->Socket.Valid();
}

bool TInstanceBeacon::Listen()
{
    if (IsListening())
        return true;
    const QByteArray path = QFile::encodeName(SocketPath());
    sockaddr_un address{};
    if (!MakeAddress(path, address))
        return false;
    TFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.Valid())
        return false;
    // The caller holds the run lock, so a socket file found here was left by a copy that crashed.
    ::unlink(path.constData());
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    // The folder is the user's alone already; the socket is too.
    if (::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(socket.Get(), kBacklog) != 0) {
        ::unlink(path.constData());
        return false;
    }
    auto listener = std::make_unique<TListener>();
    listener->Socket = std::move(socket);
    listener->Path = path;
    listener->Notifier = std::make_unique<QSocketNotifier>(listener->Socket.Get(), QSocketNotifier::Read);
    TListener* raw = listener.get();
    connect(raw->Notifier.get(), &QSocketNotifier::activated, this, [this, raw] {
        for (;;) {
            TFd peer(::accept4(raw->Socket.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!peer.Valid())
                break; // nothing more waiting (or a connection that went away)
            const auto open = raw->Connections.children().size();
            if (open >= kMaxOpenConnections || !BeaconPlatform::PeerIsThisUser(peer.Get()))
                continue; // closed unanswered
            auto* connection = new TBeaconConnection(std::move(peer), &raw->Connections);
            connect(connection->Notifier(), &QSocketNotifier::activated, this, [this, connection] {
                if (connection->ReadCommand())
                    Q_EMIT comeForwardRequested();
            });
        }
    });
    FListener = std::move(listener);
    return true;
}

bool TInstanceBeacon::Ring(int timeoutMs)
{
    const QString path = SocketPath();
    if (path.isEmpty() || !BeaconPlatform::IsOwnSocket(path))
        return false;
    sockaddr_un address{};
    if (!MakeAddress(QFile::encodeName(path), address))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    const TFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.Valid())
        return false;
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full queue makes the connection wait; it is made once the other side takes it.
        if (errno != EAGAIN && errno != EINPROGRESS)
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        if (!WaitFor(socket.Get(), POLLOUT, deadline) ||
            ::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return false;
    }
    const QByteArray& command = Command();
    qsizetype sent = 0;
    while (sent < command.size()) {
        if (!WaitFor(socket.Get(), POLLOUT, deadline))
            return false;
        const ssize_t n = ::send(socket.Get(), command.constData() + sent, size_t(command.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        sent += std::max<ssize_t>(n, 0);
    }
    QByteArray received;
    const QByteArray& answer = Answer();
    while (received.size() < answer.size()) {
        if (!WaitFor(socket.Get(), POLLIN, deadline))
            return false;
        char buffer[16];
        const ssize_t n = ::recv(socket.Get(), buffer, size_t(answer.size() - received.size()), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        received.append(buffer, std::max<ssize_t>(n, 0));
    }
    return received == answer;
}
