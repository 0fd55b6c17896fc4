#include "UrlParts.h"

TUrlParts SplitUrl(const QString& address)
{
    TUrlParts parts;
    qsizetype start = address.indexOf(QLatin1String("://"));
    start = start < 0 ? 0 : start + 3;

    qsizetype end = start;
    while (end < address.size() && address[end] != QLatin1Char('/') && address[end] != QLatin1Char('?') &&
           address[end] != QLatin1Char('#'))
        ++end;
    if (end < address.size() && address[end] != QLatin1Char('#'))
        parts.Path = address.mid(end);

    QStringView authority = QStringView(address).mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (authority.startsWith(QLatin1Char('['))) {
        // A bracketed IPv6 literal: the colons inside belong to the address.
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        parts.Host = (close < 0 ? authority.mid(1) : authority.mid(1, close - 1)).toString();
    } else {
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        parts.Host = (colon < 0 ? authority : authority.left(colon)).toString();
    }
    return parts;
}
