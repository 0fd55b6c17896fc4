#pragma once

#include <QString>
#include <QStringList>

// Records every error box instead of showing it, for the lifetime of the object.
class ErrorBoxRecorder
{
public:
    ErrorBoxRecorder();
    ~ErrorBoxRecorder();
    QStringList Messages;
};

// Full path of the emulator executable built with the tests.
QString EmulatorPath();
