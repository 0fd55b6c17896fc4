#pragma once

#include "uTypes.h"

#include <QStringView>

// Conversions of the texts found in service replies.

// Signed 32-bit integer: leading blanks, an optional sign, decimal digits, or hexadecimal digits after
// "$", "x" or "0x" (up to the full 32-bit pattern, so "$FFFFFFFF" is -1). False for anything else.
bool TryReplyInteger(QStringView text, Integer& value);
// As above; anything that is not such an integer, empty text included, reads as 0.
Integer ReplyInteger(QStringView text);
// Cardinal fields take the 32-bit pattern of the integer, and also a decimal value from 2147483648 to
// 4294967295 as it is (the service counts ids past the signed range); anything else reads as 0.
Cardinal ReplyCardinal(QStringView text);
// Decimal number with '.' and an optional exponent, blanks allowed around it; anything else reads as 0.
double ReplyNumber(QStringView text);
// Seconds since 1 January 1970 as a day count, no time-zone shift.
TDateTime ReplySeconds(QStringView text);
// A date in the user's short date format, optionally with a time; 1 January 100 otherwise.
TDateTime ReplyDate(QStringView text);
