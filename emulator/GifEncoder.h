#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// A small GIF89a writer (Qt reads GIF but cannot write it). Every frame is mapped to one shared
// 256-colour palette and LZW-compressed; the animation loops for ever.
namespace GifEncoder {

// A 6×6×6 colour cube followed by 40 greys.
QList<QRgb> DefaultPalette();

// The palette the frames are mapped to: their own colours when there are at most 256 of them,
// otherwise the 256 most frequent colours at 5 bits per primary.
QList<QRgb> PaletteFor(const QList<QImage>& frames);

// Encodes `frames` (all of the first frame's size) with `delayCs` hundredths of a second per frame.
// Returns an empty array when there is no frame.
QByteArray EncodeAnimation(const QList<QImage>& frames, int delayCs);

// LZW data of one image (code size 8), without the block framing; exposed for tests.
QByteArray LzwCompress(const QByteArray& indices);

} // namespace GifEncoder
