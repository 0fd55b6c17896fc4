#pragma once

#include <chrono>
#include <functional>

// How long the machine has been asleep (suspended) since it started, as the system counts it; zero
// where the system does not tell. Timers stand still while the machine sleeps, so only this tells
// that a second of a countdown took an hour.
std::chrono::milliseconds TimeAsleep();

// The system's own figure, one implementation per system.
std::chrono::milliseconds SystemTimeAsleep();

// Test hook: where TimeAsleep() takes its figure from (empty: the system).
void SetTimeAsleepForTest(std::function<std::chrono::milliseconds()> source);

// Tells whether the machine slept since the watch was started or last asked.
class TSleepWatch
{
public:
    void Start();
    // The time slept since then when it is more than a moment, zero otherwise; starts the watch anew.
    std::chrono::milliseconds SleptSinceLastCheck();

private:
    std::chrono::milliseconds FMark{0};
};
