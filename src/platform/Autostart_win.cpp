/*
 * Keeps the logon autostart as a string value under the current user's Run key, reached through
 * QSettings' native registry format. Every function opens the key afresh, so nothing is held
 * between calls.
 */
#include "Autostart.h"

#include <QDir>
#include <QSettings>

namespace {

const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kValueName = QStringLiteral("orbisto");

} // namespace

namespace Autostart {

bool IsEnabled()
{
    const QSettings run(kRunKey, QSettings::NativeFormat);
    return run.contains(kValueName);
}

std::optional<QString> RegisteredProgram()
{
    const QSettings run(kRunKey, QSettings::NativeFormat);
    if (!run.contains(kValueName))
        return std::nullopt;
    return run.value(kValueName).toString();
}

// The data is the program's full path as the system spells it, without quotes or arguments.
bool Enable(const QString& programPath)
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    run.setValue(kValueName, QDir::toNativeSeparators(programPath));
    // sync pushes the change through before status() is read, so that a refused write shows as an
    // error.
    run.sync();
    return run.status() == QSettings::NoError;
}

bool Disable()
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    run.remove(kValueName);
    run.sync();
    return run.status() == QSettings::NoError;
}

} // namespace Autostart
