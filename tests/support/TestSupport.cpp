#include "TestSupport.h"

#include "common/ErrorBox.h"

#include <QProcessEnvironment>

ErrorBoxRecorder::ErrorBoxRecorder()
{
    SetErrorBoxHandler([this](const QString& text) { Messages.append(text); });
}

ErrorBoxRecorder::~ErrorBoxRecorder() { SetErrorBoxHandler({}); }

QString EmulatorPath() { return QProcessEnvironment::systemEnvironment().value(QStringLiteral("ORBISTO_EMULATOR")); }
