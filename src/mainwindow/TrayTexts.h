#pragma once

#include "protocol/uLoadInterfaces.h"

#include <QString>

#include <optional>

struct TInterface1;

// The figures of an account summary that the tray speaks of.
struct TAccountFigures
{
    double Balance = 0;
    double Credits = 0;
    qint64 Referals = 0;
    qint64 PaidMail = 0;
    qint64 Mail = 0;
    qint64 Serfing = 0;
    qint64 AutoSerfing = 0;

    static TAccountFigures Of(const TInterface1& account);
};

// The notices of the set flags, in bit order, one per line (CR LF between them), each with the count
// it is about and how much that rose since `before` (the news notice names the news instead); then,
// when there is a notice at all, the balance and the credits where they changed. Empty when no set flag
// has a notice.
QString BalloonText(TNoticeFlags flags, const TAccountFigures& before, const TAccountFigures& after,
                    const QString& newsTitle);

// The tray icon's tooltip: the program's name, the balance and, where it is known, what was earned
// today.
QString TrayToolTip(const TAccountFigures& now, std::optional<double> earnedToday);
