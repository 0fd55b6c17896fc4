#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// A small GIF89a writer (Qt reads GIF but cannot write it). Every frame is mapped to one shared
// 256-colour palette and LZW-compressed; the animation loops for ever.
namespace GifEncoder {

// The palette frames are mapped to: a 6×6×6 colour cube followed by 40 greys.
QList<QRgb> DefaultPalette();

// Encodes `frames` (all of the first frame's size) with `delayCs` hundredths of a second per frame.
// Returns an empty array when there is no frame.
QByteArray EncodeAnimation(const QList<QImage>& frames, int delayCs);

// LZW data of one image (code size 8), without the block framing; exposed for tests.
QByteArray LzwCompress(const QByteArray& indices);

} // namespace GifEncoder
