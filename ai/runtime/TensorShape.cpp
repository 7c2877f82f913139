/*
 * Joins the dimensions with commas inside square brackets; a shape without dimensions gives "[]".
 */
#include "ai/runtime/TensorShape.h"

#include <QStringList>

namespace TensorShape {

QString text(const std::vector<int64_t>& shape)
{
    QStringList parts;
    for (int64_t dimension : shape)
        parts << QString::number(dimension);
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

} // namespace TensorShape
