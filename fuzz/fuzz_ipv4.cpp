// Addresses from host lookups and the service: dotted decimal text to octets, and the host check.
#include "FuzzSupport.h"

#include "serfing/core/SerfingRules.h"

#include <cstdlib>

namespace {

QString Dotted(const TIPv4Octets& o)
{
    return QStringLiteral("%1.%2.%3.%4").arg(o[0]).arg(o[1]).arg(o[2]).arg(o[3]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(FuzzSupport::Bytes(data, size));
    const TIPv4Octets octets = ParseIPv4(text);
    const bool refused = IsRefusedAddress(octets);
    // Whatever the text, its octets written back in dotted form must read the same.
    const TIPv4Octets again = ParseIPv4(Dotted(octets));
    if (again != octets || IsRefusedAddress(again) != refused)
        std::abort();
    return 0;
}
