#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Query strings and percent-encoding.
namespace UrlEncoding {

// Percent-encodes the UTF-8 bytes of `text`, keeping only ASCII letters, digits
// and "-", ".", "_", "~": everything a query could misread ("!*'();:@&=+$,/?%#[]"
// among them) is escaped.
QByteArray encodeQueryComponent(const QString& text);

// "?" followed by "name=value" pairs joined by "&", in the map's order; only text
// and number values take part (a boolean counts as the number 1 or 0). Empty when
// no pair is written.
QString queryString(const QVariantMap& arguments);

// The text of a text or number value as it goes on the wire (numbers in decimal,
// booleans as 1 or 0); a null text for any other kind.
QString scalarText(const QVariant& value);

// Decodes "%XX" escapes (UTF-8); with `plusAsSpace` a "+" reads as a space.
QString percentDecode(const QByteArray& text, bool plusAsSpace = false);

// The pairs of a query string or form body ("a=1&b=2", a leading "?" allowed),
// decoded, in order.
QList<QPair<QString, QString>> readQueryString(const QByteArray& query);
// The same as a map; a later pair of the same name wins.
QVariantMap readQueryMap(const QByteArray& query);

} // namespace UrlEncoding
