#pragma once

#include <memory>

#include <QString>
#include <QVariant>

// A failed request, as the HTTP client reports it. The client's own errors are
// in kDomain: -1 when the transport failed (the transport's error is in
// `underlying`), -2 when an answer came with a status outside 200-299 (the
// status, its phrase and the parsed body are kept here).
struct HttpError
{
    static inline const QString kDomain = QStringLiteral("app.quillby.HttpClient");
    // Errors of the transport itself, coded as the usual URL-loading codes so
    // that the failure sentences can tell them apart.
    static inline const QString kTransportDomain = QStringLiteral("app.quillby.Transport");

    enum Code {
        TransportFailed = -1,
        BadStatus = -2,
    };

    enum TransportCode {
        Unknown = -1,
        Cancelled = -999,
        BadURL = -1000,
        TimedOut = -1001,
        UnsupportedURL = -1002,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        DNSLookupFailed = -1006,
        TooManyRedirects = -1007,
        NotConnectedToInternet = -1009,
        // A redirect from a secure address to a plain one.
        SecureConnectionRequired = -1022,
        NoPermissionsToReadFile = -1102,
        DataLengthExceedsMaximum = -1103,
        SecureConnectionFailed = -1200,
        CannotWriteToFile = -3003,
    };

    QString domain;
    int code = 0;
    QString description;

    // BadStatus: the status, the standard phrase for it and the parsed body.
    int status = 0;
    QString statusPhrase;
    QVariant body;

    // TransportFailed: the transport's own error.
    std::shared_ptr<const HttpError> underlying;

    bool isTransportFailure() const { return domain == kDomain && code == TransportFailed; }
    bool isBadStatus() const { return domain == kDomain && code == BadStatus; }

    static HttpError transport(int transportCode, const QString& description);
    static HttpError badStatus(int status, const QVariant& parsedBody);
};
