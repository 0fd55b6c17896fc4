#pragma once

#include <QString>

// What the log may say about a request. The service's query carries the password digest (bpass) and,
// in confirmations, a token (rnd); proxy and site addresses may carry user names and passwords. None
// of that is ever written to the log.
namespace RequestLog {

// The address with its user name, password and fragment removed and the values of secret query keys
// (bpass, rnd, and any key naming a password, token, secret, key, signature or session) replaced by
// "***". An address without a scheme is read as libcurl reads it (host first) and shown without one.
// An address that does not parse is not shown at all.
QString AddressForLog(const QString& address);

// The proxy as host:port, without the user and password a host may carry ("user:pass@host").
QString ProxyForLog(const QString& host, const QString& port);

// One warning line of the network category for a request that failed: its kind (the client's name),
// the address, the proxy when there is one, and the reason.
void LogFailedRequest(const QString& kind, const QString& address, const QString& proxyHost, const QString& proxyPort,
                      const QString& reason);

} // namespace RequestLog
