/*
 * Drives the settings dialog TfrmConfig the way a user would, against the process-wide Setup that
 * a TSetupFixture loads from its own temporary file. Each test writes the values it needs into
 * Setup before constructing the dialog, because the dialog shows what Setup holds when it is
 * built. Edits go through real focus changes, key clicks and button clicks. Results are checked in
 * three places: Setup's getters, the OnTimerInterval and OnTimerEnabled callbacks, and the exact
 * bytes of the file. Standard-path test mode keeps Qt's standard locations away from the user's
 * real folders.
 */
#include "SetupFixture.h"

#include "app/DialogKit.h"
#include "app/uConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

class TestConfigDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void secondsFieldKeepsLastValidValue_data();
    void secondsFieldKeepsLastValidValue();
    void arrowsStayInRange();
    void leavingWithoutSavingChangesNothing_data();
    void leavingWithoutSavingChangesNothing();
    void savingStoresInOrderWithTwoNotifications();
    void proxyFieldsFollowTheBoxAndKeepTheirTexts();
    void handEditedPeriodIsShownWithinRange_data();
    void handEditedPeriodIsShownWithinRange();
    void layoutAtDesignSize();
};

namespace {

// Shows the dialog as the active window, so that focus moves as it does for a user.
bool showActive(QWidget& dialog)
{
    // Focus moves between fields only in the active window, and leaving a field is what normalises
    // it. The function returns false if the window is never activated, and callers wrap it in
    // QVERIFY.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    return QTest::qWaitForWindowActive(&dialog);
}

void typeInto(QLineEdit* edit, const QString& text)
{
    // Selecting everything and pressing Delete empties the field through the same key path a user
    // takes; an empty text then leaves it empty.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

void TestConfigDialog::secondsFieldKeepsLastValidValue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Zero, 601 and empty are refused when focus leaves, and the field falls back to the last
    // valid value, 45. The range is 1 to 600 inclusive.
    QTest::newRow("0") << QStringLiteral("0") << QStringLiteral("45");
    QTest::newRow("601") << QStringLiteral("601") << QStringLiteral("45");
    QTest::newRow("empty") << QString() << QStringLiteral("45");
    QTest::newRow("1") << QStringLiteral("1") << QStringLiteral("1");
    QTest::newRow("600") << QStringLiteral("600") << QStringLiteral("600");
    // Out-of-range input is not clamped: 700 reverts to 45 rather than becoming 600.
    QTest::newRow("700 is not clamped to 600") << QStringLiteral("700") << QStringLiteral("45");
    // Letters are refused as they are typed, so "1x2" becomes "12".
    QTest::newRow("letters are never typed") << QStringLiteral("1x2") << QStringLiteral("12");
}

void TestConfigDialog::secondsFieldKeepsLastValidValue()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    TSetupFixture fixture;
    // The timer box must be ticked; with it unticked the seconds field is disabled.
    Setup->SetTimerUpdate(true);
    Setup->SetTimerInterval(45);
    TfrmConfig dialog;
    QVERIFY(showActive(dialog));
    QCOMPARE(dialog.edtSecond->text(), QStringLiteral("45"));

    typeInto(dialog.edtSecond, typed);
    // Only this focus change applies the fallback; reading the text before it would show the raw
    // input.
    dialog.chkSound->setFocus(); // leaving the field normalises it
    QCOMPARE(dialog.edtSecond->text(), shown);

    // Saving stores what the field shows.
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The stored value is the shown one: typing "0" saves 45.
    QCOMPARE(Setup->TimerInterval(), shown.toUInt());
}

void TestConfigDialog::arrowsStayInRange()
{
    TSetupFixture fixture;
    Setup->SetTimerUpdate(true);
    Setup->SetTimerInterval(599);
    TfrmConfig dialog;
    // Starting at 599, one step up reaches 600, and a second step stays at 600.
    dialog.UpDown->Step(+1);
    QCOMPARE(dialog.edtSecond->text(), QStringLiteral("600"));
    dialog.UpDown->Step(+1);
    QCOMPARE(dialog.edtSecond->text(), QStringLiteral("600"));
    // An invalid text steps from the last valid position.
    dialog.edtSecond->setText(QStringLiteral("0"));
    dialog.UpDown->Step(-1);
    QCOMPARE(dialog.edtSecond->text(), QStringLiteral("599"));
    // At the lower bound of 1, a step down stays at 1.
    dialog.UpDown->SetPosition(1);
    dialog.UpDown->Step(-1);
    QCOMPARE(dialog.edtSecond->text(), QStringLiteral("1"));
}

void TestConfigDialog::leavingWithoutSavingChangesNothing_data()
{
    QTest::addColumn<bool>("byCloseBox");
    QTest::newRow("cancel button") << false;
    QTest::newRow("close box") << true;
}

void TestConfigDialog::leavingWithoutSavingChangesNothing()
{
    QFETCH(bool, byCloseBox);
    // A hand-written file with its own spelling, an unknown key and a plain proxy password.
    const QByteArray original = "[general]\r\nsound=1\r\nTimerUpdate = 1\r\nTimerInterval=0x1E\r\nExtra=keep\r\n"
                                "[PROXY]\r\nProxyHost=\"proxy.local\"\r\nProxyPort=3128\r\nProxyPassword=plain\r\n";
    TSetupFixture fixture(original);
    QCOMPARE(Setup->TimerInterval(), 30u);
    int notifications = 0;
    // Both counters must stay at zero, because leaving without saving raises no notification.
    Setup->OnTimerEnabled = [&](TSetup*) { ++notifications; };
    Setup->OnTimerInterval = [&](TSetup*) { ++notifications; };

    TfrmConfig dialog;
    QVERIFY(showActive(dialog));
    dialog.chkSound->click();
    dialog.chkTimer->click();
    dialog.chkProxy->click();
    dialog.chkShowBaloon->click();
    typeInto(dialog.edtSecond, QStringLiteral("120"));
    typeInto(dialog.edtHost, QStringLiteral("other.local"));
    if (byCloseBox)
        dialog.close();
    else
        QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Byte-for-byte equality shows nothing was written. The spelling, the unknown key and the
    // plain password all survive.
    QCOMPARE(fixture.FileBytes(), original);
    QCOMPARE(notifications, 0);
    QCOMPARE(Setup->Sound(), true);
    QCOMPARE(Setup->TimerUpdate(), true);
    QCOMPARE(Setup->TimerInterval(), 30u);
    // Proxy stays off, as the file enables none, even though the box was clicked.
    QCOMPARE(Setup->Proxy(), false);
    QCOMPARE(Setup->ProxyHost(), QStringLiteral("proxy.local"));
}

void TestConfigDialog::savingStoresInOrderWithTwoNotifications()
{
    TSetupFixture fixture;
    // A fresh file starts with the timer off and a period of 30.
    QCOMPARE(Setup->TimerUpdate(), false);
    QCOMPARE(Setup->TimerInterval(), 30u);
    Setup->SetSound(true);

    // What each notification sees of the settings when it is raised.
    QStringList seen;
    // Each entry records what Setup holds at the moment a notification is raised, not after saving
    // ends.
    const auto snapshot = [&seen](const char* which) {
        seen << QStringLiteral("%1 update=%2 period=%3 proxy=%4 host=%5")
                    .arg(QLatin1String(which))
                    .arg(Setup->TimerUpdate())
                    .arg(Setup->TimerInterval())
                    .arg(Setup->Proxy())
                    .arg(Setup->ProxyHost());
    };
    Setup->OnTimerInterval = [&](TSetup* sender) {
        QCOMPARE(sender, Setup);
        snapshot("OnTimerInterval");
    };
    Setup->OnTimerEnabled = [&](TSetup* sender) {
        QCOMPARE(sender, Setup);
        snapshot("OnTimerEnabled");
    };

    TfrmConfig dialog;
    QVERIFY(showActive(dialog));
    // The box is inverted: ticked means sounds are off.
    QVERIFY(!dialog.chkSound->isChecked()); // sounds on: "disable sounds" unticked
    dialog.chkSound->click();
    dialog.chkTimer->click();
    typeInto(dialog.edtSecond, QStringLiteral("75"));
    dialog.chkProxy->click();
    typeInto(dialog.edtHost, QStringLiteral("proxy.local"));
    typeInto(dialog.edtPort, QStringLiteral("3128"));
    // QTest key clicks send ASCII only, so the Cyrillic texts are set directly.
    dialog.edtLogin->setText(QStringLiteral("пользователь")); // key clicks are ASCII only
    dialog.edtPass->setText(QStringLiteral("секрет"));
    dialog.chkShowBaloon->click();
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Only two notifications come, in this order. The interval notification sees the timer flag
    // already stored but the old period of 30. The enabled notification sees period 75 and the
    // proxy flag stored but the host still empty.
    const QStringList expected{
        QStringLiteral("OnTimerInterval update=1 period=30 proxy=0 host="),
        QStringLiteral("OnTimerEnabled update=1 period=75 proxy=1 host="),
    };
    QCOMPARE(seen, expected);

    // The file holds the new values: a fresh run reads them back.
    Setup->OnTimerInterval = nullptr;
    Setup->OnTimerEnabled = nullptr;
    // The file already holds the new values before any reload, so saving writes to disk at once.
    QVERIFY(fixture.FileBytes().contains("Sound=0"));
    // Reload drops this settings object and reads the file afresh, as a new run would.
    fixture.Reload();
    QCOMPARE(Setup->Sound(), false);
    QCOMPARE(Setup->TimerUpdate(), true);
    QCOMPARE(Setup->TimerInterval(), 75u);
    QCOMPARE(Setup->Proxy(), true);
    QCOMPARE(Setup->ProxyHost(), QStringLiteral("proxy.local"));
    QCOMPARE(Setup->ProxyPort(), QStringLiteral("3128"));
    QCOMPARE(Setup->ProxyUser(), QStringLiteral("пользователь"));
    QCOMPARE(Setup->ProxyPassword(), QStringLiteral("секрет"));
    QCOMPARE(Setup->ShowBaloon(), false);
}

void TestConfigDialog::proxyFieldsFollowTheBoxAndKeepTheirTexts()
{
    TSetupFixture fixture;
    Setup->SetProxy(true);
    Setup->SetProxyHost(QStringLiteral("proxy.local"));
    Setup->SetProxyPort(QStringLiteral("8080"));
    Setup->SetProxyUser(QStringLiteral("user"));
    Setup->SetProxyPassword(QStringLiteral("pass"));

    TfrmConfig dialog;
    const QList<QLineEdit*> fields{dialog.edtHost, dialog.edtPort, dialog.edtLogin, dialog.edtPass};
    for (QLineEdit* e : fields)
        QVERIFY(e->isEnabled());
    // The fixture leaves the timer off, so the seconds field and its arrows start disabled.
    QVERIFY(!dialog.edtSecond->isEnabled()); // the timer box is unticked
    QVERIFY(!dialog.UpDown->isEnabled());

    // Unticking the proxy box disables the four fields but keeps their texts.
    dialog.chkProxy->click();
    for (QLineEdit* e : fields)
        QVERIFY(!e->isEnabled());
    QCOMPARE(dialog.edtHost->text(), QStringLiteral("proxy.local"));
    dialog.chkTimer->click();
    QVERIFY(dialog.edtSecond->isEnabled());
    QVERIFY(dialog.UpDown->isEnabled());

    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    // Saving with the proxy off still stores the texts the fields hold.
    QCOMPARE(Setup->Proxy(), false);
    QCOMPARE(Setup->ProxyHost(), QStringLiteral("proxy.local"));
    QCOMPARE(Setup->ProxyPort(), QStringLiteral("8080"));
    QCOMPARE(Setup->ProxyUser(), QStringLiteral("user"));
    QCOMPARE(Setup->ProxyPassword(), QStringLiteral("pass"));

    // A new dialog reads the saved state, with the proxy off. Ticking its box enables the fields
    // with the stored texts.
    TfrmConfig again; // ticking the box later shows the texts again
    again.chkProxy->click();
    QVERIFY(again.edtHost->isEnabled());
    QCOMPARE(again.edtHost->text(), QStringLiteral("proxy.local"));
}

void TestConfigDialog::handEditedPeriodIsShownWithinRange_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    // A hand-edited period outside 1 to 600 is shown clamped: 0 becomes 1 and 601 becomes 600.
    QTest::newRow("0") << QByteArray("0") << QStringLiteral("1");
    QTest::newRow("601") << QByteArray("601") << QStringLiteral("600");
    // A negative value is shown as the upper bound, 600, not the lower one.
    QTest::newRow("negative") << QByteArray("-5") << QStringLiteral("600");
    QTest::newRow("in range") << QByteArray("17") << QStringLiteral("17");
}

void TestConfigDialog::handEditedPeriodIsShownWithinRange()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    // The section name is in capitals here, and the values under it are still read.
    TSetupFixture fixture("[GENERAL]\r\nTimerUpdate=1\r\nTimerInterval=" + stored + "\r\n");
    TfrmConfig dialog;
    QCOMPARE(dialog.edtSecond->text(), shown);
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    // Saving straight away stores the clamped value shown, not the raw one from the file.
    QCOMPARE(QString::number(Setup->TimerInterval()), shown);
}

void TestConfigDialog::layoutAtDesignSize()
{
    TSetupFixture fixture;
    Setup->SetTimerUpdate(true);
    Setup->SetProxy(true);
    TfrmConfig dialog;
    QVERIFY(showActive(dialog));
    // Size, title and point size are the dialog's fixed design values.
    QCOMPARE(dialog.size(), QSize(301, 303));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Настройка"));
    QCOMPARE(dialog.font().pointSize(), 8);
    // With whatever font stands in for the design font, no text is cut off by its control.
    const QList<QAbstractButton*> buttons{dialog.chkSound,      dialog.chkTimer, dialog.chkProxy,
                                          dialog.chkShowBaloon, dialog.btnSave,  dialog.btnCancel};
    // A check box is also as tall as its style draws it (a push button's frame may be lower than the
    // style's own without cutting its text).
    for (QAbstractButton* b : buttons)
        QVERIFY2(b->sizeHint().width() <= b->width() &&
                     (!qobject_cast<QCheckBox*>(b) || b->sizeHint().height() <= b->height()),
                 qPrintable(QStringLiteral("%1: needs %2x%3, has %4x%5")
                                .arg(b->text())
                                .arg(b->sizeHint().width())
                                .arg(b->sizeHint().height())
                                .arg(b->width())
                                .arg(b->height())));
    // The right edge of lbl3 must fall inside the dialog.
    QVERIFY(dialog.lbl3->geometry().right() < dialog.width());
    // The picture is kept in the temp folder for a person to look at; a failed save fails the
    // test.
    const QString shots = QDir::temp().filePath(QStringLiteral("orbisto-screens"));
    QDir().mkpath(shots);
    QVERIFY(dialog.grab().save(shots + QStringLiteral("/config.png")));
}

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestConfigDialog)
#include "tst_config_dialog.moc"
