#include "HostLookup.h"

#include <QPointer>
#include <QUrl>

#include <cstring>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

// What the lookup thread and the owner share. The thread delivers only while the owner still wants
// this very answer; the owner forgets under the same lock, so nothing is posted to an object that
// is going away.
struct THostLookup::TShared
{
    std::mutex Lock;
    THostLookup* Owner = nullptr;
    quint64 Question = 0;
};

namespace {

struct TAddrInfoDeleter
{
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using TAddrInfoList = std::unique_ptr<addrinfo, TAddrInfoDeleter>;

// getaddrinfo with the given flags; the addresses in its order, without repeats (one per socket type).
int Resolve(const QByteArray& host, int family, int flags, QStringList& addresses)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &found);
    const TAddrInfoList list(found);
    if (rc != 0)
        return rc;
    for (const addrinfo* a = list.get(); a; a = a->ai_next) {
        const QString text = a->ai_addr ? SocketAddressText(a->ai_addr) : QString();
        if (!text.isEmpty() && !addresses.contains(text))
            addresses.append(text);
    }
    return 0;
}

} // namespace

QString SocketAddressText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (address->sa_family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& six = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        // An IPv4 address written as IPv6 is that IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&six)) {
            sockaddr_in four{};
            four.sin_family = AF_INET;
            std::memcpy(&four.sin_addr, six.s6_addr + 12, 4);
            return SocketAddressText(reinterpret_cast<const sockaddr*>(&four));
        }
        raw = &six;
    }
    if (!raw || !::inet_ntop(address->sa_family, raw, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

THostLookup::THostLookup(QObject* parent) : QObject(parent), FShared(std::make_shared<TShared>())
{
    FShared->Owner = this;
}

THostLookup::~THostLookup()
{
    const std::lock_guard lock(FShared->Lock);
    FShared->Owner = nullptr;
}

void THostLookup::Abort()
{
    const std::lock_guard lock(FShared->Lock);
    ++FShared->Question;
    FRunning = false;
}

void THostLookup::Start(const QString& host)
{
    quint64 question = 0;
    {
        const std::lock_guard lock(FShared->Lock);
        question = ++FShared->Question;
    }
    FRunning = true;
    // International names go to the resolver in their ASCII form, as a browser would send them.
    QByteArray ascii = QUrl::toAce(host);
    if (ascii.isEmpty())
        ascii = host.toUtf8();
    std::thread([shared = FShared, question, ascii = std::move(ascii)] {
        QStringList addresses;
        const int rc = Resolve(ascii, AF_UNSPEC, AI_ADDRCONFIG, addresses);
        const QString error = rc == 0 ? QString() : QString::fromLocal8Bit(::gai_strerror(rc));
        const std::lock_guard lock(shared->Lock);
        if (!shared->Owner || shared->Question != question)
            return;
        THostLookup* owner = shared->Owner;
        QMetaObject::invokeMethod(
            owner,
            [owner, shared, question, addresses, error] {
                {
                    const std::lock_guard lock(shared->Lock);
                    if (shared->Question != question)
                        return; // asked again or aborted after the answer was posted
                }
                owner->FRunning = false;
                Q_EMIT owner->finished(addresses, error);
            },
            Qt::QueuedConnection);
    }).detach();
}

std::optional<QString> THostLookup::NumericIPv4(const QString& host)
{
    QStringList addresses;
    if (host.isEmpty() || Resolve(host.toLatin1(), AF_INET, AI_NUMERICHOST, addresses) != 0 || addresses.isEmpty())
        return std::nullopt;
    return addresses.first();
}
