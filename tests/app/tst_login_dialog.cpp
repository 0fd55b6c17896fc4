/*
 * Exercises the sign-in dialog TfrmLogin without a working service: how it fills its fields from
 * Setup, how edits count as typing and enable Connect, what closing writes back to the settings
 * file, and how Enter and repeated clicks behave while a request runs. It also covers the error
 * box after a refused connection, the registration link and the layout. Service addresses come
 * from BuildConfig test values that point at a closed loopback port or at a QTcpServer that holds
 * the request. cleanup resets those values after each function, and error boxes and opened pages
 * are recorded rather than shown.
 */
#include "SetupFixture.h"
#include "TestSupport.h"

#include "app/DialogKit.h"
#include "app/uLogin.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "platform/ShellOpen.h"
#include "protocol/md5.h"
#include "protocol/uTypes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

// The sign-in dialog without a service: set-up, typing, closing, Enter, the link and a refused
// connection. Signing in against the emulator is in tst_login_signin.cpp.
class TestLoginDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode makes QStandardPaths use test locations, so the real user's settings are never
    // touched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs after every test function, so a base URL set by one function never carries over to the
    // next.
    void cleanup() { BuildConfig::ResetBuildValuesForTest(); }
    void setUpFromSettings_data();
    void setUpFromSettings();
    void anyChangeOfThePasswordFieldCountsAsTyping();
    void closingStoresTheChoices_data();
    void closingStoresTheChoices();
    void enterInThePasswordField();
    void editsWhileTheSignInIsHeldChangeNothing();
    void refusedConnectionShowsTheFailureAndStaysOpen();
    void registrationLinkOpensTheServicePage_data();
    void registrationLinkOpensTheServicePage();
    void layoutAtDesignSize();
};

namespace {

// The tests expect this value both in Setup->Password() and in Account.Pass for the password demo.
const QString kDemoDigest = QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229"); // MD5 of "demo"

// Key clicks go to the focus widget of the active window, so every test that types needs the
// dialog active first. The function returns false if the window does not become active in time.
bool showActive(QWidget& dialog)
{
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    return QTest::qWaitForWindowActive(&dialog);
}

// A loopback address on which nothing listens.
QString closedAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    // Closing frees the port, so a connect there is refused unless another process takes the port
    // in the meantime.
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

} // namespace

void TestLoginDialog::setUpFromSettings_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("savePass");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<QString>("passwordShown");
    QTest::addColumn<bool>("connectEnabled");
    // Nothing is saved, so the login is empty and Connect stays disabled.
    QTest::newRow("first start") << QString() << false << QString() << QString() << false;
    QTest::newRow("login only") << QStringLiteral("demo") << false << QString() << QString() << false;
    // A saved digest is never shown. The field holds the literal placeholder password, which is
    // enough to enable Connect.
    QTest::newRow("saved password") << QStringLiteral("demo") << true << kDemoDigest << QStringLiteral("password")
                                    << true;
    // The placeholder appears whenever the box is ticked, even when no digest is saved.
    QTest::newRow("box ticked, no digest")
        << QStringLiteral("demo") << true << QString() << QStringLiteral("password") << true;
}

void TestLoginDialog::setUpFromSettings()
{
    QFETCH(QString, login);
    QFETCH(bool, savePass);
    QFETCH(QString, digest);
    QFETCH(QString, passwordShown);
    QFETCH(bool, connectEnabled);
    TSetupFixture fixture;
    Setup->SetLogin(login);
    Setup->SetSavePass(savePass);
    // SetPassword takes the digest, not the plain password.
    Setup->SetPassword(digest);

    TfrmLogin dialog;
    QCOMPARE(dialog.edtLogin->text(), login);
    QCOMPARE(dialog.chkSavePass->isChecked(), savePass);
    QCOMPARE(dialog.edtPass->text(), passwordShown);
    QCOMPARE(dialog.edtPass->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.btnConnect->isEnabled(), connectEnabled);
    QVERIFY(!dialog.PassTyped()); // filling the field is not typing
}

void TestLoginDialog::anyChangeOfThePasswordFieldCountsAsTyping()
{
    TSetupFixture fixture;
    Setup->SetLogin(QStringLiteral("demo"));
    Setup->SetSavePass(true);
    Setup->SetPassword(kDemoDigest);
    TfrmLogin dialog;
    QVERIFY(showActive(dialog));

    // Changing the login keeps the saved digest.
    dialog.edtLogin->setFocus();
    QTest::keyClick(dialog.edtLogin, Qt::Key_End);
    QTest::keyClicks(dialog.edtLogin, QStringLiteral("2"));
    QVERIFY(!dialog.PassTyped());

    // Deleting one character of the placeholder and typing it again: the field's text is now typed.
    dialog.edtPass->setFocus();
    QTest::keyClick(dialog.edtPass, Qt::Key_End);
    // Deleting one character of the placeholder already counts as typing. Connect stays enabled
    // because the field is still not empty.
    QTest::keyClick(dialog.edtPass, Qt::Key_Backspace);
    QVERIFY(dialog.PassTyped());
    QVERIFY(dialog.btnConnect->isEnabled());
    dialog.edtPass->clear();
    // Connect needs both fields to be non-empty, so clearing either one disables it.
    QVERIFY(!dialog.btnConnect->isEnabled());
    QTest::keyClicks(dialog.edtPass, QStringLiteral("password"));
    QVERIFY(dialog.btnConnect->isEnabled());
    dialog.edtLogin->clear();
    QVERIFY(!dialog.btnConnect->isEnabled());
}

void TestLoginDialog::closingStoresTheChoices_data()
{
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("typed"); // null: the password field is left alone
    QTest::addColumn<int>("how");       // 0 exit button, 1 close box, 2 Escape
    QTest::addColumn<QString>("storedDigest");
    // The value of how selects btnExit for 0, close() for 1 and Escape for 2. All three must end
    // as Rejected.
    QTest::newRow("unticked, exit button") << false << QString() << 0 << QString();
    QTest::newRow("unticked, close box") << false << QString() << 1 << QString();
    // With the box ticked and the field untouched, the saved digest is written back unchanged.
    QTest::newRow("ticked, untouched: saved digest kept") << true << QString() << 0 << kDemoDigest;
    // The typed text replaces the saved digest with its MD5 hex, even though the service never
    // checked it.
    QTest::newRow("ticked, wrong password typed")
        << true << QStringLiteral("wrong") << 1 << MD5Hex(QByteArrayLiteral("wrong"));
    // The digest is taken over the single-byte encoding, not UTF-8. It must equal what the sign-in
    // test sends for the same word.
    QTest::newRow("ticked, typed, Escape")
        << true << QStringLiteral("ёлка") << 2 << MD5Hex(QByteArray("\xB8\xEB\xEA\xE0")); // Windows-1251
}

void TestLoginDialog::closingStoresTheChoices()
{
    QFETCH(bool, tick);
    QFETCH(QString, typed);
    QFETCH(int, how);
    QFETCH(QString, storedDigest);
    TSetupFixture fixture;
    Setup->SetLogin(QStringLiteral("demo"));
    Setup->SetSavePass(true);
    Setup->SetPassword(kDemoDigest);
    // Written to the file first, so after Reload only what the dialog itself saved on closing can
    // differ.
    Setup->SaveSetup();

    {
        // Scoped so the dialog is destroyed before the file is reloaded.
        TfrmLogin dialog;
        QVERIFY(showActive(dialog));
        dialog.edtLogin->setText(QStringLiteral("alena"));
        // click() toggles the box the way a user would, so the dialog's handlers for the box run.
        if (dialog.chkSavePass->isChecked() != tick)
            dialog.chkSavePass->click();
        // A null typed leaves the field alone. That is different from setting it to an empty
        // string.
        if (!typed.isNull())
            dialog.edtPass->setText(typed);
        if (how == 0)
            QTest::mouseClick(dialog.btnExit, Qt::LeftButton);
        else if (how == 1)
            dialog.close();
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    // What the next run finds in the file.
    fixture.Reload();
    QCOMPARE(Setup->Login(), QStringLiteral("alena"));
    QCOMPARE(Setup->SavePass(), tick);
    QCOMPARE(Setup->Password(), storedDigest);
}

void TestLoginDialog::enterInThePasswordField()
{
    TSetupFixture fixture;
    ErrorBoxRecorder boxes;
    // Any request to this address is refused, which makes the final error box predictable.
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::LoginBaseUrl, closedAddress());
    TfrmLogin dialog;
    QVERIFY(showActive(dialog));
    // Counts finished requests. Exactly one at the end proves that the extra Enter started
    // nothing.
    QSignalSpy started(dialog.HttpCli, &THttpCli::RequestDone);
    // Stays at zero throughout: the dialog takes Enter in the password field before QLineEdit can
    // emit returnPressed.
    QSignalSpy returnSeen(dialog.edtPass, &QLineEdit::returnPressed);

    // Connect is disabled (the login is empty): Enter is swallowed and nothing is sent.
    dialog.edtPass->setFocus();
    QTest::keyClicks(dialog.edtPass, QStringLiteral("demo"));
    QVERIFY(!dialog.btnConnect->isEnabled());
    QTest::keyClick(dialog.edtPass, Qt::Key_Return);
    QVERIFY(dialog.HttpCli->IsIdle());
    QCOMPARE(returnSeen.count(), 0);
    QVERIFY(boxes.Messages.isEmpty());

    // Enter in the login field means nothing.
    dialog.edtLogin->setFocus();
    QTest::keyClicks(dialog.edtLogin, QStringLiteral("demo"));
    QTest::keyClick(dialog.edtLogin, Qt::Key_Return);
    QVERIFY(dialog.HttpCli->IsIdle());
    QVERIFY(dialog.isVisible());

    // With both fields filled Enter connects; a second Enter while the request runs does nothing.
    dialog.edtPass->setFocus();
    // Keypad Enter works the same way as Return.
    QTest::keyClick(dialog.edtPass, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(!dialog.HttpCli->IsIdle());
    // Connect is disabled while the request runs, and that is what blocks a second request.
    QVERIFY(!dialog.btnConnect->isEnabled());
    QTest::keyClick(dialog.edtPass, Qt::Key_Return);
    QCOMPARE(returnSeen.count(), 0);
    QVERIFY(started.wait(30000));
    QCOMPARE(started.count(), 1);
    QCOMPARE(boxes.Messages.size(), 1); // the refused connection, nothing about a busy client
    // The digest of the typed password is put in Account.Pass even though the sign-in failed.
    QCOMPARE(Account.Pass, kDemoDigest);
}

void TestLoginDialog::editsWhileTheSignInIsHeldChangeNothing()
{
    TSetupFixture fixture;
    ErrorBoxRecorder boxes;
    // A service that holds the sign-in until the test lets it answer.
    QTcpServer service;
    QVERIFY(service.listen(QHostAddress::LocalHost));
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::LoginBaseUrl,
                                      QStringLiteral("http://127.0.0.1:%1/").arg(service.serverPort()));
    TfrmLogin dialog;
    QVERIFY(showActive(dialog));
    dialog.edtLogin->setText(QStringLiteral("demo"));
    dialog.edtPass->setText(QStringLiteral("demo"));
    dialog.chkSavePass->setChecked(true);
    QSignalSpy done(dialog.HttpCli, &THttpCli::RequestDone);
    QTest::mouseClick(dialog.btnConnect, Qt::LeftButton);
    // The client runs on the event loop: wait by spinning it, never by blocking it.
    QVERIFY(QTest::qWaitFor([&] { return service.hasPendingConnections(); }, 10000));
    QTcpSocket* held = service.nextPendingConnection();
    QVERIFY(QTest::qWaitFor([&] { return held->canReadLine(); }, 10000));
    // The first request line must carry the digest of demo right after bpass and right before rnd.
    QVERIFY(held->readLine().contains(QByteArray("&bpass=" + kDemoDigest.toLatin1() + "&rnd=")));

    // Typing in either field, Enter and a click on Connect neither start a request nor touch the session.
    Account.info.Login = QStringLiteral("kept");
    dialog.edtPass->setFocus();
    QTest::keyClicks(dialog.edtPass, QStringLiteral("x"));
    QTest::keyClicks(dialog.edtLogin, QStringLiteral("y"));
    QVERIFY(!dialog.btnConnect->isEnabled());
    QTest::keyClick(dialog.edtPass, Qt::Key_Return);
    QTest::mouseClick(dialog.btnConnect, Qt::LeftButton);
    // Gives any request started by mistake 200 ms to reach the service or to show a box.
    QTest::qWait(200);
    QVERIFY(boxes.Messages.isEmpty());
    QVERIFY(!service.hasPendingConnections());
    QCOMPARE(Account.Pass, kDemoDigest);
    QCOMPARE(Account.info.Login, QStringLiteral("kept"));

    // The held sign-in is accepted: the settings keep what it was sent with.
    held->write("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n"
                "<?xml version=\"1.0\"?><response><ver>1</ver><info uid=\"1\" login=\"demo\"/></response>");
    // The reply is HTTP/1.0 with no Content-Length, so closing the connection ends the body.
    held->disconnectFromHost();
    QVERIFY(done.wait(10000));
    // Zero is the code for a completed request.
    QCOMPARE(done.first().first().toInt(), 0);
    QVERIFY2(boxes.Messages.isEmpty(), qPrintable(boxes.Messages.join(u'|')));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Account.Pass, kDemoDigest);
    // The settings keep the login and digest the request was sent with, not the x and y typed into
    // the fields afterwards.
    QCOMPARE(Setup->Login(), QStringLiteral("demo"));
    QCOMPARE(Setup->Password(), kDemoDigest);
}

void TestLoginDialog::refusedConnectionShowsTheFailureAndStaysOpen()
{
    TSetupFixture fixture;
    ErrorBoxRecorder boxes;
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::LoginBaseUrl, closedAddress());
    TfrmLogin dialog;
    QVERIFY(showActive(dialog));
    dialog.edtLogin->setText(QStringLiteral("demo"));
    dialog.edtPass->setText(QStringLiteral("demo"));
    QSignalSpy done(dialog.HttpCli, &THttpCli::RequestDone);
    QTest::mouseClick(dialog.btnConnect, Qt::LeftButton);
    // Disabled right after the click, while the request is in flight.
    QVERIFY(!dialog.btnConnect->isEnabled());
    QVERIFY(done.wait(30000));
    const int code = done.first().first().toInt();
    QVERIFY(code != 0);
    // The single box holds THttpCli's text for the exact code that was reported.
    QCOMPARE(boxes.Messages, QStringList{THttpCli::ErrorText(code)});
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.btnConnect->isEnabled());
}

void TestLoginDialog::registrationLinkOpensTheServicePage_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("page");
    // With or without a trailing slash on the base, the page gets exactly one slash before the
    // query.
    QTest::newRow("base with slash") << QStringLiteral("http://www.orbisto.local/")
                                     << QStringLiteral("http://www.orbisto.local/?cf=reg-newr");
    QTest::newRow("base without slash") << QStringLiteral("https://www.orbisto.local:8443")
                                        << QStringLiteral("https://www.orbisto.local:8443/?cf=reg-newr");
}

void TestLoginDialog::registrationLinkOpensTheServicePage()
{
    QFETCH(QString, base);
    QFETCH(QString, page);
    TSetupFixture fixture;
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl, base);
    // SiteName is the text shown in the link label.
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::SiteName, QStringLiteral("orbisto.local"));
    QList<QUrl> opened;
    // Records the URL instead of opening a browser. It is reset right after the click, before any
    // QCOMPARE can return early.
    SetWebPageOpenerForTest([&opened](const QUrl& url) { opened.append(url); });
    TfrmLogin dialog;
    QVERIFY(showActive(dialog));
    QCOMPARE(dialog.lblReg->text(), QStringLiteral("Регистрация на orbisto.local"));
    QCOMPARE(dialog.lblReg->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(dialog.lblReg, Qt::LeftButton);
    SetWebPageOpenerForTest({});
    QCOMPARE(opened, QList<QUrl>{QUrl(page)});
    QVERIFY(dialog.isVisible());
}

void TestLoginDialog::layoutAtDesignSize()
{
    TSetupFixture fixture;
    Setup->SetLogin(QStringLiteral("demo"));
    Setup->SetSavePass(true);
    TfrmLogin dialog;
    QVERIFY(showActive(dialog));
    // The dialog keeps its fixed design size instead of growing to fit its contents.
    QCOMPARE(dialog.size(), QSize(250, 208));
    // The title is the product name followed by a four-part version in parentheses.
    QVERIFY(QRegularExpression(QStringLiteral("^Orbisto \\(\\d+\\.\\d+\\.\\d+\\.\\d+\\)$"))
                .match(dialog.windowTitle())
                .hasMatch());
    QVERIFY(dialog.windowTitle().endsWith(BuildConfig::VersionText() + QLatin1Char(')')));
    QCOMPARE(dialog.font().pointSize(), 8);
    QVERIFY(!dialog.img1->pixmap().isNull());
    QVERIFY(!dialog.btnSetup->icon().isNull());
    // With whatever font stands in for the design font, no text is cut off by its control.
    const QList<QAbstractButton*> buttons{dialog.chkSavePass, dialog.btnConnect, dialog.btnExit};
    // A size hint wider than the widget means its text would be cut off.
    for (QAbstractButton* b : buttons)
        QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(b->text()));
    QVERIFY(dialog.lblReg->sizeHint().width() <= dialog.lblReg->width());
    QVERIFY(dialog.lblTitle2->geometry().right() < dialog.width());
    const QString shots = QDir::temp().filePath(QStringLiteral("orbisto-screens"));
    QDir().mkpath(shots);
    // The screenshot is kept for inspection. Failing to save it fails the test.
    QVERIFY(dialog.grab().save(shots + QStringLiteral("/login.png")));
}

QTEST_MAIN(TestLoginDialog)
#include "tst_login_dialog.moc"
