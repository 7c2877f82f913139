#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// A passage the user marked in a bookmarked page.
struct QBHighlight
{
    // The service's id: a number's decimal text, or the text it was given as.
    QString highlightID;
    QString selectionText;
    QString title;
    QString url;
    // Invalid when the answer's date could not be read.
    QDateTime createdAt;

    // One item of the highlights list ("id", "content_text", "title", "url", "date_published").
    static QBHighlight fromItem(const QVariantMap& item);

    // "host: title", the line under the passage.
    QString titleLine() const;
    // The passage as a confirmation quotes it: at most 50 characters, then "...".
    QString shortenedSelection() const;
    // The Markdown of a new post quoting the passage: "[title](url)", an empty line, "> passage".
    QString quotingPostText() const;
};
