/*
 * Drives the main window TfrmMain against process-wide state: the Account record, the Setup
 * settings, the service address from BuildConfig and the pointers to the surfing and referral
 * windows. For each test, init builds fresh global records, switches the update timer off,
 * switches balloons on, makes the tray probe report no tray and creates a new window. cleanup
 * deletes the child windows, then the main window, then the recorder and the records. Replies
 * arrive through LoadInterface or SendToMainForm messages. Requests go to a loopback port with no
 * listener unless a test starts the service emulator, and any such test sets the closed-port
 * address back before it ends.
 */
#include "GlobalRecords.h"
#include "TestSupport.h"

#include "common/ErrorBox.h"
#include "common/FormatSettings.h"
#include "mainwindow/TrayWatch.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNewsLabel.h"
#include "net/THttpCli.h"
#include "platform/Autostart.h"
#include "platform/BuildConfig.h"
#include "platform/NamedLock.h"
#include "platform/ShellOpen.h"
#include "protocol/md5.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uTypes.h"
#include "referal/uReferal.h"
#include "serfing/uSerfing.h"
#include "settings/uSetup.h"

#include "history/HistoryJournal.h"
#include "ui/Question.h"
#include "ui/uBannerImage.h"
#include <QLabel>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QImage>
#include <QMap>
#include <QMenu>
#include <QMovie>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <utility>

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fillFromReply_data();
    void fillFromReply();
    void creationFillUsesTheLocaleSeparator();
    void linksFollowTheirLines();
    void anchoredControlsKeepTheirDistances();
    void newerNewsRefreshesTheLine();
    void noticeTextInBitOrder_data();
    void noticeTextInBitOrder();
    void balloonOffStillUpdatesLabelsAndAnimation();
    void trayAnimationSettles();
    void timerChangeThroughSetupReachesTheTimer();
    void tickWhileBusySendsNothing();
    void outageShowsOneErrorBoxAtATime();
    void bannerBodyThatIsNoPictureLeavesTheOldOne_data();
    void bannerBodyThatIsNoPictureLeavesTheOldOne();
    void bannerReachesOpenSurfingWindows();
    void bannerFromTheService();
    void countdownsFollowWhatIsOnScreen();
    void showChildWindowTwiceOpensOne();
    void trayMenuInOrder();
    void windowMenuOffersTheTrayCommands();
    void statisticsEntryOnceProvided();
    void minimizeGoesToTrayAndOneClickBringsItBack();
    void showCancelsAPendingHide();
    void minimizeWithoutTrayStaysOrdinary();
    void trayLostWhileHiddenShowsTheWindow();
    void autostartMarkReadWhenMenuOpens();
    void pagesOpenInTheBrowser();
    void reconnectLeavesTheRestartMarker();
    void trayCommandsAndBalloonClickOpenTheWindows();
    void closeBoxAsksWhileSurfing_data();
    void closeBoxAsksWhileSurfing();
    void exitCommandDoesNotAsk();
    void trayToolTipGivesBalanceAndToday();

private:
    void SendInfo(TNoticeFlags flags);

    // Holds the settings file and the config home for the whole run.
    QTemporaryDir FDir;
    QTemporaryDir FRuntimeDir;
    // Owns the settings; the global Setup pointer refers to it from initTestCase until
    // cleanupTestCase, which clears the pointer before releasing it.
    std::unique_ptr<TSetup> FSetup;
    // Made anew for each test before the window; it collects error box texts so tests can require
    // that none appeared.
    std::unique_ptr<ErrorBoxRecorder> FErrors;
    std::unique_ptr<TGlobalRecordsFixture> FRecords;
    // Destroyed in cleanup after the child windows are deleted and before the error recorder and
    // the records.
    std::unique_ptr<TfrmMain> FWindow;
};

namespace {

// A surfing window whose own first request (to a closed port) has ended in the wait, so that nothing
// of the window's own stops a countdown the test then runs.
TfrmSerfing* SettledWindow(bool autoMode)
{
    auto* window = new TfrmSerfing(autoMode);
    // qWaitFor keeps the event loop running, for up to ten seconds, so the failed request can
    // reach the window; a timeout only warns and the test goes on.
    if (!QTest::qWaitFor([&] { return window->lblInfo->text().startsWith(QStringLiteral("Ждите 6")); }, 10000))
        qWarning("the surfing window's first request did not end");
    return window;
}

// A surfing window on screen with a page on view, counting down.
void StartCountdown(TfrmSerfing* window)
{
    window->show();
    window->StartCountdownForTest(60);
}

// Encodes a one-colour PNG of the given size; the size lets tests check that the banner widget
// takes the picture's size.
QByteArray Png(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A loopback port nobody listens on: requests there fail at once.
quint16 ClosedPort()
{
    // listen with no port picks a free one, and the server closes as it goes out of scope on
    // return, so the returned port has no listener afterwards.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

void TestMainWindow::initTestCase()
{
    QVERIFY(FDir.isValid());
    // Everything the run writes to the config home, the autostart entry included, stays in the
    // temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("config"))));
    // Named locks of our own, apart from any copy of the program or other test running meanwhile.
    QVERIFY(FRuntimeDir.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntimeDir.path()));
    FSetup = std::make_unique<TSetup>(FDir.filePath(QStringLiteral("config.ini")));
    // The window reads settings through this global and reacts to its setters, which the timer
    // test relies on.
    Setup = FSetup.get();
    // By default every request goes to a closed loopback port, so a stray update fails at once
    // instead of leaving the machine.
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl,
                                      QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()));
}

void TestMainWindow::init()
{
    FRecords = std::make_unique<TGlobalRecordsFixture>();
    // Matches the login in UpdateReply, so the fill from a reply and the fill from the record
    // agree on the user name.
    Account.info.Login = QStringLiteral("tester");
    // With the timer off no update starts by itself; balloons are on so that notice tests can see
    // them.
    Setup->SetTimerUpdate(false);
    Setup->SetTimerInterval(30);
    Setup->SetShowBaloon(true);
    // No tray by default; tests that need one replace the probe and call Recheck.
    TTrayWatch::SetProbeForTest([] { return false; });
    FErrors = std::make_unique<ErrorBoxRecorder>();
    // Created last, so its first fill at construction reads the settings and account prepared
    // above.
    FWindow = std::make_unique<TfrmMain>();
}

void TestMainWindow::cleanup()
{
    // std::exchange clears each global pointer as its window is deleted, so nothing later reaches
    // a deleted window; this happens before the main window is destroyed.
    delete std::exchange(frmSerfing, nullptr);
    delete std::exchange(frmAutoSerfing, nullptr);
    delete std::exchange(frmReferal, nullptr);
    FWindow.reset();
    FErrors.reset();
    FRecords.reset();
    // Cleared here because some probes capture test locals by reference.
    TTrayWatch::SetProbeForTest({});
}

void TestMainWindow::cleanupTestCase()
{
    // The global pointer is cleared before the settings it points to are destroyed.
    Setup = nullptr;
    FSetup.reset();
    BuildConfig::ResetBuildValuesForTest();
}

void TestMainWindow::SendInfo(TNoticeFlags flags)
{
    // Delivers the flags to the window as the parser's update message does; the window reads the
    // current Account, so tests set Account first.
    SendToMainForm(WM_INFO, flags, rkUpdate);
}

// An account update reply as the service sends it, with the given attributes of `info` and further
// elements of `response`.
static QByteArray UpdateReply(const QString& infoAttributes, const QString& elements)
{
    // The attributes and elements passed in are ASCII, so toLatin1 keeps the text byte for byte.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<response><ver>1</ver>"
                           "<info uid=\"7\" login=\"tester\" ") +
            infoAttributes + QStringLiteral("/>") + elements + QStringLiteral("</response>"))
        .toLatin1();
}

void TestMainWindow::fillFromReply_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("elements");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");

    // A sum of 10000 comes out with two decimals and the comma that fillFromReply sets during the
    // parse.
    QTest::newRow("one sale bid") << QString() << QStringLiteral("<cr_buy count=\"1\" summ=\"10000\"/>")
                                  << QStringLiteral("lblStat7")
                                  << QStringLiteral("Продажа кредитов: 1 ставка на продажу 10000,00 Cr");
    QTest::newRow("three purchase bids") << QString() << QStringLiteral("<cr_sale count=\"3\" summ=\"0.5\"/>")
                                         << QStringLiteral("lblStat8")
                                         << QStringLiteral("Покупка кредитов: 3 ставки для покупки Cr на сумму 0,50 $");
    // 21 takes the same singular form as 1, and the exponent form 1.005e3 is read as 1005.
    QTest::newRow("21 bids") << QString() << QStringLiteral("<cr_buy count=\"21\" summ=\"1.005e3\"/>")
                             << QStringLiteral("lblStat7")
                             << QStringLiteral("Продажа кредитов: 21 ставка на продажу 1005,00 Cr");
    // 12 takes the form ставок even though it ends in 2, unlike 3 with ставки.
    QTest::newRow("12 bids") << QString() << QStringLiteral("<cr_sale count=\"12\" summ=\"0\"/>")
                             << QStringLiteral("lblStat8")
                             << QStringLiteral("Покупка кредитов: 12 ставок для покупки Cr на сумму 0,00 $");
    // lblStat6 adds the counts of sale and purchase bids, 2 + 3 = 5; the sums play no part.
    QTest::newRow("sum of bids") << QString()
                                 << QStringLiteral("<cr_buy count=\"2\" summ=\"1\"/><cr_sale count=\"3\" summ=\"1\"/>")
                                 << QStringLiteral("lblStat6") << QStringLiteral("Ставок на бирже кредитов 5");
    // The balance keeps all five decimals, unlike the two fixed decimals of the bid sums, and a
    // zero balance shows no decimals at all.
    QTest::newRow("balance") << QStringLiteral("balance=\"4.85855\"") << QString() << QStringLiteral("lblBalans")
                             << QStringLiteral("4,85855$");
    QTest::newRow("zero balance") << QStringLiteral("balance=\"0\"") << QString() << QStringLiteral("lblBalans")
                                  << QStringLiteral("0$");
    QTest::newRow("credits") << QStringLiteral("cr=\"125\"") << QString() << QStringLiteral("lblCredits")
                             << QStringLiteral("125");
    QTest::newRow("rating") << QStringLiteral("rate=\"0.25\"") << QString() << QStringLiteral("lblRating")
                            << QStringLiteral("0,25");
    QTest::newRow("paid mails") << QString() << QStringLiteral("<paidmail count=\"17\"/>") << QStringLiteral("lblStat1")
                                << QStringLiteral("Количество оплачиваемых писем 17");
    QTest::newRow("referrals") << QStringLiteral("count_ref=\"3\"") << QString() << QStringLiteral("lblStat4")
                               << QStringLiteral("Количество рефералов 3");
    QTest::newRow("new mail") << QString() << QStringLiteral("<mail count=\"2\"/>") << QStringLiteral("lblStat5")
                              << QStringLiteral("Новых сообщений по внутренней почте 2");
    QTest::newRow("autosurfing") << QString() << QStringLiteral("<autoserfing count=\"9\"/>")
                                 << QStringLiteral("lblStat3")
                                 << QStringLiteral("Количество сайтов для автосерфинга 9");
}

// A fill made inside the parser's message writes numbers as every other fill does: with the user's separator.
void TestMainWindow::fillFromReply()
{
    QFETCH(QString, info);
    QFETCH(QString, elements);
    QFETCH(QString, label);
    QFETCH(QString, text);

    // The separator is set to the comma only around the parse and is restored before any check, so
    // a failing row cannot leave it set for later tests.
    FormatSettings().DecimalSeparator = u',';
    const bool read = LoadInterface(UpdateReply(info, elements), rkUpdate);
    FormatSettings().DecimalSeparator = u'.';
    // If the reply is rejected, the recorded error boxes become the failure text.
    QVERIFY2(read, qPrintable(FErrors->Messages.join(u'\n')));

    // Maps each row's label name to its widget; lblStat counts from zero, so lblStat1 is
    // lblStat[0].
    const QMap<QString, QLabel*> labels = {
        {QStringLiteral("lblBalans"), FWindow->lblBalans}, {QStringLiteral("lblCredits"), FWindow->lblCredits},
        {QStringLiteral("lblRating"), FWindow->lblRating}, {QStringLiteral("lblStat1"), FWindow->lblStat[0]},
        {QStringLiteral("lblStat3"), FWindow->lblStat[2]}, {QStringLiteral("lblStat4"), FWindow->lblStat[3]},
        {QStringLiteral("lblStat5"), FWindow->lblStat[4]}, {QStringLiteral("lblStat6"), FWindow->lblStat[5]},
        {QStringLiteral("lblStat7"), FWindow->lblStat[6]}, {QStringLiteral("lblStat8"), FWindow->lblStat[7]},
    };
    QVERIFY(labels.contains(label));
    QCOMPARE(labels.value(label)->text(), text);
    // Every row also checks that the login from the reply reaches the user name label.
    QCOMPARE(FWindow->lblUserName->text(), QStringLiteral("tester"));
}

void TestMainWindow::creationFillUsesTheLocaleSeparator()
{
    // The window from init is dropped so that the fill done at construction runs while the comma
    // is in place.
    FWindow.reset();
    Account.info.balance = 4.85855;
    // {3, 0.5} gives the same text as the three purchase bids row of fillFromReply.
    Account.cr_sale = {3, 0.5};
    FormatSettings().DecimalSeparator = u',';
    FWindow = std::make_unique<TfrmMain>();
    FormatSettings().DecimalSeparator = u'.';
    QCOMPARE(FWindow->lblBalans->text(), QStringLiteral("4,85855$"));
    QCOMPARE(FWindow->lblStat[7]->text(), QStringLiteral("Покупка кредитов: 3 ставки для покупки Cr на сумму 0,50 $"));
}

void TestMainWindow::linksFollowTheirLines()
{
    auto followsLine = [](const QWidget* link, const QWidget* line) {
        // A link sits 4 pixels to the right of its line's right edge.
        return link->x() == line->x() + line->width() + 4;
    };
    auto check = [&] {
        QVERIFY(followsLine(FWindow->lblStatEx2, FWindow->lblStat[1]));
        QVERIFY(followsLine(FWindow->lblStatEx3, FWindow->lblStat[2]));
        QVERIFY(followsLine(FWindow->lblStatEx41, FWindow->lblStat[3]));
        // lblStatEx42 follows lblStatEx41 rather than a line, so it moves whenever the first link
        // moves.
        QVERIFY(followsLine(FWindow->lblStatEx42, FWindow->lblStatEx41));
        QVERIFY(followsLine(FWindow->lblStatEx6, FWindow->lblStat[5]));
    };
    check();

    const int linkBefore = FWindow->lblStatEx2->x();
    // A nine-digit count widens lblStat[1], which must push lblStatEx2 further right.
    Account.serfing_count = 123456789;
    Account.info.Login = QStringLiteral("a_much_longer_login_than_before");
    SendInfo(0);
    check();
    QVERIFY(FWindow->lblStatEx2->x() > linkBefore);
    // The login does not move the links: only their own lines do.
    QCOMPARE(FWindow->lblStatEx3->x(), FWindow->lblStat[2]->x() + FWindow->lblStat[2]->width() + 4);
    QCOMPARE(FWindow->lblUserName->text(), Account.info.Login);
    QCOMPARE(FWindow->lblStat[1]->text(), QStringLiteral("Количество сайтов для серфинга 123456789"));
}

void TestMainWindow::anchoredControlsKeepTheirDistances()
{
    TfrmMain& w = *FWindow;
    // 604×412 is the size at creation; the resize grows it by 100 in width and 50 in height.
    QCOMPARE(w.size(), QSize(604, 412));
    w.show();
    w.resize(704, 462);
    QCOMPARE(w.btnClose->pos(), QPoint(12, 361));
    QCOMPARE(w.btnUpdate->pos(), QPoint(108, 361));
    QCOMPARE(w.btnSetup->pos(), QPoint(511, 361));
    QCOMPARE(w.btnAccount->pos(), QPoint(611, 361));
    QCOMPARE(w.img2->pos(), QPoint(340, 71));
    QCOMPARE(w.lblRating->pos(), QPoint(617, 81));
    QCOMPARE(w.lblStat[0]->pos(), QPoint(15, 130));
    QCOMPARE(w.pnlTop->geometry(), QRect(0, 0, 704, 65));
    // The banner panel spans the whole width at the bottom: 462 - 70 = 392.
    QCOMPARE(w.pnlBanner->geometry(), QRect(0, 392, 704, 70));
    // The news line stretches: its width is the window width less its left edge of 237 and a right
    // margin of 10, which is 457 here.
    QCOMPARE(w.NewsLabel->geometry(), QRect(237, 34, 704 - 237 - 10, 16));
    // The banner stays centred in its panel.
    QCOMPARE(w.imgBanner->x(), (704 - w.imgBanner->width()) / 2);
    // Vertical centring uses the panel's height of 70, not the window's.
    QCOMPARE(w.imgBanner->y(), (70 - w.imgBanner->height()) / 2);
}

void TestMainWindow::newerNewsRefreshesTheLine()
{
    // The title starts empty after creation, so the later text can only come from the notice.
    QCOMPARE(FWindow->NewsLabel->Title(), QString());
    Account.News.Id = 8;
    Account.News.Name = QStringLiteral("Итоги конкурса");
    Account.News.Date = DateTimeFromQt(QDateTime(QDate(2008, 12, 31), QTime(0, 0)));
    SendInfo(nfNewNews);
    QCOMPARE(FWindow->NewsLabel->Title(), QStringLiteral("Итоги конкурса"));
    // The date is shown as year-month-day.
    QCOMPARE(FWindow->lblDateNews->text(), QStringLiteral("2008-12-31"));
}

namespace {

// The account as a reply leaves it: counts, balance and credits.
struct TAccountState
{
    // Rows set only the fields they name through designated initializers; the rest stay zero.
    quint32 PaidMail = 0, Mail = 0, Serfing = 0, Referals = 0;
    double Balance = 0, Credits = 0;
    // Writes the counts, balance and credits into the given account; the news and all other fields
    // are left as they are.
    void ApplyTo(TInterface1& account) const
    {
        account.paidmail_count = PaidMail;
        account.mail_count = Mail;
        account.serfing_count = Serfing;
        account.info.count_ref = Referals;
        account.info.balance = Balance;
        account.info.cr = Credits;
    }
};

} // namespace

Q_DECLARE_METATYPE(TAccountState)

void TestMainWindow::noticeTextInBitOrder_data()
{
    QTest::addColumn<TAccountState>("before");
    QTest::addColumn<TAccountState>("after");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("text");
    // The flags are written serfing first, yet paid mail comes first in the text, so the order is
    // the window's own. Each line gives the rise, 2 - 1 = 1 and 5 - 2 = 3, and the new total.
    QTest::newRow("paid mail and serfing, with how many came")
        << TAccountState{.PaidMail = 1, .Serfing = 2} << TAccountState{.PaidMail = 2, .Serfing = 5}
        << int(nfNewSerfing | nfNewPaidMail)
        << QStringLiteral("У Вас новое оплачиваемое письмо: +1 (всего 2)\r\n"
                          "Появились новые сайты для серфинга: +3 (всего 5)");
    // Bits that carry no notice add no line; only the mail line appears, +1 from 0.
    QTest::newRow("bits without notices add nothing")
        << TAccountState{} << TAccountState{.Mail = 1} << int(0x0001 | 0x0400 | nfNewMail | 0x8000)
        << QStringLiteral("У Вас новое письмо: +1 (всего 1)");
    // A sale moves money and credits: the balloon gives both changes, without the subtraction's noise.
    QTest::newRow("credits sold") << TAccountState{.Balance = 2.5, .Credits = 100}
                                  << TAccountState{.Balance = 2.8, .Credits = 90} << int(nfCreditsSold)
                                  << QStringLiteral(
                                         "Вы продали кредиты на бирже\r\nБаланс: 2.8$ (+0.3$)\r\nКредиты: 90 (-10)");
    // The window did not see the rise (the count changed elsewhere meanwhile): the total only.
    QTest::newRow("a referral the window did not see come")
        << TAccountState{.Referals = 4} << TAccountState{.Referals = 4} << int(nfNewReferal)
        << QStringLiteral("У Вас появился новый реферал (всего 4)");
    QTest::newRow("the news by its title") << TAccountState{} << TAccountState{} << int(nfNewNews)
                                           << QStringLiteral("На сайте опубликована новая новость: «Итоги»");
    // Only a notice brings a balloon; a balance change alone (every visit makes one) does not.
    QTest::newRow("balance alone") << TAccountState{.Balance = 1} << TAccountState{.Balance = 1.5} << 0 << QString();
}

void TestMainWindow::noticeTextInBitOrder()
{
    QFETCH(TAccountState, before);
    QFETCH(TAccountState, after);
    QFETCH(int, flags);
    QFETCH(QString, text);
    // A first message with no flags lets the window take in the before state, so the second
    // message's rises are measured from it.
    before.ApplyTo(Account);
    Account.News.Name = QStringLiteral("Итоги");
    SendInfo(0);
    // The spy is created after the first message, so it counts only the balloon from the second.
    QSignalSpy balloons(FWindow.get(), &TfrmMain::balloonShown);
    after.ApplyTo(Account);
    SendInfo(TNoticeFlags(flags));
    if (text.isEmpty()) {
        QCOMPARE(balloons.size(), 0);
    } else {
        QCOMPARE(balloons.size(), 1);
        // The first argument is the balloon's title, the same for every notice.
        QCOMPARE(balloons.at(0).at(0).toString(), QStringLiteral("Обновление:"));
        QCOMPARE(balloons.at(0).at(1).toString(), text);
    }
}

void TestMainWindow::balloonOffStillUpdatesLabelsAndAnimation()
{
    // With balloons off, the same message must still refresh the labels and start the tray
    // animation; only the balloon signal stays silent.
    Setup->SetShowBaloon(false);
    QSignalSpy balloons(FWindow.get(), &TfrmMain::balloonShown);
    Account.paidmail_count = 4;
    Account.info.balance = 12;
    SendInfo(nfNewPaidMail | nfNewSerfing);
    QCOMPARE(balloons.size(), 0);
    QCOMPARE(FWindow->lblStat[0]->text(), QStringLiteral("Количество оплачиваемых писем 4"));
    QCOMPARE(FWindow->lblBalans->text(), QStringLiteral("12$"));
    QVERIFY(FWindow->TrayAnimating());
}

void TestMainWindow::trayAnimationSettles()
{
    // Nothing waiting at creation: the first fill stopped the animation and left the still icon.
    QVERIFY(!FWindow->TrayAnimating());
    QVERIFY(!FWindow->TimerTray->isActive());
    // Equal cache keys mean the tray shows the window's own icon object again, not merely a
    // similar one.
    QCOMPARE(FWindow->TrayIcon->icon().cacheKey(), FWindow->windowIcon().cacheKey());

    // A waiting autosurfing count alone is enough to animate, with no notice flags at all.
    Account.autoserfing_count = 1;
    SendInfo(0);
    QVERIFY(FWindow->TrayAnimating());
    // 500 ms per frame, so the wait of up to 2 s below allows for several frame changes.
    QCOMPARE(FWindow->TimerTray->interval(), 500);
    const qint64 before = FWindow->TrayIcon->icon().cacheKey();
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->TrayIcon->icon().cacheKey() != before, 2000);

    Account.autoserfing_count = 0;
    SendInfo(0);
    QVERIFY(!FWindow->TrayAnimating());
    QCOMPARE(FWindow->TrayIcon->icon().cacheKey(), FWindow->windowIcon().cacheKey());
}

void TestMainWindow::timerChangeThroughSetupReachesTheTimer()
{
    QVERIFY(!FWindow->TimerUpdate->isActive());
    Setup->SetTimerInterval(7);
    Setup->SetTimerUpdate(true);
    QVERIFY(FWindow->TimerUpdate->isActive());
    // The setting is in seconds and the timer in milliseconds: 7 becomes 7000 and 600 becomes
    // 600000.
    QCOMPARE(FWindow->TimerUpdate->interval(), 7000);
    Setup->SetTimerInterval(600);
    QCOMPARE(FWindow->TimerUpdate->interval(), 600000);
    // An interval of 0 (a hand-edited file) never ticks.
    Setup->SetTimerInterval(0);
    QVERIFY(!FWindow->TimerUpdate->isActive());
    // A positive interval again restarts the timer while the update setting is still on.
    Setup->SetTimerInterval(5);
    QVERIFY(FWindow->TimerUpdate->isActive());
    Setup->SetTimerUpdate(false);
    QVERIFY(!FWindow->TimerUpdate->isActive());
}

void TestMainWindow::tickWhileBusySendsNothing()
{
    QSignalSpy done(FWindow->HttpCli, &THttpCli::RequestDone);
    // Called directly as the timer would call it; the request goes to the closed port and stays in
    // flight until its failure arrives.
    FWindow->TimerUpdateTimer();
    QVERIFY(!FWindow->HttpCli->IsIdle());
    const QString inFlight = FWindow->HttpCli->URL();
    QVERIFY(inFlight.startsWith(BuildConfig::ServiceBaseAddress()));
    QVERIFY(inFlight.contains(QStringLiteral("cf=re")));

    // A dropped tick must not touch the request in flight (its address, its buffer).
    const QString base = BuildConfig::ServiceBaseAddress();
    // A different base address means a second request, had one started, would show a URL other
    // than inFlight.
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl, QStringLiteral("http://127.0.0.2:9/"));
    FWindow->TimerUpdateTimer();   // dropped
    FWindow->actUpdate->trigger(); // "Oбновить" follows the same rule
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl, base);
    QCOMPARE(FWindow->HttpCli->URL(), inFlight);
    QVERIFY(done.wait(5000));
    // The short wait after the first completion gives any second request time to finish, so a
    // count of one shows that none was sent.
    QTest::qWait(200);
    QCOMPARE(done.size(), 1);
    // A non-zero first argument means the transfer failed.
    QVERIFY(done.at(0).at(0).toInt() != 0); // nobody listens there
    QVERIFY(FErrors->Messages.isEmpty());   // a failed transfer is dropped silently

    FWindow->actUpdate->trigger(); // idle again: a new request
    QVERIFY(done.wait(5000));
    QCOMPARE(done.size(), 2);
}

// A service that answers every update with a broken reply: one box, and the updates go on under it.
void TestMainWindow::outageShowsOneErrorBoxAtATime()
{
    TEmulatorProcess emulator;
    QVERIFY2(emulator.IsRunning(), qPrintable(emulator.StartError()));
    // Points the service address at the emulator; the closed-port address is set back at the end
    // of the test.
    emulator.UseInBuildConfig();
    QVERIFY(emulator.SetFault(QStringLiteral("malformed")));
    Account.info.Login = QStringLiteral("demo");
    Account.Pass = MD5Hex("demo");
    // Counts update requests in the emulator's log by their cf=re& parameter.
    const auto updatesSent = [&] { return emulator.RequestLog().join(u'\n').count(QStringLiteral("cf=re&")); };

    int boxes = 0;
    int boxesWhileOpen = -1;
    int updatesWhileOpen = -1;
    SetErrorBoxHandler([&](const QString& text) {
        // Every box, the first and any later one, must carry the format error text.
        QCOMPARE(text, QStringLiteral("Неверный формат ответа"));
        // Only the first box waits; later calls return at once, so the wait for a second box can
        // end.
        if (++boxes > 1)
            return;
        // The user leaves the first box open for a while; the event loop runs under it, as under a modal box.
        const int before = updatesSent();
        // 3.5 s at an update interval of 1 s leaves room for the two updates required below.
        QTest::qWait(3500);
        boxesWhileOpen = boxes;
        updatesWhileOpen = updatesSent() - before;
    });
    Setup->SetTimerInterval(1);
    Setup->SetTimerUpdate(true);
    QVERIFY(QTest::qWaitFor([&] { return boxes >= 2; }, 15000));
    Setup->SetTimerUpdate(false);
    // boxesWhileOpen is read at the end of the first box's wait, so 1 means no second box opened
    // during it, even though updates went on.
    QCOMPARE(boxesWhileOpen, 1);
    QVERIFY2(updatesWhileOpen >= 2, qPrintable(QString::number(updatesWhileOpen)));

    BuildConfig::ResetBuildValuesForTest();
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl,
                                      QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()));
}

void TestMainWindow::bannerBodyThatIsNoPictureLeavesTheOldOne_data()
{
    QTest::addColumn<QByteArray>("body");
    // Three bytes that begin like a GIF but hold no picture.
    QTest::newRow("3 bytes") << QByteArray("GIF");
    QTest::newRow("HTML error page") << QByteArray("<html><body>404 Not Found</body></html>");
    // 24 bytes keep the PNG signature but cut the header short.
    QTest::newRow("damaged PNG") << Png(QSize(10, 10), Qt::red).left(24);
    QTest::newRow("empty") << QByteArray();
}

void TestMainWindow::bannerBodyThatIsNoPictureLeavesTheOldOne()
{
    QFETCH(QByteArray, body);
    Account.banner.alt = QStringLiteral("first");
    // The picture is 100×30, so the widget takes that size and sits at (252, 20) in the panel,
    // which is 604 wide and 70 high.
    FWindow->ShowBannerPicture(Png(QSize(100, 30), Qt::blue));
    QCOMPARE(FWindow->imgBanner->size(), QSize(100, 30));
    const qint64 shown = FWindow->imgBanner->pixmap().cacheKey();

    Account.banner.alt = QStringLiteral("second");
    FWindow->ShowBannerPicture(body);
    QCOMPARE(FWindow->imgBanner->pixmap().cacheKey(), shown);
    QCOMPARE(FWindow->imgBanner->size(), QSize(100, 30));
    QCOMPARE(FWindow->imgBanner->x(), (604 - 100) / 2);
    QCOMPARE(FWindow->imgBanner->y(), (70 - 30) / 2);
}

void TestMainWindow::bannerReachesOpenSurfingWindows()
{
    frmSerfing = new TfrmSerfing(false);
    Account.banner.alt = QStringLiteral("Реклама");
    // One call updates the main window and every open surfing window, tooltip included.
    FWindow->ShowBannerPicture(Png(QSize(120, 40), Qt::green));
    QCOMPARE(FWindow->imgBanner->toolTip(), QStringLiteral("Реклама"));
    QVERIFY(frmSerfing->imgBanner->HasPicture());
    QCOMPARE(frmSerfing->imgBanner->size(), QSize(120, 40));
    QCOMPARE(frmSerfing->imgBanner->toolTip(), QStringLiteral("Реклама"));

    // A surfing window opened after the picture copies it at its creation.
    frmAutoSerfing = new TfrmSerfing(true, FWindow->SerfingHost());
    QVERIFY(frmAutoSerfing->imgBanner->HasPicture());
    QCOMPARE(frmAutoSerfing->imgBanner->size(), QSize(120, 40));
}

// Banner request, reply, picture download and display against the emulator: each of its banners (GIF,
// PNG, JPEG in turn) ends up on screen.
void TestMainWindow::bannerFromTheService()
{
    TEmulatorProcess emulator;
    QVERIFY2(emulator.IsRunning(), qPrintable(emulator.StartError()));
    emulator.UseInBuildConfig();
    Account.info.Login = QStringLiteral("demo");
    Account.Pass = MD5Hex("demo");

    QSet<int> formats;
    for (int i = 0; i < 3; ++i) {
        // The image name before the request is kept so the loop can wait for a reply that names a
        // new one.
        const QString imageBefore = Account.banner.img;
        FWindow->RequestBanner();
        QTRY_VERIFY(Account.banner.img != imageBefore);
        // The picture is fetched by a second client; once that client is idle, the picture has
        // been handled.
        QTRY_VERIFY(FWindow->HttpCliImage->IsIdle());
        QVERIFY(FWindow->imgBanner->HasPicture());
        // The formats of the three rounds go into a set, which must end up holding GIF, PNG and
        // JPEG in any order.
        formats.insert(int(FWindow->imgBanner->Format()));
        QCOMPARE(FWindow->imgBanner->movie() != nullptr, FWindow->imgBanner->Format() == TImageFormat::Gif);
        QCOMPARE(FWindow->imgBanner->toolTip(), Account.banner.alt);
        QCOMPARE(FWindow->imgBanner->x(), (FWindow->pnlBanner->width() - FWindow->imgBanner->width()) / 2);
    }
    QCOMPARE(formats, QSet<int>({int(TImageFormat::Gif), int(TImageFormat::Png), int(TImageFormat::Jpeg)}));
    QVERIFY(FErrors->Messages.isEmpty());
    BuildConfig::ResetBuildValuesForTest();
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl,
                                      QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()));
}

// The main window going to the tray leaves each surfing window's countdown to what the member sees of
// it: one on screen counts on, a minimized one holds; a serfing window held because the member left it
// stays held across the tray and back, until it is activated again.
void TestMainWindow::countdownsFollowWhatIsOnScreen()
{
    FWindow->show();
    // With Timer set to 1, the task's countdown holds while its window is inactive (compare the 0
    // case below); the guard puts back a blank task however the test ends.
    SerfingTask.Timer = 1;
    const auto restore = qScopeGuard([] { SerfingTask = TInterface8(); });
    frmSerfing = SettledWindow(false);
    frmAutoSerfing = SettledWindow(true);
    StartCountdown(frmAutoSerfing);
    QVERIFY(QTest::qWaitForWindowActive(frmAutoSerfing));
    frmAutoSerfing->showMinimized();
    QVERIFY(frmAutoSerfing->Paused());
    StartCountdown(frmSerfing);
    QVERIFY(QTest::qWaitForWindowActive(frmSerfing));
    // The deactivate event is sent by hand, so the manual window's hold does not depend on where
    // the window system puts focus.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(frmSerfing, &deactivate);
    QVERIFY(frmSerfing->Paused());

    FWindow->HideToTray();
    QVERIFY(!FWindow->isVisible());
    QVERIFY(frmSerfing->Paused() && !frmSerfing->Timer->isActive());
    QVERIFY(frmAutoSerfing->Paused() && !frmAutoSerfing->Timer->isActive());

    // Coming back from the tray must not lift either hold.
    FWindow->ShowFromTray();
    QVERIFY(FWindow->isVisible());
    QVERIFY(!FWindow->isMinimized());
    QVERIFY(frmSerfing->Paused() && !frmSerfing->Timer->isActive());
    QVERIFY(frmAutoSerfing->Paused() && !frmAutoSerfing->Timer->isActive());

    // Restoring the minimized window resumes it; the manual window also needs to be activated
    // again.
    frmAutoSerfing->showNormal();
    QVERIFY(frmAutoSerfing->Timer->isActive());
    QTest::qWait(50); // whatever activation the window system still delivers
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(frmSerfing, &activate);
    QVERIFY(frmSerfing->Timer->isActive());
    // On screen, both count on while the main window is in the tray (this serfing task counts whether
    // its window is active or not).
    SerfingTask.Timer = 0;
    FWindow->HideToTray();
    QVERIFY(frmSerfing->Timer->isActive());
    QVERIFY(frmAutoSerfing->Timer->isActive());
    FWindow->ShowFromTray();
    QVERIFY(frmSerfing->Timer->isActive());
    QVERIFY(frmAutoSerfing->Timer->isActive());
}

void TestMainWindow::showChildWindowTwiceOpensOne()
{
    // Counts top-level referral windows, so a second window that no pointer holds would still be
    // seen.
    auto referalWindows = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<TfrmReferal*>(w) != nullptr;
        return n;
    };
    // Index 2 opens the referral window, as the checks that follow show.
    FWindow->ShowChildWindow(2);
    TfrmReferal* first = frmReferal;
    QVERIFY(first);
    QVERIFY(first->isVisible());
    first->showMinimized();
    // The menu action reaches the same window as ShowChildWindow(2).
    FWindow->actReferal->trigger();
    QCOMPARE(frmReferal, first);
    QCOMPARE(referalWindows(), 1);
    QVERIFY(!first->isMinimized());
    // A maximized window stays maximized, also when it was minimized in between.
    first->showMaximized();
    FWindow->ShowChildWindow(2);
    QVERIFY(first->isMaximized());
    // Adding the minimized flag by hand keeps the maximized flag set, which is the state the next
    // call must restore.
    first->setWindowState(first->windowState() | Qt::WindowMinimized);
    FWindow->ShowChildWindow(2);
    QVERIFY(!first->isMinimized());
    QVERIFY(first->isMaximized());

    FWindow->ShowChildWindow(5); // no such window
    FWindow->ShowChildWindow(-1);
    QCOMPARE(referalWindows(), 1);
}

void TestMainWindow::trayMenuInOrder()
{
    QStringList captions;
    for (QAction* a : FWindow->PopupActionBar->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(captions,
             QStringList({QStringLiteral("Показать окно"), QStringLiteral("Серфинг"), QStringLiteral("Автосерфинг"),
                          QStringLiteral("-"), QStringLiteral("Информация "), QStringLiteral("Рефералы"),
                          QStringLiteral("В аккаунт"), QStringLiteral("Дополнительно"), QStringLiteral("Oбновить"),
                          QStringLiteral("Переподключиться"), QStringLiteral("Добавить в автозагрузку"),
                          QStringLiteral("О программе"), QStringLiteral("-"), QStringLiteral("Выход")}));
    QCOMPARE(FWindow->actUpdate->text().at(0).unicode(), u'O'); // Latin, not Cyrillic
    // Entry 7 is Дополнительно, the submenu that holds the chat and forum actions.
    QMenu* more = FWindow->PopupActionBar->actions().at(7)->menu();
    QVERIFY(more);
    QCOMPARE(more->actions().size(), 2);
    QCOMPARE(more->actions().at(0)->text(), QStringLiteral("Чат"));
    QCOMPARE(more->actions().at(1)->text(), QStringLiteral("Форум"));
    QCOMPARE(FWindow->btnUpdate->text(), QStringLiteral("Oбновить"));
    QCOMPARE(FWindow->btnAccount->text(), QStringLiteral("В аккаунт"));
}

namespace {

// The entries of a menu, submenus spelled out: the same actions, texts, checkability and order.
QStringList MenuOutline(const QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << QStringLiteral("-");
        } else if (a->menu()) {
            out << a->text() + QStringLiteral(" [") + MenuOutline(a->menu()).join(u',') + QStringLiteral("]");
        } else {
            // The action's address is part of each entry, so equal outlines mean both menus hold
            // the very same action objects, not copies with equal texts.
            out << a->text() + (a->isCheckable() ? QStringLiteral(" (check)") : QString()) +
                       QStringLiteral(" @%1").arg(quintptr(a), 0, 16);
        }
    }
    return out;
}

} // namespace

void TestMainWindow::windowMenuOffersTheTrayCommands()
{
    QVERIFY(FWindow->mnuWindow != FWindow->PopupActionBar);
    const QStringList tray = MenuOutline(FWindow->PopupActionBar);
    // 14 entries: 12 commands and 2 separators.
    QCOMPARE(tray.size(), 14);
    QCOMPARE(MenuOutline(FWindow->mnuWindow), tray);

    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    // Right click, then the keyboard's menu key: both open the window's menu, which reads the autostart
    // mark as the tray menu does.
    for (auto reason : {QContextMenuEvent::Mouse, QContextMenuEvent::Keyboard}) {
        // The mouse round enables autostart and the keyboard round disables it; the action is
        // first set to the opposite state, so only the menu reading the mark can set it right.
        const bool enabled = reason == QContextMenuEvent::Mouse;
        QVERIFY(enabled ? Autostart::Enable(QStringLiteral("/opt/orbisto/orbisto")) : Autostart::Disable());
        FWindow->actAutorun->setChecked(!enabled);
        // Sent to a label inside the window, so the event must reach the window's menu from a
        // child widget.
        QContextMenuEvent event(reason, QPoint(300, 120), FWindow->mapToGlobal(QPoint(300, 120)));
        QApplication::sendEvent(FWindow->lbl2, &event);
        QTRY_VERIFY(FWindow->mnuWindow->isVisible());
        QCOMPARE(FWindow->actAutorun->isChecked(), enabled);
        FWindow->mnuWindow->close();
    }
    // Leaves no autostart entry behind for later tests.
    QVERIFY(Autostart::Disable());
}

void TestMainWindow::statisticsEntryOnceProvided()
{
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    QVERIFY(!FWindow->btnStatistics->isVisible());
    int opened = 0;
    // Providing the window adds one entry after Рефералы in both menus, 15 instead of 14, and
    // makes btnStatistics visible.
    FWindow->SetStatisticsWindow([&opened] { ++opened; });
    for (QMenu* menu : {FWindow->PopupActionBar, FWindow->mnuWindow}) {
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 15);
        QCOMPARE(actions.at(5)->text(), QStringLiteral("Рефералы"));
        QCOMPARE(actions.at(6)->text(), QStringLiteral("Заработок и визиты"));
        QCOMPARE(actions.at(7)->text(), QStringLiteral("В аккаунт"));
    }
    FWindow->actStatistics->trigger();
    QCOMPARE(opened, 1);
    // The window shows the way in too, between the left and the right buttons.
    QVERIFY(FWindow->btnStatistics->isVisible());
    QVERIFY(FWindow->btnStatistics->geometry().left() > FWindow->btnUpdate->geometry().right());
    QVERIFY(FWindow->btnStatistics->geometry().right() < FWindow->btnSetup->geometry().left());
    FWindow->btnStatistics->click();
    QCOMPARE(opened, 2);
    // Provided again, the entry stays where it is, once.
    FWindow->SetStatisticsWindow([&opened] { opened += 10; });
    QCOMPARE(FWindow->PopupActionBar->actions().size(), 15);
    FWindow->actStatistics->trigger();
    // 2 + 10 = 12 shows that the new function replaced the old one rather than running alongside
    // it.
    QCOMPARE(opened, 12);
}

void TestMainWindow::minimizeGoesToTrayAndOneClickBringsItBack()
{
    TTrayWatch::SetProbeForTest([] { return true; });
    // Recheck makes the window apply the new probe answer at once.
    FWindow->TrayWatch()->Recheck(); // the tray appears
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    frmSerfing = SettledWindow(false);
    StartCountdown(frmSerfing);
    QVERIFY(!FWindow->TrayWatch()->Watching()); // nothing wakes the program while the tray is in place

    for (int round = 0; round < 3; ++round) {
        // btnClose minimizes, and with a tray present that hides the window to the tray.
        FWindow->btnClose->click();
        QVERIFY(!FWindow->isVisible());
        QVERIFY(FWindow->HiddenToTray());
        QVERIFY(frmSerfing->Timer->isActive()); // on screen, it counts on
        // The window system was not asked to minimize: nothing can come back later and hide the
        // window a second time.
        QVERIFY(!(FWindow->windowHandle()->windowStates() & Qt::WindowMinimized));
        QVERIFY(FWindow->TrayWatch()->Watching());
        // A short pause lets late window-system events arrive before the tray click.
        QTest::qWait(20);

        // Emitting the signal plays the user's single click on the icon.
        Q_EMIT FWindow->TrayIcon->activated(QSystemTrayIcon::Trigger);
        QVERIFY(FWindow->isVisible());
        QTest::qWait(50); // whatever the window system still delivers
        QVERIFY(FWindow->isVisible());
        QVERIFY(!FWindow->isMinimized());
        QVERIFY(!FWindow->HiddenToTray());
        QVERIFY(frmSerfing->Timer->isActive());
    }
    // "Информация" on a shown window leaves a running countdown alone.
    frmSerfing->Timer->start(1000);
    QTest::qWait(300);
    const int left = frmSerfing->Timer->remainingTime();
    FWindow->actInfo->trigger();
    QVERIFY(frmSerfing->Timer->remainingTime() <= left);
}

// The window manager's minimize: the hide waits for the state change to be handled; a tray click in
// between wins, and a surfing window on screen counts on throughout.
void TestMainWindow::showCancelsAPendingHide()
{
    TTrayWatch::SetProbeForTest([] { return true; });
    FWindow->TrayWatch()->Recheck(); // the tray appears
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    frmAutoSerfing = SettledWindow(true);
    StartCountdown(frmAutoSerfing);

    // setWindowState minimizes as the window manager would, and the hide is deferred, so the
    // window is still visible right after.
    FWindow->setWindowState(Qt::WindowMinimized);
    QVERIFY(FWindow->isVisible()); // not yet
    // Showing before the deferred hide runs must cancel it: 50 ms later the window is still up.
    FWindow->ShowFromTray();
    QTest::qWait(50);
    QVERIFY(FWindow->isVisible());
    QVERIFY(!FWindow->isMinimized());
    QVERIFY(frmAutoSerfing->Timer->isActive());

    FWindow->setWindowState(Qt::WindowMinimized);
    // Left alone, the deferred hide takes place.
    QTRY_VERIFY(!FWindow->isVisible());
    QVERIFY(FWindow->HiddenToTray());
    QVERIFY(frmAutoSerfing->Timer->isActive());
    FWindow->ShowFromTray();
    QVERIFY(FWindow->isVisible());
    QVERIFY(!FWindow->isMinimized());
    QVERIFY(frmAutoSerfing->Timer->isActive());
}

void TestMainWindow::minimizeWithoutTrayStaysOrdinary()
{
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    FWindow->btnClose->click();
    QTest::qWait(50);
    // With no tray the minimize stays an ordinary one: the window is still visible, only
    // minimized.
    QVERIFY(FWindow->isVisible());
    QVERIFY(FWindow->isMinimized());
    QVERIFY(!FWindow->HiddenToTray());
    // Watching for a tray to appear, so its icon can be placed then.
    QVERIFY(FWindow->TrayWatch()->Watching());
}

void TestMainWindow::trayLostWhileHiddenShowsTheWindow()
{
    bool tray = true;
    // The probe reads the local flag, so changing the flag and calling Recheck plays the tray's
    // loss and its return.
    TTrayWatch::SetProbeForTest([&tray] { return tray; });
    FWindow->TrayWatch()->Recheck();
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    FWindow->btnClose->click();
    QVERIFY(!FWindow->isVisible());

    tray = false;
    FWindow->TrayWatch()->Recheck();
    // Losing the tray while hidden brings the window back, since no icon is left to reach it by.
    QVERIFY(FWindow->isVisible());
    QVERIFY(!FWindow->HiddenToTray());
    QVERIFY(FWindow->TrayWatch()->Watching()); // for the tray's return

    tray = true;
    FWindow->TrayWatch()->Recheck();
    QVERIFY(FWindow->TrayIcon->isVisible());
    QVERIFY(!FWindow->TrayWatch()->Watching());
}

void TestMainWindow::autostartMarkReadWhenMenuOpens()
{
    QVERIFY(Autostart::Enable(QStringLiteral("/opt/orbisto/orbisto")));
    // Emitting aboutToShow plays the menu opening, which is when the mark is read from the entry.
    Q_EMIT FWindow->PopupActionBar->aboutToShow();
    QVERIFY(FWindow->actAutorun->isChecked());

    // Triggering the checked action unchecks it and disables autostart.
    FWindow->actAutorun->trigger();
    QVERIFY(!Autostart::IsEnabled());
    Q_EMIT FWindow->PopupActionBar->aboutToShow();
    QVERIFY(!FWindow->actAutorun->isChecked());

    FWindow->actAutorun->trigger();
    // Enabling through the menu registers the path of the running binary itself.
    QCOMPARE(Autostart::RegisteredProgram().value_or(QString()), QCoreApplication::applicationFilePath());
    QVERIFY(Autostart::Disable());
}

void TestMainWindow::pagesOpenInTheBrowser()
{
    QStringList opened;
    // The opener collects the addresses instead of starting a browser; it is cleared before the
    // comparison.
    SetWebPageOpenerForTest([&opened](const QUrl& url) { opened << url.toString(); });
    auto clickOn = [](QWidget* w, QPoint p) { QTest::mouseClick(w, Qt::LeftButton, {}, p); };
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));

    // With empty addresses, neither the banner nor the news link may open anything.
    Account.banner.URL.clear();
    clickOn(FWindow->imgBanner, QPoint(5, 5));
    Account.News.URL.clear();
    FWindow->NewsLabel->FOnMoreClick(FWindow->NewsLabel);
    QCOMPARE(opened, QStringList()); // empty addresses open nothing

    Account.banner.URL = QStringLiteral("http://127.0.0.2:8080/advertiser/");
    clickOn(FWindow->imgBanner, QPoint(5, 5));
    Account.News.URL = QStringLiteral("http://127.0.0.1:8080/news/8");
    FWindow->NewsLabel->FOnMoreClick(FWindow->NewsLabel);
    // The account action and the logo both open the service base address, so it appears twice in
    // the list.
    FWindow->actAccount->trigger();
    clickOn(FWindow->imgLogo, QPoint(20, 20));
    FWindow->actChat->trigger();
    FWindow->actForum->trigger();
    SetWebPageOpenerForTest({});

    const QString service = BuildConfig::ServiceBaseAddress();
    QCOMPARE(opened,
             QStringList({QStringLiteral("http://127.0.0.2:8080/advertiser/"),
                          QStringLiteral("http://127.0.0.1:8080/news/8"), service, service, BuildConfig::ChatUrl(),
                          BuildConfig::ForumBaseUrl() + QStringLiteral("forum/index.php?showforum=103&refid=") +
                              BuildConfig::ForumRefId()}));
}

void TestMainWindow::reconnectLeavesTheRestartMarker()
{
    FWindow->show();
    QVERIFY(!TNamedLock::Exists(kRestartLockName));
    // Reconnect hides the window and takes the restart lock; the lock stays until released here,
    // so the next test starts without it.
    FWindow->actReconnecn->trigger();
    QVERIFY(!FWindow->isVisible());
    QVERIFY(TNamedLock::Exists(kRestartLockName));
    ReleaseProcessLock(kRestartLockName);
    QVERIFY(!TNamedLock::Exists(kRestartLockName));
}

void TestMainWindow::trayCommandsAndBalloonClickOpenTheWindows()
{
    TTrayWatch::SetProbeForTest([] { return true; });
    FWindow->TrayWatch()->Recheck();
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    FWindow->HideToTray();
    QVERIFY(!FWindow->isVisible());

    // From the tray: the surfing windows open as their summary links open them, the main window stays
    // where it is.
    FWindow->actSerfing->trigger();
    QVERIFY(frmSerfing);
    QVERIFY(!frmSerfing->AutoMode());
    FWindow->actAutoSerfing->trigger();
    QVERIFY(frmAutoSerfing);
    QVERIFY(frmAutoSerfing->AutoMode());
    QVERIFY(!FWindow->isVisible());
    // A second choice brings the open one forward rather than opening another.
    TfrmSerfing* open = frmSerfing;
    FWindow->actSerfing->trigger();
    QCOMPARE(frmSerfing, open);

    FWindow->actShowWindow->trigger();
    QVERIFY(FWindow->isVisible());
    QVERIFY(!FWindow->HiddenToTray());

    // A balloon speaks of the account: a click on it shows the window.
    FWindow->HideToTray();
    QVERIFY(!FWindow->isVisible());
    // messageClicked is what the tray sends when its balloon is clicked.
    Q_EMIT FWindow->TrayIcon->messageClicked();
    QVERIFY(FWindow->isVisible());
    QVERIFY(!FWindow->HiddenToTray());
}

void TestMainWindow::closeBoxAsksWhileSurfing_data()
{
    QTest::addColumn<int>("surfingWindow"); // -1 none, else the index of ShowChildWindow
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::newRow("nothing surfing: closes at once") << -1 << false << false << true;
    QTest::newRow("surfing, keep working") << 0 << false << true << false;
    QTest::newRow("autosurfing, keep working") << 1 << false << true << false;
    QTest::newRow("surfing, close") << 0 << true << true << true;
}

void TestMainWindow::closeBoxAsksWhileSurfing()
{
    QFETCH(int, surfingWindow);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    QList<TQuestion> questions;
    // Each question is recorded and answered from the row, so no dialog is shown.
    SetQuestionHandlerForTest([&](const TQuestion& q) {
        questions << q;
        return answer;
    });
    // The guard restores the default handler even when a check fails.
    auto restore = qScopeGuard([] { SetQuestionHandlerForTest({}); });
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    if (surfingWindow >= 0)
        FWindow->ShowChildWindow(surfingWindow);

    FWindow->close(); // what the close box sends
    // The short wait lets a close or question that the event loop delivers take effect before the
    // counts are read.
    QTest::qWait(50);
    QCOMPARE(questions.size(), asked ? 1 : 0);
    QCOMPARE(!FWindow->isVisible(), closed);
    if (asked) {
        QCOMPARE(questions.at(0).YesText, QStringLiteral("Закрыть программу"));
        QCOMPARE(questions.at(0).NoText, QStringLiteral("Продолжить работу"));
    }
    if (!closed) {
        // Kept working: the surfing window is still there, and the next [X] asks again.
        QVERIFY(frmSerfing || frmAutoSerfing);
        FWindow->close();
        QTRY_COMPARE(questions.size(), 2);
        // The answer is still no, so the window stays after the second question too.
        QVERIFY(FWindow->isVisible());
    }
}

// "Выход" is a choice already made: no question, surfing or not.
void TestMainWindow::exitCommandDoesNotAsk()
{
    int asked = 0;
    SetQuestionHandlerForTest([&](const TQuestion&) {
        ++asked;
        return false;
    });
    auto restore = qScopeGuard([] { SetQuestionHandlerForTest({}); });
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    // Index 1 opens the automatic surfing window, so surfing is under way when Выход is chosen.
    FWindow->ShowChildWindow(1);
    FWindow->actExit->trigger();
    QVERIFY(!FWindow->isVisible());
    QCOMPARE(asked, 0);
}

void TestMainWindow::trayToolTipGivesBalanceAndToday()
{
    // Without a journal the tooltip knows the balance only.
    Account.info.balance = 1;
    SendInfo(0);
    // Without a journal the tooltip has two lines: the title and the balance.
    QCOMPARE(FWindow->TrayIcon->toolTip(), QStringLiteral("Orbisto\nБаланс: 1$"));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    THistoryJournal journal(folder.path());
    HistoryJournal = &journal;
    auto forget = qScopeGuard([] { HistoryJournal = nullptr; });
    // The first message with the journal takes in the balance of 1, so the rise to 1.25 then shows
    // as 0.25 earned.
    SendInfo(0);
    Account.info.balance = 1.25;
    SendInfo(0);
    QCOMPARE(FWindow->TrayIcon->toolTip(), QStringLiteral("Orbisto\nБаланс: 1.25$\nЗаработано сегодня: 0.25$"));
    // A withdrawal is no earning.
    Account.info.balance = 0.5;
    SendInfo(0);
    // The drop to 0.5 leaves the earning at 0.25, because only rises count.
    QCOMPARE(FWindow->TrayIcon->toolTip(), QStringLiteral("Orbisto\nБаланс: 0.5$\nЗаработано сегодня: 0.25$"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
