/*
 * Signs in through TfrmLogin against the emulator process that initTestCase starts once. The tests
 * check what reached the service, through the emulator's request log, and what the dialog left in
 * Account and Setup. Each signIn row sets the login, the saved digest and the typed password, then
 * clicks Connect and expects a zero RequestDone code even when the service refuses. A refusal
 * shows up as an error box instead. The second test loads a settings file whose saved password
 * cannot be read, unticks the save box, and checks that the file then holds an empty password
 * whichever way the dialog closes.
 */
#include "SetupFixture.h"
#include "TestSupport.h"

#include "app/uLogin.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uTypes.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// Signing in against the service emulator.
class TestLoginSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { BuildConfig::ResetBuildValuesForTest(); }
    void signIn_data();
    void signIn();
    void untickedBoxErasesAPasswordThatDoesNotOpen_data();
    void untickedBoxErasesAPasswordThatDoesNotOpen();

private:
    // Shared by every test and every row, so each row clears the request log before it sends
    // anything.
    std::unique_ptr<TEmulatorProcess> FEmulator;
};

namespace {

const QString kDemoDigest = QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229"); // MD5 of "demo"

} // namespace

void TestLoginSignIn::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    FEmulator = std::make_unique<TEmulatorProcess>();
    QVERIFY2(FEmulator->IsRunning(), qPrintable(FEmulator->StartError()));
    FEmulator->UseInBuildConfig();
}

void TestLoginSignIn::signIn_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("typed");       // null: the saved digest stands in
    QTest::addColumn<QString>("savedDigest"); // with the save-password box ticked
    QTest::addColumn<QString>("sentDigest");
    QTest::addColumn<QString>("serviceText"); // empty: signed in

    // Nothing is saved and the box is unticked, so the digest of the typed text is what gets sent.
    QTest::newRow("typed") << QStringLiteral("demo") << QStringLiteral("demo") << QString() << kDemoDigest << QString();
    QTest::newRow("saved digest, nothing typed")
        << QStringLiteral("demo") << QString() << kDemoDigest << kDemoDigest << QString();
    // Windows-1251 bytes under the digest, percent-encoded login.
    QTest::newRow("Cyrillic login and password") << QStringLiteral("Алёна") << QStringLiteral("ёлка") << QString()
                                                 << MD5Hex(QByteArray("\xB8\xEB\xEA\xE0")) << QString();
    QTest::newRow("wrong password") << QStringLiteral("demo") << QStringLiteral("wrong") << QString()
                                    << MD5Hex(QByteArrayLiteral("wrong"))
                                    << QStringLiteral("Неверный логин или пароль");
    // A stale saved digest is sent unchanged and refused, so the dialog must not substitute
    // anything for it.
    QTest::newRow("saved digest is stale")
        << QStringLiteral("demo") << QString() << MD5Hex(QByteArrayLiteral("old")) << MD5Hex(QByteArrayLiteral("old"))
        << QStringLiteral("Неверный логин или пароль");
}

void TestLoginSignIn::signIn()
{
    QFETCH(QString, login);
    QFETCH(QString, typed);
    QFETCH(QString, savedDigest);
    QFETCH(QString, sentDigest);
    QFETCH(QString, serviceText);

    TSetupFixture fixture;
    ErrorBoxRecorder boxes;
    Setup->SetLogin(login);
    // The box is ticked exactly when a digest is saved. Rows without one must type, or Connect
    // stays disabled.
    Setup->SetSavePass(!savedDigest.isEmpty());
    Setup->SetPassword(savedDigest);
    // Set so the checks below can tell whether Account.info was replaced.
    Account.info.Login = QStringLiteral("left over");
    // Cleared so the log holds only this row's request, which is what the size check of 1 needs.
    FEmulator->ClearRequestLog();

    TfrmLogin dialog;
    dialog.show();
    if (!typed.isNull())
        dialog.edtPass->setText(typed);
    QVERIFY(dialog.btnConnect->isEnabled());
    QSignalSpy done(dialog.HttpCli, &THttpCli::RequestDone);
    QTest::mouseClick(dialog.btnConnect, Qt::LeftButton);
    QVERIFY(done.wait(30000));
    // Zero even when the password is refused: the request completed, and the refusal comes as text
    // in the reply.
    QCOMPARE(done.first().first().toInt(), 0);

    QCOMPARE(Account.Pass, sentDigest);
    const QStringList log = FEmulator->RequestLog();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().contains(QStringLiteral("&bpass=") + sentDigest + QStringLiteral("&rnd=")),
             qPrintable(log.first()));
    QVERIFY2(!log.first().contains(QStringLiteral("cf=")), qPrintable(log.first()));

    if (serviceText.isEmpty()) {
        QVERIFY2(boxes.Messages.isEmpty(), qPrintable(boxes.Messages.join(u'|')));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Compared ignoring case, so a login that comes back in a different case still passes.
        QCOMPARE(Account.info.Login.compare(login, Qt::CaseInsensitive), 0);
    } else {
        QCOMPARE(boxes.Messages, QStringList{serviceText});
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.btnConnect->isEnabled());
        QVERIFY(Account.info.Login != QStringLiteral("left over")); // the text fields were emptied first
    }
}

void TestLoginSignIn::untickedBoxErasesAPasswordThatDoesNotOpen_data()
{
    QTest::addColumn<bool>("signIn"); // false: the dialog is left with its exit button
    QTest::newRow("signed in") << true;
    QTest::newRow("left") << false;
}

void TestLoginSignIn::untickedBoxErasesAPasswordThatDoesNotOpen()
{
    QFETCH(bool, signIn);
    // Protected under a key this run does not have (another machine, a lost key): it reads as empty.
    const QByteArray sealed = "{orbisto-sb1}" + QByteArray(72, '\x5a').toBase64();
    // The fixture starts from this raw settings text: the box is ticked and a sealed password is
    // stored.
    TSetupFixture fixture("[GENERAL]\nSavePass=1\n[USER]\nLogin=demo\nPassword=" + sealed + "\n");
    ErrorBoxRecorder boxes;
    QVERIFY(Setup->SavePass());
    QCOMPARE(Setup->Password(), QString());

    {
        TfrmLogin dialog;
        dialog.show();
        QVERIFY(dialog.chkSavePass->isChecked());
        // Unticking means the unreadable saved password must not be kept.
        dialog.chkSavePass->click();
        if (signIn) {
            // Replaces the placeholder with a password the emulator accepts.
            dialog.edtPass->setText(QStringLiteral("demo"));
            QSignalSpy done(dialog.HttpCli, &THttpCli::RequestDone);
            QTest::mouseClick(dialog.btnConnect, Qt::LeftButton);
            QVERIFY(done.wait(30000));
            QCOMPARE(done.first().first().toInt(), 0);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            QTest::mouseClick(dialog.btnExit, Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        QVERIFY2(boxes.Messages.isEmpty(), qPrintable(boxes.Messages.join(u'|')));
    }
    // What the dialog saved, before this settings object saves anything itself.
    const QByteArray file = fixture.FileBytes();
    // Neither the sealed value nor its prefix may remain anywhere in the file.
    QVERIFY2(!file.contains(sealed) && !file.contains("{orbisto-sb1}"), file.constData());
    // The Password key must still be written, with an empty value.
    QVERIFY2(file.contains("\nPassword=\n"), file.constData());
    fixture.Reload();
    // After a reload the box is unticked and the password is empty, whichever way the dialog was
    // closed.
    QVERIFY(!Setup->SavePass());
    QCOMPARE(Setup->Password(), QString());
}

QTEST_MAIN(TestLoginSignIn)
#include "tst_login_signin.moc"
