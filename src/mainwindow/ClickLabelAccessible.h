#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

// Clickable labels (the summary links, the logo, the registration link), the news link and the banner
// are drawn as plain widgets, so assistive technology saw static text or a filler it could not
// activate. This presents them as links with a press action that does what a click does, and our own
// top-level windows as windows (frames) named by their titles; screen readers and desktop automation
// (AT-SPI on Linux, on X11 and on Wayland alike) can then name and follow them.
QAccessibleInterface* ClickLabelAccessibleFactory(const QString& className, QObject* object);

// Installs the factory once for the application.
void InstallClickLabelAccessibility();
