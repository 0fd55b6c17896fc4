#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

// Where a large top-level window goes and how it stays there: opened maximized on the screen the user
// works on, restored to a size that fits that screen's free area with the frame around it, centred.
// Window managers report frames late and move windows by their own rules; this object watches the
// window's events and corrects what they leave behind. The window owns it; it only reads and places.
class TWindowPlacement : public QObject
{
public:
    // `designClientSize` is the client size the window was designed for: the normal geometry is at
    // least that, where the screen allows.
    TWindowPlacement(QWidget* window, QSize designClientSize);

    // Sizes and centres the normal geometry on the screen under the pointer, then asks for maximized.
    void PlaceOnScreen();

    // Where the window goes when it is not maximized: client size at least `minimum` and `design`, but
    // never more than fits `area` with the frame around it; the frame centred in `area`. All in
    // device-independent pixels; at a scale other than 1 the size leaves a pixel more on every side for
    // Qt's rounding of the frame. Returns the frame's top-left and the client size.
    static QRect NormalPlacement(const QRect& area, QSize minimum, QSize design, QMargins frame,
                                 qreal devicePixelRatio = 1.0);
    // Whether a window with these flags and frame margins is one the window manager frames, so its
    // margins tell the frame this window will get; `screen` bounds what a frame can be.
    static bool IsWindowManagerFrame(Qt::WindowFlags flags, const QMargins& margins, const QSize& screen);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Asks the window manager to maximize the window, once, when it is first activated.
    void EnsureMaximized();
    // Gives a native window made anew the maximized state the widget still has.
    void KeepMaximizedOnNewNativeWindow();
    // Centres the restored window, frame included, in the free area of its screen, then checks the place
    // again as the window manager settles it (the frame it reports during the restore may be stale).
    void CentreRestored();
    bool PlaceRestored(); // with FFrame; false when already there or no longer restored
    void WidenFrame();
    void QueueCentringCheck();
    void CorrectCentring();

    QWidget* const FWindow;
    const QSize FDesign;
    bool FMaximizePending = true;
    QMargins FFrame; // the widest frame the window manager has drawn around the program's windows
    static constexpr int kCentreCorrections = 3; // a bound, so a window manager that insists is not fought
    int FCentreCorrections = 0;
    bool FCentreCheckQueued = false;
};
