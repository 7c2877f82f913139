#pragma once

#include <optional>

#include <QStringList>
#include <QVariantList>

#include "platform/HttpResponse.h"

// The "items" of a list answer of the service (a JSON Feed), which counts only
// when it came without error, with the status exactly 200, as a JSON object
// whose "items" is an array; nothing otherwise.
std::optional<QVariantList> qb_feedItems(const HttpResponse& response);
// The "items" of an answer that is a JSON object, whatever its status; nothing
// for a failure or any other answer.
std::optional<QVariantList> qb_objectItems(const HttpResponse& response);
// The texts of an answer that is a JSON array (other entries skipped); nothing
// for a failure or any other answer.
std::optional<QStringList> qb_stringList(const HttpResponse& response);
