/*
 * Lets the page's window take key events from X only after a mouse press in it. The gate filters
 * its window's events: a press turns key selection on through XCB, and Release turns it off. Only
 * the key bits of this client's event mask change, and without an X11 connection nothing changes.
 */
#include "KeyboardGate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <memory>

namespace {

constexpr quint32 kKeyEvents = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;

xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Our own selection of events on `window`, with the key events in it or not. Events nobody selects
// go on to the window's parent, the program's.
void SelectKeys(xcb_connection_t* connection, xcb_window_t window, bool keys)
{
    const auto cookie = xcb_get_window_attributes(connection, window);
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return;
    // Every other event this client selected is kept; only the press and release bits change.
    const quint32 mask = keys ? (reply->your_event_mask | kKeyEvents) : (reply->your_event_mask & ~kKeyEvents);
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

} // namespace

TKeyboardGate::TKeyboardGate(QWindow* window) : QObject(window), FWindow(window)
{
    window->installEventFilter(this);
    // FTakesKeys starts true, so this call reaches X and drops the key events Qt selected.
    SetTakesKeys(false);
}

bool TKeyboardGate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FWindow && event->type() == QEvent::MouseButtonPress)
        SetTakesKeys(true);
    return QObject::eventFilter(watched, event);
}

void TKeyboardGate::SetTakesKeys(bool takes)
{
    if (takes == FTakesKeys)
        return;
    xcb_connection_t* connection = Connection();
    if (!connection)
        return;
    // Recorded only once a connection exists, so a later call tries again.
    FTakesKeys = takes;
    SelectKeys(connection, xcb_window_t(FWindow->winId()), takes);
}
