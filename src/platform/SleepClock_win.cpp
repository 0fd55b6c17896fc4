#include "SleepClock.h"

#include <windows.h>

// The interrupt time counts sleep, its unbiased form does not; both in units of 100 ns.
std::chrono::milliseconds SystemTimeAsleep()
{
    ULONGLONG unbiased = 0;
    if (!QueryUnbiasedInterruptTime(&unbiased))
        return std::chrono::milliseconds(0);
    const ULONGLONG biased = GetTickCount64() * 10000ULL;
    return biased > unbiased ? std::chrono::milliseconds((biased - unbiased) / 10000ULL) : std::chrono::milliseconds(0);
}
