/*
 * Takes lists out of service answers, giving nullopt for an answer of the wrong shape so that
 * callers can tell it from an empty list.
 */
#include "library/QBFeedItems.h"

std::optional<QVariantList> qb_feedItems(const HttpResponse& response)
{
    if (!response.succeeded() || response.statusCode != 200 || response.parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant items = response.parsedMap().value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return items.toList();
}

std::optional<QVariantList> qb_objectItems(const HttpResponse& response)
{
    if (!response.succeeded() || response.parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    // A missing "items" gives an empty list here, where qb_feedItems() gives nullopt.
    return response.parsedMap().value(QStringLiteral("items")).toList();
}

std::optional<QStringList> qb_stringList(const HttpResponse& response)
{
    if (!response.succeeded() || response.parsed.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList texts;
    for (const QVariant& entry : response.parsedList()) {
        // ["a", 1, "b"] gives "a" and "b"; an array without texts gives an empty list.
        if (entry.typeId() == QMetaType::QString)
            texts.append(entry.toString());
    }
    return texts;
}
