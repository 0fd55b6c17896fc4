#include "net/RequestLog.h"

#include <QTest>

// What the log shows of an address and a proxy.
class TestRequestLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void address_data();
    void address();
    void proxy_data();
    void proxy();
};

void TestRequestLog::address_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");

    QTest::newRow("sign-in")
        << QStringLiteral(
               "http://127.0.0.1:8080/agent.php?blogin=demo&bpass=fe01ce2a7fbac8fafaed7c982a04e229&rnd=1765000000")
        << QStringLiteral("http://127.0.0.1:8080/agent.php?blogin=demo&bpass=***&rnd=***");
    // The confirmation token travels as rnd.
    QTest::newRow("confirmation")
        << QStringLiteral("https://s.example/agent.php?cf=serfing&blogin=%C0&bpass=abc&sid=7&num=3&rnd=0123abcd")
        << QStringLiteral("https://s.example/agent.php?cf=serfing&blogin=%C0&bpass=***&sid=7&num=3&rnd=***");
    QTest::newRow("key case and encoding")
        << QStringLiteral("http://h/a?BPASS=1&b%70ass=2&x=3") << QStringLiteral("http://h/a?BPASS=***&bpass=***&x=3");
    QTest::newRow("site with credentials, token and fragment")
        << QStringLiteral("http://user:pw@127.0.0.2:81/page?id=5&access_token=T0K&SessionId=S&api_key=K#frag")
        << QStringLiteral("http://127.0.0.2:81/page?id=5&access_token=***&SessionId=***&api_key=***");
    QTest::newRow("no query") << QStringLiteral("http://127.0.0.2/") << QStringLiteral("http://127.0.0.2/");
    QTest::newRow("key without value") << QStringLiteral("http://h/?token&a=1")
                                       << QStringLiteral("http://h/?token&a=1");
    // libcurl sends these over http with the first part as the host (and the user before an "@").
    QTest::newRow("no scheme, credentials and secrets")
        << QStringLiteral("user:pass@host.example/agent.php?blogin=demo&pw=s3cr3t&bpass=fe01ce2a&rnd=123#f")
        << QStringLiteral("host.example/agent.php?blogin=demo&pw=***&bpass=***&rnd=***");
    QTest::newRow("no scheme, port and token") << QStringLiteral("127.0.0.2:81/page?id=5&access_token=T0K")
                                               << QStringLiteral("127.0.0.2:81/page?id=5&access_token=***");
    QTest::newRow("no scheme, user only") << QStringLiteral(" me@host/path ") << QStringLiteral("host/path");
    QTest::newRow("no scheme, an address inside the query")
        << QStringLiteral("host/p?next=http://x/&token=t") << QStringLiteral("host/p?next=http://x/&token=***");
    QTest::newRow("no scheme, '@' inside the password")
        << QStringLiteral("me:p@ss@host/?token=x") << QStringLiteral("(неверный адрес)");
    QTest::newRow("no scheme, bare host") << QStringLiteral("host") << QStringLiteral("host");
    QTest::newRow("not an address") << QStringLiteral("bpass=secret") << QStringLiteral("(неверный адрес)");
    QTest::newRow("no scheme, port not a number")
        << QStringLiteral("user:pass@host:pw/x?bpass=1") << QStringLiteral("(неверный адрес)");
    QTest::newRow("empty") << QString() << QStringLiteral("(неверный адрес)");
}

void TestRequestLog::address()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QCOMPARE(RequestLog::AddressForLog(address), shown);
}

void TestRequestLog::proxy_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QStringLiteral("proxy.lan") << QStringLiteral(" 3128 ")
                           << QStringLiteral("proxy.lan:3128");
    QTest::newRow("no port") << QStringLiteral("10.0.0.1") << QString() << QStringLiteral("10.0.0.1");
    QTest::newRow("credentials in the host")
        << QStringLiteral("http://me:p@ss@proxy.lan") << QStringLiteral("8080") << QStringLiteral("proxy.lan:8080");
}

void TestRequestLog::proxy()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, shown);
    QCOMPARE(RequestLog::ProxyForLog(host, port), shown);
}

QTEST_GUILESS_MAIN(TestRequestLog)
#include "tst_RequestLog.moc"
