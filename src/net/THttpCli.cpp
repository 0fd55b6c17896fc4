#include "THttpCli.h"

#include "CurlLibrary.h"
#include "HostLookup.h"
#include "RequestLog.h"
#include "common/AnsiCodePage.h"
#include "common/Logging.h"
#include "platform/ReturnFreeMemory.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unordered_map>
#include <utility>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#endif

namespace {

// Only called where a handle exists, so the library is loaded.
const TCurlApi& Curl()
{
    return *CurlLibrary::Api();
}

struct EasyDeleter
{
    void operator()(CURL* h) const noexcept { Curl().easy_cleanup(h); }
};
struct MultiDeleter
{
    void operator()(CURLM* h) const noexcept { Curl().multi_cleanup(h); }
};
struct SlistDeleter
{
    void operator()(curl_slist* l) const noexcept { Curl().slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
struct UrlDeleter
{
    void operator()(CURLU* u) const noexcept { Curl().url_cleanup(u); }
};
struct CurlFree
{
    void operator()(char* p) const noexcept { Curl().free(p); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlFree>;

const QString DefaultAgent = QStringLiteral("Mozilla/4.0 (compatible; ICS)");
const QString DefaultAccept = QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
// libcurl's clock and the request's are read at different moments, each to the millisecond: a
// timeout this close to the deadline is the deadline's.
constexpr qint64 DeadlineSlackMs = 100;
// A buffer this large is handed back to the system when it is let go; smaller ones the heap reuses.
constexpr qint64 TrimAfterBytes = qint64(1) << 20;

bool IsRedirectStatus(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Header values come from the service and from sites; a line break inside one would let them
// inject headers of their own, so a value ends at its first CR or LF.
QByteArray HeaderValue(const QString& value)
{
    QByteArray bytes = ToAnsi(value);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            bytes.truncate(i);
            break;
        }
    }
    return bytes;
}

// The absolute address a Location header points to, resolved against the address that answered,
// as libcurl resolves it when it follows a redirect itself (blanks and 8-bit bytes percent-encoded).
// Empty when the two do not make an address.
QString ResolveLocation(const char* base, const QByteArray& location)
{
    UrlPtr url(Curl().url());
    if (!url || !base || Curl().url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK)
        return {};
    if (Curl().url_set(url.get(), CURLUPART_URL, location.constData(),
                       CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return {};
    char* resolved = nullptr;
    if (Curl().url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK)
        return {};
    const CurlString owner(resolved);
    return QString::fromUtf8(resolved);
}

// The host part of an address as libcurl reads it (an IPv6 one in its brackets); empty when none.
QString HostOf(const QString& address)
{
    UrlPtr url(Curl().url());
    if (!url || Curl().url_set(url.get(), CURLUPART_URL, address.toUtf8().constData(), 0) != CURLUE_OK)
        return {};
    char* host = nullptr;
    if (Curl().url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    const CurlString owner(host);
    return QString::fromUtf8(host);
}

// What one response told us, collected from its header lines.
struct Response
{
    long status = 0;
    QByteArray reason;
    QStringList cookies;
    QByteArray location;   // the first Location header
    bool redirect = false; // a redirect the client will follow: its body is not the document
    QString redirectUrl;
    qint64 bodyBytes = 0;     // body bytes that arrived, those refused at the cap included
    qint64 announced = -1;    // the length libcurl took from the headers, -1 when there was none
    qint64 headerLength = -1; // the Content-Length header as sent
    bool overCap = false;     // the body passed the cap and its transfer was stopped
};

} // namespace

struct THttpCli::Private
{
    enum class State
    {
        Idle,
        Transferring, // an easy handle is in the multi handle
        Completing    // the transfer is over; Finish is queued
    };

    struct SocketWatch
    {
        QPointer<QSocketNotifier> read;
        QPointer<QSocketNotifier> write;
    };

    Private(THttpCli* owner, TRequestKind requestKind);
    ~Private();

    int EnsureMulti();
    int StartTransfer(const QString& url);
    bool ApplyOptions(CURL* easy, const QString& url, int& failure);
    SlistPtr BuildHeaders() const;
    void StopTransfer();
    void QueueFinish();
    void Finish(quint64 serial);
    void Complete(int code);
    void OnTransferDone(CURLcode result);
    void LogOutcome(int code) const;
    void DrainMessages();
    void OnSocketActivity(curl_socket_t socket, int direction);
    void WatchSocket(curl_socket_t socket, int what);
    void SetWatching(QPointer<QSocketNotifier>& notifier, curl_socket_t socket, QSocketNotifier::Type type, bool on);
    void ArmTimer(long timeoutMs);
    void OnHeaderLine(const QByteArray& line);
    int ClassifyTimeout(int code, bool connected) const;
    qint64 RemainingMs() const;
    QString FailureReason(int code) const;
    void ReleaseBuffer();
    curl_socket_t OpenSocket(curlsocktype purpose, const curl_sockaddr* address);
    bool RefusedThroughProxy(const QString& target);

    static int SocketCallback(CURL*, curl_socket_t socket, int what, void* userp, void*);
    static int TimerCallback(CURLM*, long timeoutMs, void* userp);
    static size_t WriteCallback(char* data, size_t size, size_t count, void* userp);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* userp);
    static curl_socket_t OpenSocketCallback(void* userp, curlsocktype purpose, curl_sockaddr* address);

    THttpCli* q;
    QString url, proxy, proxyPort, proxyUser, proxyPass, location;
    QString referer, agent = DefaultAgent, cookie, accept = DefaultAccept, acceptLanguage, connection;
    TRequestKind kind;
    TRequestLimits limits;
    TAddressPolicy addressPolicy;
    QByteArray body;              // of the last request
    QElapsedTimer clock;          // since the request started, for its deadline
    QStringList refusedAddresses; // those the policy refused in this transfer

    State state = State::Idle;
    int redirectCount = 0;
    bool abortRequested = false;
    quint64 finishSerial = 0;

    Response response;   // of the response being received
    int pendingCode = 0; // outcome handed from the transfer to Finish
    Response pending;
    int lastCode = 0; // of the last completion
    long statusCode = 0;
    QByteArray reason;
    qint64 receivedBytes = 0;
    bool sizeAnnounced = false; // receivedBytes is the announced length

    MultiPtr multi;
    EasyPtr easy;
    SlistPtr headers;
    QTimer timer;
    std::unordered_map<curl_socket_t, SocketWatch> sockets;
};

THttpCli::Private::Private(THttpCli* owner, TRequestKind requestKind)
    : q(owner), kind(requestKind), limits(RequestLimitsFor(requestKind))
{
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, q, [this] {
        int running = 0;
        Curl().multi_socket_action(multi.get(), CURL_SOCKET_TIMEOUT, 0, &running);
        DrainMessages();
    });
}

THttpCli::Private::~Private()
{
    // The easy handle leaves the multi handle while the callbacks' target is still whole; the
    // notifiers are children of the client and go with it.
    StopTransfer();
    multi.reset();
}

int THttpCli::Private::SocketCallback(CURL*, curl_socket_t socket, int what, void* userp, void*)
{
    static_cast<Private*>(userp)->WatchSocket(socket, what);
    return 0;
}

int THttpCli::Private::TimerCallback(CURLM*, long timeoutMs, void* userp)
{
    static_cast<Private*>(userp)->ArmTimer(timeoutMs);
    return 0;
}

size_t THttpCli::Private::WriteCallback(char* data, size_t size, size_t count, void* userp)
{
    auto* d = static_cast<Private*>(userp);
    const size_t length = size * count;
    Response& r = d->response;
    r.bodyBytes += qint64(length);
    // Without a length (or chunked) only the bytes themselves show a body too large; returning less
    // than was offered stops the transfer before any of them is kept.
    if (d->limits.maxBodyBytes > 0 && r.bodyBytes > d->limits.maxBodyBytes) {
        r.overCap = true;
        return 0;
    }
    if (r.redirect)
        return length;
    try {
        d->body.append(data, qsizetype(length));
    } catch (...) {
        return 0; // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    return length;
}

size_t THttpCli::Private::HeaderCallback(char* data, size_t size, size_t count, void* userp)
{
    const size_t length = size * count;
    try {
        static_cast<Private*>(userp)->OnHeaderLine(QByteArray(data, qsizetype(length)));
    } catch (...) {
        return 0;
    }
    return length;
}

curl_socket_t THttpCli::Private::OpenSocketCallback(void* userp, curlsocktype purpose, curl_sockaddr* address)
{
    return static_cast<Private*>(userp)->OpenSocket(purpose, address);
}

curl_socket_t THttpCli::Private::OpenSocket(curlsocktype purpose, const curl_sockaddr* address)
{
    // The address about to be connected to, whatever name, redirect or second resolution led here:
    // checking it here, not the name beforehand, is what keeps a site from reaching what it must not.
    if (purpose == CURLSOCKTYPE_IPCXN && addressPolicy && proxy.trimmed().isEmpty()) {
        const QString text = SocketAddressText(&address->addr);
        try {
            if (text.isEmpty() || !addressPolicy(text)) {
                refusedAddresses.append(text.isEmpty() ? QStringLiteral("?") : text);
                return CURL_SOCKET_BAD; // libcurl tries the host's next address, if any
            }
        } catch (...) {
            return CURL_SOCKET_BAD;
        }
    }
    int type = address->socktype;
#ifdef SOCK_CLOEXEC
    type |= SOCK_CLOEXEC; // never inherited by the processes the program starts
#endif
    return ::socket(address->family, type, address->protocol);
}

void THttpCli::Private::OnHeaderLine(const QByteArray& line)
{
    if (line.startsWith("HTTP/")) {
        // A new response (an interim one is replaced by the next): status line "HTTP/x code text".
        response = Response{};
        const QList<QByteArray> parts = line.trimmed().split(' ');
        response.status = parts.size() > 1 ? parts[1].toLong() : 0;
        const qsizetype textAt = line.indexOf(' ', line.indexOf(' ') + 1);
        response.reason = textAt > 0 ? line.mid(textAt + 1).trimmed() : QByteArray();
        return;
    }
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
        // We follow redirects ourselves so that cookies and location events run between the
        // requests; the decision is made here, before the body, which then is not the document.
        char* current = nullptr;
        if (IsRedirectStatus(response.status) && !response.location.isEmpty() && easy &&
            Curl().easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK) {
            response.redirectUrl = ResolveLocation(current, response.location);
            response.redirect = !response.redirectUrl.isEmpty();
        }
        return;
    }
    const qsizetype colon = trimmed.indexOf(':');
    if (colon <= 0)
        return;
    const QByteArray name = trimmed.left(colon).trimmed();
    const QByteArray value = trimmed.mid(colon + 1).trimmed();
    if (name.compare("set-cookie", Qt::CaseInsensitive) == 0)
        response.cookies.append(FromAnsi(value));
    else if (name.compare("location", Qt::CaseInsensitive) == 0 && response.location.isEmpty())
        response.location = value;
    else if (name.compare("content-length", Qt::CaseInsensitive) == 0)
        response.headerLength = value.toLongLong(nullptr, 10); // not a number: 0, never a size read
}

void THttpCli::Private::WatchSocket(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const auto it = sockets.find(socket);
        if (it == sockets.end())
            return;
        // We may be inside one of these notifiers' own activation: retire them, never delete.
        for (QSocketNotifier* n : {it->second.read.data(), it->second.write.data()}) {
            if (n) {
                n->setEnabled(false);
                n->deleteLater();
            }
        }
        sockets.erase(it);
        return;
    }
    SocketWatch& watch = sockets[socket];
    SetWatching(watch.read, socket, QSocketNotifier::Read, what & CURL_POLL_IN);
    SetWatching(watch.write, socket, QSocketNotifier::Write, what & CURL_POLL_OUT);
}

void THttpCli::Private::SetWatching(QPointer<QSocketNotifier>& notifier, curl_socket_t socket,
                                    QSocketNotifier::Type type, bool on)
{
    if (!notifier) {
        if (!on)
            return;
        notifier = new QSocketNotifier(qintptr(socket), type, q); // owned by the client
        const int direction = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
        QObject::connect(notifier.data(), &QSocketNotifier::activated, q,
                         [this, socket, direction] { OnSocketActivity(socket, direction); });
    }
    notifier->setEnabled(on);
}

void THttpCli::Private::ArmTimer(long timeoutMs)
{
    // Never call back into libcurl from here: a zero timeout runs from the event loop.
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(int(std::min<long>(timeoutMs, INT_MAX)));
}

void THttpCli::Private::OnSocketActivity(curl_socket_t socket, int direction)
{
    int running = 0;
    Curl().multi_socket_action(multi.get(), socket, direction, &running);
    DrainMessages();
}

void THttpCli::Private::DrainMessages()
{
    int left = 0;
    while (CURLMsg* msg = Curl().multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE && easy && msg->easy_handle == easy.get())
            OnTransferDone(msg->data.result);
    }
}

void THttpCli::Private::OnTransferDone(CURLcode result)
{
    long status = 0;
    long osErrno = 0;
    Curl().easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    Curl().easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno);

    int code = int(result);
    // 10061 is WSAECONNREFUSED: the same failure on Windows.
    if (result == CURLE_COULDNT_CONNECT && (osErrno == ECONNREFUSED || osErrno == 10061))
        code = ErrConnectionRefused;
    // libcurl refuses an announced length over CURLOPT_MAXFILESIZE_LARGE itself; a body that grows past
    // the cap is stopped by the write callback, which libcurl reports as a write error.
    if (result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && response.overCap))
        code = ErrTooLarge;
    if (result == CURLE_COULDNT_CONNECT && !refusedAddresses.isEmpty())
        code = ErrAddressRefused;
    if (result == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t connectUs = 0;
        Curl().easy_getinfo(easy.get(), CURLINFO_CONNECT_TIME_T, &connectUs);
        code = ClassifyTimeout(code, connectUs > 0);
    }
    // libcurl gives no length for a response it refused for its length; the header says what it was.
    curl_off_t announced = -1;
    Curl().easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    response.announced = announced >= 0                      ? qint64(announced)
                         : result == CURLE_FILESIZE_EXCEEDED ? response.headerLength
                                                             : -1;

    pending = std::move(response);
    response = Response{};
    if (status != 0)
        pending.status = status;
    pendingCode = code;
    StopTransfer();
    state = State::Completing;
    QueueFinish();
}

void THttpCli::Private::StopTransfer()
{
    if (easy) {
        Curl().multi_remove_handle(multi.get(), easy.get());
        easy.reset();
    }
    headers.reset();
}

void THttpCli::Private::QueueFinish()
{
    // Completion always runs from the event loop, never inside GetASync, Abort or a libcurl
    // callback; the client as context drops the call when the client is gone.
    const quint64 serial = ++finishSerial;
    QMetaObject::invokeMethod(
        q, [this, serial] { Finish(serial); }, Qt::QueuedConnection);
}

void THttpCli::Private::Finish(quint64 serial)
{
    if (serial != finishSerial || state != State::Completing)
        return;
    if (abortRequested) {
        Complete(ErrAborted);
        return;
    }
    const int code = pendingCode;
    const Response done = std::move(pending);
    pending = Response{};
    statusCode = done.status;
    reason = done.reason;
    sizeAnnounced = done.announced >= 0;
    receivedBytes = sizeAnnounced ? done.announced : done.bodyBytes;

    // Receivers may abort, or destroy the client, from inside any of these signals.
    const QPointer<THttpCli> alive(q);
    if (code == 0) {
        for (const QString& data : done.cookies) {
            bool accept = true;
            Q_EMIT q->CookieReceived(data, accept);
            if (!alive)
                return;
            if (abortRequested) {
                Complete(ErrAborted);
                return;
            }
        }
    }
    if (code != 0 || !done.redirect) {
        Complete(code);
        return;
    }
    if (redirectCount >= MaxRedirects) {
        Complete(CURLE_TOO_MANY_REDIRECTS);
        return;
    }
    if (RemainingMs() <= 0) {
        Complete(ErrDeadline);
        return;
    }
    ++redirectCount;
    location = done.redirectUrl;
    Q_EMIT q->LocationChange();
    if (!alive)
        return;
    if (abortRequested) {
        Complete(ErrAborted);
        return;
    }
    if (const int failure = StartTransfer(location); failure != 0)
        Complete(failure);
}

void THttpCli::Private::LogOutcome(int code) const
{
    // An abort is the program's own decision (a window closing), not a failure worth a warning.
    if (code == ErrAborted) {
        qCDebug(lcNetwork).noquote()
            << QStringLiteral("Запрос «%1» прерван: %2").arg(q->objectName(), RequestLog::AddressForLog(location));
        return;
    }
    if (code != 0) {
        RequestLog::LogFailedRequest(q->objectName(), location, proxy, proxyPort, FailureReason(code));
        return;
    }
    if (statusCode >= 400) {
        RequestLog::LogFailedRequest(q->objectName(), location, proxy, proxyPort,
                                     QStringLiteral("ответ HTTP %1 %2").arg(statusCode).arg(FromAnsi(reason)));
    }
}

QString THttpCli::Private::FailureReason(int code) const
{
    switch (code) {
    case ErrTooLarge: {
        // The size is what tells a hostile page from a cap set too low.
        const QString size = sizeAnnounced ? QStringLiteral("объявлено %1 байт") : QStringLiteral("получено %1 байт");
        return QStringLiteral("%1: %2, предел %3 байт")
            .arg(ErrorText(code), size.arg(receivedBytes))
            .arg(limits.maxBodyBytes);
    }
    case ErrDeadline:
        return QStringLiteral("%1: %2 с").arg(ErrorText(code)).arg(limits.totalMs / 1000.0);
    case ErrTooSlow:
        return QStringLiteral("%1: меньше %2 байт/с в течение %3 с")
            .arg(ErrorText(code))
            .arg(limits.lowSpeedBytesPerSecond)
            .arg(limits.lowSpeedSeconds);
    case ErrAddressRefused:
        return QStringLiteral("%1: %2").arg(ErrorText(code), refusedAddresses.join(QStringLiteral(", ")));
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("%1: соединение не установлено за %2 с")
            .arg(ErrorText(code))
            .arg(limits.connectMs / 1000.0);
    default:
        return ErrorText(code);
    }
}

int THttpCli::Private::ClassifyTimeout(int code, bool connected) const
{
    // libcurl says "timed out" for its three clocks alike; which one ran out is the reason to give.
    if (RemainingMs() <= DeadlineSlackMs)
        return ErrDeadline;
    if (connected)
        return ErrTooSlow;
    return code; // the connection was never made
}

qint64 THttpCli::Private::RemainingMs() const
{
    return qint64(limits.totalMs) - clock.elapsed();
}

void THttpCli::Private::ReleaseBuffer()
{
    // A failed reply is read by no one, nor the last one once the next starts; a large one goes back
    // to the system at once instead of staying with the heap.
    const bool large = body.capacity() >= TrimAfterBytes;
    body = QByteArray();
    if (large)
        ReturnFreeMemory();
}

void THttpCli::Private::Complete(int code)
{
    if (code != 0)
        ReleaseBuffer();
    state = State::Idle;
    abortRequested = false;
    lastCode = code;
    LogOutcome(code);
    // Nothing of the client may be touched after this: the receiver may delete it.
    Q_EMIT q->RequestDone(code);
}

SlistPtr THttpCli::Private::BuildHeaders() const
{
    SlistPtr list;
    auto add = [&list](const QByteArray& line) {
        // On failure curl_slist_append leaves the list as it was; on success the head may change.
        if (curl_slist* grown = Curl().slist_append(list.get(), line.constData())) {
            (void)list.release();
            list.reset(grown);
        }
    };
    auto addValue = [&add](const char* name, const QString& value) {
        const QByteArray bytes = HeaderValue(value);
        if (!bytes.isEmpty())
            add(QByteArray(name) + ": " + bytes);
    };
    addValue("Accept", accept);
    addValue("Referer", referer);
    addValue("Accept-Language", acceptLanguage);
    addValue("Connection", connection);
    addValue("Cookie", cookie);
    // "Name:" with no value removes a header libcurl would add on its own.
    if (HeaderValue(accept).isEmpty())
        add("Accept:");
    add("Expect:");
    add("Pragma:");
    add("Proxy-Connection:");
    return list;
}

bool THttpCli::Private::ApplyOptions(CURL* h, const QString& target, int& failure)
{
    const QByteArray urlBytes = target.toUtf8();
    Curl().easy_setopt(h, CURLOPT_URL, urlBytes.constData()); // libcurl copies every string option
    Curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    Curl().easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    Curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    Curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Each exchange uses its own connection.
    Curl().easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    Curl().easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    Curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // What is left of the request's deadline bounds this hop; a transfer that creeps below the floor
    // speed ends sooner.
    const long remainingMs = long(std::max<qint64>(1, RemainingMs()));
    Curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, remainingMs);
    Curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(remainingMs, long(std::max(1, limits.connectMs))));
    Curl().easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, long(std::max(1, limits.lowSpeedBytesPerSecond)));
    Curl().easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::max(1, limits.lowSpeedSeconds)));
    if (limits.maxBodyBytes > 0)
        Curl().easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));

    const QByteArray agentBytes = HeaderValue(agent);
    Curl().easy_setopt(h, CURLOPT_USERAGENT, agentBytes.isEmpty() ? nullptr : agentBytes.constData());
    Curl().easy_setopt(h, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
    Curl().easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    // The program's own proxy setting alone decides. An empty proxy string keeps libcurl from taking a
    // proxy from the environment, and an empty exception list keeps no_proxy/NO_PROXY from sending
    // requests past the proxy the user set.
    const QByteArray proxyBytes = proxy.trimmed().toUtf8();
    Curl().easy_setopt(h, CURLOPT_PROXY, proxyBytes.constData());
    Curl().easy_setopt(h, CURLOPT_NOPROXY, "");
    if (!proxyBytes.isEmpty()) {
        long port = 80;
        if (!proxyPort.trimmed().isEmpty()) {
            bool ok = false;
            port = proxyPort.trimmed().toLong(&ok);
            if (!ok || port < 1 || port > 65535) {
                failure = ErrBadProxyPort;
                return false;
            }
        }
        Curl().easy_setopt(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        Curl().easy_setopt(h, CURLOPT_PROXYPORT, port);
        Curl().easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!proxyUser.isEmpty()) {
            Curl().easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
            Curl().easy_setopt(h, CURLOPT_PROXYUSERNAME, ToAnsi(proxyUser).constData());
            Curl().easy_setopt(h, CURLOPT_PROXYPASSWORD, ToAnsi(proxyPass).constData());
        }
    }

    Curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &Private::WriteCallback);
    Curl().easy_setopt(h, CURLOPT_WRITEDATA, this);
    Curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &Private::HeaderCallback);
    Curl().easy_setopt(h, CURLOPT_HEADERDATA, this);
    Curl().easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Private::OpenSocketCallback);
    Curl().easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
    return true;
}

int THttpCli::Private::EnsureMulti()
{
    if (multi)
        return 0;
    // The library is loaded by the first request, not with the client: clients exist from start-up.
    if (!CurlLibrary::Api())
        return ErrNoLibrary;
    multi.reset(Curl().multi_init());
    if (!multi)
        return ErrStartFailed;
    Curl().multi_setopt(multi.get(), CURLMOPT_SOCKETFUNCTION, &Private::SocketCallback);
    Curl().multi_setopt(multi.get(), CURLMOPT_SOCKETDATA, this);
    Curl().multi_setopt(multi.get(), CURLMOPT_TIMERFUNCTION, &Private::TimerCallback);
    Curl().multi_setopt(multi.get(), CURLMOPT_TIMERDATA, this);
    return 0;
}

bool THttpCli::Private::RefusedThroughProxy(const QString& target)
{
    // Through a proxy the client connects to the proxy alone, and the proxy to the site. An address
    // written into the request is still checked here, on every hop; a name is the proxy's to resolve.
    if (!addressPolicy || proxy.trimmed().isEmpty())
        return false;
    const QString host = HostOf(target);
    QString address;
    if (host.startsWith(u'[') && host.endsWith(u']'))
        address = host.mid(1, host.size() - 2);
    else if (const std::optional<QString> literal = THostLookup::NumericIPv4(host))
        address = *literal;
    if (address.isEmpty() || addressPolicy(address))
        return false;
    refusedAddresses.append(address);
    return true;
}

int THttpCli::Private::StartTransfer(const QString& target)
{
    if (const int failure = EnsureMulti(); failure != 0)
        return failure;
    refusedAddresses.clear();
    if (RefusedThroughProxy(target))
        return ErrAddressRefused;
    EasyPtr handle(Curl().easy_init());
    if (!handle)
        return ErrStartFailed;
    headers = BuildHeaders();
    int failure = ErrStartFailed;
    if (!ApplyOptions(handle.get(), target, failure)) {
        headers.reset();
        return failure;
    }
    response = Response{};
    easy = std::move(handle);
    if (Curl().multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
        easy.reset();
        headers.reset();
        return ErrStartFailed;
    }
    state = State::Transferring;
    return 0;
}

THttpCli::THttpCli(TRequestKind kind, QObject* parent) : QObject(parent), d(std::make_unique<Private>(this, kind))
{}

THttpCli::~THttpCli() = default;

void THttpCli::SetURL(const QString& url)
{
    d->url = url;
}
const QString& THttpCli::URL() const
{
    return d->url;
}
void THttpCli::SetProxy(const QString& host)
{
    d->proxy = host;
}
void THttpCli::SetProxyPort(const QString& port)
{
    d->proxyPort = port;
}
void THttpCli::SetProxyUsername(const QString& user)
{
    d->proxyUser = user;
}
void THttpCli::SetProxyPassword(const QString& password)
{
    d->proxyPass = password;
}
const QString& THttpCli::Proxy() const
{
    return d->proxy;
}
const QString& THttpCli::ProxyPort() const
{
    return d->proxyPort;
}
const QString& THttpCli::ProxyUsername() const
{
    return d->proxyUser;
}
const QString& THttpCli::ProxyPassword() const
{
    return d->proxyPass;
}
const QByteArray& THttpCli::Body() const
{
    return d->body;
}

QByteArray THttpCli::TakeBody()
{
    return std::exchange(d->body, QByteArray());
}
void THttpCli::SetReference(const QString& referer)
{
    d->referer = referer;
}
void THttpCli::SetAgent(const QString& userAgent)
{
    d->agent = userAgent;
}
void THttpCli::SetCookie(const QString& cookie)
{
    d->cookie = cookie;
}
void THttpCli::SetAccept(const QString& accept)
{
    d->accept = accept;
}
void THttpCli::SetAcceptLanguage(const QString& acceptLanguage)
{
    d->acceptLanguage = acceptLanguage;
}
void THttpCli::SetConnection(const QString& connection)
{
    d->connection = connection;
}

TRequestKind THttpCli::Kind() const
{
    return d->kind;
}

const TRequestLimits& THttpCli::Limits() const
{
    return d->limits;
}

void THttpCli::SetLimits(const TRequestLimits& limits)
{
    d->limits = limits;
}

void THttpCli::SetAddressPolicy(TAddressPolicy policy)
{
    d->addressPolicy = std::move(policy);
}

bool THttpCli::GetASync()
{
    if (d->state != Private::State::Idle)
        return false;
    qCDebug(lcNetwork).noquote()
        << QStringLiteral("Запрос «%1»: %2").arg(objectName(), RequestLog::AddressForLog(d->url));
    d->redirectCount = 0;
    d->abortRequested = false;
    d->clock.start();
    d->location = d->url;
    d->statusCode = 0;
    d->reason.clear();
    d->receivedBytes = 0;
    d->sizeAnnounced = false;
    d->ReleaseBuffer();
    if (const int failure = d->StartTransfer(d->url); failure != 0) {
        d->pendingCode = failure;
        d->pending = Response{};
        d->state = Private::State::Completing;
        d->QueueFinish();
    }
    return true;
}

bool THttpCli::IsIdle() const
{
    return d->state == Private::State::Idle;
}

void THttpCli::Abort()
{
    switch (d->state) {
    case Private::State::Idle:
        return;
    case Private::State::Transferring:
        d->StopTransfer();
        d->abortRequested = true;
        d->state = Private::State::Completing;
        d->QueueFinish();
        return;
    case Private::State::Completing:
        d->abortRequested = true; // the queued or running Finish reports it
        return;
    }
}

int THttpCli::StatusCode() const
{
    return int(d->statusCode);
}

QString THttpCli::ReasonPhrase() const
{
    if (d->lastCode != 0)
        return ErrorText(d->lastCode);
    return FromAnsi(d->reason);
}

qint64 THttpCli::ReceivedBytes() const
{
    return d->receivedBytes;
}

const QString& THttpCli::Location() const
{
    return d->location;
}

QString THttpCli::ErrorText(int errCode)
{
    switch (errCode) {
    case 0:
        return {};
    case ErrAborted:
        return QStringLiteral("Запрос прерван");
    case ErrConnectionRefused:
        return QStringLiteral("Сервер отклонил соединение");
    case ErrBadProxyPort:
        return QStringLiteral("Неверный порт прокси-сервера");
    case ErrNoLibrary:
        return QStringLiteral("Не удалось загрузить сетевую библиотеку libcurl");
    case ErrTooLarge:
        return QStringLiteral("Ответ сервера слишком велик");
    case ErrDeadline:
        return QStringLiteral("Запрос не уложился в отведённое время");
    case ErrTooSlow:
        return QStringLiteral("Сервер передаёт ответ слишком медленно");
    case ErrAddressRefused:
        return QStringLiteral("Адрес сервера не допускается");
    case ErrStartFailed:
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("Не удалось начать запрос: недостаточно ресурсов");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("Неподдерживаемый протокол в адресе");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Неверный адрес");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Прокси-сервер не найден");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Сервер не найден");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Не удалось подключиться к серверу");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("Неверный ответ сервера");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("Ответ сервера получен не полностью");
    case CURLE_WRITE_ERROR:
        return QStringLiteral("Не удалось сохранить ответ сервера");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Превышено время ожидания ответа сервера");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("Слишком много перенаправлений");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("Сервер закрыл соединение, не отправив ответа");
    case CURLE_SEND_ERROR:
        return QStringLiteral("Ошибка при отправке запроса");
    case CURLE_RECV_ERROR:
        return QStringLiteral("Соединение с сервером разорвано");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("Сертификат сервера не прошёл проверку");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
        return QStringLiteral("Ошибка защищённого соединения (TLS)");
    case CURLE_PROXY:
        return QStringLiteral("Ошибка прокси-сервера");
    default:
        return QStringLiteral("Ошибка сети (код %1)").arg(errCode);
    }
}
