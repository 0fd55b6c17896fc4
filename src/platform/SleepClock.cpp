/*
 * TimeAsleep reads the sleep figure from the system, or from a test source when one is set.
 * TSleepWatch keeps the last reading and reports only jumps of more than a second between checks.
 */
#include "SleepClock.h"

namespace {
std::function<std::chrono::milliseconds()>& testSource()
{
    static std::function<std::chrono::milliseconds()> source;
    return source;
}

// Both clocks are read a few microseconds apart: differences below this are not sleep.
constexpr std::chrono::milliseconds kMoment(1000);
} // namespace

std::chrono::milliseconds TimeAsleep()
{
    return testSource() ? testSource()() : SystemTimeAsleep();
}

void SetTimeAsleepForTest(std::function<std::chrono::milliseconds()> source)
{
    testSource() = std::move(source);
}

void TSleepWatch::Start()
{
    FMark = TimeAsleep();
}

std::chrono::milliseconds TSleepWatch::SleptSinceLastCheck()
{
    const std::chrono::milliseconds now = TimeAsleep();
    const std::chrono::milliseconds slept = now - FMark;
    FMark = now;
    // The mark always moves on, so small drifts never add up: a mark of 2000 ms and a reading of
    // 2800 ms gives zero, and the next check counts from 2800.
    return slept > kMoment ? slept : std::chrono::milliseconds(0);
}
