/*
 * Draws every picture the emulator serves with QPainter into a QImage and encodes it in memory:
 * still images through QImage::save, the animated banner through GifEncoder. Each public
 * TPictureStore method builds a cache key, looks it up in FDrawn under FMutex, and only on a miss
 * draws, encodes, inserts and returns the stored copy. The lock is held across lookup, drawing and
 * insertion, so a key is drawn at most once and only one thread paints at a time. Random elements
 * come from generators seeded from the number or the site and file name, so redrawing a key gives
 * the same picture.
 */
#include "Pictures.h"

#include "GifEncoder.h"
#include "SiteCatalog.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace {

// Every font() call uses this family, so glyph shapes, and with them the encoded bytes, depend on
// the fonts present on the machine.
const QString kFontFamily = QStringLiteral("DejaVu Sans");

// QImage::save writes through the QBuffer straight into `bytes`; `format` is a Qt image format
// name, and a quality of -1 leaves Qt's default for that format.
QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// The size is set in pixels, not points, so text fits the fixed picture sizes whatever the
// screen's DPI.
QFont font(int pixelSize, bool bold)
{
    QFont f(kFontFamily);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// One frame of the animated banner: a moving shine over the slogan and a blinking call to action.
QImage animatedBannerFrame(int frame, int frameCount)
{
    // Every frame is painted edge to edge, so an opaque format is enough.
    QImage image(468, 60, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, 60);
    bg.setColorAt(0, QColor(0x0F, 0x91, 0xD6));
    bg.setColorAt(1, QColor(0x06, 0x4C, 0x8C));
    p.fillRect(image.rect(), bg);
    // The 80-pixel band starts fully left of the picture and moves (468 + 160) / frameCount per
    // frame; with 6 frames it starts at -80, 234 and 443 for frames 0, 3 and 5 (integer division),
    // so it sweeps across once per loop.
    const int shineX = -80 + frame * (468 + 160) / frameCount;
    QLinearGradient shine(shineX, 0, shineX + 80, 0);
    shine.setColorAt(0, QColor(255, 255, 255, 0));
    shine.setColorAt(0.5, QColor(255, 255, 255, 90));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), shine);
    p.setPen(Qt::white);
    p.setFont(font(20, true));
    p.drawText(QRect(12, 4, 330, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Раскрутка сайта"));
    p.setFont(font(12, false));
    p.drawText(QRect(12, 32, 330, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("1000 посетителей за 1$ — быстро и честно"));
    const QRect button(340, 14, 116, 32);
    p.setPen(Qt::NoPen);
    // The colour alternates between even and odd frames, so with 6 frames the button blinks three
    // times per loop.
    p.setBrush(frame % 2 == 0 ? QColor(0xFF, 0x9E, 0x17) : QColor(0xFF, 0xCC, 0x00));
    p.drawRoundedRect(button, 8, 8);
    p.setPen(QColor(0x33, 0x22, 0x00));
    p.setFont(font(13, true));
    p.drawText(button, Qt::AlignCenter, QStringLiteral("Заказать!"));
    return image;
}

QImage stillBanner(const QColor& from, const QColor& to, const QString& title, const QString& text)
{
    QImage image(468, 60, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 468, 0);
    bg.setColorAt(0, from);
    bg.setColorAt(1, to);
    p.fillRect(image.rect(), bg);
    p.setPen(QColor(255, 255, 255, 60));
    // Each stripe spans 60 pixels across the full height; starting at -60 makes the first stripes
    // reach into the left edge too.
    for (int x = -60; x < 468; x += 24)
        p.drawLine(x, 60, x + 60, 0);
    p.setPen(Qt::white);
    p.setFont(font(18, true));
    p.drawText(QRect(14, 4, 440, 28), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(font(12, false));
    p.drawText(QRect(14, 32, 440, 22), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

// The number picture: a distorted number on a noisy background, as such checks usually look.
QImage numberPicture(int number, QRandomGenerator& random)
{
    // Painted in layers: plain background, 14 random lines, 160 random dots, then the digits on
    // top.
    QImage image(120, 75, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF1, 0xE8));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 14; ++i) {
        p.setPen(QPen(QColor::fromHsv(random.bounded(360), 90, 200), 1 + random.bounded(2)));
        p.drawLine(random.bounded(120), random.bounded(75), random.bounded(120), random.bounded(75));
    }
    for (int i = 0; i < 160; ++i) {
        p.setPen(QColor::fromHsv(random.bounded(360), 60, 160 + random.bounded(60)));
        p.drawPoint(random.bounded(120), random.bounded(75));
    }
    const QString text = QString::number(number);
    p.setFont(font(42, true));
    // Each digit gets its own 40×56 cell centred at x + 18; a two-digit number therefore centres
    // at x = 36 and 74, both at y = 40.
    int x = 18;
    for (const QChar digit : text) {
        // save() and restore() keep each digit's translation and rotation from adding up over the
        // next one; bounded(-18, 19) gives a tilt of -18 to 18 degrees.
        p.save();
        p.translate(x + 18, 40);
        p.rotate(random.bounded(-18, 19));
        p.setPen(QColor::fromHsv(random.bounded(360), 200, 110));
        p.drawText(QRect(-20, -28, 40, 56), Qt::AlignCenter, QString(digit));
        p.restore();
        x += 38;
    }
    return image;
}

QImage sitePicture(const TSiteInfo& site, const TSitePicture& picture, bool header)
{
    // The first of a site's pictures is drawn as the wide header, every other one as a thumbnail.
    const QSize size = header ? QSize(760, 140) : QSize(220, 160);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, size.width(), size.height());
    bg.setColorAt(0, site.Theme.lighter(150));
    bg.setColorAt(1, site.Theme.darker(130));
    p.fillRect(image.rect(), bg);
    // A few soft circles so that the pictures do not look like flat boxes.
    const auto seed = static_cast<quint32>(qHash(site.Slug + picture.File));
    QRandomGenerator random(seed);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor(255, 255, 255, 30 + random.bounded(40)));
        // Radius from 20 up to 20 + height / 2 - 1 pixels; centres may lie anywhere, so circles
        // get cut off by the edges.
        const int r = 20 + random.bounded(size.height() / 2);
        p.drawEllipse(QPoint(random.bounded(size.width()), random.bounded(size.height())), r, r);
    }
    p.setPen(Qt::white);
    if (header) {
        p.setFont(font(34, true));
        p.drawText(QRect(24, 14, 712, 60), Qt::AlignLeft | Qt::AlignVCenter, picture.Caption);
        p.setFont(font(18, false));
        p.drawText(QRect(24, 78, 712, 40), Qt::AlignLeft | Qt::AlignVCenter, site.Slogan);
    } else {
        p.setFont(font(16, true));
        // Thumbnail captions wrap within an 8-pixel margin instead of running past the edge.
        p.drawText(image.rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, picture.Caption);
    }
    return image;
}

QImage counterButton()
{
    QImage image(88, 31, QImage::Format_RGB32);
    QPainter p(&image);
    // Filling the whole button, then all but a one-pixel rim, leaves a one-pixel border.
    p.fillRect(image.rect(), QColor(0x33, 0x66, 0x99));
    p.fillRect(QRect(1, 1, 86, 29), QColor(0xE8, 0xF0, 0xF8));
    p.setPen(QColor(0x33, 0x66, 0x99));
    p.setFont(font(11, true));
    p.drawText(QRect(0, 0, 88, 31), Qt::AlignCenter, QStringLiteral("Top100"));
    return image;
}

// Goes by the case-sensitive extension alone; anything not ending in ".png" or ".gif", ".jpg"
// included, is reported as JPEG.
QByteArray contentTypeOf(const QString& file)
{
    if (file.endsWith(QLatin1String(".png")))
        return "image/png";
    if (file.endsWith(QLatin1String(".gif")))
        return "image/gif";
    return "image/jpeg";
}

} // namespace

TPictureStore::TPicture TPictureStore::Banner(int index)
{
    // Folds any int into 0..2, negatives included: -1 gives ((-1 % 3) + 3) % 3 = 2.
    const int i = ((index % kBannerCount) + kBannerCount) % kBannerCount;
    const QString name = QLatin1String("banner/") + BannerFileName(i);
    std::lock_guard lock(FMutex);
    auto it = FDrawn.find(name);
    if (it != FDrawn.end())
        return *it;
    TPicture picture;
    // Banner 0 is six animation frames.
    if (i == 0) {
        QList<QImage> frames;
        constexpr int kFrames = 6;
        for (int f = 0; f < kFrames; ++f)
            frames.append(animatedBannerFrame(f, kFrames));
        picture = {GifEncoder::EncodeAnimation(frames, 30), "image/gif"};
    } else if (i == 1) {
        picture = {
            encode(stillBanner(QColor(0x2E, 0x7D, 0x32), QColor(0x9C, 0xCC, 0x65), QStringLiteral("Биржа рефералов"),
                               QStringLiteral("Покупайте активных рефералов — от 0.10$")),
                   "PNG"),
            "image/png"};
    } else {
        picture = {encode(stillBanner(QColor(0x6A, 0x1B, 0x9A), QColor(0xEC, 0x40, 0x7A),
                                      QStringLiteral("Оплачиваемые письма"),
                                      QStringLiteral("Читайте рекламу и получайте до 0.01$ за письмо")),
                          "JPEG", 88),
                   "image/jpeg"};
    }
    // insert returns an iterator to the cached entry, whose copy is returned.
    return *FDrawn.insert(name, picture);
}

QString TPictureStore::BannerFileName(int index)
{
    static const char* const names[kBannerCount] = {"1.gif", "2.png", "3.jpg"};
    // The same folding as in Banner, so both agree on the file for any index.
    return QString::fromLatin1(names[((index % kBannerCount) + kBannerCount) % kBannerCount]);
}

QByteArray TPictureStore::NumberJpeg(int number)
{
    const QString name = QLatin1String("number/") + QString::number(number);
    std::lock_guard lock(FMutex);
    auto it = FDrawn.find(name);
    if (it != FDrawn.end())
        return it->Bytes;
    // The seed is a function of the number alone, so the same number always yields the same noise
    // and tilts.
    QRandomGenerator random(static_cast<quint32>(number) * 2654435761u + 20090205u);
    // Only the bytes are returned; callers know the picture is a JPEG.
    return FDrawn.insert(name, {encode(numberPicture(number, random), "JPEG", 85), "image/jpeg"})->Bytes;
}

TPictureStore::TPicture TPictureStore::SitePicture(const QString& path)
{
    std::lock_guard lock(FMutex);
    auto it = FDrawn.find(path);
    if (it != FDrawn.end())
        return *it;
    // The catalogue is searched before the hostile sites; the first site and picture whose path
    // matches is drawn, and the picture at position 0 becomes a header.
    for (const QList<TSiteInfo>* list : {&SiteCatalog(), &HostileSites()}) {
        for (const TSiteInfo& site : *list) {
            for (qsizetype i = 0; i < site.Pictures.size(); ++i) {
                const TSitePicture& picture = site.Pictures.at(i);
                // Sites with an empty slug are skipped, so a path like "/img/x" never matches one
                // of them.
                if (site.Slug.isEmpty() || path != site.Slug + QLatin1String("/img/") + picture.File)
                    continue;
                const QImage image = sitePicture(site, picture, i == 0);
                const QByteArray type = contentTypeOf(picture.File);
                // Files ending in ".png" are encoded as PNG, all others as JPEG at quality 85.
                const QByteArray bytes = type == "image/png" ? encode(image, "PNG") : encode(image, "JPEG", 85);
                return *FDrawn.insert(path, {bytes, type});
            }
        }
    }
    // An unknown path yields an empty picture and nothing is cached, so every such request scans
    // both lists again.
    return {};
}

TPictureStore::TPicture TPictureStore::CounterButton()
{
    const QString name = QStringLiteral("counter");
    std::lock_guard lock(FMutex);
    auto it = FDrawn.find(name);
    if (it != FDrawn.end())
        return *it;
    return *FDrawn.insert(name, {encode(counterButton(), "PNG"), "image/png"});
}
