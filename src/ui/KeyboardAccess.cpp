/*
 * Adds keyboard and hover behaviour to buttons and labels. PressOnEnter and RaiseOnHoverOrFocus
 * each install a filter object whose parent is the button, so the filter is deleted with it.
 * TActivatableLabel emits activated on a left click released inside it, or on Return, Enter or
 * Space, and draws a dotted focus frame over its own text.
 */
#include "KeyboardAccess.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {

bool IsEnterKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool HasCommandModifier(const QKeyEvent* event)
{
    // Shift is not a command modifier, so Shift+Return still counts as plain Return.
    return (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

class TEnterPresses : public QObject
{
public:
    explicit TEnterPresses(QAbstractButton* button) : QObject(button), FButton(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != FButton || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!IsEnterKey(key) || HasCommandModifier(key))
            return QObject::eventFilter(watched, event);
        // Auto-repeat is skipped so holding the key clicks once, and a disabled button still has
        // the key swallowed, since true is returned below.
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && FButton->isEnabled())
            FButton->animateClick();
        // The release is kept from the button as well: platform themes that list Return among their
        // button press keys (GTK's) make the button click on it while it is still drawn down by the
        // press above, and the click would then come twice.
        return true;
    }

private:
    QAbstractButton* FButton;
};

class TRaiseOnHoverOrFocus : public QObject
{
public:
    explicit TRaiseOnHoverOrFocus(QPushButton* button) : QObject(button), FButton(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FButton) {
            switch (event->type()) {
            case QEvent::Enter:
                FHovered = true;
                break;
            case QEvent::Leave:
            // Hide clears the hover as well, so a button shown again starts flat until the pointer
            // enters it.
            case QEvent::Hide:
                FHovered = false;
                break;
            case QEvent::FocusIn:
            // Focus changes only lead to the flatness being worked out again from hasFocus below.
            case QEvent::FocusOut:
                break;
            default:
                return QObject::eventFilter(watched, event);
            }
            // Raised while hovered or focused, flat otherwise.
            FButton->setFlat(!FHovered && !FButton->hasFocus());
        }
        // The event is never consumed, so the button still handles every event it gets.
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton* FButton;
    bool FHovered = false;
};

} // namespace

bool IsActivationKey(const QKeyEvent* event)
{
    // Auto-repeat is excluded so a held key activates only once.
    return (IsEnterKey(event) || event->key() == Qt::Key_Space) && !HasCommandModifier(event) && !event->isAutoRepeat();
}

void DrawFocusFrame(const QWidget* widget, QPainter& painter, const QRect& rect)
{
    if (!widget->hasFocus())
        return;
    painter.save();
    painter.setPen(QPen(widget->palette().color(widget->foregroundRole()), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one so the 1-pixel outline stays inside: a 100×20 rect draws 99×19, covering
    // pixels 0–99 by 0–19.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

void PressOnEnter(QAbstractButton* button)
{
    button->installEventFilter(new TEnterPresses(button));
}

void RaiseOnHoverOrFocus(QPushButton* button)
{
    button->installEventFilter(new TRaiseOnHoverOrFocus(button));
}

TActivatableLabel::TActivatableLabel(QWidget* parent) : QLabel(parent)
{}

void TActivatableLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    // Only a left press arms the click the release then checks.
    if (event->button() == Qt::LeftButton)
        FPressed = true;
}

// A click is a left press and release on the label.
void TActivatableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !FPressed)
        return;
    // Disarmed before the position test, so a release outside the label also cancels the click.
    FPressed = false;
    if (rect().contains(event->position().toPoint()))
        Q_EMIT activated();
}

void TActivatableLabel::keyPressEvent(QKeyEvent* event)
{
    if (IsActivationKey(event)) {
        // Accepted so the key does not go on to the parent.
        event->accept();
        Q_EMIT activated();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TActivatableLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    // Drawn after the label's own painting so the frame lies on top of the text.
    DrawFocusFrame(this, painter, rect());
}
