/*
 * Decodes Base64 text into a JPEG image, skipping white space; a null image comes back on any
 * non-ASCII character, bad Base64, an empty result or bytes that are not a JPEG.
 */
#include "CaptchaImage.h"

#include <QByteArray>

QImage DecodeCaptcha(const QString& base64)
{
    QByteArray text;
    text.reserve(base64.size());
    for (const QChar c : base64) {
        if (c.isSpace())
            continue;
        // Narrowing such a character to char below would turn it into a different byte.
        if (c.unicode() > 0x7F)
            return {};
        text.append(static_cast<char>(c.unicode()));
    }
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    QImage image;
    if (!image.loadFromData(*decoded, "JPEG"))
        return {};
    return image;
}
