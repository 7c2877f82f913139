#pragma once

#include <QString>

namespace Uuid {

// A fresh random UUID as 36 characters: upper-case hexadecimal digits in groups
// joined by "-".
QString newString();

} // namespace Uuid
