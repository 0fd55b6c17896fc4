/*
 * Works out the at-a-glance figures of an account from its history: today's tooltip figures, the
 * week against the week before, surfing pace, the best day and a month forecast. Both loaders read
 * the days through LoadHistoryFigures and hand them to pure functions, so GlanceFrom and
 * SurfingSeconds can be fed directly.
 */
#include "HistoryGlance.h"

#include "history/HistoryFigures.h"
#include "history/HistoryStore.h"

#include <algorithm>

namespace {

int VisitsOf(const THistoryDay& d)
{
    return d.SerfingVisits + d.AutoSerfingVisits;
}

} // namespace

THistoryToday LoadTodayFigures(const THistoryStore& store, qint64 now)
{
    const THistoryDay today = LoadHistoryFigures(store, THistorySpan::Day, now).Today;
    return {today.Earned, VisitsOf(today)};
}

qint64 SurfingSeconds(const QVector<THistoryVisit>& visits)
{
    qint64 total = 0;
    qint64 start = 0, end = 0;
    bool sitting = false;
    for (const THistoryVisit& v : visits) {
        // A visit's Time is its confirmation; its start is Seconds earlier, a negative length
        // counting as zero.
        const qint64 began = v.Time - std::max(0, v.Seconds);
        // Visits are expected in time order; with the 600 s gap, a visit starting 300 s after the
        // sitting's end extends it, while one starting 700 s after closes it and opens another.
        if (sitting && began - end <= kSittingGapSeconds) {
            end = std::max(end, v.Time);
            continue;
        }
        if (sitting)
            total += end - start;
        start = began;
        end = v.Time;
        sitting = true;
    }
    if (sitting)
        total += end - start;
    return total;
}

THistoryGlance GlanceFrom(const QVector<THistoryDay>& days, const QVector<THistoryVisit>& weekVisits,
                          const QDate& today)
{
    THistoryGlance g;
    g.Today.Date = today;
    g.Yesterday.Date = today.addDays(-1);
    const QDate weekStart = today.addDays(-6);
    const QDate lastWeekStart = today.addDays(-13);
    const QDate monthStart(today.year(), today.month(), 1);
    for (const THistoryDay& d : days) {
        if (d.Date == today)
            g.Today = d;
        else if (d.Date == g.Yesterday.Date)
            g.Yesterday = d;
        if (d.Date >= weekStart && d.Date <= today) {
            g.WeekEarned += d.Earned;
            g.WeekVisits += VisitsOf(d);
        } else if (d.Date >= lastWeekStart && d.Date < weekStart) {
            g.LastWeekEarned += d.Earned;
            g.LastWeekVisits += VisitsOf(d);
        }
        if (d.Date >= monthStart && d.Date < today)
            g.MonthBeforeToday += d.Earned;
        // Strictly greater, so of equal best days the earliest stays; days earning nothing never
        // count.
        if (d.Earned > 0 && (!g.BestDay || d.Earned > g.BestDay->Earned))
            g.BestDay = d;
    }
    g.SurfingSeconds = SurfingSeconds(weekVisits);
    if (g.SurfingSeconds > 0) {
        const double hours = double(g.SurfingSeconds) / 3600.0;
        g.EarnedPerHour = g.WeekEarned / hours;
        g.VisitsPerHour = double(g.WeekVisits) / hours;
    }
    const int daysLeft = today.daysInMonth() - today.day() + 1;
    // E.g. on the 28th of a 30-day month daysLeft is 3, so 100 earned today adds 300 to the month
    // so far.
    g.MonthForecast = g.MonthBeforeToday + g.Today.Earned * daysLeft;
    return g;
}

THistoryGlance LoadHistoryGlance(const THistoryStore& store, qint64 now)
{
    const THistoryFigures all = LoadHistoryFigures(store, THistorySpan::All, now);
    const QDate today = LocalDate(now);
    const QVector<THistoryVisit> visits =
        store.Visits(LocalDayStart(today.addDays(-6)), now + 1, THistoryStore::TText::Without);
    return GlanceFrom(all.Days, visits, today);
}
