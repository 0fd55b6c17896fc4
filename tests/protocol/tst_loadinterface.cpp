/*
 * Tests LoadInterface, which reads a service reply body for a given reply kind, stores what it
 * finds in global records such as Account, Referals and the serfing tasks, and announces the
 * result as window messages. Each test feeds bodies, often cut into pieces of several sizes
 * through SetReadChunkSizeForTest. It then checks the return value, the error boxes caught by
 * ErrorBoxRecorder, the stored fields and the messages logged by TRecorderForm instances. init
 * makes one recorder the main form and sets the user's decimal separator to ','. ResetState clears
 * records and log between cases, and cleanup detaches the main form before destroying it.
 */
#include "GlobalRecords.h"
#include "TestSupport.h"

#include "common/AnsiCodePage.h"
#include "common/ErrorBox.h"
#include "common/FormatSettings.h"
#include "protocol/uConsts.h"
#include "protocol/uDispatch.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uTypes.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Replies as the service sends them: windows-1251 bytes with the encoding declared.
QByteArray Body(const QString& xml)
{
    // ToAnsi converts the whole text, declaration included, into windows-1251 bytes, so Cyrillic
    // in the tests reaches LoadInterface in the form the service sends.
    return ToAnsi(QString(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n") + xml));
}

// Default info element; a successful load stores its login "demo", which envelope and
// oneOpenErrorBoxPerSource check for.
const QString kInfo = QStringLiteral("<info uid=\"1\" login=\"demo\"/>");

// A reply with version 1; `content` follows `ver` and carries the default `info` unless it has its own.
QByteArray Reply(const QString& content)
{
    // Content with its own info element replaces the default one, so a test can send other
    // attributes or an error without producing two info elements.
    const QString info = content.contains(QLatin1String("<info")) ? QString() : kInfo;
    return Body(QStringLiteral("<response>\n<ver>1</ver>\n") + info + content + QStringLiteral("\n</response>\n"));
}

// Builds `times` copies of `piece`, used for long row lists and for nesting 100000 levels deep.
QString Repeat(const QString& piece, int times)
{
    QString out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Each size is handed to SetReadChunkSizeForTest; 1 feeds the reader one byte at a time, and 7
// splits tags and multibyte sequences at odd points.
const QList<qsizetype> kChunkSizes = {0, 1, 7}; // 0: the default

// Every window message received by a recorder form, as "form:message:wParam:lParam:separator", where
// separator is the decimal separator in effect in the receiver: the user's own (',' in these tests).
QStringList& Log()
{
    // Function-local static, so every recorder form in every test appends to the same list; tests
    // empty it through ResetState or Log().clear().
    static QStringList log;
    return log;
}

QString Entry(const QString& form, int msg, quintptr wParam = 0, qintptr lParam = 0, char separator = ',')
{
    // Message and wParam are written in hex and lParam in decimal, the same text a recorder logs,
    // so expected lists of entries compare directly; for example Entry("main", WM_INFO, 0,
    // rkUpdate) is the summary after a plain update.
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(form, QString::number(msg, 16), QString::number(wParam, 16), QString::number(lParam))
        .arg(QLatin1Char(separator));
}

// A QObject that stands in for a form: it records the window messages it receives and can run a
// callback per message, which lets tests nest calls or destroy other forms in the middle of a
// dispatch.
class TRecorderForm : public QObject
{
public:
    // FRegistration is built from this object; dispatchOrder shows that forms made this way
    // receive the kind messages without further setup.
    explicit TRecorderForm(QString name) : FName(std::move(name)), FRegistration(this) {}
    // Called after the message is logged, so anything the callback logs comes after the entry of
    // the message that triggered it.
    std::function<void(int message)> OnMessage;

protected:
    bool event(QEvent* e) override
    {
        // Only event types from WM_NEWS to WM_INFO are taken as window messages; all others go to
        // the base class.
        if (e->type() >= EventTypeOf(WM_NEWS) && e->type() <= EventTypeOf(WM_INFO)) {
            const auto* m = static_cast<TWindowMessage*>(e);
            // The separator is read when the message arrives, so each entry shows whether the
            // user's separator was in place while the receiver ran.
            Log().append(Entry(FName, m->Msg, m->WParam, m->LParam, FormatSettings().DecimalSeparator.toLatin1()));
            if (OnMessage)
                OnMessage(m->Msg);
            // Returning true marks the message as handled.
            return true;
        }
        return QObject::event(e);
    }

private:
    QString FName;
    // Destroyed with the form, which formClosedDuringDispatch relies on to drop a form from a
    // dispatch already in progress.
    TFormRegistration FRegistration;
};

} // namespace

// QtTest runs each private slot as one test; a *_data slot supplies rows for the slot of the same
// name, and init and cleanup run around every test.
class TestLoadInterface : public QObject
{
    Q_OBJECT

private:
    // The recorder named "main", recreated by init for every test and set as the main form.
    std::unique_ptr<TRecorderForm> FMain;

    // Clears the stored records and the message log but leaves the chunk size and the main form as
    // they are, so loops can call it between cases.
    void ResetState()
    {
        ClearGlobalRecords();
        Log().clear();
    }

private Q_SLOTS:
    void init()
    {
        ResetState();
        // 0 selects the reader's default piece size; tests that loop over sizes set their own.
        SetReadChunkSizeForTest(0);
        // Replies write decimals with '.', so tests that read cr="12.5" as 12.5 under this ','
        // show that numbers in replies do not follow the user's setting.
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        // Dates in replies such as "31.12.2008" follow this format; infoReplyStoresEverything
        // shows a date in another form reading as kYear100Jan1.
        FormatSettings().ShortDateFormat = QStringLiteral("dd.MM.yyyy");
        FMain = std::make_unique<TRecorderForm>(QStringLiteral("main"));
        // cleanup clears this before the form is destroyed, so no pointer to a deleted form is
        // left behind.
        SetMainForm(FMain.get());
    }

    void cleanup()
    {
        SetMainForm(nullptr);
        FMain.reset();
        SetReadChunkSizeForTest(0);
        // Puts back '.', so test functions run later do not inherit the ',' set in init.
        FormatSettings().DecimalSeparator = QLatin1Char('.');
    }

    // Checks that the login survives each decoding path: three spellings of the windows-1251
    // declaration (double quotes; single quotes with a spaced '=', upper case and standalone; the
    // cp1251 alias), then a KOI8-R body, then a body without a declaration.
    void windows1251IsDecodable()
    {
        // The service's own code page is decoded with the program's table; other declared encodings
        // go through Qt's converters.
        const QString login = QStringLiteral("Ёжик №5 съел");
        const QString info =
            QStringLiteral("<response><ver>1</ver><info login=\"") + login + QStringLiteral("\"/></response>");
        const QList<QByteArray> declarations{
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n",
            "<?xml version='1.0' encoding = 'WINDOWS-1251' standalone='yes'?>",
            "<?xml version=\"1.0\" encoding=\"cp1251\"?>",
        };
        for (const QByteArray& declaration : declarations) {
            for (const qsizetype chunk : kChunkSizes) {
                ResetState();
                // With a piece size of 1 the reader gets the declaration byte by byte, so the
                // encoding has to be found before the declaration is complete.
                SetReadChunkSizeForTest(chunk); // 1 splits the declaration itself
                ErrorBoxRecorder box;
                QVERIFY2(LoadInterface(declaration + ToAnsi(info), rkUpdate), declaration.constData());
                QCOMPARE(Account.info.Login, login);
                QVERIFY(box.Messages.isEmpty());
            }
        }
        // Stops with a clear message when this Qt has no KOI8-R converter, instead of failing on
        // the comparison below.
        QVERIFY2(QStringDecoder("KOI8-R").isValid(), "this Qt build has no converters for other code pages");
        ResetState();
        ErrorBoxRecorder box;
        const QString koi8Login = QStringLiteral("Ёжик съел"); // KOI8-R has no '№'
        // Qt's own encoder makes the bytes, which differ from the windows-1251 bytes above for the
        // same letters.
        const QByteArray koi8 = QStringEncoder("KOI8-R")(QStringLiteral("<response><ver>1</ver><info login=\"") +
                                                         koi8Login + QStringLiteral("\"/></response>"));
        // The recorded box messages become the failure text, so a refused body shows why.
        QVERIFY2(LoadInterface("<?xml version=\"1.0\" encoding=\"KOI8-R\"?>" + koi8, rkUpdate),
                 qPrintable(box.Messages.join(u'|')));
        QCOMPARE(Account.info.Login, koi8Login);
        // Without a declaration the body is UTF-8.
        QVERIFY(
            LoadInterface(QStringLiteral("<response><ver>1</ver><info login=\"Ёж\"/></response>").toUtf8(), rkUpdate));
        QCOMPARE(Account.info.Login, QStringLiteral("Ёж"));
    }

    void envelope_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: the reply is accepted

        // The error column holds the exact text expected in the single error box; rows with an
        // empty text must load and store.
        const QString invalid = SInvalidReplyFormat, outdated = SOutdatedVersion;
        const auto doc = [](const QString& inside) {
            return Body(QStringLiteral("<response>") + inside + QStringLiteral("</response>"));
        };
        QTest::newRow("version 1") << doc(QStringLiteral("<ver>1</ver>") + kInfo) << QString();
        QTest::newRow("version 0") << doc(QStringLiteral("<ver>0</ver>") + kInfo) << QString();
        QTest::newRow("negative version") << doc(QStringLiteral("<ver>-5</ver>") + kInfo) << QString();
        // A leading '$' marks hexadecimal and surrounding blanks are allowed, so "  $1" reads as
        // version 1.
        QTest::newRow("version in hex with blanks") << doc(QStringLiteral("<ver>  $1</ver>") + kInfo) << QString();
        QTest::newRow("info before ver") << doc(kInfo + QStringLiteral("<ver>1</ver>")) << QString();
        // Only the first ver counts; the 2 after it would otherwise make the reply outdated.
        QTest::newRow("second ver ignored") << doc(QStringLiteral("<ver>1</ver><ver>2</ver>") + kInfo) << QString();
        QTest::newRow("version 2") << doc(QStringLiteral("<ver>2</ver>") + kInfo) << outdated;
        // "1.0" is not an integer, so it is refused as outdated rather than as a bad format; an
        // empty ver is treated the same way.
        QTest::newRow("version not a number") << doc(QStringLiteral("<ver>1.0</ver>") + kInfo) << outdated;
        QTest::newRow("version empty") << doc(QStringLiteral("<ver/>") + kInfo) << outdated;
        // The version is judged before the service error: the outdated message wins even though
        // the info with the error comes first.
        QTest::newRow("version checked before the error")
            << doc(QStringLiteral("<info error=\"Отказ\"/><ver>2</ver>")) << outdated;
        // ver must hold text only; an element inside gives SElementHoldsElements naming ver.
        QTest::newRow("version holding an element")
            << doc(QStringLiteral("<ver><v>1</v></ver>") + kInfo) << SElementHoldsElements.arg(QStringLiteral("ver"));
        QTest::newRow("no ver") << doc(kInfo) << invalid;
        QTest::newRow("no info") << doc(QStringLiteral("<ver>1</ver>")) << invalid;
        QTest::newRow("service error") << doc(QStringLiteral(
                                              "<ver>1</ver><info login=\"demo\" error=\"Неверный логин или пароль\"/>"))
                                       << QStringLiteral("Неверный логин или пароль");
        QTest::newRow("other root") << Body(QStringLiteral("<reply><ver>1</ver>") + kInfo + QStringLiteral("</reply>"))
                                    << invalid;
        QTest::newRow("empty body") << QByteArray() << invalid;
        // chopped(5) cuts into the closing tag, so the document never ends.
        QTest::newRow("truncated") << doc(QStringLiteral("<ver>1</ver>") + kInfo).chopped(5) << invalid;
        // The start is valid but the paidmail element is never closed; the reply is still refused
        // as a whole.
        QTest::newRow("broken after a good start")
            << doc(QStringLiteral("<ver>1</ver>") + kInfo + QStringLiteral("<paidmail count=\"3\">")) << invalid;
        // An HTML error page has the wrong root and no ver, so it is refused as a bad format.
        QTest::newRow("HTML error page")
            << QByteArray(
                   "<html><head><title>500 Internal Server Error</title></head><body><h1>Error</h1><br></body></html>")
            << invalid;
        // An encoding that neither the program's table nor Qt knows makes the reply invalid.
        QTest::newRow("unknown encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"x-unknown-42\"?><response><ver>1</ver><info/></response>")
            << invalid;
    }

    // Every case is read whole before anything is stored: a refused reply stores nothing and sends nothing,
    // however the body is cut into pieces for the reader.
    void envelope()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        for (const qsizetype chunk : kChunkSizes) {
            ResetState();
            SetReadChunkSizeForTest(chunk);
            // Sentinel: it can stay "before" only if a refused reply stored nothing.
            Account.info.Login = QStringLiteral("before");
            ErrorBoxRecorder box;
            const bool ok = LoadInterface(body, rkUpdate);
            QCOMPARE(ok, error.isEmpty());
            // Exactly one box with the row's text on failure, and none on success.
            QCOMPARE(box.Messages, error.isEmpty() ? QStringList() : QStringList{error});
            QCOMPARE(Account.info.Login, error.isEmpty() ? QStringLiteral("demo") : QStringLiteral("before"));
            // A successful update sends only the summary: WM_INFO with no notice flags in wParam
            // and rkUpdate in lParam.
            QCOMPARE(Log(), error.isEmpty() ? QStringList{Entry(QStringLiteral("main"), WM_INFO, 0, rkUpdate)}
                                            : QStringList());
            // After every call, good or refused, the separator must be back to ','.
            QCOMPARE(FormatSettings().DecimalSeparator, QLatin1Char(','));
        }
    }

    // Checks that both failure paths, a broken document and a service error, show their box with
    // the user's separator already back in place.
    void decimalSeparatorRestoredBeforeTheBox()
    {
        QList<QChar> seen;
        // The handler records the separator in effect at the moment the box would appear.
        SetErrorBoxHandler([&](const QString&) { seen.append(FormatSettings().DecimalSeparator); });
        LoadInterface(QByteArray("<response>"), rkUpdate);
        LoadInterface(Reply(QStringLiteral("<info error=\"x\"/>")), rkUpdate);
        // The empty handler removes the custom one, so later tests get the default boxes again.
        SetErrorBoxHandler({});
        QCOMPARE(seen, (QList<QChar>{QLatin1Char(','), QLatin1Char(',')}));
    }

    void infoReplyStoresEverything()
    {
        ErrorBoxRecorder box;
        // A sign-in reply with every element the summary reads, with numbers in '.' decimal, '$'
        // hex and exponent forms; cr_bonus "1e2" gives 100.
        QVERIFY(LoadInterface(
            Reply(QStringLiteral(
                "<info uid=\"77\" cr=\"12.5\" count_ref=\"3\" rate=\"-1.25\" login=\"Ёлка\" balance=\"0.5\" "
                "cr_bonus=\"1e2\"/>"
                "<paidmail count=\"2\"/><mail count=\"$A\"/><serfing count=\"5\"/><autoserfing count=\"6\"/>"
                "<news id=\"9\" date=\"31.12.2008\" name=\"Новость\" url=\"http://x/?a=1&amp;amp;b=2\"/>"
                "<birjacr price1=\"1.5\" price2=\"2.5\"/><cr_buy count=\"4\" summ=\"10.5\"/>"
                "<cr_sale count=\"3\" summ=\"7.25\"/><banner img=\"http://b/i.gif\" url=\"http://b/\" alt=\"Баннер\"/>"
                "<paidmail count=\"9\"/>")),
            rkLogin));
        QVERIFY(box.Messages.isEmpty());
        const TInfo& i = Account.info;
        QCOMPARE(i.uid, 77);
        QCOMPARE(i.cr, 12.5);
        QCOMPARE(i.count_ref, 3);
        QCOMPARE(i.rate, -1.25);
        QCOMPARE(i.Login, QStringLiteral("Ёлка"));
        QCOMPARE(i.balance, 0.5);
        QCOMPARE(i.cr_bonus, 100.0);
        // paidmail occurs twice; the first element gives 2 and the later 9 is ignored.
        QCOMPARE(Account.paidmail_count, 2u); // the first of two counts
        // "$A" is hexadecimal for 10.
        QCOMPARE(Account.mail_count, 10u);
        QCOMPARE(Account.serfing_count, 5u);
        QCOMPARE(Account.autoserfing_count, 6u);
        QCOMPARE(Account.News.Id, 9);
        // Read with the dd.MM.yyyy format, 31.12.2008 gives the same day value 39813.0 that
        // listRowValues gets from 1230681600 seconds (25569 + 14244 days).
        QCOMPARE(Account.News.Date, 39813.0);
        QCOMPARE(Account.News.Name, QStringLiteral("Новость"));
        // XML decoding turns "&amp;amp;" into "&amp;"; news addresses keep that text, while
        // siteReply shows site addresses turning it into '&'.
        QCOMPARE(Account.News.URL, QStringLiteral("http://x/?a=1&amp;b=2")); // only site addresses lose "&amp;"
        QCOMPARE(Account.birga.price1, 1.5);
        QCOMPARE(Account.birga.price2, 2.5);
        QCOMPARE(Account.cr_buy.Count, 4);
        QCOMPARE(Account.cr_buy.summ, 10.5);
        QCOMPARE(Account.cr_sale.Count, 3);
        QCOMPARE(Account.cr_sale.summ, 7.25);
        QCOMPARE(Account.banner.img, QStringLiteral("http://b/i.gif"));
        QCOMPARE(Account.banner.URL, QStringLiteral("http://b/"));
        QCOMPARE(Account.banner.alt, QStringLiteral("Баннер"));

        // An update never touches the banner; missing elements leave their fields; missing attributes read empty.
        QVERIFY(LoadInterface(
            Reply(QStringLiteral("<info uid=\"77\"/><banner img=\"other\"/><news id=\"10\" date=\"2008-12-31\"/>")),
            rkUpdate));
        QCOMPARE(Account.banner.img, QStringLiteral("http://b/i.gif"));
        QCOMPARE(Account.info.Login, QString());
        QCOMPARE(Account.paidmail_count, 2u);
        QCOMPARE(Account.cr_sale.summ, 7.25);
        QCOMPARE(Account.News.Id, 10);
        // "2008-12-31" does not match dd.MM.yyyy, and the stored date becomes kYear100Jan1.
        QCOMPARE(Account.News.Date, kYear100Jan1);
        QCOMPARE(Account.News.Name, QString());
    }

    void noticeFlags_data()
    {
        // The flags column gives the wParam of the WM_INFO summary after each reply in turn.
        QTest::addColumn<QStringList>("replies"); // the first is a sign-in reply, the others account updates
        QTest::addColumn<QList<int>>("flags");

        const auto serf = [](int n) { return QStringLiteral("<serfing count=\"%1\"/>").arg(n); };
        // Trace: the sign-in 5 sets nothing; the next 5 confirms the rise and sets nfNewSerfing; 6
        // starts a new pending rise, 4 is a drop that cancels it, and the last 4 is no change.
        QTest::newRow("serfing rise announced when confirmed")
            << QStringList{serf(5), serf(5), serf(6), serf(4), serf(4)} << QList<int>{0, nfNewSerfing, 0, 0, 0};
        // A pending rise to 5 is also confirmed by a higher next count (7); the following 7 is no
        // change.
        QTest::newRow("serfing rise confirmed by a higher count")
            << QStringList{serf(5), serf(7), serf(7)} << QList<int>{0, nfNewSerfing, 0};
        // An update without a serfing element neither confirms nor cancels the pending rise; the
        // next 5 confirms it.
        QTest::newRow("pending rise waits for a reply with the element")
            << QStringList{serf(5), QString(), serf(5)} << QList<int>{0, 0, nfNewSerfing};
        QTest::newRow("autoserfing") << QStringList{QStringLiteral("<autoserfing count=\"3\"/>"),
                                                    QStringLiteral("<autoserfing count=\"3\"/>")}
                                     << QList<int>{0, nfNewAutoSerfing};
        const auto paid = [](const QString& n) { return QStringLiteral("<paidmail count=\"%1\"/>").arg(n); };
        // Paid mail is flagged at once on any rise, at sign-in too (0 to 3); the drop to 2 sets
        // nothing and the return to 3 sets the flag again.
        QTest::newRow("paid mail drops and rises")
            << QStringList{paid(QStringLiteral("3")), paid(QStringLiteral("2")), paid(QStringLiteral("3"))}
            << QList<int>{nfNewPaidMail, 0, nfNewPaidMail};
        // "-1" is stored unsigned as 4294967295, so the following 1 is a drop and sets no flag.
        QTest::newRow("paid mail compared unsigned")
            << QStringList{paid(QStringLiteral("-1")), paid(QStringLiteral("1"))} << QList<int>{nfNewPaidMail, 0};
        // Both flags are raised together at sign-in; equal counts afterwards raise neither.
        QTest::newRow("new mail and paid mail together")
            << QStringList{QStringLiteral("<paidmail count=\"1\"/><mail count=\"1\"/>"),
                           QStringLiteral("<paidmail count=\"1\"/><mail count=\"1\"/>")}
            << QList<int>{nfNewPaidMail | nfNewMail, 0};
        const auto buy = [](int n) { return QStringLiteral("<cr_buy count=\"%1\"/>").arg(n); };
        // A fall in cr_buy from 2 to 1 is reported as credits sold, and the rise back to 2 reports
        // nothing.
        QTest::newRow("sale bids 2 to 1") << QStringList{buy(2), buy(1), buy(2)} << QList<int>{0, nfCreditsSold, 0};
        const auto sale = [](int n) { return QStringLiteral("<cr_sale count=\"%1\"/>").arg(n); };
        // Likewise a fall in cr_sale is reported as credits bought.
        QTest::newRow("purchase bids 2 to 1")
            << QStringList{sale(2), sale(1), sale(2)} << QList<int>{0, nfCreditsBought, 0};
        const auto news = [](int n) { return QStringLiteral("<news id=\"%1\"/>").arg(n); };
        // News is flagged whenever the id differs from the stored one, the first id at sign-in
        // included; a repeated id sets nothing.
        QTest::newRow("news") << QStringList{news(5), news(5), news(6)} << QList<int>{nfNewNews, 0, nfNewNews};
        const auto refs = [](int n) { return QStringLiteral("<info count_ref=\"%1\"/>").arg(n); };
        // Only a rise in count_ref is flagged: 1 at sign-in and the climb from 0 to 2, but not the
        // fall to 0.
        QTest::newRow("referrals") << QStringList{refs(1), refs(1), refs(0), refs(2)}
                                   << QList<int>{nfNewReferal, 0, 0, nfNewReferal};
    }

    void noticeFlags()
    {
        QFETCH(QStringList, replies);
        QFETCH(QList<int>, flags);
        ErrorBoxRecorder box;
        for (int i = 0; i < replies.size(); ++i) {
            Log().clear();
            // Only the first reply is a sign-in; the kind comes back as lParam of the summary.
            const ReplyKind kind = i == 0 ? rkLogin : rkUpdate;
            QVERIFY(LoadInterface(Reply(replies[i]), kind));
            QCOMPARE(Log(), QStringList{Entry(QStringLiteral("main"), WM_INFO, flags[i], kind)});
        }
        QVERIFY(box.Messages.isEmpty());
    }

    void noticesWithoutMainWindowAreDropped()
    {
        // With no main form nobody receives the WM_INFO summary.
        SetMainForm(nullptr);
        const QByteArray five = Reply(QStringLiteral("<serfing count=\"5\"/>"));
        QVERIFY(LoadInterface(five, rkLogin));
        // This update confirms the rise from the sign-in, but the notice is dropped, not kept for
        // later.
        QVERIFY(LoadInterface(five, rkUpdate)); // the confirmed rise goes unannounced
        SetMainForm(FMain.get());
        QVERIFY(LoadInterface(five, rkUpdate));
        // The rise has been used up, so the reply after the main form returns carries no flag.
        QCOMPARE(Log(), QStringList{Entry(QStringLiteral("main"), WM_INFO, 0, rkUpdate)});
    }

    void listSizes_data()
    {
        // The kind is stored as int to fit a column; listSizes casts it back to ReplyKind.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("error");

        const QString three = QStringLiteral("<u login=\"a\"/><u login=\"b\"/><u login=\"c\"/>");
        const auto refs = [&](const QString& count) {
            return QStringLiteral("<referals count=\"%1\">%2</referals>").arg(count, three);
        };
        // The count attribute is not the row count: rows are the list's child nodes, so 10, 0, a
        // non-number and the largest int all give 3 rows.
        QTest::newRow("count 10 with 3 rows") << int(rkReferals) << refs(QStringLiteral("10")) << 3 << QString();
        QTest::newRow("count 0 with 3 rows") << int(rkReferals) << refs(QStringLiteral("0")) << 3 << QString();
        QTest::newRow("count not a number") << int(rkReferals) << refs(QStringLiteral("many")) << 3 << QString();
        QTest::newRow("huge count") << int(rkReferals) << refs(QStringLiteral("2147483647")) << 3 << QString();
        // Only a negative count is refused, with SNegativeRowCount holding the value.
        QTest::newRow("negative count") << int(rkReferals) << refs(QStringLiteral("-1")) << 0
                                        << SNegativeRowCount.arg(-1);
        // Each child element is a row whatever its name, and a row's own children add no rows.
        QTest::newRow("rows by position whatever their names")
            << int(rkReferals) << QStringLiteral("<referals count=\"2\"><x/><y><z/></y></referals>") << 2 << QString();
        // Text made only of whitespace between rows is not counted.
        QTest::newRow("blanks between rows are no rows")
            << int(rkReferals) << QStringLiteral("<referals count=\"2\">\n  <u/>\n  <u/>\n</referals>") << 2
            << QString();
        // A comment and non-blank text each count as a row, so one element gives 3 rows.
        QTest::newRow("comment and text are rows")
            << int(rkReferals) << QStringLiteral("<referals count=\"1\">\n <u/>\n <!-- note -->\n text \n</referals>")
            << 3 << QString();
        QTest::newRow("empty list") << int(rkReferals) << QStringLiteral("<referals count=\"0\"/>") << 0 << QString();
        // Only the first referals element is read; the second, with two rows, is ignored.
        QTest::newRow("first list counts")
            << int(rkReferals) << QStringLiteral("<referals><u/></referals><referals><u/><u/></referals>") << 1
            << QString();
        QTest::newRow("no list") << int(rkReferals) << QString() << 0 << SInvalidReplyFormat;
        // A referral list needs a referals element; stat belongs to the two exchange kinds.
        QTest::newRow("list of another kind")
            << int(rkReferals) << QStringLiteral("<stat count=\"1\"><u/></stat>") << 0 << SInvalidReplyFormat;
        // Both exchange kinds read their rows from a stat element.
        QTest::newRow("referral exchange")
            << int(rkReferalBirg) << QStringLiteral("<stat count=\"5\"><r/><r/></stat>") << 2 << QString();
        QTest::newRow("credit exchange") << int(rkStatBirg) << QStringLiteral("<stat count=\"1\"><r/></stat>") << 1
                                         << QString();
    }

    void listSizes()
    {
        QFETCH(int, kind);
        QFETCH(QString, content);
        QFETCH(int, rows);
        QFETCH(QString, error);
        // Every list starts with 5 rows, so a shorter result shows it was replaced, and 5 after a
        // refusal shows it was left alone.
        Referals.resize(5); // a longer list from before shrinks
        ReferalBirgList.resize(5);
        StatBirgList.resize(5);
        ErrorBoxRecorder box;
        const bool ok = LoadInterface(Reply(content), static_cast<ReplyKind>(kind));
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(box.Messages, error.isEmpty() ? QStringList() : QStringList{error});
        // On error the list keeps its 5 rows.
        const qsizetype expected = error.isEmpty() ? rows : 5;
        QCOMPARE(kind == rkReferals      ? Referals.size()
                 : kind == rkReferalBirg ? ReferalBirgList.size()
                                         : StatBirgList.size(),
                 expected);
    }

    // Checks how row attributes convert: unsigned integers with hex and wrap-around, times in
    // seconds since 1970 turned into day values, and floats without hex.
    void listRowValues()
    {
        ErrorBoxRecorder box;
        QVERIFY(
            LoadInterface(Reply(QStringLiteral(
                              "<referals count=\"2\">"
                              "<user login=\"Ёжик №5\" count_ref1=\"3\" send_mail=\"10\" view_mail=\"$F\" price=\"-1\""
                              " online=\"1\" date_reg=\"0\" date_akt=\"1230681600\"/>"
                              "<user login=\"b\"/></referals>")),
                          rkReferals));
        QCOMPARE(Referals.size(), 2);
        const TUser& u = Referals[0];
        QCOMPARE(u.Login, QStringLiteral("Ёжик №5"));
        QCOMPARE(u.count_ref1, 3u);
        QCOMPARE(u.send_mail, 10u);
        QCOMPARE(u.view_mail, 15u);
        // "-1" wraps to 4294967295 in the unsigned field.
        QCOMPARE(u.price, 4294967295u);
        QCOMPARE(u.Online, 1u);
        // 0 seconds is 1 January 1970, the day value 25569.0.
        QCOMPARE(u.date_reg, 25569.0);
        // 1230681600 seconds is 14244 whole days, so 25569 + 14244 = 39813.0.
        QCOMPARE(u.date_akt, 39813.0);
        QCOMPARE(Referals[1].Login, QStringLiteral("b"));
        QCOMPARE(Referals[1].send_mail, 0u);
        QCOMPARE(Referals[1].date_akt, 25569.0); // a missing time reads as empty text: 1 January 1970

        QVERIFY(LoadInterface(
            Reply(QStringLiteral(
                "<stat count=\"1\"><r date=\"86400\" status=\"1\" login=\"Пётр\" price=\"12.50\"/></stat>")),
            rkReferalBirg));
        QCOMPARE(ReferalBirgList.size(), 1);
        // 86400 seconds is one day after 1970: 25570.0.
        QCOMPARE(ReferalBirgList[0].Date, 25570.0);
        QCOMPARE(ReferalBirgList[0].Status, 1u);
        QCOMPARE(ReferalBirgList[0].Login, QStringLiteral("Пётр"));
        // "12.50" reads as the float 12.5.
        QCOMPARE(ReferalBirgList[0].price, 12.5);

        QVERIFY(LoadInterface(
            Reply(QStringLiteral("<stat count=\"1\"><r date=\"43200\" you=\"1\" type=\"2\" amount=\"1000\""
                                 " price=\"3.5\" tissa=\"$10\"/></stat>")),
            rkStatBirg));
        QCOMPARE(StatBirgList.size(), 1);
        const TStatBirg& s = StatBirgList[0];
        // 43200 seconds is half a day: 25569.5.
        QCOMPARE(s.Date, 25569.5);
        QCOMPARE(s.you, 1u);
        QCOMPARE(s._Type, 2u);
        QCOMPARE(s.amount, 1000u);
        QCOMPARE(s.price, 3.5);
        QCOMPARE(s.tissa, 0.0); // a number takes no hexadecimal form
        QVERIFY(box.Messages.isEmpty());
    }

    // Checks that a 300-row list gives the same rows when read byte by byte, in 13-byte pieces, in
    // 4096-byte pieces or at the default size.
    void listReadTheSameInAnyPieces()
    {
        QString rows;
        // Each login has Cyrillic and '№', so small pieces cut inside characters; row i has
        // date_reg of i*1000 seconds.
        for (int i = 0; i < 300; ++i)
            rows += QStringLiteral("<u login=\"пользователь ё№%1\" count_ref1=\"%1\" date_reg=\"%2\"/>\n")
                        .arg(i)
                        .arg(i * 1000);
        const QByteArray body =
            Reply(QStringLiteral("<referals count=\"300\">\n") + rows + QStringLiteral("</referals>"));
        ErrorBoxRecorder box;
        for (const qsizetype chunk : {qsizetype(1), qsizetype(13), qsizetype(4096), qsizetype(0)}) {
            // Emptied before each pass, so the row count reflects that pass alone.
            Referals.clear();
            SetReadChunkSizeForTest(chunk);
            QVERIFY(LoadInterface(body, rkReferals));
            QCOMPARE(Referals.size(), 300);
            QCOMPARE(Referals[299].Login, QStringLiteral("пользователь ё№299"));
            QCOMPARE(Referals[299].count_ref1, 299u);
            // Row 150 has 150000 seconds, i.e. 25569 + 150000/86400 days.
            QCOMPARE(Referals[150].date_reg, 25569.0 + 150000.0 / 86400.0);
        }
        QVERIFY(box.Messages.isEmpty());
    }

    void siteReply()
    {
        // Covers a negative id that wraps, a repeated id, entity forms inside the address, CDATA,
        // blank text and an unknown element with children.
        const QByteArray body = Reply(QStringLiteral(
            "<site info=\"Привет\"><id>-1294967296</id><id>5</id><time>20</time><timer>1</timer><name>Сайт</name>"
            "<url>http://s/?a=1&amp;amp;b=2&amp;AMP;c=3&amp;d</url><num><![CDATA[1,2,3,4,5]]></num><img>/9j/4AAQ</img>"
            "<useragent>Mozilla/5.0</useragent><referer>  </referer><unknown><x/></unknown></site>"));
        ErrorBoxRecorder box;
        QVERIFY(LoadInterface(body, rkSerfing));
        const TInterface9& s = SerfingTask.Int9;
        // -1294967296 wraps to 2^32 - 1294967296 = 3000000000; the later id 5 is ignored.
        QCOMPARE(s.Id, 3000000000u);
        QCOMPARE(s.time, 20u);
        QCOMPARE(SerfingTask.Timer, 1u);
        QCOMPARE(s.Name, QStringLiteral("Сайт"));
        // After XML decoding the text is "a=1&amp;b=2&AMP;c=3&d"; both "&amp;" and "&AMP;" become
        // '&', while the bare "&d" stays.
        QCOMPARE(s.URL, QStringLiteral("http://s/?a=1&b=2&c=3&d"));
        // CDATA content is taken as plain text.
        QCOMPARE(s.num, QStringLiteral("1,2,3,4,5"));
        QCOMPARE(SerfingTask.img, QStringLiteral("/9j/4AAQ"));
        QCOMPARE(s.UserAgent, QStringLiteral("Mozilla/5.0"));
        // Text made only of blanks reads as empty.
        QCOMPARE(s.referer, QString());
        QCOMPARE(s.info, QStringLiteral("Привет"));
        QCOMPARE(s.error, QString());

        // Autosurfing keeps the site part only and leaves the serfing task alone.
        QVERIFY(LoadInterface(body, rkAutoSerfing));
        // Only the site fields go to AutoSerfingTask; SerfingTask keeps the values from the
        // serfing load above.
        QCOMPARE(AutoSerfingTask.Id, 3000000000u);
        QCOMPARE(AutoSerfingTask.URL, QStringLiteral("http://s/?a=1&b=2&c=3&d"));
        QCOMPARE(SerfingTask.Int9.Name, QStringLiteral("Сайт"));

        // A refusal comes as an error attribute; the task starts empty.
        QVERIFY(LoadInterface(Reply(QStringLiteral("<site error=\"Нет сайтов\"/>")), rkSerfing));
        QCOMPARE(SerfingTask.Int9.error, QStringLiteral("Нет сайтов"));
        // Id and Timer are 0 again, so the 3000000000 and 1 from before were not kept.
        QCOMPARE(SerfingTask.Int9.Id, 0u);
        QCOMPARE(SerfingTask.Timer, 0u);
        QVERIFY(box.Messages.isEmpty());
    }

    void siteFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("error");
        // A reply without a site element is a bad format for both site kinds.
        QTest::newRow("serfing without site") << int(rkSerfing) << QString() << SInvalidReplyFormat;
        QTest::newRow("autosurfing without site") << int(rkAutoSerfing) << QString() << SInvalidReplyFormat;
        // name holds an element instead of text; the error names that element even though id and
        // referer before it were fine.
        QTest::newRow("element instead of text")
            << int(rkSerfing) << QStringLiteral("<site><id>1</id><referer>r</referer><name><b>x</b></name></site>")
            << SElementHoldsElements.arg(QStringLiteral("name"));
    }

    // The texts of the task are emptied before the site is looked for; its numbers stay.
    void siteFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, content);
        QFETCH(QString, error);
        // Earlier values: the numbers must survive the failure and the texts must be emptied.
        SerfingTask.Int9.Id = 5;
        SerfingTask.Int9.Name = QStringLiteral("old");
        SerfingTask.img = QStringLiteral("old");
        AutoSerfingTask.Id = 6;
        AutoSerfingTask.URL = QStringLiteral("old");
        ErrorBoxRecorder box;
        // Every row here is refused.
        QVERIFY(!LoadInterface(Reply(content), static_cast<ReplyKind>(kind)));
        QCOMPARE(box.Messages, QStringList{error});
        if (kind == rkSerfing) {
            QCOMPARE(SerfingTask.Int9.Id, 5u);
            QCOMPARE(SerfingTask.Int9.Name, QString());
            QCOMPARE(SerfingTask.img, QString());
        } else {
            QCOMPARE(AutoSerfingTask.Id, 6u);
            QCOMPARE(AutoSerfingTask.URL, QString());
        }
        QCOMPARE(Log(), QStringList{Entry(QStringLiteral("main"), WM_INFO)}); // the summary was announced first
    }

    void bannerReply()
    {
        Account.banner = TBanner{QStringLiteral("old.gif"), QStringLiteral("http://old/"), QStringLiteral("old")};
        // A banner reply without a banner element still succeeds and keeps the old banner.
        QVERIFY(LoadInterface(Reply(QString()), rkBanner));
        QCOMPARE(Account.banner.img, QStringLiteral("old.gif"));
        QVERIFY(LoadInterface(Reply(QStringLiteral("<banner img=\"n.png\" url=\"http://n/\"/>")), rkBanner));
        QCOMPARE(Account.banner.img, QStringLiteral("n.png"));
        // A missing alt reads as empty rather than keeping "old".
        QCOMPARE(Account.banner.alt, QString());
        const QStringList oneBanner = {Entry(QStringLiteral("main"), WM_INFO),
                                       Entry(QStringLiteral("main"), WM_BANNER)};
        // Each call sends the summary and then WM_BANNER; the main form is the only recorder here,
        // so it gets both.
        QCOMPARE(Log(), oneBanner + oneBanner);
    }

    void dispatchOrder()
    {
        // second and third are created after main, so third is the newest.
        TRecorderForm second(QStringLiteral("second")), third(QStringLiteral("third"));
        const QString main = QStringLiteral("main"), s = QStringLiteral("second"), t = QStringLiteral("third");

        // The summary to the main window first, then the kind's message to every form, the newest first.
        struct TCase
        {
            QString Body;
            ReplyKind Kind;
            int Message;
            TNoticeFlags Flags;
        };
        // The banner case runs first after ResetState, so its count_ref of 1 is a rise and sets
        // nfNewReferal even though the kind is rkBanner.
        const TCase cases[] = {
            {QStringLiteral("<info count_ref=\"1\"/>"), rkBanner, WM_BANNER, nfNewReferal},
            {QStringLiteral("<referals count=\"0\"/>"), rkReferals, WM_REFERALS, 0},
            {QStringLiteral("<stat/>"), rkStatBirg, WM_STAT_BIRG, 0},
            {QStringLiteral("<site/>"), rkAutoSerfing, WM_AUTOSERFING, 0},
        };
        for (const TCase& c : cases) {
            QVERIFY(LoadInterface(Reply(c.Body), c.Kind));
            // For these kinds lParam of the summary is 0; the kind's message then goes to third,
            // second and main in that order.
            QCOMPARE(Log(), (QStringList{Entry(main, WM_INFO, c.Flags, 0), Entry(t, c.Message), Entry(s, c.Message),
                                         Entry(main, c.Message)}));
            Log().clear();
        }
        QVERIFY(LoadInterface(Reply(QString()), rkUpdate)); // info replies go to the main window only
        QCOMPARE(Log(), QStringList{Entry(main, WM_INFO, 0, rkUpdate)});
        Log().clear();
        QVERIFY(LoadInterface(Reply(QString()), static_cast<ReplyKind>(9))); // unknown kind: the summary only
        QCOMPARE(Log(), QStringList{Entry(main, WM_INFO)});
        Log().clear();
        SetMainForm(nullptr);
        QVERIFY(LoadInterface(Reply(QString()), rkBanner));
        // Without a main form the summary is skipped, but the recorder named "main" is still
        // registered and gets WM_BANNER last.
        QCOMPARE(Log(), (QStringList{Entry(t, WM_BANNER), Entry(s, WM_BANNER), Entry(main, WM_BANNER)}));
    }

    void formClosedDuringDispatch()
    {
        auto second = std::make_unique<TRecorderForm>(QStringLiteral("second"));
        TRecorderForm third(QStringLiteral("third"));
        // third is the newest, so it gets WM_BANNER first and destroys second before second's
        // turn.
        third.OnMessage = [&](int) { second.reset(); };
        QVERIFY(LoadInterface(Reply(QString()), rkBanner));
        // second never appears, while main, older still, gets its message.
        QCOMPARE(Log(), (QStringList{Entry(QStringLiteral("main"), WM_INFO), Entry(QStringLiteral("third"), WM_BANNER),
                                     Entry(QStringLiteral("main"), WM_BANNER)}));
    }

    // A receiver that lets another reply be read inside its message, and the nested call's error box,
    // see the user's separator throughout.
    void nestedCallsKeepTheUsersSeparator()
    {
        TRecorderForm second(QStringLiteral("second"));
        ErrorBoxRecorder box;
        QList<QChar> boxSeparators;
        // Acts only on the outer WM_BANNER, so the referral messages from the nested calls do not
        // recurse.
        second.OnMessage = [&](int msg) {
            if (msg != WM_BANNER)
                return;
            // The nested load runs its whole dispatch (summary, second, main) before the outer
            // dispatch goes on to main.
            QVERIFY(LoadInterface(Reply(QStringLiteral("<referals count=\"1\"><u/></referals>")), rkReferals));
            // Replaces the recorder's handler, so the nested failure's box also records the
            // separator in effect when it appears.
            SetErrorBoxHandler([&](const QString& text) {
                box.Messages.append(text);
                boxSeparators.append(FormatSettings().DecimalSeparator);
            });
            // Broken body: one box, nothing stored and no messages sent.
            QVERIFY(!LoadInterface(QByteArray("<response>"), rkReferals));
            // Logged after the nested calls and before the outer dispatch reaches main, showing
            // ',' in effect inside the receiver.
            Log().append(QStringLiteral("after nested:") + FormatSettings().DecimalSeparator);
        };
        QVERIFY(LoadInterface(Reply(QString()), rkBanner));
        const QString main = QStringLiteral("main"), s = QStringLiteral("second");
        QCOMPARE(Log(),
                 (QStringList{Entry(main, WM_INFO), Entry(s, WM_BANNER), Entry(main, WM_INFO), Entry(s, WM_REFERALS),
                              Entry(main, WM_REFERALS), QStringLiteral("after nested:,"), Entry(main, WM_BANNER)}));
        QCOMPARE(box.Messages, QStringList{SInvalidReplyFormat});
        QCOMPARE(boxSeparators, QList<QChar>{QLatin1Char(',')});
        QCOMPARE(FormatSettings().DecimalSeparator, QLatin1Char(','));
        // The nested list reply stored its single row.
        QCOMPARE(Referals.size(), 1);
    }

    // A source that repeats its requests shows one error box at a time; while it is open, its further
    // failures are only logged and its good replies are still read. Other sources keep their own boxes.
    void oneOpenErrorBoxPerSource()
    {
        // One gate for update requests and one for banner requests; a call without a gate shows
        // every box.
        TErrorBoxGate updates, banners;
        QStringList shown;
        const QByteArray broken("<response>");
        // Runs when the first box for updates opens, so the calls inside happen while that box is
        // still open.
        SetErrorBoxHandler([&](const QString& text) {
            shown.append(text);
            // Boxes raised by the calls below come through this handler too; returning early keeps
            // them from nesting further.
            if (shown.size() > 1)
                return;
            // While a gate is open, further failures from its source become warnings containing
            // "not shown again" and the message; these expectations keep those warnings from
            // failing the test.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not shown again.*") +
                                                                  QRegularExpression::escape(SInvalidReplyFormat)));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not shown again.*refused")));
            QVERIFY(updates.IsOpen());
            // updates is open, so this failure and the service error after it only produce
            // warnings.
            QVERIFY(!LoadInterface(broken, rkUpdate, updates));
            QVERIFY(!LoadInterface(Reply(QStringLiteral("<info error=\"refused\"/>")), rkUpdate, updates));
            Account.info.Login.clear();
            // A good reply through the open gate is still read and stored.
            QVERIFY(LoadInterface(Reply(QString()), rkUpdate, updates));
            QCOMPARE(Account.info.Login, QStringLiteral("demo"));
            // banners and the ungated call have no open box, so each shows its own, three boxes in
            // all.
            QVERIFY(!LoadInterface(broken, rkBanner, banners));
            QVERIFY(!LoadInterface(broken, rkReferals));
        });
        QVERIFY(!LoadInterface(broken, rkUpdate, updates));
        SetErrorBoxHandler({});
        QCOMPARE(shown, QStringList(3, SInvalidReplyFormat)); // the update's, the banner's, the list's
        // The gate closes once the handler returns.
        QVERIFY(!updates.IsOpen());

        // Once the box is closed, the next failure shows again.
        ErrorBoxRecorder box;
        QVERIFY(!LoadInterface(broken, rkUpdate, updates));
        QCOMPARE(box.Messages, QStringList{SInvalidReplyFormat});
    }

    void malformedBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");

        // The count claims the largest int, but the body holds 50 rows; cut at any of the points
        // below it is refused, and whole it loads with at most 50 rows, checked at the end of
        // malformedBodies.
        const QByteArray list =
            Reply(QStringLiteral("<referals count=\"2147483647\">") +
                  Repeat(QStringLiteral("<u login=\"ёж\" date_reg=\"5\"/>"), 50) + QStringLiteral("</referals>"));
        for (const int cut : {1, 10, 60, 200, 900})
            QTest::newRow(qPrintable(QStringLiteral("huge count, cut after %1 bytes").arg(cut)))
                << list.left(cut) << int(rkReferals) << SInvalidReplyFormat;
        QTest::newRow("huge count, whole") << list << int(rkReferals) << QString();
        // Raw bytes that form no document.
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe<\x00r", 7) << int(rkUpdate) << SInvalidReplyFormat;
        // A NUL byte inside an attribute value makes the body invalid.
        QTest::newRow("nul inside") << Body(QStringLiteral("<response><ver>1</ver><info login=\"a")) +
                                           QByteArray(1, '\0') + QByteArray("\"/></response>")
                                    << int(rkUpdate) << SInvalidReplyFormat;
        // 100000 open tags that are never closed.
        QTest::newRow("deep nesting, unclosed")
            << Reply(Repeat(QStringLiteral("<a>"), 100000)) << int(rkUpdate) << SInvalidReplyFormat;
        // Once closed, the unknown nested elements are skipped and the reply loads.
        QTest::newRow("deep nesting, closed, skipped")
            << Reply(Repeat(QStringLiteral("<a>"), 100000) + Repeat(QStringLiteral("</a>"), 100000)) << int(rkUpdate)
            << QString();
        // Inside a row the nesting is skipped as well, and the row still counts as one.
        QTest::newRow("deep nesting in a row")
            << Reply(QStringLiteral("<referals><u>") + Repeat(QStringLiteral("<a>"), 100000) +
                     Repeat(QStringLiteral("</a>"), 100000) + QStringLiteral("</u></referals>"))
            << int(rkReferals) << QString();
        // Inside a site field the nesting is refused, naming id.
        QTest::newRow("deep nesting in a site element")
            << Reply(QStringLiteral("<site><id>") + Repeat(QStringLiteral("<a>"), 100000) +
                     Repeat(QStringLiteral("</a>"), 100000) + QStringLiteral("</id></site>"))
            << int(rkSerfing) << SElementHoldsElements.arg(QStringLiteral("id"));
        // Each entity l1 to l9 holds ten references to the one before, so &l9; would expand to
        // 10^9 copies of "haha"; the reply must be refused.
        QString laughs = QStringLiteral("<!DOCTYPE response [<!ENTITY l0 \"haha\">");
        for (int i = 1; i < 10; ++i)
            laughs += QStringLiteral("<!ENTITY l%1 \"%2\">").arg(i).arg(Repeat(QStringLiteral("&l%1;").arg(i - 1), 10));
        laughs += QStringLiteral("]><response><ver>1</ver><info login=\"&l9;\"/></response>");
        QTest::newRow("entity expansion bomb") << Body(laughs) << int(rkUpdate) << SInvalidReplyFormat;
        // nbsp is not one of XML's predefined entities, and no DTD declares it.
        QTest::newRow("undeclared entity")
            << Reply(QStringLiteral("<info login=\"&nbsp;\"/>")) << int(rkUpdate) << SInvalidReplyFormat;
        // A namespace prefix that is never declared.
        QTest::newRow("undeclared prefix")
            << Reply(QStringLiteral("<x:info/>")) << int(rkUpdate) << SInvalidReplyFormat;
    }

    void malformedBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, error);
        for (const qsizetype chunk : kChunkSizes) {
            if (chunk == 1 && body.size() > 10000)
                continue; // byte by byte only where it stays quick
            ResetState();
            SetReadChunkSizeForTest(chunk);
            ErrorBoxRecorder box;
            QCOMPARE(LoadInterface(body, static_cast<ReplyKind>(kind)), error.isEmpty());
            QCOMPARE(box.Messages, error.isEmpty() ? QStringList() : QStringList{error});
            // Only bad-format refusals are required to send nothing; the site case announces the
            // summary before failing.
            if (error == SInvalidReplyFormat)
                QVERIFY(Log().isEmpty());
        }
        // Checked after the loop, on what the last pass stored.
        if (kind == rkReferals && error.isEmpty())
            QVERIFY(Referals.size() > 0 && Referals.size() <= 50);
    }

    // The body is fed in pieces; whatever piece ends right after the root element, what follows is checked.
    void contentAfterTheRoot()
    {
        // trimmed drops the trailing newline, so head ends right after the root's closing tag.
        const QByteArray head = Reply(QString()).trimmed();
        ErrorBoxRecorder box;
        // Sizes up to head.size()+1 put a piece boundary at every position, including right after
        // the root, plus one size larger than the whole head.
        for (qsizetype chunk = 1; chunk <= head.size() + 1; ++chunk) {
            SetReadChunkSizeForTest(chunk);
            // Text after the root, or a second root element, makes the reply invalid.
            QVERIFY2(!LoadInterface(head + "junk", rkUpdate), qPrintable(QString::number(chunk)));
            QVERIFY2(!LoadInterface(head + "<response/>", rkUpdate), qPrintable(QString::number(chunk)));
            // A comment, a processing instruction and whitespace after the root are accepted.
            QVERIFY2(LoadInterface(head + "\n<!-- конец -->\n<?pi x?>  ", rkUpdate),
                     qPrintable(QString::number(chunk)));
        }
        // Two boxes per piece size: one for the junk and one for the second root.
        QCOMPARE(box.Messages.size(), 2 * (head.size() + 1));
    }
};

QTEST_GUILESS_MAIN(TestLoadInterface)
#include "tst_loadinterface.moc"
