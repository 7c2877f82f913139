/*
 * Makes random UUID text, upper-casing the lower-case form Qt gives.
 */
#include "platform/Uuid.h"

#include <QUuid>

namespace Uuid {

QString newString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace Uuid
