// The number list of a serfing task, as the service sends it.
#include "FuzzSupport.h"

#include "serfing/core/SerfingRules.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString num = QString::fromUtf8(FuzzSupport::Bytes(data, size));
    const QStringList items = SplitNumberList(num);
    for (const QString& item : items) {
        // Items never hold a separator.
        for (const QChar c : item) {
            if (c == QLatin1Char(',') || (c.unicode() >= 1 && c.unicode() <= ' '))
                std::abort();
        }
    }
    if (items.size() > num.size() + 1)
        std::abort();
    return 0;
}
