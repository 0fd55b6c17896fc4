#pragma once

#include <QImage>
#include <QString>

// The number picture of a serfing task: standard Base64 text of a JPEG file (white space skipped).
// Returns a null image when the text is not Base64 or the bytes are not a JPEG picture.
QImage DecodeCaptcha(const QString& base64);
