#include "GlobalRecords.h"
#include "TestSupport.h"

#include "mainwindow/uMain.h"
#include "platform/BuildConfig.h"
#include "protocol/uDispatch.h"
#include "protocol/uTypes.h"
#include "settings/uSetup.h"

#include "mainwindow/TrayWatch.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The tray on desktops that show StatusNotifierItems (KDE Plasma, GNOME with the AppIndicator
// extension): the main window's tray icon as such a desktop sees it over the session bus. The desktop
// is tests/desktop/fake_desktop.py on a private bus; run through tests/desktop/private_desktop.py.
class TestTraySni : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void itemRegistersWithTitleAndIcon();
    void lookingForTheTrayOpensNoConnection();
    void itsMenuHoldsTheTrayMenu();
    void activatingItShowsTheHiddenWindow();
    void aNoticeBecomesADesktopNotification();

private:
    QJsonObject WaitForEvent(const QString& name, int timeoutMs = 20000);
    void Send(const char* command);

    QTemporaryDir FDir;
    std::unique_ptr<TSetup> FSetup;
    std::unique_ptr<ErrorBoxRecorder> FErrors;
    std::unique_ptr<TfrmMain> FWindow;
    QProcess FDesktop;
    QByteArray FPending;
    QList<QJsonObject> FEvents;
    QJsonObject FItem;
};

namespace {

quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// The tray menu as a desktop would show it: labels, "-" for a separator, submenus nested.
QJsonArray MenuOf(const QMenu* menu)
{
    QJsonArray entries;
    for (const QAction* action : menu->actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            entries.append(QStringLiteral("-"));
        } else if (action->menu()) {
            entries.append(QJsonObject{{action->text(), MenuOf(action->menu())}});
        } else {
            entries.append(action->text());
        }
    }
    return entries;
}

// The same form from a dbusmenu layout (com.canonical.dbusmenu GetLayout), mnemonics undone.
QJsonArray MenuOf(const QJsonObject& node)
{
    QJsonArray entries;
    for (const QJsonValue child : node.value(QStringLiteral("children")).toArray()) {
        const QJsonObject item = child.toObject();
        if (item.value(QStringLiteral("visible")) == QJsonValue(false))
            continue;
        const QString label =
            item.value(QStringLiteral("label")).toString().replace(QStringLiteral("__"), QStringLiteral("&"));
        if (item.value(QStringLiteral("type")).toString() == QLatin1String("separator")) {
            entries.append(QStringLiteral("-"));
        } else if (!item.value(QStringLiteral("children")).toArray().isEmpty()) {
            entries.append(QJsonObject{{label, MenuOf(item)}});
        } else {
            entries.append(label);
        }
    }
    return entries;
}

// The entry of the layout labelled `label`, searched through the submenus.
QJsonObject MenuEntry(const QJsonObject& node, const QString& label)
{
    for (const QJsonValue child : node.value(QStringLiteral("children")).toArray()) {
        const QJsonObject item = child.toObject();
        if (item.value(QStringLiteral("label")).toString() == label)
            return item;
        const QJsonObject inner = MenuEntry(item, label);
        if (!inner.isEmpty())
            return inner;
    }
    return {};
}

// The bus numbers connections in the order they come (":1.7", ":1.8", ...): a connection of our own
// tells how many were opened before it.
int NextConnectionNumber()
{
    static int probes = 0;
    const QString name = QStringLiteral("orbisto-count-%1").arg(++probes);
    int number = -1;
    {
        const QDBusConnection probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        number = probe.baseService().section(u'.', 1).toInt();
    }
    QDBusConnection::disconnectFromBus(name);
    return number;
}

} // namespace

QJsonObject TestTraySni::WaitForEvent(const QString& name, int timeoutMs)
{
    QJsonObject found;
    const bool ended = QTest::qWaitFor(
        [&] {
            FPending += FDesktop.readAllStandardOutput();
            int end;
            while ((end = FPending.indexOf('\n')) >= 0) {
                FEvents.append(QJsonDocument::fromJson(FPending.left(end)).object());
                FPending.remove(0, end + 1);
            }
            for (qsizetype i = 0; i < FEvents.size(); ++i) {
                const QString event = FEvents.at(i).value(QStringLiteral("event")).toString();
                if (event == name || event == QLatin1String("error")) {
                    found = FEvents.takeAt(i);
                    return true;
                }
            }
            return FDesktop.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!ended)
        qWarning() << "no" << name << "from the desktop";
    if (found.value(QStringLiteral("event")).toString() == QLatin1String("error"))
        qWarning() << "the desktop reported" << found;
    return found;
}

void TestTraySni::Send(const char* command)
{
    FDesktop.write(QByteArray(command) + '\n');
}

void TestTraySni::initTestCase()
{
    const QString python = qEnvironmentVariable("ORBISTO_DESKTOP_PYTHON");
    if (python.isEmpty() || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private desktop: run through tests/desktop/private_desktop.py");
    QVERIFY(FDir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("config"))));

    // The desktop is up before the first tray icon: Qt decides once whether to use the D-Bus tray.
    FDesktop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FDesktop.start(python, {QStringLiteral(FAKE_DESKTOP)});
    QVERIFY2(!WaitForEvent(QStringLiteral("ready")).isEmpty(), "the test's desktop did not start");

    FSetup = std::make_unique<TSetup>(FDir.filePath(QStringLiteral("config.ini")));
    Setup = FSetup.get();
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl,
                                      QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()));
    ClearGlobalRecords();
    Account.info.Login = QStringLiteral("tester");
    Setup->SetShowBaloon(true);
    FErrors = std::make_unique<ErrorBoxRecorder>();
    // What the entry sequence sets before the main window exists.
    QCoreApplication::setApplicationName(QStringLiteral("Orbisto"));
    FWindow = std::make_unique<TfrmMain>();
    FWindow->show();
}

void TestTraySni::cleanupTestCase()
{
    FWindow.reset();
    FErrors.reset();
    Setup = nullptr;
    FSetup.reset();
    BuildConfig::ResetBuildValuesForTest();
    if (FDesktop.state() != QProcess::NotRunning) {
        FDesktop.closeWriteChannel();
        if (!FDesktop.waitForFinished(5000))
            FDesktop.kill();
    }
}

void TestTraySni::itemRegistersWithTitleAndIcon()
{
    const QJsonObject registered = WaitForEvent(QStringLiteral("registered"));
    QCOMPARE(registered.value(QStringLiteral("event")).toString(), QStringLiteral("registered"));
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());

    Send("inspect");
    FItem = WaitForEvent(QStringLiteral("item"));
    QCOMPARE(FItem.value(QStringLiteral("event")).toString(), QStringLiteral("item"));
    QCOMPARE(FItem.value(QStringLiteral("Title")).toString(), QStringLiteral("Orbisto"));
    // ToolTip: (icon name, icon pixmaps, title, text); the title is what the pointer shows: the name and
    // the balance.
    const QString tip = FItem.value(QStringLiteral("ToolTip")).toArray().at(2).toString();
    QCOMPARE(tip, FWindow->TrayIcon->toolTip());
    QVERIFY(tip.startsWith(QStringLiteral("Orbisto\nБаланс: ")));

    // The icon comes as pixmaps (width, height, ARGB bytes) or, for some hosts, as a file name.
    const QJsonArray pixmaps = FItem.value(QStringLiteral("IconPixmap")).toArray();
    const QString iconName = FItem.value(QStringLiteral("IconName")).toString();
    QVERIFY2(!pixmaps.isEmpty() || QFile::exists(iconName), "the item carries no icon");
    for (const QJsonValue p : pixmaps) {
        const QJsonArray pixmap = p.toArray();
        const int width = pixmap.at(0).toInt(), height = pixmap.at(1).toInt();
        QVERIFY(width >= 16 && height >= 16);
        QCOMPARE(pixmap.at(2).toInt(), width * height * 4);
    }
}

// While the window is hidden the tray is looked up every few seconds, all day: the looks must not
// open a connection each.
void TestTraySni::lookingForTheTrayOpensNoConnection()
{
    TTrayWatch* watch = FWindow->TrayWatch();
    watch->Recheck();
    const int before = NextConnectionNumber();
    for (int i = 0; i < 5; ++i)
        watch->Recheck();
    QVERIFY(watch->Available());
    QCOMPARE(NextConnectionNumber(), before + 1); // only the count's own
}

void TestTraySni::itsMenuHoldsTheTrayMenu()
{
    if (FItem.isEmpty())
        QSKIP("no item to look at (see the failure above)");
    const QJsonObject layout = FItem.value(QStringLiteral("menu")).toObject();
    QCOMPARE(MenuOf(layout), MenuOf(FWindow->PopupActionBar));
    // The same entries a user sees in the tray menu elsewhere, submenu and last separator included.
    const QJsonArray entries = MenuOf(layout);
    QCOMPARE(entries.size(), 14);
    QCOMPARE(entries.at(0).toString(), QStringLiteral("Показать окно"));
    QCOMPARE(entries.at(1).toString(), QStringLiteral("Серфинг"));
    QCOMPARE(entries.at(2).toString(), QStringLiteral("Автосерфинг"));
    QCOMPARE(entries.at(4).toString(), QStringLiteral("Информация "));
    QCOMPARE(entries.at(7).toObject().value(QStringLiteral("Дополнительно")).toArray(),
             (QJsonArray{QStringLiteral("Чат"), QStringLiteral("Форум")}));
    QCOMPARE(entries.at(12).toString(), QStringLiteral("-"));
    QCOMPARE(entries.at(13).toString(), QStringLiteral("Выход"));
    // The autostart entry carries a check mark that the desktop can draw.
    const QJsonObject autorun = MenuEntry(layout, FWindow->actAutorun->text());
    QCOMPARE(autorun.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
}

void TestTraySni::activatingItShowsTheHiddenWindow()
{
    FWindow->HideToTray();
    QTRY_VERIFY(!FWindow->isVisible());
    Send("activate");
    QCOMPARE(WaitForEvent(QStringLiteral("activated")).value(QStringLiteral("event")).toString(),
             QStringLiteral("activated"));
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->isVisible(), 10000);
    QVERIFY(!FWindow->isMinimized());
}

void TestTraySni::aNoticeBecomesADesktopNotification()
{
    const TNoticeFlags flags = nfNewPaidMail | nfNewSerfing;
    QSignalSpy balloons(FWindow.get(), &TfrmMain::balloonShown);
    SendToMainForm(WM_INFO, flags, rkUpdate);
    const QJsonObject notice = WaitForEvent(QStringLiteral("notify"));
    QCOMPARE(notice.value(QStringLiteral("event")).toString(), QStringLiteral("notify"));
    QCOMPARE(notice.value(QStringLiteral("summary")).toString(), QStringLiteral("Обновление:"));
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(notice.value(QStringLiteral("body")).toString(), balloons.at(0).at(1).toString());
    QVERIFY(notice.value(QStringLiteral("body")).toString().contains(QStringLiteral("оплачиваемое письмо")));
}

QTEST_MAIN(TestTraySni)
#include "tst_tray_sni.moc"
