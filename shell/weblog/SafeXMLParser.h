#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

// An event-driven XML reader for documents that come from other hosts (XML-RPC
// answers, RSD documents, tidied home pages). It never substitutes entities,
// never loads a DTD or anything from the network, never applies a DTD's
// attribute defaults, and reports elements by local name. It refuses documents
// above a size, nested deeper than kMaxDepth or with an element of more than
// kMaxAttributes attributes, so that no answer can exhaust the stack or make
// the parse quadratic. What a handler received before an error stays with the
// handler; after a refusal the caller should drop it.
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

    // Element nesting and attributes per element that no document of these
    // formats comes near.
    static constexpr int kMaxDepth = 1024;
    static constexpr int kMaxAttributes = 256;

    enum class Doctype {
        Refuse, // any DOCTYPE stops the parse: the formats read with this never carry one
        Ignore, // the DOCTYPE is read past; its internal subset is dropped unread
    };

    enum class Result {
        Read,          // a well-formed document, read to its end
        NotWellFormed, // read up to the first error
        Refused,       // too large, too deep, too many attributes, or a DOCTYPE where none may be
    };

    static Result parse(const QByteArray& data, Handler& handler, qsizetype maxBytes, Doctype doctype);

    // The document with the internal subset of its DOCTYPE ("[...]") taken out;
    // nothing when the subset has no end. A document without one comes back unchanged.
    static std::optional<QByteArray> withoutInternalSubset(const QByteArray& data);
    // Whether no element of the document has more than kMaxAttributes
    // attributes, read cheaply without parsing.
    static bool attributesWithinLimit(QByteArrayView data);
};
