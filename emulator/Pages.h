#pragma once

#include "SiteCatalog.h"

#include <QByteArray>
#include <QString>

// HTML pages of the emulator, all in Windows-1251 as the service and the advertisers send them.
namespace Pages {

// Text in Windows-1251; characters the code page lacks become character references.
QByteArray EncodeHtml(const QString& html);

// Advertised sites.
QByteArray SitesIndex(const QString& sitesBase);
QByteArray SitePage(const TSiteInfo& site);
QByteArray SiteSubpage(const TSiteInfo& site, const QString& page); // "price" or "contacts"; empty when unknown
QByteArray PromoLanding(const TSiteInfo& site, bool cookieAccepted);

// A hostile site's page in three parts, so that any size of it can be sent without holding it: the
// start, a block of whole price-list rows to repeat, and the end.
struct THugePage
{
    QByteArray Head;
    QByteArray Rows;
    QByteArray Tail;
};
THugePage HugePage(const TSiteInfo& site);

// The service's own pages.
QByteArray ServiceMain(const QString& serviceBase);
QByteArray Registration(const QString& serviceBase);
QByteArray Chat(const QString& serviceBase);
QByteArray Forum(const QString& serviceBase, const QString& forumId, const QString& refId);
QByteArray News(const QString& serviceBase, int id);
QByteArray Advert(const QString& serviceBase, int index);
QByteArray CounterStats(int counterId, int hits);

QByteArray NotFound();
QByteArray InternalError();

} // namespace Pages
