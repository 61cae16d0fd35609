/*
 * Defines the logging category that the header declares, named "vorn".
 */
#include "platform/log.h"

Q_LOGGING_CATEGORY(lcVorn, "vorn")
