#pragma once

// A small history both suites read: three days in Moscow time (the suites run with TZ set to it),
// with earnings, exchange trades and withdrawals the credits tell apart.

#include "history/HistoryStore.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

inline qint64 At(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second)).toSecsSinceEpoch();
}

inline THistorySummary Summary(qint64 time, double balance, double credits = 100, double rating = 10)
{
    return {.Time = time, .Balance = balance, .Credits = credits, .Rating = rating};
}

inline THistoryVisit Visit(qint64 time, TVisitMode mode, bool accepted)
{
    return {.Time = time,
            .Mode = mode,
            .SiteId = 42,
            .Seconds = 20,
            .Accepted = accepted,
            .Info = accepted ? u"Просмотр засчитан"_s : u"Неверно выбрано число"_s};
}

// The seeded history most cases read (Moscow time, no summer time): three days, with the earnings,
// exchange trades and withdrawals told apart by the credits.
inline void Seed(THistoryStore& store)
{
    // 15 December: +0.5 earned, +1 from selling credits, -0.5 withdrawn, -0.5 on buying credits.
    store.AddSummary(Summary(At(2026, 12, 15, 10), 1.0, 100));
    store.AddSummary(Summary(At(2026, 12, 15, 11), 1.5, 100));
    store.AddSummary(Summary(At(2026, 12, 15, 12), 2.5, 90));
    store.AddSummary(Summary(At(2026, 12, 15, 13), 2.0, 90));
    store.AddSummary(Summary(At(2026, 12, 15, 14), 1.5, 95));
    store.AddVisit(Visit(At(2026, 12, 15, 10, 30), TVisitMode::Serfing, true));
    store.AddVisit(Visit(At(2026, 12, 15, 10, 40), TVisitMode::Serfing, true));
    store.AddVisit(Visit(At(2026, 12, 15, 10, 50), TVisitMode::AutoSerfing, true));
    store.AddVisit(Visit(At(2026, 12, 15, 11, 50), TVisitMode::Serfing, false));
    // 16 December, just before midnight: the change since the 15th counts on the 16th.
    store.AddSummary(Summary(At(2026, 12, 16, 23, 59, 30), 1.7, 95));
    // Today, 17 December: +0.1 just after midnight, +0.2 later; three autosurfing visits.
    store.AddSummary(Summary(At(2026, 12, 17, 0, 0, 30), 1.8, 95));
    store.AddSummary(Summary(At(2026, 12, 17, 11), 2.0, 95, 11));
    for (int m : {5, 10, 15})
        store.AddVisit(Visit(At(2026, 12, 17, 10, m), TVisitMode::AutoSerfing, true));
}

// Noon of the seeded history's last day.
inline const qint64 kNow = At(2026, 12, 17, 12);
