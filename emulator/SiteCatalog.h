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
};

// Sites in the order they are handed out.
const QList<TSiteInfo>& SiteCatalog();
const TSiteInfo* FindSiteBySlug(const QString& slug);
