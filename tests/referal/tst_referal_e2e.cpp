// The three windows against the service emulator: what goes on the wire, what comes back into the grid,
// and what closing during a search does.

#include "TestSupport.h"
#include "common/AnsiCodePage.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uTypes.h"
#include "referal/uGrid.h"
#include "referal/uReferal.h"
#include "referal/uReferalBirg.h"
#include "referal/uStatBirg.h"
#include "settings/uSetup.h"

#include <QDateEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QDateTime endOfMarch()
{
    // At 18:00 on 31 March the searched range is 28.02.2009 to 31.03.2009, the dates the request
    // check expects.
    return QDateTime(QDate(2009, 3, 31), QTime(18, 0));
}

QStringList agentRequests(const TEmulatorProcess& emulator)
{
    // Only agent.php requests are counted, so any other request in the emulator's log does not
    // change the counts.
    return emulator.RequestLog().filter(QStringLiteral("/agent.php?"));
}

} // namespace

class TestReferalE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void referalListAsksOnceAndShowsTheReply();
    void exchangeSearchesSendThePickedRangeAndAlternate();
    void closingDuringSearchShowsNothingAndStartsNothing();

private:
    std::unique_ptr<TEmulatorProcess> FEmulator;
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TSetup> FSetup;
    std::unique_ptr<ErrorBoxRecorder> FErrors;
};

void TestReferalE2E::initTestCase()
{
    FEmulator = std::make_unique<TEmulatorProcess>();
    // The emulator is started once for the whole run. If it fails to start, its start error
    // becomes the failure message.
    QVERIFY2(FEmulator->IsRunning(), qPrintable(FEmulator->StartError()));
    FEmulator->UseInBuildConfig();
    FDir = std::make_unique<QTemporaryDir>();
    FSetup = std::make_unique<TSetup>(FDir->filePath(QStringLiteral("config.ini")));
    Setup = FSetup.get();
    // The login and the MD5 hex of its ANSI bytes are what the requests send as blogin and bpass.
    Account.info.Login = QStringLiteral("demo");
    Account.Pass = MD5Hex(ToAnsi(u"demo"));
}

void TestReferalE2E::init()
{
    FErrors = std::make_unique<ErrorBoxRecorder>();
    // Each test starts with no fault and an empty request log, so the counts it checks are its
    // own.
    FEmulator->SetFault(QStringLiteral("none"));
    FEmulator->ClearRequestLog();
}

void TestReferalE2E::cleanup()
{
    Clock::SetForTests({});
    FErrors.reset();
}

void TestReferalE2E::cleanupTestCase()
{
    // Clears the global before FSetup is destroyed with the test object, so no pointer to it is
    // left behind.
    Setup = nullptr;
    BuildConfig::ResetBuildValuesForTest();
}

void TestReferalE2E::referalListAsksOnceAndShowsTheReply()
{
    // The emulator is told to serve 1500 referrals, and the wait allows up to 20 seconds for them
    // to arrive.
    QVERIFY(FEmulator->Control(QStringLiteral("referals=1500")));
    QPointer<TfrmReferal> form = new TfrmReferal(nullptr);
    form->show();
    TGrid* grid = form->vtReferal;
    QTRY_COMPARE_WITH_TIMEOUT(grid->RowCount(), 1500, 20000);
    QVERIFY(!form->RequestRunning());
    // Each login must be no greater than the next in case-sensitive order, the opening ascending
    // sort.
    for (int row = 1; row < grid->RowCount(); ++row)
        QVERIFY2(QString::compare(grid->CellText(row - 1, 0), grid->CellText(row, 0), Qt::CaseSensitive) <= 0,
                 qPrintable(grid->CellText(row, 0)));
    QVERIFY(!grid->CellText(0, 3).isEmpty());
    QVERIFY(grid->CellColor(0, 0).isValid());

    // Showing it again asks nothing; the one request went out as the referral list request.
    form->raise();
    QTest::qWait(100);
    const QStringList requests = agentRequests(*FEmulator);
    QCOMPARE(requests.size(), 1);
    QVERIFY2(requests.first().contains(QStringLiteral("cf=ref&blogin=demo&bpass=")), qPrintable(requests.first()));
    QVERIFY(FErrors->Messages.isEmpty());
    form->close();
    QTRY_VERIFY(form.isNull());
}

void TestReferalE2E::exchangeSearchesSendThePickedRangeAndAlternate()
{
    Clock::SetForTests(&endOfMarch);
    QPointer<TfrmReferalBirg> form = new TfrmReferalBirg(nullptr);
    form->show();
    TGrid* grid = form->vtReferalBirg;
    QTRY_VERIFY_WITH_TIMEOUT(form->btnFind->isEnabled(), 20000);
    QVERIFY2(grid->RowCount() > 1, "the emulator's history for March is empty");
    QCOMPARE(grid->SortColumn(), 0);
    QCOMPARE(grid->SortDirection(), Qt::AscendingOrder);
    const QString first = grid->CellText(0, 0);
    const QString last = grid->CellText(grid->RowCount() - 1, 0);

    // The same range again: the same rows, now in descending date order.
    form->btnFind->click();
    QVERIFY(!form->btnFind->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(form->btnFind->isEnabled(), 20000);
    QCOMPARE(grid->SortDirection(), Qt::DescendingOrder);
    QCOMPARE(grid->CellText(0, 0), last);
    QCOMPARE(grid->CellText(grid->RowCount() - 1, 0), first);

    const QStringList requests = agentRequests(*FEmulator);
    QCOMPARE(requests.size(), 2);
    for (const QString& request : requests)
        QVERIFY2(request.contains(QStringLiteral("cf=birjaref_stat&blogin=demo&bpass=")) &&
                     request.contains(QStringLiteral("&d_f=28.02.2009&d_t=31.03.2009&rnd=")),
                 qPrintable(request));
    QVERIFY(FErrors->Messages.isEmpty());
    form->close();
    QTRY_VERIFY(form.isNull());
}

void TestReferalE2E::closingDuringSearchShowsNothingAndStartsNothing()
{
    // The hang fault keeps the reply pending, so the window is still waiting when it closes.
    QVERIFY(FEmulator->SetFault(QStringLiteral("hang")));
    StatBirgList.clear();
    QPointer<TfrmStatBirg> form = new TfrmStatBirg(nullptr);
    frmStatBirg = form;
    form->show();
    QTRY_COMPARE_WITH_TIMEOUT(agentRequests(*FEmulator).size(), 1, 10000);
    QVERIFY(form->RequestRunning());

    form->close();
    QCOMPARE(frmStatBirg, nullptr);
    QTRY_VERIFY(form.isNull());
    // The half-second wait gives a late completion time to arrive. It must raise no box, leave the
    // list empty and start no second request.
    QTest::qWait(500);
    QVERIFY(FErrors->Messages.isEmpty());
    QVERIFY(StatBirgList.isEmpty());
    QCOMPARE(agentRequests(*FEmulator).size(), 1);
}

QTEST_MAIN(TestReferalE2E)
#include "tst_referal_e2e.moc"
