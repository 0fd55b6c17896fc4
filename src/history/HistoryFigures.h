#pragma once

#include "history/HistoryRecords.h"

#include <QByteArray>
#include <QChar>
#include <QVector>

#include <array>
#include <optional>

class THistoryStore;

enum class THistorySpan
{
    // Calendar days up to today, as the window's head counts them: «Сегодня» is since midnight, as
    // there, and a week is seven whole days, one bar each.
    Day,   // today, since local midnight
    Week,  // the 7 days up to today
    Month, // the 30 days up to today
    All
};

enum class THistoryMetric
{
    Balance,
    Credits,
    Rating
};

struct THistoryPoint
{
    qint64 Time = 0;
    double Value = 0;
    bool operator==(const THistoryPoint&) const = default;
};

// What the statistics window shows for one span, read from a store.
struct THistoryFigures
{
    qint64 From = 0;
    qint64 To = 0;
    // Today (the local calendar day): its figures; a day with nothing yet has zero everywhere.
    THistoryDay Today;
    // Every calendar day the span touches that has a summary or a visit, oldest first.
    QVector<THistoryDay> Days;
    // The chosen values over the span: each summary, or for days kept only as daily figures, the
    // day's closing value.
    std::array<QVector<THistoryPoint>, 3> Series;

    const QVector<THistoryPoint>& SeriesOf(THistoryMetric metric) const { return Series[size_t(metric)]; }
};

THistoryFigures LoadHistoryFigures(const THistoryStore& store, THistorySpan span, qint64 now);

// A series cut down for a chart `width` pixels wide: per pixel column its lowest and highest point, in
// time order, and the first and last point of all, so the drawn line keeps every peak and dip.
QVector<THistoryPoint> ReduceToWidth(const QVector<THistoryPoint>& points, int width);

// The days as CSV for a spreadsheet: a header line, one line per day; numbers with `decimalSeparator`
// and ';' between fields where that separator is a comma. UTF-8 with a byte-order mark.
QByteArray DaysToCsv(const QVector<THistoryDay>& days, QChar decimalSeparator);
// Reads what DaysToCsv wrote (with either separator); nullopt with `error` set when it cannot.
std::optional<QVector<THistoryDay>> DaysFromCsv(const QByteArray& csv, QString* error = nullptr);
