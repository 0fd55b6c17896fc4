#include "LogCapture.h"
#include "PacedServer.h"

#include "net/THttpCli.h"
#include "serfing/core/SerfingRules.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(TRequestKind)

using Script = PacedServer::Script;

namespace {

const QList<std::pair<TRequestKind, const char*>> AllKinds{
    {TRequestKind::SignIn, "sign-in"},    {TRequestKind::AccountUpdate, "update"},
    {TRequestKind::Banner, "banner"},     {TRequestKind::Surfing, "surfing"},
    {TRequestKind::List, "list"},         {TRequestKind::Picture, "picture"},
    {TRequestKind::SitePage, "site page"}};

// The kind's own caps and floor speed, with its times shortened so that a case takes a second or two.
// The deadline is far enough that a case meant for the floor or the cap never reaches it.
TRequestLimits ForTest(TRequestLimits limits, int totalMs = 10'000)
{
    limits.maxBodyBytes /= 64;
    limits.totalMs = totalMs;
    limits.connectMs = 2000;
    limits.lowSpeedSeconds = 1;
    return limits;
}

int WaitForCompletion(QSignalSpy& spy)
{
    if (spy.isEmpty())
        spy.wait(30'000);
    return spy.isEmpty() ? -1 : spy.first().first().toInt();
}

} // namespace

class TestRequestLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyKindIsBounded_data();
    void everyKindIsBounded();
    void slowAndOversizedReplies_data();
    void slowAndOversizedReplies();
    void deadlineCoversRedirects_data();
    void deadlineCoversRedirects();
    void refusedAddresses_data();
    void refusedAddresses();
};

void TestRequestLimits::everyKindIsBounded_data()
{
    QTest::addColumn<TRequestKind>("kind");
    for (const auto& [kind, name] : AllKinds)
        QTest::newRow(name) << kind;
}

void TestRequestLimits::everyKindIsBounded()
{
    // A zero here would mean "no limit" to libcurl: that kind's replies could hold the program for ever.
    QFETCH(TRequestKind, kind);
    const THttpCli client(kind);
    const TRequestLimits& limits = client.Limits();
    QVERIFY(limits.maxBodyBytes > 0);
    QVERIFY(limits.totalMs > 0);
    QVERIFY(limits.connectMs > 0 && limits.connectMs <= limits.totalMs);
    QVERIFY(limits.lowSpeedBytesPerSecond >= 1024); // a floor that means something
    QVERIFY(limits.lowSpeedSeconds > 0 && limits.lowSpeedSeconds * 1000 < limits.totalMs);
}

void TestRequestLimits::slowAndOversizedReplies_data()
{
    QTest::addColumn<TRequestKind>("kind");
    QTest::addColumn<int>("reply"); // 0 announced over the cap, 1 endless, 2 below the floor, 3 above it
    QTest::addColumn<int>("code");
    const char* const replies[] = {"announced length over the cap", "endless body", "trickle below the floor",
                                   "trickle above the floor that ends in time"};
    const int codes[] = {THttpCli::ErrTooLarge, THttpCli::ErrTooLarge, THttpCli::ErrTooSlow, 0};
    for (const auto& [kind, name] : AllKinds) {
        for (int reply = 0; reply < 4; ++reply)
            QTest::addRow("%s: %s", name, replies[reply]) << kind << reply << codes[reply];
    }
}

void TestRequestLimits::slowAndOversizedReplies()
{
    QFETCH(TRequestKind, kind);
    QFETCH(int, reply);
    QFETCH(int, code);

    THttpCli client(kind);
    const TRequestLimits limits = ForTest(client.Limits());
    client.SetLimits(limits);
    const int floor = limits.lowSpeedBytesPerSecond;
    // Above the floor: five times its speed for one second, well inside the cap.
    const Script above{PacedServer::Head(200), QByteArray(floor / 2, 'a'), 100, 10};
    QVERIFY(above.piece.size() * above.pieces < limits.maxBodyBytes);
    const Script scripts[] = {
        {PacedServer::Head(200, {"Content-Length: " + QByteArray::number(limits.maxBodyBytes + 1)}), {}, 100, 0, false},
        {PacedServer::Head(200), QByteArray(16 * 1024, 'e'), 0, -1},
        {PacedServer::Head(200), QByteArray(floor / 8, 't'), 250, -1}, // half the floor's speed
        above,
    };
    PacedServer server([&](const QByteArray&) { return scripts[reply]; });
    QVERIFY(server.Listening());

    const QString address = QString::fromLatin1(server.Origin() + "/agent.php");
    client.SetURL(address);
    QSignalSpy done(&client, &THttpCli::RequestDone);
    const TLogCapture log;
    QVERIFY(client.GetASync());
    QCOMPARE(WaitForCompletion(done), code);
    QVERIFY(client.IsIdle());
    const QStringList warnings = log.Warnings(QStringLiteral("orbisto.network"));
    if (code == 0) {
        QCOMPARE(client.Body(), above.piece.repeated(above.pieces));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        return;
    }
    // The ordinary failure: one line with the address and the reason, and nothing of the reply kept.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(address) && warnings.first().contains(THttpCli::ErrorText(code)),
             qPrintable(warnings.first()));
    QCOMPARE(client.ReasonPhrase(), THttpCli::ErrorText(code));
    QVERIFY(client.Body().isEmpty());
    QCOMPARE(client.Body().capacity(), 0);
}

void TestRequestLimits::deadlineCoversRedirects_data()
{
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<QByteArray>>("targets");
    // Each hop sends its redirect at the floor's speed and more for a little over a second: alone each
    // is well inside a deadline of two seconds, together they are not.
    QTest::newRow("hops together over the deadline") << 2000 << THttpCli::ErrDeadline << QList<QByteArray>{"/a", "/b"};
    QTest::newRow("the same hops with time enough") << 20'000 << 0 << QList<QByteArray>{"/a", "/b", "/c"};
}

void TestRequestLimits::deadlineCoversRedirects()
{
    QFETCH(int, totalMs);
    QFETCH(int, code);
    QFETCH(QList<QByteArray>, targets);

    THttpCli client(TRequestKind::SitePage);
    const TRequestLimits limits = ForTest(client.Limits(), totalMs);
    client.SetLimits(limits);
    const QByteArray piece(limits.lowSpeedBytesPerSecond / 2, 'r');
    PacedServer server([&](const QByteArray& target) -> Script {
        if (target == "/a")
            return {PacedServer::Head(302, {"Location: /b"}), piece, 100, 12};
        if (target == "/b")
            return {PacedServer::Head(302, {"Location: /c"}), piece, 100, 12};
        return {PacedServer::Head(200, {"Content-Length: 4"}), "page", 0, 1};
    });
    client.SetURL(QString::fromLatin1(server.Origin() + "/a"));
    QSignalSpy done(&client, &THttpCli::RequestDone);
    const TLogCapture log;
    QVERIFY(client.GetASync());
    QCOMPARE(WaitForCompletion(done), code);
    QCOMPARE(server.Targets, targets);
    QCOMPARE(client.Body(), code == 0 ? QByteArray("page") : QByteArray());
    if (code != 0) {
        const QStringList warnings = log.Warnings(QStringLiteral("orbisto.network"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QString::fromLatin1(server.Origin() + "/b")), qPrintable(warnings.first()));
    }
}

void TestRequestLimits::refusedAddresses_data()
{
    QTest::addColumn<QByteArray>("start"); // the address asked for; the 127.0.0.2 server is "site"
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("siteRequests");
    QTest::addColumn<bool>("proxied");
    QTest::addColumn<int>("proxyRequests");
    // The emulator's sites live at 127.0.0.2: a site there is a site like any other.
    QTest::newRow("a site at an allowed address") << QByteArray("site:/page") << 0 << 1 << false << 0;
    QTest::newRow("its redirect to a refused address")
        << QByteArray("site:/to-loopback") << THttpCli::ErrAddressRefused << 1 << false << 0;
    QTest::newRow("a refused address asked for directly")
        << QByteArray("loopback:/internal-admin") << THttpCli::ErrAddressRefused << 0 << false << 0;
    // A name is checked for the address it gives when the connection is made, not once beforehand.
    QTest::newRow("a name that resolves to a refused address")
        << QByteArray("localhost:/internal-admin") << THttpCli::ErrAddressRefused << 0 << false << 0;
    // The member's proxy may well be on loopback itself; what it is asked for is checked.
    QTest::newRow("through a proxy, a site") << QByteArray("site:/page") << 0 << 0 << true << 1;
    QTest::newRow("through a proxy, a refused address")
        << QByteArray("loopback:/internal-admin") << THttpCli::ErrAddressRefused << 0 << true << 0;
}

void TestRequestLimits::refusedAddresses()
{
    QFETCH(QByteArray, start);
    QFETCH(int, code);
    QFETCH(int, siteRequests);
    QFETCH(bool, proxied);
    QFETCH(int, proxyRequests);

    const auto ok = [](const QByteArray&) { return Script{PacedServer::Head(200), "secret", 0, 1}; };
    PacedServer internal(ok, QHostAddress(QStringLiteral("127.0.0.1")));
    const QByteArray internalUrl = internal.Origin() + "/internal-admin";
    PacedServer site(
        [&](const QByteArray& target) {
            if (target == "/to-loopback")
                return Script{PacedServer::Head(302, {"Location: " + internalUrl}), {}, 0, 0};
            return Script{PacedServer::Head(200), "page", 0, 1};
        },
        QHostAddress(QStringLiteral("127.0.0.2")));
    PacedServer proxy([](const QByteArray&) { return Script{PacedServer::Head(200), "page", 0, 1}; });
    QVERIFY(internal.Listening() && site.Listening() && proxy.Listening());

    THttpCli client(TRequestKind::SitePage);
    client.SetAddressPolicy([](const QString& address) { return !IsRefusedAddress(ParseIPv4(address)); });
    if (proxied) {
        client.SetProxy(QStringLiteral("127.0.0.1"));
        client.SetProxyPort(QString::fromLatin1(proxy.Origin().mid(proxy.Origin().lastIndexOf(':') + 1)));
    }
    const qsizetype colon = start.indexOf(':');
    const QByteArray host = start.left(colon);
    const QByteArray path = start.mid(colon + 1);
    const QByteArray port = internal.Origin().mid(internal.Origin().lastIndexOf(':'));
    QByteArray origin = "http://localhost" + port;
    if (host == "site")
        origin = site.Origin();
    else if (host == "loopback")
        origin = internal.Origin();
    client.SetURL(QString::fromLatin1(origin + path));
    QSignalSpy done(&client, &THttpCli::RequestDone);
    const TLogCapture log;
    QVERIFY(client.GetASync());
    QCOMPARE(WaitForCompletion(done), code);
    QCOMPARE(site.Targets.size(), siteRequests);
    QCOMPARE(proxy.Targets.size(), proxyRequests);
    QVERIFY(internal.Targets.isEmpty()); // never reached, not even asked
    if (code == 0) {
        QCOMPARE(client.Body(), QByteArray("page"));
        return;
    }
    QVERIFY(client.Body().isEmpty());
    const QStringList warnings = log.Warnings(QStringLiteral("orbisto.network"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("127.0.0.1")), qPrintable(warnings.first()));
}

QTEST_GUILESS_MAIN(TestRequestLimits)
#include "tst_RequestLimits.moc"
