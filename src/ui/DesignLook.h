#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

// The program's own look, the same in every window: the design face, the light blue of its panels and
// their bevelled edge, and the text colours the design fixes.

// The light blue of the main window's panels and the surfing window's top panel.
inline const QColor kPanelColor(0xB6, 0xEE, 0xFF);

// The design face, Tahoma, where it is installed; elsewhere the nearest sans face of about its width,
// so the designed label widths hold. `DesignFont` sizes in points, `DesignPixelFont` in pixels.
QFont DesignFont(int pointSize, bool bold = false);
QFont DesignPixelFont(int pixelSize, bool bold = false);

// Gives a label or button a text colour of its own, whatever the theme's.
void SetTextColor(QWidget* widget, const QColor& color);

// A flat coloured panel with a lowered line along one edge: a shadow line with a light line on its
// outer side.
class TBevelPanel : public QWidget
{
public:
    enum class TEdge
    {
        Top,
        Bottom
    };
    TBevelPanel(QWidget* parent, const QColor& color, TEdge bevelEdge);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FColor;
    TEdge FEdge;
};
