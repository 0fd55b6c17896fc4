#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "serfing/core/uCookie.h"

#include <QDateTime>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCookie : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesDomainCookie();
    void jar_data();
    void jar();
    void parseExpires_data();
    void parseExpires();
    void parseExpiresRestoresUserDateFormat();
    void replaceAllText_data();
    void replaceAllText();
};

void TestCookie::parsesDomainCookie()
{
    const TCookie cookie(QStringLiteral("http://shop.example.com/a"),
                         QStringLiteral("c=abc; path=/; domain=.example.com"));
    QCOMPARE(cookie.FName, QStringLiteral("c"));
    QCOMPARE(cookie.FValue, QStringLiteral("abc"));
    QCOMPARE(cookie.FPath, QString());
    QCOMPARE(cookie.FDomain, QStringLiteral("example.com"));
    QVERIFY(cookie.FSubdomains);
    QCOMPARE(cookie.FExpires, kCookieLatest);

    const TCookie blank(QStringLiteral("http://h.com/"), QStringLiteral("q= \"a b\" ; Path=/Shop"));
    QCOMPARE(blank.FValue, QStringLiteral(" \"a b\" "));
    QCOMPARE(blank.FPath, QStringLiteral("/Shop"));
    QCOMPARE(blank.FDomain, QStringLiteral("h.com"));
}

// Each row: Set-Cookie values received (alternating address and value), then the next request's
// address and the Cookie header the jar gives for it.
void TestCookie::jar_data()
{
    QTest::addColumn<QStringList>("received");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");

    const QStringList domainCookie = {QStringLiteral("http://shop.example.com/"),
                                      QStringLiteral("c=abc; path=/; domain=.example.com")};
    QTest::newRow("domain itself") << domainCookie << u"http://example.com/"_s << u"c=abc"_s;
    QTest::newRow("subdomain") << domainCookie << u"http://shop.example.com/x"_s << u"c=abc"_s;
    QTest::newRow("letters in front") << domainCookie << u"http://myexample.com/"_s << u"c=abc"_s;
    QTest::newRow("www in front") << domainCookie << u"http://www.example.com/"_s << u"c=abc"_s;
    QTest::newRow("further labels") << domainCookie << u"http://example.com.evil.net/"_s << u""_s;
    QTest::newRow("user info and port") << domainCookie << u"http://u:p@example.com:8080/"_s << u"c=abc"_s;

    QTest::newRow("www host kept, not sent back")
        << QStringList{u"http://www.site.com/"_s, u"A=1"_s} << u"http://www.site.com/"_s << u""_s;
    QTest::newRow("past expiry deletes") << QStringList{u"http://a.com/"_s, u"c=1"_s, u"http://a.com/"_s,
                                                        u"c=1; expires=Thu, 01-Jan-1970 00:00:00 GMT"_s}
                                         << u"http://a.com/"_s << u""_s;
    QTest::newRow("blanks in date never expire")
        << QStringList{u"http://a.com/"_s, u"c=1; expires=Thu, 01 Jan 1970 00:00:00 GMT"_s} << u"http://a.com/"_s
        << u"c=1"_s;
    QTest::newRow("future expiry sent") << QStringList{u"http://a.com/"_s,
                                                       u"f=1; expires=Fri, 31-Dec-2100 23:59:59 GMT"_s}
                                        << u"http://a.com/"_s << u"f=1"_s;
    QTest::newRow("path before expires: expired")
        << QStringList{u"http://a.com/"_s, u"a=1; path=/; expires=Thu, 01-Jan-1970 00:00:00 GMT"_s}
        << u"http://a.com/"_s << u""_s;
    QTest::newRow("expires before path: never expires")
        << QStringList{u"http://a.com/"_s, u"a=1; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/"_s}
        << u"http://a.com/"_s << u"a=1"_s;
    QTest::newRow("domain after path ignored: not for the parent")
        << QStringList{u"http://shop.d.com/"_s, u"a=1; domain=.d.com; path=/"_s} << u"http://d.com/"_s << u""_s;
    QTest::newRow("domain after path ignored: host used")
        << QStringList{u"http://shop.d.com/"_s, u"a=1; domain=.d.com; path=/"_s} << u"http://shop.d.com/"_s << u"a=1"_s;
    QTest::newRow("names without letter case")
        << QStringList{u"http://a.com/"_s, u"c=1"_s, u"http://a.com/"_s, u"C=2"_s} << u"http://a.com/"_s << u"C=2"_s;
    QTest::newRow("list order") << QStringList{u"http://a.com/"_s, u"a=1"_s, u"http://a.com/"_s, u"b=2"_s}
                                << u"http://a.com/"_s << u"a=1; b=2"_s;
    QTest::newRow("resent moves to the end")
        << QStringList{u"http://a.com/"_s, u"a=1"_s, u"http://a.com/"_s, u"b=2"_s, u"http://a.com/"_s, u"a=3"_s}
        << u"http://a.com/"_s << u"b=2; a=3"_s;
    const QStringList shopPath = {u"http://h.com/shop/"_s, u"p=1; path=/shop"_s};
    QTest::newRow("path prefix") << shopPath << u"http://h.com/shop/cart"_s << u"p=1"_s;
    QTest::newRow("path anywhere") << shopPath << u"http://h.com/old/shop/list"_s << u"p=1"_s;
    QTest::newRow("path letter case") << shopPath << u"http://h.com/Shop"_s << u""_s;
    QTest::newRow("path in query") << shopPath << u"http://h.com?to=/shop"_s << u"p=1"_s;
    QTest::newRow("no name") << QStringList{u"http://a.com/"_s, u"flag; path=/"_s} << u"http://a.com/"_s << u""_s;
    QTest::newRow("empty jar") << QStringList{} << u"http://a.com/"_s << u""_s;
    QTest::newRow("other host") << QStringList{u"http://a.com/"_s, u"a=1"_s} << u"http://b.com/"_s << u""_s;
}

void TestCookie::jar()
{
    QFETCH(QStringList, received);
    QFETCH(QString, request);
    QFETCH(QString, expected);
    TCookieManager jar;
    for (qsizetype i = 0; i + 1 < received.size(); i += 2)
        jar.Add(received[i], received[i + 1]);
    QCOMPARE(jar.GetCookies(request), expected);
    jar.Clear();
    QCOMPARE(jar.GetCookies(request), QString());
}

void TestCookie::parseExpires_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: never expires

    QTest::newRow("hyphens") << u"Thu, 01-Jan-1970 00:00:00 GMT"_s << QDateTime(QDate(1970, 1, 1), QTime(0, 0));
    QTest::newRow("month in capitals") << u"Sat, 15-MAR-2025 10:20:30 GMT"_s
                                       << QDateTime(QDate(2025, 3, 15), QTime(10, 20, 30));
    QTest::newRow("no zone") << u"Sat, 15-Mar-2025 10:20:30"_s << QDateTime(QDate(2025, 3, 15), QTime(0, 0));
    QTest::newRow("blanks") << u"Thu, 01 Jan 1970 00:00:00 GMT"_s << QDateTime();
    QTest::newRow("garbage") << u"tomorrow"_s << QDateTime();
    QTest::newRow("empty") << u""_s << QDateTime();
}

void TestCookie::parseExpires()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const TDateTime parsed = TCookie::ParseExpires(text);
    if (!expected.isValid())
        QCOMPARE(parsed, kCookieLatest);
    else
        QCOMPARE(CompareDateTime(parsed, DateTimeFromQt(expected)), 0);
}

void TestCookie::parseExpiresRestoresUserDateFormat()
{
    auto& settings = FormatSettings();
    const QString saved = settings.ShortDateFormat;
    settings.ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    const TDateTime parsed = TCookie::ParseExpires(QStringLiteral("Wed, 02-Mar-2011 05:06:07 GMT"));
    QCOMPARE(CompareDateTime(parsed, DateTimeFromQt(QDateTime(QDate(2011, 3, 2), QTime(5, 6, 7)))), 0);
    QCOMPARE(settings.ShortDateFormat, QStringLiteral("MM/dd/yyyy"));
    QCOMPARE(TCookie::ParseExpires(QStringLiteral("bad")), kCookieLatest);
    QCOMPARE(settings.ShortDateFormat, QStringLiteral("MM/dd/yyyy"));
    settings.ShortDateFormat = saved;
}

void TestCookie::replaceAllText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("any case, rest kept") << u"01-jAN-Xy-jan"_s << u"Jan"_s << u"1"_s << u"01-1-Xy-1"_s;
    QTest::newRow("no overlap") << u"aaaa"_s << u"aa"_s << u"b"_s << u"bb"_s;
    QTest::newRow("empty search") << u"abc"_s << u""_s << u"x"_s << u"abc"_s;
    QTest::newRow("absent") << u"abc"_s << u"d"_s << u"x"_s << u"abc"_s;
}

void TestCookie::replaceAllText()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceAllText(text, search, replacement), expected);
}

QTEST_GUILESS_MAIN(TestCookie)
#include "tst_Cookie.moc"
