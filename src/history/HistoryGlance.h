#pragma once

#include "history/HistoryRecords.h"

#include <QDate>
#include <QVector>

#include <optional>

class THistoryStore;

// Today's earnings and credited visits: what the tray's tooltip says.
struct THistoryToday
{
    double Earned = 0;
    int Visits = 0;
};

// Today's figures from the store (one read of today's rows).
THistoryToday LoadTodayFigures(const THistoryStore& store, qint64 now);

// What a member looks at first: today against yesterday, these seven days against the seven before,
// the pace of surfing, the best day and where the month is heading.
struct THistoryGlance
{
    THistoryDay Today;
    THistoryDay Yesterday; // zero everywhere with its Date set when the day has no figures
    // The seven days up to today (the «Неделя» span) and the seven before them.
    double WeekEarned = 0, LastWeekEarned = 0;
    int WeekVisits = 0, LastWeekVisits = 0;
    // Surfing over the seven days: its wall-clock time (visits close together are one sitting), and
    // what it brought per hour; nullopt while there was none.
    qint64 SurfingSeconds = 0;
    std::optional<double> EarnedPerHour;
    std::optional<double> VisitsPerHour;
    // The day with the most earned over the whole history; nullopt while nothing was earned.
    std::optional<THistoryDay> BestDay;
    // The calendar month: earned before today, and at its end if every day left (today included)
    // brings what today has brought so far.
    double MonthBeforeToday = 0;
    double MonthForecast = 0;
};

// Visits further apart than this (from the end of one to the start of the next) are two sittings.
constexpr qint64 kSittingGapSeconds = 10 * 60;

// The wall-clock time of surfing: each sitting from its first page's start to its last confirmation.
qint64 SurfingSeconds(const QVector<THistoryVisit>& visits);
// The glance from every day with figures (oldest first) and the visits of the last seven days.
THistoryGlance GlanceFrom(const QVector<THistoryDay>& days, const QVector<THistoryVisit>& weekVisits,
                          const QDate& today);
THistoryGlance LoadHistoryGlance(const THistoryStore& store, qint64 now);
