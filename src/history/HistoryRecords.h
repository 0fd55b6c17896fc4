#pragma once

#include <QDate>
#include <QMap>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <optional>

// What the journal keeps. Times are seconds since 1970 (UTC); days are the user's local calendar days.

// One account summary as the service sent it.
struct THistorySummary
{
    qint64 Time = 0;
    double Balance = 0;
    double Credits = 0;
    double Rating = 0;
    // The counts of the summary; the bids' total the window shows is the sum of the two bid counts.
    qint64 PaidMail = 0;
    qint64 Serfing = 0;
    qint64 AutoSerfing = 0;
    qint64 Referals = 0;
    qint64 Mail = 0;
    qint64 BuyBids = 0;
    qint64 SaleBids = 0;

    bool operator==(const THistorySummary&) const = default;
};

enum class TVisitMode : int
{
    Serfing = 0,
    AutoSerfing = 1
};

// One visit the program confirmed, and what the service answered.
struct THistoryVisit
{
    qint64 Time = 0;
    TVisitMode Mode = TVisitMode::Serfing;
    qint64 SiteId = 0;
    int Seconds = 0;
    bool Accepted = false;
    QString Info;
};

// A day in figures. Finished days are kept in this form; rows older than two years survive only so.
struct THistoryDay
{
    QDate Date;
    qint64 LastTime = 0; // the day's last summary; 0 when the day has none
    double Balance = 0, BalanceMin = 0, BalanceMax = 0;
    double Credits = 0, CreditsMin = 0, CreditsMax = 0;
    double Rating = 0, RatingMin = 0, RatingMax = 0;
    // Balance changes: rises with no trade seen, changes that came with a trade on the credit exchange
    // (net; a bid of the member's taken, or credits moving against the money), and falls with no trade
    // seen (withdrawals and other spending; the summary cannot tell these apart).
    double Earned = 0;
    double Traded = 0;
    double Withdrawn = 0;
    int SerfingVisits = 0; // accepted by the service
    int AutoSerfingVisits = 0;
    int RefusedVisits = 0;

    bool operator==(const THistoryDay&) const = default;
};

// Adds the balance change from `before` to `after` to the day's figures.
void AddBalanceChange(THistoryDay& day, const THistorySummary& before, const THistorySummary& after);
// The local calendar day of a time.
QDate LocalDate(qint64 time);
// The first second of a local calendar day.
qint64 LocalDayStart(const QDate& date);

// Daily figures from summaries and visits handed over oldest first, the two kinds interleaved by time.
class THistoryDayBuilder
{
public:
    // `before`: the last summary ahead of the first row, whose change into the first row counts.
    explicit THistoryDayBuilder(std::optional<THistorySummary> before = std::nullopt);
    void Add(const THistorySummary& summary);
    void Add(const THistoryVisit& visit);
    // Both lists, each oldest first, merged by time; a summary goes ahead of a visit of the same second.
    void AddInTimeOrder(const QVector<THistorySummary>& summaries, const QVector<THistoryVisit>& visits);
    // The days that had a summary or a visit, oldest first.
    QVector<THistoryDay> Days() const;

private:
    THistoryDay& DayOf(qint64 time);
    QMap<QDate, THistoryDay> FDays;
    std::optional<THistorySummary> FLast;
    // The day the last row fell in: rows come in order, and a local date is dear to work out.
    QDate FDate;
    qint64 FDayStart = 0;
    qint64 FDayEnd = 0;
};
