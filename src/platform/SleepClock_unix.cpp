#include "SleepClock.h"

#include <time.h>

namespace {
std::chrono::milliseconds Read(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return std::chrono::milliseconds(0);
    return std::chrono::seconds(t.tv_sec) +
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(t.tv_nsec));
}
} // namespace

// The boot-time clock goes on while the machine sleeps, the monotonic clock does not.
std::chrono::milliseconds SystemTimeAsleep()
{
#ifdef CLOCK_BOOTTIME
    const auto asleep = Read(CLOCK_BOOTTIME) - Read(CLOCK_MONOTONIC);
    return asleep > std::chrono::milliseconds(0) ? asleep : std::chrono::milliseconds(0);
#else
    return std::chrono::milliseconds(0);
#endif
}
