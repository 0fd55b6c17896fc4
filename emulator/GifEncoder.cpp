/*
 * Writes animated GIF89a files with Qt images as input. EncodeAnimation picks one palette for all
 * frames with PaletteFor, maps each frame to palette indices, and LZW-compresses them with
 * LzwCompress through TBitWriter. appendSubBlocks then splits the compressed data into the
 * format's length-prefixed blocks. Each frame is built on its own, but every frame shares the
 * header, the global colour table and the looping extension written first.
 */
#include "GifEncoder.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <vector>

namespace GifEncoder {
namespace {

// LZW codes 0–255 stand for palette indices, so the clear code is 256, the end code is 257, and
// the first new dictionary entry is 258. Codes are limited to 12 bits, which makes 4095 the last
// usable code.
constexpr int kMinCodeSize = 8;
constexpr int kClearCode = 1 << kMinCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kMaxCode = 4095;

// Packs variable-width codes least significant bit first, as GIF requires.
class TBitWriter
{
public:
    // Bits are added above those still pending and whole bytes are emitted from the bottom. For
    // example, Write(256, 9) on an empty writer emits 0x00 and keeps one bit set for the next
    // code. The 32-bit accumulator is enough because fewer than 8 bits stay pending and codes are
    // at most 12 bits wide.
    void Write(int code, int width)
    {
        FAccumulator |= static_cast<quint32>(code) << FBits;
        FBits += width;
        while (FBits >= 8) {
            FOut.append(static_cast<char>(FAccumulator & 0xFF));
            FAccumulator >>= 8;
            FBits -= 8;
        }
    }
    // Pads the last partial byte with zero bits, then resets the bit state so the writer starts
    // fresh.
    QByteArray Finish()
    {
        if (FBits > 0)
            FOut.append(static_cast<char>(FAccumulator & 0xFF));
        FAccumulator = 0;
        FBits = 0;
        return FOut;
    }

private:
    QByteArray FOut;
    quint32 FAccumulator = 0;
    int FBits = 0;
};

void appendWord(QByteArray& out, int value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

// GIF data blocks hold at most 255 bytes, each preceded by its length. For example, 600 bytes
// become blocks of 255, 255 and 90, then a zero-length terminator. Empty data yields only the
// terminator.
void appendSubBlocks(QByteArray& out, const QByteArray& data)
{
    for (qsizetype pos = 0; pos < data.size(); pos += 255) {
        const qsizetype len = std::min<qsizetype>(255, data.size() - pos);
        out.append(static_cast<char>(len));
        out.append(data.constData() + pos, len);
    }
    out.append('\0');
}

// Indexed8 scan lines can be padded past the image width, so only `width` bytes of each line are
// copied, giving a tight row-major index array.
QByteArray frameIndices(const QImage& frame, const QList<QRgb>& palette)
{
    const QImage indexed = frame.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
    QByteArray out;
    out.reserve(qsizetype(indexed.width()) * indexed.height());
    for (int y = 0; y < indexed.height(); ++y)
        out.append(reinterpret_cast<const char*>(indexed.constScanLine(y)), indexed.width());
    return out;
}

} // namespace

// The cube uses steps of 51 and the greys use i*255/39, so both end at exactly 255 (5*51 and
// 39*255/39), for 216 + 40 = 256 entries.
QList<QRgb> DefaultPalette()
{
    QList<QRgb> palette;
    palette.reserve(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette.append(qRgb(r * 51, g * 51, b * 51));
    for (int i = 0; i < 40; ++i)
        palette.append(qRgb(i * 255 / 39, i * 255 / 39, i * 255 / 39));
    return palette;
}

QList<QRgb> PaletteFor(const QList<QImage>& frames)
{
    // `exact` counts distinct colours until it passes 256 and then stops growing. The 32768 bins
    // hold 5 bits per primary (2^15) with a count and channel sums, so a bin's average colour can
    // stand in for its members.
    QHash<QRgb, qint64> exact;
    std::vector<qint64> count(32768, 0);
    std::vector<std::array<qint64, 3>> sum(32768, {0, 0, 0});
    for (const QImage& source : frames) {
        const QImage frame = source.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < frame.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < frame.width(); ++x) {
                // Alpha is forced to opaque so colours that differ only in alpha count as one.
                const QRgb c = line[x] | 0xFF000000u;
                if (exact.size() <= 256)
                    ++exact[c];
                // For example, red 200, green 100, blue 8 gives (25<<10)|(12<<5)|1 = 25985.
                const int bin = ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
                ++count[std::size_t(bin)];
                sum[std::size_t(bin)][0] += qRed(c);
                sum[std::size_t(bin)][1] += qGreen(c);
                sum[std::size_t(bin)][2] += qBlue(c);
            }
        }
    }
    // With at most 256 exact colours every pixel maps without loss. The returned list may be
    // shorter than 256; EncodeAnimation pads it with black.
    if (exact.size() <= 256)
        return exact.keys();
    std::vector<int> bins;
    for (int bin = 0; bin < 32768; ++bin) {
        if (count[std::size_t(bin)] > 0)
            bins.push_back(bin);
    }
    // Bins are ordered by pixel count, most frequent first. The ordering among equal counts is not
    // fixed.
    std::sort(bins.begin(), bins.end(),
              [&count](int a, int b) { return count[std::size_t(a)] > count[std::size_t(b)]; });
    bins.resize(std::min<std::size_t>(bins.size(), 256));
    QList<QRgb> palette;
    for (const int bin : bins) {
        const qint64 n = count[std::size_t(bin)];
        const auto& s = sum[std::size_t(bin)];
        palette.append(qRgb(int(s[0] / n), int(s[1] / n), int(s[2] / n)));
    }
    return palette;
}

QByteArray LzwCompress(const QByteArray& indices)
{
    TBitWriter bits;
    int codeSize = kMinCodeSize + 1;
    bits.Write(kClearCode, codeSize);
    if (indices.isEmpty()) {
        bits.Write(kEndCode, codeSize);
        return bits.Finish();
    }

    // Dictionary as a child table: next[code * 256 + byte] is the code of "code followed by byte", 0 when absent.
    std::vector<quint16> next(std::size_t(kMaxCode + 1) * 256, 0);
    int lastCode = kEndCode; // the highest code in use
    int current = static_cast<quint8>(indices.at(0));
    for (qsizetype i = 1; i < indices.size(); ++i) {
        const int byte = static_cast<quint8>(indices.at(i));
        const quint16 child = next[std::size_t(current) * 256 + byte];
        if (child != 0) {
            current = child;
            continue;
        }
        // `current` is the longest match already in the dictionary. It is written out, and the
        // match followed by `byte` becomes the next code.
        bits.Write(current, codeSize);
        next[std::size_t(current) * 256 + byte] = static_cast<quint16>(++lastCode);
        // The decoder adds its entries one code later, so it widens its codes exactly when this
        // encoder's newest code crosses the width.
        if (lastCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
        // The dictionary is full at 4095, so a clear code is written at the current 12-bit width,
        // and the encoder returns to 9-bit codes and an empty table, as the decoder does on
        // reading it.
        if (lastCode == kMaxCode) {
            bits.Write(kClearCode, codeSize);
            std::fill(next.begin(), next.end(), quint16(0));
            codeSize = kMinCodeSize + 1;
            lastCode = kEndCode;
        }
        current = byte;
    }
    bits.Write(current, codeSize);
    // Reading that last code makes the decoder add one more entry, which may widen the end code.
    if (lastCode != kEndCode && lastCode + 1 >= (1 << codeSize) && codeSize < 12)
        ++codeSize;
    bits.Write(kEndCode, codeSize);
    return bits.Finish();
}

QByteArray EncodeAnimation(const QList<QImage>& frames, int delayCs)
{
    if (frames.isEmpty())
        return {};
    // The first frame fixes the logical screen size; any other frame of a different size is
    // stretched to it by the scaled call below.
    const int width = frames.first().width();
    const int height = frames.first().height();
    const QList<QRgb> palette = PaletteFor(frames);

    QByteArray out("GIF89a");
    appendWord(out, width);
    appendWord(out, height);
    out.append(static_cast<char>(0xF7)); // global colour table of 256 entries, 8 bits per primary
    out.append('\0');                    // background colour index
    out.append('\0');                    // no aspect ratio
    // The colour table always has 256 entries to match the size declared in the flags byte;
    // missing palette entries are written as black.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < palette.size() ? palette.at(i) : qRgb(0, 0, 0);
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    // Loop for ever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    // A loop count of 0 means repeat without end; the zero byte after it ends the extension.
    appendWord(out, 0);
    out.append('\0');

    for (const QImage& source : frames) {
        const QImage frame = source.size() == QSize(width, height) ? source : source.scaled(width, height);
        // A graphic control extension precedes each image and carries its delay, written as a
        // little-endian word.
        out.append("\x21\xF9\x04", 3);
        out.append(static_cast<char>(0x04)); // keep the frame in place, no transparency
        appendWord(out, delayCs);
        out.append('\0');
        out.append('\0');
        // Image descriptor: the frame covers the whole screen from origin 0,0 and uses the global
        // table.
        out.append('\x2C');
        appendWord(out, 0);
        appendWord(out, 0);
        appendWord(out, width);
        appendWord(out, height);
        out.append('\0'); // no local colour table, not interlaced
        out.append(static_cast<char>(kMinCodeSize));
        appendSubBlocks(out, LzwCompress(frameIndices(frame, palette)));
    }
    // GIF trailer byte closing the stream.
    out.append('\x3B');
    return out;
}

} // namespace GifEncoder
