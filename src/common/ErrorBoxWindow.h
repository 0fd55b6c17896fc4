#pragma once

#include "ErrorBox.h"

class QMessageBox;

// The real error box: caption "Ошибка", the critical icon, one OK button. It is shown above every other
// window of the program (also above a modal dialog) but does not wait for the user: the event loop and
// every window's work go on under it.
QMessageBox* OpenErrorBoxWindow(const QString& text, TErrorBoxClosed closed);

// Installs OpenErrorBoxWindow as the program's error box for the lifetime of the object.
class TErrorBoxWindowInstaller
{
public:
    TErrorBoxWindowInstaller();
    ~TErrorBoxWindowInstaller();
    TErrorBoxWindowInstaller(const TErrorBoxWindowInstaller&) = delete;
    TErrorBoxWindowInstaller& operator=(const TErrorBoxWindowInstaller&) = delete;
};
