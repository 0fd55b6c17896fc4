#include "GlobalRecords.h"
#include "LogCapture.h"
#include "SurfingWindows.h"
#include "TestSupport.h"

#include "common/AnsiCodePage.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uDispatch.h"
#include "protocol/uTypes.h"
#include "serfing/uSerfing.h"
#include "settings/uSetup.h"

#include <QApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// A site page that cannot be shown leaves a warning with the address and the reason, and nothing of
// the credentials or tokens the address carries.
class TestSerfingLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pageFailuresAreLogged_data();
    void pageFailuresAreLogged();

private:
    QTemporaryDir FConfig;
    std::unique_ptr<TSetup> FSetup;
    std::unique_ptr<TSurfingSession> FSession;
};

void TestSerfingLog::initTestCase()
{
    QVERIFY(FConfig.isValid());
    FSetup = std::make_unique<TSetup>(FConfig.filePath(u"config.ini"_s));
    Setup = FSetup.get();
    FSession = std::make_unique<TSurfingSession>();
    QVERIFY2(FSession->Emulator.IsRunning(), qPrintable(FSession->Emulator.StartError()));
}

void TestSerfingLog::cleanupTestCase()
{
    FSession.reset();
    Setup = nullptr;
    FSetup.reset();
}

void TestSerfingLog::pageFailuresAreLogged_data()
{
    QTest::addColumn<QString>("url");   // %1: a loopback port on 127.0.0.2 nobody listens on
    QTest::addColumn<QString>("shown"); // the address as the warning must give it
    QTest::addColumn<QString>("reason");

    QTest::newRow("refused address") << u"http://user:pw-secret@192.168.1.10/go?token=tok-secret&id=3"_s
                                     << u"http://192.168.1.10/go?token=***&id=3"_s
                                     << u"адрес сервера 192.168.1.10 не допускается"_s;
    QTest::newRow("site refuses the connection")
        << u"http://127.0.0.2:%1/p?session=tok-secret"_s << u"http://127.0.0.2:%1/p?session=***"_s
        << u"Сервер отклонил соединение"_s;
}

void TestSerfingLog::pageFailuresAreLogged()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QFETCH(QString, reason);
    quint16 deadPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(u"127.0.0.2"_s)));
        deadPort = probe.serverPort();
    }
    if (url.contains(u"%1"_s)) {
        url = url.arg(deadPort);
        shown = shown.arg(deadPort);
    }

    // The service keeps its first reply back, so only the task below is visited.
    QVERIFY(FSession->Emulator.SetFault(u"hang"_s));
    auto* window = new TfrmSerfing(true);
    frmAutoSerfing = window;
    window->show();

    TLogCapture log;
    AutoSerfingTask = TInterface9();
    AutoSerfingTask.URL = url;
    AutoSerfingTask.time = 30;
    TWindowMessage message(WM_AUTOSERFING, 0, 0);
    QCoreApplication::sendEvent(window, &message);
    QVERIFY(QTest::qWaitFor([&] { return window->TimerWait->isActive(); }, 30000));

    QStringList warnings = log.Warnings(u"orbisto.surfing"_s);
    // No browser module is built beside this suite; the window says so once it is drawn.
    warnings.removeIf([](const QString& line) { return line.startsWith(u"browser module not loaded"_s); });
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first(), u"Страница сайта не загружена: %1: %2"_s.arg(shown, reason));
    const QString leak = log.LineWithAny({u"pw-secret"_s, u"tok-secret"_s, u"user:"_s});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(FSession->Emulator.SetFault(u"none"_s));
}

QTEST_MAIN(TestSerfingLog)
#include "tst_SerfingLog.moc"
