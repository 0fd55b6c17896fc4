#pragma once

#include <QString>

// General number format with 15 significant digits: no trailing zeros, no decimal point for
// whole values, exponent form ("1E-6", "1E16") only below 0.00001 or beyond 15 integer digits.
// Uses the process-wide decimal separator in effect at the time of the call.
QString FloatToText(double value);
