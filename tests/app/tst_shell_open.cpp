/*
 * Tests that OpenWebPage hands only http and https addresses that have a host to the opener, with
 * the scheme matched in any case and blanks around the address trimmed. A recording opener is
 * installed for each row, so nothing is actually launched. Other schemes, addresses with no
 * scheme, empty addresses and addresses without a host return false and never reach the opener.
 */
#include "platform/ShellOpen.h"

#include <QTest>

class TestShellOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyWebPagesOpen_data();
    void onlyWebPagesOpen();
};

void TestShellOpen::onlyWebPagesOpen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    QTest::newRow("http") << QStringLiteral("http://orbisto.local/?cf=reg-newr") << true;
    QTest::newRow("https, upper-case scheme") << QStringLiteral("HTTPS://orbisto.local/news") << true;
    QTest::newRow("surrounding blanks") << QStringLiteral("  http://127.0.0.2:8080/site  ") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("custom handler") << QStringLiteral("ms-settings:privacy") << false;
    QTest::newRow("mail") << QStringLiteral("mailto:someone@orbisto.local") << false;
    QTest::newRow("no scheme") << QStringLiteral("orbisto.local") << false;
    // The scheme here is allowed, but the address has no host part.
    QTest::newRow("http without host") << QStringLiteral("http:relative") << false;
    QTest::newRow("empty") << QStringLiteral("") << false;
}

void TestShellOpen::onlyWebPagesOpen()
{
    QFETCH(QString, address);
    QFETCH(bool, opens);
    QList<QUrl> opened;
    SetWebPageOpenerForTest([&opened](const QUrl& url) { opened.append(url); });
    const bool result = OpenWebPage(address);
    // The opener is reset before any QCOMPARE, because a failing comparison returns at once and
    // would leave the recording opener installed.
    SetWebPageOpenerForTest({});
    QCOMPARE(result, opens);
    QCOMPARE(opened.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(opened.first(), QUrl(address.trimmed()));
}

QTEST_GUILESS_MAIN(TestShellOpen)
#include "tst_shell_open.moc"
