#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct sockaddr;

// A socket address as text: dotted IPv4, IPv6 in its usual form (an IPv4-mapped one as its IPv4
// address); empty for other families.
QString SocketAddressText(const sockaddr* address);

// Finds the addresses of a host name on a thread of its own, so a slow name server never holds up
// the windows; the answer is delivered on the owner's thread. A new Start() forgets the previous
// question, and so do Abort() and destroying the object: a forgotten answer is never delivered.
class THostLookup : public QObject
{
    Q_OBJECT

public:
    explicit THostLookup(QObject* parent = nullptr);
    ~THostLookup() override; // as a QObject, neither copied nor moved

    void Start(const QString& host);
    void Abort();
    bool IsRunning() const { return FRunning; }

    // The address of a host written as a number ("10.0.0.1", also the short and hexadecimal forms the
    // system resolver accepts), in dotted form; nothing for a name that needs the name server.
    static std::optional<QString> NumericIPv4(const QString& host);

Q_SIGNALS:
    // The addresses as text in the resolver's order; on failure none, and a short reason.
    void finished(const QStringList& addresses, const QString& error);

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
    bool FRunning = false;
};
