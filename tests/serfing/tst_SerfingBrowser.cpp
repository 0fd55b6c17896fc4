#include "serfing/SerfingBrowser.h"
#include "serfing/core/PageRewrite.h"

#include <QApplication>
#include <QSignalSpy>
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

bool ShowAndWait(TSerfingBrowser& browser, const QByteArray& source)
{
    QSignalSpy loaded(browser.page(), &QWebEnginePage::loadFinished);
    browser.ShowDocument(source);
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
    void downloadsRefused();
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
    for (const QString& target : {u"orbisto-page:999"_s, u"file:///etc/hostname"_s, u"ftp://127.0.0.1/x"_s}) {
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

QTEST_MAIN(TestSerfingBrowser)
#include "tst_SerfingBrowser.moc"
