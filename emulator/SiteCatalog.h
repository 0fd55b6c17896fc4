#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

// The advertised sites the emulator hands out for surfing and serves on its sites listener.
struct TSitePicture
{
    QString File;    // below "<slug>/img/"
    QString Caption; // drawn on the picture and used as its alt text
};

struct TSiteInfo
{
    quint32 Id = 0;
    QString Slug;  // path below the sites listener; empty for the unreachable site
    QString Title; // the `name` of the site reply
    QString Slogan;
    QColor Theme;
    QStringList Paragraphs;
    QList<TSitePicture> Pictures; // the first one is the page header
    int CounterId = 0;            // 0: the page carries no counter block
    bool Redirects = false;       // answers with a redirect that sets a cookie
    bool Unreachable = false;     // its address points at a closed port
    int PriceListRows = 0;        // rows of a full price list on the main page (a page of megabytes)
    double Price = 0.0005;        // dollars credited per confirmed visit
    QString Hostile;              // "huge", "huge-announced": a page built to exhaust the client; empty
                                  // for an honest site
};

// Sites in the order they are handed out.
const QList<TSiteInfo>& SiteCatalog();
const TSiteInfo* FindSiteBySlug(const QString& slug);

// Sites that attack the client instead of advertising, each served at "/<kind>/": handed out only when
// asked for (TService::SetHostileSite), never in the catalogue's turn.
//   huge: a page of 1 GiB sent chunked, without a length, made up as it goes out;
//   huge-announced: "Content-Length: 1073741824", then the page trickles out;
//   trickle: an ordinary page of some 60 KiB sent at 256 bytes a second;
//   redirect-loop: every answer is a redirect to the same page with another query, for ever.
const QList<TSiteInfo>& HostileSites();
const TSiteInfo* FindHostileSite(const QString& kind);
