#include "DateTime.h"

#include "FormatSettings.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace {

NowFunction gNow = nullptr;
const QDate kZeroDate(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

} // namespace

TDateTime UnixToDateTime(std::int64_t seconds)
{
    return static_cast<double>(seconds) / 86400.0 + kUnixEpochDays;
}

TDateTime DateTimeFromQt(const QDateTime& dt)
{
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
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    return QDateTime(kZeroDate.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime Now()
{
    return gNow ? gNow() : DateTimeFromQt(QDateTime::currentDateTime());
}

void SetNowFunctionForTest(NowFunction fn)
{
    gNow = fn;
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

QChar separatorOf(const QString& format)
{
    for (const QChar c : format) {
        if (!c.isLetter())
            return c;
    }
    return QLatin1Char('.');
}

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

} // namespace

TDateTime TextToDateTimeDef(const QString& text, TDateTime fallback)
{
    const auto& fs = FormatSettings();
    const QString sep = QRegularExpression::escape(QString(separatorOf(fs.ShortDateFormat)));
    static thread_local QString cachedSep;
    static thread_local QRegularExpression re;
    if (cachedSep != sep || !re.isValid() || re.pattern().isEmpty()) {
        cachedSep = sep;
        re.setPattern(QStringLiteral("^\\s*(\\d{1,4})%1(\\d{1,4})(?:%1(\\d{1,4}))?"
                                     "(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,3}))?)?)?\\s*$")
                          .arg(sep));
    }
    const auto m = re.match(text);
    if (!m.hasMatch())
        return fallback;

    int a = m.captured(1).toInt(), b = m.captured(2).toInt();
    const bool hasThird = m.capturedLength(3) > 0;
    int day = 0, month = 0, year = 0;
    switch (orderOf(fs.ShortDateFormat)) {
    case DateOrder::DMY:
        day = a, month = b;
        year = hasThird ? expandYear(m.captured(3).toInt(), m.capturedLength(3)) : QDate::currentDate().year();
        break;
    case DateOrder::MDY:
        month = a, day = b;
        year = hasThird ? expandYear(m.captured(3).toInt(), m.capturedLength(3)) : QDate::currentDate().year();
        break;
    case DateOrder::YMD:
        if (!hasThird) {
            year = QDate::currentDate().year(), month = a, day = b;
        } else {
            year = expandYear(a, m.capturedLength(1)), month = b, day = m.captured(3).toInt();
        }
        break;
    }
    const QDate date(year, month, day);
    if (!date.isValid() || year < 100)
        return fallback;
    QTime time(0, 0);
    if (m.capturedLength(4) > 0) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt());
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
