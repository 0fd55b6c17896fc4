#pragma once

#include <QLoggingCategory>
#include <QString>

#include <memory>

// Named per-user locks: one name is held by at most one owner within the user's logon, and a lock
// disappears with the process that held it, even when that process crashes. Linux: flock()'d files in
// the user's runtime folder; Windows: named mutexes.

// "A copy of the program is running": held by the entry sequence while it signs in and runs.
inline const QString kRunLockName = QStringLiteral("Orbisto_Run");
// "Start a new copy when this one ends": created by the reconnect command, held until the process ends.
inline const QString kRestartLockName = QStringLiteral("Orbisto_Restart");

// Where the locks and the running copy's doorbell live, and what became of them.
Q_DECLARE_LOGGING_CATEGORY(lcInstance)

class TNamedLock
{
public:
    enum class TState
    {
        Owned,         // created and owned by this object
        AlreadyExists, // another owner holds the name; nothing is held
        Failed,        // the lock could not be created (a bad name, no private folder); nothing is held
        Released,      // owned once, given back since
    };

    // Creates the lock `name` owned by this object, detecting that the name is already taken.
    explicit TNamedLock(const QString& name);
    ~TNamedLock(); // releases
    TNamedLock(const TNamedLock&) = delete;
    TNamedLock& operator=(const TNamedLock&) = delete;

    TState State() const { return FState; }
    bool Owned() const { return FState == TState::Owned; }
    const QString& Name() const { return FName; }

    // Gives the lock back; does nothing when it is not owned.
    void Release();

    // True when some owner (this process included) holds `name`.
    static bool Exists(const QString& name);

private:
    struct TImpl; // what the platform holds while the lock is owned
    // Frees a TImpl where the platform defines it, so that releasing is written once for all platforms.
    struct TImplDeleter
    {
        void operator()(TImpl* impl) const;
    };
    QString FName;
    TState FState = TState::Failed;
    std::unique_ptr<TImpl, TImplDeleter> FImpl;
};

// Creates `name` owned by the process and keeps it until the process ends (or ReleaseProcessLock).
// Returns false when the name is taken or cannot be created.
bool CreateProcessLock(const QString& name);
// Gives back a lock taken with CreateProcessLock; does nothing when this process does not hold it.
void ReleaseProcessLock(const QString& name);
