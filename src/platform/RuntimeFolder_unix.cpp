#include "RuntimeFolder_unix.h"

#include "NamedLock.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// /tmp/orbisto-<uid>, then -1 up to -9: enough that a few names taken by others do not stop us.
constexpr int kFallbackNames = 10;

// Each message once per process: the folder is looked up for every lock and for the beacon.
void WarnOnce(const QString& message)
{
    static QMutex mutex;
    static QSet<QString> said;
    const QMutexLocker guard(&mutex);
    if (!said.contains(message)) {
        said.insert(message);
        qCWarning(lcInstance).noquote() << message;
    }
}

QByteArray TempFolder()
{
    // QDir::tempPath() is empty when $TMPDIR names no folder; the names below must never hang off "/".
    const QString temp = QDir::tempPath();
    return QFile::encodeName(temp.isEmpty() ? QStringLiteral("/tmp") : temp);
}

// The first of a fixed row of names that is, or can be made, a private folder of ours. Every copy of
// the program walks the same row, so all of them meet in the same folder; a name somebody else took
// (another user's folder, a link, a folder others may enter) is passed over, never used or repaired.
QByteArray FallbackFolder()
{
    const QByteArray first = TempFolder() + "/orbisto-" + QByteArray::number(::getuid());
    for (int i = 0; i < kFallbackNames; ++i) {
        const QByteArray candidate = i == 0 ? first : first + '-' + QByteArray::number(i);
        if (::mkdir(candidate.constData(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            WarnOnce(QStringLiteral("Не удалось создать папку %1: %2")
                         .arg(QFile::decodeName(candidate), QString::fromLocal8Bit(::strerror(error))));
            return {};
        }
        if (IsPrivateFolder(candidate)) {
            if (i > 0)
                WarnOnce(QStringLiteral("Папка %1 не является личной папкой пользователя, вместо неё взята %2")
                             .arg(QFile::decodeName(first), QFile::decodeName(candidate)));
            return candidate;
        }
    }
    WarnOnce(QStringLiteral("Нет личной папки для блокировок: %1 и следующие за ней имена заняты")
                 .arg(QFile::decodeName(first)));
    return {};
}

} // namespace

bool IsPrivateFolder(const QByteArray& path)
{
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

QByteArray PrivateRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime))
        return runtime;
    return FallbackFolder();
}
