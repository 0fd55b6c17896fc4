#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// How near the member an address lies, as a page's requests are judged: a page reaches public
// addresses, and of the member's computer and network only its own site's address. A public site's
// page cannot reach a router's pages or a local service; a site on such an address reaches itself.
enum class TAddressReach
{
    Public = 0,  // anywhere, and every name (what a name resolves to is not known here)
    Private = 1, // the member's network: 10/8, 172.16/12, 192.168/16, 100.64/10, link-local, fc00::/7
    Local = 2,   // the member's computer: 127/8, 0/8, ::1, ::, localhost
};

TAddressReach ReachOf(const QString& host);
// `url` as "scheme://host:port/path", the scheme's own port when none is named, without its query;
// empty for an address with no scheme or no host.
QString PlaceOf(const QUrl& url);
// Whether a request of a page of the site at `initiatorHost` may go to `target`. `programPlaces` (each
// as PlaceOf gives it) are what the program itself has every page ask of its own services (the
// counter's picture): reached wherever they are, with any query, by the very scheme, host, port and
// path; nothing else of that service, no other port or address of that host.
bool MayReach(const QString& initiatorHost, const QUrl& target, const QStringList& programPlaces = {});
