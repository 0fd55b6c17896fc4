/*
 * Builds what the statistics window shows for a span of a history store, thins a series to a
 * chart's width, and exports and imports days as CSV. LoadHistoryFigures joins finished days the
 * store keeps with days rebuilt from summary and visit rows by THistoryDayBuilder, then draws each
 * metric's line from kept closing values and raw summaries. DaysToCsv and DaysFromCsv share one
 * header and tie field and decimal separators together, so a comma decimal means semicolons
 * between fields.
 */
#include "HistoryFigures.h"

#include "history/HistoryStore.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A summary and a day name their closing figures alike.
template <class TRecord> double ValueOf(const TRecord& r, THistoryMetric metric)
{
    switch (metric) {
    case THistoryMetric::Balance:
        return r.Balance;
    case THistoryMetric::Credits:
        return r.Credits;
    case THistoryMetric::Rating:
        return r.Rating;
    }
    return 0;
}

constexpr std::array<THistoryMetric, 3> kMetrics = {THistoryMetric::Balance, THistoryMetric::Credits,
                                                    THistoryMetric::Rating};

} // namespace

THistoryFigures LoadHistoryFigures(const THistoryStore& store, THistorySpan span, qint64 now)
{
    THistoryFigures f;
    // To is exclusive, so now + 1 keeps rows stamped this very second.
    f.To = now + 1;
    const QDate today = LocalDate(now);
    f.Today.Date = today;
    switch (span) {
    case THistorySpan::Day:
        f.From = LocalDayStart(today);
        break;
    case THistorySpan::Week:
        // Six days back plus today makes seven calendar days; Month takes 29 back for thirty.
        f.From = LocalDayStart(today.addDays(-6));
        break;
    case THistorySpan::Month:
        f.From = LocalDayStart(today.addDays(-29));
        break;
    case THistorySpan::All:
        f.From = store.FirstTime().value_or(now);
        break;
    }
    const QDate firstDay = LocalDate(f.From);

    // Finished days come from the daily figures the store keeps; the rest is worked out from rows.
    const QVector<THistoryDay> kept = store.Days(firstDay, today);
    // Rows are read from the day after the last kept day, or from the span's first day if nothing
    // is kept; e.g. days kept through the 5th open rows on the 6th.
    QDate firstOpen = kept.isEmpty() ? firstDay : std::max(firstDay, kept.last().Date.addDays(1));
    // The line of a short span shows each summary; over all time the kept days stand for theirs.
    const qint64 lineFrom = span == THistorySpan::All ? LocalDayStart(firstOpen) : f.From;
    // A short span's line starts at From, possibly before firstOpen, so summaries are read from
    // the earlier of the two to serve both the line and the builder.
    const qint64 openFrom = std::min(LocalDayStart(firstOpen), lineFrom);
    const QVector<THistorySummary> rows = store.Summaries(openFrom, f.To);
    const QVector<THistoryVisit> visits = store.Visits(LocalDayStart(firstOpen), f.To, THistoryStore::TText::Without);
    const std::optional<THistorySummary> before = store.LastSummaryBefore(openFrom);

    THistoryDayBuilder builder(before);
    builder.AddInTimeOrder(rows, visits);
    f.Days = kept;
    // Builder days before firstOpen come from summaries read only for the line; those dates are
    // left to the kept list.
    for (const THistoryDay& d : builder.Days())
        if (d.Date >= firstOpen)
            f.Days.append(d);
    for (const THistoryDay& d : std::as_const(f.Days))
        if (d.Date == today)
            f.Today = d;

    // The line: each summary of the span; days older than the rows still kept, by their closing value.
    const qint64 firstRow = rows.isEmpty() ? f.To : rows.first().Time;
    for (const THistoryMetric metric : kMetrics) {
        QVector<THistoryPoint>& series = f.Series[size_t(metric)];
        for (const THistoryDay& d : kept)
            if (d.LastTime != 0 && d.LastTime >= f.From && d.LastTime < firstRow)
                series.append({d.LastTime, ValueOf(d, metric)});
        for (const THistorySummary& s : rows)
            if (s.Time >= f.From)
                series.append({s.Time, ValueOf(s, metric)});
    }
    return f;
}

QVector<THistoryPoint> ReduceToWidth(const QVector<THistoryPoint>& points, int width)
{
    // Short series come back unchanged, since two points per column plus both ends could not
    // shrink them; e.g. width 100 keeps up to 202 points.
    if (width <= 0 || points.size() <= qsizetype(width) * 2 + 2)
        return points;
    const qint64 t0 = points.first().Time;
    const double span = double(std::max<qint64>(1, points.last().Time - t0));
    auto columnOf = [&](const THistoryPoint& p) {
        // Clamped so the last point, at exactly span, lands in column width - 1; e.g. width 10
        // over 100 s puts a point 55 s in into column 5.
        return std::min(width - 1, int(double(p.Time - t0) / span * width));
    };
    QVector<THistoryPoint> out;
    out.reserve(width * 2 + 2);
    out.append(points.first());
    qsizetype start = 0;
    // Points are expected in time order, so each column is one run of consecutive points.
    while (start < points.size()) {
        const int column = columnOf(points[start]);
        qsizetype end = start, low = start, high = start;
        while (end < points.size() && columnOf(points[end]) == column) {
            if (points[end].Value < points[low].Value)
                low = end;
            if (points[end].Value > points[high].Value)
                high = end;
            ++end;
        }
        // The column's lowest and highest, in the order they came.
        for (const qsizetype pick : {std::min(low, high), std::max(low, high)})
            if (out.last().Time != points[pick].Time || out.last().Value != points[pick].Value)
                out.append(points[pick]);
        start = end;
    }
    // Picks equal to the point appended just before, such as the first point, are not repeated;
    // the same holds for the last point here.
    if (out.last().Time != points.last().Time || out.last().Value != points.last().Value)
        out.append(points.last());
    return out;
}

namespace {

const QStringList& CsvHeader()
{
    // DaysFromCsv rejects a file whose first line does not split into exactly these seventeen
    // titles, so renaming or reordering one makes older exports unreadable.
    static const QStringList header = {
        u"Дата"_s,         u"Последняя сводка"_s, u"Баланс"_s,  u"Баланс мин."_s,  u"Баланс макс."_s,  u"Кредиты"_s,
        u"Кредиты мин."_s, u"Кредиты макс."_s,    u"Рейтинг"_s, u"Рейтинг мин."_s, u"Рейтинг макс."_s, u"Заработок"_s,
        u"Биржа"_s,        u"Списания"_s,         u"Серфинг"_s, u"Автосерфинг"_s,  u"Не засчитано"_s};
    return header;
}

QString Number(double value, QChar separator)
{
    // Fifteen significant digits in C-locale form, then the point swapped for the chosen
    // separator, e.g. 12.5 with ',' gives "12,5"; the process-wide separator is not used.
    QString text = QString::number(value, 'g', 15);
    if (separator != u'.')
        text.replace(u'.', separator);
    return text;
}

} // namespace

QByteArray DaysToCsv(const QVector<THistoryDay>& days, QChar decimalSeparator)
{
    // Comma decimals need another field separator: "12,5;3" rather than an ambiguous "12,5,3".
    const QChar field = decimalSeparator == u',' ? u';' : u',';
    QString text = CsvHeader().join(field) + u"\r\n"_s;
    for (const THistoryDay& d : days) {
        // Written with the local offset in force at that moment, so it reads back as the same
        // instant; a zero LastTime gives an empty cell.
        const QString last = d.LastTime == 0
                                 ? QString()
                                 : QDateTime::fromSecsSinceEpoch(d.LastTime)
                                       .toOffsetFromUtc(QDateTime::fromSecsSinceEpoch(d.LastTime).offsetFromUtc())
                                       .toString(Qt::ISODate);
        const QStringList cells = {d.Date.toString(Qt::ISODate),           last,
                                   Number(d.Balance, decimalSeparator),    Number(d.BalanceMin, decimalSeparator),
                                   Number(d.BalanceMax, decimalSeparator), Number(d.Credits, decimalSeparator),
                                   Number(d.CreditsMin, decimalSeparator), Number(d.CreditsMax, decimalSeparator),
                                   Number(d.Rating, decimalSeparator),     Number(d.RatingMin, decimalSeparator),
                                   Number(d.RatingMax, decimalSeparator),  Number(d.Earned, decimalSeparator),
                                   Number(d.Traded, decimalSeparator),     Number(d.Withdrawn, decimalSeparator),
                                   QString::number(d.SerfingVisits),       QString::number(d.AutoSerfingVisits),
                                   QString::number(d.RefusedVisits)};
        text += cells.join(field) + u"\r\n"_s;
    }
    // A UTF-8 byte-order mark lets spreadsheet programs detect the encoding; DaysFromCsv strips
    // it.
    return "\xEF\xBB\xBF" + text.toUtf8();
}

std::optional<QVector<THistoryDay>> DaysFromCsv(const QByteArray& csv, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<QVector<THistoryDay>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString text = QString::fromUtf8(csv);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(u"\r\n"_s, Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return fail(u"пустой файл"_s);
    // No title holds ';' or ',', so a ';' in the header means DaysToCsv wrote with a comma
    // decimal.
    const QChar field = lines.first().contains(u';') ? u';' : u',';
    const QChar decimal = field == u';' ? u',' : u'.';
    if (lines.first().split(field) != CsvHeader())
        return fail(u"не тот заголовок"_s);
    QVector<THistoryDay> days;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QStringList cells = lines[n].split(field);
        if (cells.size() != CsvHeader().size())
            return fail(u"строка %1: %2 полей"_s.arg(n + 1).arg(cells.size()));
        bool ok = true;
        auto number = [&](int k) {
            bool good = false;
            const double v = QString(cells[k]).replace(decimal, u'.').toDouble(&good);
            // Once any cell fails, ok stays false; every cell is still read before the row is
            // judged.
            ok = ok && good;
            return v;
        };
        auto count = [&](int k) {
            bool good = false;
            const int v = cells[k].toInt(&good);
            ok = ok && good;
            return v;
        };
        THistoryDay d;
        d.Date = QDate::fromString(cells[0], Qt::ISODate);
        if (!cells[1].isEmpty()) {
            const QDateTime last = QDateTime::fromString(cells[1], Qt::ISODate);
            ok = ok && last.isValid();
            d.LastTime = last.toSecsSinceEpoch();
        }
        d.Balance = number(2);
        d.BalanceMin = number(3);
        d.BalanceMax = number(4);
        d.Credits = number(5);
        d.CreditsMin = number(6);
        d.CreditsMax = number(7);
        d.Rating = number(8);
        d.RatingMin = number(9);
        d.RatingMax = number(10);
        d.Earned = number(11);
        d.Traded = number(12);
        d.Withdrawn = number(13);
        d.SerfingVisits = count(14);
        d.AutoSerfingVisits = count(15);
        d.RefusedVisits = count(16);
        // One unreadable row fails the whole file, so a partly broken import yields no days.
        if (!ok || !d.Date.isValid())
            return fail(u"строка %1 не читается"_s.arg(n + 1));
        days.append(d);
    }
    return days;
}
