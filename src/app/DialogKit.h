#pragma once

#include "ui/KeyboardAccess.h"

#include <QFont>
#include <QLabel>
#include <QRect>
#include <QWidget>

class QLineEdit;
class QToolButton;

// Building blocks shared by the login and settings dialogs, which are laid out in absolute pixels at
// their design size.

// The design face at 8 pt.
QFont DialogFont();

// Window flags of both dialogs: fixed border, title with system menu, minimize and close boxes.
Qt::WindowFlags DialogWindowFlags();

// Puts `window` in the middle of the screen it is on.
void CenterOnScreen(QWidget* window);

// The white strip across the top of a dialog, `height` high, with a sunken line along its bottom edge.
QWidget* CreateTopPanel(QWidget* parent, int width, int height);

// The heading of a dialog on its top panel: a 24-pixel picture and two lines, the first bold.
struct TDialogHeading
{
    QWidget* Panel = nullptr;
    QLabel* Picture = nullptr;
    QLabel* Title = nullptr;
    QLabel* Subtitle = nullptr;
};
TDialogHeading CreateHeading(QWidget* parent, int height, const QPixmap& picture, const QString& title,
                             const QString& subtitle);

// An edit with its caption 16 pixels above it; returns the edit.
QLineEdit* CreateLabeledEdit(QWidget* parent, const QString& caption, const QRect& editGeometry,
                             QLabel** captionLabel = nullptr);

// A label or check box laid out at a fixed design size grows to its text (up to `maxWidth`) where the
// face in use is wider than the designed one, so the text is not cut; it never shrinks below the design
// size.
void GrowToText(QWidget* widget, int maxWidth = QWIDGETSIZE_MAX);

// A sunken horizontal separator line.
QWidget* CreateBevelLine(QWidget* parent, const QRect& geometry);

// A navy link text with a hand cursor, underlined while the mouse is over it; Tab reaches it and
// Enter or Space opens it. On a dark theme the navy is lightened just enough to be read.
class TLinkLabel : public TActivatableLabel
{
    Q_OBJECT

public:
    explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetUnderline(bool on);
    void ApplyTextColor();
};

// Up and down arrows bound to a digits-only edit, like a classic up-down control: the position stays
// within [min, max]; the edit's text becomes the position only when it is a whole number in range.
class TUpDown : public QWidget
{
    Q_OBJECT

public:
    TUpDown(QLineEdit* associate, QWidget* parent);

    void SetRange(int min, int max);
    int Min() const { return FMin; }
    int Max() const { return FMax; }

    // Takes the edit's text as the new position when it is valid, then returns the position.
    int Position();
    // Stores `value` clamped to the range and shows it in the edit.
    void SetPosition(int value);
    // One step up (+1) or down (-1) from the current position, stopping at the ends of the range.
    void Step(int delta);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* FAssociate;
    QToolButton* FUp;
    QToolButton* FDown;
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
};
