/*
 * Drives the sign-in dialog against an emulator process that misbehaves or refuses, or through a
 * proxy port where nothing listens, and then searches everything TLogCapture collected. The
 * warning of the expected category must name the request kind and its address, and no captured
 * line may hold the password, its MD5 hex or either proxy credential. The emulator is started once
 * in initTestCase and shared by every row, and cleanupTestCase resets the build values afterwards.
 * A second test makes saving the settings fail and checks that the failure is logged without the
 * proxy password.
 */
#include "LogCapture.h"
#include "SetupFixture.h"
#include "TestSupport.h"

#include "app/uLogin.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

// Failed sign-ins leave a trace in the log, and the trace never holds the password, its digest or the
// proxy's credentials.
class TestLogSecrets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void failedSignInIsLoggedWithoutSecrets_data();
    void failedSignInIsLoggedWithoutSecrets();
    void settingsThatCannotBeSavedAreLogged();

private:
    // Created once in initTestCase and shared by all data rows, so every row talks to the same
    // emulator process.
    std::unique_ptr<TEmulatorProcess> FEmulator;
};

namespace {

// Each secret is a distinctive string, so a leak shows up in a plain substring search of the log.
const QString kPassword = QStringLiteral("S3cretPass!");
const QString kProxyUser = QStringLiteral("proxyUserX");
const QString kProxyPassword = QStringLiteral("proxyPassY");

// A loopback port nobody listens on.
quint16 DeadPort()
{
    // The system picks a free port. The listener closes when server is destroyed at return, so
    // connecting to that port is refused unless another process takes it in the meantime.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

void TestLogSecrets::initTestCase()
{
    // Keeps QStandardPaths in test locations so no real user settings are read or written.
    QStandardPaths::setTestModeEnabled(true);
    FEmulator = std::make_unique<TEmulatorProcess>();
    QVERIFY2(FEmulator->IsRunning(), qPrintable(FEmulator->StartError()));
    FEmulator->UseInBuildConfig();
}

void TestLogSecrets::cleanupTestCase()
{
    // Runs once after all rows.
    BuildConfig::ResetBuildValuesForTest();
}

void TestLogSecrets::failedSignInIsLoggedWithoutSecrets_data()
{
    QTest::addColumn<QString>("proxyHost"); // empty: no proxy
    QTest::addColumn<int>("proxyPort");
    QTest::addColumn<QString>("fault"); // the emulator's misbehaviour for the request
    QTest::addColumn<QString>("category");
    QTest::addColumn<QStringList>("mentions"); // in the warning besides the kind and the address

    // A single dead port serves both proxy rows, and deadProxy is the host:port text the warning
    // must show.
    const quint16 dead = DeadPort();
    const QString deadProxy = QStringLiteral("127.0.0.1:%1").arg(dead);
    QTest::newRow("proxy with credentials refuses")
        << QStringLiteral("127.0.0.1") << int(dead) << QString() << QStringLiteral("orbisto.network")
        << QStringList{QStringLiteral("через прокси ") + deadProxy,
                       THttpCli::ErrorText(THttpCli::ErrConnectionRefused)};
    QTest::newRow("credentials written into the proxy host")
        << kProxyUser + u':' + kProxyPassword + QStringLiteral("@127.0.0.1") << int(dead) << QString()
        << QStringLiteral("orbisto.network") << QStringList{QStringLiteral("через прокси ") + deadProxy};
    QTest::newRow("service drops the connection")
        << QString() << 0 << QStringLiteral("drop") << QStringLiteral("orbisto.network") << QStringList{};
    QTest::newRow("service answers 500") << QString() << 0 << QStringLiteral("http500")
                                         << QStringLiteral("orbisto.network")
                                         << QStringList{QStringLiteral("HTTP 500")};
    // A refused password is logged under the protocol category, so the address and masking checks
    // further down do not apply to this row.
    QTest::newRow("service refuses the password") << QString() << 0 << QString() << QStringLiteral("orbisto.protocol")
                                                  << QStringList{QStringLiteral("Неверный логин или пароль")};
}

void TestLogSecrets::failedSignInIsLoggedWithoutSecrets()
{
    QFETCH(QString, proxyHost);
    QFETCH(int, proxyPort);
    QFETCH(QString, fault);
    QFETCH(QString, category);
    QFETCH(QStringList, mentions);

    TSetupFixture fixture;
    ErrorBoxRecorder boxes;
    Setup->SetLogin(QStringLiteral("demo"));
    // An empty host means no proxy, so none of the proxy settings are touched.
    if (!proxyHost.isEmpty()) {
        Setup->SetProxy(true);
        Setup->SetProxyHost(proxyHost);
        Setup->SetProxyPort(QString::number(proxyPort));
        Setup->SetProxyUser(kProxyUser);
        Setup->SetProxyPassword(kProxyPassword);
    }
    if (!fault.isEmpty())
        QVERIFY(FEmulator->SetFault(fault, 1));

    // Capture starts after the set-up, so only lines from the sign-in attempt are examined.
    TLogCapture log;
    {
        // The dialog lives in an inner scope so it is destroyed before the boxes and the log are
        // checked.
        TfrmLogin dialog;
        dialog.show();
        dialog.edtPass->setText(kPassword);
        QSignalSpy done(dialog.HttpCli, &THttpCli::RequestDone);
        QTest::mouseClick(dialog.btnConnect, Qt::LeftButton);
        // QSignalSpy::wait spins the event loop, which the request needs in order to progress.
        QVERIFY(done.wait(30000));
        QVERIFY(dialog.isVisible()); // not signed in
    }
    // The failure produces exactly one error box.
    QCOMPARE(boxes.Messages.size(), 1);

    // The failure is there, with its kind, its address and its reason...
    const QStringList warnings = log.Warnings(category);
    QVERIFY2(!warnings.isEmpty(), qPrintable(QStringLiteral("no warning in ") + category));
    // The warnings are joined, so each mention may appear in any one of them.
    const QString warning = warnings.join(u'\n');
    QVERIFY2(warning.contains(QStringLiteral("«вход»")), qPrintable(warning));
    if (category == QLatin1String("orbisto.network")) {
        QVERIFY2(warning.contains(QStringLiteral("/agent.php?")), qPrintable(warning));
        // The request address is logged with the password digest replaced by asterisks.
        QVERIFY2(warning.contains(QStringLiteral("bpass=***")), qPrintable(warning));
    }
    for (const QString& mention : mentions)
        QVERIFY2(warning.contains(mention), qPrintable(warning));

    // ...and no secret is anywhere in anything logged, debug lines included.
    const QString leak = log.LineWithAny({kPassword, MD5Hex(kPassword.toLatin1()), kProxyUser, kProxyPassword});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

void TestLogSecrets::settingsThatCannotBeSavedAreLogged()
{
    // A settings path whose folder is a file: nothing can be written there.
    QTemporaryDir dir;
    // A plain file where the settings folder should be makes creating the config file below
    // impossible.
    QFile blocker(dir.filePath(QStringLiteral("orbisto")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TLogCapture log;
    {
        TSetup setup(dir.filePath(QStringLiteral("orbisto/config.ini")));
        setup.SetProxyPassword(kProxyPassword);
        // The save fails here. The warning must name the path, and the proxy password set just
        // above must stay out of every logged line.
        setup.SaveSetup();
    }
    const QStringList warnings = log.Warnings(QStringLiteral("orbisto.settings"));
    QVERIFY(!warnings.isEmpty());
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Настройки не сохранены")), qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(QStringLiteral("orbisto/config.ini")), qPrintable(warnings.first()));
    const QString leak = log.LineWithAny({kProxyPassword});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

QTEST_MAIN(TestLogSecrets)
#include "tst_log_secrets.moc"
