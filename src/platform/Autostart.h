#pragma once

#include <QString>

#include <optional>

// Start of the program at the user's logon. Linux: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/orbisto.desktop; Windows: the value "orbisto" under the user's Run key.
namespace Autostart {

// True when the entry exists.
bool IsEnabled();
// The program the entry starts, as written; empty when there is no entry.
std::optional<QString> RegisteredProgram();
// Writes the entry so that the logon starts `programPath` (a full path, no arguments).
bool Enable(const QString& programPath);
// Removes the entry; nothing to do when there is none.
bool Disable();

} // namespace Autostart
