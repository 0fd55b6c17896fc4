#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// The numbers a chart's axes are drawn with, worked out apart from the chart so they can be checked.

// A value axis: from Min to Max in Ticks - 1 steps of Step, each label with Decimals places.
struct TAxisScale
{
    double Min = 0;
    double Max = 1;
    double Step = 1;
    int Ticks = 2;
    int Decimals = 0;
};

// A round scale that holds low..high. Every tick gets a label of its own: a flat series (low == high)
// is given room around its value, and the places follow the step. `whole`: counts, never a fraction.
// `fromZero`: a value that never went below nothing keeps its axis from zero up.
TAxisScale NiceScale(double low, double high, bool whole, bool fromZero);
// The tick labels as the chart writes them, with `separator` for the decimal point.
QStringList ScaleLabels(const TAxisScale& scale, QChar separator);

// Which of `bars` bars carry a date under them: every step-th, counted back from the last (today),
// so that labels `labelWidth` pixels wide stand apart on a plot `plotWidth` pixels wide.
int BarLabelStep(int bars, double plotWidth, double labelWidth);

// Where a window opens: its client rectangle, `wanted` in size but never larger than what the work
// area leaves for it inside its frame (nor smaller than `minimum`), its frame centred on the work area
// and kept inside it.
QRect PlaceInWorkArea(QSize wanted, QSize minimum, QMargins frame, QRect workArea);
