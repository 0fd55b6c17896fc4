#pragma once

#include <QString>

// Host and path of an address, split the way the page fetch and the cookie jar need them: the host
// without user information and port (letter case kept), and the path from the first "/" or "?"
// after the host to the end of the address (empty when there is neither).
struct TUrlParts
{
    QString Host;
    QString Path;
};

TUrlParts SplitUrl(const QString& address);
