#include "TrayWatch.h"

#include <QSystemTrayIcon>
#include <QTimer>

#ifdef ORBISTO_TRAY_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QVariant>
#endif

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

#ifdef ORBISTO_TRAY_DBUS
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Both asked over the one session-bus connection the program holds anyway.
bool StatusNotifierWatcherRegistered()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kWatcherService);
}

bool StatusNotifierHostRegistered()
{
    if (!StatusNotifierWatcherRegistered())
        return false;
    QDBusInterface watcher(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                           QDBusConnection::sessionBus());
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

// Qt decides once, at its first tray icon, between a StatusNotifierItem and an XEmbed icon, and asks the
// same question here. On the StatusNotifierItem path every QSystemTrayIcon::isSystemTrayAvailable()
// makes a throw-away icon that opens a session-bus connection of its own (never closed), so that path
// asks what Qt's icon asks, whether the watcher is there, itself.
bool TrayIsStatusNotifier()
{
    static const bool statusNotifier = StatusNotifierHostRegistered();
    return statusNotifier;
}
#endif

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
#ifdef ORBISTO_TRAY_DBUS
    if (TrayIsStatusNotifier())
        return StatusNotifierWatcherRegistered();
#endif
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
