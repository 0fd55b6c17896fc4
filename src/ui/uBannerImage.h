#pragma once

#include <QByteArray>
#include <QLabel>

#include <memory>

class QBuffer;
class QMovie;

// Picture kinds recognised by their first bytes.
enum class TImageFormat : int
{
    Unknown = 0,
    Bitmap = 1,
    Gif = 2,
    Png = 3,
    Jpeg = 4,
};

TImageFormat DetectImageFormat(const QByteArray& bytes);

// The banner picture: sizes itself to its picture, animates GIFs, shows the hand cursor and
// reports clicks. Each control keeps its own copy of the picture. An animation runs only while it
// can be seen: hidden with its window (in the tray) or minimized, it stands still. Once given a focus
// policy it works from the keyboard as a link does: Enter or Space clicks it, and a focus frame shows.
class TBannerImage : public QLabel
{
    Q_OBJECT

public:
    explicit TBannerImage(QWidget* parent = nullptr);
    ~TBannerImage() override;

    // Loads `bytes` as a picture of `format`; returns false (and keeps the old picture) when it
    // cannot be decoded.
    bool LoadPicture(const QByteArray& bytes, TImageFormat format);
    // Gives this control its own copy of `other`'s picture.
    void AssignPicture(const TBannerImage& other);
    bool HasPicture() const { return FFormat != TImageFormat::Unknown; }
    TImageFormat Format() const { return FFormat; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowMovie();
    bool OnView() const;

    QByteArray FBytes;
    TImageFormat FFormat = TImageFormat::Unknown;
    std::unique_ptr<QBuffer> FMovieData;
    std::unique_ptr<QMovie> FMovie;
};
