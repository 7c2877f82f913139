/*
 * Defines the logging category, so that its messages can be filtered by name.
 */
#include "ai/engine/EngineLog.h"

Q_LOGGING_CATEGORY(lcPromptEngine, "quillby.ai.engine")
