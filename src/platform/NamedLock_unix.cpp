#include "NamedLock.h"
#include "RuntimeFolder_unix.h"
#include "UniqueFd_unix.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Each name is a file "<name>.lock" in the user's runtime folder, held with flock(). The kernel drops
// an flock when the last descriptor of it closes, which also happens when the process crashes, so a
// stale file never counts as a held lock. The files are never removed: removing one while another
// process opens it would let two owners lock two different files of the same name.

struct TNamedLock::TImpl
{
    TUniqueFd Fd; // closing the descriptor drops the flock
};

void TNamedLock::TImplDeleter::operator()(TImpl* impl) const
{
    delete impl;
}

namespace {

// Letters, digits, '_', '.' and '-' only, not starting with '.', at most 100: a plain file name in
// the lock folder, never a path.
bool isSafeName(const QString& name)
{
    if (name.isEmpty() || name.size() > 100 || name.startsWith(QLatin1Char('.')))
        return false;
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' ||
               u == u'.' || u == u'-';
    });
}

QByteArray lockFilePath(const QString& name)
{
    if (!isSafeName(name))
        return {};
    const QByteArray folder = PrivateRuntimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + '/' + QFile::encodeName(name) + ".lock";
}

TUniqueFd openLockFile(const QByteArray& path, int flags)
{
    // O_CLOEXEC matters: a relaunched copy must not inherit (and so keep holding) our locks.
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    return TUniqueFd(fd);
}

int tryFlock(int fd, int operation)
{
    int rc;
    do
        rc = ::flock(fd, operation | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

TNamedLock::TNamedLock(const QString& name) : FName(name)
{
    const QByteArray path = lockFilePath(name);
    if (path.isEmpty())
        return;
    decltype(FImpl) impl(new TImpl);
    impl->Fd = openLockFile(path, O_RDWR | O_CREAT);
    if (!impl->Fd.IsOpen())
        return;
    if (tryFlock(impl->Fd.Get(), LOCK_EX) != 0) {
        FState = errno == EWOULDBLOCK ? TState::AlreadyExists : TState::Failed;
        return; // impl closes the descriptor
    }
    FImpl = std::move(impl);
    FState = TState::Owned;
}

bool TNamedLock::Exists(const QString& name)
{
    const QByteArray path = lockFilePath(name);
    if (path.isEmpty())
        return false;
    const TUniqueFd probe = openLockFile(path, O_RDONLY);
    if (!probe.IsOpen())
        return false; // never created: nobody holds it
    // flock() conflicts between separate opens even within one process, so our own holds count too.
    if (tryFlock(probe.Get(), LOCK_SH) != 0)
        return errno == EWOULDBLOCK;
    return false; // closing the probe drops the shared lock
}
