#pragma once

#include <optional>

#include <QString>
#include <QVariant>

// A bookmark as the tag editor reads it: its id and all its tags as one text,
// separated by commas.
struct QBBookmark
{
    qint64 bookmarkID = 0;
    QString flatTags;

    // The first item of an answer to "/posts/bookmarks/<id>"; nothing when the
    // answer is no JSON object or holds no item.
    static std::optional<QBBookmark> fromAnswer(const QVariant& parsed);
};
