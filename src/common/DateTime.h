#pragma once

#include <QString>

#include <cstdint>

// Day count since 30 December 1899 plus the fraction of the day (the OLE Automation date).
using TDateTime = double;

constexpr TDateTime kUnixEpochDays = 25569.0; // 1 January 1970
constexpr TDateTime kYear100Jan1 = -657434.0; // 1 January 100, the earliest representable date

// Service timestamps: seconds / 86400 + 25569, no time-zone shift.
TDateTime UnixToDateTime(std::int64_t seconds);

// The local wall-clock time now, as a day count: the program's clock (common/Clock.h), which tests fix.
TDateTime Now();

TDateTime DateTimeFromQt(const class QDateTime& dt);
class QDateTime DateTimeToQt(TDateTime value);

// The user's short date, a blank and the long time; the time is left out at exactly midnight.
QString DateTimeToText(TDateTime value);

// Parses a date, optionally followed by a time, in the order and with the separator of the
// process-wide short date format. Returns `fallback` for text that is not such a date.
TDateTime TextToDateTimeDef(const QString& text, TDateTime fallback);

// Equal when closer than one millisecond of a day, otherwise ordered by value: -1, 0 or 1.
int CompareDateTime(double a, double b);
