/*
 * Builds the client's two kinds of error; a transport failure carries the transport's own error
 * nested inside it.
 */
#include "platform/HttpError.h"

#include "platform/HttpStatus.h"

HttpError HttpError::transport(int transportCode, const QString& description)
{
    // Filled in while still mutable, since `underlying` points to a const HttpError.
    auto cause = std::make_shared<HttpError>();
    cause->domain = kTransportDomain;
    cause->code = transportCode;
    cause->description = description;

    HttpError error;
    error.domain = kDomain;
    error.code = TransportFailed;
    error.description = description;
    error.underlying = std::move(cause);
    return error;
}

HttpError HttpError::badStatus(int status, const QVariant& parsedBody)
{
    HttpError error;
    error.domain = kDomain;
    error.code = BadStatus;
    error.status = status;
    error.statusPhrase = HttpStatus::phrase(status);
    error.body = parsedBody;
    // 404 gives "HTTP 404 (not found)"; 418, absent from the phrase table, gives just "HTTP 418".
    error.description = error.statusPhrase.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                                                     : QStringLiteral("HTTP %1 (%2)").arg(status).arg(error.statusPhrase);
    return error;
}
