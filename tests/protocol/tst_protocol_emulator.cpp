// Every request form against the service emulator, and every reply it makes read back by LoadInterface.

#include "GlobalRecords.h"
#include "TestSupport.h"

#include "common/AnsiCodePage.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uConsts.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uRequests.h"
#include "protocol/uTypes.h"

#include <QtTest>

#include <memory>

// Runs the protocol code end to end against a separately started emulator process. Each test
// builds a request URL, fetches it over HTTP through Exchange, and lets LoadInterface parse the
// body into the shared global records (Account, Referals, the Birg lists, SerfingTask,
// AutoSerfingTask), which later requests read back. The emulator is started once for all tests,
// and init clears the records and switches faults off before each test. SignIn must come before
// any service request, because those requests carry the login and password digest held in Account.
// ErrorBoxRecorder collects the error texts that LoadInterface reports, and the tests count them.
class TestProtocolEmulator : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and released in cleanupTestCase, before the build values are reset.
    std::unique_ptr<TEmulatorProcess> FEmulator;

    // Sends one request and reads its reply; the error box texts go to `box`.
    bool Exchange(const QString& url, ReplyKind kind)
    {
        // A reply that never completed counts as a failure without reaching LoadInterface, so
        // nothing is parsed and the warning is its only trace.
        const THttpReply reply = HttpGet(url);
        if (!reply.Completed) {
            qWarning() << "no reply to" << url << reply.Error;
            return false;
        }
        // True only when LoadInterface accepts the body for `kind`; on success it fills the global
        // records that the tests then read.
        return LoadInterface(reply.Body, kind);
    }

    // The Cyrillic account by default; the list size control applies to the demo account.
    void SignIn(const QString& login = QStringLiteral("Алёна"), const QString& password = QStringLiteral("ёлка"))
    {
        // Starts from an empty account, so the login checked below can only come from this reply
        // and not from an earlier test.
        Account = TInterface1{};
        // The login request sends Account.Pass, the MD5 hex digest of the password's ANSI bytes,
        // rather than the password itself.
        Account.Pass = MD5Hex(ToAnsi(password));
        QVERIFY(Exchange(LoginRequestUrl(login), rkLogin));
        QCOMPARE(Account.info.Login, login);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The seed goes on the emulator's command line; if the process did not start, its start
        // error becomes the failure message.
        FEmulator = std::make_unique<TEmulatorProcess>(QStringList{QStringLiteral("--seed"), QStringLiteral("7")});
        QVERIFY2(FEmulator->IsRunning(), qPrintable(FEmulator->StartError()));
        // cleanupTestCase undoes this with ResetBuildValuesForTest.
        FEmulator->UseInBuildConfig();
    }

    void cleanupTestCase()
    {
        FEmulator.reset();
        BuildConfig::ResetBuildValuesForTest();
    }

    void init()
    {
        ClearGlobalRecords();
        // Clears any fault left armed by a `faults` row, so it cannot break the next test.
        QVERIFY(FEmulator->SetFault(QStringLiteral("none")));
    }

    void signIn()
    {
        // The recorder spans both sign-ins: the wrong password adds exactly one message, and the
        // later successful SignIn must add none, hence the count of 1 at the end.
        ErrorBoxRecorder box;
        Account = TInterface1{};
        Account.Pass = MD5Hex(ToAnsi(QStringLiteral("wrong")));
        QVERIFY(!Exchange(LoginRequestUrl(QStringLiteral("Алёна")), rkLogin));
        QCOMPARE(box.Messages.size(), 1);
        QVERIFY(!box.Messages.front().isEmpty());
        // A refused sign-in leaves the cleared account as it was.
        QCOMPARE(Account.info.Login, QString());

        SignIn();
        QCOMPARE(Account.info.Login, QStringLiteral("Алёна"));
        QVERIFY(Account.info.uid != 0);
        QVERIFY(!Account.banner.img.isEmpty());
        QCOMPARE(box.Messages.size(), 1);
    }

    void accountUpdateAndBanner()
    {
        SignIn();
        ErrorBoxRecorder box;
        // Clearing the banner first lets each check below tell which reply filled it.
        Account.banner = TBanner{};
        QVERIFY(Exchange(UpdateRequestUrl(), rkUpdate));
        QVERIFY(Account.banner.img.isEmpty()); // an update carries no banner
        QVERIFY(Exchange(BannerRequestUrl(), rkBanner));
        QVERIFY(!Account.banner.img.isEmpty());
        QVERIFY(box.Messages.isEmpty());
    }

    void lists()
    {
        SignIn(QStringLiteral("demo"), QStringLiteral("demo"));
        ErrorBoxRecorder box;
        QVERIFY(FEmulator->Control(QStringLiteral("referals=40")));
        QVERIFY(Exchange(ReferalsRequestUrl(), rkReferals));
        QCOMPARE(Referals.size(), 40);
        for (const TUser& u : std::as_const(Referals))
            QVERIFY(!u.Login.isEmpty() && u.date_reg > kUnixEpochDays);

        QVERIFY(FEmulator->Control(QStringLiteral("stat-rows=5")));
        const QDate from(2009, 1, 1), to(2009, 1, 10);
        // The bounds run from one day before `from` up to, but not including, two days after `to`:
        // here from 2008-12-31 00:00 to 2009-01-12 00:00.
        const TDateTime first = DateTimeFromQt(from.startOfDay()) - 1, last = DateTimeFromQt(to.startOfDay()) + 2;
        QVERIFY(Exchange(ReferalBirgRequestUrl(from, to), rkReferalBirg));
        QCOMPARE(ReferalBirgList.size(), 5);
        for (const TRefInfo& r : std::as_const(ReferalBirgList))
            QVERIFY2(r.Date >= first && r.Date < last, qPrintable(QString::number(r.Date)));
        QVERIFY(Exchange(StatBirgRequestUrl(from, to), rkStatBirg));
        QCOMPARE(StatBirgList.size(), 5);
        for (const TStatBirg& s : std::as_const(StatBirgList))
            QVERIFY(s.Date >= first && s.Date < last && s.amount > 0);
        QVERIFY(box.Messages.isEmpty());
    }

    // A chain of confirmed visits in each mode, long enough to go round every advertised site.
    void serfingChain()
    {
        SignIn();
        ErrorBoxRecorder box;
        QVERIFY(Exchange(SerfingFirstRequestUrl(), rkSerfing));
        bool sawLargeId = false; // above 2^31: unsigned in `sid`, negative in the token
        for (int visit = 0; visit < 8; ++visit) {
            const TInterface9& site = SerfingTask.Int9;
            QVERIFY2(site.error.isEmpty(), qPrintable(site.error));
            QVERIFY(site.Id != 0);
            // Set once any of the eight sites has an id past the signed 32-bit range.
            sawLargeId = sawLargeId || site.Id > 0x7FFFFFFFu;
            QCOMPARE(site.num.split(QLatin1Char(',')).size(), 5);
            QVERIFY(QByteArray::fromBase64(SerfingTask.img.toLatin1()).startsWith("\xFF\xD8"));
            // The emulator reports the correct answer for this login, and it must be one of the
            // five choices offered.
            const QString answer = FEmulator->SerfingAnswer(Account.info.Login);
            QVERIFY(site.num.split(QLatin1Char(',')).contains(answer));
            // The confirm request sends Int9.num, so it is set to the chosen answer before
            // confirming.
            SerfingTask.Int9.num = answer;
            const double balance = Account.info.balance;
            QVERIFY(Exchange(SerfingConfirmRequestUrl(), rkSerfing));
            QVERIFY2(SerfingTask.Int9.error.isEmpty(), qPrintable(SerfingTask.Int9.error));
            QVERIFY(!SerfingTask.Int9.info.isEmpty()); // the visit was counted
            // Each counted visit must raise the balance that the confirm reply loads.
            QVERIFY(Account.info.balance > balance);
        }
        QVERIFY(sawLargeId);
        QVERIFY(box.Messages.isEmpty());
    }

    void autoSerfingChain()
    {
        SignIn();
        ErrorBoxRecorder box;
        QVERIFY(Exchange(AutoSerfingFirstRequestUrl(), rkAutoSerfing));
        bool sawLargeId = false;
        for (int visit = 0; visit < 8; ++visit) {
            QVERIFY2(AutoSerfingTask.error.isEmpty(), qPrintable(AutoSerfingTask.error));
            QVERIFY(AutoSerfingTask.Id != 0);
            sawLargeId = sawLargeId || AutoSerfingTask.Id > 0x7FFFFFFFu;
            // Entities in the reply's URL must already be decoded by LoadInterface.
            QVERIFY(!AutoSerfingTask.URL.contains(QLatin1String("&amp;")));
            QVERIFY(Exchange(AutoSerfingConfirmRequestUrl(), rkAutoSerfing));
            QVERIFY2(AutoSerfingTask.error.isEmpty(), qPrintable(AutoSerfingTask.error));
            QVERIFY(!AutoSerfingTask.info.isEmpty());
        }
        QVERIFY(sawLargeId);
        QVERIFY(box.Messages.isEmpty());
    }

    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected"); // empty: any non-empty text
        QTest::newRow("malformed") << QStringLiteral("malformed") << SInvalidReplyFormat;
        QTest::newRow("newer version") << QStringLiteral("ver2") << SOutdatedVersion;
        QTest::newRow("service error") << QStringLiteral("error") << QString();
        QTest::newRow("HTTP 500 page") << QStringLiteral("http500") << SInvalidReplyFormat;
    }

    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        // The fault is armed only after SignIn succeeds, so it hits the update request.
        SignIn();
        const QString login = Account.info.Login;
        QVERIFY(FEmulator->SetFault(fault, 1));
        ErrorBoxRecorder box;
        QVERIFY(!Exchange(UpdateRequestUrl(), rkUpdate));
        QCOMPARE(box.Messages.size(), 1);
        if (!expected.isEmpty())
            QCOMPARE(box.Messages.front(), expected);
        QVERIFY(!box.Messages.front().isEmpty());
        // A refused reply must not overwrite the account loaded at sign-in.
        QCOMPARE(Account.info.Login, login);
    }
};

QTEST_GUILESS_MAIN(TestProtocolEmulator)
#include "tst_protocol_emulator.moc"
