#include "uRequests.h"

// Placeholder until request forming lands.
QString RequestStamp() { return {}; }
QString ConfirmToken(const QString&, Cardinal, const QString&, Integer) { return {}; }
QString BirgDate(const QDate&) { return {}; }
QString EncodeQueryValue(const QString& v) { return v; }
QString LoginRequestUrl(const QString&) { return {}; }
QString UpdateRequestUrl() { return {}; }
QString BannerRequestUrl() { return {}; }
QString ReferalsRequestUrl() { return {}; }
QString ReferalBirgRequestUrl(const QDate&, const QDate&) { return {}; }
QString StatBirgRequestUrl(const QDate&, const QDate&) { return {}; }
QString SerfingFirstRequestUrl() { return {}; }
QString SerfingConfirmRequestUrl() { return {}; }
QString AutoSerfingFirstRequestUrl() { return {}; }
QString AutoSerfingConfirmRequestUrl() { return {}; }
void ApplyProxySettings(THttpCli&) {}
