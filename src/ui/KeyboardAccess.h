#pragma once

#include <QLabel>

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QPushButton;
class QRect;

// Enter, Return or Space without Ctrl, Alt or Meta, pressed (not repeated): what opens a focused link.
bool IsActivationKey(const QKeyEvent* event);

// A dotted frame in the widget's text colour around `rect`, drawn while the widget has the focus: the
// classic mark of a focused link, visible in any style and readable wherever the text is.
void DrawFocusFrame(const QWidget* widget, QPainter& painter, const QRect& rect);

// Enter or Return on the focused button presses it once, as Space does, under every platform theme.
// Buttons in our windows are not dialog defaults (Enter in an edit field must not press one), so most
// themes would otherwise ignore the key, and GTK's would press on Return only.
void PressOnEnter(QAbstractButton* button);

// A flat button that raises its frame while the mouse is over it or it has the focus.
void RaiseOnHoverOrFocus(QPushButton* button);

// A label that works as a link: a left click on it, or Enter or Space while it has the focus, emits
// activated(). It takes the focus only once a focus policy is given; then it shows a focus frame.
class TActivatableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TActivatableLabel(QWidget* parent = nullptr);

Q_SIGNALS:
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool FPressed = false;
};
