// The pieces that keep windows working while nobody is at the desk: the backoff of an unreachable
// service, the sleep watch of a countdown, and error boxes that never hold the work.
#include "TestSupport.h"

#include "common/ErrorBox.h"
#include "platform/SleepClock.h"
#include "protocol/ServiceBackoff.h"
#include "protocol/uLoadInterfaces.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

class TestUnattended : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backoffGrowsToItsCeilingAndResets_data();
    void backoffGrowsToItsCeilingAndResets();
    void backoffLeavesTheServiceAloneUntilItsWaitIsOver();
    void sleepWatchTellsOnlyRealSleep();
    void refusedReplyReturnsWhileItsBoxIsOpen();
    void gateOutlivesItsSource();
    void cleanup();
};

void TestUnattended::cleanup()
{
    SetErrorBoxWindow({});
    SetTimeAsleepForTest({});
}

void TestUnattended::backoffGrowsToItsCeilingAndResets_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("ceiling");
    QTest::addColumn<QList<int>>("waits"); // after each failure in a row

    QTest::newRow("a minute up to five") << 60 << 300 << QList<int>{60, 120, 240, 300, 300, 300};
    QTest::newRow("ceiling equal to the first wait") << 60 << 60 << QList<int>{60, 60, 60};
    QTest::newRow("ceiling below the first wait") << 60 << 10 << QList<int>{60, 60};
    QTest::newRow("zero first wait counts as one second") << 0 << 5 << QList<int>{1, 2, 4, 5, 5};
}

void TestUnattended::backoffGrowsToItsCeilingAndResets()
{
    QFETCH(int, first);
    QFETCH(int, ceiling);
    QFETCH(QList<int>, waits);
    TServiceBackoff backoff{std::chrono::seconds(first), std::chrono::seconds(ceiling)};
    const int ordinary = int(backoff.Wait().count());
    QCOMPARE(ordinary, waits.first());
    QList<int> seen;
    for (qsizetype i = 0; i < waits.size(); ++i) {
        backoff.Failed();
        seen.append(int(backoff.Wait().count()));
    }
    QCOMPARE(seen, waits);
    // Hours of failures never overflow the count.
    for (int i = 0; i < 100000; ++i)
        backoff.Failed();
    QCOMPARE(int(backoff.Wait().count()), waits.last());
    backoff.Succeeded();
    QCOMPARE(backoff.Failures(), 0);
    QCOMPARE(int(backoff.Wait().count()), ordinary);
    QVERIFY(backoff.Due());
}

void TestUnattended::backoffLeavesTheServiceAloneUntilItsWaitIsOver()
{
    TServiceBackoff backoff{1s, 2s};
    QVERIFY(backoff.Due());
    backoff.Failed();
    QVERIFY(!backoff.Due());
    QVERIFY(QTest::qWaitFor([&] { return backoff.Due(); }, 5000));
    backoff.Failed(); // a second failure: now two seconds
    QVERIFY(!backoff.Due());
    backoff.Succeeded();
    QVERIFY(backoff.Due());
}

void TestUnattended::sleepWatchTellsOnlyRealSleep()
{
    std::chrono::milliseconds asleep = 5000ms; // slept before the watch started: not counted
    SetTimeAsleepForTest([&] { return asleep; });
    TSleepWatch watch;
    watch.Start();
    QCOMPARE(watch.SleptSinceLastCheck(), 0ms);
    asleep += 300ms; // a clock's jitter is no sleep
    QCOMPARE(watch.SleptSinceLastCheck(), 0ms);
    asleep += 3600s;
    QCOMPARE(watch.SleptSinceLastCheck(), 3600s);
    QCOMPARE(watch.SleptSinceLastCheck(), 0ms); // told once

    // The system's own figure never goes backwards and never jumps while the test runs awake.
    SetTimeAsleepForTest({});
    const auto before = TimeAsleep();
    QTest::qWait(50);
    const auto after = TimeAsleep();
    QVERIFY(after >= before);
    QVERIFY2(after - before < 1000ms, qPrintable(QString::number((after - before).count())));
}

// The box of a refused reply is shown, but the parser returns while it is still open; while it is
// open, the same source's further failures are logged, not stacked. Once closed, the next one shows.
void TestUnattended::refusedReplyReturnsWhileItsBoxIsOpen()
{
    QStringList shown;
    std::vector<TErrorBoxClosed> open;
    SetErrorBoxWindow([&](const QString& text, TErrorBoxClosed closed) {
        shown.append(text);
        open.push_back(std::move(closed));
    });
    TErrorBoxGate gate;
    const QByteArray broken("<html><body>500 Internal Server Error</body></html>");
    QVERIFY(!LoadInterface(broken, rkAutoSerfing, gate));
    QCOMPARE(shown, QStringList{QStringLiteral("Неверный формат ответа")});
    QVERIFY(gate.IsOpen());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not shown again.*Неверный формат")));
    QVERIFY(!LoadInterface(broken, rkAutoSerfing, gate));
    QCOMPARE(shown.size(), 1);

    open.front()();
    QVERIFY(!gate.IsOpen());
    QVERIFY(!LoadInterface(broken, rkAutoSerfing, gate));
    QCOMPARE(shown.size(), 2);
    open.back()();
}

// A window may close while its box is open; closing the box later touches nothing of it.
void TestUnattended::gateOutlivesItsSource()
{
    TErrorBoxClosed closed;
    SetErrorBoxWindow([&](const QString&, TErrorBoxClosed c) { closed = std::move(c); });
    {
        auto gate = std::make_unique<TErrorBoxGate>();
        gate->Show(QStringLiteral("x"));
        QVERIFY(gate->IsOpen());
    }
    QVERIFY(closed);
    closed();
}

QTEST_GUILESS_MAIN(TestUnattended)
#include "tst_unattended.moc"
