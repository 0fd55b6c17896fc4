#include "InstanceBeacon.h"
#include "InstanceBeacon_p.h"

// Not built for Windows yet: without a socket name the running copy does not listen and a second
// copy rings nobody, so it ends silently as before. A per-user named pipe with an owner-only DACL
// is the way to add it.

namespace BeaconPlatform {

QString SocketPath()
{
    return {};
}

bool IsOwnSocket(const QString&)
{
    return false;
}

bool PeerIsThisUser(qintptr)
{
    return false;
}

} // namespace BeaconPlatform

class TInstanceBeacon::TListener
{
};

TInstanceBeacon::TInstanceBeacon(QObject* parent) : QObject(parent)
{}

TInstanceBeacon::~TInstanceBeacon() = default;

bool TInstanceBeacon::Listen()
{
    return false;
}

bool TInstanceBeacon::IsListening() const
{
    return false;
}

bool TInstanceBeacon::Ring(int)
{
    return false;
}
