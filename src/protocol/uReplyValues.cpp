/*
 * Turns the text fields of service replies into integers, cardinals, floating-point numbers and
 * dates. TryReplyInteger does the signed parse, and ReplyInteger and ReplyCardinal build on it.
 * ReplyCardinal falls back to a plain unsigned decimal parse when the signed one fails.
 * ReplyNumber checks the number's form character by character and only then converts it with
 * std::from_chars. Every function except TryReplyInteger reports bad text as a fixed value (0, or
 * the year-100 date) rather than as an error, so callers cannot tell a failed read from a real
 * zero.
 */
#include "uReplyValues.h"

#include "common/DateTime.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Gives 0 to 15 for a hexadecimal digit in either case, and -1 for any other character, which the
// caller treats as a parse failure.
int HexDigit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsDigit(char16_t c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool TryReplyInteger(QStringView text, Integer& value)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Only spaces are skipped, and only in front. A tab, or a trailing blank as in "12 ", makes
    // the parse fail.
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    // The sign comes before the prefix, so "-$10" is accepted and gives -16.
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-", "$" or "0x", fails here.
    if (i == n)
        return false;

    std::uint32_t magnitude = 0;
    if (hex) {
        for (; i < n; ++i) {
            const int d = HexDigit(text[i].unicode());
            // The check runs before the shift, so a ninth significant digit fails instead of
            // silently dropping the top bits. Leading zeros keep the magnitude at 0, so
            // "$000000001" still reads as 1.
            if (d < 0 || magnitude > 0x0FFFFFFFu)
                return false;
            magnitude = (magnitude << 4) | static_cast<std::uint32_t>(d);
        }
        // Hexadecimal text names a 32-bit pattern; the sign then negates that pattern.
        value = static_cast<Integer>(negative ? 0u - magnitude : magnitude);
        return true;
    }
    for (; i < n; ++i) {
        if (!IsDigit(text[i].unicode()))
            return false;
        const std::uint64_t next = std::uint64_t(magnitude) * 10 + (text[i].unicode() - u'0');
        // The limit is 2^31, not 2^31-1, so that "-2147483648" can pass. The positive case is
        // rejected after the loop.
        if (next > 0x80000000ull)
            return false;
        magnitude = static_cast<std::uint32_t>(next);
    }
    // For example, "2147483648" gets through the loop as 0x80000000 but fails here. "-2147483648"
    // goes on to become the smallest Integer.
    if (!negative && magnitude > 0x7FFFFFFFu)
        return false;
    // The negation is done in unsigned arithmetic, so negating 2^31 causes no signed overflow.
    value = static_cast<Integer>(negative ? 0u - magnitude : magnitude);
    return true;
}

Integer ReplyInteger(QStringView text)
{
    Integer value = 0;
    return TryReplyInteger(text, value) ? value : 0;
}

Cardinal ReplyCardinal(QStringView text)
{
    Integer value = 0;
    // The cast keeps the bit pattern, so "-1" gives 4294967295.
    if (TryReplyInteger(text, value))
        return static_cast<Cardinal>(value);
    // Past the signed range only plain decimal digits are read, with the leading blanks and plus sign
    // the signed form allows.
    qsizetype i = 0;
    // This path is reached only for text the signed parse rejected, such as "3000000000". A minus
    // sign is not accepted here, so "-3000000000" reads as 0.
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i < text.size() && text[i] == u'+')
        ++i;
    if (i == text.size())
        return 0;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i].unicode()))
            return 0;
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        // The check runs after every digit, so the 64-bit magnitude never exceeds 42949672959 and
        // cannot overflow.
        if (magnitude > 0xFFFFFFFFull)
            return 0;
    }
    return static_cast<Cardinal>(magnitude);
}

double ReplyNumber(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;

    // Validate the form first: from_chars alone would accept a prefix and forms like "inf".
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(end - begin));
    qsizetype i = begin;
    // A '+' is dropped rather than copied, because std::from_chars does not accept a leading plus
    // sign.
    if (i < end && (text[i] == u'-' || text[i] == u'+')) {
        if (text[i] == u'-')
            ascii.push_back('-');
        ++i;
    }
    int mantissaDigits = 0;
    while (i < end && IsDigit(text[i].unicode())) {
        ascii.push_back(static_cast<char>(text[i++].unicode()));
        ++mantissaDigits;
    }
    // A fraction may stand on either side of the point, as in ".5" or "5.", but at least one digit
    // must appear in the whole mantissa.
    if (i < end && text[i] == u'.') {
        ascii.push_back('.');
        ++i;
        while (i < end && IsDigit(text[i].unicode())) {
            ascii.push_back(static_cast<char>(text[i++].unicode()));
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return 0;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        if (i < end && (text[i] == u'-' || text[i] == u'+'))
            ascii.push_back(static_cast<char>(text[i++].unicode()));
        int exponentDigits = 0;
        while (i < end && IsDigit(text[i].unicode())) {
            ascii.push_back(static_cast<char>(text[i++].unicode()));
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return 0;
    }
    // Anything left over makes the text invalid. For example, "1,5" stops at the comma and reads
    // as 0.
    if (i != end)
        return 0;

    double value = 0;
    const auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // Out-of-range values such as "1e400" make from_chars report an error, so they also read as 0.
    if (ec != std::errc() || ptr != ascii.data() + ascii.size() || !std::isfinite(value))
        return 0;
    return value;
}

TDateTime ReplySeconds(QStringView text)
{
    // Text that is not an integer reads as 0 seconds, so bad input turns into whatever
    // UnixToDateTime gives for 0, not into an error.
    return UnixToDateTime(ReplyInteger(text));
}

TDateTime ReplyDate(QStringView text)
{
    return TextToDateTimeDef(text.toString(), kYear100Jan1);
}
