/*
 * Prints the magnitude once in C exponent form with 15 significant digits, splits that into a
 * digit string and an exponent, drops trailing zeros, then builds exponent or plain notation with
 * the current separator.
 */
#include "NumberText.h"

#include "FormatSettings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void stripTrailingZeros(std::string& digits)
{
    // At least one digit stays, so 100 leaves "1" and the exponent alone carries the magnitude.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

} // namespace

QString FloatToText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0.0)
        return QStringLiteral("0");

    // 15 significant digits, rounded once; the exponent decides between plain and exponent form.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    const std::string s(buf);
    const auto ePos = s.find('e');
    // For 1234.5 the buffer is "1.23450000000000e+03": digits "123450000000000", exponent 3, and
    // the result later becomes "1234", separator, "5".
    std::string digits = s.substr(0, 1) + s.substr(2, ePos - 2); // 15 digits without the point
    const int exponent = std::atoi(s.c_str() + ePos + 1);
    stripTrailingZeros(digits);

    const QChar sep = FormatSettings().DecimalSeparator;
    QString out;
    if (value < 0)
        out += QLatin1Char('-');

    if (exponent < -5 || exponent >= 15) {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1) {
            out += sep;
            out += QString::fromLatin1(digits.data() + 1, static_cast<qsizetype>(digits.size() - 1));
        }
        out += QLatin1Char('E');
        out += QString::number(exponent);
        return out;
    }

    // For 0.00123 (exponent -3), two zeros follow "0" and the separator, then "123".
    if (exponent < 0) {
        out += QLatin1Char('0');
        out += sep;
        out += QString(-exponent - 1, QLatin1Char('0'));
        out += QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
        return out;
    }

    const auto intDigits = static_cast<std::size_t>(exponent + 1);
    // 1200 has digits "12" and exponent 3, so two zeros pad it to four integer digits.
    if (digits.size() <= intDigits) {
        out += QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
        out += QString(static_cast<qsizetype>(intDigits - digits.size()), QLatin1Char('0'));
    } else {
        out += QString::fromLatin1(digits.data(), static_cast<qsizetype>(intDigits));
        out += sep;
        out += QString::fromLatin1(digits.data() + intDigits, static_cast<qsizetype>(digits.size() - intDigits));
    }
    return out;
}
