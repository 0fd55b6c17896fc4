#include "ChartScale.h"

#include <algorithm>
#include <cmath>

namespace {

// The round step (1, 2 or 5 times a power of ten) nearest above `rough`.
double RoundStep(double rough)
{
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= rough * (1 - 1e-9))
            return m * power;
    return 10 * power;
}

int DecimalsOf(double step)
{
    // The places that tell two neighbouring ticks apart, at most the hundred-thousandths money has.
    for (int places = 0; places < 5; ++places) {
        const double scaled = step * std::pow(10.0, places);
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled)
            return places;
    }
    return 5;
}

} // namespace

TAxisScale NiceScale(double low, double high, bool whole, bool fromZero)
{
    if (!std::isfinite(low) || !std::isfinite(high) || low > high)
        low = high = 0;
    const bool nonNegative = low >= -1e-12;
    if (high - low < 1e-9) {
        // A flat series: a little room either side of its value, so the ticks differ.
        const double room = std::max(std::abs(high) * 0.05, whole ? 1.0 : 0.01);
        low -= room;
        high += room;
    }
    if (fromZero && nonNegative)
        low = std::max(0.0, low);
    constexpr int kAboutTicks = 5;
    double step = RoundStep((high - low) / (kAboutTicks - 1));
    if (whole)
        step = std::max(1.0, std::round(step));
    TAxisScale s;
    s.Step = step;
    s.Min = std::floor(low / step + 1e-9) * step;
    s.Max = std::ceil(high / step - 1e-9) * step;
    if (s.Max <= s.Min)
        s.Max = s.Min + step;
    s.Ticks = int(std::lround((s.Max - s.Min) / step)) + 1;
    s.Decimals = whole ? 0 : DecimalsOf(step);
    return s;
}

QStringList ScaleLabels(const TAxisScale& scale, QChar separator)
{
    QStringList labels;
    for (int i = 0; i < scale.Ticks; ++i) {
        double value = scale.Min + i * scale.Step;
        if (std::abs(value) < scale.Step * 1e-9)
            value = 0;
        labels << QString::number(value, 'f', scale.Decimals).replace(u'.', separator);
    }
    return labels;
}

int BarLabelStep(int bars, double plotWidth, double labelWidth)
{
    if (bars <= 1 || plotWidth <= 0)
        return 1;
    const double slot = plotWidth / bars;
    // A gap of about a third of a label between two labels.
    return std::max(1, int(std::ceil(labelWidth * 1.3 / slot)));
}

QRect PlaceInWorkArea(QSize wanted, QSize minimum, QMargins frame, QRect workArea)
{
    const QSize room = workArea.size().shrunkBy(frame);
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(workArea.center());
    // A window larger than the work area still shows its title bar.
    outer.moveLeft(std::max(workArea.left(), std::min(outer.left(), workArea.right() - outer.width() + 1)));
    outer.moveTop(std::max(workArea.top(), std::min(outer.top(), workArea.bottom() - outer.height() + 1)));
    return outer.marginsRemoved(frame);
}
