/*
 * Turns a time-ordered stream of account summaries and visits into figures for each local day.
 * THistoryDayBuilder keeps one THistoryDay per date in a map. It carries the previous summary in
 * FLast, so AddBalanceChange can file each new summary's balance change as earned, traded or
 * withdrawn. It also remembers the bounds of the current day, so rows on the same day skip the
 * date conversion. A day first reached by a visit, or before its first summary, starts from the
 * last known figures. Rows must come oldest first, and AddInTimeOrder merges the two lists to keep
 * that order.
 */
#include "HistoryRecords.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

void AddBalanceChange(THistoryDay& day, const THistorySummary& before, const THistorySummary& after)
{
    // Take a balance going from 10.00 to 12.50 with BuyBids dropping from 3 to 2: Traded grows by
    // 2.5. With the bids and credits unchanged, Earned grows by 2.5 instead. A fall from 12.5 to
    // 10 with no trade gives a change of -2.5, which Withdrawn gets as +2.5.
    const double change = after.Balance - before.Balance;
    const double credits = after.Credits - before.Credits;
    // Rounding noise in the service's decimal text is no change.
    if (std::abs(change) < 1e-9)
        return;
    // A trade shows in the summary as fewer bids of the member's on the exchange (a purchase bid
    // taken means credits sold), or as credits moving against the money.
    if (change > 0) {
        if (after.BuyBids < before.BuyBids || credits < 0)
            day.Traded += change;
        else
            day.Earned += change;
    } else {
        if (after.SaleBids < before.SaleBids || credits > 0)
            day.Traded += change;
        else
            day.Withdrawn -= change;
    }
}

QDate LocalDate(qint64 time)
{
    return QDateTime::fromSecsSinceEpoch(time).date();
}

qint64 LocalDayStart(const QDate& date)
{
    return date.startOfDay().toSecsSinceEpoch();
}

THistoryDayBuilder::THistoryDayBuilder(std::optional<THistorySummary> before) : FLast(std::move(before))
{}

THistoryDay& THistoryDayBuilder::DayOf(qint64 time)
{
    // The cached range is half-open, so a row at exactly FDayEnd belongs to the next day and is
    // converted again.
    if (time < FDayStart || time >= FDayEnd) {
        FDate = LocalDate(time);
        FDayStart = LocalDayStart(FDate);
        FDayEnd = LocalDayStart(FDate.addDays(1));
    }
    const QDate date = FDate;
    auto it = FDays.find(date);
    if (it == FDays.end()) {
        it = FDays.insert(date, THistoryDay{});
        it->Date = date;
        // A day without a summary of its own still shows the balance it had.
        if (FLast) {
            it->Balance = it->BalanceMin = it->BalanceMax = FLast->Balance;
            it->Credits = it->CreditsMin = it->CreditsMax = FLast->Credits;
            it->Rating = it->RatingMin = it->RatingMax = FLast->Rating;
        }
    }
    return *it;
}

void THistoryDayBuilder::Add(const THistorySummary& summary)
{
    THistoryDay& day = DayOf(summary.Time);
    // The first summary of a day resets min and max to itself, so figures carried over from an
    // earlier day do not widen the day's range.
    if (day.LastTime == 0) {
        day.BalanceMin = day.BalanceMax = summary.Balance;
        day.CreditsMin = day.CreditsMax = summary.Credits;
        day.RatingMin = day.RatingMax = summary.Rating;
    }
    day.LastTime = summary.Time;
    day.Balance = summary.Balance;
    day.Credits = summary.Credits;
    day.Rating = summary.Rating;
    day.BalanceMin = std::min(day.BalanceMin, summary.Balance);
    day.BalanceMax = std::max(day.BalanceMax, summary.Balance);
    day.CreditsMin = std::min(day.CreditsMin, summary.Credits);
    day.CreditsMax = std::max(day.CreditsMax, summary.Credits);
    day.RatingMin = std::min(day.RatingMin, summary.Rating);
    day.RatingMax = std::max(day.RatingMax, summary.Rating);
    // Without a previous summary, the first row sets the figures only; its change is not counted
    // anywhere.
    if (FLast)
        AddBalanceChange(day, *FLast, summary);
    FLast = summary;
}

void THistoryDayBuilder::Add(const THistoryVisit& visit)
{
    THistoryDay& day = DayOf(visit.Time);
    if (!visit.Accepted)
        ++day.RefusedVisits;
    else if (visit.Mode == TVisitMode::AutoSerfing)
        ++day.AutoSerfingVisits;
    else
        ++day.SerfingVisits;
}

void THistoryDayBuilder::AddInTimeOrder(const QVector<THistorySummary>& summaries, const QVector<THistoryVisit>& visits)
{
    qsizetype i = 0, j = 0;
    while (i < summaries.size() || j < visits.size()) {
        // On equal times the summary goes first, and a list that is used up lets the other drain.
        if (j >= visits.size() || (i < summaries.size() && summaries[i].Time <= visits[j].Time))
            Add(summaries[i++]);
        else
            Add(visits[j++]);
    }
}

// QMap iterates in key order, so the days come oldest first.
QVector<THistoryDay> THistoryDayBuilder::Days() const
{
    return QVector<THistoryDay>(FDays.cbegin(), FDays.cend());
}
