#include "THttpCli.h"

#include "common/Errors.h"

#include <QTimer>

// Placeholder until the libcurl client lands: every request fails.
struct THttpCli::Private
{
    QString url, proxy, proxyPort, proxyUser, proxyPass, location;
    QByteArray* buffer = nullptr;
    bool busy = false;
};

THttpCli::THttpCli(QObject* parent) : QObject(parent), d(std::make_unique<Private>()) {}
THttpCli::~THttpCli() = default;
void THttpCli::SetURL(const QString& url) { d->url = url; }
const QString& THttpCli::URL() const { return d->url; }
void THttpCli::SetProxy(const QString& host) { d->proxy = host; }
void THttpCli::SetProxyPort(const QString& port) { d->proxyPort = port; }
void THttpCli::SetProxyUsername(const QString& user) { d->proxyUser = user; }
void THttpCli::SetProxyPassword(const QString& password) { d->proxyPass = password; }
const QString& THttpCli::Proxy() const { return d->proxy; }
const QString& THttpCli::ProxyPort() const { return d->proxyPort; }
const QString& THttpCli::ProxyUsername() const { return d->proxyUser; }
const QString& THttpCli::ProxyPassword() const { return d->proxyPass; }
void THttpCli::SetRcvdStream(QByteArray* buffer) { d->buffer = buffer; }
void THttpCli::SetReference(const QString&) {}
void THttpCli::SetAgent(const QString&) {}
void THttpCli::SetCookie(const QString&) {}
void THttpCli::SetAccept(const QString&) {}
void THttpCli::SetAcceptLanguage(const QString&) {}
void THttpCli::SetConnection(const QString&) {}
void THttpCli::SetTimeouts(int, int) {}
void THttpCli::GetASync()
{
    if (d->busy)
        throw EOrbistoError(QStringLiteral("Запрос уже выполняется"));
    d->busy = true;
    d->location = d->url;
    QTimer::singleShot(0, this, [this] {
        d->busy = false;
        Q_EMIT RequestDone(1);
    });
}
bool THttpCli::IsIdle() const { return !d->busy; }
void THttpCli::Abort() {}
int THttpCli::StatusCode() const { return 0; }
QString THttpCli::ReasonPhrase() const { return {}; }
const QString& THttpCli::Location() const { return d->location; }
QString THttpCli::ErrorText(int) { return QStringLiteral("Ошибка соединения"); }
