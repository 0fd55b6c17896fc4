/*
 * Judges how near the member a host lies and whether a page's request may go to it. ReachOf sorts
 * a host into Local, Private or Public, sending IPv4 and IPv4-mapped addresses through
 * ReachOfIPv4. MayReach allows public targets, the page's own host and exact program places, which
 * PlaceOf normalizes so they compare as text.
 */
#include "AddressReach.h"

#include <QHostAddress>

namespace {

TAddressReach ReachOfIPv4(quint32 address)
{
    const auto in = [address](quint32 network, int bits) {
        // Compares only the top `bits` bits of both values: for bits 16, each is shifted right by
        // 16 before the comparison.
        return (address >> (32 - bits)) == (network >> (32 - bits));
    };
    if (in(0x7F000000, 8) || in(0x00000000, 8))
        return TAddressReach::Local;
    if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xA9FE0000, 16) || in(0x64400000, 10))
        return TAddressReach::Private;
    return TAddressReach::Public;
}

} // namespace

TAddressReach ReachOf(const QString& host)
{
    const QString name = host.toLower();
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return TAddressReach::Local;
    // Bracketed as an address part of a URL, or bare.
    QString literal = name;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    QHostAddress address;
    if (!address.setAddress(literal))
        return TAddressReach::Public;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped); // also the IPv4 address an IPv6 one carries
    if (mapped)
        return ReachOfIPv4(v4);
    if (address.isLoopback() || address == QHostAddress::AnyIPv6)
        return TAddressReach::Local;
    if (address.isLinkLocal() || address.isUniqueLocalUnicast() || address.isSiteLocal())
        return TAddressReach::Private;
    return TAddressReach::Public;
}

QString PlaceOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (scheme.isEmpty() || host.isEmpty())
        return {};
    const int ownPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    const QString path = url.path(QUrl::FullyEncoded);
    return scheme + QLatin1String("://") + host + QLatin1Char(':') + QString::number(url.port(ownPort)) +
           (path.isEmpty() ? QStringLiteral("/") : path);
}

bool MayReach(const QString& initiatorHost, const QUrl& target, const QStringList& programPlaces)
{
    const QString host = target.host();
    if (ReachOf(host) == TAddressReach::Public || host.compare(initiatorHost, Qt::CaseInsensitive) == 0)
        return true;
    // The target goes through PlaceOf, so its query is dropped and its default port filled in
    // before the exact match.
    return !programPlaces.isEmpty() && programPlaces.contains(PlaceOf(target));
}
