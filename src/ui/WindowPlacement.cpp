#include "WindowPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

TWindowPlacement::TWindowPlacement(QWidget* window, QSize designClientSize)
    : QObject(window), FWindow(window), FDesign(designClientSize)
{
    FWindow->installEventFilter(this);
}

QRect TWindowPlacement::NormalPlacement(const QRect& area, QSize minimum, QSize design, QMargins frame,
                                        qreal devicePixelRatio)
{
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Qt gives the frame in device-independent pixels, each edge rounded: at scale 2 a border of one device
    // pixel may come out as none, and positions are off by a device pixel either way. The size leaves one
    // more pixel on every side, so the real frame stays inside; the centring uses the frame as given.
    const QSize rounding = qFuzzyCompare(devicePixelRatio, 1.0) ? QSize(0, 0) : QSize(2, 2);
    const QSize room = (area.size() - frameExtra - rounding).expandedTo(QSize(1, 1));
    const QSize client = minimum.expandedTo(design).boundedTo(room);
    const QSize outer = client + frameExtra;
    const QPoint topLeft(area.x() + (area.width() - outer.width()) / 2,
                         area.y() + (area.height() - outer.height()) / 2);
    return QRect(topLeft, client);
}

bool TWindowPlacement::IsWindowManagerFrame(Qt::WindowFlags flags, const QMargins& margins, const QSize& screen)
{
    // Qt's frame margins are where a window lies inside the top-level window holding it. For a window
    // the window manager does not frame, that holder is someone else's: the tray icon sits in a panel's
    // tray (IceWM's taskbar spans the screen, so its "frame" was over a thousand pixels wide and left a
    // restored window 24 pixels of room).
    const auto type = Qt::WindowType(flags.toInt() & Qt::WindowType_Mask);
    if ((type != Qt::Window && type != Qt::Dialog) || (flags & Qt::FramelessWindowHint) ||
        (flags & Qt::BypassWindowManagerHint) || margins.isNull())
        return false;
    // Borders and title bars are a small part of the screen; anything larger is no frame.
    const int side = std::max(1, std::min(screen.width(), screen.height()) / 8);
    return std::max({margins.left(), margins.top(), margins.right(), margins.bottom()}) <= side &&
           std::min({margins.left(), margins.top(), margins.right(), margins.bottom()}) >= 0;
}

void TWindowPlacement::PlaceOnScreen()
{
    // The screen the user is working on: where the pointer is (the click that opened the window).
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Other windows of the program are already framed by the window manager; this one will get the
    // same frame, so its outer size is known before it is shown.
    const QSize size = screen->size();
    QMargins frame;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != FWindow && other->isVisible() && other->windowHandle() &&
            IsWindowManagerFrame(other->windowFlags(), other->windowHandle()->frameMargins(), size)) {
            frame = other->windowHandle()->frameMargins();
            break;
        }
    }
    // At least three quarters of the screen, yet never so large that the un-maximized window would
    // stick out of the free area.
    const QRect area = screen->availableGeometry();
    const QSize threeQuarters(size.width() - size.width() / 4, size.height() - size.height() / 4);
    FFrame = frame;
    const QRect placement = NormalPlacement(area, threeQuarters, FDesign, frame, screen->devicePixelRatio());
    // The window manager is told the whole of it: on a small screen the designed size, more than three
    // quarters of it, is the least the window can be restored to.
    FWindow->setMinimumSize(placement.size());
    FWindow->setWindowState(Qt::WindowNoState);
    if (FWindow->windowHandle())
        FWindow->windowHandle()->setScreen(screen);
    FWindow->resize(placement.size());
    // move() places the frame, not the client area, so the centring includes the title bar.
    FWindow->move(placement.topLeft());
    // Maximized from the first map: compositors that never activate a new window (Wayland without a
    // keyboard, focus-stealing prevention) only honour a state the window is mapped with. Asked for
    // after the geometry, since a resize or move quietly drops the state again, and so the geometry
    // above is what the window restores to.
    FWindow->setWindowState(Qt::WindowMaximized);
}

bool TWindowPlacement::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != FWindow)
        return false;
    switch (e->type()) {
    case QEvent::WinIdChange:
        KeepMaximizedOnNewNativeWindow();
        break;
    case QEvent::WindowActivate:
        // Asked again at the first activation, for window managers that drop the state the window was
        // mapped with.
        EnsureMaximized();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        QueueCentringCheck();
        break;
    case QEvent::WindowStateChange: {
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(e)->oldState();
        // Restored from maximized: where the window manager puts it is its own choice; the window
        // belongs centred, whole, in the free area.
        if (FWindow->isVisible() && (before & Qt::WindowMaximized) &&
            (FWindow->windowState() & ~Qt::WindowActive) == Qt::WindowNoState)
            QTimer::singleShot(0, this, &TWindowPlacement::CentreRestored);
        break;
    }
    default:
        break;
    }
    return false;
}

void TWindowPlacement::EnsureMaximized()
{
    if (!FMaximizePending || !FWindow->isVisible())
        return;
    FMaximizePending = false;
    FWindow->setWindowState((FWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void TWindowPlacement::KeepMaximizedOnNewNativeWindow()
{
    // Qt builds the native window anew when a child needs another kind of surface (a browser's widget
    // does). The new one starts without the old one's states, so the window system would map it at its
    // normal size while the widget still counts itself maximized.
    QWindow* window = FWindow->windowHandle();
    if (!window || !(FWindow->windowState() & Qt::WindowMaximized) || (window->windowStates() & Qt::WindowMaximized))
        return;
    window->setWindowStates(window->windowStates() | Qt::WindowMaximized);
}

void TWindowPlacement::CentreRestored()
{
    WidenFrame();
    FCentreCorrections = kCentreCorrections;
    PlaceRestored();
}

void TWindowPlacement::WidenFrame()
{
    // While the window manager restores the window, it may still report the maximized frame, which has
    // no side borders under some window managers; a window sized to it would stick out by those borders
    // once they are back. A frame is never taken narrower than one seen before on the program's windows.
    const QMargins current = FWindow->windowHandle() ? FWindow->windowHandle()->frameMargins() : QMargins();
    FFrame = QMargins(std::max(FFrame.left(), current.left()), std::max(FFrame.top(), current.top()),
                      std::max(FFrame.right(), current.right()), std::max(FFrame.bottom(), current.bottom()));
}

bool TWindowPlacement::PlaceRestored()
{
    QWindow* window = FWindow->windowHandle();
    QScreen* screen = FWindow->screen();
    if (!FWindow->isVisible() || (FWindow->windowState() & ~Qt::WindowActive) != Qt::WindowNoState || !window ||
        !screen)
        return false;
    const QSize minimum = FWindow->minimumSize();
    const QRect placement =
        NormalPlacement(screen->availableGeometry(), minimum, FDesign, FFrame, screen->devicePixelRatio());
    // The client area's own rectangle, set through the native window: Qt then asks the window manager to
    // put the client exactly there, instead of turning a frame position into one with the frame Qt read
    // last, which lags behind while the window manager redraws the frame of a restored window.
    const QRect client(placement.topLeft() + QPoint(FFrame.left(), FFrame.top()), placement.size());
    if (window->geometry() == client)
        return false;
    // A frame wider than first guessed leaves less room; the window manager would hold the window to the
    // least size it was told before.
    if (minimum.boundedTo(placement.size()) != minimum)
        FWindow->setMinimumSize(minimum.boundedTo(placement.size()));
    window->setGeometry(client);
    return true;
}

void TWindowPlacement::CorrectCentring()
{
    FCentreCheckQueued = false;
    if (FCentreCorrections <= 0)
        return;
    // The window manager has moved or sized the window since: the place it chose, and the frame it now
    // reports, may differ from the first guess.
    WidenFrame();
    if (PlaceRestored())
        --FCentreCorrections;
    else
        FCentreCorrections = 0; // where it belongs, or no longer restored: settled
}

void TWindowPlacement::QueueCentringCheck()
{
    if (FCentreCorrections <= 0 || FCentreCheckQueued)
        return;
    FCentreCheckQueued = true;
    QTimer::singleShot(0, this, &TWindowPlacement::CorrectCentring);
}
