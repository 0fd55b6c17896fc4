/*
 * Checks addresses and opens them in the desktop's browser, or passes them to a test hook when one
 * is set, and relaunches the program. A test hook receives only addresses that IsWebPageAddress
 * accepts.
 */
#include "ShellOpen.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>

namespace {

TWebPageOpener& testOpener()
{
    static TWebPageOpener opener;
    return opener;
}

} // namespace

bool IsWebPageAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool OpenWebPage(const QUrl& url)
{
    if (!IsWebPageAddress(url))
        return false;
    // An empty std::function tests false, so the desktop is used unless a hook was set; clearing
    // the hook restores it.
    if (testOpener()) {
        testOpener()(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

bool OpenWebPage(const QString& address)
{
    return OpenWebPage(QUrl(address.trimmed()));
}

void RelaunchProgram()
{
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

void SetWebPageOpenerForTest(TWebPageOpener opener)
{
    testOpener() = std::move(opener);
}
