#include "InstanceBeacon_p.h"
#include "RuntimeFolder_unix.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BeaconPlatform {

QString SocketPath()
{
    const QByteArray folder = PrivateRuntimeFolder();
    if (folder.isEmpty())
        return {};
    return QFile::decodeName(folder + "/orbisto.sock");
}

bool IsOwnSocket(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

bool PeerIsThisUser(qintptr socketDescriptor)
{
    const int fd = static_cast<int>(socketDescriptor);
#if defined(Q_OS_LINUX)
    struct ucred cred
    {
    };
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    return cred.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return false;
    return uid == ::getuid();
#endif
}

} // namespace BeaconPlatform
