#include "common/AnsiCodePage.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uDispatch.h"
#include "protocol/uTypes.h"
#include "serfing/BrowserModule.h"
#include "serfing/core/SerfingRules.h"
#include "serfing/uSerfing.h"
#include "settings/uSetup.h"
#include "ui/uBannerImage.h"

#include "GlobalRecords.h"
#include "SurfingWindows.h"
#include "TestBrowser.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLong = 30000;

// A browser the test drives: it keeps what it was asked to show and reports only when told to.
class TFakeBrowser : public TTestBrowser
{
public:
    using TTestBrowser::TTestBrowser;
    void ShowDocument(std::shared_ptr<const IDocumentSource> source) override
    {
        Document = std::move(source);
        ++Documents;
        if (LoseOnShow)
            Lose();
    }
    void ShowEmptyDocument() override { Document.reset(); }
    void SetUnattended(bool unattended) override { Unattended = unattended; }

    void ReportDialog(bool covers) { Events.DialogCovers(covers); }
    void FailPage(const QString& reason)
    {
        QTimer::singleShot(0, this, [this, reason] { Events.PageFailed(reason); });
    }
    void Break(const QString& reason)
    {
        QTimer::singleShot(0, this, [this, reason] { Events.Broken(reason); });
    }
    void Lose()
    {
        QTimer::singleShot(0, this, [this] { Events.Lost(); });
    }
    QByteArray Text() const
    {
        if (!Document)
            return {};
        QByteArray bytes(qsizetype(Document->Size()), '\0');
        Document->Read(0, bytes.data(), bytes.size());
        return bytes;
    }

    std::shared_ptr<const IDocumentSource> Document;
    bool LoseOnShow = false;
    std::optional<bool> Unattended;
};

} // namespace

// A visit is confirmed only when its page was on view for its whole time: the countdown waits for
// the browser's report, stops when the browser is lost, and starts anew from the full time once a new
// browser shows the page again.
class TestSeenVisits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void countdownWaitsForThePageOnView_data();
    void countdownWaitsForThePageOnView();
    void lostBrowserShowsThePageAgainAndCountsAnew_data();
    void lostBrowserShowsThePageAgainAndCountsAnew();
    void lostAgainWithinAMinuteEndsTheVisit();
    void browserThatCannotShowEndsTheVisit();
    void lostWhileChoosingKeepsTheQuestion();
    void closedWhileTheBrowserRestarts();
    void keyboardStaysWithTheWindowsOwnControls();
    void dialogOverThePageHoldsTheCountdown_data();
    void dialogOverThePageHoldsTheCountdown();
    void pageEndedByTheBrowserFailsTheVisitWithItsReason();
    void brokenEngineIsSaidOnceAndNotRetried();
    void oversizedPagesAreNotRead_data();
    void oversizedPagesAreNotRead();

private:
    TFakeBrowser* Browser(int index) const { return index < int(FBrowsers.size()) ? FBrowsers[index].data() : nullptr; }
    int Confirmations() const { return int(FSession->Emulator.RequestLog().join(u'\n').count(u"sid="_s)); }
    void Control(const QString& query) { QVERIFY(FSession->Emulator.Control(query)); }

    QTemporaryDir FConfig;
    std::unique_ptr<TSetup> FSetup;
    std::unique_ptr<TSurfingSession> FSession;
    std::vector<QPointer<TFakeBrowser>> FBrowsers;
    bool FLoseOnShow = false;
};

void TestSeenVisits::initTestCase()
{
    QVERIFY(FConfig.isValid());
    FSetup = std::make_unique<TSetup>(FConfig.filePath(u"config.ini"_s));
    Setup = FSetup.get();
    BrowserModule::SetBrowserMakerForTests([this](QWidget* parent) -> ISerfingBrowser* {
        auto* browser = new TFakeBrowser(parent);
        browser->LoseOnShow = FLoseOnShow;
        FBrowsers.emplace_back(browser);
        return browser;
    });
}

void TestSeenVisits::init()
{
    FBrowsers.clear();
    FLoseOnShow = false;
    FSession = std::make_unique<TSurfingSession>(QStringList{u"--seed"_s, u"7"_s});
    QVERIFY2(FSession->Emulator.IsRunning(), qPrintable(FSession->Emulator.StartError()));
    Control(u"story=off&visit-time=2"_s);
}

void TestSeenVisits::cleanup()
{
    FSession.reset();
}

void TestSeenVisits::countdownWaitsForThePageOnView_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::newRow("autosurfing") << true;
    QTest::newRow("surfing") << false;
}

void TestSeenVisits::countdownWaitsForThePageOnView()
{
    QFETCH(bool, autoMode);
    TfrmSerfing* window = OpenSurfingWindow(autoMode);
    QVERIFY(QTest::qWaitFor([&] { return Browser(0) && Browser(0)->Documents == 1; }, kLong));
    QVERIFY(Browser(0)->Text().contains("<base href="));

    // Handed over but not reported on view: nothing counts, however long it takes.
    QTest::qWait(3000);
    QVERIFY(!window->Counting());
    QVERIFY(!window->Timer->isActive());
    QVERIFY(!window->lblTime->isVisible());
    QVERIFY(!window->btn1->isVisible());
    QCOMPARE(Confirmations(), 0);

    Browser(0)->ReportOnView();
    QVERIFY(window->Counting());
    QCOMPARE(window->lblTime->text(), u"2"_s);
    if (autoMode) {
        QVERIFY(QTest::qWaitFor([&] { return Confirmations() == 1; }, kLong));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return window->btn1->isVisible(); }, kLong));
        QCOMPARE(Confirmations(), 0);
    }
    // A second report of the same page starts nothing more.
    Browser(0)->ReportOnView();
    QVERIFY(!window->Counting());
    QCOMPARE(FBrowsers.size(), size_t(1));
}

void TestSeenVisits::lostBrowserShowsThePageAgainAndCountsAnew_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::newRow("autosurfing") << true;
    QTest::newRow("surfing") << false;
}

void TestSeenVisits::lostBrowserShowsThePageAgainAndCountsAnew()
{
    QFETCH(bool, autoMode);
    Control(u"visit-time=3"_s);
    TfrmSerfing* window = OpenSurfingWindow(autoMode);
    QVERIFY(QTest::qWaitFor([&] { return Browser(0) && Browser(0)->Documents == 1; }, kLong));
    const QByteArray page = Browser(0)->Text();
    Browser(0)->ReportOnView();
    QVERIFY(QTest::qWaitFor([&] { return window->lblTime->text() == u"2"_s; }, 3000));

    // Lost in mid-countdown: the countdown stops, the window says so and shows the same page in a new
    // browser by itself.
    Browser(0)->Lose();
    QVERIFY(QTest::qWaitFor([&] { return Browser(1) != nullptr; }, kLong));
    QVERIFY(!window->Counting());
    QVERIFY(!window->Timer->isActive());
    QCOMPARE(window->lblInfo->text(), u"Браузер закрылся с ошибкой, перезапуск..."_s);
    QVERIFY(window->lblInfo->isVisible());
    QCOMPARE(window->wb, static_cast<ISerfingBrowser*>(Browser(1)));
    QCOMPARE(Browser(1)->Text(), page);
    QVERIFY(QTest::qWaitFor([&] { return Browser(0) == nullptr; }, kLong)); // the dead one goes

    // Until the new browser reports the page, nothing is counted, asked or confirmed.
    QTest::qWait(4000);
    QVERIFY(!window->Counting());
    QVERIFY(!window->btn1->isVisible());
    QCOMPARE(Confirmations(), 0);

    Browser(1)->ReportOnView();
    QVERIFY(window->Counting());
    QCOMPARE(window->lblTime->text(), u"3"_s); // the full time again
    if (autoMode) {
        QVERIFY(QTest::qWaitFor([&] { return Confirmations() == 1; }, kLong));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return window->btn1->isVisible(); }, kLong));
        QCOMPARE(Confirmations(), 0);
    }
    QCOMPARE(FBrowsers.size(), size_t(2));
    QVERIFY(FSession->Errors.Messages.isEmpty());
}

void TestSeenVisits::lostAgainWithinAMinuteEndsTheVisit()
{
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitFor([&] { return Browser(0) && Browser(0)->Documents == 1; }, kLong));
    Browser(0)->ReportOnView();
    Browser(0)->Lose();
    QVERIFY(QTest::qWaitFor([&] { return Browser(1) && Browser(1)->Documents == 1; }, kLong));
    Browser(1)->ReportOnView();
    QVERIFY(window->Counting());

    Browser(1)->Lose();
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Браузер закрылся с ошибкой"_s; }, kLong));
    QVERIFY(!window->Counting());
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Ждите 60 секунд"_s; }, 3000));
    // No third browser for this visit, and no report of the lost one starts anything.
    QCOMPARE(FBrowsers.size(), size_t(2));
    Browser(1)->ReportOnView();
    QTest::qWait(3000);
    QVERIFY(!window->Counting());
    QCOMPARE(Confirmations(), 0);
}

// Neither host nor module works: each page is lost as soon as it is handed over. The visit ends on the
// failure path, never stalls, never confirms.
void TestSeenVisits::browserThatCannotShowEndsTheVisit()
{
    FLoseOnShow = true;
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text().startsWith(u"Ждите 6"_s); }, kLong));
    QCOMPARE(FBrowsers.size(), size_t(2));
    QCOMPARE(Browser(1)->Documents, 1);
    QTest::qWait(2000);
    QCOMPARE(Confirmations(), 0);
    QVERIFY(!window->Counting());
}

// The page was on view for its whole time when the question came: a lost browser does not take the
// question away, and the chosen number is sent.
void TestSeenVisits::lostWhileChoosingKeepsTheQuestion()
{
    Control(u"visit-time=1"_s);
    TfrmSerfing* window = OpenSurfingWindow(false);
    QVERIFY(QTest::qWaitFor([&] { return Browser(0) && Browser(0)->Documents == 1; }, kLong));
    Browser(0)->ReportOnView();
    QVERIFY(QTest::qWaitFor([&] { return window->btn1->isVisible(); }, kLong));
    Browser(0)->Lose();
    QVERIFY(QTest::qWaitFor([&] { return Browser(1) && Browser(1)->Documents == 1; }, kLong));
    QVERIFY(window->btn1->isVisible());
    QCOMPARE(window->lblInfo->text(), u"Выберите число, указанное на картинке"_s);
    QVERIFY(!window->Counting());

    const QString answer = FSession->Emulator.SerfingAnswer();
    for (QPushButton* button : {window->btn1, window->btn2, window->btn3, window->btn4, window->btn5})
        if (button->text() == answer)
            QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return Confirmations() == 1; }, kLong));
}

void TestSeenVisits::closedWhileTheBrowserRestarts()
{
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitFor([&] { return Browser(0) && Browser(0)->Documents == 1; }, kLong));
    Browser(0)->ReportOnView();
    Browser(0)->Lose();
    QVERIFY(QTest::qWaitFor([&] { return Browser(1) != nullptr; }, kLong));
    const QPointer<TfrmSerfing> watched(window);
    window->close();
    QVERIFY(QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        },
        kLong));
    QCOMPARE(frmAutoSerfing, nullptr);
    QTest::qWait(3000);
    QCOMPARE(Confirmations(), 0);
    QCOMPARE(FBrowsers.size(), size_t(2));
}

// Opens of web addresses, caught instead of starting the user's browser.
class TOpenedAddresses : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Urls;

public Q_SLOTS:
    void open(const QUrl& url) { Urls.append(url); }
};

// During a countdown the keyboard stays on the window's own controls, where it can be seen; Tab reaches
// the link and the banner, and Enter follows the link.
void TestSeenVisits::keyboardStaysWithTheWindowsOwnControls()
{
    TOpenedAddresses opened;
    QDesktopServices::setUrlHandler(u"http"_s, &opened, "open");
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QVERIFY(QTest::qWaitFor([&] { return Browser(0) && Browser(0)->Documents == 1; }, kLong));
    Browser(0)->ReportOnView();
    QVERIFY(window->Counting());
    QWidget* page = window->wb->Widget();
    QVERIFY(QApplication::focusWidget() != page);

    QList<QWidget*> reached;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    QVERIFY(reached.contains(static_cast<QWidget*>(window->lblNewWindow)));
    QVERIFY(reached.contains(static_cast<QWidget*>(window->imgBanner)));
    QVERIFY(!reached.contains(page));

    window->lblNewWindow->setFocus();
    QTest::keyClick(window->lblNewWindow, Qt::Key_Return);
    QDesktopServices::unsetUrlHandler(u"http"_s);
    QCOMPARE(opened.Urls, QList<QUrl>{QUrl(AutoSerfingTask.URL)});
}

void TestSeenVisits::dialogOverThePageHoldsTheCountdown_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::newRow("autosurfing") << true;
    QTest::newRow("surfing") << false;
}

// Nothing counts as seen while a page's dialog covers the page, nor is the dialog put before anyone in
// autosurfing.
void TestSeenVisits::dialogOverThePageHoldsTheCountdown()
{
    QFETCH(bool, autoMode);
    Control(u"visit-time=3"_s);
    TfrmSerfing* window = OpenSurfingWindow(autoMode);
    QVERIFY(QTest::qWaitFor([&] { return Browser(0) && Browser(0)->Documents == 1; }, kLong));
    QCOMPARE(Browser(0)->Unattended, std::optional<bool>(autoMode));

    // Covered before it is on view: the countdown starts held.
    Browser(0)->ReportDialog(true);
    Browser(0)->ReportOnView();
    QVERIFY(window->Paused());
    QTest::qWait(2200);
    QCOMPARE(window->lblTime->text(), u"3"_s);
    Browser(0)->ReportDialog(false);
    QVERIFY(window->Counting() && !window->Paused());
    QVERIFY(QTest::qWaitFor([&] { return window->lblTime->text() == u"2"_s; }, 3000));
    Browser(0)->ReportDialog(true);
    QVERIFY(window->Paused());
    QTest::qWait(2200);
    QCOMPARE(window->lblTime->text(), u"2"_s);
    QCOMPARE(Confirmations(), 0);
    Browser(0)->ReportDialog(false);
    if (autoMode)
        QVERIFY(QTest::qWaitFor([&] { return Confirmations() == 1; }, kLong));
    else
        QVERIFY(QTest::qWaitFor([&] { return window->btn1->isVisible(); }, kLong));
}

// A page the browser ended (hung, or grown past its bound) fails the visit: its reason is on show
// through the whole wait, the browser stays, and nothing is confirmed.
void TestSeenVisits::pageEndedByTheBrowserFailsTheVisitWithItsReason()
{
    Control(u"visit-time=3"_s);
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitFor([&] { return Browser(0) && Browser(0)->Documents == 1; }, kLong));
    Browser(0)->ReportOnView();
    const QString reason = u"Страница не отвечает"_s;
    Browser(0)->FailPage(reason);
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == reason; }, kLong));
    QVERIFY(!window->Counting());
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Ждите 60 секунд"_s; }, 3000));
    QVERIFY(window->lblReason->isVisible());
    QCOMPARE(window->lblReason->text(), reason);
    QVERIFY(!Browser(0)->Document); // emptied
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Ждите 58 секунд"_s; }, 3000));
    QVERIFY(window->lblReason->isVisible());
    // The wait ends in a new request, and the reason goes with it.
    window->RequestSite(false);
    QVERIFY(!window->lblReason->isVisible());
    QCOMPARE(FBrowsers.size(), size_t(1));
    QCOMPARE(Confirmations(), 0);
}

// An engine that can no longer start renderers would lose every later page: the window says so and
// stops, rather than fetching, losing and waiting for ever.
void TestSeenVisits::brokenEngineIsSaidOnceAndNotRetried()
{
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitFor([&] { return Browser(0) && Browser(0)->Documents == 1; }, kLong));
    const QString reason = u"Браузер больше не может показывать страницы. Перезапустите программу."_s;
    Browser(0)->Break(reason);
    QVERIFY(QTest::qWaitFor([&] { return window->lblReason->isVisible(); }, kLong));
    QCOMPARE(window->lblReason->text(), reason);
    QCOMPARE(window->lblInfo->text(), reason);
    QVERIFY(!window->TimerView->isActive());
    QVERIFY(!window->TimerWait->isActive());
    QVERIFY(!window->Counting());
    // A report of the page on view from the broken engine counts nothing.
    Browser(0)->ReportOnView();
    QVERIFY(!window->Counting());
    QCOMPARE(FBrowsers.size(), size_t(1));
    QCOMPARE(Browser(0)->Documents, 1);
    QCOMPARE(Confirmations(), 0);
}

void TestSeenVisits::oversizedPagesAreNotRead_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("a gigabyte announced") << true;
    QTest::newRow("a stream without end") << false;
}

// A site that sends far more than any page: the fetch stops at the cap, the page counts as one that
// cannot be loaded, and memory stays where it was.
void TestSeenVisits::oversizedPagesAreNotRead()
{
    QFETCH(bool, announced);
    QTcpServer site;
    QVERIFY(site.listen(QHostAddress(u"127.0.0.2"_s)));
    qint64 sent = 0;
    QByteArray chunk(256 * 1024, 'x');
    chunk.prepend("<html><head></head><body>");
    connect(&site, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* peer = site.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, peer, [&, peer] {
            peer->readAll();
            peer->write(announced ? "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1073741824\r\n\r\n"
                                  : "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n");
            // Keeps the pipe full for as long as the client reads, up to a gigabyte.
            const auto feed = [&, peer] {
                while (peer->bytesToWrite() < 4 * chunk.size() && sent < (qint64(1) << 30)) {
                    peer->write(chunk);
                    sent += chunk.size();
                }
            };
            connect(peer, &QTcpSocket::bytesWritten, peer, feed);
            feed();
        });
    });

    QVERIFY(FSession->Emulator.SetFault(u"hang"_s));
    TfrmSerfing* window = OpenSurfingWindow(true);
    const qint64 peakBefore = PeakResidentKiB();
    window->TimerWait->stop();
    AutoSerfingTask = TInterface9();
    AutoSerfingTask.URL = u"http://127.0.0.2:%1/huge"_s.arg(site.serverPort());
    AutoSerfingTask.time = 1;
    TWindowMessage message(WM_AUTOSERFING, 0, 0);
    QCoreApplication::sendEvent(window, &message);

    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Невозможно загрузить страницу"_s; }, kLong));
    QVERIFY(Browser(0)->Documents == 0);
    QVERIFY(!window->Counting());
    // Refused at the headers, or read no further than the cap and a little the network held.
    QVERIFY2(sent < 2 * kMaxPageBytes, qPrintable(QString::number(sent)));
    const qint64 grown = PeakResidentKiB() - peakBefore;
    QVERIFY2(grown < 3 * kMaxPageBytes / 1024, qPrintable(u"%1 KiB"_s.arg(grown)));
}

QTEST_MAIN(TestSeenVisits)
#include "tst_SeenVisits.moc"
