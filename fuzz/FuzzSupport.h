#pragma once

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

// Shared set-up of the fuzz targets.
namespace FuzzSupport {

// The one application object of the process, made on first call; Qt wants one before it reads
// plugins, text codecs or standard paths. It stays reachable until exit, so it is not a leak.
inline QCoreApplication& Application(int* argc, char*** argv)
{
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    return *app;
}

// The input as a byte array without a copy; valid while the call lasts.
inline QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace FuzzSupport
