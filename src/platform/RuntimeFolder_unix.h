#pragma once

#include <QByteArray>

// The per-user folder for the program's locks and its local socket: $XDG_RUNTIME_DIR when it is a
// private folder of ours, else the first of /tmp/orbisto-<uid>, /tmp/orbisto-<uid>-1 ... -9 that is
// one or can be created as one (mode 0700). Empty, and said once in the log, when none is usable.
QByteArray PrivateRuntimeFolder();

// True for a real folder (not a link) owned by this user that nobody else can read, write or enter.
bool IsPrivateFolder(const QByteArray& path);
