#pragma once

#include <optional>

#include <QVariantList>

#include "platform/HttpResponse.h"

// The "items" of a list answer of the service (a JSON Feed), which counts only
// when it came without error, with the status exactly 200, as a JSON object
// whose "items" is an array; nothing otherwise.
std::optional<QVariantList> qb_feedItems(const HttpResponse& response);
