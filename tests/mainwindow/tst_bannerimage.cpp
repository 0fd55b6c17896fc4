/*
 * Exercises the banner picture widget and the format sniffing it relies on. DetectImageFormat is
 * fed the leading bytes of each known kind and some near misses. TBannerImage is loaded with
 * pictures that Qt encodes, or with the embedded animation, and the tests check its size, whether
 * a movie exists and when that movie runs as the window is shown or hidden. They also check that a
 * failed load keeps the old picture and that AssignPicture leaves the copy independent of its
 * source. LoadPicture takes the bytes together with a format the caller chose, so tests can pass a
 * format that the bytes do not live up to.
 */
#include "ui/uBannerImage.h"

#include <QBuffer>
#include <QImage>
#include <QMovie>
#include <QTest>
#include <QWidget>

class TestBannerImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detect_data();
    void detect();
    void decodesEveryKind_data();
    void decodesEveryKind();
    void animatesOnlyWhileOnView();
    void damagedPictureKeepsTheOldOne();
    void assignedCopyOutlivesTheOriginal();
};

// Lets TImageFormat be used as a data column and read back by QFETCH.
Q_DECLARE_METATYPE(TImageFormat)

namespace {

// Qt writes no GIF: a 40×20 two-frame animation, blue then orange.
const QByteArray kTwoFrameGif = QByteArray::fromHex(
    "47494638396128001400f000000f91d600000021f904003200000021ff0b4e45545343415045322e3003010000002c0000000028001400"
    "00021a848fa9cbed0fa39cb4da8bb3debcfb0f86e24896e689a6ea8a150021f90400320000002c000000002800140080ff9e170000000"
    "21a848fa9cbed0fa39cb4da8bb3debcfb0f86e24896e689a6ea8a15003b");

// Returns a freshly encoded one-colour picture in the named Qt format. GIF is answered from the
// embedded animation because Qt cannot write GIF, so for GIF the size argument is not used.
QByteArray Encoded(const char* format, QSize size = QSize(40, 20))
{
    if (qstrcmp(format, "GIF") == 0)
        return kTwoFrameGif;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

void TestBannerImage::detect_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TImageFormat>("format");

    // Only the leading signature decides: the two bytes after GIF87a do not change the result.
    QTest::newRow("GIF87a") << QByteArray("GIF87a\x01\x00", 8) << TImageFormat::Gif;
    QTest::newRow("GIF89a") << QByteArray("GIF89a") << TImageFormat::Gif;
    // B followed by M is enough for a bitmap; the "B alone" row shows that a single byte is not.
    QTest::newRow("BM") << QByteArray("BM\x36\x00", 4) << TImageFormat::Bitmap;
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n", 8) << TImageFormat::Png;
    // The "FF alone" row below puts zero bytes between FF and D8 and is refused, so the two marker
    // bytes must be adjacent.
    QTest::newRow("JPEG") << QByteArray("\xFF\xD8\xFF\xE0", 4) << TImageFormat::Jpeg;
    // An HTML error page, as a server may send in place of a picture, is Unknown.
    QTest::newRow("HTML") << QByteArray("<html><body>502</body></html>") << TImageFormat::Unknown;
    // Near misses: the version digits of GIF and the letter case of the PNG signature are both
    // part of the match.
    QTest::newRow("GIF7 is no GIF") << QByteArray("GIF7a") << TImageFormat::Unknown;
    QTest::newRow("PNG lower case") << QByteArray("\x89png", 4) << TImageFormat::Unknown;
    QTest::newRow("FF alone") << QByteArray("\xFF\x00\xD8\x00", 4) << TImageFormat::Unknown;
    // Empty input and input shorter than every signature both give Unknown.
    QTest::newRow("empty") << QByteArray() << TImageFormat::Unknown;
    QTest::newRow("B alone") << QByteArray("B") << TImageFormat::Unknown;
}

void TestBannerImage::detect()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TImageFormat, format);
    QCOMPARE(DetectImageFormat(bytes), format);
}

void TestBannerImage::decodesEveryKind_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("animated");
    QTest::newRow("BMP") << Encoded("BMP") << false;
    QTest::newRow("PNG") << Encoded("PNG") << false;
    QTest::newRow("JPEG") << Encoded("JPEG") << false;
    QTest::newRow("GIF") << Encoded("GIF") << true;
}

void TestBannerImage::decodesEveryKind()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, animated);

    TBannerImage image;
    // The format is detected from the bytes here, so each row also checks that a Qt-written
    // picture is recognised.
    QVERIFY(image.LoadPicture(bytes, DetectImageFormat(bytes)));
    QVERIFY(image.HasPicture());
    QCOMPARE(image.size(), QSize(40, 20));
    // Only the GIF row gets a movie; still pictures leave movie() null.
    QCOMPARE(image.movie() != nullptr, animated);
    // Never shown: the first frame stands, nothing ticks.
    if (animated) {
        QVERIFY(!image.movie()->currentPixmap().isNull());
        QCOMPARE(image.movie()->state(), QMovie::NotRunning);
    }
}

void TestBannerImage::animatesOnlyWhileOnView()
{
    QWidget window;
    // Parented to the window, so the picture sees the window's show, hide and minimize.
    auto* image = new TBannerImage(&window);
    QVERIFY(image->LoadPicture(kTwoFrameGif, TImageFormat::Gif));
    QMovie* movie = image->movie();
    // Loaded before the window was ever shown, so the movie exists but is not started.
    QCOMPARE(movie->state(), QMovie::NotRunning);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Waiting for exposure lets the show reach the picture, which starts the movie.
    QCOMPARE(movie->state(), QMovie::Running);

    // Hidden in the tray: the movie stands still at its frame.
    window.hide();
    // Compared straight after hide with no event loop wait, so the pause has to happen during the
    // hide itself.
    QCOMPARE(movie->state(), QMovie::Paused);
    window.show();
    QCOMPARE(movie->state(), QMovie::Running);

    // Minimizing counts as off view just as hiding does, and restoring resumes the movie.
    window.showMinimized();
    QCOMPARE(movie->state(), QMovie::Paused);
    window.showNormal();
    QCOMPARE(movie->state(), QMovie::Running);

    // A new picture arriving while the window is in the tray waits for the window.
    window.hide();
    // A second load replaces the movie, so image->movie() is read again rather than reusing the
    // earlier pointer.
    QVERIFY(image->LoadPicture(kTwoFrameGif, TImageFormat::Gif));
    QCOMPARE(image->movie()->state(), QMovie::NotRunning);
    window.show();
    QCOMPARE(image->movie()->state(), QMovie::Running);
}

void TestBannerImage::damagedPictureKeepsTheOldOne()
{
    TBannerImage image;
    const QByteArray png = Encoded("PNG");
    QVERIFY(image.LoadPicture(png, TImageFormat::Png));
    // The cache key identifies the pixmap on view; the same key later means no new pixmap replaced
    // it.
    const qint64 shown = image.pixmap().cacheKey();

    // Thirty bytes keep the PNG signature but not a complete picture.
    const QByteArray truncatedPng = png.left(30);
    QVERIFY(!image.LoadPicture(truncatedPng, TImageFormat::Png));
    // Each damaged body is passed with the format its first bytes suggest, so it is the decoding
    // that must fail.
    QVERIFY(!image.LoadPicture(QByteArray("GIF89a garbage"), TImageFormat::Gif));
    QVERIFY(!image.LoadPicture(QByteArray("\xFF\xD8 not a jpeg"), TImageFormat::Jpeg));
    QCOMPARE(image.pixmap().cacheKey(), shown);
    // The old picture's size stays as well, not only its pixmap.
    QCOMPARE(image.size(), QSize(40, 20));
}

void TestBannerImage::assignedCopyOutlivesTheOriginal()
{
    TBannerImage copy;
    {
        TBannerImage original;
        QVERIFY(original.LoadPicture(kTwoFrameGif, TImageFormat::Gif));
        // The original is destroyed as the block ends, right after the assignment, so everything
        // checked below must be held by the copy itself.
        copy.AssignPicture(original);
    }
    QVERIFY(copy.HasPicture());
    QVERIFY(copy.movie() != nullptr);
    QCOMPARE(copy.size(), QSize(40, 20));
    // Two frames show that the copy holds the whole animation, not just the frame that was
    // current.
    QCOMPARE(copy.movie()->frameCount(), 2);
    QVERIFY(!copy.movie()->currentPixmap().isNull());
}

QTEST_MAIN(TestBannerImage)
#include "tst_bannerimage.moc"
