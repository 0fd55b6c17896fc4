/*
 * Converts between OLE-style day counts, Qt date-times, Unix seconds and text in the process-wide
 * short date format. Qt conversions count whole days from the zero date plus the time of day as a
 * fraction, signed away from zero before it. Parsing scans by hand for two or three numbers and an
 * optional time, orders them by the format, and checks them through QDate and QTime, returning the
 * caller's fallback on any failure.
 */
#include "DateTime.h"

#include "Clock.h"
#include "FormatSettings.h"

#include <QDateTime>

#include <cmath>
#include <optional>

namespace {

const QDate kZeroDate(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

} // namespace

TDateTime UnixToDateTime(std::int64_t seconds)
{
    // Example: 86400 seconds gives 1 + 25569 = 25570, one day after the Unix epoch.
    return static_cast<double>(seconds) / 86400.0 + kUnixEpochDays;
}

TDateTime DateTimeFromQt(const QDateTime& dt)
{
    // A time of 06:00 one day before the zero date gives days -1 and fraction 0.25, so -1.25.
    const double days = static_cast<double>(kZeroDate.daysTo(dt.date()));
    const double frac = dt.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the zero date the fraction is counted away from zero, as the OLE date does.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime DateTimeToQt(TDateTime value)
{
    const double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    qint64 days = static_cast<qint64>(whole);
    // Rounding can reach a full day, for example a fraction within half a millisecond of 1; that
    // carries into the day count, away from zero like the fraction.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    return QDateTime(kZeroDate.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime Now()
{
    return DateTimeFromQt(Clock::Now());
}

QString DateTimeToText(TDateTime value)
{
    const QDateTime dt = DateTimeToQt(value);
    const auto& fs = FormatSettings();
    QString text = dt.date().toString(fs.ShortDateFormat);
    if (dt.time().msecsSinceStartOfDay() != 0)
        text += QLatin1Char(' ') + dt.time().toString(fs.LongTimeFormat);
    return text;
}

namespace {

enum class DateOrder
{
    DMY,
    MDY,
    YMD
};

// The year leads when it comes before every other letter present; otherwise month before day means
// MDY, and anything else, including a format without M or d, is DMY: "yyyy-MM-dd" is YMD,
// "MM/dd/yyyy" MDY.
DateOrder orderOf(const QString& format)
{
    const qsizetype d = format.indexOf(QLatin1Char('d'));
    const qsizetype m = format.indexOf(QLatin1Char('M'));
    const qsizetype y = format.indexOf(QLatin1Char('y'));
    if (y >= 0 && (d < 0 || y < d) && (m < 0 || y < m))
        return DateOrder::YMD;
    if (m >= 0 && d >= 0 && m < d)
        return DateOrder::MDY;
    return DateOrder::DMY;
}

// The first non-letter of the format, such as '.' in "dd.MM.yyyy"; a format of letters only gives
// '.'.
QChar separatorOf(const QString& format)
{
    for (const QChar c : format) {
        if (!c.isLetter())
            return c;
    }
    return QLatin1Char('.');
}

// With a threshold of 1975 the base is 1900: 80 gives 1980, while 30 gives 1930, below the
// threshold, so 2030. Three or more digits are taken as written.
int expandYear(int year, qsizetype digits)
{
    if (digits > 2)
        return year;
    // Two-digit years fall in the hundred years that start 50 years before now.
    const int threshold = QDate::currentDate().year() - 50;
    int full = threshold / 100 * 100 + year;
    if (full < threshold)
        full += 100;
    return full;
}

// A date (two or three numbers of up to four digits between the format's separators) and an optional
// time after blanks (h:m, h:m:s or h:m:s.ms), with blanks around the whole. Read by hand: this runs for
// every date of every reply, and a regular expression engine would be loaded and kept for it alone.
struct TDateTimeText
{
    int Number[3] = {0, 0, 0};
    qsizetype Digits[3] = {0, 0, 0};
    bool HasThird = false;
    bool HasTime = false;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Walks the text with an index passed by reference; each helper advances it only when its whole
// piece matched, so a failed try leaves the caller's position where it was.
class TDateTimeScanner
{
public:
    TDateTimeScanner(QStringView text, QChar separator) : FText(text), FSeparator(separator) {}

    std::optional<TDateTimeText> Scan()
    {
        TDateTimeText parts;
        qsizetype at = SkipBlanks(0);
        if (!Number(at, 4, parts.Number[0], parts.Digits[0]) || !Separator(at) ||
            !Number(at, 4, parts.Number[1], parts.Digits[1]))
            return std::nullopt;
        // The third number is taken when what follows it still reads; otherwise the date has two (a
        // blank separator is also where the time starts).
        qsizetype third = at;
        // With a blank separator, "1 2 10:30" first reads 10 as the third number, Rest then fails
        // at the colon, and the date falls back to 1 and 2 with 10:30 as its time.
        if (Separator(third) && Number(third, 4, parts.Number[2], parts.Digits[2]) && Rest(third, parts)) {
            parts.HasThird = true;
            return parts;
        }
        parts.Number[2] = 0;
        parts.Digits[2] = 0;
        if (Rest(at, parts))
            return parts;
        return std::nullopt;
    }

private:
    static bool IsBlank(QChar c)
    {
        const char16_t u = c.unicode();
        return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
    }
    static bool IsDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

    qsizetype SkipBlanks(qsizetype at) const
    {
        while (at < FText.size() && IsBlank(FText[at]))
            ++at;
        return at;
    }

    // One to `most` digits, and no digit right after them.
    bool Number(qsizetype& at, qsizetype most, int& value, qsizetype& digits) const
    {
        qsizetype end = at;
        value = 0;
        while (end < FText.size() && IsDigit(FText[end])) {
            // A fifth digit fails the number rather than splitting it, so "12345" is no date.
            if (end - at == most)
                return false;
            value = value * 10 + (FText[end].unicode() - u'0');
            ++end;
        }
        digits = end - at;
        if (digits == 0)
            return false;
        at = end;
        return true;
    }

    bool Char(qsizetype& at, QChar c) const
    {
        if (at >= FText.size() || FText[at] != c)
            return false;
        ++at;
        return true;
    }
    bool Separator(qsizetype& at) const { return Char(at, FSeparator); }

    // What may follow the date: blanks and a time, then blanks to the end.
    bool Rest(qsizetype at, TDateTimeText& parts) const
    {
        const qsizetype afterBlanks = SkipBlanks(at);
        if (afterBlanks == FText.size()) {
            parts.HasTime = false;
            return true;
        }
        // Text right after the date with no blank between them, such as "1.2x", is rejected.
        if (afterBlanks == at)
            return false;
        at = afterBlanks;
        qsizetype digits = 0;
        parts.Second = parts.Millisecond = 0;
        if (!Number(at, 2, parts.Hour, digits) || !Char(at, u':') || !Number(at, 2, parts.Minute, digits))
            return false;
        qsizetype seconds = at;
        // Seconds and milliseconds are optional; a colon or dot with no digits after it stays
        // unread and fails the end check.
        if (Char(seconds, u':') && Number(seconds, 2, parts.Second, digits)) {
            at = seconds;
            qsizetype fraction = at;
            if (Char(fraction, u'.') && Number(fraction, 3, parts.Millisecond, digits))
                at = fraction;
        }
        parts.HasTime = true;
        return SkipBlanks(at) == FText.size();
    }

    QStringView FText;
    QChar FSeparator;
};

} // namespace

TDateTime TextToDateTimeDef(const QString& text, TDateTime fallback)
{
    const auto& fs = FormatSettings();
    const auto scanned = TDateTimeScanner(text, separatorOf(fs.ShortDateFormat)).Scan();
    if (!scanned)
        return fallback;
    const TDateTimeText& m = *scanned;

    const int a = m.Number[0], b = m.Number[1];
    int day = 0, month = 0, year = 0;
    switch (orderOf(fs.ShortDateFormat)) {
    case DateOrder::DMY:
        day = a, month = b;
        // A two-number date takes the current year: "5.3" in a DMY format is the fifth of March
        // this year.
        year = m.HasThird ? expandYear(m.Number[2], m.Digits[2]) : QDate::currentDate().year();
        break;
    case DateOrder::MDY:
        month = a, day = b;
        year = m.HasThird ? expandYear(m.Number[2], m.Digits[2]) : QDate::currentDate().year();
        break;
    case DateOrder::YMD:
        if (!m.HasThird) {
            year = QDate::currentDate().year(), month = a, day = b;
        } else {
            year = expandYear(a, m.Digits[0]), month = b, day = m.Number[2];
        }
        break;
    }
    const QDate date(year, month, day);
    // Four digits can still name a year below 100, such as "0050"; those are refused, in line with
    // kYear100Jan1 as the earliest date.
    if (!date.isValid() || year < 100)
        return fallback;
    QTime time(0, 0);
    if (m.HasTime) {
        time = QTime(m.Hour, m.Minute, m.Second, m.Millisecond);
        // The scanner accepts any two-digit hour or minute, so 25:00 or 10:61 is caught here.
        if (!time.isValid())
            return fallback;
    }
    return DateTimeFromQt(QDateTime(date, time));
}

int CompareDateTime(double a, double b)
{
    constexpr double kOneMs = 1.0 / 86400000.0;
    if (std::fabs(a - b) < kOneMs)
        return 0;
    return a < b ? -1 : 1;
}
