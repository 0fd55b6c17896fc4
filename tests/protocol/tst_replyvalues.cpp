/*
 * Table-driven checks of the reply value readers. ReplyInteger and ReplyCardinal read the same
 * text as signed and unsigned 32-bit numbers, ReplyNumber reads decimal text, ReplySeconds turns
 * Unix seconds into a day count, and ReplyDate follows the regional short date format. Each reader
 * returns a fixed fallback on text it rejects (0, or kYear100Jan1 for dates). The rows therefore
 * pair good input with malformed input that must give that fallback.
 */
#include "common/FormatSettings.h"
#include "protocol/uReplyValues.h"

#include <QtTest>

class TestReplyValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void integer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::addColumn<uint>("asCardinal");
        // Empty text reads as 0 in both forms.
        QTest::newRow("empty") << QString() << 0 << 0u;
        QTest::newRow("plain") << QStringLiteral("42") << 42 << 42u;
        // Leading spaces and one sign are accepted; the Cardinal keeps the same 32 bits, so -12
        // becomes 2^32 - 12 = 4294967284.
        QTest::newRow("leading blanks and sign") << QStringLiteral("   -12") << -12 << 4294967284u;
        QTest::newRow("plus sign") << QStringLiteral("+7") << 7 << 7u;
        // Hex is marked by $, x/X or 0x, with digits in either case.
        QTest::newRow("dollar hex") << QStringLiteral("$fF") << 255 << 255u;
        QTest::newRow("x hex") << QStringLiteral("X1a") << 26 << 26u;
        QTest::newRow("0x hex") << QStringLiteral("0x10") << 16 << 16u;
        QTest::newRow("signed hex") << QStringLiteral("-$10") << -16 << 4294967280u;
        // A hex pattern of exactly 32 bits is taken bit for bit, so all ones is -1 as an Integer
        // and 4294967295 as a Cardinal; one digit more gives 0 in both.
        QTest::newRow("full 32-bit hex pattern") << QStringLiteral("$FFFFFFFF") << -1 << 4294967295u;
        QTest::newRow("hex beyond 32 bits") << QStringLiteral("$100000000") << 0 << 0u;
        QTest::newRow("largest") << QStringLiteral("2147483647") << 2147483647 << 2147483647u;
        // Written as -2147483647 - 1 because 2147483648 does not fit an int literal.
        QTest::newRow("smallest") << QStringLiteral("-2147483648") << int(-2147483647 - 1) << 2147483648u;
        // Past the signed range a Cardinal takes the unsigned value; an Integer still reads 0.
        QTest::newRow("unsigned, lowest") << QStringLiteral("2147483648") << 0 << 2147483648u;
        QTest::newRow("unsigned, with blanks and plus") << QStringLiteral("  +3000000000") << 0 << 3000000000u;
        QTest::newRow("unsigned, leading zeros") << QStringLiteral("004294967295") << 0 << 4294967295u;
        QTest::newRow("unsigned, largest") << QStringLiteral("4294967295") << 0 << 4294967295u;
        // Past 32 bits both readers give 0 rather than a wrapped value.
        QTest::newRow("beyond 32 bits") << QStringLiteral("4294967296") << 0 << 0u;
        QTest::newRow("far beyond 32 bits") << QStringLiteral("99999999999999999999999") << 0 << 0u;
        // Negative text is read only within the signed range, so the Cardinal gets no wrapped
        // reading here either.
        QTest::newRow("negative beyond the signed range") << QStringLiteral("-2147483649") << 0 << 0u;
        QTest::newRow("negative unsigned value") << QStringLiteral("-3000000000") << 0 << 0u;
        // Only leading spaces are skipped: a trailing space, a tab, a space after the sign or a
        // bare prefix each make the text rejected.
        QTest::newRow("unsigned with a trailing blank") << QStringLiteral("3000000000 ") << 0 << 0u;
        QTest::newRow("trailing blank") << QStringLiteral("12 ") << 0 << 0u;
        QTest::newRow("decimal point") << QStringLiteral("1.5") << 0 << 0u;
        QTest::newRow("blank after sign") << QStringLiteral("- 5") << 0 << 0u;
        QTest::newRow("tab is not a blank") << QStringLiteral("\t5") << 0 << 0u;
        QTest::newRow("prefix without digits") << QStringLiteral("0x") << 0 << 0u;
        QTest::newRow("word") << QStringLiteral("abc") << 0 << 0u;
    }

    void integer()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QFETCH(uint, asCardinal);
        // Both readers see the same text, so each row checks the signed and the unsigned reading
        // side by side.
        QCOMPARE(ReplyInteger(text), expected);
        QCOMPARE(ReplyCardinal(text), asCardinal);
    }

    void number_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("point") << QStringLiteral("1.5") << 1.5;
        QTest::newRow("exponent") << QStringLiteral("-2.25e3") << -2250.0;
        QTest::newRow("negative exponent") << QStringLiteral("1E-2") << 0.01;
        QTest::newRow("blanks around") << QStringLiteral("  3.5 ") << 3.5;
        QTest::newRow("no integer part") << QStringLiteral(".5") << 0.5;
        QTest::newRow("no fraction") << QStringLiteral("5.") << 5.0;
        // Only a point separates the fraction; text the reader cannot take whole gives 0.
        QTest::newRow("comma") << QStringLiteral("1,5") << 0.0;
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("exponent without digits") << QStringLiteral("1e") << 0.0;
        // Infinity and overflow give 0 rather than a non-finite value, and hex is not a number
        // form here.
        QTest::newRow("infinity") << QStringLiteral("inf") << 0.0;
        QTest::newRow("overflow") << QStringLiteral("1e999") << 0.0;
        QTest::newRow("hex") << QStringLiteral("0x10") << 0.0;
    }

    void number()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(ReplyNumber(text), expected);
    }

    void seconds()
    {
        // Seconds become days added to 25569, the day value of zero seconds: 129600 s is 1.5 days,
        // giving 25570.5; -86400 is one day earlier; unreadable text counts as zero seconds.
        QCOMPARE(ReplySeconds(u"0"), 25569.0);
        QCOMPARE(ReplySeconds(u"129600"), 25570.5);
        QCOMPARE(ReplySeconds(u"-86400"), 25568.0);
        QCOMPARE(ReplySeconds(u"garbage"), 25569.0);
    }

    void dateFollowsTheRegionalOrder()
    {
        // The format settings are shared state, so they are saved, changed for each read and
        // restored before any QCOMPARE can return early.
        const TFormatSettings saved = FormatSettings();
        FormatSettings().ShortDateFormat = QStringLiteral("dd.MM.yyyy");
        const TDateTime dayFirst = ReplyDate(u"31.12.2008");
        const TDateTime withTime = ReplyDate(u"31.12.2008 12:00:00");
        FormatSettings().ShortDateFormat = QStringLiteral("M/d/yyyy");
        // Under a month-first format, 31.12.2008 would have month 31, so it is rejected and gives
        // kYear100Jan1, just like empty text.
        const TDateTime underOtherOrder = ReplyDate(u"31.12.2008");
        const TDateTime empty = ReplyDate(u"");
        FormatSettings() = saved;

        QCOMPARE(dayFirst, 39813.0);
        // A time of day after the date adds the fraction of a day, so noon adds .5.
        QCOMPARE(withTime, 39813.5);
        QCOMPARE(underOtherOrder, kYear100Jan1);
        QCOMPARE(empty, kYear100Jan1);
    }
};

QTEST_GUILESS_MAIN(TestReplyValues)
#include "tst_replyvalues.moc"
