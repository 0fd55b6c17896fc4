// Set-Cookie values as sites send them, and the Cookie header built from the jar.
// Input: lines. A line starting with "@" is a request address: the jar is asked for its cookies and
// the address becomes the one the following Set-Cookie lines come from. Any other line is one
// Set-Cookie value. Without an "@" line the cookies come from http://www.example.com/.
#include "FuzzSupport.h"

#include "serfing/core/uCookie.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::Application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Header bytes reach the jar as Latin-1 text.
    const QStringList lines = QString::fromLatin1(FuzzSupport::Bytes(data, size)).split(QLatin1Char('\n'));
    QString address = QStringLiteral("http://www.example.com/");
    TCookieManager jar;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('@'))) {
            address = line.mid(1);
            (void)jar.GetCookies(address);
            continue;
        }
        if (std::isnan(TCookie::ParseExpires(line)))
            std::abort();
        jar.Add(address, line);
    }
    (void)jar.GetCookies(address);
    return 0;
}
