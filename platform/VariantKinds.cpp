/*
 * Sorts values by type id alone and tries no conversion, so the text "12" is not a number here.
 * isNumber() and numberText() cover the same types and must be extended together.
 */
#include "platform/VariantKinds.h"

#include <QLocale>

namespace VariantKinds {

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isJsonNull(const QVariant& value)
{
    // An invalid QVariant has a different type id, so an absent value gives false.
    return value.typeId() == QMetaType::Nullptr;
}

QString numberText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        // Kept apart from the signed types: 18446744073709551615 read as signed would come out as
        // -1.
        return QString::number(value.toULongLong());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    default:
        return QString();
    }
}

} // namespace VariantKinds
