/*
 * Passes each request's address to the stored function and answers the job with the body and MIME
 * type it returns, or with UrlNotFound.
 */
#include "platform/web/QtSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

QtSchemeHandler::QtSchemeHandler(std::function<WebSchemeReply(const QUrl&)> handler, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_handler(std::move(handler))
{
}

void QtSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const WebSchemeReply reply = m_handler(job->requestUrl());
    if (!reply.found) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job is the buffer's parent, so the body stays readable until the job is deleted.
    auto* buffer = new QBuffer(job);
    buffer->setData(reply.body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(reply.mimeType, buffer);
}
