/*
 * Reads values out of a recorded HTTP request: headers, query pairs, and a body that is either a
 * URL-encoded form or multipart form data. Lookups of a single value return the first match, and
 * the plural ones keep all matches in request order. The form lookups parse the body anew on each
 * call, so nothing is cached and a changed body is seen at once.
 */
#include "testing/RecordedRequest.h"

#include <QStringList>
#include <QUrl>

namespace {

QString decodeFormComponent(QByteArray text)
{
    // Plus signs go first, so that an encoded plus survives: "a+b%2Bc" becomes "a b+c". In the
    // other order it would turn into a space.
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

// The quoted value of `key` in a Content-Disposition ("name", "filename").
QString dispositionValue(const QByteArray& disposition, const QByteArray& key)
{
    // The leading "; " keeps a search for "name" from matching inside "filename".
    const QByteArray marker = "; " + key + "=\"";
    const qsizetype start = disposition.indexOf(marker);
    if (start < 0)
        return QString();
    QByteArray value;
    for (qsizetype i = start + marker.size(); i < disposition.size() && disposition.at(i) != '"'; ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (disposition.at(i) == '\\' && i + 1 < disposition.size())
            ++i;
        value.append(disposition.at(i));
    }
    return QString::fromUtf8(value);
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // Only the requested name is lowered, so the stored header names must already be in lower
    // case.
    const QByteArray lower = name.toLower();
    for (const auto& pair : headers) {
        if (pair.first == lower)
            return pair.second;
    }
    return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    const QByteArray lower = name.toLower();
    for (const auto& pair : headers) {
        if (pair.first == lower)
            return true;
    }
    return false;
}

QString RecordedRequest::queryValue(const QString& name) const
{
    for (const auto& pair : query) {
        if (pair.first == name)
            return pair.second;
    }
    return QString();
}

QStringList RecordedRequest::queryValues(const QString& name) const
{
    QStringList values;
    for (const auto& pair : query) {
        if (pair.first == name)
            values << pair.second;
    }
    return values;
}

QList<QPair<QString, QString>> RecordedRequest::formFields() const
{
    QList<QPair<QString, QString>> fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray& part : body.split('&')) {
        // Splits at the first "=" only: "a=b=c" gives "a" with "b=c". A piece without "=" becomes
        // a field with an empty value.
        const int eq = part.indexOf('=');
        if (eq < 0)
            fields.append({decodeFormComponent(part), QString()});
        else
            fields.append({decodeFormComponent(part.left(eq)), decodeFormComponent(part.mid(eq + 1))});
    }
    return fields;
}

QStringList RecordedRequest::formValues(const QString& name) const
{
    QStringList values;
    for (const auto& pair : formFields()) {
        if (pair.first == name)
            values << pair.second;
    }
    return values;
}

QString RecordedRequest::formValue(const QString& name) const
{
    for (const auto& pair : formFields()) {
        if (pair.first == name)
            return pair.second;
    }
    return QString();
}

QList<MultipartPart> RecordedRequest::multipartParts() const
{
    QList<MultipartPart> parts;
    const QByteArray type = header("content-type");
    const qsizetype boundaryAt = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || boundaryAt < 0)
        return parts;
    // The boundary is taken as everything after "boundary=" (9 characters) to the end of the
    // header, so it has to come last and unquoted.
    const QByteArray delimiter = "--" + type.mid(boundaryAt + 9);
    // At the top of each round, "at" points to the "--" of a delimiter.
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        at += delimiter.size();
        if (body.mid(at, 2) != "\r\n")
            break; // the closing delimiter
        at += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        // The line break before a delimiter belongs to the delimiter, not to the data. Searching
        // from just past the blank line also finds it when the data is empty. A part without a
        // following delimiter is dropped, and the parts before it are kept.
        const qsizetype next = headersEnd < 0 ? -1 : body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0)
            break;
        MultipartPart part;
        for (const QByteArray& line : body.mid(at, headersEnd - at).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            const QByteArray name = trimmed.left(colon).toLower();
            if (name == "content-disposition")
                part.disposition = trimmed.mid(colon + 1).trimmed();
            else if (name == "content-type")
                part.contentType = trimmed.mid(colon + 1).trimmed();
        }
        part.name = dispositionValue(part.disposition, "name");
        part.filename = dispositionValue(part.disposition, "filename");
        part.data = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(part);
        // Skips that line break so that "at" is on the delimiter again.
        at = next + 2;
    }
    return parts;
}
