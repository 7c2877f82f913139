#pragma once

#include <optional>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

struct HttpResponse;

// A named set of the blog's uploads that the blog can show on a page. The
// collections window lists them; the uploads grid can show one of them. They
// are reached through Micropub's "collections" channel, whose requests are made here.
struct QBCollection
{
    QString name;
    // The collection's address, its key in every request; empty for one not yet saved.
    QString url;
    // As the service reports it; none when it gave no number.
    std::optional<qint64> uploadsCount;
    // The row the user is naming, not yet on the service.
    bool isNew = false;

    // The listing's collections in the service's order; nothing when the answer
    // failed or is not an object with an "items" array.
    static std::optional<QList<QBCollection>> collectionsFromResponse(const HttpResponse& response);
    // Whether a write's answer is a failure: no answer, a status outside 200 to
    // 299, or a body that is not a JSON object.
    static bool writeFailed(const HttpResponse& response);

    // The query of the listing and the JSON bodies of the four writes.
    static QVariantMap listArguments(const QString& destinationUID);
    static QVariantMap createObject(const QString& name, const QString& destinationUID);
    QVariantMap addPhotoObject(const QString& photoURL, const QString& destinationUID) const;
    QVariantMap removePhotoObject(const QString& photoURL, const QString& destinationUID) const;
    QVariantMap deleteObject(const QString& destinationUID) const;

    // The blog's shortcode that shows the collection on a page.
    QString shortcode() const;
};

Q_DECLARE_METATYPE(QBCollection)
