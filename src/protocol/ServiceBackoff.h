#pragma once

#include <QDeadlineTimer>

#include <chrono>

// How long to leave the service alone after requests to it failed in a row: the first wait is the
// ordinary one, each further failure doubles it up to a ceiling, and a reply that was read resets it.
// An outage of minutes thus costs a request every few minutes instead of one a minute or one a tick.
class TServiceBackoff
{
public:
    using seconds = std::chrono::seconds;

    explicit TServiceBackoff(seconds first = seconds(60), seconds ceiling = seconds(300));

    void Failed();
    void Succeeded();

    int Failures() const { return FFailures; }
    // The wait after the failures so far (the first wait when there were none).
    seconds Wait() const;
    // False while the wait after the last failure runs.
    bool Due() const;

private:
    seconds FFirst;
    seconds FCeiling;
    int FFailures = 0;
    QDeadlineTimer FNext;
};
