/*
 * Defines the four log categories; each shows info and above unless logging rules switch on debug.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcNetwork, "orbisto.network", QtInfoMsg)
Q_LOGGING_CATEGORY(lcProtocol, "orbisto.protocol", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "orbisto.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSurfing, "orbisto.surfing", QtInfoMsg)
