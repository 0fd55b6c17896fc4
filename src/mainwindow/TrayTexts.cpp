/*
 * Builds the tray's two texts: the balloon for a set of notice flags and the tooltip. BalloonText
 * walks the flag bits in order and, for each bit with a text in NoticeTexts, asks NoticeLine for a
 * line. NoticeLine adds the count's rise from CountOf, or the news title. Balance and credit
 * changes are added only after at least one notice line. Differences and today's earnings pass
 * through Rounded first.
 */
#include "TrayTexts.h"

#include "common/NumberText.h"
#include "protocol/uConsts.h"
#include "protocol/uTypes.h"

#include <cmath>

namespace {

// Amounts are shown to the service's precision: a difference of two balances must not show the
// binary noise of the subtraction (0.30000000000000004).
double Rounded(double value)
{
    // 0.1 + 0.2 gives 0.30000000000000004; times 1e6, rounded to 300000, then divided, it becomes
    // 0.3.
    return std::round(value * 1e6) / 1e6;
}

QString Signed(double value)
{
    const QString text = FloatToText(value);
    // Only positive values gain a '+'; zero and negatives are left as FloatToText writes them.
    return value > 0 ? u'+' + text : text;
}

// The count a notice bit speaks of, before and after; nullopt for notices without one.
std::optional<std::pair<qint64, qint64>> CountOf(int bit, const TInterface1& before, const TInterface1& after)
{
    auto pair = [](qint64 a, qint64 b) { return std::make_optional(std::make_pair(a, b)); };
    // The bit index becomes its single flag value, so bit 3 is compared as 8.
    switch (TNoticeFlags(1u << bit)) {
    case nfNewReferal:
        return pair(before.info.count_ref, after.info.count_ref);
    case nfNewPaidMail:
        return pair(before.paidmail_count, after.paidmail_count);
    case nfNewMail:
        return pair(before.mail_count, after.mail_count);
    case nfNewSerfing:
        return pair(before.serfing_count, after.serfing_count);
    case nfNewAutoSerfing:
        return pair(before.autoserfing_count, after.autoserfing_count);
    default:
        return std::nullopt;
    }
}

QString NoticeLine(int bit, const TInterface1& before, const TInterface1& after)
{
    QString line = NoticeTexts[bit];
    if (const auto count = CountOf(bit, before, after)) {
        // Counts 5 then 7 give ": +2 (всего 7)"; 7 then 7 give " (всего 7)".
        const qint64 rise = count->second - count->first;
        // A rise the window did not see (the counts changed elsewhere in between) shows the total only.
        if (rise > 0)
            line += QStringLiteral(": +%1 (всего %2)").arg(rise).arg(count->second);
        else
            line += QStringLiteral(" (всего %1)").arg(count->second);
    } else if (const QString title = after.News.Name.trimmed();
               TNoticeFlags(1u << bit) == nfNewNews && !title.isEmpty()) {
        line += QStringLiteral(": «%1»").arg(title);
    }
    return line;
}

} // namespace

QString BalloonText(TNoticeFlags flags, const TInterface1& before, const TInterface1& after)
{
    QStringList lines;
    // Only the low 16 bits are checked, and a bit with an empty text adds nothing.
    for (int bit = 0; bit < 16; ++bit)
        if ((flags & (1u << bit)) && !NoticeTexts[bit].isEmpty())
            lines << NoticeLine(bit, before, after);
    if (lines.isEmpty())
        return {};
    // A change that rounds to zero adds no line.
    if (const double change = Rounded(after.info.balance - before.info.balance); change != 0)
        lines << QStringLiteral("Баланс: %1$ (%2$)").arg(FloatToText(after.info.balance), Signed(change));
    if (const double change = Rounded(after.info.cr - before.info.cr); change != 0)
        lines << QStringLiteral("Кредиты: %1 (%2)").arg(FloatToText(after.info.cr), Signed(change));
    return lines.join(QStringLiteral("\r\n"));
}

QString TrayToolTip(const TInterface1& now, std::optional<THistoryToday> today)
{
    QString tip = QStringLiteral("Orbisto\nБаланс: %1$").arg(FloatToText(now.info.balance));
    if (today) {
        tip += QStringLiteral("\nЗаработано сегодня: %1$").arg(FloatToText(Rounded(today->Earned)));
        if (today->Visits > 0)
            tip += QStringLiteral(", визитов: %1").arg(today->Visits);
    }
    return tip;
}
