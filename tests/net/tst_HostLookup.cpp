#include "net/HostLookup.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// Name lookups off the main thread: numbers read at once, answers delivered only while still wanted.
class TestHostLookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numericIPv4_data();
    void numericIPv4();
    void nameFromTheHostsFile();
    void onlyTheLastQuestionIsAnswered();
    void abortedOrDestroyedLookupDeliversNothing();
};

void TestHostLookup::numericIPv4_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("dotted"); // empty: a name, for the name server

    QTest::newRow("dotted") << u"192.168.1.10"_qs << u"192.168.1.10"_qs;
    QTest::newRow("short form") << u"127.1"_qs << u"127.0.0.1"_qs;
    QTest::newRow("one number") << u"2130706433"_qs << u"127.0.0.1"_qs;
    QTest::newRow("hexadecimal") << u"0x7f.1"_qs << u"127.0.0.1"_qs;
    QTest::newRow("a name") << u"localhost"_qs << QString();
    QTest::newRow("IPv6") << u"::1"_qs << QString();
    QTest::newRow("too large") << u"256.1.1.1"_qs << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("Cyrillic") << u"пример.рф"_qs << QString();
}

void TestHostLookup::numericIPv4()
{
    QFETCH(QString, host);
    QFETCH(QString, dotted);
    QCOMPARE(THostLookup::NumericIPv4(host).value_or(QString()), dotted);
}

void TestHostLookup::nameFromTheHostsFile()
{
    THostLookup lookup;
    QSignalSpy finished(&lookup, &THostLookup::finished);
    lookup.Start(u"localhost"_qs);
    QVERIFY(lookup.IsRunning());
    QVERIFY(finished.wait(10000));
    QVERIFY(!lookup.IsRunning());
    const QStringList addresses = finished.at(0).at(0).toStringList();
    QVERIFY2(addresses.contains(u"127.0.0.1"_qs) || addresses.contains(u"::1"_qs), qPrintable(addresses.join(u' ')));
    QVERIFY(finished.at(0).at(1).toString().isEmpty());
}

void TestHostLookup::onlyTheLastQuestionIsAnswered()
{
    THostLookup lookup;
    QSignalSpy finished(&lookup, &THostLookup::finished);
    lookup.Start(u"localhost"_qs);
    lookup.Start(u"localhost"_qs);
    QVERIFY(finished.wait(10000));
    QTest::qWait(200); // the first thread's answer, had it been delivered, would be in by now
    QCOMPARE(finished.size(), 1);
}

void TestHostLookup::abortedOrDestroyedLookupDeliversNothing()
{
    THostLookup aborted;
    QSignalSpy abortedSpy(&aborted, &THostLookup::finished);
    aborted.Start(u"localhost"_qs);
    aborted.Abort();
    QVERIFY(!aborted.IsRunning());

    int delivered = 0;
    for (int i = 0; i < 20; ++i) {
        auto lookup = std::make_unique<THostLookup>();
        connect(lookup.get(), &THostLookup::finished, this, [&delivered] { ++delivered; });
        lookup->Start(u"localhost"_qs);
        lookup.reset(); // the thread answers an object that is gone
    }
    THostLookup witness; // answered after the others had their time
    QSignalSpy witnessSpy(&witness, &THostLookup::finished);
    witness.Start(u"localhost"_qs);
    QVERIFY(witnessSpy.wait(10000));
    QTest::qWait(200);
    QCOMPARE(delivered, 0);
    QCOMPARE(abortedSpy.size(), 0);
}

QTEST_GUILESS_MAIN(TestHostLookup)
#include "tst_HostLookup.moc"
