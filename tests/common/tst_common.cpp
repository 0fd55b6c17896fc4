/*
 * Tests shared helpers for text and time. These are plural endings, number text, conversion to and
 * from a single-byte code page, and date-times held as day counts, where the integer part is days
 * from 30.12.1899 and the fraction is the time of day. Formatting and parsing read the global
 * FormatSettings, which init resets before every test function, so a format set by one row cannot
 * leak into the next. The clock can be replaced by a TClockForTests for as long as that object
 * lives.
 */
#include "common/AnsiCodePage.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "common/NumberText.h"
#include "common/Plural.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>
#include <QTimeZone>

#include <limits>

namespace {

TDateTime at(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int ms = 0)
{
    // Builds the expected value from local wall-clock time through the same conversion the code
    // under test uses.
    return DateTimeFromQt(QDateTime(QDate(y, m, d), QTime(hh, mm, ss, ms)));
}

} // namespace

class TestCommon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { FormatSettings() = TFormatSettings{}; }

    void pluralEnding_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("forms");
        QTest::addColumn<QString>("expected");

        // The forms are for one, for a few and for many.
        const QStringList links{QStringLiteral("ка"), QStringLiteral("ки"), QStringLiteral("ок")};
        const struct
        {
            int count;
            const char16_t* expected;
        } rows[] = {{0, u"ок"},   {1, u"ка"},
                    {2, u"ки"},   {4, u"ки"},
                    {5, u"ок"},   {10, u"ок"},
                    {11, u"ок"},  {12, u"ок"},
                    {14, u"ок"},  {19, u"ок"},
                    {21, u"ка"},  {22, u"ки"},
                    {25, u"ок"},  {101, u"ка"},
                    {111, u"ок"}, {112, u"ок"},
                    {122, u"ки"}, {1000, u"ок"},
                    {-1, u"ок"},  {-2, u"ок"},
                    {-21, u"ок"}, {std::numeric_limits<int>::min(), u"ок"}};
        // Per the table, a count ending in 1 (but not 11) takes the first form, a count ending in
        // 2 to 4 (but not 12 to 14) takes the second, and every other count takes the third; for
        // example, 122 gives "ки" and 112 gives "ок". Negative counts, including the smallest int,
        // all take the third.
        for (const auto& r : rows)
            QTest::addRow("%d", r.count) << r.count << links << QString::fromUtf16(r.expected);

        const QStringList wait{QStringLiteral("у"), QStringLiteral("ы"), QString()};
        QTest::newRow("wait 1") << 1 << wait << QStringLiteral("у");
        QTest::newRow("wait 3") << 3 << wait << QStringLiteral("ы");
        QTest::newRow("wait 60") << 60 << wait << QString();
        // Fewer than three forms give an empty string, whatever the count.
        QTest::newRow("two forms") << 1 << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QString();
        QTest::newRow("no forms") << 5 << QStringList{} << QString();
    }

    void pluralEnding()
    {
        QFETCH(int, count);
        QFETCH(QStringList, forms);
        QFETCH(QString, expected);
        QCOMPARE(PluralEnding(count, forms), expected);
    }

    void floatToText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");

        const auto row = [](const char* tag, double value, const char* sep, const char* expected) {
            QTest::newRow(tag) << value << QString::fromLatin1(sep) << QString::fromLatin1(expected);
        };
        row("4.85855", 4.85855, ".", "4.85855");
        row("4.85855 comma", 4.85855, ",", "4,85855");
        row("zero", 0.0, ",", "0");
        // Negative zero is printed with no minus sign.
        row("negative zero", -0.0, ".", "0");
        row("whole", 125.0, ",", "125");
        row("negative", -125.5, ".", "-125.5");
        row("negative fraction", -0.25, ",", "-0,25");
        row("1e-5 still plain", 0.00001, ".", "0.00001");
        // 1e-5 is the smallest size still printed plainly; below it the text switches to exponent
        // form, with no plus sign and no leading zeros in the exponent.
        row("below 1e-5", 0.000001, ".", "1E-6");
        row("below 1e-5 with digits", -0.0000015, ",", "-1,5E-6");
        row("15 integer digits", 999999999999999.0, ".", "999999999999999");
        row("16 integer digits", 1e16, ".", "1E16");
        // Text keeps 15 significant digits, so a 16-digit integer switches to exponent form and is
        // rounded: 1234567890123456 becomes 1.23456789012346E15.
        row("16 digits with fraction", 1234567890123456.0, ".", "1.23456789012346E15");
        // Rounding to 15 digits hides the binary error in 0.1 + 0.2.
        row("rounded to 15 digits", 0.1 + 0.2, ".", "0.3");
        row("15 significant digits", 1.0 / 3.0, ".", "0.333333333333333");
        row("rounding carries", 9.9999999999999999, ".", "10");
        row("large negative", -2.5e20, ".", "-2.5E20");
        row("tiny", 1e-300, ".", "1E-300");
    }

    void floatToText()
    {
        QFETCH(double, value);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        // The separator is set in the global settings, and init puts it back before the next row.
        FormatSettings().DecimalSeparator = separator.front();
        QCOMPARE(FloatToText(value), expected);
    }

    void ansiCodePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("demo 123") << QByteArray("demo 123");
        QTest::newRow("cyrillic") << QStringLiteral("Привет, мир!")
                                  << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0!");
        QTest::newRow("yo and signs") << QStringLiteral("ёЁ№€") << QByteArray("\xb8\xa8\xb9\x88");
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void ansiCodePage()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // Each row is checked in both directions.
        QCOMPARE(ToAnsi(text), bytes);
        QCOMPARE(FromAnsi(bytes), text);
    }

    void ansiMissingCharactersBecomeQuestionMarks()
    {
        QCOMPARE(ToAnsi(u"日本"), QByteArray("??"));
        QCOMPARE(ToAnsi(u"café"), QByteArray("caf?"));
        // A character outside the 16-bit plane is one character, so one byte.
        QCOMPARE(ToAnsi(QStringView(u"a\U0001F600b")), QByteArray("a?b"));
        QCOMPARE(ToAnsi(QStringView(u"\xD800x")), QByteArray("?x")); // a lone surrogate
    }

    void ansiEveryByteRoundTrips()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<char>(i);
        const QString text = FromAnsi(all);
        // Each of the 256 bytes becomes exactly one character, and converting back gives every
        // byte again.
        QCOMPARE(text.size(), 256);
        QCOMPARE(ToAnsi(text), all);
        // Straight to UTF-8, as the reply reader is fed: the same characters as through the table.
        QCOMPARE(AnsiToUtf8(all), text.toUtf8());
        // An empty view gives an empty array.
        QCOMPARE(AnsiToUtf8(QByteArrayView()), QByteArray());
    }

    void dateTimeToText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // 45000 is 15.03.2023; a value that is exactly midnight prints the date alone, and a
        // fraction of .5 adds 12:00:00.
        QTest::newRow("midnight: date only") << 45000.0 << QStringLiteral("15.03.2023");
        QTest::newRow("noon") << 45000.5 << QStringLiteral("15.03.2023 12:00:00");
        // One millisecond past midnight is not midnight, so the time is printed even though it
        // shows 00:00:00.
        QTest::newRow("one ms after midnight") << at(2023, 3, 15, 0, 0, 0, 1) << QStringLiteral("15.03.2023 00:00:00");
        QTest::newRow("one second before midnight")
            << at(2023, 3, 15, 23, 59, 59) << QStringLiteral("15.03.2023 23:59:59");
        QTest::newRow("zero date") << 0.0 << QStringLiteral("30.12.1899");
        // For -1.25, the integer part -1 gives 29.12.1899 and the fraction .25, taken without its
        // sign, gives 06:00:00.
        QTest::newRow("before the zero date") << -1.25 << QStringLiteral("29.12.1899 06:00:00");
        QTest::newRow("unix epoch") << UnixToDateTime(0) << QStringLiteral("01.01.1970");
        // Unix seconds are read as UTC wall-clock time with no local zone shift: 1700000000 gives
        // 14.11.2023 22:13:20.
        QTest::newRow("unix seconds, no zone shift")
            << UnixToDateTime(1700000000) << QStringLiteral("14.11.2023 22:13:20");
    }

    void dateTimeToText()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(DateTimeToText(value), expected);
    }

    void dateTimeToTextFollowsFormats()
    {
        FormatSettings().ShortDateFormat = QStringLiteral("yyyy-MM-dd");
        FormatSettings().LongTimeFormat = QStringLiteral("h:mm:ss AP");
        // The fraction .75 is 18:00, which "h:mm:ss AP" writes as 6:00:00 PM.
        QCOMPARE(DateTimeToText(45000.75), QStringLiteral("2023-03-15 6:00:00 PM"));
    }

    void textToDateTimeDef_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");

        const QString dmy = QStringLiteral("dd.MM.yyyy");
        // Every text that cannot be read returns this default unchanged.
        const double fallback = kYear100Jan1;
        QTest::newRow("dd.MM.yyyy") << dmy << QStringLiteral("01.02.2023") << at(2023, 2, 1);
        QTest::newRow("single digits") << dmy << QStringLiteral("1.2.2023") << at(2023, 2, 1);
        QTest::newRow("blanks around") << dmy << QStringLiteral("  01.02.2023 ") << at(2023, 2, 1);
        QTest::newRow("with time") << dmy << QStringLiteral("01.02.2023 10:20:30") << at(2023, 2, 1, 10, 20, 30);
        QTest::newRow("two-digit year") << dmy << QStringLiteral("01.02.30") << at(2030, 2, 1);
        // The two-digit window starts 50 years back: that very year is the earliest one it gives.
        const int windowStart = QDate::currentDate().year() - 50;
        QTest::newRow("two-digit year at the window's start")
            << dmy << QStringLiteral("01.02.%1").arg(windowStart % 100, 2, 10, QLatin1Char('0'))
            << at(windowStart, 2, 1);
        QTest::newRow("two-digit year just before the window")
            << dmy << QStringLiteral("01.02.%1").arg((windowStart + 99) % 100, 2, 10, QLatin1Char('0'))
            << at(windowStart + 99, 2, 1);
        QTest::newRow("no such day") << dmy << QStringLiteral("31.02.2023") << fallback;
        QTest::newRow("no such hour") << dmy << QStringLiteral("01.02.2023 25:00") << fallback;
        QTest::newRow("words") << dmy << QStringLiteral("вчера") << fallback;
        QTest::newRow("empty") << dmy << QString() << fallback;
        QTest::newRow("other separator") << dmy << QStringLiteral("01/02/2023") << fallback;
        // A year below 100 is rejected even when it is written with four digits.
        QTest::newRow("year below 100") << dmy << QStringLiteral("01.02.0099") << fallback;
        QTest::newRow("trailing junk") << dmy << QStringLiteral("01.02.2023x") << fallback;
        QTest::newRow("year first") << QStringLiteral("yyyy-MM-dd") << QStringLiteral("2023-02-01") << at(2023, 2, 1);
        QTest::newRow("month first") << QStringLiteral("M/d/yyyy") << QStringLiteral("2/1/2023") << at(2023, 2, 1);
        const int thisYear = QDate::currentDate().year();
        // A date with no year takes the current year.
        QTest::newRow("no year") << dmy << QStringLiteral("01.02") << at(thisYear, 2, 1);
        QTest::newRow("no year, with time") << dmy << QStringLiteral("01.02 10:20") << at(thisYear, 2, 1, 10, 20);
        // The digits after the point are read as a count of milliseconds, so ".5" is 5 ms, and
        // four digits are rejected.
        QTest::newRow("milliseconds") << dmy << QStringLiteral("01.02.2023 10:20:30.5")
                                      << at(2023, 2, 1, 10, 20, 30, 5);
        QTest::newRow("tab and line break around")
            << dmy << QStringLiteral("\t01.02.2023\t10:20\r\n") << at(2023, 2, 1, 10, 20);
        QTest::newRow("five-digit part") << dmy << QStringLiteral("01.02.20230") << fallback;
        QTest::newRow("three-digit hour") << dmy << QStringLiteral("01.02.2023 100:20") << fallback;
        QTest::newRow("time glued to the date") << dmy << QStringLiteral("01.02.2023T10:20") << fallback;
        QTest::newRow("seconds cut short") << dmy << QStringLiteral("01.02.2023 10:20:") << fallback;
        QTest::newRow("fraction of four digits") << dmy << QStringLiteral("01.02.2023 10:20:30.1234") << fallback;
        // Only ASCII digits are accepted.
        QTest::newRow("arabic-indic digits") << dmy << QStringLiteral("٠١.٠٢.٢٠٢٣") << fallback;
        // A blank separator: a third number that the time follows is the year, one followed by ':' is
        // the hour.
        QTest::newRow("blank separator") << QStringLiteral("dd MM yyyy") << QStringLiteral("01 02 2023 10:20")
                                         << at(2023, 2, 1, 10, 20);
        QTest::newRow("blank separator, no year")
            << QStringLiteral("dd MM yyyy") << QStringLiteral("01 02 10:20") << at(thisYear, 2, 1, 10, 20);
    }

    void textToDateTimeDef()
    {
        QFETCH(QString, format);
        QFETCH(QString, text);
        QFETCH(double, expected);
        FormatSettings().ShortDateFormat = format;
        QCOMPARE(TextToDateTimeDef(text, kYear100Jan1), expected);
    }

    void bareSessionReadsServiceDates()
    {
        // Runs only in a session whose locale is C.
        if (QLocale::system().language() != QLocale::C)
            QSKIP("needs a session without regional settings (LANG=C)");
        // Settings read from a bare session must still parse the day.month.year dates used by the
        // service.
        InitFormatSettingsFromSystem();
        QCOMPARE(TextToDateTimeDef(QStringLiteral("31.12.2008"), kYear100Jan1), at(2008, 12, 31));
    }

    void year100FallbackIsFirstOfJanuary100() { QCOMPARE(kYear100Jan1, at(100, 1, 1)); }

    void compareDateTime_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<int>("expected");
        // One millisecond as a fraction of a day: 1 / 86 400 000.
        const double ms = 1.0 / 86400000.0;
        QTest::newRow("same") << 45000.5 << 45000.5 << 0;
        // Values less than a millisecond apart compare equal; two milliseconds apart, the smaller
        // one gives -1.
        QTest::newRow("within a millisecond") << 45000.5 << 45000.5 + 0.9 * ms << 0;
        QTest::newRow("two milliseconds apart") << 45000.5 << 45000.5 + 2 * ms << -1;
        QTest::newRow("greater") << 2.0 << 1.0 << 1;
        QTest::newRow("prices") << 0.1 + 0.2 << 0.3 << 0;
    }

    void compareDateTime()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(int, expected);
        QCOMPARE(CompareDateTime(a, b), expected);
        // Swapping the arguments must flip the sign of the result.
        QCOMPARE(CompareDateTime(b, a), -expected);
    }

    void oneClockForEveryReader()
    {
        constexpr qint64 kFixed = 1242205200; // 13 May 2009 09:00 UTC
        {
            // Given in UTC, read as local wall-clock time by the day-count reader.
            const TClockForTests clock([] { return QDateTime::fromSecsSinceEpoch(kFixed, QTimeZone::utc()); });
            QCOMPARE(Clock::SecondsSinceEpoch(), kFixed);
            // The fixed UTC instant is given back as local time.
            QCOMPARE(Clock::Now(), QDateTime::fromSecsSinceEpoch(kFixed));
            QCOMPARE(Clock::Now().timeSpec(), Qt::LocalTime);
            QCOMPARE(Now(), DateTimeFromQt(QDateTime::fromSecsSinceEpoch(kFixed)));
        }
        // The real clock is back once the test's clock is gone.
        QVERIFY(Clock::SecondsSinceEpoch() > kFixed);
        QVERIFY(Now() > DateTimeFromQt(QDateTime::fromSecsSinceEpoch(kFixed)));
    }
};

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
