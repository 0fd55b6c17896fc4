/*
 * Checks the accessibility interface that InstallClickLabelAccessibility gives TClickLabel. The
 * label reports the Link role and its text as its name, and it offers a press action that emits
 * clicked with the label as the argument, while an ordinary QLabel keeps the StaticText role. The
 * press has no effect while the label is hidden or disabled.
 */
#include "mainwindow/ClickLabelAccessible.h"
#include "mainwindow/uMain.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

// The clickable labels as assistive technology sees them: named links that a press activates.
class TestClickLabelAccessible : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Installed once, before the first interface of any label is queried.
    void initTestCase() { InstallClickLabelAccessibility(); }
    void linkIsNamedAndPressable();
    void hiddenOrDisabledLinkIsNotFollowed_data();
    void hiddenOrDisabledLinkIsNotFollowed();
};

void TestClickLabelAccessible::linkIsNamedAndPressable()
{
    QWidget window;
    auto* link = new TClickLabel(&window);
    link->setText(QStringLiteral("[посмотреть]"));
    window.show();
    // Shown and exposed first, since the second test shows that a press on a hidden label is
    // refused.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(link);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Link);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("[посмотреть]"));
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    QSignalSpy clicked(link, &TClickLabel::clicked);
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The count is read straight after doAction, so clicked has to be emitted synchronously by the
    // press.
    QCOMPARE(clicked.size(), 1);
    // The spy holds the argument as a QVariant; value<TClickLabel*> recovers the pointer to
    // compare with the label.
    QCOMPARE(clicked.at(0).at(0).value<TClickLabel*>(), link);
    // Plain labels keep their usual interface.
    auto* plain = new QLabel(QStringLiteral("text"), &window);
    QCOMPARE(QAccessible::queryAccessibleInterface(plain)->role(), QAccessible::StaticText);
}

void TestClickLabelAccessible::hiddenOrDisabledLinkIsNotFollowed_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("disabled");
    QTest::newRow("hidden") << true << false;
    QTest::newRow("disabled") << false << true;
}

void TestClickLabelAccessible::hiddenOrDisabledLinkIsNotFollowed()
{
    QFETCH(bool, hidden);
    QFETCH(bool, disabled);
    QWidget window;
    auto* link = new TClickLabel(&window);
    link->setText(QStringLiteral("[статистика]"));
    window.show();
    // The state is changed after show, so the refusal depends on the label's current state rather
    // than on how it was created.
    link->setHidden(hidden);
    link->setDisabled(disabled);
    QSignalSpy clicked(link, &TClickLabel::clicked);
    // Each row changes only one of the two states, so either check alone must be enough to block
    // the press.
    QAccessible::queryAccessibleInterface(link)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.size(), 0);
}

QTEST_MAIN(TestClickLabelAccessible)
#include "tst_clicklabel_accessible.moc"
