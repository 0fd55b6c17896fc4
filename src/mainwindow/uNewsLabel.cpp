#include "uNewsLabel.h"

#include "ui/KeyboardAccess.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

const QColor kLinkColor(0x24, 0x9E, 0xDD);
constexpr int kGap = 5; // pixels between the title and the link

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

} // namespace

TNewsLabel::TNewsLabel(QWidget* parent) : QWidget(parent), FMoreText(QStringLiteral("подробнее>>>"))
{
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(FMoreText);
}

void TNewsLabel::SetTitle(const QString& text)
{
    FTitle = text;
    FLayoutValid = false;
    setAccessibleDescription(text);
    update();
}

TTextRect TNewsLabel::TitleRect()
{
    EnsureLayout();
    return FTitleRect;
}

TTextRect TNewsLabel::MoreRect()
{
    EnsureLayout();
    return FMoreRect;
}

// Both pieces are measured as one line whose box is as tall as the font's line; the title gives way
// to the link when the control is too narrow for both. Widths are measured with the fractional metrics
// the drawing uses and rounded up, so a title that was given its whole width is drawn whole.
void TNewsLabel::CalcLayout()
{
    const QFontMetricsF metrics(font());
    const int lineHeight = QFontMetrics(font()).height();
    const int moreWidth = int(std::ceil(metrics.horizontalAdvance(FMoreText)));
    const int titleWidth = int(std::ceil(metrics.horizontalAdvance(FTitle)));

    FMoreRect = {0, 0, moreWidth, lineHeight};
    FTitleRect = {0, 0, titleWidth, lineHeight};
    FShownTitle = FTitle;
    if (width() < moreWidth + titleWidth + kGap) {
        FTitleRect.Right = width() - moreWidth - kGap;
        FShownTitle =
            FTitleRect.Width() > 0 ? metrics.elidedText(FTitle, Qt::ElideRight, FTitleRect.Width()) : QString();
    }
    FMoreRect.Left += FTitleRect.Right + kGap;
    FMoreRect.Right += FTitleRect.Right + kGap;
    FLayoutValid = true;
    FLayoutWidth = width();
}

// A hidden control gets its resize event only when shown; its width is checked here as well.
void TNewsLabel::EnsureLayout()
{
    if (!FLayoutValid || FLayoutWidth != width())
        CalcLayout();
}

void TNewsLabel::paintEvent(QPaintEvent*)
{
    EnsureLayout();
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    if (FTitleRect.Width() > 0) {
        const QRect box(FTitleRect.Left, FTitleRect.Top, FTitleRect.Width(), FTitleRect.Bottom - FTitleRect.Top);
        painter.drawText(box, kTextFlags, FShownTitle);
    }
    QFont linkFont = font();
    linkFont.setUnderline(true);
    painter.setFont(linkFont);
    painter.setPen(kLinkColor);
    const QRect moreBox(FMoreRect.Left, FMoreRect.Top, FMoreRect.Width(), FMoreRect.Bottom - FMoreRect.Top);
    painter.drawText(moreBox, kTextFlags, FMoreText);
    DrawFocusFrame(this, painter, moreBox.adjusted(-1, 0, 1, 0).intersected(rect()));
}

void TNewsLabel::keyPressEvent(QKeyEvent* event)
{
    if (IsActivationKey(event)) {
        event->accept();
        if (FOnMoreClick)
            FOnMoreClick(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TNewsLabel::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    EnsureLayout();
    if (FMoreRect.Contains(event->position().toPoint()))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void TNewsLabel::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        FPressed = true;
}

// A click is a left press and release on the control; only one that ends on the link counts.
void TNewsLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !FPressed)
        return;
    FPressed = false;
    const QPoint pos = event->position().toPoint();
    if (rect().contains(pos))
        MoreClickAt(pos);
}

void TNewsLabel::MoreClickAt(const QPoint& pos)
{
    EnsureLayout();
    if (FMoreRect.Contains(pos) && FOnMoreClick)
        FOnMoreClick(this);
}

void TNewsLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FLayoutValid = false;
}

void TNewsLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FLayoutValid = false;
}
