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
