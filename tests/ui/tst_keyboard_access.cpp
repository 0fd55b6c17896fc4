// Links, buttons and fields of the windows from the keyboard alone, and the names a screen reader
// announces for them.
#include "SetupFixture.h"
#include "TestSupport.h"
#include "WindowProbe.h"
#include "app/DialogKit.h"
#include "app/uConfig.h"
#include "app/uLogin.h"
#include "mainwindow/ClickLabelAccessible.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNewsLabel.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "platform/ShellOpen.h"
#include "referal/uGrid.h"
#include "referal/uReferal.h"
#include "referal/uReferalBirg.h"
#include "referal/uStatBirg.h"
#include "serfing/uSerfing.h"
#include "settings/uSetup.h"
#include "ui/uBannerImage.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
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
    void theThemeInUseIsTheOneAskedFor();
    void everyButtonPressesOncePerKey_data();
    void everyButtonPressesOncePerKey();
    void bannerAndLogoWorkFromTheKeyboard();
    void escapeClosesTheListWindows_data();
    void escapeClosesTheListWindows();
    void gridsSortFromTheKeyboard();
    void columnsThatFitBringNoHorizontalScrollBar();
    void aRememberedLoginFocusesThePassword_data();
    void aRememberedLoginFocusesThePassword();
    void screenReaderSeesLinksFramesAndNamedValues();
    void enterInTheEditFieldsKeepsItsRules();
    void numberButtonsShowHoverAndFocus();
    void everyFocusableControlHasAName();
    void statisticsButtonFollowsUpdateAndOpensTheWindow();
    void closeQuestionKeepsWorkingUnlessChosen();
    void returnOnSavePasswordSignsIn_data();
    void returnOnSavePasswordSignsIn();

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
    InstallClickLabelAccessibility(); // as the program does at start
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
    const QList<QWidget*> expected = {main->imgLogo,     main->NewsLabel,   main->lblStatEx2, main->lblStatEx3,
                                      main->lblStatEx41, main->lblStatEx42, main->lblStatEx6, main->btnClose,
                                      main->btnUpdate,   main->btnSetup,    main->btnAccount, main->imgBanner};
    TabTo(main->imgLogo);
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

// The runs under a platform theme are told which one they stand for; a theme that failed to load would
// leave them testing the plain one unnoticed. Its plugin must be there, and GTK's is also told by what
// it changes: a plain button, with none of our handling, clicks on Return.
void TestKeyboardAccess::theThemeInUseIsTheOneAskedFor()
{
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORMTHEME");
    if (asked.isEmpty())
        QSKIP("no platform theme asked for");
    const QHash<QString, QString> plugins = {
        {QStringLiteral("gtk3"), QStringLiteral("libqgtk3.so")},
        {QStringLiteral("qt6ct"), QStringLiteral("libqt6ct.so")},
        {QStringLiteral("xdgdesktopportal"), QStringLiteral("libqxdgdesktopportal.so")}};
    const QDir folder(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes"));
    QVERIFY2(folder.exists(plugins.value(asked, asked)),
             qPrintable(QStringLiteral("the %1 platform theme is not installed (scripts/install-deps)").arg(asked)));
    if (asked != QLatin1String("gtk3"))
        return;
    QWidget window;
    auto* plain = new QPushButton(QStringLiteral("кнопка"), &window);
    ShowActive(&window);
    TabTo(plain);
    QSignalSpy clicked(plain, &QPushButton::clicked);
    QTest::keyClick(plain, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
}

void TestKeyboardAccess::everyButtonPressesOncePerKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

// Every button Tab reaches, in every window, clicks exactly once per key press, whatever the platform
// theme makes of the key's release.
void TestKeyboardAccess::everyButtonPressesOncePerKey()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    TAllWindows windows;
    QStringList wrong;
    for (QWidget* window : windows.Windows()) {
        ShowActive(window);
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button))
                continue;
            if (!(button->focusPolicy() & Qt::TabFocus) || !button->isVisibleTo(window) || !button->isEnabled())
                continue;
            QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr); // nothing may open
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            TabTo(button);
            QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QTest::qWait(250); // past the pressed look of a click made from the keyboard
            if (clicked.count() != 1)
                wrong << QStringLiteral("%1 / %2: %3 clicks")
                             .arg(window->windowTitle(),
                                  button->text().isEmpty() ? button->accessibleName() : button->text())
                             .arg(clicked.count());
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

void TestKeyboardAccess::bannerAndLogoWorkFromTheKeyboard()
{
    TAllWindows windows;
    auto* main = static_cast<TfrmMain*>(windows.Main());
    ShowActive(main);
    Account.banner.URL = QStringLiteral("http://127.0.0.2:8081/banner");
    const QImage unfocused = main->imgBanner->grab().toImage();
    TabTo(main->imgBanner);
    QVERIFY(main->imgBanner->grab().toImage() != unfocused); // the focus shows
    QTest::keyClick(main->imgBanner, Qt::Key_Return);
    QTest::keyClick(main->imgBanner, Qt::Key_Space);
    QCOMPARE(FOpened, (QStringList{Account.banner.URL, Account.banner.URL}));
    FOpened.clear();
    TabTo(main->imgLogo);
    QTest::keyClick(main->imgLogo, Qt::Key_Return);
    QCOMPARE(FOpened, QStringList{BuildConfig::ServiceBaseAddress()});
}

void TestKeyboardAccess::escapeClosesTheListWindows_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("Рефералы") << 0;
    QTest::newRow("Биржа рефералов") << 1;
    QTest::newRow("Статистика биржи кредитов") << 2;
}

// From the grid and from a date field alike.
void TestKeyboardAccess::escapeClosesTheListWindows()
{
    QFETCH(int, which);
    TAllWindows windows;
    const std::array<QWidget*, 3> lists = {frmReferal, frmReferalBirg, frmStatBirg};
    const QPointer<QWidget> window = lists[std::size_t(which)];
    ShowActive(window);
    QWidget* inside = which == 0 ? static_cast<QWidget*>(frmReferal->vtReferal)
                                 : static_cast<QWidget*>(static_cast<TExchangeForm*>(window.data())->MinDateTime);
    TabTo(inside);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(window.isNull()); // closed and freed, as by its close box
}

// The menu key (or Shift+F10) on a grid offers every column in both orders; the chosen order sorts and
// shows its arrow, on every grid.
void TestKeyboardAccess::gridsSortFromTheKeyboard()
{
    TAllWindows windows;
    for (TGrid* grid : {frmReferal->vtReferal, frmReferalBirg->vtReferalBirg, frmStatBirg->vtStatlBirg}) {
        ShowActive(grid->window());
        TabTo(grid);
        QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
        QCOMPARE(menu->actions().size(), 2 * grid->model()->columnCount());
        // The fourth entry: the second column, descending.
        QAction* wanted = menu->actions().at(3);
        for (int i = 0; i < 8 && menu->activeAction() != wanted; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction(), wanted);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(grid->SortColumn(), 1);
        QCOMPARE(grid->SortDirection(), Qt::DescendingOrder);
        QVERIFY(grid->header()->isSortIndicatorShown());
        QCOMPARE(grid->header()->sortIndicatorSection(), 1);
        QCOMPARE(grid->header()->sortIndicatorOrder(), Qt::DescendingOrder);

        // The menu key itself arrives as a context menu event; the menu then marks the order in effect.
        QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
        QApplication::sendEvent(grid->viewport(), &byKey);
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
        QVERIFY(menu->actions().at(3)->isChecked());
        menu->close();
    }
}

// At their designed sizes, with more rows than fit, the history grids need no sideways scrolling, and
// no column gets narrower than its caption and texts to get there; given room, columns are as designed.
void TestKeyboardAccess::columnsThatFitBringNoHorizontalScrollBar()
{
    TAllWindows windows;
    ReferalBirgList = TInterface6(60);
    StatBirgList = TInterface7(60);
    frmReferalBirg->vtReferalBirg->Fill(false);
    frmStatBirg->vtStatlBirg->Fill(false);
    const std::array<std::pair<QWidget*, QSize>, 2> designed = {
        {{frmReferalBirg, QSize(603, 464)}, {frmStatBirg, QSize(696, 464)}}};
    for (const auto& [window, size] : designed) {
        auto* grid = window->findChild<TGrid*>();
        ShowActive(window);
        window->resize(1200, size.height());
        QTRY_VERIFY(grid->viewport()->width() > 1000);
        QList<int> roomy;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            roomy << grid->header()->sectionSize(c);
        if (window == frmStatBirg)
            QCOMPARE(roomy[1], 200); // "Действие" as designed

        window->resize(size);
        QTRY_VERIFY(grid->verticalScrollBar()->isVisible());
        QTest::qWait(50);
        QVERIFY2(!grid->horizontalScrollBar()->isVisible(), qPrintable(window->windowTitle()));
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            const int width = grid->header()->sectionSize(c);
            QVERIFY2(width == roomy[c] || width >= grid->header()->sectionSizeHint(c),
                     qPrintable(window->windowTitle() + QStringLiteral(" column %1").arg(c)));
        }

        // A column the user sized keeps its width as the window is resized.
        grid->header()->resizeSection(0, 150);
        window->resize(size + QSize(300, 0));
        QTRY_VERIFY(grid->viewport()->width() > size.width());
        window->resize(size);
        QTest::qWait(50);
        QCOMPARE(grid->header()->sectionSize(0), 150);
    }
}

void TestKeyboardAccess::aRememberedLoginFocusesThePassword_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("savePass");
    QTest::newRow("first start") << QString() << false;
    QTest::newRow("login remembered") << QStringLiteral("tester") << false;
    QTest::newRow("login and password remembered") << QStringLiteral("tester") << true;
}

void TestKeyboardAccess::aRememberedLoginFocusesThePassword()
{
    QFETCH(QString, login);
    QFETCH(bool, savePass);
    TAllWindows windows;
    Setup->SetLogin(login);
    Setup->SetSavePass(savePass);
    TfrmLogin dialog;
    ShowActive(&dialog);
    QCOMPARE(QApplication::focusWidget(), login.isEmpty() ? dialog.edtLogin : dialog.edtPass);
    if (savePass) {
        // Typing replaces the saved password's stand-in rather than adding to it.
        QTest::keyClicks(dialog.edtPass, QStringLiteral("new"));
        QCOMPARE(dialog.edtPass->text(), QStringLiteral("new"));
    }
}

namespace {

QAccessibleInterface* Iface(QObject* o)
{
    return QAccessible::queryAccessibleInterface(o);
}

// A word with Latin and Cyrillic letters in it reads as nonsense to a Russian voice.
bool MixesScripts(const QString& text)
{
    static const QRegularExpression mixed(QStringLiteral("\\b(?=\\w*[A-Za-z])(?=\\w*[А-Яа-яЁё])\\w+\\b"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return mixed.match(text).hasMatch();
}

} // namespace

// What a screen reader is given: links it can press, each told apart by its line; named values;
// windows presented as such; names a Russian voice can read.
void TestKeyboardAccess::screenReaderSeesLinksFramesAndNamedValues()
{
    TAllWindows windows;
    auto* main = static_cast<TfrmMain*>(windows.Main());
    auto* login = static_cast<TfrmLogin*>(windows.Login());

    const QList<QWidget*> links = {main->imgLogo,    main->NewsLabel,   main->lblStatEx2,
                                   main->lblStatEx3, main->lblStatEx41, main->lblStatEx42,
                                   main->lblStatEx6, main->imgBanner,   login->lblReg};
    QMap<QString, QStringList> descriptionsByName;
    for (QWidget* link : links) {
        QAccessibleInterface* iface = Iface(link);
        QCOMPARE(iface->role(), QAccessible::Link);
        QVERIFY(!iface->text(QAccessible::Name).isEmpty());
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        descriptionsByName[iface->text(QAccessible::Name)] << iface->text(QAccessible::Description);
    }
    for (auto it = descriptionsByName.cbegin(); it != descriptionsByName.cend(); ++it) {
        if (it.value().size() < 2)
            continue;
        QStringList distinct = it.value();
        distinct.removeDuplicates();
        QVERIFY2(distinct.size() == it.value().size() && !distinct.contains(QString()), qPrintable(it.key()));
    }
    QCOMPARE(Iface(main->lblStatEx3)->text(QAccessible::Description), main->lblStat[2]->text());

    // The press does what a click does.
    Account.News.URL = QStringLiteral("http://127.0.0.2:8081/news");
    Iface(main->NewsLabel)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    Iface(login->lblReg)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(FOpened, (QStringList{Account.News.URL, TfrmLogin::RegistrationAddress()}));

    QCOMPARE(Iface(main->lblBalans)->text(QAccessible::Name), QStringLiteral("Баланс: ") + main->lblBalans->text());
    QCOMPARE(Iface(main->lblCredits)->text(QAccessible::Name), QStringLiteral("Кредиты: ") + main->lblCredits->text());
    QCOMPARE(Iface(main->lblRating)->text(QAccessible::Name), QStringLiteral("Рейтинг: ") + main->lblRating->text());
    for (QLabel* line : main->lblStat)
        QCOMPARE(Iface(line)->text(QAccessible::Name), line->text());
    QCOMPARE(Iface(main->btnUpdate)->text(QAccessible::Name), QStringLiteral("Обновить"));
    QCOMPARE(main->btnUpdate->text(), QStringLiteral("Oбновить")); // the caption as designed

    for (QWidget* window : std::initializer_list<QWidget*>{main, frmReferal, frmReferalBirg, frmStatBirg}) {
        QCOMPARE(Iface(window)->role(), QAccessible::Window);
        QCOMPARE(Iface(window)->text(QAccessible::Name), window->windowTitle());
    }
    QCOMPARE(Iface(login)->role(), QAccessible::Dialog); // dialogs keep what Qt makes of them

    QStringList mixed;
    for (QWidget* window : windows.Windows()) {
        QList<QWidget*> all = window->findChildren<QWidget*>();
        all << window;
        for (QWidget* w : std::as_const(all)) {
            QAccessibleInterface* iface = Iface(w);
            if (!iface || !w->isVisibleTo(window))
                continue;
            for (const QString& text : {iface->text(QAccessible::Name), iface->text(QAccessible::Description)})
                if (MixesScripts(text))
                    mixed << text;
        }
    }
    QVERIFY2(mixed.isEmpty(), qPrintable(mixed.join(u'\n')));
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

void TestKeyboardAccess::statisticsButtonFollowsUpdateAndOpensTheWindow()
{
    TAllWindows windows;
    auto* main = static_cast<TfrmMain*>(windows.Main());
    int opened = 0;
    main->SetStatisticsWindow([&opened] { ++opened; });
    ShowActive(main);
    TabTo(main->btnUpdate);
    QTest::keyClick(main->btnUpdate, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), main->btnStatistics);
    QCOMPARE(AccessibleName(main->btnStatistics), QStringLiteral("Заработок и визиты"));
    QTest::keyClick(main->btnStatistics, Qt::Key_Return);
    QTRY_COMPARE(opened, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), main->btnSetup);
}

namespace {

// The question the main window shows over itself, once it is on screen.
QMessageBox* OpenQuestion(QWidget* window)
{
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QMessageBox* b : window->findChildren<QMessageBox*>())
                if (b->isVisible())
                    box = b;
            return box != nullptr;
        },
        5000);
    return box;
}

} // namespace

// [X] with the surfing windows open: Enter and Escape keep the program running; only the other button,
// reached with Tab, closes it.
void TestKeyboardAccess::closeQuestionKeepsWorkingUnlessChosen()
{
    TAllWindows windows;
    auto* main = static_cast<TfrmMain*>(windows.Main());
    ShowActive(main);
    QVERIFY(frmSerfing && frmAutoSerfing);

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        main->close();
        QMessageBox* box = OpenQuestion(main);
        QVERIFY(box);
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Продолжить работу"));
        QCOMPARE(AccessibleName(box->defaultButton()), QStringLiteral("Продолжить работу"));
        QTest::keyClick(box, key);
        QTRY_VERIFY(!box->isVisible());
        QTest::qWait(20);
        QVERIFY(main->isVisible());
    }

    main->close();
    QMessageBox* box = OpenQuestion(main);
    QVERIFY(box);
    QAbstractButton* close = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("Закрыть программу"))
            close = b;
    QVERIFY(close);
    box->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(box));
    for (int i = 0; i < 3 && QApplication::focusWidget() != close; ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Space);
    QTRY_VERIFY(!main->isVisible());
}

void TestKeyboardAccess::returnOnSavePasswordSignsIn_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("requestSent");
    QTest::newRow("login and password given") << QStringLiteral("secret") << true;
    QTest::newRow("no password: nothing to sign in with") << QString() << false;
}

// Return on "Сохранить пароль" signs in as it does in the password field; it never ticks the box.
void TestKeyboardAccess::returnOnSavePasswordSignsIn()
{
    QFETCH(QString, password);
    QFETCH(bool, requestSent);
    TAllWindows windows;
    QTcpServer service; // hears the sign-in and never answers
    QVERIFY(service.listen(QHostAddress::LocalHost));
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::LoginBaseUrl,
                                      QStringLiteral("http://127.0.0.1:%1/").arg(service.serverPort()));
    Setup->SetLogin(QStringLiteral("tester"));
    Setup->SetSavePass(false);
    TfrmLogin dialog;
    ShowActive(&dialog);
    dialog.edtPass->setText(password);
    TabTo(dialog.chkSavePass);
    const bool ticked = dialog.chkSavePass->isChecked();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(dialog.chkSavePass, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(dialog.chkSavePass->isChecked(), ticked);
    if (requestSent) {
        QTRY_VERIFY(service.hasPendingConnections());
        QVERIFY(!dialog.btnConnect->isEnabled()); // waiting for the reply: the second key sent nothing more
    } else {
        QTest::qWait(100);
        QVERIFY(!service.hasPendingConnections());
    }
}

QTEST_MAIN(TestKeyboardAccess)
#include "tst_keyboard_access.moc"
