#pragma once

#include "common/DateTime.h"

#include <QString>

#include <memory>
#include <vector>

// Earliest and latest moments a cookie can carry: 1 January 100 and 31 December 9999, 23:59:59.999.
constexpr TDateTime kCookieEarliest = kYear100Jan1;
constexpr TDateTime kCookieLatest = 2958465.0 + 86399999.0 / 86400000.0;

// Replaces every occurrence of `search` in `text` (letter case ignored) by `replacement`, left to
// right and without overlap; the text between occurrences keeps its letter case.
QString ReplaceAllText(const QString& text, const QString& search, const QString& replacement);

// One cookie received by the page fetch.
class TCookie
{
public:
    TCookie(const QString& address, const QString& value);

    void Clear();
    void Parse(const QString& address, const QString& value);
    static TDateTime ParseExpires(const QString& text);
    QString AsPair() const;

    QString FUrl;
    QString FName;
    QString FValue;
    QString FDomain;
    QString FPath;
    TDateTime FExpires = kCookieEarliest;
    bool FSubdomains = false;
};

// The cookies of one page fetch, carried across its redirects; in memory only.
class TCookieManager
{
public:
    // Takes one Set-Cookie value received from `address`; replaces a cookie of the same name,
    // domain and path, and appends the new one at the end.
    void Add(const QString& address, const QString& value);
    void Clear();
    // The Cookie header value for a request to `address`; empty when no cookie applies.
    QString GetCookies(const QString& address) const;

    const std::vector<std::unique_ptr<TCookie>>& Cookies() const { return FCookies; }

private:
    std::vector<std::unique_ptr<TCookie>> FCookies;
};
