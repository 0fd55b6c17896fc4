#pragma once

#include <QString>
#include <QtGlobal>

// What differs between systems for the instance beacon.
namespace BeaconPlatform {

// The socket's full name; empty when there is no place only this user can reach.
QString SocketPath();
// True when `path` is a socket that belongs to this user (checked before a second copy connects).
bool IsOwnSocket(const QString& path);
// True when the process at the other end of an accepted connection runs as this user.
bool PeerIsThisUser(qintptr socketDescriptor);

} // namespace BeaconPlatform
