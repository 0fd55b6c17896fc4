#pragma once

#include <QColor>
#include <QFont>

#include <functional>

class QWidget;

// Relative luminance of an sRGB colour as the web accessibility guidelines define it: 0 black, 1 white.
double RelativeLuminance(const QColor& color);

// Contrast ratio of two colours by the same guidelines, from 1 (none) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// The least contrast ordinary text needs to be read comfortably.
inline constexpr double kMinTextContrast = 4.5;

// For a panel whose background the design fixes (white, light blue): its text takes the design's
// colour instead of the theme's, which may be meant for a dark background. Labels with colours of
// their own keep them.
void UseDesignTextColor(QWidget* panel, const QColor& text = QColor(Qt::black));

// `designed` when it reads against `background`; otherwise the same hue made lighter or darker,
// whichever way reads better, just far enough to reach the minimum contrast where possible.
QColor ReadableTextColor(const QColor& designed, const QColor& background);

class QLabel;

// For a one-line label whose size the design fixes (a date on its badge, a link in a narrow panel):
// the label's face gets smaller, a pixel at a time down to `smallestPixelSize`, until its text fits,
// rather than run out of its box where only a wider face than the designed one is installed.
void ShrinkFontToFit(QLabel* label, const QFont& designed, int smallestPixelSize);

// Runs `apply` now, and again each time the desktop's theme (the application's palette) changes, once
// every widget has taken the new palette: for colours chosen against the theme's.
void FollowThemeChanges(QWidget* widget, std::function<void()> apply);
