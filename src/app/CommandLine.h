#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The program's own command-line options: only --help and --version, which print and end the
// program before anything else happens. The options Qt itself reads (-platform, -session, -style
// and the like) are left to it; anything else is refused, so that a mistyped option never starts
// the program in some unexpected way.
struct TCommandLineOutcome
{
    int ExitCode = 0;
    QString Out; // for stdout
    QString Err; // for stderr
};

// The outcome when the arguments (argv[0] first) end the program; nothing when it runs as usual.
std::optional<TCommandLineOutcome> EarlyCommandLineOutcome(const QStringList& arguments);

// Reads argv, prints and returns the exit code when the program is to end right away.
std::optional<int> HandleCommandLine(int argc, char** argv);
