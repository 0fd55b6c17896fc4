#include "SerfingRules.h"

#include "common/Plural.h"

namespace {

std::uint8_t OctetOf(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? static_cast<std::uint8_t>(value & 0xFF) : 0;
}

bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= ' ';
}

} // namespace

TIPv4Octets ParseIPv4(const QString& text)
{
    TIPv4Octets octets{0, 0, 0, 0};
    QStringView rest(text);
    int consumed = 0;
    for (; consumed < 3; ++consumed) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot < 0)
            return octets;
        octets[static_cast<size_t>(consumed)] = OctetOf(rest.left(dot));
        rest = rest.mid(dot + 1);
    }
    octets[3] = OctetOf(rest);
    return octets;
}

bool IsRefusedAddress(const TIPv4Octets& octets)
{
    const auto [a, b, c, d] = octets;
    return a == 0 || (a == 127 && b == 0 && c == 0 && d == 1) || (a == 192 && b == 168);
}

QString WaitText(int seconds)
{
    static const QStringList endings = {QStringLiteral("у"), QStringLiteral("ы"), QString()};
    return QStringLiteral("Ждите %1 секунд%2").arg(seconds).arg(PluralEnding(seconds, endings));
}

QStringList SplitNumberList(const QString& num)
{
    QStringList items;
    qsizetype p = 0;
    const qsizetype n = num.size();
    while (p < n && IsBlank(num[p]))
        ++p;
    while (p < n) {
        const qsizetype start = p;
        while (p < n && !IsBlank(num[p]) && num[p] != QLatin1Char(','))
            ++p;
        items.append(num.mid(start, p - start));
        while (p < n && IsBlank(num[p]))
            ++p;
        if (p < n && num[p] == QLatin1Char(',')) {
            if (p + 1 == n)
                items.append(QString());
            do
                ++p;
            while (p < n && IsBlank(num[p]));
        }
    }
    return items;
}
