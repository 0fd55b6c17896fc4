#pragma once

#include "history/HistoryGlance.h"
#include "protocol/uLoadInterfaces.h"

#include <QString>

#include <optional>

struct TInterface1;

// The notices of the set flags, in bit order, one per line (CR LF between them), each with the count
// it is about and how much that rose since `before` (the news notice names the news of `after`); then,
// when there is a notice at all, the balance and the credits where they changed. Empty when no set flag
// has a notice.
QString BalloonText(TNoticeFlags flags, const TInterface1& before, const TInterface1& after);

// The tray icon's tooltip: the program's name, the balance and, where they are known, what was earned
// today and in how many visits.
QString TrayToolTip(const TInterface1& now, std::optional<THistoryToday> today);
