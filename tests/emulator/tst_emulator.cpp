/*
 * Starts an emulator process and checks its behaviour over HTTP. The emulator has a sign-in
 * service on one loopback address, which answers agent.php queries with XML in windows-1251, and a
 * set of sites on a second address. One shared emulator is started in initTestCase and destroyed
 * in cleanupTestCase. Most tests reach it through ask, which takes a query built with account,
 * fetches it with HttpGet and parses the body into a TReply. Large site pages are read by hand
 * through openStream and headerOf. Tests that need a fault mode or a port clash start their own
 * process, so the shared one keeps answering; tests that change its settings through SetFault or
 * Control then use the change up or switch it off.
 */
#include "GifEncoder.h"
#include "SiteCatalog.h"
#include "TestSupport.h"
#include "common/AnsiCodePage.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

namespace {

// Passed as bpass by default, so the service receives a digest rather than a password.
const QString kDemoDigest = QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229"); // md5("demo")

// Converts to ANSI bytes first and then percent-encodes them, so each Cyrillic letter travels as a
// single %XX escape; the result is pure ASCII, which makes fromLatin1 lossless.
QString encoded(const QString& value)
{
    return QString::fromLatin1(ToAnsi(value).toPercentEncoding());
}

// A parsed reply; the document's own declaration (windows-1251) decides the decoding.
struct TReply
{
    // Kept even when the body does not parse, so fault tests can still read the status, headers,
    // Completed and Error.
    THttpReply Http;
    QDomDocument Doc;
    // False until setContent succeeds, so a reply that was never parsed reads as malformed.
    bool WellFormed = false;

    // Yields a null element when the root or the child is missing; attribute and text on a null
    // element give empty strings, which the tests compare with QString().
    QDomElement Element(const QString& name) const { return Doc.documentElement().firstChildElement(name); }
    // Reads login, error, uid and balance from the info element.
    QString Info(const QString& attribute) const { return Element(QStringLiteral("info")).attribute(attribute); }
    // Reads the text of one child of the site element, such as id, num, img, timer or url.
    QString Site(const QString& child) const { return Element(QStringLiteral("site")).firstChildElement(child).text(); }
};

// The query is appended unescaped after "agent.php?", so callers pass parts that are already
// encoded (see account). The default timeout is 5000 ms; the fault tests pass 1500 ms so that
// stalled replies end quickly.
TReply ask(const TEmulatorProcess& emulator, const QString& query, int timeoutMs = 5000)
{
    TReply reply;
    reply.Http = HttpGet(emulator.ServiceBaseUrl() + QLatin1String("agent.php?") + query, timeoutMs);
    // The cast accepts whatever setContent returns, whether a plain bool or a result that converts
    // to one.
    reply.WellFormed = static_cast<bool>(reply.Doc.setContent(reply.Http.Body));
    return reply;
}

// With the defaults this gives "blogin=demo&bpass=" followed by kDemoDigest. Only the login is
// percent-encoded; the digest is hex and is sent as it is.
QString account(const QString& login = QStringLiteral("demo"), const QString& digest = kDemoDigest)
{
    return QLatin1String("blogin=") + encoded(login) + QLatin1String("&bpass=") + digest;
}

// The head of a reply read by hand, the socket left open on its body: a page too big to take whole.
struct TStream
{
    // Held through a pointer because a QTcpSocket cannot be moved or copied, and TStream has to be
    // returned by value from openStream.
    std::unique_ptr<QTcpSocket> Socket = std::make_unique<QTcpSocket>();
    QByteArray Head;  // status line and headers
    QByteArray Start; // the body's bytes that came with the head
};

// Sends a bare HTTP/1.1 GET and reads only until the blank line that ends the headers. If the
// connection fails, or no blank line arrives, Head stays empty, and the callers' checks on Head
// then fail.
TStream openStream(const QString& url)
{
    TStream stream;
    const QUrl address(url);
    // Caps Qt's internal buffer at 1 MiB, so a page of a gigabyte is held back on the socket
    // between readAll calls rather than piling up in memory.
    stream.Socket->setReadBufferSize(1 << 20);
    stream.Socket->connectToHost(address.host(), static_cast<quint16>(address.port()));
    if (!stream.Socket->waitForConnected(5000))
        return stream;
    // Only the path and the authority go into the request; the URLs passed here carry no query.
    stream.Socket->write("GET " + address.path().toLatin1() + " HTTP/1.1\r\nHost: " + address.authority().toLatin1() +
                         "\r\n\r\n");
    QByteArray received;
    QDeadlineTimer deadline(5000);
    // Stops at the first blank line, after 5 s in all, or after a second with no new data.
    while (!received.contains("\r\n\r\n") && !deadline.hasExpired() && stream.Socket->waitForReadyRead(1000))
        received += stream.Socket->readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end >= 0) {
        stream.Head = received.left(end);
        // Any body bytes that arrived in the same reads as the head are kept; end + 4 skips the
        // CRLF CRLF itself.
        stream.Start = received.mid(end + 4);
    }
    return stream;
}

// Returns the trimmed value of the first header whose name matches, ignoring case, or an empty
// array when there is none; the tests use the empty array to check that a header is absent. For
// example, the line "Transfer-Encoding: chunked\r" gives "chunked", because trimmed also removes
// the '\r' that is left over from splitting on '\n'.
QByteArray headerOf(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Builds "label:siteId:num:uid" and returns the MD5 hex of its ANSI bytes. The site id is printed
// as a signed 32-bit number, so 0x80000001 appears as -2147483647.
QString token(const QString& label, quint32 siteId, const QString& num, qint32 uid)
{
    const QString text = label + QLatin1Char(':') + QString::number(static_cast<qint32>(siteId)) + QLatin1Char(':') +
                         num + QLatin1Char(':') + QString::number(uid);
    return MD5Hex(ToAnsi(text));
}

} // namespace

// Runs its slots in declaration order against one shared emulator held in FEmulator; data-driven
// tests run once per row of their _data slot.
class TestEmulator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A visit time of 1 is passed on the command line, and the serfing test expects its timer
    // element to read 1. StartError is shown whenever the process is not running. The two base
    // URLs must sit on distinct loopback hosts.
    void initTestCase()
    {
        FEmulator =
            std::make_unique<TEmulatorProcess>(QStringList{QStringLiteral("--visit-time"), QStringLiteral("1")});
        QVERIFY2(FEmulator->IsRunning(), qPrintable(FEmulator->StartError()));
        QVERIFY(FEmulator->ServiceBaseUrl().startsWith(QLatin1String("http://127.0.0.1:")));
        QVERIFY(FEmulator->SitesBaseUrl().startsWith(QLatin1String("http://127.0.0.2:")));
    }

    void signInAnswersAValidReply()
    {
        const TReply reply = ask(*FEmulator, account() + QLatin1String("&rnd=1"));
        QVERIFY2(reply.WellFormed, reply.Http.Body.constData());
        QVERIFY(reply.Http.Header("Content-Type").contains("windows-1251"));
        QVERIFY(reply.Http.Body.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
        QCOMPARE(reply.Doc.documentElement().tagName(), QStringLiteral("response"));
        QCOMPARE(reply.Element(QStringLiteral("ver")).text(), QStringLiteral("1"));
        QCOMPARE(reply.Info(QStringLiteral("error")), QString());
        QCOMPARE(reply.Info(QStringLiteral("login")), QStringLiteral("demo"));
        // Only the presence of these attributes is checked, not their values.
        for (const char* attribute : {"uid", "cr", "count_ref", "rate", "balance", "cr_bonus"})
            QVERIFY2(reply.Element(QStringLiteral("info")).hasAttribute(QLatin1String(attribute)), attribute);
        for (const char* element :
             {"paidmail", "mail", "serfing", "autoserfing", "news", "birjacr", "cr_buy", "cr_sale", "banner"})
            QVERIFY2(!reply.Element(QLatin1String(element)).isNull(), element);
        // The news date is day.month.year, as the service writes it.
        QVERIFY(QDate::fromString(reply.Element(QStringLiteral("news")).attribute(QStringLiteral("date")),
                                  QStringLiteral("dd.MM.yyyy"))
                    .isValid());
    }

    void signInWithCyrillicLogin()
    {
        // Login and password travel as Windows-1251 bytes; the reply spells the login in Cyrillic again.
        const TReply reply =
            ask(*FEmulator, account(QStringLiteral("Алёна"), MD5Hex(ToAnsi(u"ёлка"))) + QLatin1String("&rnd=1"));
        QVERIFY(reply.WellFormed);
        QCOMPARE(reply.Info(QStringLiteral("error")), QString());
        QCOMPARE(reply.Info(QStringLiteral("login")), QStringLiteral("Алёна"));
    }

    // The test appends "&rnd=1" to each row, so the "no credentials" row sends nothing but rnd.
    // The last row uses the cf=re request with the digest of an empty string.
    void wrongCredentialsAreRefused_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("wrong password") << account(QStringLiteral("demo"), MD5Hex("Demo"));
        QTest::newRow("unknown login") << account(QStringLiteral("nobody"), kDemoDigest);
        QTest::newRow("no credentials") << QString();
        QTest::newRow("update with wrong password")
            << QLatin1String("cf=re&") + account(QStringLiteral("demo"), MD5Hex(""));
    }
    // The refusal text is compared exactly; it can only match if the windows-1251 reply decodes
    // correctly.
    void wrongCredentialsAreRefused()
    {
        QFETCH(QString, query);
        const TReply reply = ask(*FEmulator, query + QLatin1String("&rnd=1"));
        QVERIFY(reply.WellFormed);
        QCOMPARE(reply.Element(QStringLiteral("ver")).text(), QStringLiteral("1"));
        QCOMPARE(reply.Info(QStringLiteral("error")), QStringLiteral("Неверный логин или пароль"));
        QCOMPARE(reply.Info(QStringLiteral("login")), QString());
    }

    void serfingConfirmationChecksTokenAndNumber_data()
    {
        QTest::addColumn<bool>("rightToken");
        QTest::addColumn<bool>("rightNumber");
        QTest::newRow("bad token") << false << true;
        QTest::newRow("wrong number") << true << false;
        QTest::newRow("right") << true << true;
    }
    // Asks for a serfing offer, picks a number and builds the token for it, confirms, and then
    // compares the balances before and after. Only the row where both the token and the number are
    // right may be credited.
    void serfingConfirmationChecksTokenAndNumber()
    {
        QFETCH(bool, rightToken);
        QFETCH(bool, rightNumber);
        const TReply offer = ask(*FEmulator, QLatin1String("cf=serfing&") + account() + QLatin1String("&rnd=1"));
        QVERIFY(offer.WellFormed);
        QCOMPARE(offer.Element(QStringLiteral("site")).attribute(QStringLiteral("error")), QString());
        const QStringList candidates = offer.Site(QStringLiteral("num")).split(QLatin1Char(','));
        // Each offer carries five comma-separated candidates, and the emulator reports which of
        // them is right.
        QCOMPARE(candidates.size(), 5);
        const QString answer = FEmulator->SerfingAnswer();
        QVERIFY(candidates.contains(answer));
        QImage picture;
        // The picture travels as base64 text and must decode to a JPEG.
        QVERIFY(picture.loadFromData(QByteArray::fromBase64(offer.Site(QStringLiteral("img")).toLatin1()), "JPEG"));
        QCOMPARE(offer.Site(QStringLiteral("timer")), QStringLiteral("1"));

        // toInt reads a signed number; the cast keeps its bit pattern, so -1 becomes 0xFFFFFFFF,
        // and token turns it back into the same signed text.
        const quint32 siteId = static_cast<quint32>(offer.Site(QStringLiteral("id")).toInt());
        const qint32 uid = offer.Info(QStringLiteral("uid")).toInt();
        QString picked = answer;
        if (!rightNumber)
            picked = candidates.at((candidates.indexOf(answer) + 1) % candidates.size());
        QString rnd = token(BuildConfig::SerfingTokenLabel(), siteId, picked, uid);
        if (!rightToken)
            rnd = token(BuildConfig::AutoSerfingTokenLabel(), siteId, picked, uid);
        const TReply confirmed = ask(*FEmulator, QLatin1String("cf=serfing&") + account() + QLatin1String("&sid=") +
                                                     QString::number(siteId) + QLatin1String("&num=") + picked +
                                                     QLatin1String("&rnd=") + rnd);
        QVERIFY(confirmed.WellFormed);
        // Balances come from the info element of both replies; a refusal must leave them equal.
        const double before = offer.Info(QStringLiteral("balance")).toDouble();
        const double after = confirmed.Info(QStringLiteral("balance")).toDouble();
        const QString refusal = confirmed.Element(QStringLiteral("site")).attribute(QStringLiteral("error"));
        if (rightToken && rightNumber) {
            QCOMPARE(refusal, QString());
            QVERIFY(after > before);
            QVERIFY(!confirmed.Site(QStringLiteral("url")).isEmpty()); // the next site
        } else {
            QVERIFY(!refusal.isEmpty());
            QCOMPARE(after, before);
        }
    }

    void autoserfingConfirmationCreditsEverySite()
    {
        // A whole round through the catalogue, including the site id above 2^31 whose token uses the
        // negative 32-bit value.
        TReply reply = ask(*FEmulator, QLatin1String("cf=autoserfing&") + account() + QLatin1String("&rnd=1"));
        bool sawLargeId = false;
        // Seven confirmations in a row must each raise the balance, and the large site id must
        // turn up among them.
        for (int visit = 0; visit < 7; ++visit) {
            QVERIFY(reply.WellFormed);
            QCOMPARE(reply.Element(QStringLiteral("site")).attribute(QStringLiteral("error")), QString());
            // Automatic visits come without a picture, so there is no number to pick; the offer's
            // own num goes straight into the token.
            QVERIFY(reply.Site(QStringLiteral("img")).isEmpty());
            const quint32 siteId = static_cast<quint32>(reply.Site(QStringLiteral("id")).toInt());
            sawLargeId = sawLargeId || siteId > 0x7FFFFFFFu;
            const QString rnd = token(BuildConfig::AutoSerfingTokenLabel(), siteId, reply.Site(QStringLiteral("num")),
                                      reply.Info(QStringLiteral("uid")).toInt());
            // The confirmation sends sid and rnd but no num; its reply also carries the next
            // offer, which is why it becomes reply below.
            const TReply next = ask(*FEmulator, QLatin1String("cf=autoserfing&") + account() + QLatin1String("&sid=") +
                                                    QString::number(siteId) + QLatin1String("&rnd=") + rnd);
            QVERIFY(next.Info(QStringLiteral("balance")).toDouble() > reply.Info(QStringLiteral("balance")).toDouble());
            reply = next;
        }
        QVERIFY(sawLargeId);
        // The same confirmation twice is refused: a visit counts once.
        const TReply again = ask(*FEmulator, QLatin1String("cf=autoserfing&") + account() +
                                                 QLatin1String("&sid=1&rnd=00000000000000000000000000000000"));
        QVERIFY(!again.Element(QStringLiteral("site")).attribute(QStringLiteral("error")).isEmpty());
    }

    void faultModesSelectPerInstance_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("malformed") << QStringLiteral("malformed");
        QTest::newRow("ver2") << QStringLiteral("ver2");
        QTest::newRow("error") << QStringLiteral("error");
        QTest::newRow("http500") << QStringLiteral("http500");
        QTest::newRow("stall") << QStringLiteral("stall");
        QTest::newRow("hang") << QStringLiteral("hang");
        QTest::newRow("drop") << QStringLiteral("drop");
    }
    // Each row starts its own emulator with one fault mode and asks it once with a 1.5 s timeout.
    // It then checks that the shared emulator is unaffected and that switching the fault to none
    // restores normal answers.
    void faultModesSelectPerInstance()
    {
        QFETCH(QString, mode);
        TEmulatorProcess faulty({QStringLiteral("--fault"), mode});
        QVERIFY2(faulty.IsRunning(), qPrintable(faulty.StartError()));
        const TReply bad = ask(faulty, account() + QLatin1String("&rnd=1"), 1500);
        if (mode == QLatin1String("malformed")) {
            // A complete reply whose body cannot be parsed as XML.
            QVERIFY(bad.Http.Completed);
            QVERIFY(!bad.WellFormed);
        } else if (mode == QLatin1String("ver2")) {
            QCOMPARE(bad.Element(QStringLiteral("ver")).text(), QStringLiteral("2"));
        } else if (mode == QLatin1String("error")) {
            QVERIFY(!bad.Info(QStringLiteral("error")).isEmpty());
        } else if (mode == QLatin1String("http500")) {
            QCOMPARE(bad.Http.Status, 500);
            QVERIFY(bad.Http.Body.contains("<html>"));
        } else if (mode == QLatin1String("stall")) {
            // The head arrives with a Content-Length, but the body stops short of it and the
            // timeout ends the read.
            QVERIFY(!bad.Http.Completed);
            QCOMPARE(bad.Http.Status, 200);
            QVERIFY(bad.Http.Body.startsWith("<?xml"));
            QVERIFY(bad.Http.Body.size() < bad.Http.Header("Content-Length").toInt());
        } else if (mode == QLatin1String("hang")) {
            // Nothing arrives before the timeout, not even a status line.
            QVERIFY(!bad.Http.Completed);
            QVERIFY(bad.Http.Head.isEmpty());
        } else {
            // The only mode left is drop: the connection closes with no head at all, and HttpGet
            // reports that exact error.
            QVERIFY(!bad.Http.Completed);
            QVERIFY(bad.Http.Head.isEmpty());
            QCOMPARE(bad.Http.Error, QStringLiteral("connection closed before a whole reply"));
        }
        // The shared emulator is untouched by the other instance's fault.
        QCOMPARE(ask(*FEmulator, account() + QLatin1String("&rnd=1")).Info(QStringLiteral("login")),
                 QStringLiteral("demo"));
        // Switched off at run time, the same instance answers normally again.
        QVERIFY(faulty.SetFault(QStringLiteral("none")));
        QCOMPARE(ask(faulty, account() + QLatin1String("&rnd=1")).Info(QStringLiteral("login")),
                 QStringLiteral("demo"));
    }

    // A count limits the fault to that many requests: two replies with ver 2, then ver 1 again.
    void faultCanBeLimitedToSomeRequests()
    {
        QVERIFY(FEmulator->SetFault(QStringLiteral("ver2"), 2));
        QCOMPARE(ask(*FEmulator, account()).Element(QStringLiteral("ver")).text(), QStringLiteral("2"));
        QCOMPARE(ask(*FEmulator, account()).Element(QStringLiteral("ver")).text(), QStringLiteral("2"));
        QCOMPARE(ask(*FEmulator, account()).Element(QStringLiteral("ver")).text(), QStringLiteral("1"));
        // Limited to one kind of request: the others pass untouched and do not use it up.
        QVERIFY(FEmulator->SetFault(QStringLiteral("ver2"), 1, QStringLiteral("banner")));
        QCOMPARE(ask(*FEmulator, QLatin1String("cf=re&") + account()).Element(QStringLiteral("ver")).text(),
                 QStringLiteral("1"));
        QCOMPARE(ask(*FEmulator, QLatin1String("cf=banner&") + account()).Element(QStringLiteral("ver")).text(),
                 QStringLiteral("2"));
        QCOMPARE(ask(*FEmulator, QLatin1String("cf=banner&") + account()).Element(QStringLiteral("ver")).text(),
                 QStringLiteral("1"));
        // An unknown mode name is rejected, and SetFault returns false.
        QVERIFY(!FEmulator->SetFault(QStringLiteral("no-such-mode")));
    }

    void requestLogKeepsTheRequestLines()
    {
        // Cleared first, so the one request below is the only entry.
        FEmulator->ClearRequestLog();
        const qint64 sent = QDateTime::currentMSecsSinceEpoch();
        ask(*FEmulator, QLatin1String("cf=re&") + account() + QLatin1String("&rnd=42"));
        const qint64 answered = QDateTime::currentMSecsSinceEpoch();
        const QStringList log = FEmulator->RequestLog();
        QCOMPARE(log.size(), 1);
        // Each entry begins with the listener's name, "service"; the request line ends in
        // HTTP/1.0, the version HttpGet uses here.
        QCOMPARE(log.first(),
                 QLatin1String("service GET /agent.php?cf=re&") + account() + QLatin1String("&rnd=42 HTTP/1.0"));
        // Each entry tells when it arrived, so that a run can put requests beside what it did.
        const qint64 arrived =
            qint64(FEmulator->RequestLogDetails().first().toObject().value(QStringLiteral("time")).toDouble());
        // The arrival time is milliseconds since the epoch, stored as a JSON number; it must fall
        // between the moments just before sending and just after the reply.
        QVERIFY2(arrived >= sent && arrived <= answered, qPrintable(QString::number(arrived - sent)));
    }

    // Three banner requests must produce one image of each format. Their order is not fixed, so
    // the formats are sorted before they are compared.
    void bannersAreServedInThreeFormats()
    {
        QStringList formats;
        for (int i = 0; i < 3; ++i) {
            const TReply reply = ask(*FEmulator, QLatin1String("cf=banner&") + account() + QLatin1String("&rnd=1"));
            const QString img = reply.Element(QStringLiteral("banner")).attribute(QStringLiteral("img"));
            QVERIFY(img.startsWith(FEmulator->ServiceBaseUrl()));
            const THttpReply picture = HttpGet(img);
            QCOMPARE(picture.Status, 200);
            QBuffer buffer;
            buffer.setData(picture.Body);
            QImageReader reader(&buffer);
            QVERIFY2(reader.canRead(), qPrintable(img));
            formats.append(QString::fromLatin1(reader.format()));
            // An animated GIF must hold at least two frames.
            if (reader.format() == "gif")
                QVERIFY(reader.imageCount() >= 2); // animated
            QVERIFY(!reader.read().isNull());
        }
        formats.sort();
        QCOMPARE(formats, (QStringList{QStringLiteral("gif"), QStringLiteral("jpeg"), QStringLiteral("png")}));
    }

    // A fixed seed and the default palette make the frames the same on every run. Every pixel is a
    // palette colour, so the comparison can be pixel-exact with no quantisation loss. The odd
    // 97×61 size keeps rows from aligning with any power of two.
    void gifEncoderRoundTrip()
    {
        // Noise makes the dictionary fill up and restart several times within one frame.
        const QList<QRgb> palette = GifEncoder::DefaultPalette();
        QRandomGenerator random(7);
        QList<QImage> frames;
        for (int f = 0; f < 3; ++f) {
            QImage frame(97, 61, QImage::Format_RGB32);
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    frame.setPixel(x, y, palette.at(f == 1 ? (x / 8 + y) % 3 : random.bounded(palette.size())));
            frames.append(frame);
        }
        QByteArray gif = GifEncoder::EncodeAnimation(frames, 20);
        QBuffer buffer(&gif);
        QImageReader reader(&buffer, "gif");
        // All three frames must survive, and they are then read back in order.
        QCOMPARE(reader.imageCount(), 3);
        for (const QImage& original : frames) {
            const QImage decoded = reader.read().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(decoded.size(), original.size());
            for (int y = 0; y < original.height(); ++y)
                for (int x = 0; x < original.width(); ++x)
                    QCOMPARE(decoded.pixel(x, y), original.pixel(x, y));
        }
    }

    // Following the redirect sets a cookie; the landing page reports failure without it and
    // success with it.
    void redirectingSiteSetsAndChecksCookie()
    {
        const THttpReply first = HttpGet(FEmulator->SitesBaseUrl() + QLatin1String("promo/?utm_source=orbisto"));
        QCOMPARE(first.Status, 302);
        // The target is relative, so the landing page lives under promo/.
        QCOMPARE(first.Header("Location"), QByteArray("landing.html"));
        // Only the name=value part before the first ';' is kept for sending back.
        const QByteArray cookie = first.Header("Set-Cookie").split(';').first();
        QVERIFY(cookie.startsWith("promo_visit="));

        const QString landing = FEmulator->SitesBaseUrl() + QLatin1String("promo/landing.html");
        const THttpReply without = HttpGet(landing);
        QVERIFY(FromAnsi(without.Body).contains(QStringLiteral("не удалось")));

        QTcpSocket socket; // one request with the cookie, written by hand
        const QUrl url(landing);
        socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
        QVERIFY(socket.waitForConnected(5000));
        // HTTP/1.0 lets the server close the connection after its reply, so the read loop below
        // ends at the close instead of waiting out the full 5 s.
        socket.write("GET /promo/landing.html HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n");
        QByteArray page;
        while (socket.waitForReadyRead(5000))
            page += socket.readAll();
        QVERIFY(FromAnsi(page).contains(QStringLiteral("активирована")));
    }

    // A site page must carry the referrer script, a head element, the counter comment and image, a
    // relative image path and its Cyrillic title, and the paths it points to must answer with 200.
    void sitePagesCarryWhatTheRewriteLooksFor()
    {
        const THttpReply page = HttpGet(FEmulator->SitesBaseUrl() + QLatin1String("mebel/"));
        QCOMPARE(page.Status, 200);
        const QString html = FromAnsi(page.Body);
        QVERIFY(html.contains(QStringLiteral("escape(document.referrer)")));
        QVERIFY(html.contains(QStringLiteral("<head>")));
        QVERIFY(html.contains(QStringLiteral("<!-- begin of Top100 code -->")));
        QVERIFY(html.contains(QStringLiteral("<img src=\"http://counter.example/cnt?12345\"")));
        QVERIFY(html.contains(QStringLiteral("src=\"img/header.jpg\""))); // relative
        QVERIFY(html.contains(QStringLiteral("Мебельная фабрика")));
        QCOMPARE(HttpGet(FEmulator->SitesBaseUrl() + QLatin1String("mebel/img/header.jpg")).Status, 200);
        QCOMPARE(HttpGet(FEmulator->ServiceBaseUrl() + QLatin1String("top100.scn?12345&rn=0.5&rf=x")).Status, 200);
        QCOMPARE(HttpGet(FEmulator->ServiceBaseUrl() + QLatin1String("/?cf=reg-newr")).Status, 200);
    }

    // A hostile site comes only when asked for, as often as asked and in the mode asked; the
    // catalogue's turn is kept for after it.
    void hostileSitesComeOnlyWhenAsked()
    {
        // Neither query has a sid, so each one only fetches the next offer.
        const QString autoSite = QLatin1String("cf=autoserfing&") + account() + QLatin1String("&rnd=1");
        const QString serfSite = QLatin1String("cf=serfing&") + account() + QLatin1String("&rnd=1");
        const QList<TSiteInfo>& catalog = SiteCatalog();
        // One offer shows where the catalogue's turn stands, and its index is looked up in
        // SiteCatalog.
        const qint32 before = ask(*FEmulator, autoSite).Site(QStringLiteral("id")).toInt();
        qsizetype turn = 0;
        // Ids are compared as qint32 because the reply's id was read with toInt.
        while (turn < catalog.size() && static_cast<qint32>(catalog.at(turn).Id) != before)
            ++turn;
        QVERIFY(turn < catalog.size());

        // Both an unknown mode and a negative count are refused.
        QVERIFY(!FEmulator->Control(QStringLiteral("hostile-site=enormous")));
        QVERIFY(!FEmulator->Control(QStringLiteral("hostile-site=huge&times=-1")));
        // Two hostile offers, for autoserfing requests only; the serfing request just below must
        // still get an ordinary site.
        QVERIFY(FEmulator->Control(QStringLiteral("hostile-site=huge&times=2&cf=autoserfing")));
        QVERIFY(!ask(*FEmulator, serfSite).Site(QStringLiteral("url")).contains(QLatin1String("/huge")));
        for (int i = 0; i < 2; ++i) {
            const TReply hostile = ask(*FEmulator, autoSite);
            QCOMPARE(hostile.Site(QStringLiteral("url")), FEmulator->SitesBaseUrl() + QLatin1String("huge/"));
            QCOMPARE(hostile.Site(QStringLiteral("id")), QString::number(FindHostileSite(QStringLiteral("huge"))->Id));
        }
        const qint32 after = ask(*FEmulator, autoSite).Site(QStringLiteral("id")).toInt();
        // The hostile offers do not advance the catalogue: the next offer is the entry after the
        // one seen before, wrapping, so if that was the last entry, index 0 follows.
        QCOMPARE(after, static_cast<qint32>(catalog.at((turn + 1) % catalog.size()).Id));

        // Without a count, until it is switched off; in either mode without cf.
        QVERIFY(FEmulator->Control(QStringLiteral("hostile-site=huge-announced")));
        for (const QString& query : {autoSite, serfSite, autoSite})
            QCOMPARE(ask(*FEmulator, query).Site(QStringLiteral("url")),
                     FEmulator->SitesBaseUrl() + QLatin1String("huge-announced/"));
        QVERIFY(FEmulator->Control(QStringLiteral("hostile-site=none")));
        QVERIFY(!ask(*FEmulator, autoSite).Site(QStringLiteral("url")).contains(QLatin1String("/huge")));
        // Never among the sites listed for people to look at.
        QVERIFY(!HttpGet(FEmulator->SitesBaseUrl()).Body.contains("huge"));
    }

    // The chunked huge page is a whole gigabyte of rows in well-formed chunks, ending as a page ends,
    // made up as it goes out (the emulator would not hold it).
    void hugePageIsAGigabyteOfChunkedHtml()
    {
        // The huge page has no Content-Length, so the chunks themselves are read here without ever
        // holding the whole body.
        TStream stream = openStream(FEmulator->SitesBaseUrl() + QLatin1String("huge/"));
        QVERIFY2(stream.Head.startsWith("HTTP/1.1 200"), stream.Head.constData());
        QCOMPARE(headerOf(stream.Head, "Transfer-Encoding"), QByteArray("chunked"));
        QVERIFY(headerOf(stream.Head, "Content-Length").isEmpty());
        QVERIFY(headerOf(stream.Head, "Content-Type").startsWith("text/html"));

        // Chunks are read as they come: size line, data, CRLF; a chunk of size 0 ends the body.
        QByteArray pending = stream.Start;
        qsizetype at = 0;
        qint64 body = 0;
        qint64 dataLeft = -1; // -1: a size line comes next
        QByteArray first, last;
        bool ended = false;
        bool framingOk = true;
        QDeadlineTimer deadline(120000);
        while (!ended && framingOk && !deadline.hasExpired()) {
            // A size line is parsed as hex: "1000" means 4096 bytes of data. Anything else on the
            // line fails the parse and stops the loop with framingOk false.
            if (dataLeft < 0) {
                const qsizetype line = pending.indexOf("\r\n", at);
                if (line >= 0) {
                    bool ok = false;
                    const qint64 size = pending.mid(at, line - at).toLongLong(&ok, 16);
                    framingOk = ok && size >= 0;
                    at = line + 2;
                    // A size of zero ends the body; anything after the zero line is not read.
                    ended = size == 0;
                    dataLeft = size;
                    continue;
                }
            } else if (pending.size() - at >= dataLeft + 2) {
                const QByteArray data = pending.mid(at, dataLeft);
                framingOk = pending.mid(at + dataLeft, 2) == "\r\n";
                if (first.size() < 4096)
                    first += data.left(4096 - first.size());
                last = QByteArray(last + data).right(256);
                body += dataLeft;
                at += dataLeft + 2;
                dataLeft = -1;
                continue;
            }
            // Consumed bytes are dropped before waiting, so pending stays near one read's worth.
            // Ten seconds without data ends the loop, with ended still false.
            pending.remove(0, at);
            at = 0;
            if (!stream.Socket->waitForReadyRead(10000))
                break;
            pending += stream.Socket->readAll();
        }
        QVERIFY(framingOk);
        QVERIFY2(ended, qPrintable(QStringLiteral("the page stopped after %1 bytes").arg(body)));
        // The body may fall short of 1 GiB (1073741824 bytes) by less than 128 KiB, but never
        // exceed it.
        QVERIFY2(body <= (qint64(1) << 30) && body > (qint64(1) << 30) - 128 * 1024, qPrintable(QString::number(body)));
        QVERIFY(first.startsWith("<!DOCTYPE HTML"));
        QVERIFY(first.contains("src=\"img/header.jpg\""));
        QVERIFY(last.contains("</td></tr>\r\n</table>"));
        QVERIFY(last.endsWith("</html>\r\n"));
        QCOMPARE(HttpGet(FEmulator->SitesBaseUrl() + QLatin1String("huge/img/header.jpg")).Status, 200);
    }

    // The announced huge page says 1 GiB at once, then trickles: a client that waits for the length
    // waits on, and one that gives up frees the emulator.
    void announcedHugePageTrickles()
    {
        // The announced page sends the full length in its head and then only trickles; the test
        // reads for about 2 s, drops the connection, and then checks that repeated visitors do not
        // block the sites.
        TStream stream = openStream(FEmulator->SitesBaseUrl() + QLatin1String("huge-announced/"));
        QVERIFY2(stream.Head.startsWith("HTTP/1.1 200"), stream.Head.constData());
        QCOMPARE(headerOf(stream.Head, "Content-Length"), QByteArray("1073741824"));
        QVERIFY(headerOf(stream.Head, "Transfer-Encoding").isEmpty());
        QByteArray received = stream.Start;
        QElapsedTimer clock;
        clock.start();
        // Each wait gets only the time left of the 2 s, so the loop ends close to 2000 ms even
        // when data keeps arriving.
        while (clock.elapsed() < 2000)
            if (stream.Socket->waitForReadyRead(int(2000 - std::min<qint64>(clock.elapsed(), 2000))))
                received += stream.Socket->readAll();
        QVERIFY(received.startsWith("<!DOCTYPE HTML"));
        // The start at once, then a few small pieces a second: some rows, far from a megabyte.
        QVERIFY2(received.contains("</td></tr>\r\n<tr><td>"), qPrintable(QString::number(received.size())));
        QVERIFY2(received.size() < 256 * 1024, qPrintable(QString::number(received.size())));
        // Drops the connection at once, without waiting for the rest of the announced length.
        stream.Socket->abort();
        // Giving up on it does not take a listener's thread for good: many such visitors in a row, and the
        // sites still answer.
        for (int i = 0; i < 24; ++i) {
            TStream again = openStream(FEmulator->SitesBaseUrl() + QLatin1String("huge-announced/"));
            QVERIFY(!again.Head.isEmpty());
        }
        // After 24 abandoned visitors, an ordinary page must still answer within 5 s.
        QCOMPARE(HttpGet(FEmulator->SitesBaseUrl() + QLatin1String("mebel/"), 5000).Status, 200);
    }

    // With 0 rows the emulator chooses the count, by day; 500 asks for that exact count.
    void historyRowsStayWithinTheRange_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rows");
        QTest::newRow("referral exchange, rows per day") << QStringLiteral("birjaref_stat") << 0;
        QTest::newRow("credit exchange, fixed size") << QStringLiteral("birjacr_stat") << 500;
    }
    void historyRowsStayWithinTheRange()
    {
        QFETCH(QString, kind);
        QFETCH(int, rows);
        // The row count is a setting of the shared emulator, and it is set back to 0 right after
        // the request, before any check can fail.
        QVERIFY(FEmulator->Control(QStringLiteral("stat-rows=") + QString::number(rows)));
        const QDate from(2024, 2, 1);
        const QDate to(2024, 3, 31);
        const TReply reply = ask(*FEmulator, QLatin1String("cf=") + kind + QLatin1Char('&') + account() +
                                                 QLatin1String("&d_f=01.02.2024&d_t=31.03.2024&rnd=1"));
        FEmulator->Control(QStringLiteral("stat-rows=0"));
        const QDomElement list = reply.Element(QStringLiteral("stat"));
        const QDomNodeList items = list.childNodes();
        QVERIFY(items.size() > 0);
        if (rows > 0)
            QCOMPARE(items.size(), rows);
        // The count attribute must match the number of children.
        QCOMPARE(list.attribute(QStringLiteral("count")).toInt(), items.size());
        const qint64 start = QDateTime(from, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        // Bounds are UTC seconds, and the last day counts in full, up to 23:59:59.
        const qint64 end = QDateTime(to, QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();
        for (int i = 0; i < items.size(); ++i) {
            const qint64 date = items.at(i).toElement().attribute(QStringLiteral("date")).toLongLong();
            QVERIFY2(date >= start && date <= end, qPrintable(QString::number(date)));
        }
        // A range that ends before it starts holds nothing.
        const TReply empty = ask(*FEmulator, QLatin1String("cf=") + kind + QLatin1Char('&') + account() +
                                                 QLatin1String("&d_f=31.03.2024&d_t=01.02.2024&rnd=1"));
        QCOMPARE(empty.Element(QStringLiteral("stat")).attribute(QStringLiteral("count")), QStringLiteral("0"));
    }

    // A second emulator on an address the first one listens on refuses to start and names the address;
    // it never shares the address with the first.
    void addressInUseIsRefused_data()
    {
        QTest::addColumn<bool>("serviceTaken");
        QTest::newRow("service address taken") << true;
        QTest::newRow("sites address taken") << false;
    }

    // Starts a second emulator with one address already taken by the shared one and the other left
    // on port 0. It must exit normally with code 2, print nothing on stdout and name the address
    // on stderr.
    void addressInUseIsRefused()
    {
        QFETCH(bool, serviceTaken);
        const QUrl taken(serviceTaken ? FEmulator->ServiceBaseUrl() : FEmulator->SitesBaseUrl());
        const QString address = taken.host() + QLatin1Char(':') + QString::number(taken.port());
        // A plain QProcess gives access to the exit code and to both output streams.
        QProcess second;
        second.start(EmulatorPath(),
                     {QStringLiteral("--service"), serviceTaken ? address : QStringLiteral("127.0.0.1:0"),
                      QStringLiteral("--sites"), serviceTaken ? QStringLiteral("127.0.0.2:0") : address});
        QVERIFY(second.waitForStarted(10000));
        // If the process is still running after 10 s, it is killed and the test fails.
        if (!second.waitForFinished(10000)) {
            second.kill();
            second.waitForFinished();
            QFAIL("the second emulator started on an address in use");
        }
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 2);
        QVERIFY(second.readAllStandardOutput().isEmpty()); // it announced no address
        const QString message = QString::fromLocal8Bit(second.readAllStandardError());
        QVERIFY2(message.contains(QStringLiteral("cannot listen on ") + address), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("already in use")), qPrintable(message));
        // The first one still answers.
        QVERIFY(ask(*FEmulator, account() + QLatin1String("&rnd=1")).WellFormed);
    }

    // Destroys the shared emulator object after the last test.
    void cleanupTestCase() { FEmulator.reset(); }

private:
    // Created by initTestCase and used by every test slot.
    std::unique_ptr<TEmulatorProcess> FEmulator;
};

// Runs the tests with a non-GUI application object; QImage and QImageReader still work without
// one.
QTEST_GUILESS_MAIN(TestEmulator)
#include "tst_emulator.moc"
