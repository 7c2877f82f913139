#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

// An event-driven XML reader for documents that come from other hosts (XML-RPC
// answers, RSD documents, tidied home pages). It never substitutes entities,
// never loads a DTD or anything from the network, refuses documents above a
// size, and reports elements by local name. What a handler received before an
// error stays with the handler.
class SafeXMLParser
{
public:
    // The attributes of one element, valid only during startElement.
    class Attributes
    {
    public:
        Attributes(const unsigned char** raw, int count) : m_raw(raw), m_count(count) {}
        int count() const { return m_count; }
        // Attribute values by local name; an absent attribute gives a null text.
        QString value(QByteArrayView localName) const;
        bool contains(QByteArrayView localName) const;
        QMap<QString, QString> toMap() const;

    private:
        QString valueAt(int index) const;

        const unsigned char** m_raw;
        int m_count;
    };

    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual void startElement(QByteArrayView localName, const Attributes& attributes) = 0;
        virtual void endElement(QByteArrayView localName) = 0;
        // UTF-8 text, in pieces.
        virtual void characters(QByteArrayView text) = 0;
    };

    enum class Doctype {
        Refuse, // any DOCTYPE stops the parse: the formats read with this never carry one
        Ignore, // the DOCTYPE is read past; its declarations are never used
    };

    // False when the document was refused or is not well-formed.
    static bool parse(const QByteArray& data, Handler& handler, qsizetype maxBytes, Doctype doctype);
};
