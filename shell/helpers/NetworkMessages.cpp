/*
 * Picks one sentence for a failed request, going from the most specific source to the most
 * general. qb_serviceFailureMessage prefers the answer's own text and otherwise turns to the
 * overload for a response, which unpacks the error for the two-argument form. That form tries the
 * HTTP status, then the transport code, then the error's description.
 */
#include "shell/helpers/NetworkMessages.h"

#include "platform/HttpStatus.h"

QString qb_generalFailureMessage()
{
    return QStringLiteral("The request could not be completed. Please try again.");
}

QString qb_networkMessageWithResponse(const HttpError& error, const HttpResponse* response)
{
    // 0 stands for no status; the error's own status is used only when the response supplies none.
    int status = response && response->hasResponse ? response->statusCode : 0;
    if (status == 0 && error.isBadStatus())
        status = error.status;
    if (status > 0) {
        const QString phrase = HttpStatus::phrase(status);
        if (!phrase.isEmpty())
            return QStringLiteral("The server returned HTTP %1 (%2).").arg(status).arg(phrase);
        return QStringLiteral("The server returned HTTP %1.").arg(status);
    }

    // An underlying error is judged in place of the one that wraps it, one level deep.
    const HttpError& cause = error.underlying ? *error.underlying : error;
    if (cause.domain == HttpError::kTransportDomain) {
        switch (cause.code) {
        case HttpError::NotConnectedToInternet:
            return QStringLiteral("The internet connection appears to be offline.");
        case HttpError::CannotFindHost:
        case HttpError::DNSLookupFailed:
            return QStringLiteral("The server could not be found. Check your internet connection and try again.");
        case HttpError::NetworkConnectionLost:
            return QStringLiteral("The network connection was lost. Please try again.");
        case HttpError::CannotConnectToHost:
            return QStringLiteral("Could not connect to the server. Please try again.");
        case HttpError::TimedOut:
            return QStringLiteral("The request timed out. Please try again.");
        case HttpError::Cancelled:
            return QStringLiteral("The request was cancelled.");
        default:
            break;
        }
    }
    // A transport code not listed above also ends here and shows its description if it has one.
    // Descriptions in kDomain are never shown.
    if (cause.domain == HttpError::kDomain || cause.description.isEmpty())
        return qb_generalFailureMessage();
    return cause.description;
}

QString qb_networkMessageWithResponse(const HttpResponse& response)
{
    if (!response.error)
        return qb_generalFailureMessage();
    return qb_networkMessageWithResponse(*response.error, &response);
}

QString qb_serviceFailureMessage(const HttpResponse& response)
{
    const QVariantMap answer = response.parsedMap();
    const bool answerHasError = answer.contains(QStringLiteral("error"));
    // A successful status is not enough: an "error" key makes the answer a failure, whatever its
    // value.
    if (response.succeeded() && !answerHasError)
        return QString();
    for (const QString& key : {QStringLiteral("error_description"), QStringLiteral("error")}) {
        const QVariant value = answer.value(key);
        // Trimming serves the test for blank text only; the text is returned with its spaces. A
        // value that is not a string is passed over.
        if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty())
            return value.toString();
    }
    return response.succeeded() ? qb_generalFailureMessage() : qb_networkMessageWithResponse(response);
}
