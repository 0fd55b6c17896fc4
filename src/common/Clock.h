#pragma once

#include <QDateTime>

#include <functional>

// The program's one clock. Everything that needs the time now asks here, so that a test fixes the
// time for the protocol, the journal and the windows at once.
namespace Clock {

// Now, in local time.
QDateTime Now();
// Now, as seconds since 1970 (UTC).
qint64 SecondsSinceEpoch();

// A test's time in place of the real one; an empty function brings the real clock back.
void SetForTests(std::function<QDateTime()> source);

} // namespace Clock

// Holds the clock at a test's time for as long as it lives.
class TClockForTests
{
public:
    explicit TClockForTests(std::function<QDateTime()> source) { Clock::SetForTests(std::move(source)); }
    ~TClockForTests() { Clock::SetForTests({}); }
    TClockForTests(const TClockForTests&) = delete;
    TClockForTests& operator=(const TClockForTests&) = delete;
};
