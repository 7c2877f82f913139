/*
 * Builds query strings from maps and takes them apart again. Writing turns a value into text with
 * scalarText() and then escapes it; reading splits on the separators first and decodes the pieces
 * afterwards, so that an escaped "&" or "=" stays part of its name or value.
 */
#include "platform/UrlEncoding.h"

#include <QUrl>

#include "platform/VariantKinds.h"

namespace UrlEncoding {

QByteArray encodeQueryComponent(const QString& text)
{
    // QUrl's default keeps exactly the unreserved set: ALPHA, DIGIT, "-", ".", "_", "~".
    return QUrl::toPercentEncoding(text);
}

QString scalarText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return VariantKinds::numberText(value);
}

QString queryString(const QVariantMap& arguments)
{
    QByteArray query;
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it) {
        const QString text = scalarText(it.value());
        // A value of another kind, or a null string, leaves its pair out; an empty text that is
        // not null is still written, as "name=".
        if (text.isNull())
            continue;
        query += query.isEmpty() ? '?' : '&';
        query += encodeQueryComponent(it.key());
        query += '=';
        query += encodeQueryComponent(text);
    }
    return QString::fromLatin1(query);
}

QString percentDecode(const QByteArray& text, bool plusAsSpace)
{
    if (!plusAsSpace)
        return QUrl::fromPercentEncoding(text);
    QByteArray copy = text;
    // Done before decoding, so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
    copy.replace('+', ' ');
    return QUrl::fromPercentEncoding(copy);
}

QList<QPair<QString, QString>> readQueryString(const QByteArray& query)
{
    QList<QPair<QString, QString>> pairs;
    QByteArray text = query;
    if (text.startsWith('?'))
        text.remove(0, 1);
    for (const QByteArray& part : text.split('&')) {
        if (part.isEmpty())
            continue;
        // Only the first "=" separates: "a=b=c" gives the name "a" and the value "b=c".
        const int eq = part.indexOf('=');
        if (eq < 0)
            pairs.append({percentDecode(part, true), QString()});
        else
            pairs.append({percentDecode(part.left(eq), true), percentDecode(part.mid(eq + 1), true)});
    }
    return pairs;
}

QVariantMap readQueryMap(const QByteArray& query)
{
    QVariantMap map;
    for (const auto& pair : readQueryString(query))
        map.insert(pair.first, pair.second);
    return map;
}

} // namespace UrlEncoding
