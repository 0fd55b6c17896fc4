#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Every picture the emulator serves, drawn once at start-up (drawing needs the GUI application and
// the font database, so it happens on the main thread before any request arrives).
class TPictureStore
{
public:
    struct TPicture
    {
        QByteArray Bytes;
        QByteArray ContentType;
    };

    TPictureStore();

    // Banners: index 0 animated GIF, 1 PNG, 2 JPEG.
    static constexpr int kBannerCount = 3;
    const TPicture& Banner(int index) const;
    static QString BannerFileName(int index); // "1.gif", "2.png", "3.jpg"

    // JPEG of a two-digit number (10..99) for the picture-number check.
    QByteArray NumberJpeg(int number) const;

    // Pictures of the advertised sites by path below the site ("mebel/img/header.jpg"); null when absent.
    const TPicture* SitePicture(const QString& path) const;

    // The 88×31 counter button.
    const TPicture& CounterButton() const { return FCounter; }

private:
    TPicture FBanners[kBannerCount];
    QHash<int, QByteArray> FNumbers;
    QHash<QString, TPicture> FSitePictures;
    TPicture FCounter;
};
