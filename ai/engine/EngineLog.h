#pragma once

#include <QLoggingCategory>

// Why a prompt, a preload or an unload of the on-device model failed.
Q_DECLARE_LOGGING_CATEGORY(lcPromptEngine)
