#include "ServiceBackoff.h"

#include <algorithm>

TServiceBackoff::TServiceBackoff(seconds first, seconds ceiling)
    : FFirst(std::max(first, seconds(1))), FCeiling(std::max(ceiling, FFirst))
{}

void TServiceBackoff::Failed()
{
    // Counted on only as far as the waits grow, so that a long outage never overflows the count.
    if (FFailures == 0 || Wait() < FCeiling)
        ++FFailures;
    FNext.setRemainingTime(Wait());
}

void TServiceBackoff::Succeeded()
{
    FFailures = 0;
    FNext = QDeadlineTimer();
}

TServiceBackoff::seconds TServiceBackoff::Wait() const
{
    seconds wait = FFirst;
    for (int i = 1; i < FFailures && wait < FCeiling; ++i)
        wait *= 2;
    return std::min(wait, FCeiling);
}

bool TServiceBackoff::Due() const
{
    return FFailures == 0 || FNext.hasExpired();
}
