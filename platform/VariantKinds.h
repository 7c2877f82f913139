#pragma once

#include <QString>
#include <QVariant>

// The kinds of the program's dynamic values, as parsed JSON and settings hold them.
namespace VariantKinds {

// Any integer, floating number or flag (JSON numbers and booleans alike).
bool isNumber(const QVariant& value);
// JSON null, as opposed to an absent value.
bool isJsonNull(const QVariant& value);
// The decimal text of a number (a flag is 1 or 0, floating numbers in their
// shortest exact form); a null text for any other kind.
QString numberText(const QVariant& value);

} // namespace VariantKinds
