/*
 * Builds the arguments and bodies of the requests on collections and reads the answers to them.
 * Each request names the "collections" channel and the destination passed in; the builders only
 * return maps and send nothing. Photo changes and deletion identify the collection by its url, so
 * the record needs one first, as collectionsFromResponse fills it in.
 */
#include "manage/QBCollection.h"

#include "platform/HttpResponse.h"

namespace {

const QString kChannelKey = QStringLiteral("mp-channel");
const QString kChannel = QStringLiteral("collections");
const QString kDestinationKey = QStringLiteral("mp-destination");

// The first element of an array of text; empty for anything else.
QString firstText(const QVariant& value)
{
    // Property values are expected inside arrays: ["Travel"] gives Travel, while a bare "Travel"
    // gives an empty text. On an empty array value(0) yields an invalid variant, which also ends
    // as an empty text.
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    const QVariant first = value.toList().value(0);
    return first.typeId() == QMetaType::QString ? first.toString() : QString();
}

bool wasSuccessful(const HttpResponse& response)
{
    // Both conditions must hold, so an answer with status 302 counts as a failure here.
    return response.succeeded() && response.statusCode >= 200 && response.statusCode <= 299;
}

QVariantMap photoUpdate(const QString& url, const QString& change, const QString& photoURL,
                        const QString& destinationUID)
{
    // `change` becomes a key of the body: "add" gives "add": {"photo": [photoURL]} beside the
    // "update" action.
    return {{kChannelKey, kChannel},
            {kDestinationKey, destinationUID},
            {QStringLiteral("action"), QStringLiteral("update")},
            {QStringLiteral("url"), url},
            {change, QVariantMap{{QStringLiteral("photo"), QVariantList{photoURL}}}}};
}

} // namespace

std::optional<QList<QBCollection>> QBCollection::collectionsFromResponse(const HttpResponse& response)
{
    // No value means the answer could not be read, whereas an empty list means it was read and
    // held no collections; callers can tell the two apart.
    if (!wasSuccessful(response) || response.parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant items = response.parsed.toMap().value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QBCollection> collections;
    for (const QVariant& item : items.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        // Missing properties turn into an empty map, so such an item is still listed, with an
        // empty name and url.
        const QVariantMap properties = item.toMap().value(QStringLiteral("properties")).toMap();
        QBCollection collection;
        collection.name = firstText(properties.value(QStringLiteral("name")));
        collection.url = firstText(properties.value(QStringLiteral("url")));
        const QVariant count = properties.value(QStringLiteral("quillby-uploads-count"));
        bool isNumber = false;
        const qint64 number = count.toLongLong(&isNumber);
        // toLongLong also converts texts such as "12" and booleans, so the type is checked as
        // well; for those uploadsCount keeps its initial value.
        if (isNumber && (count.typeId() == QMetaType::Double || count.typeId() == QMetaType::LongLong
                         || count.typeId() == QMetaType::Int || count.typeId() == QMetaType::ULongLong))
            collection.uploadsCount = number;
        collections << collection;
    }
    return collections;
}

bool QBCollection::writeFailed(const HttpResponse& response)
{
    // Stricter than the status alone: a 200 whose parsed body is a list, or no JSON value, still
    // counts as failed.
    return !wasSuccessful(response) || response.parsed.typeId() != QMetaType::QVariantMap;
}

QVariantMap QBCollection::listArguments(const QString& destinationUID)
{
    return {{QStringLiteral("q"), QStringLiteral("source")}, {kChannelKey, kChannel}, {kDestinationKey, destinationUID}};
}

QVariantMap QBCollection::createObject(const QString& name, const QString& destinationUID)
{
    // The name is wrapped in an array, the same shape firstText reads back. There is no "action"
    // here, unlike in the update and delete requests.
    return {{kChannelKey, kChannel},
            {kDestinationKey, destinationUID},
            {QStringLiteral("properties"), QVariantMap{{QStringLiteral("name"), QVariantList{name}}}}};
}

QVariantMap QBCollection::addPhotoObject(const QString& photoURL, const QString& destinationUID) const
{
    return photoUpdate(url, QStringLiteral("add"), photoURL, destinationUID);
}

QVariantMap QBCollection::removePhotoObject(const QString& photoURL, const QString& destinationUID) const
{
    // Here "delete" is the key that holds the photo, while the action stays "update", so the
    // request takes a photo out and keeps the collection.
    return photoUpdate(url, QStringLiteral("delete"), photoURL, destinationUID);
}

QVariantMap QBCollection::deleteObject(const QString& destinationUID) const
{
    // Now "delete" is the action itself, aimed at the collection's own url.
    return {{kChannelKey, kChannel},
            {kDestinationKey, destinationUID},
            {QStringLiteral("action"), QStringLiteral("delete")},
            {QStringLiteral("url"), url}};
}

QString QBCollection::shortcode() const
{
    // A collection named Travel gives {{< collection "Travel" >}}.
    return QStringLiteral("{{< collection \"%1\" >}}").arg(name);
}
