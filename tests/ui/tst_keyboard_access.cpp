// Links, buttons and fields of the windows from the keyboard alone, and the names a screen reader
// announces for them.
#include "SetupFixture.h"
#include "TestSupport.h"
#include "WindowProbe.h"
#include "app/DialogKit.h"
#include "app/uConfig.h"
#include "app/uLogin.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNewsLabel.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "platform/ShellOpen.h"
#include "referal/uReferal.h"
#include "serfing/uSerfing.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

class TestKeyboardAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void tabRunsThroughTheMainWindowTopToBottom();
    void keysOpenLinksAsAClickDoes_data();
    void keysOpenLinksAsAClickDoes();
    void enterOnAViewLinkOpensItsWindow();
    void focusedLinksShowAFrame();
    void enterPressesTheFocusedButton();
    void enterInTheEditFieldsKeepsItsRules();
    void numberButtonsShowHoverAndFocus();
    void everyFocusableControlHasAName();

private:
    QStringList FOpened;
};

namespace {

void ShowActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

QString AccessibleName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The browser engine's own surface takes the focus for the browser widget, which carries the name (what
// the page holds is announced by the engine itself); an edit inside a date picker hands its focus on.
bool StandsInForANamedWidget(const QWidget* w)
{
    if (w->focusProxy())
        return true; // never focused itself: the focus goes to its proxy, which is checked on its own
    for (QWidget* owner = w->parentWidget(); owner; owner = owner->parentWidget())
        if (owner->focusProxy() == w)
            return !AccessibleName(owner).isEmpty();
    return false;
}

// Moves the focus onto `target` as Tab does, so the window knows it came from the keyboard.
void TabTo(QWidget* target)
{
    target->setFocus(Qt::TabFocusReason);
    QVERIFY(target->hasFocus());
}

} // namespace

void TestKeyboardAccess::initTestCase()
{
    SetWebPageOpenerForTest([this](const QUrl& address) { FOpened << address.toString(); });
}

void TestKeyboardAccess::cleanup()
{
    FOpened.clear();
}

void TestKeyboardAccess::tabRunsThroughTheMainWindowTopToBottom()
{
    TAllWindows windows;
    auto* main = static_cast<TfrmMain*>(windows.Main());
    ShowActive(main);
    const QList<QWidget*> expected = {main->NewsLabel,   main->lblStatEx2, main->lblStatEx3, main->lblStatEx41,
                                      main->lblStatEx42, main->lblStatEx6, main->btnClose,   main->btnUpdate,
                                      main->btnSetup,    main->btnAccount};
    TabTo(main->NewsLabel);
    QList<QWidget*> seen{QApplication::focusWidget()};
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget();
    }
    QCOMPARE(seen, expected);
}

void TestKeyboardAccess::keysOpenLinksAsAClickDoes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
}

// The summary links report the same click a mouse gives; the news link and the registration link open
// their pages.
void TestKeyboardAccess::keysOpenLinksAsAClickDoes()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    const auto press = [&](QWidget* w) {
        TabTo(w);
        QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    };

    TAllWindows windows;
    auto* main = static_cast<TfrmMain*>(windows.Main());
    ShowActive(main);
    for (TClickLabel* link :
         {main->lblStatEx2, main->lblStatEx3, main->lblStatEx41, main->lblStatEx42, main->lblStatEx6}) {
        // Another window must not open in between, so the links are watched rather than followed.
        QObject::disconnect(link, &TClickLabel::clicked, main, nullptr);
        QSignalSpy byKey(link, &TClickLabel::clicked);
        press(link);
        QCOMPARE(byKey.count(), opens ? 1 : 0);
        QSignalSpy byMouse(link, &TClickLabel::clicked);
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(byMouse.count(), 1);
        if (opens)
            QCOMPARE(byKey.first().first().value<TClickLabel*>(), byMouse.first().first().value<TClickLabel*>());
    }

    press(main->NewsLabel);
    QCOMPARE(FOpened, opens ? QStringList{Account.News.URL} : QStringList());
    FOpened.clear();

    auto* login = static_cast<TfrmLogin*>(windows.Login());
    ShowActive(login);
    press(login->lblReg);
    QCOMPARE(FOpened, opens ? QStringList{TfrmLogin::RegistrationAddress()} : QStringList());
}

void TestKeyboardAccess::enterOnAViewLinkOpensItsWindow()
{
    TAllWindows windows;
    frmReferal->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(frmReferal, nullptr);
    auto* main = static_cast<TfrmMain*>(windows.Main());
    ShowActive(main);
    TabTo(main->lblStatEx41);
    QTest::keyClick(main->lblStatEx41, Qt::Key_Return);
    QVERIFY(frmReferal != nullptr);
    QVERIFY(frmReferal->isVisible());
}

void TestKeyboardAccess::focusedLinksShowAFrame()
{
    TAllWindows windows;
    auto* main = static_cast<TfrmMain*>(windows.Main());
    auto* login = static_cast<TfrmLogin*>(windows.Login());
    for (QWidget* link : std::initializer_list<QWidget*>{main->lblStatEx2, main->NewsLabel, login->lblReg}) {
        ShowActive(link->window());
        main->setFocus();
        login->setFocus();
        link->clearFocus();
        const QImage unfocused = link->grab().toImage();
        TabTo(link);
        const QImage focused = link->grab().toImage();
        QVERIFY2(focused != unfocused, link->metaObject()->className());
    }
}

void TestKeyboardAccess::enterPressesTheFocusedButton()
{
    TAllWindows windows;
    QTcpServer service; // hears the update request and never answers
    QVERIFY(service.listen(QHostAddress::LocalHost));
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl,
                                      QStringLiteral("http://127.0.0.1:%1/").arg(service.serverPort()));
    auto* main = static_cast<TfrmMain*>(windows.Main());
    ShowActive(main);
    TabTo(main->btnUpdate);
    QTest::keyClick(main->btnUpdate, Qt::Key_Return);
    QTRY_VERIFY(service.hasPendingConnections()); // the update request went out, as on a click

    auto* login = static_cast<TfrmLogin*>(windows.Login());
    ShowActive(login);
    TabTo(login->btnExit);
    QTest::keyClick(login->btnExit, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_VERIFY(!login->isVisible());
    QCOMPARE(login->result(), int(QDialog::Rejected));
}

// Enter in the login field does nothing, even with Connect enabled; in the password field it connects.
void TestKeyboardAccess::enterInTheEditFieldsKeepsItsRules()
{
    TAllWindows windows;
    ErrorBoxRecorder errors;
    auto* login = static_cast<TfrmLogin*>(windows.Login());
    ShowActive(login);
    login->edtLogin->setText(QStringLiteral("tester"));
    login->edtPass->setText(QStringLiteral("secret"));
    QVERIFY(login->btnConnect->isEnabled());

    TabTo(login->edtLogin);
    QTest::keyClick(login->edtLogin, Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(login->isVisible());
    QVERIFY(login->HttpCli->IsIdle());

    TabTo(login->edtPass);
    QTest::keyClick(login->edtPass, Qt::Key_Return);
    QVERIFY(!login->HttpCli->IsIdle() || !errors.Messages.isEmpty());
    QVERIFY(login->isVisible());
}

void TestKeyboardAccess::numberButtonsShowHoverAndFocus()
{
    TAllWindows windows;
    ShowActive(frmSerfing);
    QPushButton* button = frmSerfing->btn2;
    QVERIFY(button->isVisible());
    QVERIFY(button->isFlat());
    const QImage resting = button->grab().toImage();

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(button, &enter);
    QVERIFY(!button->isFlat());
    QVERIFY(button->grab().toImage() != resting);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    QVERIFY(button->isFlat());

    TabTo(button);
    QVERIFY(!button->isFlat());
    QVERIFY(button->grab().toImage() != resting);
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::keyClick(button, Qt::Key_Return);
    QTRY_COMPARE(clicked.count(), 1);
    frmSerfing->btn3->setFocus(Qt::TabFocusReason);
    QVERIFY(button->isFlat());
}

// Every control the keyboard reaches announces a name; windows announce their titles.
void TestKeyboardAccess::everyFocusableControlHasAName()
{
    TAllWindows windows;
    QStringList unnamed;
    for (QWidget* window : windows.Windows()) {
        QVERIFY(!window->windowTitle().isEmpty());
        QCOMPARE(AccessibleName(window), window->windowTitle());
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && AccessibleName(w).trimmed().isEmpty() &&
                !StandsInForANamedWidget(w))
                unnamed << window->windowTitle() + QStringLiteral(" / ") +
                               QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
        }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));

    auto* login = static_cast<TfrmLogin*>(windows.Login());
    QCOMPARE(AccessibleName(login->btnSetup), QStringLiteral("Настройка"));
    QCOMPARE(AccessibleName(login->edtLogin), QStringLiteral("Логин"));
    const auto configs = QApplication::topLevelWidgets();
    for (QWidget* w : configs) {
        if (auto* config = qobject_cast<TfrmConfig*>(w))
            QCOMPARE(AccessibleName(config->edtSecond), QStringLiteral("Интервал обновления, секунд"));
    }
    for (QPushButton* b : {frmSerfing->btn1, frmSerfing->btn5})
        QCOMPARE(AccessibleName(b), b->text());
    auto* main = static_cast<TfrmMain*>(windows.Main());
    QCOMPARE(AccessibleName(main->NewsLabel), QStringLiteral("подробнее>>>"));
}

QTEST_MAIN(TestKeyboardAccess)
#include "tst_keyboard_access.moc"
