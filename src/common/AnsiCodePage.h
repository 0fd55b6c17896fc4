#pragma once

#include <QByteArray>
#include <QString>

// The single-byte code page of the service (Windows-1251). Used for digests, tokens,
// percent-encoding, the settings file and fetched pages.
QByteArray ToAnsi(QStringView text);         // a character the code page lacks becomes '?'
QString FromAnsi(QByteArrayView bytes);      // every byte maps to one character
QByteArray AnsiToUtf8(QByteArrayView bytes); // FromAnsi(bytes).toUtf8() in one pass
