/*
 * Turns the web engine's report on a load into one of four outcomes and, for a failure, a sentence
 * to show. fromLoadInfo() unpacks the report for classify(), where the order of the checks
 * decides: stopped, then succeeded, then HTTP status, then network code. The sentence comes from
 * translating the engine's code into the program's own HttpError codes.
 */
#include "timeline/KRPageLoad.h"

#include "platform/WebBackend.h"
#include "shell/helpers/NetworkMessages.h"
#include "timeline/KRServicePages.h"

namespace {

// The engine's network error codes that have a sentence of their own.
constexpr int kAborted = -3;
constexpr int kTimedOut = -7;
constexpr int kConnectionClosed = -100;
constexpr int kConnectionReset = -101;
constexpr int kConnectionRefused = -102;
constexpr int kConnectionAborted = -103;
constexpr int kConnectionFailed = -104;
constexpr int kNameNotResolved = -105;
constexpr int kInternetDisconnected = -106;
constexpr int kAddressUnreachable = -109;
constexpr int kConnectionTimedOut = -118;
constexpr int kNameResolutionFailed = -137;
constexpr int kNetworkChanged = -21;

constexpr int kServerError = 500;

} // namespace

bool KRPageLoad::isGood() const
{
    // A finished load can still be bad: a 404 keeps the outcome Finished but fails the range test.
    return outcome == Outcome::Finished && (httpStatus == 0 || (httpStatus >= 200 && httpStatus <= 299));
}

KRPageLoad KRPageLoad::fromLoadInfo(const WebLoadInfo& info)
{
    // The cast goes by number, so Domain must keep the order of the values in info.domain.
    return classify(info.succeeded, info.stopped, Domain(int(info.domain)), info.errorCode, info.url,
                    info.errorString);
}

KRPageLoad KRPageLoad::classify(bool succeeded, bool stopped, Domain domain, int code, const QUrl& url,
                                const QString& errorString)
{
    KRPageLoad load;
    load.url = url;
    // Stored before the early returns, so a cancelled load keeps its status too.
    if (domain == Domain::HttpStatus)
        load.httpStatus = code;
    // Tested first, so a stopped load is cancelled whatever else was reported.
    if (stopped) {
        load.outcome = Outcome::Cancelled;
        return load;
    }
    if (succeeded)
        return load;
    if (domain == Domain::HttpStatus) {
        // An error status still brings the service's page; only the main frame's
        // status is known, so a 500 of a sub-resource goes unnoticed.
        if (code == kServerError && KRServicePages::isServiceHost(url))
            load.outcome = Outcome::ServerError;
        // Other statuses stay Finished with no message: a 404, or a 500 from a foreign host, shows
        // only in httpStatus.
        return load;
    }
    // An abort that was not flagged as stopped is still a cancellation and gets no message.
    if (code == kAborted) {
        load.outcome = Outcome::Cancelled;
        return load;
    }
    load.outcome = Outcome::Failed;
    load.message = messageForNetworkError(code, errorString);
    return load;
}

QString KRPageLoad::messageForNetworkError(int code, const QString& errorString)
{
    // The engine's codes, told in the terms of the program's own network errors.
    int transportCode = HttpError::Unknown;
    switch (code) {
    case kInternetDisconnected:
        transportCode = HttpError::NotConnectedToInternet;
        break;
    case kNameNotResolved:
    case kNameResolutionFailed:
        transportCode = HttpError::CannotFindHost;
        break;
    case kConnectionClosed:
    case kConnectionReset:
    case kConnectionAborted:
    case kNetworkChanged:
        transportCode = HttpError::NetworkConnectionLost;
        break;
    case kConnectionRefused:
    case kConnectionFailed:
    case kAddressUnreachable:
        transportCode = HttpError::CannotConnectToHost;
        break;
    case kTimedOut:
    case kConnectionTimedOut:
        transportCode = HttpError::TimedOut;
        break;
    case kAborted:
        transportCode = HttpError::Cancelled;
        break;
    // An unlisted code stays Unknown.
    default:
        break;
    }
    // The engine's own texts are code names ("net::ERR_...") or page markup, not sentences.
    const bool isSentence = !errorString.isEmpty() && !errorString.startsWith(QLatin1String("net::"))
                            && !errorString.contains(QLatin1Char('<'));
    // For code -105 with a text starting "net::", the result is CannotFindHost with an empty text;
    // a readable sentence would be passed along.
    return qb_networkMessageWithResponse(HttpError::transport(transportCode, isSentence ? errorString : QString()),
                                         nullptr);
}
