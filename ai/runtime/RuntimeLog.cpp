/*
 * Defines the logging category through which model loading reports refusals and ignored settings.
 */
#include "ai/runtime/RuntimeLog.h"

Q_LOGGING_CATEGORY(lcModelRuntime, "quillby.ai")
