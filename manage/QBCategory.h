#pragma once

#include <memory>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QBCategory;
using QBCategoryRef = std::shared_ptr<QBCategory>;

// One category of the current blog. Records are shared and changed in place:
// the Categories section finds a record in its list by identity, never by value.
class QBCategory
{
public:
    // Never null; "" when none was given.
    QString name;
    // The service's id (a number), invalid when the service gave none.
    QVariant uid;
    // Identifies the category when it is renamed or deleted; null when absent.
    QString url;
    // The number of posts in the category, invalid when unknown.
    QVariant postsCount;

    static QBCategoryRef initWithName(const QString& name, const QVariant& postsCount = QVariant());

    // The records of a "category" answer's "quillby-categories", in order, those
    // without a name left out.
    static QList<QBCategoryRef> categoriesFromResponse(const QVariantMap& response);
    // A record from one category object; a value that is no object gives a record without a name.
    static QBCategoryRef categoryFromObject(const QVariant& object);
    // "count", "posts_count", "post_count", the first that reads as a number, else
    // the same inside "_quillby"; invalid when none does.
    static QVariant countFromDictionary(const QVariantMap& dictionary);
    // A number as given, or the leading whole number of a text (0 when it has
    // none); invalid for any other value, null included.
    static QVariant numberFromObject(const QVariant& object);
    // A text as given, or a number in decimal; null for any other value.
    static QString stringFromObject(const QVariant& object);
};

Q_DECLARE_METATYPE(QBCategoryRef)
