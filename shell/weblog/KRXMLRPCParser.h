#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "shell/helpers/KRStack.h"
#include "shell/weblog/SafeXMLParser.h"

// The decoded methodResponse of an XML-RPC call: the value of each param, or
// the fault struct. int, i4 and boolean become qlonglong, string and untyped
// values trimmed text, struct a QVariantMap and array a QVariantList; double,
// nil, dateTime.iso8601 and base64 are not decoded (an array drops them, a
// struct leaves the member out, a param is skipped). A param without a value
// is an empty string. Answers nested deeper than the safe XML entry allows are
// refused whole: nothing is decoded from them.
class KRXMLRPCParser : private SafeXMLParser::Handler
{
public:
    // Answers above this size are refused unread.
    static constexpr qsizetype kMaxResponseBytes = 32 * 1024 * 1024;

    // Parses at once on the calling thread; a body that is empty, refused or not
    // XML gives what was decoded before the problem, usually nothing.
    static KRXMLRPCParser parsedResponseFromData(const QByteArray& data);

    const QVariantList& responseParams() const { return m_responseParams; }
    // The fault struct; invalid when the answer holds no fault.
    const QVariant& responseFault() const { return m_responseFault; }
    bool hasFault() const { return m_responseFault.isValid(); }
    // "<faultString> (error: <faultCode>)", the sentence a fault is shown with.
    QString faultMessage() const;

private:
    struct Container
    {
        bool isList = false;
        QVariantList list;
        QVariantMap map;
    };
    using ContainerRef = std::shared_ptr<Container>;

    void startElement(QByteArrayView name, const SafeXMLParser::Attributes& attributes) override;
    void endElement(QByteArrayView name) override;
    void characters(QByteArrayView text) override;

    QVariantList m_responseParams;
    QVariant m_responseFault;
    KRStack<ContainerRef> m_responseStack;
    // Names of the open members, innermost last: a struct inside a member has
    // members of its own.
    KRStack<QString> m_memberNames;
    QVariant m_currentValue;

    int m_depth = 0;
    // Element depth of each open <value>, and whether a type element opened in it.
    QList<int> m_valueDepths;
    QList<bool> m_valueTyped;
    QByteArray m_text;
    bool m_collectingName = false;
    bool m_collectingScalar = false;
    // Whether the open param (or fault) has a <value> at all.
    bool m_valueInParam = false;
};
