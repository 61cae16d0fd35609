#pragma once

#include <QLoggingCategory>

// Diagnostics of the till: one line per event, fixed prefix, never a secret.
Q_DECLARE_LOGGING_CATEGORY(lcVorn)
