#include "HostilePages.h"
#include "serfing/AddressReach.h"
#include "serfing/SerfingBrowser.h"
#include "serfing/core/PageRewrite.h"

#include "ProcessTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <csignal>
#include <memory>
#include <vector>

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
    void hostilePageLeavesTheBrowserGoing_data();
    void hostilePageLeavesTheBrowserGoing();
    void pageMessageGoesWithItsDocument();
    void nextDocumentNeverWaitsForAHungRenderer();
    void anotherWindowsDocumentCannotBeProbed();
    void addressReach_data();
    void addressReach();
    void programAddressReach_data();
    void programAddressReach();
    void publicPagesCannotReachTheMembersComputer();
    void everyPageReachesTheProgramsCounter();
    // Leaves the engine unable to start renderers: the suite's last case.
    void engineThatCannotStartRenderersSaysSo();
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
    TBrowserEvents events;
    events.DocumentOnView = [&] { ++onView; };
    browser.SetEvents(events);
    QSignalSpy loaded(browser.page(), &QWebEnginePage::loadFinished);
    // The page's own script logs what a report looks like: that is no report.
    // The site is on this computer, as the counter is: its page may reach it.
    browser.ShowDocument(
        QByteArray("<html><body><h1>\xD1\xE0\xE9\xF2</h1><img src=\"http://127.0.0.1:") +
            QByteArray::number(silent.serverPort()) +
            "/counter.gif\"><script>console.log('orbisto-drawn:' + '0'.repeat(32));</script></body></html>",
        "127.0.0.1");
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
    TBrowserEvents events;
    events.DocumentOnView = [&] {
        ++onView;
        visibleWhenOnView = visibleWhenOnView && browser.page()->isVisible();
    };
    browser.SetEvents(events);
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

namespace {

// Top-level windows on the screen besides `browser`: a page's dialog must never be one.
QList<QWidget*> OtherWindows(const QWidget& browser)
{
    QList<QWidget*> others;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget != &browser)
            others.append(widget);
    return others;
}

QWidget* PageMessage(TSerfingBrowser& browser)
{
    return browser.findChild<QWidget*>(u"pageMessage"_s);
}

struct TEvents
{
    int OnView = 0;
    int Lost = 0;
    QStringList Failed;
    QList<bool> Covers;

    TBrowserEvents Bind()
    {
        TBrowserEvents events;
        events.DocumentOnView = [this] { ++OnView; };
        events.Lost = [this] { ++Lost; };
        events.PageFailed = [this](const QString& reason) { Failed.append(reason); };
        events.DialogCovers = [this](bool covered) { Covers.append(covered); };
        return events;
    }
};

} // namespace

void TestSerfingBrowser::hostilePageLeavesTheBrowserGoing_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("covers");
    for (const THostilePage& page : HostilePages())
        QTest::newRow(page.Name) << page.Page << page.Unattended << int(page.End) << page.Covers;
}

// Whatever the page does, no window of its making appears, nothing is reported on view that is not,
// and the same site's next page is on view in a renderer of its own.
void TestSerfingBrowser::hostilePageLeavesTheBrowserGoing()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, unattended);
    QFETCH(int, end);
    QFETCH(bool, covers);
    TSerfingBrowser::SetRendererBoundForTests(kTestRendererBound);
    TSerfingBrowser browser;
    browser.resize(640, 480);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    TEvents events;
    browser.SetEvents(events.Bind());
    browser.SetUnattended(unattended);
    const QByteArray site = "hostile.example";

    qint64 renderer = 0; // the page's, while it ran
    browser.ShowDocument(page, site);
    if (THostileEnd(end) == THostileEnd::OnView) {
        QVERIFY(QTest::qWaitFor([&] { return events.OnView == 1; }, 30000));
        if (page.contains("answers"))
            QCOMPARE(RunScript(browser, u"window.answers"_s).toString(), u"false/null"_s);
        // One click into the page lets it ask before it is left, as a member's click would.
        QTest::mouseClick(browser.focusProxy(), Qt::LeftButton, {}, {20, 20});
    } else {
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (browser.page()->renderProcessPid() > 0)
                    renderer = browser.page()->renderProcessPid();
                return !events.Failed.isEmpty();
            },
            60000));
        QCOMPARE(events.Failed.size(), 1);
        QVERIFY2(events.Failed.first() == PageFailureText(THostileEnd(end) == THostileEnd::FailedHung
                                                              ? TPageFailure::Hung
                                                              : TPageFailure::Greedy),
                 qPrintable(events.Failed.first()));
        QVERIFY(browser.DocumentUrl().isEmpty());
        // The window's failure path: an empty page while it waits.
        browser.ShowEmptyDocument();
        QVERIFY(QTest::qWaitFor([&] { return browser.url() == QUrl(u"about:blank"_s); }, 20000));
    }
    QVERIFY2(OtherWindows(browser).isEmpty(), "a window of the page's making");
    QCOMPARE(events.Covers.value(0, false), covers);
    QCOMPARE(PageMessage(browser) && PageMessage(browser)->isVisible(), covers);
    if (covers)
        QCOMPARE(PageMessage(browser)->window(), &browser);

    // The site's next page.
    const int onView = events.OnView;
    browser.ShowDocument(QByteArray("<html><body><p id=next>next</p></body></html>"), site);
    QVERIFY(QTest::qWaitFor([&] { return events.OnView == onView + 1; }, 30000));
    QCOMPARE(RunScript(browser, u"document.getElementById('next').textContent"_s).toString(), u"next"_s);
    QVERIFY2(OtherWindows(browser).isEmpty(), "a window of the page's making");
    QCOMPARE(events.Lost, 0);
    QCOMPARE(events.Failed.size(), THostileEnd(end) == THostileEnd::OnView ? 0 : 1);
    // The site's next page runs in a renderer of its own, not in the one that was ended.
    if (THostileEnd(end) != THostileEnd::OnView) {
        QVERIFY(renderer > 0);
        QVERIFY(browser.page()->renderProcessPid() != renderer);
    }
    // The message went with its document.
    QVERIFY(!PageMessage(browser) || !PageMessage(browser)->isVisible());
    QCOMPARE(events.Covers.value(events.Covers.size() - 1, false), false);
    TSerfingBrowser::SetRendererBoundForTests(0);
}

// A page hangs once drawn and the window moves on before the browser would end it: the same site's next
// page is shown in a new renderer, and it is not the one that fails.
void TestSerfingBrowser::nextDocumentNeverWaitsForAHungRenderer()
{
    TSerfingBrowser browser;
    browser.resize(640, 480);
    browser.show();
    TEvents events;
    browser.SetEvents(events.Bind());
    browser.ShowDocument(QByteArray("<p>x</p><script>requestAnimationFrame(function () { requestAnimationFrame("
                                    "function () { setTimeout(function () { for (;;) {} }, 100); }); });</script>"),
                         "shop.example");
    QVERIFY(QTest::qWaitFor([&] { return events.OnView == 1; }, 30000));
    const qint64 hung = browser.page()->renderProcessPid();
    QTest::qWait(5000); // silent for longer than the browser lets a renderer be as the next page comes

    browser.ShowDocument(QByteArray("<html><body><p id=next>next</p></body></html>"), "shop.example");
    QVERIFY(QTest::qWaitFor([&] { return events.OnView == 2; }, 30000));
    QCOMPARE(RunScript(browser, u"document.getElementById('next').textContent"_s).toString(), u"next"_s);
    QVERIFY(browser.page()->renderProcessPid() != hung);
    QCOMPARE(events.Failed, QStringList());
    QCOMPARE(events.Lost, 0);
}

// The member closes the message, or the browser becomes unattended: the page is no longer covered.
void TestSerfingBrowser::pageMessageGoesWithItsDocument()
{
    TSerfingBrowser browser;
    browser.resize(640, 480);
    browser.show();
    TEvents events;
    browser.SetEvents(events.Bind());
    browser.ShowDocument(QByteArray("<p>x</p><script>alert('<b>not markup</b>');</script>"));
    QVERIFY(QTest::qWaitFor([&] { return events.Covers == QList<bool>{true}; }, 30000));
    auto* close = browser.findChild<QAbstractButton*>(u"pageMessageClose"_s);
    QVERIFY(close);
    QVERIFY(PageMessage(browser)->findChild<QLabel*>()->text().contains(u"<b>not markup</b>"_s));
    close->click();
    QVERIFY(QTest::qWaitFor([&] { return events.Covers == QList<bool>{true, false}; }, 5000));
    QVERIFY(!PageMessage(browser)->isVisible());

    // A later alert shows again; autosurfing taking over closes it.
    RunScript(browser, u"setTimeout(function () { alert('again'); }, 0); 1"_s);
    QVERIFY(QTest::qWaitFor([&] { return events.Covers.size() == 3; }, 30000));
    browser.SetUnattended(true);
    QVERIFY(QTest::qWaitFor([&] { return events.Covers.size() == 4; }, 5000));
    QCOMPARE(events.Covers, (QList<bool>{true, false, true, false}));
    RunScript(browser, u"alert('unseen'); 1"_s);
    QVERIFY(!PageMessage(browser)->isVisible());
}

// A page of one site names another window's document as its script: it neither loads nor says it exists.
void TestSerfingBrowser::anotherWindowsDocumentCannotBeProbed()
{
    TSerfingBrowser victim, evil;
    QVERIFY(ShowAndWait(victim, "<html><body>secret</body></html>", "victim.example"));
    QVERIFY(ShowAndWait(evil, "<html><body>x</body></html>", "evil.example"));
    const auto probe = [&](const QUrl& url) {
        RunScript(evil, u"window.probe = ''; var s = document.createElement('script'); s.src = '%1';"
                        u"s.onload = function () { window.probe = 'load'; };"
                        u"s.onerror = function () { window.probe = 'error'; }; document.head.appendChild(s); 1"_s.arg(
                            url.toString()));
        QString result;
        const bool told = QTest::qWaitFor(
            [&] {
                result = RunScript(evil, u"window.probe"_s).toString();
                return !result.isEmpty();
            },
            20000);
        return told ? result : u"<nothing>"_s;
    };
    QCOMPARE(probe(victim.DocumentUrl()), u"error"_s);
    QUrl missing = victim.DocumentUrl();
    missing.setPath(u"/99"_s);
    QCOMPARE(probe(missing), u"error"_s);
    // The page itself still loads what it names of its own site (the probe itself works).
    QVERIFY(ShowAndWait(victim, "<html><body>again</body></html>", "victim.example"));
}

void TestSerfingBrowser::addressReach_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("reached");
    QTest::newRow("public to public") << u"shop.example"_s << u"http://cdn.example/a.js"_s << true;
    QTest::newRow("public to loopback") << u"shop.example"_s << u"http://127.0.0.1:8080/"_s << false;
    QTest::newRow("public to loopback, other") << u"shop.example"_s << u"http://127.3.2.1/"_s << false;
    QTest::newRow("public to localhost") << u"shop.example"_s << u"http://LocalHost:631/"_s << false;
    QTest::newRow("public to 0.0.0.0") << u"shop.example"_s << u"http://0.0.0.0:8080/"_s << false;
    QTest::newRow("public to IPv6 loopback") << u"shop.example"_s << u"http://[::1]:8080/"_s << false;
    QTest::newRow("public to mapped loopback") << u"shop.example"_s << u"http://[::ffff:127.0.0.1]/"_s << false;
    QTest::newRow("public to a router") << u"shop.example"_s << u"http://192.168.1.1/"_s << false;
    QTest::newRow("public to 10/8") << u"shop.example"_s << u"https://10.20.30.40/"_s << false;
    QTest::newRow("public to 172.16/12") << u"shop.example"_s << u"http://172.31.255.1/"_s << false;
    QTest::newRow("just past 172.16/12") << u"shop.example"_s << u"http://172.32.0.1/"_s << true;
    QTest::newRow("public to link-local") << u"shop.example"_s << u"http://169.254.169.254/"_s << false;
    QTest::newRow("public to IPv6 unique local") << u"shop.example"_s << u"http://[fd00::1]/"_s << false;
    QTest::newRow("loopback site to itself") << u"127.0.0.2"_s << u"http://127.0.0.2:8081/img/a.png"_s << true;
    QTest::newRow("loopback site to another") << u"127.0.0.2"_s << u"http://127.0.0.1:8080/"_s << false;
    QTest::newRow("private site to itself") << u"192.168.1.5"_s << u"http://192.168.1.5/x"_s << true;
    QTest::newRow("private site to public") << u"192.168.1.5"_s << u"http://cdn.example/"_s << true;
    QTest::newRow("no site to loopback") << QString() << u"http://127.0.0.1/"_s << false;
}

void TestSerfingBrowser::addressReach()
{
    QFETCH(QString, site);
    QFETCH(QString, target);
    QFETCH(bool, reached);
    QCOMPARE(MayReach(site, QUrl(target)), reached);
}

// The program's counter on the member's computer, as the local service and its tests run it: pages
// reach its picture, with any query, and nothing else there, not even the rest of that service.
void TestSerfingBrowser::programAddressReach_data()
{
    QTest::addColumn<QStringList>("program");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("reached");
    const QStringList counter{PlaceOf(QUrl(u"http://127.0.0.1:8080/top100.scn"_s))};
    const QString picture = u"http://127.0.0.1:8080/top100.scn?12345&rn=0.5"_s;
    QTest::newRow("public site to the counter") << counter << u"shop.example"_s << picture << true;
    QTest::newRow("loopback site to the counter") << counter << u"127.0.0.2"_s << picture << true;
    QTest::newRow("private site to the counter") << counter << u"192.168.1.5"_s << picture << true;
    QTest::newRow("no query") << counter << u"shop.example"_s << u"http://127.0.0.1:8080/top100.scn"_s << true;
    QTest::newRow("the service's other page")
        << counter << u"shop.example"_s << u"http://127.0.0.1:8080/internal-admin?top100.scn"_s << false;
    QTest::newRow("below the picture") << counter << u"shop.example"_s << u"http://127.0.0.1:8080/top100.scn/x"_s
                                       << false;
    QTest::newRow("the service's root") << counter << u"shop.example"_s << u"http://127.0.0.1:8080/"_s << false;
    QTest::newRow("counter's host, another port")
        << counter << u"shop.example"_s << u"http://127.0.0.1:8081/top100.scn"_s << false;
    QTest::newRow("counter's host, no port")
        << counter << u"shop.example"_s << u"http://127.0.0.1/top100.scn"_s << false;
    QTest::newRow("counter's host and port, https")
        << counter << u"shop.example"_s << u"https://127.0.0.1:8080/top100.scn"_s << false;
    QTest::newRow("another loopback, the counter's port")
        << counter << u"shop.example"_s << u"http://127.0.0.2:8080/top100.scn"_s << false;
    QTest::newRow("localhost, the counter's port")
        << counter << u"shop.example"_s << u"http://localhost:8080/top100.scn"_s << false;
    QTest::newRow("IPv6 loopback, the counter's port")
        << counter << u"shop.example"_s << u"http://[::1]:8080/top100.scn"_s << false;
    QTest::newRow("a router, the counter's port")
        << counter << u"shop.example"_s << u"http://192.168.1.1:8080/top100.scn"_s << false;
    QTest::newRow("no counter named") << QStringList() << u"shop.example"_s << picture << false;
    // The scheme's own port, written or not, is the same place; names are compared as the URL has them.
    const QStringList router{PlaceOf(QUrl(u"HTTP://Router.LocalHost/c.gif"_s))};
    QTest::newRow("own port named") << router << u"shop.example"_s << u"http://router.localhost:80/c.gif?1"_s << true;
    QTest::newRow("own port, another") << router << u"shop.example"_s << u"http://router.localhost:8080/c.gif"_s
                                       << false;
    const QStringList secure{PlaceOf(QUrl(u"https://[fd00::5]"_s))};
    QTest::newRow("IPv6 counter, its root") << secure << u"shop.example"_s << u"https://[fd00::5]:443/"_s << true;
    QTest::newRow("IPv6 counter, http") << secure << u"shop.example"_s << u"http://[fd00::5]:443/"_s << false;
}

void TestSerfingBrowser::programAddressReach()
{
    QFETCH(QStringList, program);
    QFETCH(QString, site);
    QFETCH(QString, target);
    QFETCH(bool, reached);
    QCOMPARE(MayReach(site, QUrl(target), program), reached);
}

// A public site's page asks the member's computer for a picture: the request never leaves. A site that
// is itself on that address gets its picture.
void TestSerfingBrowser::publicPagesCannotReachTheMembersComputer()
{
    QTcpServer local;
    QVERIFY(local.listen(QHostAddress::LocalHost));
    const QByteArray page =
        "<html><body><img src=\"http://127.0.0.1:" + QByteArray::number(local.serverPort()) +
        "/admin.gif\"><iframe src=\"http://127.0.0.1:" + QByteArray::number(local.serverPort()) +
        "/admin\"></iframe><script>fetch('http://127.0.0.1:" + QByteArray::number(local.serverPort()) +
        "/admin', {mode: 'no-cors'}).catch(function () {});</script></body></html>";
    TSerfingBrowser browser;
    QVERIFY(ShowAndWait(browser, page, "public.example"));
    // Loaded whole: every request of the page has ended, refused.
    QVERIFY(!local.hasPendingConnections() && !local.waitForNewConnection(0));

    QVERIFY(ShowAndWait(browser, "<html><body>x</body></html>", "127.0.0.1"));
    RunScript(browser, u"new Image().src = 'http://127.0.0.1:%1/own.gif'; 1"_s.arg(local.serverPort()));
    QVERIFY(QTest::qWaitFor([&] { return local.hasPendingConnections(); }, 20000));
}

// The program's counter on the member's computer (the local service, as the demo runs it) draws its
// picture in every page, public or of a site on another loopback address; the same service's other
// pages and the same host's other ports stay out of reach.
void TestSerfingBrowser::everyPageReachesTheProgramsCounter()
{
    QTcpServer counter;
    QTcpServer beside;
    QVERIFY(counter.listen(QHostAddress::LocalHost));
    QVERIFY(beside.listen(QHostAddress::LocalHost));
    const QString counterAddress = u"http://127.0.0.1:%1"_s.arg(counter.serverPort());
    TSerfingBrowser::SetProgramAddresses({counterAddress + u"/top100.scn"_s, u"not an address"_s});
    const auto forget = qScopeGuard([] { TSerfingBrowser::SetProgramAddresses({}); });
    // The request that came to the counter, on whichever of the engine's connections it came; each
    // answered once.
    std::vector<std::unique_ptr<QTcpSocket>> connections;
    std::vector<std::unique_ptr<QTcpSocket>> answered;
    const auto counterRequest = [&]() -> QTcpSocket* {
        while (counter.hasPendingConnections())
            connections.emplace_back(counter.nextPendingConnection());
        for (auto connection = connections.begin(); connection != connections.end(); ++connection)
            if ((*connection)->canReadLine()) {
                answered.push_back(std::move(*connection));
                connections.erase(connection);
                return answered.back().get();
            }
        return nullptr;
    };
    TSerfingBrowser browser;
    for (const QByteArray& site : {QByteArray("public.example"), QByteArray("127.0.0.2")}) {
        const QByteArray page = "<html><body><img src=\"http://127.0.0.1:" + QByteArray::number(beside.serverPort()) +
                                "/admin.gif\"><img src=\"" + counterAddress.toLatin1() +
                                "/internal-admin\"><img src=\"" + counterAddress.toLatin1() +
                                "/top100.scn?12345&rf=" + site + "\"></body></html>";
        QSignalSpy loaded(browser.page(), &QWebEnginePage::loadFinished);
        browser.ShowDocument(page, site);
        QTcpSocket* asked = nullptr;
        QVERIFY2(QTest::qWaitFor([&] { return (asked = counterRequest()) != nullptr; }, 20000), site.constData());
        QVERIFY2(asked->readLine().startsWith(QByteArray(QByteArray("GET /top100.scn?12345&rf=") + site + ' ')),
                 site.constData());
        asked->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        asked->disconnectFromHost();
        QVERIFY(loaded.wait(30000));
        QVERIFY2(!beside.hasPendingConnections() && !beside.waitForNewConnection(0), site.constData());
        // Loaded whole, every other request of the page refused: the counter was asked nothing more.
        QVERIFY2(counterRequest() == nullptr, site.constData());
    }
}

namespace {

// Ends every helper process of the engine below `pid` (its zygote, renderers and the rest), each before
// the process it came from.
void EndEngineHelpers(qint64 pid)
{
    const QList<qint64> helpers = ProcessesBelow(pid, "--type=");
    for (auto helper = helpers.crbegin(); helper != helpers.crend(); ++helper)
        ::kill(pid_t(*helper), SIGKILL);
}

} // namespace

// With the engine's helpers gone no renderer starts again: the first browser that cannot show its page
// is lost, as any; the next says the program must be restarted instead of being lost over and over.
void TestSerfingBrowser::engineThatCannotStartRenderersSaysSo()
{
    const auto attempt = [](TEvents& events, QStringList& broken) {
        auto browser = std::make_unique<TSerfingBrowser>();
        TBrowserEvents bound = events.Bind();
        bound.Broken = [&](const QString& reason) { broken.append(reason); };
        browser->SetEvents(bound);
        browser->resize(400, 300);
        browser->show();
        browser->ShowDocument(QByteArray("<html><body>x</body></html>"));
        return QTest::qWaitFor([&] { return events.OnView + events.Lost + broken.size() > 0; }, 30000);
    };
    TEvents healthy;
    QStringList broken;
    QVERIFY(attempt(healthy, broken));
    QCOMPARE(healthy.OnView, 1);

    EndEngineHelpers(QCoreApplication::applicationPid());
    TEvents first, second;
    QVERIFY(attempt(first, broken));
    QCOMPARE(first.Lost, 1);
    QVERIFY(broken.isEmpty());
    QVERIFY(attempt(second, broken));
    QCOMPARE(second.Lost, 0);
    QCOMPARE(broken.size(), 1);
    QVERIFY2(broken.first().contains(u"Перезапустите программу"_s), qPrintable(broken.first()));
}

QTEST_MAIN(TestSerfingBrowser)
#include "tst_SerfingBrowser.moc"
