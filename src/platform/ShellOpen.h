#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Opens a web page in the user's browser. Addresses come from the service or the build, so only http
// and https addresses with a host are opened; any other scheme (file:, javascript:, custom handlers)
// is ignored, because handing outside input to the desktop's generic "open" could start programs.
// Returns true when the address was handed to the browser.
bool OpenWebPage(const QString& address);
bool OpenWebPage(const QUrl& url);

// True for the addresses OpenWebPage opens.
bool IsWebPageAddress(const QUrl& url);

// Starts a new copy of the running program (its own executable, no arguments). The result of the
// launch is not looked at: a failed relaunch ends the old copy all the same.
void RelaunchProgram();

// Test-only: receive the addresses OpenWebPage would open instead of opening them; empty restores.
using TWebPageOpener = std::function<void(const QUrl& url)>;
void SetWebPageOpenerForTest(TWebPageOpener opener);
