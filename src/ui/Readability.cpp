#include "Readability.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <cmath>

namespace {

class TThemeFollower : public QObject
{
public:
    TThemeFollower(QWidget* widget, std::function<void()> apply) : QObject(widget), FApply(std::move(apply)) {}

protected:
    // The theme reaches a widget as a change of its own palette, once its window has taken the new one;
    // the colours are chosen again right then, before anything is painted. Choosing them sets at most
    // the same colours again, which raises no further change.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange && !FApplying) {
            FApplying = true;
            FApply();
            FApplying = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FApply;
    bool FApplying = false;
};

double LinearChannel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double RelativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * LinearChannel(rgb.redF()) + 0.7152 * LinearChannel(rgb.greenF()) +
           0.0722 * LinearChannel(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void UseDesignTextColor(QWidget* panel, const QColor& text)
{
    QPalette palette = panel->palette();
    palette.setColor(QPalette::WindowText, text);
    panel->setPalette(palette);
}

QColor ReadableTextColor(const QColor& designed, const QColor& background)
{
    if (ContrastRatio(designed, background) >= kMinTextContrast)
        return designed;
    // Towards white on a dark background, towards black on a light one.
    const bool lighten = ContrastRatio(Qt::white, background) > ContrastRatio(Qt::black, background);
    const QColor hsl = designed.toHsl();
    QColor best = designed;
    for (int step = 1; step <= 20; ++step) {
        const double shift = step / 20.0;
        const double lightness =
            lighten ? hsl.lightnessF() + (1.0 - hsl.lightnessF()) * shift : hsl.lightnessF() * (1.0 - shift);
        best = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness).toRgb();
        if (ContrastRatio(best, background) >= kMinTextContrast)
            break;
    }
    return best;
}

void ShrinkFontToFit(QLabel* label, const QFont& designed, int smallestPixelSize)
{
    const int available = label->contentsRect().width() - 2 * label->margin();
    auto fits = [&](const QFont& font) { return QFontMetrics(font).horizontalAdvance(label->text()) <= available; };
    QFont font = designed;
    for (int size = QFontInfo(designed).pixelSize() - 1; !fits(font) && size >= smallestPixelSize; --size)
        font.setPixelSize(size);
    label->setFont(font);
}

void FollowThemeChanges(QWidget* widget, std::function<void()> apply)
{
    apply();
    widget->installEventFilter(new TThemeFollower(widget, std::move(apply)));
}
