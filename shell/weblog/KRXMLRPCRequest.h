#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "platform/HttpClient.h"

// One XML-RPC call to an external weblog, or the RSD discovery of its endpoint.
class KRXMLRPCRequest
{
public:
    explicit KRXMLRPCRequest(const QString& url) : m_url(url) {}

    QString url() const { return m_url; }

    using Completion = HttpClient::Completion;
    // POSTs the methodCall as "text/xml" to url(), with no other header; the
    // completion runs once, on one of the HTTP client's threads, and parses the
    // raw body with KRXMLRPCParser itself.
    std::shared_ptr<HttpTask> sendMethod(const QString& method, const QVariantList& params,
                                         Completion completion) const;

    // The methodCall document of `method` with `params`, as it goes on the wire.
    static QByteArray methodCallData(const QString& method, const QVariantList& params);
    // Appends one value: KRBoolean as boolean, numbers (also plain bools) as int,
    // QDateTime as dateTime.iso8601 in UTC, text as string, QVariantMap as struct,
    // lists as array, QByteArray as base64; any other kind writes nothing.
    static void appendParam(const QVariant& value, QString& text);
    // Escapes "&", quotes, ">" and "<" as character references and leaves out
    // what XML 1.0 cannot carry: control characters other than tab, line feed
    // and carriage return, U+FFFE, U+FFFF and unpaired surrogates.
    static QString escapeParam(const QString& text);

    // What RSD discovery gives: the XML-RPC endpoint ("apiLink") and the blog id
    // ("blogID"), each null when missing.
    struct Endpoint
    {
        QString endpoint;
        QString blogID;
    };
    // The first api record named exactly "Blogger"; an apiLink that is not an
    // http or https URL counts as missing.
    static Endpoint processRSD(const QList<QMap<QString, QString>>& endpoints);
    // GETs url() as the RSD document and calls back once, on the HTTP client's
    // thread, with the choice of processRSD; any failure gives an empty Endpoint.
    void discoverEndpoint(std::function<void(const Endpoint& endpoint)> completion) const;

private:
    QString m_url;
};
