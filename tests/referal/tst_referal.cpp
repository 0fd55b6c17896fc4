// The referral list and the two exchange histories, fed through the global lists and their window
// messages as the reply parser would.

#include "GlobalRecords.h"
#include "TestSupport.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "protocol/uDispatch.h"
#include "protocol/uTypes.h"
#include "referal/uGrid.h"
#include "referal/uReferal.h"
#include "referal/uReferalBirg.h"
#include "referal/uStatBirg.h"
#include "settings/uSetup.h"

#include <QDateEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// 12 May 2009 12:00, a fixed "now" for the colour rule.
constexpr TDateTime kNow = 39945.5;

// Builds a TDateTime from calendar parts through QDateTime, so fixtures read as dates instead of
// day counts. The time defaults to midnight, and the grids show a midnight value as a date alone
// (at(2009, 2, 5) appears as "05.02.2009").
TDateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return DateTimeFromQt(QDateTime(QDate(y, m, d), QTime(h, min, s)));
}

// Column texts of every row, top to bottom.
QStringList columnTexts(const TGrid* grid, int column)
{
    // Reads through CellText, so the list holds what the grid displays, with its formatting, and
    // not the raw values of the records.
    QStringList out;
    for (int row = 0; row < grid->RowCount(); ++row)
        out << grid->CellText(row, column);
    return out;
}

// Fills only the fields the referral grid shows. date_akt defaults to kNow, so a record is green
// unless a test passes an older date.
TUser user(const QString& login, Cardinal sent = 0, Cardinal read = 0, Cardinal refs = 0, Cardinal price = 0,
           TDateTime akt = kNow)
{
    TUser u;
    u.Login = login;
    u.send_mail = sent;
    u.view_mail = read;
    u.count_ref1 = refs;
    u.price = price;
    u.date_akt = akt;
    return u;
}

// A left click on a header section, as the user makes it.
void clickHeader(TGrid* grid, int column, Qt::MouseButton button = Qt::LeftButton)
{
    QHeaderView* header = grid->header();
    // x is the middle of the section in viewport coordinates, so the click lands on that column
    // whatever the column widths are. Unlike a direct HeaderClick call, it goes through the real
    // mouse path.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), button, {}, QPoint(x, header->height() / 2));
}

// Owns one shown form for a test. Form is a QPointer, so if the form has already been destroyed it
// reads null, and the destructor's delete on null does nothing.
template <class TForm> struct TOpenForm
{
    QPointer<TForm> Form;
    TOpenForm() : Form(new TForm(nullptr)) { Form->show(); }
    ~TOpenForm() { delete Form.data(); }
    TForm* operator->() const { return Form.data(); }
};

} // namespace

class TestReferal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void inactivityColours_data();
    void inactivityColours();
    void referalTextsAndColoursInTheGrid();
    void sortRuleSequence();
    void emptyReplyEmptiesTheGrid();
    void listShortenedWithoutMessageIsSortedSafely();
    void operationTexts_data();
    void operationTexts();
    void actionTexts_data();
    void actionTexts();
    void referalBirgFillsAlternateAndPricesCompareTolerantly();
    void statBirgFillKeepsReplyOrderAfterHeaderClick();
    void monthBefore_data();
    void monthBefore();
    void exchangeWindowSearchesTheLastMonthAtOnce();
    void closingEmptiesInstanceAndFreesWindow();
    void completionAfterCloseIsNotParsed();

private:
    // Members are destroyed in reverse order, so FSetup, whose file lies inside FDir, goes before
    // the temporary directory is removed.
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TSetup> FSetup;
    // Recreated by init for each test, so a test counts only the error boxes raised during that
    // test.
    std::unique_ptr<ErrorBoxRecorder> FErrors;
};

void TestReferal::initTestCase()
{
    FDir = std::make_unique<QTemporaryDir>();
    FSetup = std::make_unique<TSetup>(FDir->filePath(QStringLiteral("config.ini")));
    // The windows read settings through the global Setup pointer, so it has to be set before any
    // form is built.
    Setup = FSetup.get();
    // Nothing listens there: the windows' own requests fail at once and never reach a real service.
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl, QStringLiteral("http://127.0.0.1:1/"));
    auto& fs = FormatSettings();
    // The date and time formats are fixed, so expected texts such as "07.05.2009 13:14:15" do not
    // depend on the machine's locale.
    fs.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    fs.LongTimeFormat = QStringLiteral("HH:mm:ss");
}

void TestReferal::init()
{
    FErrors = std::make_unique<ErrorBoxRecorder>();
    // Every test starts at the same fixed now, so colours and default date ranges come out the
    // same on every run. exchangeWindowSearchesTheLastMonthAtOnce sets its own time instead.
    Clock::SetForTests([] { return DateTimeToQt(kNow); });
    // The expected prices ("0,10000001", "5,5", "2,25") depend on a comma separator.
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    // The lists are globals shared by every window, so each test starts from empty lists.
    ClearGlobalRecords();
}

void TestReferal::cleanup()
{
    // Resets the clock so the fixed time does not leak into the next test.
    Clock::SetForTests({});
    FErrors.reset();
}

void TestReferal::inactivityColours_data()
{
    QTest::addColumn<double>("daysAgo");
    QTest::addColumn<QColor>("colour");
    // The rule traced by the rows: under 4 days is green, 4 up to just under 8 is yellow, and 8 or
    // more is red. A date ahead of now counts by its distance, so -3.9 is green, -4 is yellow and
    // -8 is red.
    const QColor green(0x80, 0xFF, 0x80), yellow(0xFF, 0xFF, 0x80), red(0xFF, 0x80, 0x80);
    QTest::newRow("now") << 0.0 << green;
    QTest::newRow("3.9 days") << 3.9 << green;
    QTest::newRow("4 days") << 4.0 << yellow;
    QTest::newRow("7.5 days") << 7.5 << yellow;
    QTest::newRow("7.99 days") << 7.99 << yellow;
    QTest::newRow("8 days") << 8.0 << red;
    QTest::newRow("a year") << 365.0 << red;
    QTest::newRow("3.9 days ahead") << -3.9 << green;
    QTest::newRow("4 days ahead") << -4.0 << yellow;
    QTest::newRow("8 days ahead") << -8.0 << red;
}

void TestReferal::inactivityColours()
{
    QFETCH(double, daysAgo);
    QFETCH(QColor, colour);
    // Both the activity date and now are passed in, so this result does not go through Clock.
    QCOMPARE(ReferalInactivityColor(kNow - daysAgo, kNow), colour);
}

void TestReferal::referalTextsAndColoursInTheGrid()
{
    TOpenForm<TfrmReferal> form;
    // boris carries counts above the signed 32-bit range, to check that the cells print them
    // unchanged and never as negative numbers.
    Referals = {user(QStringLiteral("anna"), 12, 7, 3, 250, at(2009, 5, 7, 13, 14, 15)),
                user(QStringLiteral("boris"), 4000000000u, 0, 0, 4294967295u, at(2009, 2, 5))};
    // The message tells the open windows that the list has changed. The grid shows the new records
    // after it.
    BroadcastToForms(WM_REFERALS);

    TGrid* grid = form->vtReferal;
    QCOMPARE(grid->RowCount(), 2);
    QCOMPARE(columnTexts(grid, 0), (QStringList{QStringLiteral("anna"), QStringLiteral("boris")}));
    QCOMPARE(columnTexts(grid, 1), (QStringList{QStringLiteral("12 (7)"), QStringLiteral("4000000000 (0)")}));
    QCOMPARE(columnTexts(grid, 2), (QStringList{QStringLiteral("3"), QStringLiteral("0")}));
    // A value with a time of day shows date and time, while a midnight value shows the date only.
    QCOMPARE(columnTexts(grid, 3), (QStringList{QStringLiteral("07.05.2009 13:14:15"), QStringLiteral("05.02.2009")}));
    QCOMPARE(columnTexts(grid, 4), (QStringList{QStringLiteral("250"), QStringLiteral("4294967295")}));

    // 4.95 days ago: yellow on every cell of the row; three months ago: red.
    for (int column = 0; column < 5; ++column) {
        QCOMPARE(grid->CellColor(0, column), QColor(0xFF, 0xFF, 0x80));
        QCOMPARE(grid->CellColor(1, column), QColor(0xFF, 0x80, 0x80));
    }
}

void TestReferal::sortRuleSequence()
{
    TOpenForm<TfrmReferal> form;
    TGrid* grid = form->vtReferal;
    // A fresh grid has no sort column yet and starts descending. The first fill sorts by login and
    // ends ascending, which matches one reversal from this starting direction.
    QCOMPARE(grid->SortColumn(), -1);
    QCOMPARE(grid->SortDirection(), Qt::DescendingOrder);
    QVERIFY(grid->header()->isSortIndicatorShown());

    // Mails sort by the sent count alone: 12 (7) before 12 (1) keeps list order, after 3 (99).
    Referals = {user(QStringLiteral("bob"), 12, 7, 5), user(QStringLiteral("Alice"), 3, 99, 1),
                user(QStringLiteral("alice"), 12, 1, 9), user(QStringLiteral("Bob"), 40, 0, 2),
                user(QStringLiteral("Zed"), 0, 0, 7)};
    BroadcastToForms(WM_REFERALS);

    // Opening: ascending ordinal logins, capitals first.
    QCOMPARE(columnTexts(grid, 0), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bob"), QStringLiteral("Zed"),
                                                QStringLiteral("alice"), QStringLiteral("bob")}));
    QCOMPARE(grid->SortColumn(), 0);
    QCOMPARE(grid->SortDirection(), Qt::AscendingOrder);
    QCOMPARE(grid->header()->sortIndicatorSection(), 0);

    // The first click on another column sorts it descending, the next one ascending.
    clickHeader(grid, 2);
    QCOMPARE(grid->SortColumn(), 2);
    QCOMPARE(grid->SortDirection(), Qt::DescendingOrder);
    // Referral counts taken from the records: alice 9, Zed 7, bob 5, Bob 2, Alice 1.
    QCOMPARE(columnTexts(grid, 2), (QStringList{QStringLiteral("9"), QStringLiteral("7"), QStringLiteral("5"),
                                                QStringLiteral("2"), QStringLiteral("1")}));
    QCOMPARE(grid->header()->sortIndicatorSection(), 2);
    QCOMPARE(grid->header()->sortIndicatorOrder(), Qt::DescendingOrder);

    clickHeader(grid, 2);
    QCOMPARE(grid->SortDirection(), Qt::AscendingOrder);
    QCOMPARE(columnTexts(grid, 2), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"),
                                                QStringLiteral("7"), QStringLiteral("9")}));

    // Other buttons do nothing.
    clickHeader(grid, 1, Qt::RightButton);
    // Calls the handler directly with the middle button, so the button filter is checked on the
    // handler itself and not only on the mouse path that the right click took.
    grid->HeaderClick(1, Qt::MiddleButton);
    QCOMPARE(grid->SortColumn(), 2);
    QCOMPARE(grid->SortDirection(), Qt::AscendingOrder);

    // Every click reverses the direction, whether the column changed or not.
    clickHeader(grid, 1);
    QCOMPARE(grid->SortDirection(), Qt::DescendingOrder);
    // Before this click the rows were ascending by referrals (Alice, Bob, bob, Zed, alice). So
    // bob's "12 (7)" comes before alice's "12 (1)", and the stable sort keeps them that way when
    // descending.
    QCOMPARE(columnTexts(grid, 1),
             (QStringList{QStringLiteral("40 (0)"), QStringLiteral("12 (7)"), QStringLiteral("12 (1)"),
                          QStringLiteral("3 (99)"), QStringLiteral("0 (0)")}));

    // The selected record stays selected through a sort.
    grid->setCurrentIndex(grid->GridModel()->index(0, 0));
    clickHeader(grid, 0);
    QCOMPARE(grid->CellText(grid->currentIndex().row(), 0), QStringLiteral("Bob"));
}

void TestReferal::emptyReplyEmptiesTheGrid()
{
    TOpenForm<TfrmReferal> form;
    Referals = {user(QStringLiteral("a")), user(QStringLiteral("b"))};
    BroadcastToForms(WM_REFERALS);
    QCOMPARE(form->vtReferal->RowCount(), 2);
    Referals.clear();
    BroadcastToForms(WM_REFERALS);
    QCOMPARE(form->vtReferal->RowCount(), 0);
    // An empty fill must not leave the grid with painting switched off.
    QVERIFY(form->vtReferal->updatesEnabled());
}

void TestReferal::listShortenedWithoutMessageIsSortedSafely()
{
    TOpenForm<TfrmReferal> form;
    Referals = {user(QStringLiteral("c")), user(QStringLiteral("a")), user(QStringLiteral("d")),
                user(QStringLiteral("b"))};
    BroadcastToForms(WM_REFERALS);
    // A reply that failed after resizing the list sends no message; the user then sorts.
    Referals.resize(2);
    form->vtReferal->grab();
    QCOMPARE(form->vtReferal->CellText(3, 0), QString());
    // This click reverses ascending to descending over the two records that remain, c and a, so
    // the grid shrinks to the list's size.
    form->vtReferal->HeaderClick(0, Qt::LeftButton);
    QCOMPARE(columnTexts(form->vtReferal, 0), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
}

void TestReferal::operationTexts_data()
{
    QTest::addColumn<uint>("status");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("text");
    // Status 1 always gives the buy text, whatever the price. Of the other cases, only status 0
    // with a zero price gives the removal text, and all the rest give the sale text.
    QTest::newRow("bought, any price") << 1u << 7.25 << QStringLiteral("Покупка реферала");
    QTest::newRow("bought, free") << 1u << 0.0 << QStringLiteral("Покупка реферала");
    QTest::newRow("removed") << 0u << 0.0 << QStringLiteral("Удаление реферала");
    QTest::newRow("sold") << 0u << 5.5 << QStringLiteral("Продажа реферала");
    QTest::newRow("other status, free") << 2u << 0.0 << QStringLiteral("Продажа реферала");
}

void TestReferal::operationTexts()
{
    QFETCH(uint, status);
    QFETCH(double, price);
    QFETCH(QString, text);
    QCOMPARE(ReferalBirgOperationText(status, price), text);
}

void TestReferal::actionTexts_data()
{
    QTest::addColumn<uint>("you");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("text");
    // A (you, type) pair of (1, 1) or (0, 2) gives the sale text, and (1, 2) or (0, 1) gives the
    // buy text. Any other value of either gives an empty string.
    QTest::newRow("1 1") << 1u << 1u << QStringLiteral("Продажа кредитов");
    QTest::newRow("0 2") << 0u << 2u << QStringLiteral("Продажа кредитов");
    QTest::newRow("1 2") << 1u << 2u << QStringLiteral("Покупка кредитов");
    QTest::newRow("0 1") << 0u << 1u << QStringLiteral("Покупка кредитов");
    QTest::newRow("type 3") << 1u << 3u << QString();
    QTest::newRow("you 2") << 2u << 1u << QString();
    QTest::newRow("0 0") << 0u << 0u << QString();
}

void TestReferal::actionTexts()
{
    QFETCH(uint, you);
    QFETCH(uint, type);
    QFETCH(QString, text);
    QCOMPARE(StatBirgActionText(you, type), text);
}

void TestReferal::referalBirgFillsAlternateAndPricesCompareTolerantly()
{
    TOpenForm<TfrmReferalBirg> form;
    TGrid* grid = form->vtReferalBirg;
    // Date, status, login, price.
    ReferalBirgList = {{at(2009, 3, 2, 10, 0, 0), 1, QStringLiteral("b"), 0.10000001},
                       {at(2009, 3, 1), 0, QStringLiteral("a"), 0},
                       {at(2009, 3, 3, 9, 30, 5), 2, QStringLiteral("c"), 0.1},
                       {at(2009, 3, 4), 0, QStringLiteral("d"), 5.5}};

    // Ascending date order is a, b, c, d. The times show only for b and c, since the other dates
    // fall at midnight.
    const QStringList ascending{QStringLiteral("01.03.2009"), QStringLiteral("02.03.2009 10:00:00"),
                                QStringLiteral("03.03.2009 09:30:05"), QStringLiteral("04.03.2009")};
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());

    BroadcastToForms(WM_REFERAL_BIRG);
    QCOMPARE(columnTexts(grid, 0), ascending);
    QCOMPARE(columnTexts(grid, 1),
             (QStringList{QStringLiteral("Удаление реферала"), QStringLiteral("Покупка реферала"),
                          QStringLiteral("Продажа реферала"), QStringLiteral("Продажа реферала")}));
    // A zero price prints as "0", and 0.10000001 keeps all its digits with the comma separator.
    QCOMPARE(columnTexts(grid, 3), (QStringList{QStringLiteral("0"), QStringLiteral("0,10000001"),
                                                QStringLiteral("0,1"), QStringLiteral("5,5")}));
    // Each fill of this window reverses the date order: the first fill was ascending, this one is
    // descending, and the next is ascending again.
    BroadcastToForms(WM_REFERAL_BIRG);
    QCOMPARE(columnTexts(grid, 0), descending);
    BroadcastToForms(WM_REFERAL_BIRG);
    QCOMPARE(columnTexts(grid, 0), ascending);

    // 0.10000001 and 0.1 compare equal: both directions keep them in the order they had.
    clickHeader(grid, 3); // the fills left the direction ascending; this click sorts descending
    // Descending by price gives d (5,5) first and a (0) last. The tie b and c stays in its
    // previous order, which was ascending by date.
    QCOMPARE(columnTexts(grid, 2),
             (QStringList{QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    clickHeader(grid, 3);
    // Ascending puts a first and d last, and the tie still keeps b before c.
    QCOMPARE(columnTexts(grid, 2),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));

    // Status, not the operation text, decides column 1.
    clickHeader(grid, 1);
    // Descending by status gives c (2), then b (1), then a and d (both 0). a and d keep the order
    // the previous sort gave them.
    QCOMPARE(columnTexts(grid, 2),
             (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("d")}));
}

void TestReferal::statBirgFillKeepsReplyOrderAfterHeaderClick()
{
    TOpenForm<TfrmStatBirg> form;
    TGrid* grid = form->vtStatlBirg;
    // The arrow appears once the rows are sorted (every grid shows it), never on rows in the reply's order.
    QVERIFY(grid->header()->isSortIndicatorShown());
    QCOMPARE(grid->header()->sortIndicatorSection(), -1);
    // Unlike the referral grid, this one starts ascending, so its first header click sorts
    // descending.
    QCOMPARE(grid->SortDirection(), Qt::AscendingOrder);
    // The arguments are you, type, amount, sum and tissa. Every deal has the same date, so only
    // these fields tell the rows apart.
    auto deal = [](Cardinal you, Cardinal type, Cardinal amount, double sum, double tissa) {
        return TStatBirg{you, type, amount, at(2009, 4, 1, 8, 0, 0), sum, tissa};
    };
    StatBirgList = {deal(1, 1, 1000, 1.5, 1.5), deal(0, 2, 3000, 4.5, 1.5), deal(1, 2, 2000, 2.25, 1.125),
                    deal(0, 3, 500, 0.5, 1)};
    BroadcastToForms(WM_STAT_BIRG);
    // After a fill the grid keeps the reply's order (1000, 3000, 2000, 500) and has no sort
    // column, unlike the other two windows.
    QCOMPARE(grid->SortColumn(), -1);
    QCOMPARE(columnTexts(grid, 2), (QStringList{QStringLiteral("1000"), QStringLiteral("3000"), QStringLiteral("2000"),
                                                QStringLiteral("500")}));
    // The pair (0, 3) matches no action, so its cell is empty.
    QCOMPARE(columnTexts(grid, 1), (QStringList{QStringLiteral("Продажа кредитов"), QStringLiteral("Продажа кредитов"),
                                                QStringLiteral("Покупка кредитов"), QString()}));
    QCOMPARE(columnTexts(grid, 3), (QStringList{QStringLiteral("1,5"), QStringLiteral("4,5"), QStringLiteral("2,25"),
                                                QStringLiteral("0,5")}));
    QCOMPARE(columnTexts(grid, 4),
             (QStringList{QStringLiteral("1,5"), QStringLiteral("1,5"), QStringLiteral("1,125"), QStringLiteral("1")}));
    QCOMPARE(grid->CellText(0, 0), QStringLiteral("01.04.2009 08:00:00"));

    // The first click on "Сумма" sorts by sum, descending.
    clickHeader(grid, 3);
    QCOMPARE(grid->SortColumn(), 3);
    // A reversal from ascending, so the sums run 4,5, 2,25, 1,5, 0,5.
    QCOMPARE(grid->SortDirection(), Qt::DescendingOrder);
    QCOMPARE(columnTexts(grid, 3), (QStringList{QStringLiteral("4,5"), QStringLiteral("2,25"), QStringLiteral("1,5"),
                                                QStringLiteral("0,5")}));

    // "Действие" compares equal everywhere: the click flips the direction and moves no row.
    clickHeader(grid, 1);
    QCOMPARE(grid->SortDirection(), Qt::AscendingOrder);
    QCOMPARE(columnTexts(grid, 3), (QStringList{QStringLiteral("4,5"), QStringLiteral("2,25"), QStringLiteral("1,5"),
                                                QStringLiteral("0,5")}));

    // A new reply shows in the service's order; the header keeps its column and direction.
    clickHeader(grid, 3);
    // The click above reversed to descending. Only after that is the list replaced, so the
    // indicator on column 3 is checked before the fill.
    StatBirgList = {deal(1, 1, 10, 0.25, 25), deal(1, 1, 30, 9.75, 325), deal(1, 1, 20, 3, 150)};
    QCOMPARE(grid->header()->sortIndicatorSection(), 3);
    BroadcastToForms(WM_STAT_BIRG);
    QCOMPARE(columnTexts(grid, 2), (QStringList{QStringLiteral("10"), QStringLiteral("30"), QStringLiteral("20")}));
    QCOMPARE(grid->SortColumn(), 3);
    QCOMPARE(grid->SortDirection(), Qt::DescendingOrder);
    // The fill kept the sort column and direction but took the arrow off, because the rows are in
    // the reply's order.
    QCOMPARE(grid->header()->sortIndicatorSection(), -1);
}

void TestReferal::monthBefore_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("start");
    // The day is clamped to the length of the earlier month: 31 March gives 28 February, or 29 in
    // leap 2008, and 31 May gives 30 April. January wraps back into December of the year before.
    QTest::newRow("31 March") << QDate(2009, 3, 31) << QDate(2009, 2, 28);
    QTest::newRow("31 March, leap year") << QDate(2008, 3, 31) << QDate(2008, 2, 29);
    QTest::newRow("15 March") << QDate(2009, 3, 15) << QDate(2009, 2, 15);
    QTest::newRow("31 May") << QDate(2009, 5, 31) << QDate(2009, 4, 30);
    QTest::newRow("January") << QDate(2009, 1, 31) << QDate(2008, 12, 31);
}

void TestReferal::monthBefore()
{
    QFETCH(QDate, today);
    QFETCH(QDate, start);
    QCOMPARE(TExchangeForm::MonthBefore(today), start);
}

void TestReferal::exchangeWindowSearchesTheLastMonthAtOnce()
{
    // At 31 March 2009 the window's range opens at 28 February, as the 31 March row of monthBefore
    // shows.
    Clock::SetForTests([] { return QDateTime(QDate(2009, 3, 31), QTime(23, 59)); });
    TOpenForm<TfrmStatBirg> form;
    QCOMPARE(form->MinDateTime->date(), QDate(2009, 2, 28));
    QCOMPARE(form->MaxDateTime->date(), QDate(2009, 3, 31));
    QVERIFY(form->MinDateTime->calendarPopup());
    // The search runs: "Поиск" waits for its end, whatever the outcome.
    QVERIFY(form->RequestRunning());
    QVERIFY(!form->btnFind->isEnabled());
    QTRY_VERIFY(form->btnFind->isEnabled());
    QVERIFY(!form->RequestRunning());
}

void TestReferal::closingEmptiesInstanceAndFreesWindow()
{
    auto* referal = new TfrmReferal(nullptr);
    // Each window is also stored in its global instance pointer, as the application does, so that
    // closing can be seen to clear it.
    frmReferal = referal;
    auto* birg = new TfrmReferalBirg(nullptr);
    frmReferalBirg = birg;
    auto* stat = new TfrmStatBirg(nullptr);
    frmStatBirg = stat;
    const QList<QPointer<QWidget>> windows{referal, birg, stat};
    for (const auto& w : windows) {
        w->show();
        QVERIFY(w->close());
    }
    QCOMPARE(frmReferal, nullptr);
    QCOMPARE(frmReferalBirg, nullptr);
    QCOMPARE(frmStatBirg, nullptr);
    // Deletion is awaited with QTRY_VERIFY, so it may finish after close returns. The QPointers
    // show when each window is gone.
    QTRY_VERIFY(std::all_of(windows.begin(), windows.end(), [](const auto& w) { return w.isNull(); }));

    // A message after the close reaches nobody and breaks nothing.
    BroadcastToForms(WM_REFERALS);
    // No window is left to receive the message, and no error box may appear.
    QVERIFY(FErrors->Messages.isEmpty());
}

void TestReferal::completionAfterCloseIsNotParsed()
{
    // An empty body is an invalid reply: parsed, it raises the error box.
    TOpenForm<TfrmReferalBirg> open;
    QTRY_VERIFY(open->btnFind->isEnabled());
    // The button is disabled by hand, as a running request would leave it, so the check below can
    // show that the completion turned it back on.
    open->btnFind->setEnabled(false);
    // Fakes the end of a request whose body is empty. The form parses it, raises one error box and
    // re-enables the search.
    Q_EMIT open->HttpCli()->RequestDone(0);
    QCOMPARE(FErrors->Messages.size(), 1);
    QVERIFY(open->btnFind->isEnabled());

    // The same completion once the window is closing: nothing parsed, nothing re-enabled or started.
    auto* form = new TfrmReferalBirg(nullptr);
    QPointer<TfrmReferalBirg> alive(form);
    form->show();
    QTRY_VERIFY(form->btnFind->isEnabled());
    form->btnFind->setEnabled(false);
    // Closes the window before the completion arrives. The QPointer tracks the form, which is
    // freed some time after close.
    QVERIFY(form->close());
    Q_EMIT form->HttpCli()->RequestDone(0);
    // The count is still one: the closing window parsed nothing and raised no box.
    QCOMPARE(FErrors->Messages.size(), 1);
    QVERIFY(!form->btnFind->isEnabled());
    QVERIFY(!form->RequestRunning());
    QTRY_VERIFY(alive.isNull());
}

QTEST_MAIN(TestReferal)
#include "tst_referal.moc"
