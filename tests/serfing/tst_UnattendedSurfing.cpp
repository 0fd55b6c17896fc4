// Autosurfing left alone for days: a refused reply's error box does not hold the window, an outage of
// the service is waited out with growing waits and left by itself, and a countdown the machine slept
// through starts over.
#include "common/AnsiCodePage.h"
#include "common/ErrorBoxWindow.h"
#include "platform/BuildConfig.h"
#include "platform/SleepClock.h"
#include "protocol/md5.h"
#include "protocol/uTypes.h"
#include "serfing/BrowserModule.h"
#include "serfing/SerfingBrowserApi.h"
#include "serfing/uSerfing.h"
#include "settings/uSetup.h"

#include "GlobalRecords.h"
#include "TestBrowser.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kLong = 40000;

// A browser that keeps the page it is given and reports it on view when the test says so.
using TViewBrowser = TTestBrowser;

QList<QMessageBox*> OpenBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

} // namespace

class TestUnattendedSurfing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void refusedReplyDoesNotHoldTheWindow();
    void outageIsWaitedOutAndLeftByItself_data();
    void outageIsWaitedOutAndLeftByItself();
    void countdownStartsOverAfterTheMachineSlept();

private:
    TfrmSerfing* Open();
    int SiteRequests() const { return int(FEmulator->RequestLog().join(u'\n').count(u"cf=autoserfing"_s)); }
    int Confirmations() const { return int(FEmulator->RequestLog().join(u'\n').count(u"sid="_s)); }
    TViewBrowser* Browser() const { return FBrowsers.empty() ? nullptr : FBrowsers.back().data(); }

    QTemporaryDir FConfig;
    std::unique_ptr<TSetup> FSetup;
    std::unique_ptr<TEmulatorProcess> FEmulator;
    std::unique_ptr<TGlobalRecordsFixture> FRecords;
    std::vector<QPointer<TViewBrowser>> FBrowsers;
};

void TestUnattendedSurfing::initTestCase()
{
    QVERIFY(FConfig.isValid());
    FSetup = std::make_unique<TSetup>(FConfig.filePath(u"config.ini"_s));
    Setup = FSetup.get();
    BrowserModule::SetBrowserMakerForTests([this](QWidget* parent) -> ISerfingBrowser* {
        auto* browser = new TViewBrowser(parent);
        FBrowsers.emplace_back(browser);
        return browser;
    });
}

void TestUnattendedSurfing::init()
{
    FBrowsers.clear();
    FEmulator = std::make_unique<TEmulatorProcess>(QStringList{u"--seed"_s, u"7"_s});
    QVERIFY2(FEmulator->IsRunning(), qPrintable(FEmulator->StartError()));
    FEmulator->UseInBuildConfig();
    QVERIFY(FEmulator->Control(u"story=off&visit-time=3"_s));
    FRecords = std::make_unique<TGlobalRecordsFixture>();
    Account.info.Login = u"demo"_s;
    Account.Pass = MD5Hex(ToAnsi(u"demo"));
}

void TestUnattendedSurfing::cleanup()
{
    if (frmAutoSerfing)
        frmAutoSerfing->close();
    for (QMessageBox* box : OpenBoxes())
        box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FEmulator.reset();
    FRecords.reset();
    SetErrorBoxWindow({});
    SetTimeAsleepForTest({});
    BuildConfig::ResetBuildValuesForTest();
}

// An autosurfing window whose failure waits are 1 s, then 2 s at most.
TfrmSerfing* TestUnattendedSurfing::Open()
{
    auto* window = new TfrmSerfing(true);
    window->FRecovery.SetBackoffForTest(TServiceBackoff(1s, 2s));
    frmAutoSerfing = window;
    window->show();
    return window;
}

// The service answers three site requests with an HTTP 500 page. The program's real error box opens
// once and stays open, nobody clicks it, and autosurfing goes on under it to the next visit.
void TestUnattendedSurfing::refusedReplyDoesNotHoldTheWindow()
{
    TErrorBoxWindowInstaller realBox;
    // Should a box ever wait for its click, it is clicked after a while, so the test ends and fails.
    QTimer rescue;
    connect(&rescue, &QTimer::timeout, this, [] {
        for (QMessageBox* box : OpenBoxes())
            box->close();
    });
    rescue.start(kLong);
    QVERIFY(FEmulator->SetFault(u"http500"_s, 3, u"autoserfing"_s));
    TfrmSerfing* window = Open();

    QVERIFY(QTest::qWaitFor([&] { return !OpenBoxes().isEmpty(); }, kLong));
    QMessageBox* box = OpenBoxes().front();
    QCOMPARE(box->windowTitle(), u"Ошибка"_s);
    QCOMPARE(box->text(), u"Неверный формат ответа"_s);
    QCOMPARE(box->icon(), QMessageBox::Critical);

    // With the box still open: the failure path, new requests, and at last a page on view.
    QVERIFY(QTest::qWaitFor([&] { return Browser() && Browser()->Documents == 1; }, kLong));
    QCOMPARE(SiteRequests(), 4);
    QCOMPARE(OpenBoxes().size(), 1); // the later refusals were not stacked
    Browser()->ReportOnView();
    QVERIFY(QTest::qWaitFor([&] { return Confirmations() == 1; }, kLong));
    QCOMPARE(OpenBoxes().size(), 1);
    QCOMPARE(window->FRecovery.WaitSeconds(), 1); // the reply read made the wait short again

    // Once the user has closed it, a later refusal shows its box again.
    box->close();
    QVERIFY(QTest::qWaitFor([&] { return OpenBoxes().isEmpty(); }, 5000));
    QVERIFY(FEmulator->SetFault(u"http500"_s, 1, u"autoserfing"_s));
    QVERIFY(QTest::qWaitFor([&] { return Browser()->Documents == 2; }, kLong));
    Browser()->ReportOnView(); // its confirmation is the refused request
    QVERIFY(QTest::qWaitFor([&] { return !OpenBoxes().isEmpty(); }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text().startsWith(u"Ждите"_s); }, kLong));
}

void TestUnattendedSurfing::outageIsWaitedOutAndLeftByItself_data()
{
    QTest::addColumn<QString>("outage");
    QTest::addColumn<bool>("severalFailures");
    // Refused at once: the window fails again and again meanwhile, its wait growing.
    QTest::newRow("refused") << u"refused"_s << true;
    // Silent: the one request hangs until the service is back and then fails.
    QTest::newRow("silent") << u"silent"_s << false;
}

void TestUnattendedSurfing::outageIsWaitedOutAndLeftByItself()
{
    QFETCH(QString, outage);
    QFETCH(bool, severalFailures);
    ErrorBoxRecorder boxes;
    QVERIFY(FEmulator->Control(u"outage=%1&seconds=6"_s.arg(outage)));
    TfrmSerfing* window = Open();
    if (severalFailures)
        QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Ждите 2 секунды"_s; }, kLong));

    // Back by itself: a page, its countdown, the confirmation; nobody touched anything.
    QVERIFY(QTest::qWaitFor([&] { return Browser() && Browser()->Documents == 1; }, kLong));
    QVERIFY(SiteRequests() >= (severalFailures ? 3 : 2));
    Browser()->ReportOnView();
    QVERIFY(QTest::qWaitFor([&] { return Confirmations() == 1; }, kLong));
    QCOMPARE(window->FRecovery.WaitSeconds(), 1);
    QVERIFY2(boxes.Messages.isEmpty(), qPrintable(boxes.Messages.join(u'|')));
}

// The machine sleeps for an hour in mid-countdown: what was not on view does not count, so the visit's
// time starts again and the confirmation waits for it.
void TestUnattendedSurfing::countdownStartsOverAfterTheMachineSlept()
{
    std::chrono::milliseconds asleep = 0ms;
    SetTimeAsleepForTest([&] { return asleep; });
    ErrorBoxRecorder boxes;
    TfrmSerfing* window = Open();
    QVERIFY(QTest::qWaitFor([&] { return Browser() && Browser()->Documents == 1; }, kLong));
    Browser()->ReportOnView();
    QVERIFY(QTest::qWaitFor([&] { return window->lblTime->text() == u"2"_s; }, kLong));

    asleep += 3600s;
    QVERIFY(QTest::qWaitFor([&] { return window->lblTime->text() == u"3"_s; }, kLong));
    QVERIFY(window->Counting());
    QCOMPARE(Confirmations(), 0);
    QVERIFY(QTest::qWaitFor([&] { return window->lblTime->text() == u"1"_s; }, kLong));
    QCOMPARE(Confirmations(), 0);
    QVERIFY(QTest::qWaitFor([&] { return Confirmations() == 1; }, kLong));
    QVERIFY(boxes.Messages.isEmpty());
}

QTEST_MAIN(TestUnattendedSurfing)
#include "tst_UnattendedSurfing.moc"
