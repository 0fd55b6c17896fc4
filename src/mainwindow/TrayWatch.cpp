#include "TrayWatch.h"

#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// A lost tray while the window is hidden leaves the user without a way back, so that is looked for
// more often than a tray that may appear some day.
constexpr int kUrgentPeriodMs = 5000;
constexpr int kIdlePeriodMs = 10000;

std::function<bool()>& ProbeForTest()
{
    static std::function<bool()> probe;
    return probe;
}

} // namespace

TTrayWatch::TTrayWatch(QObject* parent) : QObject(parent), FTimer(new QTimer(this)), FAvailable(Probe())
{
    connect(FTimer, &QTimer::timeout, this, &TTrayWatch::Recheck);
}

void TTrayWatch::SetProbeForTest(std::function<bool()> probe)
{
    ProbeForTest() = std::move(probe);
}

bool TTrayWatch::Probe()
{
    if (const auto& probe = ProbeForTest())
        return probe();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayWatch::SetWatching(bool on, bool urgent)
{
    if (!on) {
        FTimer->stop();
        return;
    }
    const int period = urgent ? kUrgentPeriodMs : kIdlePeriodMs;
    if (!FTimer->isActive() || FTimer->interval() != period)
        FTimer->start(period);
}

bool TTrayWatch::Watching() const
{
    return FTimer->isActive();
}

void TTrayWatch::Recheck()
{
    const bool available = Probe();
    if (available == FAvailable)
        return;
    FAvailable = available;
    Q_EMIT availabilityChanged(available);
}
