/*
 * Builds the fixed-pixel parts that the login and settings dialogs share. Each Create helper makes
 * new child widgets of the given parent, which owns them through Qt's parent-child tree, places
 * them in absolute design pixels and returns them. CreateHeading builds on CreateTopPanel, which
 * adds a bevel line from CreateBevelLine, while CreateLabeledEdit widens its caption through
 * GrowToText. TLinkLabel recolours itself against its parent's background on theme changes and
 * underlines while hovered. TUpDown keeps an integer position within a range and mirrors it into a
 * line edit; it steps from its two buttons and from the edit's arrow keys.
 */
#include "DialogKit.h"

#include "ui/DesignLook.h"
#include "ui/Readability.h"

#include <QEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

QFont DialogFont()
{
    return DesignFont(8);
}

Qt::WindowFlags DialogWindowFlags()
{
    // CustomizeWindowHint limits the title bar to the listed buttons, so there is no maximise box,
    // and the fixed-size hint keeps the border from resizing.
    return Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
}

void CenterOnScreen(QWidget* window)
{
    // Falls back to the primary screen when the window has none; with no screen at all the window
    // stays where it is. frameGeometry includes the title bar, so the whole frame is centred.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

QWidget* CreateTopPanel(QWidget* parent, int width, int height)
{
    auto* panel = new QFrame(parent);
    panel->setGeometry(0, 0, width, height);
    // Without auto-fill the palette's white Window colour would not be painted behind the panel.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    UseDesignTextColor(panel);
    // The line takes the bottom two pixels of the panel, e.g. rows 38–39 for a height of 40.
    CreateBevelLine(panel, QRect(0, height - 2, width, 2));
    return panel;
}

TDialogHeading CreateHeading(QWidget* parent, int height, const QPixmap& picture, const QString& title,
                             const QString& subtitle)
{
    TDialogHeading heading;
    // The panel takes the parent's width at the moment of the call.
    heading.Panel = CreateTopPanel(parent, parent->width(), height);
    heading.Picture = new QLabel(heading.Panel);
    heading.Picture->setGeometry(10, 8, 24, 24);
    heading.Picture->setPixmap(picture);
    heading.Title = new QLabel(title, heading.Panel);
    QFont bold = parent->font();
    bold.setBold(true);
    heading.Title->setFont(bold);
    // The text starts at x=42, to the right of the 24-pixel picture at x=10. The title sits at y=7
    // and the subtitle at y=21, and adjustSize fits each label to its text.
    heading.Title->move(42, 7);
    heading.Title->adjustSize();
    heading.Subtitle = new QLabel(subtitle, heading.Panel);
    heading.Subtitle->move(42, 21);
    heading.Subtitle->adjustSize();
    return heading;
}

QLineEdit* CreateLabeledEdit(QWidget* parent, const QString& caption, const QRect& editGeometry, QLabel** captionLabel)
{
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(editGeometry);
    auto* label = new QLabel(caption, parent);
    // The caption is 13 pixels high, as wide as the edit, and may then grow to its text. Making it
    // the edit's buddy lets its mnemonic move focus to the edit.
    label->setGeometry(editGeometry.x(), editGeometry.y() - 16, editGeometry.width(), 13);
    GrowToText(label);
    label->setBuddy(edit);
    if (captionLabel)
        *captionLabel = label;
    return edit;
}

void GrowToText(QWidget* widget, int maxWidth)
{
    // Width example: at 100 wide with a hint of 130 and maxWidth 120, the width becomes 120; with
    // a hint of 80 it stays 100. Height only ever grows to the hint.
    const QSize needed = widget->sizeHint();
    widget->resize(std::max(widget->width(), std::min(needed.width(), maxWidth)),
                   std::max(widget->height(), needed.height()));
}

QWidget* CreateBevelLine(QWidget* parent, const QRect& geometry)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(geometry);
    return line;
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : TActivatableLabel(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    FollowThemeChanges(this, [this] { ApplyTextColor(); });
    connect(this, &TActivatableLabel::activated, this, &TLinkLabel::clicked);
}

// The link stands on the dialog's own background, which follows the theme.
void TLinkLabel::ApplyTextColor()
{
    const QColor navy(0, 0, 128);
    // The text colour is chosen against the parent's background, or the label's own when it has no
    // parent, so the navy can be adjusted to stay readable.
    const QWidget* ground = parentWidget() ? parentWidget() : this;
    // Only the text role is set, so every other role keeps following the theme.
    QPalette pal;
    pal.setColor(QPalette::WindowText, ReadableTextColor(navy, ground->palette().color(ground->backgroundRole())));
    setPalette(pal);
}

void TLinkLabel::SetUnderline(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void TLinkLabel::enterEvent(QEnterEvent* event)
{
    SetUnderline(true);
    TActivatableLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event)
{
    SetUnderline(false);
    TActivatableLabel::leaveEvent(event);
}

TUpDown::TUpDown(QLineEdit* associate, QWidget* parent)
    : QWidget(parent), FAssociate(associate), FUp(new QToolButton(this)), FDown(new QToolButton(this))
{
    FUp->setArrowType(Qt::UpArrow);
    FDown->setArrowType(Qt::DownArrow);
    FUp->setAccessibleName(QStringLiteral("Больше"));
    FDown->setAccessibleName(QStringLiteral("Меньше"));
    // The buttons never take focus, so typing stays in the edit. Auto-repeat makes a held button
    // keep stepping.
    for (QToolButton* b : {FUp, FDown}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setIconSize(QSize(7, 7));
    }
    connect(FUp, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(FDown, &QToolButton::clicked, this, [this] { Step(-1); });
    FAssociate->installEventFilter(this); // arrow keys in the edit step too
}

void TUpDown::SetRange(int min, int max)
{
    FMin = min;
    FMax = max;
    // An existing position is clamped into the new range without touching the edit's text. For
    // example, position 0 after SetRange(5, 60) becomes 5.
    FPosition = qBound(FMin, FPosition, FMax);
}

int TUpDown::Position()
{
    bool ok = false;
    // Text that is not a number, or is out of range, leaves the stored position as it was. For
    // example, with a range of 1–60, "75" returns the last valid value.
    const int value = FAssociate->text().trimmed().toInt(&ok);
    if (ok && value >= FMin && value <= FMax)
        FPosition = value;
    return FPosition;
}

void TUpDown::SetPosition(int value)
{
    FPosition = qBound(FMin, value, FMax);
    FAssociate->setText(QString::number(FPosition));
}

void TUpDown::Step(int delta)
{
    if (!isEnabled())
        return;
    // The step starts from the edit's text when that text is valid. SetPosition clamps the result,
    // so Step(+1) at the maximum stays at the maximum. A disabled control ignores both the buttons
    // and the arrow keys.
    SetPosition(Position() + delta);
}

void TUpDown::resizeEvent(QResizeEvent* event)
{
    // With an odd height the lower button gets the extra pixel, e.g. a height of 21 gives the up
    // button 10 and the down button 11.
    const int half = height() / 2;
    FUp->setGeometry(0, 0, width(), half);
    FDown->setGeometry(0, half, width(), height() - half);
    QWidget::resizeEvent(event);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FAssociate && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? +1 : -1);
            // Returning true consumes the key, so the edit does not also act on it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
