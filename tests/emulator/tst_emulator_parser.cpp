// The emulator's replies as the program itself reads them: its request builders, its parser.
#include "GlobalRecords.h"
#include "TestSupport.h"
#include "common/AnsiCodePage.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uDispatch.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uRequests.h"
#include "protocol/uTypes.h"

#include <QDate>
#include <QTest>

namespace {

// Stands in for the main window: collects the notice flags of every WM_INFO.
class TMainFormProbe : public QObject
{
public:
    // Bitwise OR of the low 16 bits of WParam over every WM_INFO received. Nothing here clears it,
    // so a test sets it to 0 before the loads it checks.
    TNoticeFlags Flags = 0;
    int Infos = 0;

protected:
    bool event(QEvent* e) override
    {
        // Only WM_INFO is consumed and answered with true. Every other event goes on to
        // QObject::event, so the probe still behaves as an ordinary QObject.
        if (IsWindowMessage(e, WM_INFO)) {
            // The mask keeps only the low 16 bits: a WParam of 0x10004 adds just 0x0004 to Flags.
            Flags |= static_cast<TNoticeFlags>(static_cast<TWindowMessage*>(e)->WParam & 0xFFFF);
            ++Infos;
            return true;
        }
        return QObject::event(e);
    }
};

// Gives false both when the HTTP request does not complete and when LoadInterface rejects the
// body. The body is parsed only for a completed reply. The URL builders must already point at a
// running emulator.
bool load(const QString& url, ReplyKind kind)
{
    const THttpReply reply = HttpGet(url);
    return reply.Completed && LoadInterface(reply.Body, kind);
}

} // namespace

class TestEmulatorWithParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every test gets a fresh emulator and a fresh demo login. Order matters: the emulator goes
    // into the build config before LoginRequestUrl builds the address, and the records are cleared
    // before the password digest is set. The main form is registered before the login is parsed,
    // so anything the parser sends to it reaches FMain.
    void init()
    {
        FEmulator = std::make_unique<TEmulatorProcess>();
        QVERIFY2(FEmulator->IsRunning(), qPrintable(FEmulator->StartError()));
        FEmulator->UseInBuildConfig();
        ClearGlobalRecords();
        // The request builders read the MD5 hex digest of the ANSI-encoded password, not the plain
        // text.
        Account.Pass = MD5Hex(ToAnsi(u"demo"));
        SetMainForm(&FMain);
        QVERIFY(load(LoginRequestUrl(QStringLiteral("demo")), rkLogin));
        QCOMPARE(Account.info.Login, QStringLiteral("demo"));
    }

    // The main form is unregistered first, so nothing sent later reaches FMain. The build values
    // are reset so the next test cannot reach this emulator's address. The error check runs last,
    // so an error box shown during any earlier step fails the test with its messages.
    void cleanup()
    {
        SetMainForm(nullptr);
        BuildConfig::ResetBuildValuesForTest();
        FEmulator.reset();
        QVERIFY2(FErrors.Messages.isEmpty(), qPrintable(FErrors.Messages.join(QLatin1Char('\n'))));
    }

    void updatesAnnounceEveryNoticeWithinOneCycle()
    {
        FMain.Flags = 0;
        // Each update's notices are ORed into FMain.Flags, so their order and any repeats do not
        // matter. Only the union after eight updates must hold all eight flags.
        for (int update = 0; update < 8; ++update)
            QVERIFY(load(UpdateRequestUrl(), rkUpdate));
        const TNoticeFlags all = nfNewReferal | nfNewPaidMail | nfNewMail | nfNewSerfing | nfNewAutoSerfing |
                                 nfNewNews | nfCreditsSold | nfCreditsBought;
        QCOMPARE(FMain.Flags, all);
    }

    void listsAndBannerAreRead()
    {
        QVERIFY(load(BannerRequestUrl(), rkBanner));
        QVERIFY(Account.banner.img.startsWith(FEmulator->ServiceBaseUrl()));
        QVERIFY(load(ReferalsRequestUrl(), rkReferals));
        // The list is compared by size, so a parser that drops or doubles a row fails.
        QCOMPARE(Referals.size(), 23);
        QVERIFY(!Referals.first().Login.isEmpty());
        const QDate today = QDate::currentDate();
        // Both exchange lists are asked for the year up to today, a range wide enough that the
        // emulator's data is not empty.
        QVERIFY(load(ReferalBirgRequestUrl(today.addYears(-1), today), rkReferalBirg));
        QVERIFY(!ReferalBirgList.isEmpty());
        QVERIFY(load(StatBirgRequestUrl(today.addYears(-1), today), rkStatBirg));
        QVERIFY(!StatBirgList.isEmpty());
    }

    void confirmationsBuiltByTheProgramAreCredited()
    {
        // Serfing: the program's confirmation with the number on the picture.
        QVERIFY(load(SerfingFirstRequestUrl(), rkSerfing));
        QCOMPARE(SerfingTask.Int9.error, QString());
        // Before confirming, num holds five comma-separated entries.
        QCOMPARE(SerfingTask.Int9.num.split(QLatin1Char(',')).size(), 5);
        double balance = Account.info.balance;
        // The expected answer is taken from the emulator, so this confirmation must be credited.
        SerfingTask.Int9.num = FEmulator->SerfingAnswer();
        QVERIFY(load(SerfingConfirmRequestUrl(), rkSerfing));
        QCOMPARE(SerfingTask.Int9.error, QString());
        QVERIFY(Account.info.balance > balance);

        // Autosurfing: a whole round of the sites, the one with an id above 2^31 included.
        QVERIFY(load(AutoSerfingFirstRequestUrl(), rkAutoSerfing));
        bool sawLargeId = false;
        for (int visit = 0; visit < 6; ++visit) {
            QCOMPARE(AutoSerfingTask.error, QString());
            // Latches once any visit's Id exceeds 0x7FFFFFFF, the largest signed 32-bit value.
            sawLargeId = sawLargeId || AutoSerfingTask.Id > 0x7FFFFFFFu;
            // The balance is read again before each confirmation, so every one of the six visits
            // must raise it on its own.
            balance = Account.info.balance;
            QVERIFY(load(AutoSerfingConfirmRequestUrl(), rkAutoSerfing));
            QVERIFY(Account.info.balance > balance);
        }
        QVERIFY(sawLargeId);

        // A wrong number is refused with the service's text, which the window shows.
        SerfingTask.Int9.num = QStringLiteral("00");
        QVERIFY(load(SerfingConfirmRequestUrl(), rkSerfing));
        QVERIFY(!SerfingTask.Int9.error.isEmpty());
    }

private:
    ErrorBoxRecorder FErrors;
    TMainFormProbe FMain;
    std::unique_ptr<TEmulatorProcess> FEmulator;
};

QTEST_GUILESS_MAIN(TestEmulatorWithParser)
#include "tst_emulator_parser.moc"
