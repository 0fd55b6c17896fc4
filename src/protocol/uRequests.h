#pragma once

#include "uTypes.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

class THttpCli;

// `rnd` of ordinary requests: local wall-clock seconds since 1970, ties to even.
QString RequestStamp();
// `rnd` of a confirmation: MD5Hex over the Windows-1251 bytes of "label:id:num:uid".
QString ConfirmToken(const QString& label, Cardinal siteId, const QString& num, Integer uid);
// dd.mm.yyyy whatever the locale.
QString BirgDate(const QDate& date);
// Percent-encoding over Windows-1251 bytes, RFC 3986 unreserved kept, upper-case hex.
QString EncodeQueryValue(const QString& value);

QString LoginRequestUrl(const QString& typedLogin);
QString UpdateRequestUrl();
QString BannerRequestUrl();
QString ReferalsRequestUrl();
QString ReferalBirgRequestUrl(const QDate& from, const QDate& to);
QString StatBirgRequestUrl(const QDate& from, const QDate& to);
QString SerfingFirstRequestUrl();
QString SerfingConfirmRequestUrl(); // SerfingTask.Int9.Id and .num
QString AutoSerfingFirstRequestUrl();
QString AutoSerfingConfirmRequestUrl(); // AutoSerfingTask.Id and .num

// Proxy from Setup when Setup.Proxy is on, all four cleared when off.
void ApplyProxySettings(THttpCli& client);

// How every request of the program starts (the service's, the pictures it names, a site's page): the
// address `buildUrl` gives, the proxy of the settings, the GET. What kept it from starting (the
// client still busy, an address that could not be built), or nothing when it started; every later
// failure comes as the client's completion.
[[nodiscard]] std::optional<QString> StartRequest(THttpCli& client, const std::function<QString()>& buildUrl);
