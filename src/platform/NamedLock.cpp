#include "NamedLock.h"

#include <QMutex>

#include <map>

Q_LOGGING_CATEGORY(lcInstance, "orbisto.instance", QtInfoMsg)

// Releasing is the same everywhere: dropping the platform's hold (TImpl) gives the name back.
TNamedLock::~TNamedLock()
{
    Release();
}

void TNamedLock::Release()
{
    if (FState != TState::Owned)
        return;
    FImpl.reset();
    FState = TState::Released;
}

// Locks the process keeps until it ends: the restart signal must outlive the window that raised it.
namespace {

std::map<QString, std::unique_ptr<TNamedLock>>& processLocks()
{
    static std::map<QString, std::unique_ptr<TNamedLock>> locks;
    return locks;
}

QMutex& processLocksMutex()
{
    static QMutex m;
    return m;
}

} // namespace

bool CreateProcessLock(const QString& name)
{
    QMutexLocker guard(&processLocksMutex());
    auto& locks = processLocks();
    if (locks.count(name) != 0)
        return false; // already ours: the name is taken
    auto lock = std::make_unique<TNamedLock>(name);
    if (!lock->Owned())
        return false;
    locks.emplace(name, std::move(lock));
    return true;
}

void ReleaseProcessLock(const QString& name)
{
    QMutexLocker guard(&processLocksMutex());
    processLocks().erase(name);
}
