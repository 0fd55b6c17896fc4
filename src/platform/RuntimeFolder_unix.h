#pragma once

#include <QByteArray>

// The per-user folder for the program's locks and its local socket: $XDG_RUNTIME_DIR when it is a
// private folder of ours, else /tmp/orbisto-<uid> created with mode 0700. Empty when neither is usable.
QByteArray PrivateRuntimeFolder();

// True for a real folder (not a link) owned by this user that nobody else can read, write or enter.
bool IsPrivateFolder(const QByteArray& path);
