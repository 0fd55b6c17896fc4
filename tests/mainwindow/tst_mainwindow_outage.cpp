// The account summary after the service was away: the update timer backs off while it is unreachable
// (or its reply trickles slower than a request may take) and the summary is filled again, by itself,
// once it answers.
#include "TestSupport.h"

#include "mainwindow/TrayWatch.h"
#include "mainwindow/uMain.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uTypes.h"
#include "settings/uSetup.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestMainWindowOutage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void summaryUpdatesAgainAfterAnOutage_data();
    void summaryUpdatesAgainAfterAnOutage();

private:
    QTemporaryDir FDir;
    QTemporaryDir FRuntimeDir;
    std::unique_ptr<TSetup> FSetup;
};

void TestMainWindowOutage::initTestCase()
{
    QVERIFY(FDir.isValid());
    QVERIFY(FRuntimeDir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(u"config"_s)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntimeDir.path()));
    FSetup = std::make_unique<TSetup>(FDir.filePath(u"config.ini"_s));
    Setup = FSetup.get();
    TTrayWatch::SetProbeForTest([] { return false; });
}

void TestMainWindowOutage::cleanupTestCase()
{
    TTrayWatch::SetProbeForTest({});
    Setup = nullptr;
    FSetup.reset();
    BuildConfig::ResetBuildValuesForTest();
}

void TestMainWindowOutage::summaryUpdatesAgainAfterAnOutage_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("refused") << u"outage=refused&seconds=6"_s;
    QTest::newRow("silent") << u"outage=silent&seconds=6"_s;
    // 10 bytes a second: the summary would take a minute, the request gives up at the floor speed's 20 s.
    QTest::newRow("trickling reply") << u"trickle=10&times=1"_s;
}

void TestMainWindowOutage::summaryUpdatesAgainAfterAnOutage()
{
    QFETCH(QString, fault);
    TEmulatorProcess emulator;
    QVERIFY2(emulator.IsRunning(), qPrintable(emulator.StartError()));
    emulator.UseInBuildConfig();
    QVERIFY(emulator.Control(fault));
    ErrorBoxRecorder boxes;
    Account = TInterface1();
    Account.info.Login = u"demo"_s;
    Account.Pass = MD5Hex("demo");
    Account.info.balance = -1;
    Setup->SetTimerUpdate(false);
    Setup->SetTimerInterval(1);

    TfrmMain window;
    window.UpdateBackoff = TServiceBackoff(1s, 2s);
    Setup->SetTimerUpdate(true);
    QVERIFY(QTest::qWaitFor([&] { return window.UpdateBackoff.Failures() > 0; }, 40000));
    QCOMPARE(Account.info.balance, -1.0);

    // Back: the next tick after the wait fills the summary; nothing was shown meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return Account.info.balance >= 0; }, 30000));
    QCOMPARE(window.UpdateBackoff.Failures(), 0);
    QCOMPARE(Account.info.Login, u"demo"_s);
    QVERIFY2(boxes.Messages.isEmpty(), qPrintable(boxes.Messages.join(u'|')));
    Setup->SetTimerUpdate(false);
}

QTEST_MAIN(TestMainWindowOutage)
#include "tst_mainwindow_outage.moc"
