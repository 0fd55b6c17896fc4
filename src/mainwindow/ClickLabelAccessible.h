#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

// The main window's clickable labels (the summary links and the logo) are drawn as plain labels, so
// assistive technology saw only static text it could not activate. This presents them as links with a
// press action that does what a mouse click does; screen readers and desktop automation (AT-SPI on
// Linux, on X11 and on Wayland alike) can then name and follow them.
QAccessibleInterface* ClickLabelAccessibleFactory(const QString& className, QObject* object);

// Installs the factory once for the application.
void InstallClickLabelAccessibility();
