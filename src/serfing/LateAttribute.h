#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdio>

// Runs `step`, which sets an application attribute after the application object exists, without the
// warning Qt gives for that. The browser engine expects OpenGL contexts shared once it is loaded;
// set at start, the same attribute makes a context (and maps a GL driver) in a program that may
// never surf. Shared by the program and the browser module.
template <typename TStep> void WithLateAttribute(TStep step)
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && text.contains(QLatin1String("must be set before QCoreApplication")))
            return;
        if (previous)
            previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    });
    step();
    qInstallMessageHandler(previous);
}
