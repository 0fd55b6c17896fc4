#include "serfing/SerfingBrowser.h"
#include "serfing/core/PageRewrite.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

namespace {

QVariant RunScript(TSerfingBrowser& browser, const QString& script)
{
    QVariant result;
    bool done = false;
    browser.page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        return u"<no answer>"_s;
    return result;
}

bool ShowAndWait(TSerfingBrowser& browser, const QByteArray& source, const QByteArray& site = {})
{
    QSignalSpy loaded(browser.page(), &QWebEnginePage::loadFinished);
    browser.ShowDocument(source, site);
    return loaded.wait(30000) && loaded.first().first().toBool();
}

} // namespace

class TestSerfingBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsFetchedBytesAsDocument();
    void declaredCharsetWins();
    void largePageDisplays();
    void popUpsBlocked();
    void onlyWebAddressesNavigate();
    void pagesOfOneSiteShareAnOriginAndARenderer();
    void anotherSitesDocumentIsNotServed();
    void downloadsRefused();
    void onViewOnceDrawnNotWhenEveryImageLoaded();
    void largePageParsedOffScreenThenShown();
};

void TestSerfingBrowser::showsFetchedBytesAsDocument()
{
    TSerfingBrowser browser;
    browser.resize(800, 600);
    browser.show();
    QByteArray page =
        "<html><head><title>\xCF\xF0\xE8\xE2\xE5\xF2</title></head><body><p id=t>\xEF\xF0\xE8\xE2\xE5\xF2</p>";
    QVERIFY(ShowAndWait(browser, page));
    QCOMPARE(RunScript(browser, u"document.characterSet"_s).toString(), u"windows-1251"_s);
    QCOMPARE(RunScript(browser, u"document.getElementById('t').textContent"_s).toString(), u"привет"_s);
    // The document is ours: the browser never asked a site for it.
    QCOMPARE(browser.url(), browser.DocumentUrl());
    QCOMPARE(browser.url().scheme(), u"orbisto-page"_s);
}

void TestSerfingBrowser::declaredCharsetWins()
{
    TSerfingBrowser browser;
    QVERIFY(
        ShowAndWait(browser, "<html><head><meta charset=\"utf-8\"></head><body><p id=t>\xD0\xBF\xD1\x80\xD0\xB8</p>"));
    QCOMPARE(RunScript(browser, u"document.characterSet"_s).toString(), u"UTF-8"_s);
    QCOMPARE(RunScript(browser, u"document.getElementById('t').textContent"_s).toString(), u"при"_s);
}

void TestSerfingBrowser::largePageDisplays()
{
    // Past what a data address can carry (about 2 MB).
    QByteArray page = "<html><body>";
    while (page.size() < 3 * 1024 * 1024)
        page += "<p>\xF2\xE5\xEA\xF1\xF2 filler text of a long page</p>\n";
    page += "<p id=last>\xEA\xEE\xED\xE5\xF6</p></body></html>";
    TSerfingBrowser browser;
    QVERIFY(ShowAndWait(browser, RewritePieces(page, {}).ToByteArray()));
    QCOMPARE(RunScript(browser, u"document.getElementById('last').textContent"_s).toString(), u"конец"_s);
    QCOMPARE(RunScript(browser, u"document.getElementsByTagName('p').length"_s).toInt(), int(page.count("<p>") + 1));
}

void TestSerfingBrowser::popUpsBlocked()
{
    TSerfingBrowser browser;
    QVERIFY(ShowAndWait(browser, "<html><body>x</body></html>"));
    QCOMPARE(RunScript(browser, u"window.open('http://127.0.0.1:9/') === null"_s).toBool(), true);
}

void TestSerfingBrowser::onlyWebAddressesNavigate()
{
    TSerfingBrowser browser;
    QVERIFY(ShowAndWait(browser, "<html><body>x</body></html>"));
    const QUrl document = browser.url();

    // Another of our own documents, a file and a custom scheme: refused, the page stays.
    for (const QString& target : {u"orbisto-page:999"_s, u"orbisto-page://1.document.invalid/1"_s,
                                  u"file:///etc/hostname"_s, u"ftp://127.0.0.1/x"_s}) {
        RunScript(browser, u"location.href = '%1'; 1"_s.arg(target));
        QTest::qWait(300);
        QCOMPARE(browser.url(), document);
        QCOMPARE(RunScript(browser, u"document.body.textContent"_s).toString(), u"x"_s);
    }

    // A web address navigates (nothing listens there, so an error page follows).
    QSignalSpy changed(&browser, &QWebEngineView::urlChanged);
    RunScript(browser, u"location.href = 'http://127.0.0.1:9/next'; 1"_s);
    QVERIFY(QTest::qWaitFor([&] { return browser.url() == QUrl(u"http://127.0.0.1:9/next"_s); }, 20000));
}

void TestSerfingBrowser::pagesOfOneSiteShareAnOriginAndARenderer()
{
    TSerfingBrowser browser;
    browser.resize(400, 300);
    browser.show();
    const auto origin = [&] { return RunScript(browser, u"self.origin"_s).toString(); };
    const QByteArray page = "<html><body>x</body></html>";

    QVERIFY(ShowAndWait(browser, page, "shop.example"));
    const QString shop = origin();
    const qint64 renderer = browser.page()->renderProcessPid();
    QCOMPARE(shop, u"orbisto-page://shop.example"_s);
    // The same site's next page: the same origin, and no renderer started for it.
    QVERIFY(ShowAndWait(browser, page, "shop.example"));
    QCOMPARE(origin(), shop);
    QCOMPARE(browser.page()->renderProcessPid(), renderer);

    // Another site, no site, a name that is no host name, a very large page of the same site: each apart
    // from the rest.
    QByteArray large = "<html><body>";
    while (large.size() <= 1024 * 1024)
        large += "<p>filler text of a very large page</p>\n";
    QStringList seen{shop};
    for (const auto& [site, bytes] : {std::pair{QByteArray("other.example"), page},
                                      {QByteArray(), page},
                                      {QByteArray(), page},
                                      {QByteArray("a/../b:x"), page},
                                      {QByteArray("shop.example"), large}}) {
        QVERIFY(ShowAndWait(browser, bytes, site));
        const QString now = origin();
        QVERIFY2(!seen.contains(now), qPrintable(now));
        QVERIFY2(now.startsWith(u"orbisto-page://"_s), qPrintable(now));
        seen.append(now);
    }
}

void TestSerfingBrowser::anotherSitesDocumentIsNotServed()
{
    // Two windows at once: a page of one site asks, from its own origin, for the path of the other's document.
    TSerfingBrowser shop, other;
    QVERIFY(ShowAndWait(shop, "<html><body>secret of the shop</body></html>", "shop.example"));
    QVERIFY(ShowAndWait(other, "<html><body>x</body></html>", "other.example"));
    const auto ask = [&](const QString& url) {
        return RunScript(other, u"(function () { var x = new XMLHttpRequest(); x.open('GET', '%1', false);"
                                u" try { x.send(); return x.status + ':' + x.responseText; }"
                                u" catch (e) { return 'refused'; } })()"_s.arg(url))
            .toString();
    };
    // Its own document is readable (the check itself works); the other site's, under this origin, is not.
    QVERIFY2(ask(other.DocumentUrl().path()).contains(u"<body>x"_s), qPrintable(ask(other.DocumentUrl().path())));
    const QString stolen = ask(shop.DocumentUrl().path());
    QVERIFY2(!stolen.contains(u"secret"_s), qPrintable(stolen));
}

void TestSerfingBrowser::downloadsRefused()
{
    TSerfingBrowser browser;
    QVERIFY(ShowAndWait(browser, "<html><body>x</body></html>"));
    QSignalSpy requested(SerfingProfile(), &QWebEngineProfile::downloadRequested);
    RunScript(browser, u"var a = document.createElement('a'); a.href = 'data:application/octet-stream,abc';"
                       u"a.download = 'run.exe'; document.body.appendChild(a); a.click(); 1"_s);
    QVERIFY(requested.wait(20000));
    auto* download = requested.first().first().value<QWebEngineDownloadRequest*>();
    QVERIFY(download);
    QCOMPARE(download->state(), QWebEngineDownloadRequest::DownloadCancelled);
}

// A counter image that never arrives holds the page's load open for ever; the page is on view as soon
// as it is drawn with its content. A browser nobody can see draws nothing and reports nothing.
void TestSerfingBrowser::onViewOnceDrawnNotWhenEveryImageLoaded()
{
    QTcpServer silent; // takes the image's connection and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    TSerfingBrowser browser;
    browser.resize(800, 600);
    int onView = 0;
    browser.SetEvents({[&] { ++onView; }, {}});
    QSignalSpy loaded(browser.page(), &QWebEnginePage::loadFinished);
    // The page's own script logs what a report looks like: that is no report.
    browser.ShowDocument(
        QByteArray("<html><body><h1>\xD1\xE0\xE9\xF2</h1><img src=\"http://127.0.0.1:") +
        QByteArray::number(silent.serverPort()) +
        "/counter.gif\"><script>console.log('orbisto-drawn:' + '0'.repeat(32));</script></body></html>");
    QVERIFY(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 20000));
    QTest::qWait(2000);
    QCOMPARE(onView, 0); // not shown yet

    browser.show();
    QVERIFY(QTest::qWaitFor([&] { return onView == 1; }, 20000));
    QVERIFY(loaded.isEmpty()); // the image is still on its way
    QCOMPARE(RunScript(browser, u"document.querySelector('h1').textContent"_s).toString(), u"Сайт"_s);
    browser.ShowDocument(QByteArray("<html><body>second</body></html>"));
    QVERIFY(QTest::qWaitFor([&] { return onView == 2; }, 20000));
}

void TestSerfingBrowser::largePageParsedOffScreenThenShown()
{
    QByteArray large = "<html><body><table>";
    while (large.size() <= 1024 * 1024)
        large += "<tr><td>100000</td><td>\xCA\xE8\xF0\xEF\xE8\xF7</td><td>35</td></tr>\n";
    large += "</table></body></html>";

    TSerfingBrowser browser;
    browser.resize(800, 600);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    int onView = 0;
    bool visibleWhenOnView = true;
    browser.SetEvents({[&] {
                           ++onView;
                           visibleWhenOnView = visibleWhenOnView && browser.page()->isVisible();
                       },
                       {}});
    browser.ShowDocument(large);
    QVERIFY(!browser.page()->isVisible()); // hidden while parsed
    QVERIFY(QTest::qWaitFor([&] { return onView == 1; }, 30000));
    QVERIFY(visibleWhenOnView);
    QVERIFY(browser.page()->isVisible());

    // A small page is drawn as it comes.
    browser.ShowDocument(QByteArray("<html><body>small</body></html>"));
    QVERIFY(browser.page()->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return onView == 2; }, 20000));
    QVERIFY(visibleWhenOnView);

    // Parsed in a view nobody sees, the page stays hidden as the view is.
    TSerfingBrowser unseen;
    QVERIFY(ShowAndWait(unseen, large));
    QVERIFY(!unseen.page()->isVisible());
}

QTEST_MAIN(TestSerfingBrowser)
#include "tst_SerfingBrowser.moc"
