/*
 * Gives the beacon's fixed command and answer, each built once on first use, and the socket path
 * from per-system code.
 */
#include "InstanceBeacon.h"
#include "InstanceBeacon_p.h"

const QByteArray& TInstanceBeacon::Command()
{
    static const QByteArray command = QByteArrayLiteral("orbisto:come-forward\n");
    return command;
}

const QByteArray& TInstanceBeacon::Answer()
{
    static const QByteArray answer = QByteArrayLiteral("ok\n");
    return answer;
}

QString TInstanceBeacon::SocketPath()
{
    return BeaconPlatform::SocketPath();
}
