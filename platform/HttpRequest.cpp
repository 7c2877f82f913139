/*
 * Keeps a request's header fields and body in step as they are set, and joins the query arguments
 * to the URL on demand. Header names are searched in list order without regard to case. Both body
 * setters pass through setBody, which also settles Content-Type, so the later call decides the
 * whole body.
 */
#include "platform/HttpRequest.h"

#include "platform/UrlEncoding.h"

HttpRequest::HttpRequest(const QString& method, const QString& url) : m_method(method.toUpper()), m_url(url)
{
}

QString HttpRequest::headerField(const QString& name) const
{
    for (const auto& field : m_headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return QString();
}

bool HttpRequest::hasHeaderField(const QString& name) const
{
    for (const auto& field : m_headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void HttpRequest::setHeaderField(const QString& name, const QString& value)
{
    for (auto& field : m_headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            // Only the first match changes; a duplicate brought in by setHeaderFields stays, while
            // removeHeaderField drops every match.
            field.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}

void HttpRequest::removeHeaderField(const QString& name)
{
    m_headers.removeIf([&](const QPair<QString, QString>& field) {
        return field.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

void HttpRequest::setBody(const QByteArray& body, const QString& contentType)
{
    m_body = body;
    m_bodyFilePath.clear();
    m_bodyTail.clear();
    if (contentType.isEmpty())
        removeHeaderField(QStringLiteral("Content-Type"));
    else
        setHeaderField(QStringLiteral("Content-Type"), contentType);
}

void HttpRequest::setBodyFile(const QString& path, const QByteArray& head, const QByteArray& tail,
                              const QString& contentType)
{
    // Must come first: setBody clears the path and tail assigned below.
    setBody(head, contentType);
    m_bodyFilePath = path;
    m_bodyTail = tail;
}

QString HttpRequest::fullUrl() const
{
    // With "?a=1" as the query, "/x" becomes "/x?a=1" and "/x?b=2" becomes "/x?b=2&a=1", mid(1)
    // dropping the second "?".
    const QString query = UrlEncoding::queryString(m_queryArguments);
    if (query.isEmpty())
        return m_url;
    // A URL that already has a query gets the arguments added to it.
    if (m_url.contains(QLatin1Char('?')))
        return m_url + QLatin1Char('&') + query.mid(1);
    return m_url + query;
}
