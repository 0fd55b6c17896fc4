#include "serfing/core/BrowserHostProtocol.h"

#include <QTest>

#include <vector>

using namespace BrowserHostProtocol;

namespace {

QByteArray Frame(quint32 length, quint8 kind, quint32 browser, const QByteArray& data = {})
{
    QByteArray frame;
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.append(char((length >> shift) & 0xff));
    frame.append(char(kind));
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.append(char((browser >> shift) & 0xff));
    return frame + data;
}

std::vector<TMessage> ReadAll(TReader& reader)
{
    std::vector<TMessage> messages;
    while (auto message = reader.Next())
        messages.push_back(*message);
    return messages;
}

} // namespace

// What the program and its browser host say to each other arrives in pieces of any size, and a
// stream that makes no sense is noticed rather than read on.
class TestBrowserHostProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messagesSurviveAnyCutOfTheStream();
    void brokenStreams_data();
    void brokenStreams();
    void dataOfTheWrongShapeIsNoValue();
};

void TestBrowserHostProtocol::messagesSurviveAnyCutOfTheStream()
{
    const std::vector<TMessage> sent = {Create(1, QSize(1280, 900)),
                                        {TKind::Document, 1, QByteArray("<html>\0\xff<body>", 15)},
                                        Window(1, 0x40001cULL),
                                        {TKind::Empty, 7, {}},
                                        Visible(7, false),
                                        Shown(1, QStringLiteral("orbisto-page:3")),
                                        {TKind::Close, 0xfffffffe, {}}};
    QByteArray stream;
    for (const TMessage& message : sent)
        stream += Encode(message);

    for (int piece = 1; piece <= stream.size(); ++piece) {
        TReader reader;
        std::vector<TMessage> received;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            reader.Append(stream.mid(at, piece));
            for (const TMessage& message : ReadAll(reader))
                received.push_back(message);
        }
        QVERIFY(!reader.Broken());
        QCOMPARE(received.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            QCOMPARE(received[i].Kind, sent[i].Kind);
            QCOMPARE(received[i].Browser, sent[i].Browser);
            QCOMPARE(received[i].Data, sent[i].Data);
        }
    }
    TReader reader;
    reader.Append(stream);
    const auto messages = ReadAll(reader);
    QCOMPARE(SizeOf(messages[0]), QSize(1280, 900));
    QCOMPARE(WindowIdOf(messages[2]), 0x40001cULL);
    QCOMPARE(VisibleOf(messages[4]), false);
}

void TestBrowserHostProtocol::brokenStreams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("length shorter than a header") << Frame(4, 3, 1);
    QTest::newRow("length of nothing") << Frame(0, 3, 1);
    QTest::newRow("length beyond the largest frame") << Frame(0x7fffffff, 3, 1);
    QTest::newRow("unknown kind") << Frame(5, 99, 1);
    QTest::newRow("kind zero") << Frame(5, 0, 1);
    QTest::newRow("good frame, then garbage") << Encode(Visible(2, true)) + QByteArray("GET / HTTP/1.1\r\n\r\n");
}

void TestBrowserHostProtocol::brokenStreams()
{
    QFETCH(QByteArray, stream);
    TReader reader;
    reader.Append(stream);
    ReadAll(reader);
    QVERIFY(reader.Broken());
    // Broken for good: a good frame after it is not read either.
    reader.Append(Encode(Visible(1, true)));
    QVERIFY(!reader.Next());
}

void TestBrowserHostProtocol::dataOfTheWrongShapeIsNoValue()
{
    QVERIFY(!SizeOf({TKind::Create, 1, QByteArray(7, '\0')}));
    QVERIFY(!SizeOf({TKind::Create, 1, QByteArray::fromHex("0001000100000010")})); // 65537 wide
    QVERIFY(!WindowIdOf({TKind::Window, 1, QByteArray(4, '\1')}));
    QVERIFY(!VisibleOf({TKind::Visible, 1, QByteArray("\2", 1)}));
    QVERIFY(!VisibleOf({TKind::Visible, 1, {}}));
}

QTEST_APPLESS_MAIN(TestBrowserHostProtocol)
#include "tst_BrowserHostProtocol.moc"
