/*
 * Checks the request side of the protocol without any reply from a server. It covers the URLs each
 * request builder makes, the time stamp or MD5 confirmation token at their end, the fixed date and
 * query encodings, how proxy settings reach a THttpCli, and how StartRequest reports why a request
 * did not start. init pins every input the builders read: the build-config base URLs and token
 * labels, a fixed clock read through FixedNow, and the global Account and task records. That makes
 * each expected URL an exact string, and cleanup restores the clock, the build values and the
 * records.
 */
#include "GlobalRecords.h"

#include "common/AnsiCodePage.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Errors.h"
#include "common/FormatSettings.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uRequests.h"
#include "protocol/uTypes.h"
#include "settings/uSetup.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cfenv>
#include <functional>

// Lets ReplyKind be used as a QTest data column.
Q_DECLARE_METATYPE(ReplyKind)

namespace {

// The time every builder sees while init's Clock::SetForTests hook is in place; tests change it to
// move the stamp.
TDateTime gNowValue = 0;
QDateTime FixedNow()
{
    return DateTimeToQt(gNowValue);
}

constexpr TDateTime kStampDay = kUnixEpochDays + 14000.0; // 14000 days after 1970: 1209600000 seconds

} // namespace

class TestRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Sign-in and service requests take different base URLs, so a builder that used the wrong
        // one would not match its expected string.
        BuildConfig::SetBuildValueForTest(BuildConfig::Key::LoginBaseUrl, QStringLiteral("https://example.ru/"));
        BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl, QStringLiteral("https://www.example.ru/"));
        // A Cyrillic label makes the token depend on the Windows-1251 conversion of the token
        // text.
        BuildConfig::SetBuildValueForTest(BuildConfig::Key::SerfingTokenLabel, QStringLiteral("метка-серф"));
        BuildConfig::SetBuildValueForTest(BuildConfig::Key::AutoSerfingTokenLabel, QStringLiteral("auto-label"));
        gNowValue = kStampDay + 0.75; // 18:00 → 1209664800
        Clock::SetForTests(&FixedNow);

        ClearGlobalRecords();
        // A login containing &, a space and = must be percent-escaped to stay a single query
        // value.
        Account.info.Login = QStringLiteral("Вася&Co = 1");
        Account.info.uid = 123456;
        Account.Pass = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
        SerfingTask.Int9.Id = 3000000000u; // above 2^31: unsigned in sid, negative in the token
        // The blank in num checks its escaping in the URL (5%207) and its raw use in the token.
        SerfingTask.Int9.num = QStringLiteral("5 7");
        AutoSerfingTask.Id = 77;
        // Set so the autosurfing confirmation can be seen to leave num out of the URL while still
        // hashing it.
        AutoSerfingTask.num = QStringLiteral("x/y");
    }

    void cleanup()
    {
        // Removes the clock hook, so later code reads the real clock again.
        Clock::SetForTests({});
        BuildConfig::ResetBuildValuesForTest();
        ClearGlobalRecords();
    }

    void requestUrls_data()
    {
        QTest::addColumn<std::function<QString()>>("build");
        QTest::addColumn<QString>("expected");

        // The blogin and bpass part expected in every service request, built from init's Account
        // values.
        const QString login =
            QStringLiteral("blogin=%C2%E0%F1%FF%26Co%20%3D%201&bpass=0cc175b9c0f1b6a831c399e269772661");
        const QString service = QStringLiteral("https://www.example.ru/agent.php?cf=");
        const QDate from(2009, 2, 5), to(2010, 11, 30);

        // Sign-in takes the login passed to it rather than Account.info.Login, and uses the
        // sign-in base URL.
        QTest::newRow("sign-in uses the typed login")
            << std::function<QString()>([] { return LoginRequestUrl(QStringLiteral("Пётр №1")); })
            << QStringLiteral("https://example.ru/agent.php?blogin=%CF%B8%F2%F0%20%B91"
                              "&bpass=0cc175b9c0f1b6a831c399e269772661&rnd=1209664800");
        // A service request: the service's address, the command, the member's login and digest, then `tail`.
        const auto row = [&](const char* tag, const std::function<QString()>& build, const char* command,
                             const char* tail) {
            QTest::newRow(tag) << build << service + QLatin1String(command) + u'&' + login + QLatin1String(tail);
        };
        // Plain requests end with rnd set to the stamp of the fixed clock.
        row("account update", UpdateRequestUrl, "re", "&rnd=1209664800");
        row("banner", BannerRequestUrl, "banner", "&rnd=1209664800");
        row("referral list", ReferalsRequestUrl, "ref", "&rnd=1209664800");
        const auto referalRange = [=] { return ReferalBirgRequestUrl(from, to); };
        const auto creditRangeReversed = [=] { return StatBirgRequestUrl(to, from); };
        row("referral exchange history", referalRange, "birjaref_stat",
            "&d_f=05.02.2009&d_t=30.11.2010&rnd=1209664800");
        // The builder keeps the dates in the order given and does not swap them to put the start
        // first.
        row("credit exchange history, start after end as chosen", creditRangeReversed, "birjacr_stat",
            "&d_f=30.11.2010&d_t=05.02.2009&rnd=1209664800");
        row("first site, serfing", SerfingFirstRequestUrl, "serfing", "&rnd=1209664800");
        // Confirmations replace the stamp with the confirm token and put the id in sid as
        // unsigned, here 3000000000.
        row("confirm site, serfing", SerfingConfirmRequestUrl, "serfing",
            "&sid=3000000000&num=5%207&rnd=e032f4027bc032ceef48cf3d71a72971");
        row("first site, autosurfing", AutoSerfingFirstRequestUrl, "autoserfing", "&rnd=1209664800");
        // This digest equals the "plain" confirmToken row, so num takes part in the token even
        // though the URL omits it.
        row("confirm site, autosurfing: no num key", AutoSerfingConfirmRequestUrl, "autoserfing",
            "&sid=77&rnd=cb44ca26897c954de6f807fd5b4dbe30");
    }

    void requestUrls()
    {
        QFETCH(std::function<QString()>, build);
        QFETCH(QString, expected);
        // Each builder runs only here, after init has set the clock and records for this row.
        QCOMPARE(build(), expected);
    }

    // A site id past the signed range, as the service sends it, reaches the confirmation unchanged.
    void confirmationOfAnUnsignedSiteIdFromAReply_data()
    {
        QTest::addColumn<ReplyKind>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint32>("idInToken");
        // idInToken is the id's 32-bit pattern read as signed: 3000000000 - 2^32 = -1294967296,
        // and 2^32 - 1 is -1.
        QTest::newRow("serfing, 2^31") << rkSerfing << QStringLiteral("2147483648") << qint32(-2147483647 - 1);
        QTest::newRow("serfing, 3000000000") << rkSerfing << QStringLiteral("3000000000") << qint32(-1294967296);
        QTest::newRow("autosurfing, 2^32-1") << rkAutoSerfing << QStringLiteral("4294967295") << qint32(-1);
        // A reply may send the negative form; -1 loads as 4294967295 and confirms exactly like the
        // unsigned form.
        QTest::newRow("autosurfing, negative form") << rkAutoSerfing << QStringLiteral("-1") << qint32(-1);
    }

    void confirmationOfAnUnsignedSiteIdFromAReply()
    {
        QFETCH(ReplyKind, kind);
        QFETCH(QString, id);
        QFETCH(qint32, idInToken);
        const QString reply = QStringLiteral("<response><ver>1</ver><info uid=\"123456\" login=\"demo\"/>"
                                             "<site><id>%1</id><num>5 7</num></site></response>")
                                  .arg(id);
        // Loading the reply replaces the task id that the confirm builder reads.
        QVERIFY(LoadInterface(reply.toLatin1(), kind));
        const bool serfing = kind == rkSerfing;
        const QString url = serfing ? SerfingConfirmRequestUrl() : AutoSerfingConfirmRequestUrl();
        const QString label = serfing ? QStringLiteral("метка-серф") : QStringLiteral("auto-label");
        // sid is the unsigned reading of the same 32 bits; the token uses the signed one.
        const QString sid = QString::number(quint32(idInToken));
        const QString tokenText = label + QStringLiteral(":%1:5 7:123456").arg(idInToken);
        const QString token = MD5Hex(ToAnsi(tokenText));
        QVERIFY2(url.contains(QStringLiteral("&sid=") + sid + QStringLiteral("&")), qPrintable(url));
        QVERIFY2(url.endsWith(QStringLiteral("&rnd=") + token), qPrintable(url));
    }

    void emptyLoginAfterReplyWithoutOne()
    {
        Account.info.Login.clear();
        // An empty login still gives the blogin key, just with no value.
        QCOMPARE(UpdateRequestUrl(), QStringLiteral("https://www.example.ru/agent.php?cf=re&blogin=&bpass="
                                                    "0cc175b9c0f1b6a831c399e269772661&rnd=1209664800"));
    }

    void requestStampRounding_data()
    {
        QTest::addColumn<double>("now");
        QTest::addColumn<QString>("expected");
        // Fractions of 1/256 day are exact in binary; 1/256 day is 337.5 seconds.
        QTest::newRow("whole second") << kStampDay + 0.75 << QStringLiteral("1209664800");
        // 3/256 day is 1012.5 s past kStampDay's second count and rounds to the even 1012; 1/256
        // day is 337.5 s and rounds up to the even 338.
        QTest::newRow("half, down to even") << kStampDay + 3.0 / 256 << QStringLiteral("1209601012");
        QTest::newRow("half, up to even") << kStampDay + 1.0 / 256 << QStringLiteral("1209600338");
        // The Unix epoch day itself gives the stamp 0.
        QTest::newRow("epoch") << kUnixEpochDays << QStringLiteral("0");
    }

    void requestStampRounding()
    {
        QFETCH(double, now);
        QFETCH(QString, expected);
        gNowValue = now;
        QCOMPARE(RequestStamp(), expected);
        // The rounding mode of the process does not leak into the stamp.
        const int saved = std::fegetround();
        std::fesetround(FE_UPWARD);
        const QString underUpward = RequestStamp();
        // Restored before comparing, since a failed QCOMPARE returns at once and would leave the
        // process rounding upward.
        std::fesetround(saved);
        QCOMPARE(underUpward, expected);
    }

    void confirmToken_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<uint>("siteId");
        QTest::addColumn<QString>("num");
        QTest::addColumn<int>("uid");
        QTest::addColumn<QString>("expected");
        // Expected digests are MD5 over the Windows-1251 bytes of "label:id:num:uid", made independently.
        QTest::newRow("cyrillic label, id above 2^31 taken as signed")
            << QStringLiteral("метка-серф") << 3000000000u << QStringLiteral("5 7") << 123456
            << QStringLiteral("e032f4027bc032ceef48cf3d71a72971");
        QTest::newRow("plain") << QStringLiteral("auto-label") << 77u << QStringLiteral("x/y") << 123456
                               << QStringLiteral("cb44ca26897c954de6f807fd5b4dbe30");
    }

    void confirmToken()
    {
        QFETCH(QString, label);
        QFETCH(uint, siteId);
        QFETCH(QString, num);
        QFETCH(int, uid);
        QFETCH(QString, expected);
        // ConfirmToken takes the label as an argument, so these rows need no build-config value.
        QCOMPARE(ConfirmToken(label, siteId, num, uid), expected);
    }

    void birgDateIgnoresRegionalSettings()
    {
        const QLocale savedLocale;
        // The locale and FormatSettings are global; both are restored before the comparisons, so a
        // failure leaves neither changed.
        const TFormatSettings savedFormats = FormatSettings();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        FormatSettings().ShortDateFormat = QStringLiteral("M/d/yy");
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        const QString text = BirgDate(QDate(2009, 2, 5));
        const QString late = BirgDate(QDate(2024, 12, 31));
        QLocale::setDefault(savedLocale);
        FormatSettings() = savedFormats;
        // Exchange dates stay day.month.four-digit-year with zero padding, whatever the locale or
        // short date format.
        QCOMPARE(text, QStringLiteral("05.02.2009"));
        QCOMPARE(late, QStringLiteral("31.12.2024"));
    }

    void encodeQueryValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Letters, digits and -._~ pass through; every other byte becomes %XX with upper-case hex.
        QTest::newRow("unreserved kept") << QStringLiteral("AZaz09-._~") << QStringLiteral("AZaz09-._~");
        QTest::newRow("reserved and blank")
            << QStringLiteral("a&b=c d+/?#%") << QStringLiteral("a%26b%3Dc%20d%2B%2F%3F%23%25");
        QTest::newRow("windows-1251 bytes, upper-case hex") << QStringLiteral("Жё№€") << QStringLiteral("%C6%B8%B9%88");
        // A character with no Windows-1251 byte is replaced by ? before escaping, so it encodes as
        // %3F.
        QTest::newRow("outside the code page becomes ?") << QStringLiteral("中") << QStringLiteral("%3F");
        QTest::newRow("empty") << QString() << QString();
    }

    void encodeQueryValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(EncodeQueryValue(value), expected);
    }

    void proxySettingsCopiedOrCleared()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TSetup setup(dir.filePath(QStringLiteral("config.ini")));
        // Setup points at a local object and is restored before the comparisons, since a failing
        // QCOMPARE would otherwise return with Setup still pointing at a destroyed local.
        TSetup* const savedSetup = Setup;
        Setup = &setup;
        setup.SetProxyHost(QStringLiteral("proxy.local"));
        setup.SetProxyPort(QStringLiteral("3128"));
        setup.SetProxyUser(QStringLiteral("user"));
        setup.SetProxyPassword(QStringLiteral("secret"));

        THttpCli client(TRequestKind::AccountUpdate);
        setup.SetProxy(true);
        // With the proxy on, all four values are copied from Setup into the client.
        ApplyProxySettings(client);
        const QStringList on = {client.Proxy(), client.ProxyPort(), client.ProxyUsername(), client.ProxyPassword()};

        setup.SetProxy(false);
        // With the proxy off, the same client has all four values cleared, not left as they were.
        ApplyProxySettings(client);
        const QStringList off = {client.Proxy(), client.ProxyPort(), client.ProxyUsername(), client.ProxyPassword()};
        Setup = savedSetup;

        QCOMPARE(on, (QStringList{QStringLiteral("proxy.local"), QStringLiteral("3128"), QStringLiteral("user"),
                                  QStringLiteral("secret")}));
        QCOMPARE(off, (QStringList{QString(), QString(), QString(), QString()}));
    }

    void startRequestSaysWhatKeptItFromStarting()
    {
        // Nothing listens on port 1 of loopback: a started request fails at once, offline.
        const QString first = QStringLiteral("http://127.0.0.1:1/agent.php?cf=re");
        TSetup* const savedSetup = Setup;
        Setup = nullptr; // no settings: a direct connection
        THttpCli client(TRequestKind::AccountUpdate);
        // This stale proxy must be cleared when StartRequest applies the absent settings.
        client.SetProxy(QStringLiteral("stale.proxy"));
        QSignalSpy done(&client, &THttpCli::RequestDone);

        // std::nullopt means the request started: the builder's URL is set on the client, which is
        // then busy.
        QCOMPARE(StartRequest(client, [&] { return first; }), std::nullopt);
        QVERIFY(!client.IsIdle());
        QCOMPARE(client.URL(), first);
        QCOMPARE(client.Proxy(), QString());

        // Busy: refused with its reason, and the request in flight keeps its address.
        const std::optional<QString> busy = StartRequest(client, [] { return QStringLiteral("http://127.0.0.1:1/x"); });
        QVERIFY(busy && busy->contains(QStringLiteral("занят")));
        QCOMPARE(client.URL(), first);
        // Waits for the failed connection to finish, which must signal RequestDone exactly once
        // and leave the client idle for the next step.
        QVERIFY(done.wait(10'000));
        QCOMPARE(done.size(), 1);

        // An address that cannot be built: its error's text, and nothing starts.
        const std::optional<QString> failed = StartRequest(
            client, []() -> QString { throw EOrbistoError(QStringLiteral("логин не переводится в кодировку")); });
        // Restored before the checks, so a failure cannot leave Setup null for other tests.
        Setup = savedSetup;
        QCOMPARE(failed, std::optional<QString>(QStringLiteral("логин не переводится в кодировку")));
        // When the builder throws, its error text comes back in place of a URL and the client
        // stays idle.
        QVERIFY(client.IsIdle());
        // No RequestDone follows, because nothing was started.
        QVERIFY(!done.wait(200));
    }
};

QTEST_GUILESS_MAIN(TestRequests)
#include "tst_requests.moc"
