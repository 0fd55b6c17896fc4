#include "RequestLog.h"

#include "common/Logging.h"

#include <QUrl>

namespace {

const QString kHidden = QStringLiteral("***");

bool IsSecretKey(const QString& encodedKey)
{
    const QString key = QUrl::fromPercentEncoding(encodedKey.toLatin1()).toLower();
    if (key == u"bpass" || key == u"rnd")
        return true;
    static const char* const kParts[] = {"pass", "pw", "token", "secret", "key", "sig", "auth", "sess"};
    for (const char* part : kParts)
        if (key.contains(QLatin1String(part)))
            return true;
    return false;
}

QString RedactedQuery(const QString& query)
{
    QStringList items = query.split(u'&');
    for (QString& item : items) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq >= 0 && IsSecretKey(item.left(eq)))
            item = item.left(eq + 1) + kHidden;
    }
    return items.join(u'&');
}

// libcurl takes an address as having a scheme only when letters, digits, '+', '-' or '.' are followed
// by ":/"; anything else it sends over http as host[:port][/path]. Read the same way, "user:pass@host"
// is credentials before a host, not the scheme "user" (which would show the password as a path).
bool HasScheme(QStringView address)
{
    const auto isSchemeChar = [](QChar c) {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'+' || c == u'-' || c == u'.';
    };
    qsizetype i = 0;
    while (i < address.size() && isSchemeChar(address[i]))
        ++i;
    return i > 0 && address.sliced(i).startsWith(u":/");
}

} // namespace

namespace RequestLog {

QString AddressForLog(const QString& address)
{
    const QString trimmed = address.trimmed();
    // An address without a scheme is read as libcurl reads it and shown without the scheme it lacked.
    const bool schemeless = !trimmed.isEmpty() && !HasScheme(trimmed);
    const QString assumed = QStringLiteral("http://");
    QUrl url(schemeless ? assumed + trimmed : trimmed, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return QStringLiteral("(неверный адрес)");
    url.setUserInfo(QString());
    url.setFragment(QString());
    const bool hasQuery = url.hasQuery();
    const QString query = url.query(QUrl::FullyEncoded);
    url.setQuery(QString());
    QString shown = url.toString(QUrl::FullyEncoded);
    if (schemeless)
        shown.remove(0, assumed.size());
    if (hasQuery)
        shown += u'?' + RedactedQuery(query);
    return shown;
}

QString ProxyForLog(const QString& host, const QString& port)
{
    QString bare = host.trimmed();
    // "scheme://" and "user:password@" may both precede the host.
    if (const qsizetype scheme = bare.indexOf(QLatin1String("://")); scheme >= 0)
        bare = bare.mid(scheme + 3);
    if (const qsizetype at = bare.lastIndexOf(u'@'); at >= 0)
        bare = bare.mid(at + 1);
    const QString trimmedPort = port.trimmed();
    return trimmedPort.isEmpty() ? bare : bare + u':' + trimmedPort;
}

void LogFailedRequest(const QString& kind, const QString& address, const QString& proxyHost, const QString& proxyPort,
                      const QString& reason)
{
    const QString via = proxyHost.trimmed().isEmpty()
                            ? QString()
                            : QStringLiteral(" через прокси %1").arg(ProxyForLog(proxyHost, proxyPort));
    qCWarning(lcNetwork).noquote() << QStringLiteral("Запрос «%1» не выполнен: %2%3: %4")
                                          .arg(kind.isEmpty() ? QStringLiteral("без имени") : kind,
                                               AddressForLog(address), via, reason);
}

} // namespace RequestLog
