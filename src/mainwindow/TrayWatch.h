#pragma once

#include <QObject>

#include <functional>

class QTimer;

// Tells when a tray host appears or goes away. Qt announces neither, so the tray is looked up on a slow
// timer, and only while somebody needs to know (see SetWatching): an idle program with its tray in place
// is not woken by it.
class TTrayWatch : public QObject
{
    Q_OBJECT

public:
    explicit TTrayWatch(QObject* parent = nullptr);

    bool Available() const { return FAvailable; }
    // Looks up the tray periodically while `on`; `urgent` asks for the shorter period (the window is
    // hidden and only the tray leads back to it).
    void SetWatching(bool on, bool urgent = false);
    bool Watching() const;
    // Looks again now and reports a change.
    void Recheck();

    // Replaces the question "is there a tray?" for tests; an empty function restores the real one.
    static void SetProbeForTest(std::function<bool()> probe);

Q_SIGNALS:
    void availabilityChanged(bool available);

private:
    static bool Probe();

    QTimer* FTimer = nullptr;
    bool FAvailable = false;
};
