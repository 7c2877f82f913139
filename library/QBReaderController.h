#pragma once

#include <QString>
#include <QUrl>

// What the program knows of a bookmark's own page on the service: the
// bookmarks page links each bookmark to it, and those links open in the browser.
class QBReaderController
{
public:
    // The bookmark's id (its digits) when `url` is a bookmark's page on the
    // service ("/bookmarks/123", with or without a final "/", over http or
    // https); empty for any other address.
    static QString bookmarkIDForURL(const QUrl& url);
};
