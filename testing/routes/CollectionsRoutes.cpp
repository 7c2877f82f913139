/*
 * Answers the requests that create, change and delete photo collections, kept in
 * state.blogCollections as maps of "url", "name" and "photos". A body without an action creates a
 * collection; update and delete find theirs by the address that creating it returned, so that
 * address has to be unique. Names and photos come as Micropub arrays and pass through onlyText,
 * where anything but a single text counts as not given.
 */
#include <QUrl>

#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

ScriptedAnswer collectionError(const QString& description)
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                            {QStringLiteral("error_description"), description}},
                                400);
}

// The only element of a one-element array of text, else "".
QString onlyText(const QVariant& value)
{
    const QVariantList list = value.toList();
    // The list ["a"] gives "a", while [], ["a", "b"] and [5] give an empty string.
    return list.size() == 1 && list.first().typeId() == QMetaType::QString ? list.first().toString() : QString();
}

} // namespace

ScriptedAnswer collectionsChannelAnswer(const QVariantMap& body, const RecordedRequest& request, ServiceState& state)
{
    const QString action = body.value(QStringLiteral("action")).toString();
    if (action.isEmpty()) {
        const QString name = onlyText(body.value(QStringLiteral("properties")).toMap().value(QStringLiteral("name")));
        // Trimming serves only this check; the name is stored as it was sent.
        if (name.trimmed().isEmpty())
            return collectionError(QStringLiteral("A collection needs a name."));
        const QString base = QStringLiteral("http://%1/collections/").arg(QString::fromUtf8(request.header("host")));
        const QString slug = QString::fromLatin1(QUrl::toPercentEncoding(name.toLower()));
        QString url = base + slug;
        const auto taken = [&](const QString& candidate) {
            return std::any_of(state.blogCollections.cbegin(), state.blogCollections.cend(),
                               [&](const QVariantMap& c) { return c.value(QStringLiteral("url")) == candidate; });
        };
        // The first "Summer Trip" gets an address ending in "summer%20trip", the second one ending
        // in "summer%20trip-2", the third "-3". The loop stops at the first address that no
        // collection has.
        for (int n = 2; taken(url); ++n)
            url = base + slug + QStringLiteral("-%1").arg(n);
        state.blogCollections.append(
            {{QStringLiteral("url"), url}, {QStringLiteral("name"), name}, {QStringLiteral("photos"), QStringList()}});
        ScriptedAnswer answer = ScriptedAnswer::json(QVariantMap{{QStringLiteral("url"), url}}, 201);
        // The new address goes out twice, in the JSON body and as the Location header.
        answer.headers.append({"Location", url.toUtf8()});
        return answer;
    }

    const QString url = body.value(QStringLiteral("url")).toString();
    const auto at = std::find_if(state.blogCollections.begin(), state.blogCollections.end(),
                                 [&](const QVariantMap& c) { return c.value(QStringLiteral("url")).toString() == url; });
    if (url.isEmpty() || at == state.blogCollections.end())
        return collectionError(QStringLiteral("The collection could not be found."));
    if (action == QLatin1String("delete")) {
        // The iterator is invalid after this, so the answer must not read the collection any more.
        state.blogCollections.erase(at);
        return ScriptedAnswer::json(QVariantMap{});
    }
    if (action != QLatin1String("update"))
        return collectionError(QStringLiteral("This action is not supported."));
    QStringList photos = at->value(QStringLiteral("photos")).toStringList();
    const QString added = onlyText(body.value(QStringLiteral("add")).toMap().value(QStringLiteral("photo")));
    const QString removed = onlyText(body.value(QStringLiteral("delete")).toMap().value(QStringLiteral("photo")));
    if (added.isEmpty() && removed.isEmpty())
        return collectionError(QStringLiteral("An update needs one photo to add or delete."));
    // Adding comes before removing, so a photo named in both ends up outside the collection. A new
    // photo goes to the front: adding b to [a] gives [b, a]. One that is already there keeps its
    // place, and the request still succeeds.
    if (!added.isEmpty() && !photos.contains(added))
        photos.prepend(added);
    if (!removed.isEmpty())
        photos.removeAll(removed);
    // The list was edited as a copy, so the collection changes only here.
    at->insert(QStringLiteral("photos"), photos);
    return ScriptedAnswer::json(QVariantMap{});
}

} // namespace ServiceRoutes
