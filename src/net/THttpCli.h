#pragma once

#include "RequestLimits.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Asynchronous HTTP client on the GUI thread's event loop (libcurl multi-socket API, no threads).
// One request at a time; completion arrives as RequestDone(errCode), where 0 means the exchange
// completed whatever the HTTP status. Defaults are those of every service request.
//
// Completion codes: 0, a libcurl CURLcode (1..999) for a failed transfer, or one of the codes
// below. Redirects are followed by the client itself (at most MaxRedirects in a row, counted per
// GetASync); one more is CURLE_TOO_MANY_REDIRECTS (47). RequestDone is always emitted from the
// event loop, never from inside GetASync or Abort, and once per request; its receiver may start
// a new request or destroy the client.
//
// Every request is bounded by the limits of the client's kind (RequestLimits.h): a body over the cap,
// a request past its deadline or a transfer below the floor speed ends as that request's failure,
// with one warning in the network log naming the address and the reason.
class THttpCli : public QObject
{
    Q_OBJECT

public:
    static constexpr int ErrAborted = 1000;           // Abort() stopped the request
    static constexpr int ErrConnectionRefused = 1001; // the server (or proxy) refused the connection
    static constexpr int ErrBadProxyPort = 1002;      // proxy port is not a number in 1..65535
    static constexpr int ErrStartFailed = 1003;       // libcurl could not set the transfer up
    static constexpr int ErrNoLibrary = 1004;         // libcurl could not be loaded
    static constexpr int ErrTooLarge = 1005;          // a response body over the cap of the kind
    static constexpr int ErrDeadline = 1006;          // the request, redirects included, ran out of time
    static constexpr int ErrTooSlow = 1007;           // the transfer stayed below the floor speed
    static constexpr int ErrAddressRefused = 1008;    // the address policy refused every address of the host
    static constexpr int MaxRedirects = 5;

    explicit THttpCli(TRequestKind kind, QObject* parent = nullptr);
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

    // The body of the request's final response as it arrives (a redirect's body is never kept). A
    // request starts with none, and a failed one keeps none: what had arrived is let go at once.
    const QByteArray& Body() const;
    QByteArray TakeBody();

    // Header values; an empty value sends no header.
    void SetReference(const QString& referer);
    void SetAgent(const QString& userAgent);
    void SetCookie(const QString& cookie);
    void SetAccept(const QString& accept);
    void SetAcceptLanguage(const QString& acceptLanguage);
    void SetConnection(const QString& connection);

    TRequestKind Kind() const;
    // The limits of the kind. A larger announced length is refused before the body is read, and a
    // body that grows past the cap is stopped as soon as it does (ErrTooLarge); every response of a
    // request counts alone, the bodies of redirects too. The deadline covers the whole request.
    const TRequestLimits& Limits() const;
    // Test hook: other limits than the kind's (small ones, so that tests take seconds).
    void SetLimits(const TRequestLimits& limits);

    // Decides on every address the client is about to connect to, on every hop (a redirect or a name
    // resolved again included): true lets it connect. Without a policy every address is allowed.
    // Through a proxy the client connects to the proxy alone: the policy is then asked about an
    // address written into the request (of every hop), a name being the proxy's to resolve.
    using TAddressPolicy = std::function<bool(const QString& address)>;
    void SetAddressPolicy(TAddressPolicy policy);

    // Starts the GET and returns true at once; false, and nothing else happens, while a request is in
    // flight. A request that cannot be set up still returns true and fails through RequestDone.
    [[nodiscard]] bool GetASync();
    bool IsIdle() const;
    // Stops the request in flight; its completion then reports a non-zero code.
    void Abort();

    // HTTP status of the last response received (0 before any).
    int StatusCode() const;
    // Status text of the last completed exchange, or a Russian description of the failure.
    QString ReasonPhrase() const;
    // The body size of the last response received: its announced length when it had one, else the bytes
    // that arrived (for a body stopped at the cap, those until it was stopped). 0 before any.
    qint64 ReceivedBytes() const;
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
