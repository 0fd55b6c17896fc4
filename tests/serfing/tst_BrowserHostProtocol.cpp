#include "serfing/core/BrowserHostProtocol.h"

#include <QTest>

#include <vector>

using namespace BrowserHostProtocol;

Q_DECLARE_METATYPE(std::vector<BrowserHostProtocol::TMessage>)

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
    void messagesSurviveAnyCutOfTheStream_data();
    void messagesSurviveAnyCutOfTheStream();
    void valuesComeBack();
    void brokenStreams_data();
    void brokenStreams();
    void dataOfTheWrongShapeIsNoValue();
};

void TestBrowserHostProtocol::messagesSurviveAnyCutOfTheStream_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<std::vector<TMessage>>("sent");
    QTest::newRow("to the host") << int(TDirection::ToHost)
                                 << std::vector<TMessage>{
                                        Create(1, QSize(1280, 900)),
                                        Document(1, 2, "shop.example", QByteArray("<html>\0\xff<body>", 15)),
                                        Empty(7, 0xfffffff0),
                                        Visible(7, false),
                                        Muted(7, true),
                                        Unattended(7, true),
                                        Keyboard(7, false),
                                        {TKind::Embedded, 3, {}},
                                        {TKind::Close, 0xfffffffe, {}}};
    QTest::newRow("from the host") << int(TDirection::FromHost)
                                   << std::vector<TMessage>{Window(1, 0x40001cULL, QSize(800, 600)),
                                                            Shown(1, 3),
                                                            {TKind::Lost, 9, {}},
                                                            Covered(2, true),
                                                            Failed(2, 5, TPageFailure::Greedy),
                                                            Shown(0xffffffff, 0xffffffff)};
}

void TestBrowserHostProtocol::messagesSurviveAnyCutOfTheStream()
{
    QFETCH(int, direction);
    QFETCH(std::vector<TMessage>, sent);
    QByteArray stream;
    for (const TMessage& message : sent)
        stream += Encode(message);

    for (int piece = 1; piece <= stream.size(); ++piece) {
        TReader reader{TDirection(direction)};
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
}

void TestBrowserHostProtocol::valuesComeBack()
{
    QCOMPARE(SizeOf(Create(1, QSize(1280, 900))), QSize(1280, 900));
    QCOMPARE(WindowIdOf(Window(1, 0x40001cULL, QSize(800, 600))), 0x40001cULL);
    QCOMPARE(WindowSizeOf(Window(1, 0x40001cULL, QSize(800, 600))), QSize(800, 600));
    QCOMPARE(VisibleOf(Visible(1, false)), false);
    QCOMPARE(VisibleOf(Muted(1, true)), true);
    const TMessage document = Document(4, 0x01020304, "xn--80ak6aa92e.example", QByteArray("page"));
    QCOMPARE(SerialOf(document), 0x01020304u);
    QCOMPARE(SiteOf(document), QByteArray("xn--80ak6aa92e.example"));
    QCOMPARE(DocumentBytesOf(document), QByteArray("page"));
    // No site, or one longer than any host name: a document of no site.
    QCOMPARE(SiteOf(Document(4, 1, {}, "p")), QByteArray());
    const TMessage overlong = Document(4, 1, QByteArray(kMaxSiteBytes + 1, 'a'), "p");
    QCOMPARE(SiteOf(overlong), QByteArray());
    QCOMPARE(DocumentBytesOf(overlong), QByteArray("p"));
    // A site announced longer than the data: neither serial nor site nor bytes.
    const TMessage cut{TKind::Document, 4,
                       QByteArray("\0\0\0\1\x0a"
                                  "abc",
                                  8)};
    QVERIFY(!SerialOf(cut));
    QVERIFY(!SiteOf(cut));
    QVERIFY(DocumentBytesOf(cut).isEmpty());
    QCOMPARE(SerialOf(Empty(4, 77)), 77u);
    QCOMPARE(SerialOf(Shown(4, 78)), 78u);
    QCOMPARE(VisibleOf(Unattended(4, true)), true);
    QCOMPARE(VisibleOf(Keyboard(4, false)), false);
    QCOMPARE(VisibleOf(Covered(4, false)), false);
    QCOMPARE(SerialOf(Failed(4, 79, TPageFailure::Hung)), 79u);
    QCOMPARE(FailureOf(Failed(4, 79, TPageFailure::Hung)), TPageFailure::Hung);
    // A document's frame as it goes out: its header, then its bytes as they are.
    QCOMPARE(DocumentHeader(4, 0x01020304, "xn--80ak6aa92e.example", 4) + "page", Encode(document));
}

void TestBrowserHostProtocol::brokenStreams_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QByteArray>("stream");
    const int toHost = int(TDirection::ToHost);
    const int fromHost = int(TDirection::FromHost);
    QTest::newRow("length shorter than a header") << toHost << Frame(4, 3, 1);
    QTest::newRow("length of nothing") << fromHost << Frame(0, 65, 1);
    QTest::newRow("length beyond the largest frame") << toHost << Frame(0x7fffffff, 3, 1);
    // The host's messages are small: a larger frame from it is refused before any of it is kept.
    QTest::newRow("a gigabyte from the host") << fromHost << Frame(1u << 30, 65, 1);
    QTest::newRow("just over the host's largest") << fromHost << Frame(64 * 1024 + 1, 65, 1);
    QTest::newRow("unknown kind") << toHost << Frame(5, 99, 1);
    QTest::newRow("kind zero") << fromHost << Frame(5, 0, 1);
    // Each side sends only its own kinds.
    QTest::newRow("a document from the host") << fromHost << Encode(Document(1, 1, {}, "x"));
    QTest::newRow("a report to the host") << toHost << Encode(Shown(1, 1));
    QTest::newRow("a failure to the host") << toHost << Encode(Failed(1, 1, TPageFailure::Hung));
    QTest::newRow("unattended from the host") << fromHost << Encode(Unattended(1, true));
    QTest::newRow("keyboard from the host") << fromHost << Encode(Keyboard(1, false));
    QTest::newRow("good frame, then garbage")
        << toHost << Encode(Visible(2, true)) + QByteArray("GET / HTTP/1.1\r\n\r\n");
}

void TestBrowserHostProtocol::brokenStreams()
{
    QFETCH(int, direction);
    QFETCH(QByteArray, stream);
    TReader reader{TDirection(direction)};
    reader.Append(stream);
    ReadAll(reader);
    QVERIFY(reader.Broken());
    // Broken for good: a good frame after it is not read either.
    reader.Append(Encode(direction == int(TDirection::ToHost) ? Visible(1, true) : Shown(1, 1)));
    QVERIFY(!reader.Next());
}

void TestBrowserHostProtocol::dataOfTheWrongShapeIsNoValue()
{
    QVERIFY(!SizeOf({TKind::Create, 1, QByteArray(7, '\0')}));
    QVERIFY(!SizeOf({TKind::Create, 1, QByteArray::fromHex("0001000100000010")})); // 65537 wide
    QVERIFY(!WindowIdOf({TKind::Window, 1, QByteArray(4, '\1')}));
    QVERIFY(!VisibleOf({TKind::Visible, 1, QByteArray("\2", 1)}));
    QVERIFY(!VisibleOf({TKind::Visible, 1, {}}));
    QVERIFY(!SerialOf({TKind::Shown, 1, QByteArray(5, '\1')}));
    QVERIFY(!SerialOf({TKind::Shown, 1, QByteArray(3, '\1')}));
    QVERIFY(!SerialOf({TKind::Document, 1, QByteArray(3, '\1')}));
    QVERIFY(!SerialOf({TKind::Window, 1, QByteArray(4, '\1')}));
    // A failure for no reason the host gives, or cut short: neither a reason nor a document.
    QVERIFY(!FailureOf({TKind::Failed, 1, QByteArray("\0\0\0\1\x09", 5)}));
    QVERIFY(!SerialOf({TKind::Failed, 1, QByteArray("\0\0\0\1\x09", 5)}));
    QVERIFY(!FailureOf({TKind::Failed, 1, QByteArray("\0\0\0\1", 4)}));
    QVERIFY(!VisibleOf({TKind::Covered, 1, QByteArray("\2", 1)}));
}

QTEST_APPLESS_MAIN(TestBrowserHostProtocol)
#include "tst_BrowserHostProtocol.moc"
