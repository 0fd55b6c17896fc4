#include "CaptureServer.h"
#include "LogCapture.h"

#include "net/THttpCli.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>

#include <memory>
#include <optional>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using Reply = CaptureServer::Reply;
using Settings = QMap<QString, QString>; // setter name -> value

namespace {

// A login with "&", "=", a blank and Cyrillic letters, percent-encoded over Windows-1251 bytes.
const QByteArray EncodedQuery =
    "/agent.php?blogin=a%26b%3Dc%20%E8%E2%E0%ED&bpass=0123456789abcdef0123456789abcdef&rnd=1234567890";

Reply Ok(const QByteArray& body = "ok")
{
    return CaptureServer::Response(200, "OK", {}, body);
}

// An HTTP/1.1 reply whose body comes in chunks of these sizes; `last` adds the closing empty chunk.
QByteArray Chunked(const QList<int>& sizes, bool last)
{
    QByteArray out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (int size : sizes)
        out += QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'c') + "\r\n";
    if (last)
        out += "0\r\n\r\n";
    return out;
}

// Header lines as "name: value" with the name in lower case, sorted: the exact set sent.
QStringList HeaderSet(const QByteArray& head)
{
    QStringList out;
    for (const QByteArray& line : CaptureServer::HeaderLines(head)) {
        const qsizetype colon = line.indexOf(':');
        out.append(QString::fromLatin1(line.left(colon).toLower() + ": " + line.mid(colon + 1).trimmed()));
    }
    out.sort();
    return out;
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool WaitForListening(quint16 port, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// Counts completions and checks that none arrives while the caller is still inside GetASync/Abort.
struct Completions
{
    explicit Completions(THttpCli& client) : Spy(&client, &THttpCli::RequestDone) {}
    int WaitOne(int timeoutMs = 10'000)
    {
        if (Spy.isEmpty())
            Spy.wait(timeoutMs);
        return Spy.isEmpty() ? -1 : Spy.first().first().toInt();
    }
    QSignalSpy Spy;
};

// A real tinyproxy on a free loopback port with Basic authentication, for the life of the object.
class Tinyproxy
{
public:
    static QString Binary() { return QStandardPaths::findExecutable(QStringLiteral("tinyproxy")); }

    bool Start(const QByteArray& user, const QByteArray& password)
    {
        if (!FDir.isValid())
            return false;
        Port = FreePort();
        const QString confPath = FDir.filePath(QStringLiteral("tinyproxy.conf"));
        QFile conf(confPath);
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write("Port " + QByteArray::number(Port) +
                   "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                   "Allow 127.0.0.1\nBasicAuth " +
                   user + ' ' + password +
                   "\nDisableViaHeader Yes\n"
                   "LogLevel Info\nLogFile \"" +
                   FDir.filePath(QStringLiteral("tinyproxy.log")).toUtf8() + "\"\nPidFile \"" +
                   FDir.filePath(QStringLiteral("tinyproxy.pid")).toUtf8() + "\"\n");
        conf.close();
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(Binary(), {QStringLiteral("-d"), QStringLiteral("-c"), confPath});
        return FProcess.waitForStarted(5000) && WaitForListening(Port, 5000);
    }
    QByteArray Output() { return FProcess.readAll(); }
    ~Tinyproxy()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(3000))
                FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }
    quint16 Port = 0;

private:
    QTemporaryDir FDir;
    QProcess FProcess;
};

// Sets environment variables for the life of the object and restores them after.
class EnvOverride
{
public:
    EnvOverride(std::initializer_list<std::pair<const char*, QByteArray>> vars)
    {
        for (const auto& [name, value] : vars) {
            FSaved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            qputenv(name, value);
        }
    }
    ~EnvOverride()
    {
        for (const auto& [name, value] : FSaved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    QList<std::pair<const char*, std::optional<QByteArray>>> FSaved;
};

} // namespace

class TestHttpCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void libraryLoadedByTheFirstRequest(); // first: it watches the process's state before any request
    void wireForm_data();
    void wireForm();
    void completedExchange_data();
    void completedExchange();
    void failures_data();
    void failures();
    void busyClientSaysSo();
    void proxyWireForm_data();
    void proxyWireForm();
    void proxyClearedGoesDirect();
    void proxyExceptionsOfTheEnvironmentIgnored_data();
    void proxyExceptionsOfTheEnvironmentIgnored();
    void throughTinyproxy();
    void redirectEventsBetweenRequests();
    void redirectLimit_data();
    void redirectLimit();
    void bodyCap_data();
    void bodyCap();
    void abort_data();
    void abort();
    void abortWhenIdleDoesNothing();
    void connectTimeout();
    void stallTimeout_data();
    void stallTimeout();
    void clientDeletedInsideItsSignals_data();
    void clientDeletedInsideItsSignals();
    void newRequestInsideRequestDone();
    void untrustedCertificateFails();
};

bool CurlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl");
}

void TestHttpCli::libraryLoadedByTheFirstRequest()
{
#ifndef Q_OS_LINUX
    QSKIP("reads the process's mappings from /proc");
#else
    // The login dialog makes its client at start-up; libcurl must not come with it.
    QVERIFY(!CurlMapped());
    CaptureServer server([](const QByteArray&) { return Ok(); });
    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(QString::fromLatin1(server.Origin() + "/first"));
    QVERIFY(!CurlMapped());
    Completions done(client);
    QVERIFY(client.GetASync());
    QVERIFY(CurlMapped());
    QCOMPARE(done.WaitOne(), 0);
    QCOMPARE(client.Body(), QByteArray("ok"));
#endif
}

void TestHttpCli::wireForm_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QStringList>("expected"); // besides Host

    QTest::newRow("service client defaults")
        << Settings{}
        << QStringList{QStringLiteral("user-agent: Mozilla/4.0 (compatible; ICS)"),
                       QStringLiteral("accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*")};
    QTest::newRow("page fetch values")
        << Settings{{QStringLiteral("agent"), QStringLiteral("Opera/9.80 (Windows NT 6.1)")},
                    {QStringLiteral("referer"), QStringLiteral("http://ref.example/a?b=1")},
                    {QStringLiteral("accept"), QStringLiteral("text/html, */*")},
                    {QStringLiteral("language"), QStringLiteral("ru-RU")},
                    {QStringLiteral("connection"), QStringLiteral("Keep-Alive")},
                    {QStringLiteral("cookie"), QStringLiteral("a=1; b=2")}}
        << QStringList{QStringLiteral("user-agent: Opera/9.80 (Windows NT 6.1)"),
                       QStringLiteral("referer: http://ref.example/a?b=1"),
                       QStringLiteral("accept: text/html, */*"),
                       QStringLiteral("accept-language: ru-RU"),
                       QStringLiteral("connection: Keep-Alive"),
                       QStringLiteral("cookie: a=1; b=2")};
    QTest::newRow("empty values send no header")
        << Settings{{QStringLiteral("agent"), QString()}, {QStringLiteral("accept"), QString()}} << QStringList{};
    QTest::newRow("a line break cannot add a header")
        << Settings{{QStringLiteral("referer"), QStringLiteral("http://r/\r\nX-Injected: 1")}}
        << QStringList{QStringLiteral("user-agent: Mozilla/4.0 (compatible; ICS)"),
                       QStringLiteral("accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"),
                       QStringLiteral("referer: http://r/")};
}

void TestHttpCli::wireForm()
{
    QFETCH(Settings, settings);
    QFETCH(QStringList, expected);

    CaptureServer server([](const QByteArray&) { return Ok(); });
    THttpCli client(TRequestKind::AccountUpdate);
    const QMap<QString, void (THttpCli::*)(const QString&)> setters{
        {QStringLiteral("agent"), &THttpCli::SetAgent},
        {QStringLiteral("referer"), &THttpCli::SetReference},
        {QStringLiteral("accept"), &THttpCli::SetAccept},
        {QStringLiteral("language"), &THttpCli::SetAcceptLanguage},
        {QStringLiteral("connection"), &THttpCli::SetConnection},
        {QStringLiteral("cookie"), &THttpCli::SetCookie}};
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        (client.*setters.value(it.key()))(it.value());

    client.SetURL(QString::fromLatin1(server.Origin() + EncodedQuery));
    Completions done(client);
    QVERIFY(client.GetASync());
    QCOMPARE(done.WaitOne(), 0);

    QCOMPARE(server.Requests.size(), 1);
    const QByteArray head = server.Requests.first();
    QCOMPARE(CaptureServer::RequestLine(head), "GET " + EncodedQuery + " HTTP/1.0");
    expected.append(QStringLiteral("host: 127.0.0.1:%1").arg(server.Port()));
    QCOMPARE(HeaderSet(head), Sorted(expected));
}

void TestHttpCli::completedExchange_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("200") << 200 << QByteArray("OK") << QByteArray("<?xml version=\"1.0\"?><reply/>");
    QTest::newRow("404") << 404 << QByteArray("Not Found") << QByteArray("<html>missing</html>");
    QTest::newRow("500 multi-word reason") << 500 << QByteArray("Internal Server Error") << QByteArray("oops");
    QTest::newRow("empty body") << 204 << QByteArray("No Content") << QByteArray();
}

void TestHttpCli::completedExchange()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, body);

    CaptureServer server([&](const QByteArray&) { return CaptureServer::Response(status, reason, {}, body); });
    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(QString::fromLatin1(server.Origin() + "/agent.php"));
    Completions done(client);
    QVERIFY(client.GetASync());
    QVERIFY(!client.IsIdle());
    QCOMPARE(done.WaitOne(), 0);
    QVERIFY(client.IsIdle());
    QCOMPARE(client.Body(), body);
    QCOMPARE(client.StatusCode(), status);
    QCOMPARE(client.ReasonPhrase(), QString::fromLatin1(reason));
    QCOMPARE(client.Location(), client.URL());
}

void TestHttpCli::failures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("proxyPort"); // non-empty: a proxy on 127.0.0.1 with this port
    QTest::addColumn<int>("code");

    const QString closed = QString::number(FreePort());
    QTest::newRow("connection refused") << QStringLiteral("http://127.0.0.1:%1/agent.php").arg(closed) << QString()
                                        << THttpCli::ErrConnectionRefused;
    QTest::newRow("proxy refuses") << QStringLiteral("http://127.0.0.1:1/x") << closed
                                   << THttpCli::ErrConnectionRefused;
    QTest::newRow("proxy port not a number")
        << QStringLiteral("http://127.0.0.1:1/x") << QStringLiteral("80a") << THttpCli::ErrBadProxyPort;
    QTest::newRow("proxy port out of range")
        << QStringLiteral("http://127.0.0.1:1/x") << QStringLiteral("70000") << THttpCli::ErrBadProxyPort;
    QTest::newRow("not http") << QStringLiteral("ftp://127.0.0.1/x") << QString() << int(CURLE_UNSUPPORTED_PROTOCOL);
    QTest::newRow("empty url") << QString() << QString() << int(CURLE_URL_MALFORMAT);
}

void TestHttpCli::failures()
{
    QFETCH(QString, url);
    QFETCH(QString, proxyPort);
    QFETCH(int, code);

    THttpCli client(TRequestKind::AccountUpdate);
    if (!proxyPort.isEmpty()) {
        client.SetProxy(QStringLiteral("127.0.0.1"));
        client.SetProxyPort(proxyPort);
    }
    client.SetURL(url);
    Completions done(client);
    QVERIFY(client.GetASync());
    QCOMPARE(done.Spy.size(), 0); // never from inside GetASync
    QCOMPARE(done.WaitOne(), code);
    QCOMPARE(client.ReasonPhrase(), THttpCli::ErrorText(code));
    QVERIFY(!THttpCli::ErrorText(code).startsWith(QStringLiteral("Ошибка сети (код"))); // a text of its own
    QTest::qWait(50);
    QCOMPARE(done.Spy.size(), 1);
}

void TestHttpCli::busyClientSaysSo()
{
    CaptureServer server([](const QByteArray&) { return Ok(); });
    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(QString::fromLatin1(server.Origin() + "/"));
    Completions done(client);
    QVERIFY(client.GetASync());
    QVERIFY(!client.GetASync()); // and the request in flight goes on as it was
    QCOMPARE(done.WaitOne(), 0);
    QCOMPARE(client.Body(), QByteArray("ok"));
    QTest::qWait(100);
    QCOMPARE(done.Spy.size(), 1);
    QCOMPARE(server.Requests.size(), 1);
}

void TestHttpCli::proxyWireForm_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::addColumn<QByteArray>("credentials"); // expected Proxy-Authorization, empty: none

    const QByteArray basic = "Basic " + QByteArray("agent:p\xE0ss:1").toBase64();
    QTest::newRow("http, absolute form, credentials")
        << QStringLiteral("http://service.example:8123/agent.php?cf=re&blogin=a%26b") << QStringLiteral("agent")
        << QByteArray("GET http://service.example:8123/agent.php?cf=re&blogin=a%26b HTTP/1.0") << basic;
    QTest::newRow("http, no user, no credentials")
        << QStringLiteral("http://service.example/agent.php") << QString()
        << QByteArray("GET http://service.example/agent.php HTTP/1.0") << QByteArray();
    QTest::newRow("https tunnels with CONNECT")
        << QStringLiteral("https://service.example/agent.php") << QStringLiteral("agent")
        << QByteArray("CONNECT service.example:443 HTTP/1.1") << basic;
}

void TestHttpCli::proxyWireForm()
{
    QFETCH(QString, url);
    QFETCH(QString, user);
    QFETCH(QByteArray, requestLine);
    QFETCH(QByteArray, credentials);

    // The capture server plays the proxy: it sees exactly what the client sends to one.
    CaptureServer proxy([](const QByteArray& head) {
        return head.startsWith("CONNECT") ? CaptureServer::Response(403, "Forbidden") : Ok("via proxy");
    });
    THttpCli client(TRequestKind::AccountUpdate);
    client.SetProxy(QStringLiteral("127.0.0.1"));
    client.SetProxyPort(QString::number(proxy.Port()));
    client.SetProxyUsername(user);
    client.SetProxyPassword(QStringLiteral("p\u0430ss:1")); // Windows-1251 bytes, colon kept
    client.SetURL(url);
    Completions done(client);
    QVERIFY(client.GetASync());
    const int code = done.WaitOne();

    QCOMPARE(proxy.Requests.size(), 1);
    const QByteArray head = proxy.Requests.first();
    QCOMPARE(CaptureServer::RequestLine(head), requestLine);
    QCOMPARE(CaptureServer::Header(head, "Proxy-Authorization"), credentials);
    if (requestLine.startsWith("GET")) {
        QCOMPARE(code, 0);
        QCOMPARE(client.Body(), "via proxy");
        QStringList expected{QStringLiteral("user-agent: Mozilla/4.0 (compatible; ICS)"),
                             QStringLiteral("accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"),
                             QStringLiteral("host: ") + QUrl(url).authority()};
        if (!credentials.isEmpty())
            expected.append(QStringLiteral("proxy-authorization: ") + QString::fromLatin1(credentials));
        QCOMPARE(HeaderSet(head), Sorted(expected));
    } else {
        QVERIFY(code != 0); // the tunnel was refused
    }
}

void TestHttpCli::proxyClearedGoesDirect()
{
    CaptureServer proxy([](const QByteArray&) { return Ok("proxy"); });
    CaptureServer upstream([](const QByteArray&) { return Ok("direct"); });
    // libcurl would take these if the client let it; a direct request must not.
    const QByteArray proxyUrl = proxy.Origin() + '/';
    EnvOverride env{{"http_proxy", proxyUrl},
                    {"HTTP_PROXY", proxyUrl},
                    {"all_proxy", proxyUrl},
                    {"ALL_PROXY", proxyUrl},
                    {"no_proxy", QByteArray()}};

    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(QString::fromLatin1(upstream.Origin() + "/agent.php"));
    client.SetProxy(QStringLiteral("127.0.0.1"));
    client.SetProxyPort(QString::number(proxy.Port()));
    client.SetProxyUsername(QStringLiteral("u"));
    client.SetProxyPassword(QStringLiteral("p"));
    Completions done(client);
    QVERIFY(client.GetASync());
    QCOMPARE(done.WaitOne(), 0);
    QCOMPARE(client.Body(), "proxy");

    client.SetProxy(QString());
    client.SetProxyPort(QString());
    client.SetProxyUsername(QString());
    client.SetProxyPassword(QString());
    done.Spy.clear();
    QVERIFY(client.GetASync());
    QCOMPARE(done.WaitOne(), 0);
    QCOMPARE(client.Body(), "direct");
    QCOMPARE(proxy.Requests.size(), 1);
    QCOMPARE(upstream.Requests.size(), 1);
    QCOMPARE(CaptureServer::RequestLine(upstream.Requests.first()), "GET /agent.php HTTP/1.0");
    QCOMPARE(CaptureServer::Header(upstream.Requests.first(), "Proxy-Authorization"), QByteArray());
}

void TestHttpCli::proxyExceptionsOfTheEnvironmentIgnored_data()
{
    QTest::addColumn<QByteArray>("lowerCase"); // no_proxy; null: unset
    QTest::addColumn<QByteArray>("upperCase"); // NO_PROXY; null: unset
    QTest::newRow("no_proxy names the address") << QByteArray("127.0.0.1") << QByteArray();
    QTest::newRow("no_proxy is a wildcard") << QByteArray("*") << QByteArray();
    QTest::newRow("no_proxy lists the host among others")
        << QByteArray("example.com, localhost,127.0.0.1") << QByteArray();
    QTest::newRow("NO_PROXY names the address") << QByteArray() << QByteArray("127.0.0.1");
    QTest::newRow("NO_PROXY is a wildcard") << QByteArray() << QByteArray("*");
}

void TestHttpCli::proxyExceptionsOfTheEnvironmentIgnored()
{
    QFETCH(QByteArray, lowerCase);
    QFETCH(QByteArray, upperCase);
    CaptureServer proxy([](const QByteArray&) { return Ok("proxy"); });
    CaptureServer upstream([](const QByteArray&) { return Ok("direct"); });
    const EnvOverride env{{"no_proxy", lowerCase}, {"NO_PROXY", upperCase}};
    if (lowerCase.isNull())
        qunsetenv("no_proxy");
    if (upperCase.isNull())
        qunsetenv("NO_PROXY");

    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(QString::fromLatin1(upstream.Origin() + "/agent.php"));
    client.SetProxy(QStringLiteral("127.0.0.1"));
    client.SetProxyPort(QString::number(proxy.Port()));
    Completions done(client);
    QVERIFY(client.GetASync());
    QCOMPARE(done.WaitOne(), 0);
    QCOMPARE(client.Body(), "proxy");
    QCOMPARE(proxy.Requests.size(), 1);
    QCOMPARE(upstream.Requests.size(), 0);
}

void TestHttpCli::throughTinyproxy()
{
    if (Tinyproxy::Binary().isEmpty())
        QSKIP("tinyproxy is not installed");
    Tinyproxy tinyproxy;
    QVERIFY2(tinyproxy.Start("orbisto", "s3cret"), tinyproxy.Output().constData());
    CaptureServer upstream([](const QByteArray&) { return Ok("<reply/>"); });

    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(QString::fromLatin1(upstream.Origin() + EncodedQuery));
    client.SetProxy(QStringLiteral("127.0.0.1"));
    client.SetProxyPort(QString::number(tinyproxy.Port));
    client.SetProxyUsername(QStringLiteral("orbisto"));
    client.SetProxyPassword(QStringLiteral("s3cret"));
    Completions done(client);
    QVERIFY(client.GetASync());
    QCOMPARE(done.WaitOne(), 0);
    QCOMPARE(client.StatusCode(), 200);
    QCOMPARE(client.Body(), "<reply/>");
    QCOMPARE(upstream.Requests.size(), 1);
    QCOMPARE(CaptureServer::Target(upstream.Requests.first()), EncodedQuery);
    QCOMPARE(CaptureServer::Header(upstream.Requests.first(), "User-Agent"), "Mozilla/4.0 (compatible; ICS)");

    // Refused credentials are a completed exchange with the proxy's status: tinyproxy answers
    // 407 when none are sent and 401 when they are wrong.
    const QList<std::pair<QString, int>> refusals{{QStringLiteral("wrong"), 401}, {QString(), 407}};
    for (const auto& [password, status] : refusals) {
        client.SetProxyUsername(password.isEmpty() ? QString() : QStringLiteral("orbisto"));
        client.SetProxyPassword(password);
        done.Spy.clear();
        QVERIFY(client.GetASync());
        QCOMPARE(done.WaitOne(), 0);
        QCOMPARE(client.StatusCode(), status);
        QCOMPARE(upstream.Requests.size(), 1);
    }
}

void TestHttpCli::redirectEventsBetweenRequests()
{
    QStringList log;
    CaptureServer* serverRef = nullptr;
    CaptureServer server([&serverRef](const QByteArray& head) -> Reply {
        const QByteArray target = CaptureServer::Target(head);
        if (target == "/dir/start") // path-relative Location
            return CaptureServer::Response(
                302, "Found", {"Location: next?x=1", "Set-Cookie: a=1; path=/", "set-cookie: b=2"}, "first body");
        if (target == "/dir/next?x=1") // host-relative Location
            return CaptureServer::Response(301, "Moved Permanently", {"Location: /final", "Set-Cookie: c=3"},
                                           "second body");
        if (target == "/final") // absolute Location, with a blank to be encoded
            return CaptureServer::Response(303, "See Other", {"Location: " + serverRef->Origin() + "/done here"});
        return CaptureServer::Response(200, "OK", {"Set-Cookie: d=4"}, "final body");
    });
    serverRef = &server;
    server.Log = &log;

    THttpCli client(TRequestKind::AccountUpdate);
    const QString start = QString::fromLatin1(server.Origin() + "/dir/start");
    client.SetURL(start);
    QStringList jar;
    connect(&client, &THttpCli::CookieReceived, this, [&](const QString& data, bool& accept) {
        log.append(QStringLiteral("cookie:") + data + QStringLiteral(" from ") + client.Location());
        jar.append(data.section(QLatin1Char(';'), 0, 0));
        accept = true;
    });
    connect(&client, &THttpCli::LocationChange, this, [&] {
        log.append(QStringLiteral("location:") + client.Location());
        client.SetCookie(jar.join(QStringLiteral("; "))); // goes out with the redirected request
    });
    connect(&client, &THttpCli::RequestDone, this, [&](int code) { log.append(QStringLiteral("done:%1").arg(code)); });
    Completions done(client);
    QVERIFY(client.GetASync());
    QCOMPARE(client.Location(), start);
    QCOMPARE(done.WaitOne(), 0);

    const QString origin = QString::fromLatin1(server.Origin());
    const QStringList expected{QStringLiteral("req:/dir/start"),
                               QStringLiteral("cookie:a=1; path=/ from ") + start,
                               QStringLiteral("cookie:b=2 from ") + start,
                               QStringLiteral("location:") + origin + QStringLiteral("/dir/next?x=1"),
                               QStringLiteral("req:/dir/next?x=1"),
                               QStringLiteral("cookie:c=3 from ") + origin + QStringLiteral("/dir/next?x=1"),
                               QStringLiteral("location:") + origin + QStringLiteral("/final"),
                               QStringLiteral("req:/final"),
                               QStringLiteral("location:") + origin + QStringLiteral("/done%20here"),
                               QStringLiteral("req:/done%20here"),
                               QStringLiteral("cookie:d=4 from ") + origin + QStringLiteral("/done%20here"),
                               QStringLiteral("done:0")};
    QCOMPARE(log, expected);
    QCOMPARE(server.Requests.size(), 4);
    QCOMPARE(CaptureServer::Header(server.Requests[0], "Cookie"), QByteArray());
    QCOMPARE(CaptureServer::Header(server.Requests[1], "Cookie"), "a=1; b=2");
    QCOMPARE(CaptureServer::Header(server.Requests[3], "Cookie"), "a=1; b=2; c=3");
    QCOMPARE(CaptureServer::RequestLine(server.Requests[3]), "GET /done%20here HTTP/1.0");
    QCOMPARE(client.Body(), "final body"); // bodies of redirects are not the document
    QCOMPARE(client.Location(), origin + QStringLiteral("/done%20here"));
    QCOMPARE(client.URL(), start);
    QCOMPARE(client.StatusCode(), 200);
}

void TestHttpCli::redirectLimit_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("requests");

    QTest::newRow("5 redirects are followed") << 5 << 0 << 6;
    QTest::newRow("the 6th is not") << 6 << int(CURLE_TOO_MANY_REDIRECTS) << 6;
}

void TestHttpCli::redirectLimit()
{
    QFETCH(int, hops);
    QFETCH(int, code);
    QFETCH(int, requests);

    // /hop/N redirects to /hop/N+1 until N reaches the number of hops.
    CaptureServer server([hops](const QByteArray& head) {
        const int n = CaptureServer::Target(head).mid(5).toInt();
        if (n < hops)
            return CaptureServer::Response(302, "Found", {"Location: /hop/" + QByteArray::number(n + 1)});
        return Ok("end");
    });
    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(QString::fromLatin1(server.Origin() + "/hop/0"));
    QSignalSpy moves(&client, &THttpCli::LocationChange);
    Completions done(client);
    // Twice on one client: the counter starts again with every request.
    for (int round = 1; round <= 2; ++round) {
        done.Spy.clear();
        QVERIFY(client.GetASync());
        QCOMPARE(done.WaitOne(), code);
        QCOMPARE(server.Requests.size(), requests * round);
        QCOMPARE(moves.size(), 5 * round);
        QCOMPARE(client.Body(), code == 0 ? QByteArray("end") : QByteArray());
    }
    if (code != 0)
        QCOMPARE(client.ReasonPhrase(), QStringLiteral("Слишком много перенаправлений"));
}

void TestHttpCli::bodyCap_data()
{
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<QByteArray>("redirect"); // non-empty: /start answers this, pointing to /page
    QTest::addColumn<QByteArray>("page");     // what /page answers
    QTest::addColumn<bool>("keepOpen");       // the server then holds the connection open, silent
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("bodySize");         // kept by the client: none of a refused reply
    QTest::addColumn<qint64>("receivedBytes"); // -1: more than the cap

    const auto page = [](int size) { return CaptureServer::Response(200, "OK", {}, QByteArray(size, 'p')).bytes; };
    const auto moved = [](int size) {
        return CaptureServer::Response(302, "Found", {"Location: /page"}, QByteArray(size, 'r')).bytes;
    };
    // A server that announced more than the cap and then goes quiet: only a client that refuses at
    // the headers ends the request at once.
    QTest::newRow("announced length above the cap")
        << qint64(1000) << QByteArray()
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1073741824\r\n\r\n" + QByteArray(500, 'p')) << true
        << THttpCli::ErrTooLarge << 0 << qint64(1073741824);
    QTest::newRow("chunked body grows past the cap") << qint64(1000) << QByteArray() << Chunked({600, 600, 600}, false)
                                                     << true << THttpCli::ErrTooLarge << 0 << qint64(-1);
    QTest::newRow("body without a length grows past the cap")
        << qint64(1000) << QByteArray() << QByteArray("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(5000, 'p')) << true
        << THttpCli::ErrTooLarge << 0 << qint64(-1);
    QTest::newRow("announced length exactly at the cap")
        << qint64(1000) << QByteArray() << page(1000) << false << 0 << 1000 << qint64(1000);
    QTest::newRow("chunked body exactly at the cap")
        << qint64(1000) << QByteArray() << Chunked({400, 600}, true) << false << 0 << 1000 << qint64(1000);
    QTest::newRow("redirect body above the cap")
        << qint64(1000) << moved(5000) << page(10) << false << THttpCli::ErrTooLarge << 0 << qint64(5000);
    QTest::newRow("each response counts alone")
        << qint64(1000) << moved(900) << page(900) << false << 0 << 900 << qint64(900);
    QTest::newRow("no cap") << qint64(0) << QByteArray() << page(3 << 20) << false << 0 << (3 << 20) << qint64(3 << 20);
    QTest::newRow("no cap, chunked") << qint64(0) << QByteArray() << Chunked({1 << 20, 1 << 20}, true) << false << 0
                                     << (2 << 20) << qint64(2 << 20);
}

void TestHttpCli::bodyCap()
{
    QFETCH(qint64, cap);
    QFETCH(QByteArray, redirect);
    QFETCH(QByteArray, page);
    QFETCH(bool, keepOpen);
    QFETCH(int, code);
    QFETCH(int, bodySize);
    QFETCH(qint64, receivedBytes);

    CaptureServer server([&](const QByteArray& head) -> Reply {
        if (CaptureServer::Target(head) == "/start")
            return {redirect, true};
        return {page, !keepOpen};
    });
    THttpCli client(TRequestKind::AccountUpdate);
    TRequestLimits limits = client.Limits();
    limits.maxBodyBytes = cap;
    client.SetLimits(limits);
    client.SetURL(QString::fromLatin1(server.Origin() + (redirect.isEmpty() ? "/page" : "/start")));
    Completions done(client);
    const TLogCapture log;
    QVERIFY(client.GetASync());
    QCOMPARE(done.WaitOne(), code);
    if (code == THttpCli::ErrTooLarge) {
        QCOMPARE(client.ReasonPhrase(), THttpCli::ErrorText(THttpCli::ErrTooLarge));
        // One line names the address and the size met.
        const QStringList warnings = log.Warnings(QStringLiteral("orbisto.network"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(client.Location()) &&
                     warnings.first().contains(QString::number(client.ReceivedBytes())),
                 qPrintable(warnings.first()));
    }
    QCOMPARE(client.Body().size(), bodySize);
    if (receivedBytes >= 0)
        QCOMPARE(client.ReceivedBytes(), receivedBytes);
    else
        QVERIFY2(client.ReceivedBytes() > cap, QByteArray::number(client.ReceivedBytes()).constData());
    // A refused redirect is not followed.
    QCOMPARE(server.Requests.size(), redirect.isEmpty() || code != 0 ? 1 : 2);
}

enum class AbortPoint
{
    AfterGetASync,
    WhileWaitingForReply,
    InCookieReceived,
    InLocationChange
};

void TestHttpCli::abort_data()
{
    QTest::addColumn<int>("point");
    QTest::newRow("right after GetASync") << int(AbortPoint::AfterGetASync);
    QTest::newRow("while the server is silent") << int(AbortPoint::WhileWaitingForReply);
    QTest::newRow("inside CookieReceived") << int(AbortPoint::InCookieReceived);
    QTest::newRow("inside LocationChange") << int(AbortPoint::InLocationChange);
}

void TestHttpCli::abort()
{
    QFETCH(int, point);
    const auto at = AbortPoint(point);

    CaptureServer server([](const QByteArray& head) -> Reply {
        if (CaptureServer::Target(head) == "/silent")
            return {{}, false};
        if (CaptureServer::Target(head) == "/redirect")
            return CaptureServer::Response(302, "Found", {"Set-Cookie: s=1", "Location: /next"});
        return Ok();
    });
    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(
        QString::fromLatin1(server.Origin() + (at == AbortPoint::WhileWaitingForReply ? "/silent" : "/redirect")));
    connect(&client, &THttpCli::CookieReceived, this, [&](const QString&, bool&) {
        if (at == AbortPoint::InCookieReceived)
            client.Abort();
    });
    connect(&client, &THttpCli::LocationChange, this, [&] {
        if (at == AbortPoint::InLocationChange)
            client.Abort();
    });
    Completions done(client);
    QVERIFY(client.GetASync());
    if (at == AbortPoint::AfterGetASync) {
        client.Abort();
        QCOMPARE(done.Spy.size(), 0); // never from inside Abort
    } else if (at == AbortPoint::WhileWaitingForReply) {
        QTRY_COMPARE(server.Requests.size(), 1);
        client.Abort();
        QCOMPARE(done.Spy.size(), 0);
        client.Abort(); // a second abort adds nothing
    }
    QCOMPARE(done.WaitOne(), THttpCli::ErrAborted);
    QVERIFY(client.IsIdle());
    QCOMPARE(client.ReasonPhrase(), QStringLiteral("Запрос прерван"));
    QTest::qWait(300);
    QCOMPARE(done.Spy.size(), 1);
    QVERIFY(server.Requests.size() <= 1); // nothing was sent after the abort

    // The client is usable again.
    client.SetURL(QString::fromLatin1(server.Origin() + "/ok"));
    done.Spy.clear();
    QVERIFY(client.GetASync());
    QCOMPARE(done.WaitOne(), 0);
}

void TestHttpCli::abortWhenIdleDoesNothing()
{
    THttpCli client(TRequestKind::AccountUpdate);
    Completions done(client);
    client.Abort();
    QTest::qWait(50);
    QCOMPARE(done.Spy.size(), 0);
    QVERIFY(client.IsIdle());
}

void TestHttpCli::connectTimeout()
{
#ifdef Q_OS_LINUX
    // A listener with a backlog of 0 takes one connection; the kernel then drops further SYNs,
    // so the next connect neither succeeds nor fails.
    struct Fd
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ~Fd() { ::close(fd); }
    } listener;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length) == 0);
    QVERIFY(::listen(listener.fd, 0) == 0);
    QVERIFY(::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const quint16 port = ntohs(address.sin_port);
    QTcpSocket filler;
    filler.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(filler.waitForConnected(2000));

    THttpCli client(TRequestKind::AccountUpdate);
    TRequestLimits limits = client.Limits();
    limits.connectMs = 500;
    client.SetLimits(limits);
    client.SetURL(QStringLiteral("http://127.0.0.1:%1/agent.php").arg(port));
    Completions done(client);
    QVERIFY(client.GetASync());
    QCOMPARE(done.WaitOne(10'000), int(CURLE_OPERATION_TIMEDOUT));
    QVERIFY(client.IsIdle());
    QTest::qWait(300);
    QCOMPARE(done.Spy.size(), 1);
#else
    QSKIP("needs Linux listen-queue behaviour");
#endif
}

void TestHttpCli::stallTimeout_data()
{
    QTest::addColumn<QByteArray>("sent"); // what the server sends before it goes quiet
    QTest::newRow("no reply at all") << QByteArray();
    QTest::newRow("stalls inside the body")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n<?xml version=\"1.0\"?><reply");
}

void TestHttpCli::stallTimeout()
{
    QFETCH(QByteArray, sent);
    CaptureServer server([sent](const QByteArray&) { return Reply{sent, false}; });
    THttpCli client(TRequestKind::AccountUpdate);
    TRequestLimits limits = client.Limits();
    limits.lowSpeedSeconds = 1;
    client.SetLimits(limits);
    client.SetURL(QString::fromLatin1(server.Origin() + "/agent.php"));
    Completions done(client);
    QVERIFY(client.GetASync());
    QCOMPARE(done.WaitOne(15'000), THttpCli::ErrTooSlow);
    QVERIFY(client.IsIdle());
    QCOMPARE(client.ReasonPhrase(), QStringLiteral("Сервер передаёт ответ слишком медленно"));
    QTest::qWait(300);
    QCOMPARE(done.Spy.size(), 1);
}

void TestHttpCli::clientDeletedInsideItsSignals_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("signal"); // the one whose receiver deletes the client
    QTest::addColumn<bool>("abort");
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("RequestDone, completed") << QByteArray("/ok") << QByteArray("done") << false << QList<int>{0};
    QTest::newRow("RequestDone, after redirects")
        << QByteArray("/redirect") << QByteArray("done") << false << QList<int>{0};
    QTest::newRow("RequestDone, aborted")
        << QByteArray("/silent") << QByteArray("done") << true << QList<int>{THttpCli::ErrAborted};
    QTest::newRow("RequestDone, too many redirects")
        << QByteArray("/loop") << QByteArray("done") << false << QList<int>{int(CURLE_TOO_MANY_REDIRECTS)};
    QTest::newRow("CookieReceived") << QByteArray("/redirect") << QByteArray("cookie") << false << QList<int>{};
    QTest::newRow("LocationChange") << QByteArray("/redirect") << QByteArray("location") << false << QList<int>{};
}

void TestHttpCli::clientDeletedInsideItsSignals()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, signal);
    QFETCH(bool, abort);
    QFETCH(QList<int>, codes);

    CaptureServer server([](const QByteArray& head) -> Reply {
        const QByteArray target = CaptureServer::Target(head);
        if (target == "/silent")
            return {{}, false};
        if (target == "/redirect")
            return CaptureServer::Response(302, "Found", {"Set-Cookie: a=1", "Set-Cookie: b=2", "Location: /ok"});
        if (target == "/loop")
            return CaptureServer::Response(302, "Found", {"Location: /loop"});
        return Ok();
    });
    auto client = std::make_unique<THttpCli>(TRequestKind::AccountUpdate);
    client->SetURL(QString::fromLatin1(server.Origin() + path));
    QList<int> seen;
    connect(client.get(), &THttpCli::RequestDone, this, [&](int errCode) {
        seen.append(errCode);
        if (signal == "done")
            client.reset();
    });
    connect(client.get(), &THttpCli::CookieReceived, this, [&](const QString&, bool&) {
        if (signal == "cookie")
            client.reset();
    });
    connect(client.get(), &THttpCli::LocationChange, this, [&] {
        if (signal == "location")
            client.reset();
    });
    QVERIFY(client->GetASync());
    if (abort) {
        QTRY_COMPARE(server.Requests.size(), 1);
        client->Abort();
    }
    QTRY_VERIFY(!client);
    QTest::qWait(200); // let anything left behind by the client run
    QCOMPARE(seen, codes);
}

void TestHttpCli::newRequestInsideRequestDone()
{
    CaptureServer server([](const QByteArray& head) { return Ok(CaptureServer::Target(head)); });
    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(QString::fromLatin1(server.Origin() + "/first"));
    QList<int> codes;
    connect(&client, &THttpCli::RequestDone, this, [&](int errCode) {
        codes.append(errCode);
        if (codes.size() == 1) {
            QVERIFY(client.IsIdle());
            client.SetURL(QString::fromLatin1(server.Origin() + "/second"));
            QVERIFY(client.GetASync());
        }
    });
    QVERIFY(client.GetASync());
    QTRY_COMPARE(codes.size(), 2);
    QCOMPARE(codes, (QList<int>{0, 0}));
    QCOMPARE(client.Body(), "/second"); // a request starts with no body of the one before
    QTest::qWait(100);
    QCOMPARE(codes.size(), 2);
}

void TestHttpCli::untrustedCertificateFails()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess make;
    make.start(openssl,
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    QVERIFY(make.waitForFinished(30'000));
    QCOMPARE(make.exitCode(), 0);

    const quint16 port = FreePort();
    QProcess server;
    server.start(openssl, {QStringLiteral("s_server"), QStringLiteral("-accept"),
                           QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), cert,
                           QStringLiteral("-key"), key, QStringLiteral("-www"), QStringLiteral("-quiet")});
    QVERIFY(server.waitForStarted(5000));
    QVERIFY(WaitForListening(port, 5000));

    THttpCli client(TRequestKind::AccountUpdate);
    client.SetURL(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    Completions done(client);
    QVERIFY(client.GetASync());
    QCOMPARE(done.WaitOne(), int(CURLE_PEER_FAILED_VERIFICATION));
    QCOMPARE(client.ReasonPhrase(), QStringLiteral("Сертификат сервера не прошёл проверку"));
    server.kill();
    server.waitForFinished(3000);
}

QTEST_GUILESS_MAIN(TestHttpCli)
#include "tst_THttpCli.moc"
