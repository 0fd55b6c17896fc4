#include "DesignLook.h"

#include <QPainter>
#include <QPalette>

namespace {

QFont DesignFace(bool bold)
{
    QFont font;
    // Liberation Sans has Arial's widths, the closest to Tahoma's; DejaVu Sans Condensed is the nearest
    // on systems with DejaVu alone.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}

} // namespace

QFont DesignFont(int pointSize, bool bold)
{
    QFont font = DesignFace(bold);
    font.setPointSize(pointSize);
    return font;
}

QFont DesignPixelFont(int pixelSize, bool bold)
{
    QFont font = DesignFace(bold);
    font.setPixelSize(pixelSize);
    return font;
}

void SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

TBevelPanel::TBevelPanel(QWidget* parent, const QColor& color, TEdge bevelEdge)
    : QWidget(parent), FColor(color), FEdge(bevelEdge)
{}

void TBevelPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), FColor);
    // The panel's colour is fixed, so are its edge's: the theme's shades are meant for its own colours.
    const int shadowY = FEdge == TEdge::Bottom ? height() - 2 : 0;
    const int lightY = FEdge == TEdge::Bottom ? height() - 1 : 1;
    painter.setPen(FColor.darker(135));
    painter.drawLine(0, shadowY, width(), shadowY);
    painter.setPen(Qt::white);
    painter.drawLine(0, lightY, width(), lightY);
}
