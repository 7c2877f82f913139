#pragma once

#include <QString>

namespace HttpStatus {

// The standard phrase for an HTTP status code, in lower case as it reads inside a
// sentence ("not found"); empty for a code without a standard meaning.
QString phrase(int status);

} // namespace HttpStatus
