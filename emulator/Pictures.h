#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>

// Every picture the emulator serves, drawn with Qt the first time it is asked for and kept. Drawing
// needs a QGuiApplication (fonts); requests arrive on the listeners' threads, so one lock keeps the
// drawing to one thread at a time.
class TPictureStore
{
public:
    struct TPicture
    {
        QByteArray Bytes; // empty when there is no such picture
        QByteArray ContentType;
    };

    // Banners: index 0 animated GIF, 1 PNG, 2 JPEG.
    static constexpr int kBannerCount = 3;
    TPicture Banner(int index);
    static QString BannerFileName(int index); // "1.gif", "2.png", "3.jpg"

    // JPEG of a two-digit number (10..99) for the picture-number check; the same number always
    // gets the same picture.
    QByteArray NumberJpeg(int number);

    // Pictures of the advertised sites by path below the sites listener ("mebel/img/header.jpg").
    TPicture SitePicture(const QString& path);

    // The 88×31 counter button.
    TPicture CounterButton();

private:
    std::mutex FMutex;
    QHash<QString, TPicture> FDrawn; // by name: "banner/1.gif", "number/42", "mebel/img/header.jpg", "counter"
};
