#pragma once

#include <QLoggingCategory>

// The program's own log, one category per area. Messages go to stderr (and so to the journal under a
// desktop session); info and above are on by default, debug is switched on with QT_LOGGING_RULES,
// e.g. QT_LOGGING_RULES="orbisto.*.debug=true". Never put a password, digest, token or proxy
// credentials into a message.
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
Q_DECLARE_LOGGING_CATEGORY(lcProtocol)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcSurfing)
