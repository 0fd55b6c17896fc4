#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// Asynchronous HTTP client on the GUI thread's event loop (libcurl multi-socket API, no threads).
// One request at a time; completion arrives as RequestDone(errCode), where 0 means the exchange
// completed whatever the HTTP status. Defaults are those of every service request.
class THttpCli : public QObject
{
    Q_OBJECT

public:
    explicit THttpCli(QObject* parent = nullptr);
    ~THttpCli() override;

    void SetURL(const QString& url);
    const QString& URL() const;

    // Empty host: direct connection.
    void SetProxy(const QString& host);
    void SetProxyPort(const QString& port);
    void SetProxyUsername(const QString& user);
    void SetProxyPassword(const QString& password);
    const QString& Proxy() const;
    const QString& ProxyPort() const;
    const QString& ProxyUsername() const;
    const QString& ProxyPassword() const;

    // The buffer the reply body is appended to. Not owned; must outlive the request.
    void SetRcvdStream(QByteArray* buffer);

    // Header values; an empty value sends no header.
    void SetReference(const QString& referer);
    void SetAgent(const QString& userAgent);
    void SetCookie(const QString& cookie);
    void SetAccept(const QString& accept);
    void SetAcceptLanguage(const QString& acceptLanguage);
    void SetConnection(const QString& connection);

    // Test hook: connect and stall timeouts in milliseconds (defaults 30 s and 60 s).
    void SetTimeouts(int connectMs, int stallMs);

    // Starts the GET and returns at once; throws EOrbistoError when a request is in flight.
    void GetASync();
    bool IsIdle() const;
    // Stops the request in flight; its completion then reports a non-zero code.
    void Abort();

    int StatusCode() const;
    // Status text of the last completed exchange, or a Russian description of the failure.
    QString ReasonPhrase() const;
    // The requested URL when a request starts, then each redirect target.
    const QString& Location() const;

    // Russian text for a non-zero completion code.
    static QString ErrorText(int errCode);

Q_SIGNALS:
    void RequestDone(int errCode);
    // Once per Set-Cookie header of every response, before the next request is sent.
    void CookieReceived(const QString& data, bool& accept);
    // Before each redirected request is sent; Location() already holds the new address.
    void LocationChange();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
