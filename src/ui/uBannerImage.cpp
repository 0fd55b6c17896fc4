#include "uBannerImage.h"

#include "KeyboardAccess.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPixmap>

TImageFormat DetectImageFormat(const QByteArray& bytes)
{
    if (bytes.startsWith("GIF8"))
        return TImageFormat::Gif;
    if (bytes.startsWith("BM"))
        return TImageFormat::Bitmap;
    if (bytes.startsWith("\x89PNG"))
        return TImageFormat::Png;
    if (bytes.startsWith("\xFF\xD8"))
        return TImageFormat::Jpeg;
    return TImageFormat::Unknown;
}

TBannerImage::TBannerImage(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
}

TBannerImage::~TBannerImage()
{
    if (FMovie)
        FMovie->stop();
}

namespace {
const char* qtFormatName(TImageFormat f)
{
    switch (f) {
    case TImageFormat::Bitmap:
        return "BMP";
    case TImageFormat::Gif:
        return "GIF";
    case TImageFormat::Png:
        return "PNG";
    case TImageFormat::Jpeg:
        return "JPEG";
    case TImageFormat::Unknown:
        break;
    }
    return nullptr;
}
} // namespace

bool TBannerImage::LoadPicture(const QByteArray& bytes, TImageFormat format)
{
    if (format == TImageFormat::Unknown)
        return false;
    if (format == TImageFormat::Gif) {
        auto data = std::make_unique<QBuffer>();
        data->setData(bytes);
        data->open(QIODevice::ReadOnly);
        auto movie = std::make_unique<QMovie>(data.get(), QByteArrayLiteral("GIF"));
        // A damaged GIF may still pass the header check; only a decoded first frame counts.
        if (!movie->isValid() || !movie->jumpToFrame(0) || movie->currentPixmap().isNull())
            return false;
        if (FMovie)
            FMovie->stop();
        setMovie(nullptr);
        FMovie = std::move(movie);
        FMovieData = std::move(data);
        FBytes = bytes;
        FFormat = format;
        ShowMovie();
        return true;
    }
    QPixmap pixmap;
    if (!pixmap.loadFromData(bytes, qtFormatName(format)))
        return false;
    if (FMovie) {
        FMovie->stop();
        setMovie(nullptr);
        FMovie.reset();
        FMovieData.reset();
    }
    FBytes = bytes;
    FFormat = format;
    setPixmap(pixmap);
    resize(pixmap.size());
    return true;
}

void TBannerImage::ShowMovie()
{
    setMovie(FMovie.get());
    resize(FMovie->currentPixmap().size());
    if (OnView())
        FMovie->start();
}

bool TBannerImage::OnView() const
{
    // A minimized window keeps its widgets "visible"; they are told by a hide event instead.
    return isVisible() && !window()->isMinimized();
}

void TBannerImage::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    // Starts a movie that never ran or resumes a paused one, from the frame it stood at. A window
    // coming back from minimized may show its widgets before it reports its new state, so the
    // event alone decides.
    if (FMovie)
        FMovie->start();
}

void TBannerImage::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    if (FMovie && FMovie->state() == QMovie::Running)
        FMovie->setPaused(true);
}

void TBannerImage::AssignPicture(const TBannerImage& other)
{
    if (other.FFormat != TImageFormat::Unknown)
        LoadPicture(other.FBytes, other.FFormat);
}

void TBannerImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QLabel::mouseReleaseEvent(event);
}

void TBannerImage::keyPressEvent(QKeyEvent* event)
{
    if (IsActivationKey(event)) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TBannerImage::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    DrawFocusFrame(this, painter, rect());
}
