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
    return std::round(value * 1e6) / 1e6;
}

QString Signed(double value)
{
    const QString text = FloatToText(value);
    return value > 0 ? u'+' + text : text;
}

// The count a notice bit speaks of, before and after; nullopt for notices without one.
std::optional<std::pair<qint64, qint64>> CountOf(int bit, const TAccountFigures& before, const TAccountFigures& after)
{
    auto pair = [](qint64 a, qint64 b) { return std::make_optional(std::make_pair(a, b)); };
    switch (TNoticeFlags(1u << bit)) {
    case nfNewReferal:
        return pair(before.Referals, after.Referals);
    case nfNewPaidMail:
        return pair(before.PaidMail, after.PaidMail);
    case nfNewMail:
        return pair(before.Mail, after.Mail);
    case nfNewSerfing:
        return pair(before.Serfing, after.Serfing);
    case nfNewAutoSerfing:
        return pair(before.AutoSerfing, after.AutoSerfing);
    default:
        return std::nullopt;
    }
}

QString NoticeLine(int bit, const TAccountFigures& before, const TAccountFigures& after, const QString& newsTitle)
{
    QString line = NoticeTexts[bit];
    if (const auto count = CountOf(bit, before, after)) {
        const qint64 rise = count->second - count->first;
        // A rise the window did not see (the counts changed elsewhere in between) shows the total only.
        if (rise > 0)
            line += QStringLiteral(": +%1 (всего %2)").arg(rise).arg(count->second);
        else
            line += QStringLiteral(" (всего %1)").arg(count->second);
    } else if (TNoticeFlags(1u << bit) == nfNewNews && !newsTitle.trimmed().isEmpty()) {
        line += QStringLiteral(": «%1»").arg(newsTitle.trimmed());
    }
    return line;
}

} // namespace

TAccountFigures TAccountFigures::Of(const TInterface1& account)
{
    TAccountFigures f;
    f.Balance = account.info.balance;
    f.Credits = account.info.cr;
    f.Referals = account.info.count_ref;
    f.PaidMail = account.paidmail_count;
    f.Mail = account.mail_count;
    f.Serfing = account.serfing_count;
    f.AutoSerfing = account.autoserfing_count;
    return f;
}

QString BalloonText(TNoticeFlags flags, const TAccountFigures& before, const TAccountFigures& after,
                    const QString& newsTitle)
{
    QStringList lines;
    for (int bit = 0; bit < 16; ++bit)
        if ((flags & (1u << bit)) && !NoticeTexts[bit].isEmpty())
            lines << NoticeLine(bit, before, after, newsTitle);
    if (lines.isEmpty())
        return {};
    if (const double change = Rounded(after.Balance - before.Balance); change != 0)
        lines << QStringLiteral("Баланс: %1$ (%2$)").arg(FloatToText(after.Balance), Signed(change));
    if (const double change = Rounded(after.Credits - before.Credits); change != 0)
        lines << QStringLiteral("Кредиты: %1 (%2)").arg(FloatToText(after.Credits), Signed(change));
    return lines.join(QStringLiteral("\r\n"));
}

QString TrayToolTip(const TAccountFigures& now, std::optional<double> earnedToday)
{
    QString tip = QStringLiteral("Orbisto\nБаланс: %1$").arg(FloatToText(now.Balance));
    if (earnedToday)
        tip += QStringLiteral("\nЗаработано сегодня: %1$").arg(FloatToText(Rounded(*earnedToday)));
    return tip;
}
