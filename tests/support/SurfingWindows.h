#pragma once

#include "GlobalRecords.h"
#include "TestSupport.h"
#include "common/AnsiCodePage.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uTypes.h"
#include "serfing/uSerfing.h"

#include <QCoreApplication>
#include <QEvent>

// A surfing window opened as the main window opens it: shown and known to the program as the one
// window of its mode.
inline TfrmSerfing* OpenSurfingWindow(bool autoMode)
{
    auto* window = new TfrmSerfing(autoMode);
    (autoMode ? frmAutoSerfing : frmSerfing) = window;
    window->show();
    return window;
}

// Closes the surfing windows a test left open and lets them go, so the next test starts with none.
inline void CloseSurfingWindows()
{
    for (TfrmSerfing* window : {frmSerfing, frmAutoSerfing})
        if (window)
            window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What surfing windows work with while it lives: the service emulator as the program's service, global
// records of their own, the demo account signed in and error boxes recorded. When it ends it closes the
// surfing windows left open and points the program back at its compiled addresses.
class TSurfingSession
{
public:
    explicit TSurfingSession(const QStringList& emulatorArguments = {}) : Emulator(emulatorArguments)
    {
        if (Emulator.IsRunning())
            Emulator.UseInBuildConfig();
        Account.info.Login = QStringLiteral("demo");
        Account.Pass = MD5Hex(ToAnsi(u"demo"));
    }
    ~TSurfingSession()
    {
        CloseSurfingWindows();
        BuildConfig::ResetBuildValuesForTest();
    }
    TSurfingSession(const TSurfingSession&) = delete;
    TSurfingSession& operator=(const TSurfingSession&) = delete;

    TGlobalRecordsFixture Records;
    ErrorBoxRecorder Errors;
    TEmulatorProcess Emulator;
};
