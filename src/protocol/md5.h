#pragma once

#include <QByteArray>
#include <QString>

// The 32 lowercase hexadecimal digits of the MD5 digest of `bytes` (callers pass ANSI bytes).
QString MD5Hex(QByteArrayView bytes);
