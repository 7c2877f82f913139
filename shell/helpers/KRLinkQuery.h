#pragma once

#include <optional>

#include <QString>

// Reads the parts of a link's text as written, without normalising it the way
// QUrl would: application links and sign-in callbacks are compared and
// decoded exactly once.
class KRLinkQuery
{
public:
    KRLinkQuery() = delete;

    // The value of query argument `name`: after the first "?", the first
    // "&"-separated piece whose text before its first "=" is `name`; the rest
    // of that piece up to a "#", percent-decoded once ("+" stays "+"). Nothing
    // when there is no such piece.
    static std::optional<QString> queryArgument(const QString& url, const QString& name);

    // Percent-decodes once; text that does not decode to valid UTF-8 stays as written.
    static QString percentDecoded(const QString& text);
};
