/*
 * Builds shared category records from the loosely typed values of a parsed answer.
 * categoriesFromResponse walks the list and hands each object to categoryFromObject, which reads
 * the id, address and count through helpers that take numbers and texts alike. A field that can't
 * be read is left invalid, null or empty instead of failing the whole answer, and a record that
 * ends up without a name is dropped from the list.
 */
#include "manage/QBCategory.h"

#include <limits>

#include "platform/VariantKinds.h"

namespace {

// The whole number a text begins with, after white space and a sign; 0 without one.
qlonglong leadingInteger(const QString& text)
{
    // For example, "  -12 posts" gives -12, "7.9" gives 7 and "abc" gives 0.
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    bool negative = false;
    if (at < text.size() && (text.at(at) == QLatin1Char('-') || text.at(at) == QLatin1Char('+')))
        negative = text.at(at++) == QLatin1Char('-');
    qlonglong value = 0;
    // Compared with '0' and '9' directly, since QChar::isDigit also accepts digits of other
    // scripts, for which the subtraction below would give a wrong value.
    for (; at < text.size() && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9'); ++at) {
        // Beyond the largest number it stays the largest.
        if (value > (std::numeric_limits<qlonglong>::max() - 9) / 10)
            return negative ? std::numeric_limits<qlonglong>::min() : std::numeric_limits<qlonglong>::max();
        // The check above leaves room for the largest digit: ten times the value plus 9 still
        // fits, so this step can't overflow.
        value = value * 10 + (text.at(at).unicode() - '0');
    }
    return negative ? -value : value;
}

} // namespace

QBCategoryRef QBCategory::initWithName(const QString& name, const QVariant& postsCount)
{
    auto category = std::make_shared<QBCategory>();
    category->name = name.isNull() ? QStringLiteral("") : name;
    category->postsCount = postsCount;
    return category;
}

QList<QBCategoryRef> QBCategory::categoriesFromResponse(const QVariantMap& response)
{
    QList<QBCategoryRef> categories;
    for (const QVariant& entry : response.value(QStringLiteral("quillby-categories")).toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        QBCategoryRef category = categoryFromObject(entry);
        if (!category->name.isEmpty())
            categories << category;
    }
    return categories;
}

QBCategoryRef QBCategory::categoryFromObject(const QVariant& object)
{
    if (object.typeId() != QMetaType::QVariantMap)
        return initWithName(QString());
    const QVariantMap map = object.toMap();
    const QVariant name = map.value(QStringLiteral("name"));
    // A name that is not a text, such as the number 5, counts as missing, so
    // categoriesFromResponse leaves that record out.
    QBCategoryRef category =
        initWithName(name.typeId() == QMetaType::QString ? name.toString() : QString(), countFromDictionary(map));
    category->uid = numberFromObject(map.value(QStringLiteral("uid")));
    category->url = stringFromObject(map.value(QStringLiteral("url")));
    return category;
}

QVariant QBCategory::countFromDictionary(const QVariantMap& dictionary)
{
    // The order matters, as any text reads as a number: a "count" of "abc" gives a valid 0 and
    // hides a "posts_count" of 12.
    for (const char* key : {"count", "posts_count", "post_count"}) {
        const QVariant count = numberFromObject(dictionary.value(QString::fromLatin1(key)));
        if (count.isValid())
            return count;
    }
    const QVariant inner = dictionary.value(QStringLiteral("_quillby"));
    // The inner object is searched by the same rules, its own "_quillby" included; each call goes
    // one level deeper, so the search ends with the nesting.
    if (inner.typeId() == QMetaType::QVariantMap)
        return countFromDictionary(inner.toMap());
    return {};
}

QVariant QBCategory::numberFromObject(const QVariant& object)
{
    // JSON numbers, booleans among them, as the parser gives them.
    if (VariantKinds::isNumber(object))
        return object;
    if (object.typeId() == QMetaType::QString)
        return leadingInteger(object.toString());
    return {};
}

QString QBCategory::stringFromObject(const QVariant& object)
{
    if (object.typeId() == QMetaType::QString)
        return object.toString();
    if (VariantKinds::isNumber(object))
        return VariantKinds::numberText(object);
    return QString();
}
