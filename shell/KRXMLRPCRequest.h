#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>

// One XML-RPC call to an external weblog, or the RSD discovery of its endpoint.
class KRXMLRPCRequest
{
public:
    explicit KRXMLRPCRequest(const QString& url) : m_url(url) {}

    QString url() const { return m_url; }

    // The methodCall document of `method` with `params`, as it goes on the wire.
    static QByteArray methodCallData(const QString& method, const QVariantList& params);
    // Appends one value: KRBoolean as boolean, numbers (also plain bools) as int,
    // QDateTime as dateTime.iso8601 in UTC, text as string, QVariantMap as struct,
    // lists as array, QByteArray as base64; any other kind writes nothing.
    static void appendParam(const QVariant& value, QString& text);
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

private:
    QString m_url;
};
