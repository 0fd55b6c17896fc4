#pragma once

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
