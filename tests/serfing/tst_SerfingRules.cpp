#include "serfing/core/SerfingRules.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestSerfingRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseIPv4_data();
    void parseIPv4();
    void waitText_data();
    void waitText();
    void splitNumberList_data();
    void splitNumberList();
};

void TestSerfingRules::parseIPv4_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("octets");
    QTest::addColumn<bool>("refused");

    QTest::newRow("zero network") << u"0.1.2.3"_s << u"0.1.2.3"_s << true;
    QTest::newRow("loopback 127.0.0.1") << u"127.0.0.1"_s << u"127.0.0.1"_s << true;
    QTest::newRow("loopback 127.0.0.2") << u"127.0.0.2"_s << u"127.0.0.2"_s << false;
    QTest::newRow("private 10") << u"10.0.0.1"_s << u"10.0.0.1"_s << false;
    QTest::newRow("private 192.168") << u"192.168.1.20"_s << u"192.168.1.20"_s << true;
    QTest::newRow("192.169") << u"192.169.0.1"_s << u"192.169.0.1"_s << false;
    QTest::newRow("public") << u"93.184.216.34"_s << u"93.184.216.34"_s << false;
    QTest::newRow("missing dot stops") << u"1.2.3"_s << u"1.2.0.0"_s << false;
    QTest::newRow("low 8 bits") << u"300.1.1.1"_s << u"44.1.1.1"_s << false;
    QTest::newRow("fourth takes the rest") << u"1.2.3.4.5"_s << u"1.2.3.0"_s << false;
    QTest::newRow("not a number") << u"a.b.c.d"_s << u"0.0.0.0"_s << true;
    QTest::newRow("IPv6") << u"::1"_s << u"0.0.0.0"_s << true;
    QTest::newRow("empty") << QString() << u"0.0.0.0"_s << true;
}

void TestSerfingRules::parseIPv4()
{
    QFETCH(QString, text);
    QFETCH(QString, octets);
    QFETCH(bool, refused);
    const TIPv4Octets parsed = ParseIPv4(text);
    QCOMPARE(u"%1.%2.%3.%4"_s.arg(parsed[0]).arg(parsed[1]).arg(parsed[2]).arg(parsed[3]), octets);
    QCOMPARE(IsRefusedAddress(parsed), refused);
}

void TestSerfingRules::waitText_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("60") << 60 << u"Ждите 60 секунд"_s;
    QTest::newRow("51") << 51 << u"Ждите 51 секунду"_s;
    QTest::newRow("52") << 52 << u"Ждите 52 секунды"_s;
    QTest::newRow("12") << 12 << u"Ждите 12 секунд"_s;
    QTest::newRow("11") << 11 << u"Ждите 11 секунд"_s;
    QTest::newRow("2") << 2 << u"Ждите 2 секунды"_s;
    QTest::newRow("1") << 1 << u"Ждите 1 секунду"_s;
    QTest::newRow("0") << 0 << u"Ждите 0 секунд"_s;
}

void TestSerfingRules::waitText()
{
    QFETCH(int, seconds);
    QFETCH(QString, expected);
    QCOMPARE(WaitText(seconds), expected);
}

void TestSerfingRules::splitNumberList_data()
{
    QTest::addColumn<QString>("num");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("six numbers") << u"1,2,3,4,5,6"_s << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s};
    QTest::newRow("blank after comma") << u"12, 34"_s << QStringList{u"12"_s, u"34"_s};
    QTest::newRow("blanks separate") << u" 7 8 "_s << QStringList{u"7"_s, u"8"_s};
    QTest::newRow("empty item") << u"1,,2"_s << QStringList{u"1"_s, QString(), u"2"_s};
    QTest::newRow("trailing comma") << u"1,"_s << QStringList{u"1"_s, QString()};
    QTest::newRow("nothing") << QString() << QStringList{};
}

void TestSerfingRules::splitNumberList()
{
    QFETCH(QString, num);
    QFETCH(QStringList, items);
    QCOMPARE(SplitNumberList(num), items);
}

QTEST_GUILESS_MAIN(TestSerfingRules)
#include "tst_SerfingRules.moc"
