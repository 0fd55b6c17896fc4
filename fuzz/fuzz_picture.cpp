// The number picture of a serfing task: Base64 text of a JPEG, decoded into an image.
#include "FuzzSupport.h"

#include <QImage>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::Application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray jpeg = QByteArray::fromBase64(FuzzSupport::Bytes(data, size));
    QImage picture;
    if (picture.loadFromData(jpeg, "JPEG"))
        (void)picture.convertToFormat(QImage::Format_ARGB32);
    return 0;
}
