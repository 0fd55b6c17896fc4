/*
 * Serves the time from a function that a test installs, or from the system clock while none is
 * set; both readers share one function-local static.
 */
#include "Clock.h"

#include <utility>

namespace {

std::function<QDateTime()>& TestSource()
{
    static std::function<QDateTime()> source;
    return source;
}

} // namespace

namespace Clock {

QDateTime Now()
{
    const auto& source = TestSource();
    return source ? source().toLocalTime() : QDateTime::currentDateTime();
}

qint64 SecondsSinceEpoch()
{
    const auto& source = TestSource();
    return source ? source().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
}

void SetForTests(std::function<QDateTime()> source)
{
    TestSource() = std::move(source);
}

} // namespace Clock
