#include "serfing/core/PageRewrite.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

TRewriteValues OrdinaryValues()
{
    TRewriteValues v;
    v.Referer = u"http://ref.example/from?a=1&b=2"_s;
    v.Url = u"http://site.example/start"_s;
    v.BaseAddress = u"http://site.example/final/"_s;
    v.CounterStatsUrl = u"http://stats.example"_s;
    v.CounterImageUrl = u"http://img.example"_s;
    return v;
}

const QByteArray kReferrerExpr = "escape(\"http://ref.example/from?a=1&b=2\")";
const QByteArray kUrlExpr = "escape(\"http://site.example/start\")";

QByteArray Block(const QByteArray& id)
{
    return "<!--begin of Top100--><script type=\"text/javascript\">document.write(\"<a "
           "href='http://stats.example/cgi-bin/stats_top100.cgi?" +
           id + "' target=_blank><img src='http://img.example/top100.scn?" + id +
           "&rn=\"+Math.random()+\"&rf=\"+escape(\"http://ref.example/from?a=1&b=2\")+\"'></a>\");</script><!--end of "
           "Top100 code-->";
}

// The rewrite as a backtracking engine (PCRE2, through QRegularExpression) does it, on small pages.
QByteArray ReferenceRewrite(const QByteArray& page, const TRewriteValues& v)
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    QString text = QString::fromLatin1(page);
    const auto replaceAll = [&text](const QRegularExpression& re, const QString& replacement) {
        QString out;
        qsizetype copied = 0;
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            out += QStringView(text).mid(copied, m.capturedStart() - copied) + replacement;
            copied = m.capturedEnd();
        }
        text = out + QStringView(text).mid(copied);
    };
    static const QRegularExpression referrer(uR"(escape\([\w\d]{1,}?.referrer\))"_s, options);
    static const QRegularExpression url(uR"(escape\([\w\d]{1,}?.URL\))"_s, options);
    replaceAll(referrer, QString::fromLatin1(PageRewrite::EscapeCall(v.Referer)));
    replaceAll(url, QString::fromLatin1(PageRewrite::EscapeCall(v.Url)));
    static const QRegularExpression counter(
        u"<!--\\x20{0,}?begin of Top100.{0,}?-->.{1,}?<img src=\".{1,}?\\?(\\d{1,})\".{1,}<!--\\x20{0,}?end of Top100.{0,}?-->"_s,
        options);
    const auto m = counter.match(text);
    if (m.hasMatch()) {
        const QString block = QString::fromLatin1(PageRewrite::CounterBlock(m.captured(1).toLatin1(), v));
        text = text.left(m.capturedStart()) + block + text.mid(m.capturedEnd());
    }
    const qsizetype head = text.toLower().indexOf(u"<head>"_s);
    if (head >= 0)
        text.insert(head + 6, QString::fromLatin1(PageRewrite::BaseTag(v.BaseAddress)));
    return text.toLatin1();
}

} // namespace

class TestPageRewrite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rewrite_data();
    void rewrite();
    void hostileValuesAreEscaped();
    void escapedCharacterCannotSpellAnAddressCall();
    void ordinaryValuesUnchanged();
    void agreesWithBacktrackingEngine();
    void largePageWithEarlyCounterBlock();
};

void TestPageRewrite::rewrite_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("referrer, not top.document.referrer")
        << QByteArray("x=escape(document.referrer);y=escape(top.document.referrer);")
        << "x=" + kReferrerExpr + ";y=escape(top.document.referrer);";
    QTest::newRow("upper case") << QByteArray("ESCAPE(Document.Referrer)") << kReferrerExpr;
    QTest::newRow("dot is any character") << QByteArray("escape(documentXreferrer)") << kReferrerExpr;
    QTest::newRow("no name before the dot") << QByteArray("escape(.referrer)") << QByteArray("escape(.referrer)");
    QTest::newRow("address, every match")
        << QByteArray("a(escape(document.URL)+escape(d.url))") << "a(" + kUrlExpr + "+" + kUrlExpr + ")";
    QTest::newRow("requested address, final base")
        << QByteArray("<html><head><script>u=escape(document.URL)</script>")
        << "<html><head>\r\n<base href=\"http://site.example/final/\"><script>u=" + kUrlExpr + "</script>";

    QTest::newRow("counter block across lines")
        << QByteArray("<p>a</p><!-- begin of Top100 code -->\r\n<script>\r\nvar x=1;\r\n</script>\n"
                      "<a href=\"http://top.example/\"><img src=\"http://counter.example/cnt?123456\" border=0></a>"
                      "\r\n<!-- end of Top100 code --><p>b</p>")
        << "<p>a</p>" + Block("123456") + "<p>b</p>";
    QTest::newRow("counter block in capitals")
        << QByteArray("<!--BEGIN OF TOP100-->\n<IMG SRC=\"c?9\">\n<!--END OF TOP100-->") << Block("9");
    QTest::newRow("two counter blocks: one replacement, first id")
        << QByteArray("<!--begin of Top100-->\n<img src=\"c?111\">\n<!--end of Top100-->middle"
                      "<!--begin of Top100-->\n<img src=\"c?222\">\n<!--end of Top100-->tail")
        << Block("111") + "tail";
    QTest::newRow("image right after the begin comment")
        << QByteArray("<!--begin of Top100--><img src=\"c?111\">\n<!--end of Top100-->\n<img src=\"c?222\">\n<!--end "
                      "of Top100-->")
        << Block("222");
    QTest::newRow("first image without a number")
        << QByteArray("<!--begin of Top100--><img src=\"a.gif\"><img src=\"c?77\">x<!--end of Top100-->")
        << Block("77");
    QTest::newRow("no end comment") << QByteArray("<!--begin of Top100--><img src=\"c?1\">")
                                    << QByteArray("<!--begin of Top100--><img src=\"c?1\">");
    QTest::newRow("end comment only before the image")
        << QByteArray("<!--begin of Top100--><!--end of Top100--><img src=\"c?5\">")
        << QByteArray("<!--begin of Top100--><!--end of Top100--><img src=\"c?5\">");

    QTest::newRow("HEAD in capitals")
        << QByteArray("<html><HEAD><title>t</title>")
        << QByteArray("<html><HEAD>\r\n<base href=\"http://site.example/final/\"><title>t</title>");
    QTest::newRow("head with an attribute") << QByteArray("<html><head lang=\"ru\"><title>t</title>")
                                            << QByteArray("<html><head lang=\"ru\"><title>t</title>");
    QTest::newRow("only the first head") << QByteArray("<head><head>")
                                         << QByteArray("<head>\r\n<base href=\"http://site.example/final/\"><head>");
    QTest::newRow("no match at all") << QByteArray("plain text") << QByteArray("plain text");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestPageRewrite::rewrite()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, expected);
    QCOMPARE(RewritePage(page, OrdinaryValues()), expected);
    // Read back in small pieces, as the browser reads the document.
    const TRewrittenPage pieces = RewritePieces(page, OrdinaryValues());
    QByteArray read;
    char chunk[5];
    for (qsizetype got; (got = pieces.Read(read.size(), chunk, sizeof chunk)) > 0;)
        read.append(chunk, got);
    QCOMPARE(read, expected);
}

void TestPageRewrite::hostileValuesAreEscaped()
{
    TRewriteValues v = OrdinaryValues();
    v.Referer = u"http://r/\"+alert(1)+\"</script><!--\\\n"_s;
    v.BaseAddress = u"http://b/\"><script>alert(2)</script>"_s;
    v.CounterStatsUrl = u"http://s/'onmouseover='alert(3)"_s;
    v.Url = u"http://u/?escape(document.referrer)"_s;

    const QByteArray page = "<head><script>r=escape(document.referrer);u=escape(document.URL)</script>"
                            "<!--begin of Top100-->\n<img src=\"c?1\">\n<!--end of Top100-->";
    const QByteArray expectedReferrer = "escape(\"http://r/\\\"+alert(1)+\\\"\\x3C/script\\x3E\\x3C!--\\\\\\n\")";
    const QByteArray expectedUrl = "escape(\"http://u/?escape\\x28document.referrer)\")";
    const QByteArray out = RewritePage(page, v);

    QCOMPARE(out.left(out.indexOf("<script>")),
             QByteArray("<head>"
                        "\r\n"
                        "<base href=\"http://b/&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;\">"));
    QVERIFY2(out.contains(QByteArray("r=" + expectedReferrer + ";u=" + expectedUrl + "</script>")), out.constData());
    QVERIFY2(out.contains("<a href='http://s/&#39;onmouseover=&#39;alert(3)/cgi-bin/stats_top100.cgi?1'"),
             out.constData());
    QVERIFY2(out.contains(QByteArray("+" + expectedReferrer)), out.constData());
    // Nothing a value carried can close the script or open a tag or comment.
    QCOMPARE(out.count("</script>"), 2);
    QCOMPARE(out.count("<script"), 2);
    QCOMPARE(out.count("<!--"), 2);
}

void TestPageRewrite::escapedCharacterCannotSpellAnAddressCall()
{
    // Found by fuzzing: "\x3E" written for '>' ends in "E", and "E" + "scape(document.URL)" is a call that the
    // address rewrite, working on the result of the referrer rewrite, would replace inside the string constant.
    TRewriteValues v = OrdinaryValues();
    v.Referer = u"http://r/>scape(document.URL)"_s;
    const QByteArray out = RewritePage("a=escape(document.referrer);", v);
    QCOMPARE(out, QByteArray("a=escape(\"http://r/\\x3Escape\\x28document.URL)\");"));
}

void TestPageRewrite::ordinaryValuesUnchanged()
{
    QCOMPARE(PageRewrite::EscapeCall(u"http://a.example/p?q=1&r=(2)'x'"_s),
             QByteArray("escape(\"http://a.example/p?q=1&r=(2)'x'\")"));
    QCOMPARE(PageRewrite::BaseTag(u"http://a.example/p?q=1&r=2"_s),
             QByteArray("\r\n<base href=\"http://a.example/p?q=1&r=2\">"));
    // Cyrillic text is written in the page's code page; what the code page lacks becomes an escape.
    QCOMPARE(PageRewrite::EscapeCall(u"http://сайт.рф/€✓"_s),
             QByteArray("escape(\"http://\xF1\xE0\xE9\xF2.\xF0\xF4/\x88\\u2713\")"));
    QCOMPARE(PageRewrite::BaseTag(u"http://x/✓"_s), QByteArray("\r\n<base href=\"http://x/&#10003;\">"));
}

void TestPageRewrite::agreesWithBacktrackingEngine()
{
    static const char* const kPieces[] = {"escape(",
                                          "ESCAPE(",
                                          "Escape(",
                                          "document",
                                          ".",
                                          "referrer",
                                          "Referrer",
                                          "URL",
                                          "url",
                                          ")",
                                          "(",
                                          "x",
                                          "_",
                                          "9",
                                          " ",
                                          "\n",
                                          "\"",
                                          "?",
                                          "12",
                                          "<!--",
                                          "-->",
                                          " begin of Top100",
                                          "begin of top100 ",
                                          " end of Top100",
                                          "end of TOP100",
                                          "<img src=\"",
                                          "<head>",
                                          "<HEAD>",
                                          "<head lang=ru>",
                                          "\xE9",
                                          "<",
                                          "-",
                                          "<!-- begin of Top100 -->",
                                          "<!--END OF TOP100 code-->",
                                          "<img src=\"c?12\">",
                                          "<IMG SRC=\"a.gif\">",
                                          "escape(document.referrer)",
                                          "escape(top.document.URL)",
                                          "-->\n"};
    const TRewriteValues v = OrdinaryValues();
    QRandomGenerator random(20240601);
    for (int round = 0; round < 4000; ++round) {
        QByteArray page;
        const int length = random.bounded(1, 48);
        for (int i = 0; i < length; ++i)
            page += kPieces[random.bounded(int(std::size(kPieces)))];
        const QByteArray ours = RewritePage(page, v);
        const QByteArray reference = ReferenceRewrite(page, v);
        if (ours != reference)
            QFAIL(qPrintable(u"page: %1\nours: %2\nreference: %3"_s.arg(
                QString::fromLatin1(page), QString::fromLatin1(ours), QString::fromLatin1(reference))));
    }
}

void TestPageRewrite::largePageWithEarlyCounterBlock()
{
    // A backtracking engine gives up on this page and reports no match; the rewrite must not.
    const QByteArray counter =
        "<!-- begin of Top100 code -->\n<img src=\"http://c/x?4242\">\n<!-- end of Top100 code -->";
    const QByteArray filler = "<p>Lorem ipsum <!-- note --> <img src=\"a.png\"> dolor sit amet, escape(x) </p>\n";
    QByteArray rest;
    rest.reserve(32 * 1024 * 1024);
    while (rest.size() < 32 * 1024 * 1024)
        rest += filler;
    const QByteArray out = RewritePage("<html><head></head><body>" + counter + rest, OrdinaryValues());
    QVERIFY(out == "<html><head>\r\n<base href=\"http://site.example/final/\"></head><body>" + Block("4242") + rest);
}

QTEST_GUILESS_MAIN(TestPageRewrite)
#include "tst_PageRewrite.moc"
