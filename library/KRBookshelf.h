#pragma once

#include <optional>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

class QBBook;
struct HttpResponse;

// One of the user's bookshelves, as "/books/bookshelves" lists it.
struct KRBookshelf
{
    std::optional<qint64> bookshelfID;
    QString title;
    std::optional<qint64> booksCount;
    QString type;

    // "id", "title", and "_quillby"."books_count" and "_quillby"."type".
    static KRBookshelf fromItem(const QVariantMap& item);
    // The shelves of a "/books/bookshelves" answer that is a JSON object; nothing otherwise.
    static std::optional<QList<KRBookshelf>> bookshelvesFromAnswer(const HttpResponse& response);
    // The item again, as it travels in notifications and window arguments.
    QVariantMap toItem() const;

    // The same shelf: equal ids.
    bool isEqualToBookshelf(const KRBookshelf& other) const
    {
        return bookshelfID.has_value() && bookshelfID == other.bookshelfID;
    }
    // The shelves that mirror a library's loans and holds.
    bool isLibrary() const { return type == QLatin1String("loans") || type == QLatin1String("holds"); }
    // The shelf's id as one path segment; empty without an id.
    QString idText() const { return bookshelfID ? QString::number(*bookshelfID) : QString(); }

    // Whether both lists hold the same set of ISBNs, whatever their order and
    // repeats; a book without an ISBN takes no part.
    static bool isSameBooks(const QList<QBBook>& books, const QList<QBBook>& otherBooks);
};

Q_DECLARE_METATYPE(KRBookshelf)
