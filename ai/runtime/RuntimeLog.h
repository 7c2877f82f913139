#pragma once

#include <QLoggingCategory>

// Log lines of the on-device model runtime: why a model could not be loaded.
Q_DECLARE_LOGGING_CATEGORY(lcModelRuntime)
