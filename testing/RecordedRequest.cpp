#include "testing/RecordedRequest.h"

#include <QStringList>
#include <QUrl>

namespace {

QString decodeFormComponent(QByteArray text)
{
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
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
        const int eq = part.indexOf('=');
        if (eq < 0)
            fields.append({decodeFormComponent(part), QString()});
        else
            fields.append({decodeFormComponent(part.left(eq)), decodeFormComponent(part.mid(eq + 1))});
    }
    return fields;
}

QString RecordedRequest::formValue(const QString& name) const
{
    for (const auto& pair : formFields()) {
        if (pair.first == name)
            return pair.second;
    }
    return QString();
}
