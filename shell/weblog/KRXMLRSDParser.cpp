/*
 * Runs the bytes through the event parser once and gathers the attributes of every element whose
 * local name is "api", at whatever depth it sits.
 */
#include "shell/weblog/KRXMLRSDParser.h"

#include "shell/weblog/SafeXMLParser.h"

namespace {

class ApiCollector : public SafeXMLParser::Handler
{
public:
    void startElement(QByteArrayView name, const SafeXMLParser::Attributes& attributes) override
    {
        if (name == "api")
            found.append(attributes.toMap());
    }
    void endElement(QByteArrayView) override {}
    void characters(QByteArrayView) override {}

    QList<QMap<QString, QString>> found;
};

} // namespace

KRXMLRSDParser KRXMLRSDParser::parsedResponseFromData(const QByteArray& data)
{
    KRXMLRSDParser parser;
    ApiCollector collector;
    // A document that breaks off part way keeps the endpoints read so far; a refused one gives an
    // empty list.
    if (SafeXMLParser::parse(data, collector, kMaxDocumentBytes, SafeXMLParser::Doctype::Refuse) !=
        SafeXMLParser::Result::Refused)
        parser.m_foundEndpoints = collector.found;
    return parser;
}
