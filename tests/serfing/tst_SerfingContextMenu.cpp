#include "platform/ShellOpen.h"
#include "serfing/SerfingBrowser.h"
#include "serfing/SerfingContextMenu.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

using namespace Qt::StringLiterals;

// The surfing browser's own short menu in Russian instead of the engine's.
class TestSerfingContextMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entries_data();
    void entries();
    void entriesDoWhatTheySay();
    void rightClickOnLinkShowsOurMenu();
};

namespace {

QStringList Texts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << action->text();
    return texts;
}

QMenu* VisibleMenu()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            return menu;
    return nullptr;
}

} // namespace

void TestSerfingContextMenu::entries_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QUrl>("link");
    QTest::addColumn<QStringList>("expected");

    const QString copy = u"Копировать"_s;
    const QString open = u"Открыть ссылку в браузере"_s;
    QTest::newRow("nothing under the pointer") << QString() << QUrl() << QStringList{};
    QTest::newRow("selection") << u"текст"_s << QUrl() << QStringList{copy};
    QTest::newRow("http link") << QString() << QUrl(u"http://127.0.0.2/a"_s) << QStringList{open};
    QTest::newRow("https link in a selection")
        << u"текст"_s << QUrl(u"https://example.org/"_s) << QStringList{copy, open};
    // Only web pages go to the user's browser.
    QTest::newRow("javascript link") << QString() << QUrl(u"javascript:alert(1)"_s) << QStringList{};
    QTest::newRow("file link") << QString() << QUrl(u"file:///etc/passwd"_s) << QStringList{};
    QTest::newRow("mail link") << u"x"_s << QUrl(u"mailto:a@b.c"_s) << QStringList{copy};
}

void TestSerfingContextMenu::entries()
{
    QFETCH(QString, selection);
    QFETCH(QUrl, link);
    QFETCH(QStringList, expected);

    QMenu menu;
    QCOMPARE(FillSerfingContextMenu(menu, {selection, link}, [] {}), !expected.isEmpty());
    QCOMPARE(Texts(menu), expected);
}

void TestSerfingContextMenu::entriesDoWhatTheySay()
{
    QList<QUrl> opened;
    SetWebPageOpenerForTest([&opened](const QUrl& url) { opened << url; });
    int copies = 0;
    QMenu menu;
    QVERIFY(FillSerfingContextMenu(menu, {u"текст"_s, QUrl(u"http://127.0.0.2/site?a=1"_s)}, [&copies] { ++copies; }));
    menu.actions().at(0)->trigger();
    QCOMPARE(copies, 1);
    QVERIFY(opened.isEmpty());
    menu.actions().at(1)->trigger();
    QCOMPARE(opened, QList<QUrl>{QUrl(u"http://127.0.0.2/site?a=1"_s)});
    QCOMPARE(copies, 1);
    SetWebPageOpenerForTest({});
}

void TestSerfingContextMenu::rightClickOnLinkShowsOurMenu()
{
    TSerfingBrowser browser;
    browser.resize(400, 300);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QSignalSpy loaded(browser.page(), &QWebEnginePage::loadFinished);
    browser.ShowDocument(QByteArray("<html><body style='margin:0'><a href='http://127.0.0.2/next' "
                                    "style='display:block;width:100%;height:300px'>link</a></body></html>"));
    QVERIFY(loaded.wait(30000));

    QWidget* target = browser.focusProxy() ? browser.focusProxy() : &browser;
    const QPoint centre = target->rect().center();
    QMenu* menu = nullptr;
    // The engine may need a moment after loading before it answers clicks.
    for (int attempt = 0; attempt < 10; ++attempt) {
        QTest::mousePress(target, Qt::RightButton, {}, centre);
        QTest::mouseRelease(target, Qt::RightButton, {}, centre);
        if (QTest::qWaitFor([&menu] { return (menu = VisibleMenu()) != nullptr; }, 1000))
            break;
    }
    QVERIFY2(menu, "no menu appeared");
    QCOMPARE(Texts(*menu), QStringList{u"Открыть ссылку в браузере"_s});
    menu->close();
}

QTEST_MAIN(TestSerfingContextMenu)
#include "tst_SerfingContextMenu.moc"
