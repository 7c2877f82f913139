#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "platform/HttpError.h"

// What every request completes with, exactly once.
struct HttpResponse
{
    // Whether an HTTP answer arrived at all; without one the fields below it are empty.
    bool hasResponse = false;
    int statusCode = 0;
    QString mimeType;                              // lower-case, without parameters
    QList<QPair<QByteArray, QByteArray>> headers;  // as received, in order
    QUrl url;                                      // where the answer came from, after redirects

    QByteArray data;   // the raw body
    // The body parsed by its MIME type: QVariantMap/QVariantList for JSON (null as
    // std::nullptr_t), QString for text, QImage for images, QVariantMap for a form,
    // QByteArray for octet-stream; invalid when the type has no parser or the body
    // does not parse.
    QVariant parsed;
    std::optional<HttpError> error;

    bool succeeded() const { return !error.has_value(); }
    // A header by name, compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    QVariantMap parsedMap() const { return parsed.toMap(); }
    QVariantList parsedList() const { return parsed.toList(); }
};
