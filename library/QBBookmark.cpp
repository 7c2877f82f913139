/*
 * Reads the tag editor's bookmark out of a parsed JSON answer, checking each value's type first,
 * so that an answer of the wrong shape ends in nothing or a default and not in a silent
 * conversion.
 */
#include "library/QBBookmark.h"

#include <QVariantList>
#include <QVariantMap>

#include "platform/VariantKinds.h"

std::optional<QBBookmark> QBBookmark::fromAnswer(const QVariant& parsed)
{
    if (parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant items = parsed.toMap().value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList || items.toList().isEmpty())
        return std::nullopt;
    const QVariant first = items.toList().first();
    if (first.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap item = first.toMap();
    QBBookmark bookmark;
    const QVariant id = item.value(QStringLiteral("id"));
    // An id that is no number leaves bookmarkID at 0, and the bookmark is still returned.
    if (VariantKinds::isNumber(id))
        bookmark.bookmarkID = id.toLongLong();
    const QVariant tags = item.value(QStringLiteral("tags"));
    if (tags.typeId() == QMetaType::QString)
        bookmark.flatTags = tags.toString();
    return bookmark;
}
