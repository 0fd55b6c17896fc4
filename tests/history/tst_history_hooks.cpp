/*
 * Checks what the windows hand to the history journal: a summary when the main window is built and
 * one on each WM_INFO, and each confirmed surfing visit with the service's answer text.
 * initTestCase points the settings and runtime folders into one temporary folder. It also installs
 * a browser that reports every page as viewed, and a tray probe that returns false. init gives
 * each data row a journal of its own and a demo login, while cleanup closes the windows and
 * unhooks the journal before freeing it. Results are read back through a separate read-only
 * THistoryStore.
 */
#include "GlobalRecords.h"
#include "SurfingWindows.h"
#include "TestBrowser.h"
#include "TestSupport.h"
#include "common/AnsiCodePage.h"
#include "history/HistoryJournal.h"
#include "mainwindow/TrayWatch.h"
#include "mainwindow/uMain.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uDispatch.h"
#include "protocol/uTypes.h"
#include "serfing/BrowserModule.h"
#include "serfing/uSerfing.h"
#include "settings/uSetup.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Upper bound in milliseconds for each qWaitFor below.
constexpr int kLong = 30000;

// A browser that shows every page at once.
class TShowingBrowser : public TTestBrowser
{
public:
    using TTestBrowser::TTestBrowser;
    // The document is ignored. ReportOnView is deferred with a zero-delay timer, so it runs from
    // the event loop after ShowDocument has returned, not inside the caller.
    void ShowDocument(std::shared_ptr<const IDocumentSource>) override
    {
        QTimer::singleShot(0, this, [this] { ReportOnView(); });
    }
};

} // namespace

// What the windows hand to the journal: each summary the main window shows, each confirmation's
// answer in the surfing windows.
class TestHistoryHooks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void mainWindowRecordsTheSummary();
    void confirmedVisitsWithTheAnswer_data();
    void confirmedVisitsWithTheAnswer();

private:
    // A new read-only store is opened on every call. When the journal's file does not exist yet
    // the result is empty, so qWaitFor can poll it before the first visit is written.
    QVector<THistoryVisit> Visits() const;

    // Shared by every test in the run. It holds the settings file, the runtime folder and the
    // journal folder of each data row.
    QTemporaryDir FDir;
    std::unique_ptr<TSetup> FSetup;
    std::unique_ptr<THistoryJournal> FJournal;
    std::unique_ptr<TEmulatorProcess> FEmulator;
    // Recreated in init and freed in cleanup, so messages never carry over from one test to the
    // next.
    std::unique_ptr<ErrorBoxRecorder> FErrors;
    std::unique_ptr<TGlobalRecordsFixture> FRecords;
};

void TestHistoryHooks::initTestCase()
{
    // Set before any TSetup is made, so everything that resolves the XDG folders resolves into the
    // temporary folder, not the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(u"config"_s)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FDir.path()));
    FSetup = std::make_unique<TSetup>(FDir.filePath(u"config.ini"_s));
    // The global Setup points at the owned object. cleanupTestCase sets it to nullptr before
    // FSetup is destroyed.
    Setup = FSetup.get();
    Setup->SetTimerUpdate(false);
    // Every surfing window built from here on gets a TShowingBrowser. The maker is cleared again
    // in cleanupTestCase.
    BrowserModule::SetBrowserMakerForTests([](QWidget* parent) { return new TShowingBrowser(parent); });
    TTrayWatch::SetProbeForTest([] { return false; });
}

void TestHistoryHooks::init()
{
    FErrors = std::make_unique<ErrorBoxRecorder>();
    FJournal = std::make_unique<THistoryJournal>(
        FDir.filePath(u"history-%1"_s.arg(QString::fromUtf8(QTest::currentDataTag())).replace(u' ', u'-')));
    HistoryJournal = FJournal.get();
    FRecords = std::make_unique<TGlobalRecordsFixture>();
    Account.info.Login = u"demo"_s;
    Account.Pass = MD5Hex(ToAnsi(u"demo"));
}

void TestHistoryHooks::cleanup()
{
    // Windows close first, since they may still record. The global journal is unhooked before the
    // journal is freed, so nothing records into a freed object. The emulator goes only after both.
    CloseSurfingWindows();
    HistoryJournal = nullptr;
    FJournal.reset();
    FEmulator.reset();
    FErrors.reset();
    FRecords.reset();
    BuildConfig::ResetBuildValuesForTest();
}

void TestHistoryHooks::cleanupTestCase()
{
    BrowserModule::SetBrowserMakerForTests({});
    TTrayWatch::SetProbeForTest({});
    Setup = nullptr;
    FSetup.reset();
}

QVector<THistoryVisit> TestHistoryHooks::Visits() const
{
    THistoryStore store;
    if (!store.Open(FJournal->StoreFile(), THistoryStore::TMode::ReadOnly))
        return {};
    return store.Visits(0, std::numeric_limits<qint64>::max());
}

void TestHistoryHooks::mainWindowRecordsTheSummary()
{
    Account.info.balance = 3.25;
    Account.info.cr = 120;
    Account.serfing_count = 4;
    Account.cr_buy.Count = 2;
    {
        // The block ends before the store is read, so the window is gone by then. Its construction
        // writes the first row with balance 3.25, and the WM_INFO writes the second after balance
        // became 3.5.
        TfrmMain window; // shows the summary it was signed in with
        Account.info.balance = 3.5;
        // The next reply's summary, as the parser announces it.
        SetMainForm(&window);
        SendToMainForm(WM_INFO, 0, rkUpdate);
        SetMainForm(nullptr);
    }
    QVERIFY(!FJournal->StoreFile().isEmpty());
    THistoryStore store;
    QVERIFY(store.Open(FJournal->StoreFile(), THistoryStore::TMode::ReadOnly));
    const QVector<THistorySummary> rows = store.Summaries(0, std::numeric_limits<qint64>::max());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.last().Balance, 3.5);
    QCOMPARE(rows.first().Balance, 3.25);
    QCOMPARE(rows.first().Credits, 120.0);
    QCOMPARE(rows.first().Serfing, 4);
    QCOMPARE(rows.first().BuyBids, 2);
    // The -wal file is SQLite's write-ahead log, where freshly written rows sit until a
    // checkpoint, so the digest is looked for there.
    QFile file(FJournal->StoreFile() + u"-wal"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(Account.Pass.toLatin1())); // never the digest
}

void TestHistoryHooks::confirmedVisitsWithTheAnswer_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<bool>("rightNumber");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("info");
    QTest::newRow("autosurfing") << true << true << true << u"Просмотр засчитан. Следующий сайт загружается..."_s;
    QTest::newRow("surfing") << false << true << true << u"Просмотр засчитан. Следующий сайт загружается..."_s;
    QTest::newRow("surfing, wrong number")
        << false << false << false << u"Неверно выбрано число. Просмотр не засчитан"_s;
}

void TestHistoryHooks::confirmedVisitsWithTheAnswer()
{
    QFETCH(bool, autoMode);
    QFETCH(bool, rightNumber);
    QFETCH(bool, accepted);
    QFETCH(QString, info);
    // A fixed seed keeps the emulator's choices the same on every run.
    FEmulator = std::make_unique<TEmulatorProcess>(QStringList{u"--seed"_s, u"7"_s});
    QVERIFY2(FEmulator->IsRunning(), qPrintable(FEmulator->StartError()));
    FEmulator->UseInBuildConfig();
    // visit-time=1 is what makes the recorded visit's Seconds equal 1 below.
    QVERIFY(FEmulator->Control(u"story=off&visit-time=1"_s));
    // The journal opens with the account's first summary.
    FJournal->RecordSummary(Account);

    TfrmSerfing* window = OpenSurfingWindow(autoMode);
    if (!autoMode) {
        // In manual surfing nothing is confirmed until a number button is clicked, so the test
        // waits for the buttons to show.
        QVERIFY(QTest::qWaitFor([&] { return window->btn1->isVisible(); }, kLong));
        const QString answer = FEmulator->SerfingAnswer();
        QPushButton* pick = nullptr;
        // The last non-empty button that holds the answer is picked when rightNumber is set. When
        // it is not, the last non-empty button without the answer is picked. If no button fits,
        // pick stays null and the test fails.
        for (QPushButton* button : {window->btn1, window->btn2, window->btn3, window->btn4, window->btn5})
            if ((button->text() == answer) == rightNumber && !button->text().isEmpty())
                pick = button;
        QVERIFY(pick);
        pick->click();
    }
    // Autosurfing needs no click: the browser reports the page as viewed, and the window confirms
    // on its own.
    QVERIFY(QTest::qWaitFor([&] { return !Visits().isEmpty(); }, kLong));
    const THistoryVisit visit = Visits().first();
    QCOMPARE(visit.Mode, autoMode ? TVisitMode::AutoSerfing : TVisitMode::Serfing);
    QCOMPARE(visit.Accepted, accepted);
    QCOMPARE(visit.Info, info);
    QCOMPARE(visit.Seconds, 1);
    QVERIFY(visit.SiteId != 0);
    // The id is printed as a qint32, so an id above 0x7FFFFFFF is looked for in the request log in
    // its negative form.
    QVERIFY(FEmulator->RequestLog().join(u'\n').contains(u"sid="_s + QString::number(qint32(visit.SiteId))));
}

QTEST_MAIN(TestHistoryHooks)
#include "tst_history_hooks.moc"
