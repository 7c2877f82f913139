#pragma once

#include <functional>

#include <QString>

// Turns a page's HTML into the plain text of its article, as readability tools
// do: paragraphs score their containers (by length and commas, half to the
// grandparent), class and id names that look like content or clutter move the
// score, links dilute it, and the best container with its strong siblings is
// the article. Scripts and styles are dropped unread; nothing is loaded.
class QBBookmarkReadability
{
public:
    QBBookmarkReadability() = delete;

    // The article's text (one line per paragraph), or "" when the page has none.
    static QString textContent(const QString& html);
    // The same, read on a background thread and handed to `completion` later on
    // the main thread, exactly once. `baseURLString` only names the page in the log.
    static void textContentFromHTML(const QString& html, const QString& baseURLString,
                                    std::function<void(const QString& text)> completion);
};
