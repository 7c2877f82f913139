/*
 * Reads bookshelves from the service's feed items, writes them back as items and compares book
 * lists by ISBN. Reading is lenient: a field of the wrong type is left unset and the rest of the
 * shelf is kept. fromItem() and toItem() use the same keys, so a shelf can travel as a map and
 * still match by id.
 */
#include "library/KRBookshelf.h"

#include <QSet>

#include "library/QBFeedItems.h"
#include "notes/QBBook.h"
#include "platform/VariantKinds.h"

namespace {

const QString kQuillby = QStringLiteral("_quillby");

std::optional<qint64> numberOf(const QVariant& value)
{
    // Bool is ruled out by name so that true is not read as 1.
    if (VariantKinds::isNumber(value) && value.typeId() != QMetaType::Bool)
        return value.toLongLong();
    return std::nullopt;
}

QSet<QString> isbnsOf(const QList<QBBook>& books)
{
    QSet<QString> isbns;
    for (const QBBook& book : books) {
        if (!book.isbn().isEmpty())
            isbns.insert(book.isbn());
    }
    return isbns;
}

} // namespace

KRBookshelf KRBookshelf::fromItem(const QVariantMap& item)
{
    KRBookshelf shelf;
    shelf.bookshelfID = numberOf(item.value(QStringLiteral("id")));
    const QVariant title = item.value(QStringLiteral("title"));
    if (title.typeId() == QMetaType::QString)
        shelf.title = title.toString();
    const QVariantMap extra = item.value(kQuillby).toMap();
    shelf.booksCount = numberOf(extra.value(QStringLiteral("books_count")));
    const QVariant type = extra.value(QStringLiteral("type"));
    if (type.typeId() == QMetaType::QString)
        shelf.type = type.toString();
    return shelf;
}

std::optional<QList<KRBookshelf>> KRBookshelf::bookshelvesFromAnswer(const HttpResponse& response)
{
    // No list at all is kept apart from an empty one, which is a valid answer meaning no shelves.
    const std::optional<QVariantList> items = qb_objectItems(response);
    if (!items)
        return std::nullopt;
    QList<KRBookshelf> shelves;
    for (const QVariant& item : *items)
        shelves.append(fromItem(item.toMap()));
    return shelves;
}

QVariantMap KRBookshelf::toItem() const
{
    QVariantMap extra;
    // An unknown count is left out, so fromItem() reads it back as unknown and not as 0.
    if (booksCount)
        extra.insert(QStringLiteral("books_count"), *booksCount);
    if (!type.isEmpty())
        extra.insert(QStringLiteral("type"), type);
    QVariantMap item{{QStringLiteral("title"), title}, {kQuillby, extra}};
    if (bookshelfID)
        item.insert(QStringLiteral("id"), *bookshelfID);
    return item;
}

bool KRBookshelf::isSameBooks(const QList<QBBook>& books, const QList<QBBook>& otherBooks)
{
    // Lists with ISBNs A, A, B and B, A are the same; so are two lists without any ISBN.
    return isbnsOf(books) == isbnsOf(otherBooks);
}
