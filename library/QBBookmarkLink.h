#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

// A link the user saved on the service.
struct QBBookmarkLink
{
    // Empty when the answer gave none.
    QString linkID;
    QString title;
    // Only http or https addresses with a host; empty otherwise.
    QUrl url;
    QUrl thumbnailURL;

    // One item of the saved-links list ("id", "title", "url", "_quillby": {"thumbnail_url"}).
    static QBBookmarkLink fromDictionary(const QVariantMap& item);
    // `text` as an http or https address with a host; an empty URL otherwise.
    static QUrl webURL(const QString& text);

    // Listed only with an address and an id.
    bool isListable() const { return !url.isEmpty() && !linkID.isEmpty(); }
    // The title, else the address's host.
    QString displayTitle() const;
    // The address without its scheme and "://"; an address that is only a host
    // (path "/", no query, no fragment) also loses its final "/".
    QString displayURL() const;
};
