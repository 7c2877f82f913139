#pragma once

#include <QString>
#include <QUrl>

struct WebLoadInfo;

// How a load of a page's main frame ended, in the terms the main window acts on.
struct KRPageLoad
{
    enum class Outcome {
        Finished,    // the page is showing; `httpStatus` tells whether the service was happy
        Failed,      // nothing came: connection, name lookup, time-out...
        Cancelled,   // stopped or replaced by another load
        ServerError, // the service answered 500
    };

    Outcome outcome = Outcome::Finished;
    QUrl url;
    int httpStatus = 0; // 0 when the page did not come over HTTP
    QString message;    // the sentence shown for a failed load

    // A finished page whose status, when it has one, is 2xx.
    bool isGood() const;

    static KRPageLoad fromLoadInfo(const WebLoadInfo& info);

    // Web engine's error domains, as numbers so that the rule is testable alone.
    enum class Domain { None, Internal, Connection, Certificate, Http, Ftp, Dns, HttpStatus };
    static KRPageLoad classify(bool succeeded, bool stopped, Domain domain, int code, const QUrl& url,
                               const QString& errorString);
    // The sentence for a failed load with the engine's network error `code`.
    static QString messageForNetworkError(int code, const QString& errorString);
};
