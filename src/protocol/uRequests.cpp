/*
 * Builds the request addresses sent to the service and starts them on an HTTP client. Most
 * requests share a prefix made of the service address, agent.php, a cf key and the account's login
 * and password. After that come request-specific keys, and every request ends with an rnd key. For
 * the serfing and autoserfing confirmations, rnd is an MD5 token over the site record; for the
 * other requests it is the current Unix time in seconds. Values are converted to the ANSI code
 * page and percent-encoded byte by byte. The builders read the shared Account, SerfingTask,
 * AutoSerfingTask and Setup objects at the moment they are called. StartRequest sets the address
 * and proxy and starts the client, returning an error text on failure.
 */
#include "uRequests.h"

#include "common/AnsiCodePage.h"
#include "common/DateTime.h"
#include "common/Errors.h"
#include "md5.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "settings/uSetup.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

// This is the unreserved set of RFC 3986. Every other byte, space included, is percent-encoded; a
// space becomes "%20", not '+'.
bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Rounds half to even whatever rounding mode the process happens to be in.
double RoundHalfToEven(double value)
{
    // The caller's rounding mode is saved and restored, so the process mode is unchanged
    // afterwards. With ties going to even, 2.5 seconds gives 2 and 3.5 gives 4.
    const int savedMode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(savedMode);
    return rounded;
}

QString QueryKey(const char* name, const QString& value)
{
    // Each key begins with '&', so it must be appended after an address that already has its '?'
    // and first key.
    return QLatin1Char('&') + QLatin1String(name) + QLatin1Char('=') + EncodeQueryValue(value);
}

// "agent.php?cf=<cf>&blogin=<login>&bpass=<digest>" on the service address.
QString ServicePrefix(const char* cf)
{
    return BuildConfig::ServiceBaseAddress() + QLatin1String("agent.php?cf=") + QLatin1String(cf) +
           QueryKey("blogin", Account.info.Login) + QueryKey("bpass", Account.Pass);
}

QString SiteIdText(Cardinal siteId)
{
    // The id is shown here as an unsigned decimal, while ConfirmToken shows it signed. So an id of
    // 3000000000 is sent as "3000000000" in sid but enters the token as "-1294967296".
    return QString::number(siteId);
}

} // namespace

QString RequestStamp()
{
    // Multiplying by 86400 turns the day count into seconds before the rounding.
    const double seconds = RoundHalfToEven((Now() - kUnixEpochDays) * 86400.0);
    // A clock outside the 64-bit range (only a broken test clock) saturates instead of overflowing.
    constexpr double kLimit = 9.2e18;
    // 9.2e18 lies just below the largest int64, so every value that reaches the cast fits and the
    // conversion is defined.
    const std::int64_t stamp = seconds >= kLimit    ? std::numeric_limits<std::int64_t>::max()
                               : seconds <= -kLimit ? std::numeric_limits<std::int64_t>::min()
                                                    : static_cast<std::int64_t>(seconds);
    return QString::number(stamp);
}

QString ConfirmToken(const QString& label, Cardinal siteId, const QString& num, Integer uid)
{
    // Both numbers enter the token as signed 32-bit values: an id of 2^31 or more shows as negative.
    const QString text = label + QLatin1Char(':') + QString::number(static_cast<Integer>(siteId)) + QLatin1Char(':') +
                         num + QLatin1Char(':') + QString::number(uid);
    // The colon-joined text is hashed after conversion to ANSI bytes. For example, label "L", id
    // 5, num "7" and uid 9 hash the text "L:5:7:9".
    return MD5Hex(ToAnsi(text));
}

QString BirgDate(const QDate& date)
{
    // Gives day.month.year with two, two and four digits, so day 5 of month 3 of year 7 gives
    // "05.03.0007".
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString EncodeQueryValue(const QString& value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = ToAnsi(value);
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (IsUnreserved(c)) {
            out.append(QLatin1Char(c));
        } else {
            // The byte is made unsigned, so bytes from 0x80 up split into two valid table indices;
            // 0xE9 becomes "%E9".
            const auto b = static_cast<unsigned char>(c);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kHex[b >> 4]));
            out.append(QLatin1Char(kHex[b & 0x0F]));
        }
    }
    return out;
}

QString LoginRequestUrl(const QString& typedLogin)
{
    // The login request uses the login typed by the user, not Account.info.Login, and has no cf
    // key, so blogin is the first key after '?'.
    return BuildConfig::LoginBaseAddress() + QLatin1String("agent.php?blogin=") + EncodeQueryValue(typedLogin) +
           QueryKey("bpass", Account.Pass) + QueryKey("rnd", RequestStamp());
}

QString UpdateRequestUrl()
{
    return ServicePrefix("re") + QueryKey("rnd", RequestStamp());
}

QString BannerRequestUrl()
{
    return ServicePrefix("banner") + QueryKey("rnd", RequestStamp());
}

QString ReferalsRequestUrl()
{
    return ServicePrefix("ref") + QueryKey("rnd", RequestStamp());
}

QString ReferalBirgRequestUrl(const QDate& from, const QDate& to)
{
    // Both ends of the date range go into the request as d_f and d_t in BirgDate form; the
    // stat-birg request below differs only in its cf value.
    return ServicePrefix("birjaref_stat") + QueryKey("d_f", BirgDate(from)) + QueryKey("d_t", BirgDate(to)) +
           QueryKey("rnd", RequestStamp());
}

QString StatBirgRequestUrl(const QDate& from, const QDate& to)
{
    return ServicePrefix("birjacr_stat") + QueryKey("d_f", BirgDate(from)) + QueryKey("d_t", BirgDate(to)) +
           QueryKey("rnd", RequestStamp());
}

QString SerfingFirstRequestUrl()
{
    return ServicePrefix("serfing") + QueryKey("rnd", RequestStamp());
}

QString SerfingConfirmRequestUrl()
{
    // The site id and number are taken from SerfingTask.Int9 as it is at the moment of the call.
    // The same id and number go into both the query keys and the token.
    const TInterface9& site = SerfingTask.Int9;
    return ServicePrefix("serfing") + QueryKey("sid", SiteIdText(site.Id)) + QueryKey("num", site.num) +
           QueryKey("rnd", ConfirmToken(BuildConfig::SerfingTokenLabel(), site.Id, site.num, Account.info.uid));
}

QString AutoSerfingFirstRequestUrl()
{
    return ServicePrefix("autoserfing") + QueryKey("rnd", RequestStamp());
}

QString AutoSerfingConfirmRequestUrl()
{
    // The number enters the token only; this request carries no `num` key.
    const TInterface9& site = AutoSerfingTask;
    return ServicePrefix("autoserfing") + QueryKey("sid", SiteIdText(site.Id)) +
           QueryKey("rnd", ConfirmToken(BuildConfig::AutoSerfingTokenLabel(), site.Id, site.num, Account.info.uid));
}

void ApplyProxySettings(THttpCli& client)
{
    // Without a settings object there is nothing to copy: the client then connects directly.
    const bool on = Setup != nullptr && Setup->Proxy();
    // All four proxy fields are written on every call, so switching the proxy off clears values
    // left on the client by an earlier request.
    client.SetProxy(on ? Setup->ProxyHost() : QString());
    client.SetProxyPort(on ? Setup->ProxyPort() : QString());
    client.SetProxyUsername(on ? Setup->ProxyUser() : QString());
    client.SetProxyPassword(on ? Setup->ProxyPassword() : QString());
}

std::optional<QString> StartRequest(THttpCli& client, const std::function<QString()>& buildUrl)
{
    const QString busy = QStringLiteral("HTTP-клиент занят: предыдущий запрос ещё выполняется");
    // A busy client keeps the address of the request it runs.
    if (!client.IsIdle())
        return busy;
    try {
        // The address is built only once the client is idle, and inside the try, so an exception
        // from the builder comes back as its message text. In that case the proxy settings are
        // left untouched and nothing is started.
        client.SetURL(buildUrl());
        ApplyProxySettings(client);
    } catch (const EOrbistoError& error) {
        return error.Message();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    }
    // A start that GetASync refuses is reported with the same busy text as a client that was
    // already running.
    if (!client.GetASync())
        return busy;
    return std::nullopt;
}
