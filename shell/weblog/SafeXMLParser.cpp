#include "shell/weblog/SafeXMLParser.h"

#include <cstring>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace {

struct Session
{
    SafeXMLParser::Handler* handler = nullptr;
    SafeXMLParser::Doctype doctype = SafeXMLParser::Doctype::Refuse;
    xmlParserCtxtPtr context = nullptr;
    bool refused = false;
};

Session* sessionOf(void* userData)
{
    return static_cast<Session*>(userData);
}

void onStartElement(void* userData, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
                    const xmlChar**, int attributeCount, int, const xmlChar** attributes)
{
    const SafeXMLParser::Attributes list(attributes, attributeCount);
    sessionOf(userData)->handler->startElement(QByteArrayView(reinterpret_cast<const char*>(localName)),
                                               list);
}

void onEndElement(void* userData, const xmlChar* localName, const xmlChar*, const xmlChar*)
{
    sessionOf(userData)->handler->endElement(QByteArrayView(reinterpret_cast<const char*>(localName)));
}

void onCharacters(void* userData, const xmlChar* text, int length)
{
    sessionOf(userData)->handler->characters(QByteArrayView(reinterpret_cast<const char*>(text), length));
}

void onInternalSubset(void* userData, const xmlChar*, const xmlChar*, const xmlChar*)
{
    Session* session = sessionOf(userData);
    if (session->doctype == SafeXMLParser::Doctype::Refuse) {
        session->refused = true;
        xmlStopParser(session->context);
    }
}

// libxml2 reports problems through a global callback by default; the caller
// only needs to know whether the document was read.
void onStructuredError(void*, xmlErrorPtr) {}

} // namespace

QString SafeXMLParser::Attributes::valueAt(int index) const
{
    const char* begin = reinterpret_cast<const char*>(m_raw[index * 5 + 3]);
    const char* end = reinterpret_cast<const char*>(m_raw[index * 5 + 4]);
    QString value = QString::fromUtf8(begin, end - begin);
    // Without entity substitution the parser hands "&amp;" in an attribute on as
    // "&#38;"; a bare "&" cannot occur in a well-formed value, so this is exact.
    if (value.contains(QLatin1Char('&')))
        value.replace(QStringLiteral("&#38;"), QStringLiteral("&"));
    return value;
}

QString SafeXMLParser::Attributes::value(QByteArrayView localName) const
{
    for (int i = 0; i < m_count; ++i) {
        if (localName == QByteArrayView(reinterpret_cast<const char*>(m_raw[i * 5])))
            return valueAt(i);
    }
    return QString();
}

bool SafeXMLParser::Attributes::contains(QByteArrayView localName) const
{
    for (int i = 0; i < m_count; ++i) {
        if (localName == QByteArrayView(reinterpret_cast<const char*>(m_raw[i * 5])))
            return true;
    }
    return false;
}

QMap<QString, QString> SafeXMLParser::Attributes::toMap() const
{
    QMap<QString, QString> map;
    for (int i = 0; i < m_count; ++i)
        map.insert(QString::fromUtf8(reinterpret_cast<const char*>(m_raw[i * 5])), valueAt(i));
    return map;
}

bool SafeXMLParser::parse(const QByteArray& data, Handler& handler, qsizetype maxBytes, Doctype doctype)
{
    if (data.isEmpty() || data.size() > maxBytes || data.size() > INT_MAX)
        return false;
    // libxml2 sets up its global tables on first use, which is not safe to race:
    // answers are parsed on the HTTP client's thread and the main thread alike.
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });

    // Only the callbacks below: no entity declarations are kept and no entity is
    // looked up, so a reference to anything but the five predefined entities is
    // an error, never an expansion.
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof(sax));
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStartElement;
    sax.endElementNs = onEndElement;
    sax.characters = onCharacters;
    sax.cdataBlock = onCharacters;
    sax.internalSubset = onInternalSubset;
    sax.serror = onStructuredError;

    Session session;
    session.handler = &handler;
    session.doctype = doctype;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, &session, nullptr, 0, nullptr);
    if (!context)
        return false;
    session.context = context;
    // Deliberately without XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR and XML_PARSE_HUGE.
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    const int status = xmlParseChunk(context, data.constData(), static_cast<int>(data.size()), 1);
    const bool wellFormed = status == 0 && context->wellFormed && !session.refused;
    xmlFreeParserCtxt(context);
    return wellFormed;
}
