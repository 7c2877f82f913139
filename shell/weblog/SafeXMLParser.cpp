#include "shell/weblog/SafeXMLParser.h"

#include <cstring>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace {

struct Session
{
    SafeXMLParser::Handler* handler = nullptr;
    SafeXMLParser::Doctype doctype = SafeXMLParser::Doctype::Refuse;
    xmlParserCtxtPtr context = nullptr;
    int depth = 0;
    bool refused = false;

    void refuse()
    {
        refused = true;
        xmlStopParser(context);
    }
};

Session* sessionOf(void* userData)
{
    return static_cast<Session*>(userData);
}

void onStartElement(void* userData, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
                    const xmlChar**, int attributeCount, int, const xmlChar** attributes)
{
    Session* session = sessionOf(userData);
    if (session->refused)
        return;
    if (++session->depth > SafeXMLParser::kMaxDepth || attributeCount > SafeXMLParser::kMaxAttributes) {
        session->refuse();
        return;
    }
    const SafeXMLParser::Attributes list(attributes, attributeCount);
    session->handler->startElement(QByteArrayView(reinterpret_cast<const char*>(localName)), list);
}

void onEndElement(void* userData, const xmlChar* localName, const xmlChar*, const xmlChar*)
{
    Session* session = sessionOf(userData);
    if (session->refused)
        return;
    --session->depth;
    session->handler->endElement(QByteArrayView(reinterpret_cast<const char*>(localName)));
}

void onCharacters(void* userData, const xmlChar* text, int length)
{
    Session* session = sessionOf(userData);
    if (!session->refused)
        session->handler->characters(QByteArrayView(reinterpret_cast<const char*>(text), length));
}

void onInternalSubset(void* userData, const xmlChar*, const xmlChar*, const xmlChar*)
{
    Session* session = sessionOf(userData);
    if (session->doctype == SafeXMLParser::Doctype::Refuse)
        session->refuse();
}

bool startsWith(QByteArrayView data, qsizetype at, QByteArrayView text)
{
    return data.size() - at >= text.size() && data.sliced(at, text.size()) == text;
}

// The index just past `end` at or after `from`, or -1.
qsizetype pastEnd(QByteArrayView data, qsizetype from, QByteArrayView end)
{
    const qsizetype found = data.indexOf(end, from);
    return found < 0 ? -1 : found + end.size();
}

// The index just past the quoted literal that starts at `at`, or -1.
qsizetype pastLiteral(QByteArrayView data, qsizetype at)
{
    const qsizetype close = data.indexOf(data[at], at + 1);
    return close < 0 ? -1 : close + 1;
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

std::optional<QByteArray> SafeXMLParser::withoutInternalSubset(const QByteArray& data)
{
    const QByteArrayView view(data);
    qsizetype i = startsWith(view, 0, "\xEF\xBB\xBF") ? 3 : 0;
    // Only the prolog can hold the DOCTYPE: declarations, comments, instructions, space.
    for (;;) {
        while (i < view.size() && (view[i] == ' ' || view[i] == '\t' || view[i] == '\r' || view[i] == '\n'))
            ++i;
        if (startsWith(view, i, "<?"))
            i = pastEnd(view, i + 2, "?>");
        else if (startsWith(view, i, "<!--"))
            i = pastEnd(view, i + 4, "-->");
        else
            break;
        if (i < 0)
            return data;
    }
    if (!startsWith(view, i, "<!DOCTYPE"))
        return data;
    // Past the name and external identifier to the subset's "[", if any.
    qsizetype open = i + 9;
    while (open < view.size() && view[open] != '[' && view[open] != '>') {
        if (view[open] == '"' || view[open] == '\'') {
            open = pastLiteral(view, open);
            if (open < 0)
                return data;
        } else {
            ++open;
        }
    }
    if (open >= view.size() || view[open] == '>')
        return data;
    // The subset ends at the first "]" outside literals, comments and instructions.
    qsizetype close = open + 1;
    while (close >= 0 && close < view.size() && view[close] != ']') {
        if (view[close] == '"' || view[close] == '\'')
            close = pastLiteral(view, close);
        else if (startsWith(view, close, "<!--"))
            close = pastEnd(view, close + 4, "-->");
        else if (startsWith(view, close, "<?"))
            close = pastEnd(view, close + 2, "?>");
        else
            ++close;
    }
    if (close < 0 || close >= view.size())
        return std::nullopt;
    return data.left(open) + data.mid(close + 1);
}

bool SafeXMLParser::attributesWithinLimit(QByteArrayView data)
{
    // Read on every answer before parsing: plain pointers and memchr keep it
    // far cheaper than the parse itself.
    const char* p = data.data();
    const char* const end = p + data.size();
    const auto past = [end](const char* from, QByteArrayView text) -> const char* {
        const qsizetype found = QByteArrayView(from, end - from).indexOf(text);
        return found < 0 ? end : from + found + text.size();
    };
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p || end - p < 2)
            break;
        if (p[1] == '?') {
            p = past(p + 2, "?>");
            continue;
        }
        if (p[1] == '!' && end - p >= 4 && p[2] == '-' && p[3] == '-') {
            p = past(p + 4, "-->");
            continue;
        }
        if (p[1] == '!' && end - p >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
            p = past(p + 9, "]]>");
            continue;
        }
        // A tag (or a declaration): every attribute has its "=" outside quotes.
        int attributes = 0;
        for (++p; p < end; ++p) {
            const char c = *p;
            if (c == '>')
                break;
            if (c == '"' || c == '\'') {
                p = static_cast<const char*>(std::memchr(p + 1, c, size_t(end - p - 1)));
                if (!p)
                    return true;
            } else if (c == '=' && ++attributes > kMaxAttributes) {
                return false;
            }
        }
    }
    return true;
}

SafeXMLParser::Result SafeXMLParser::parse(const QByteArray& data, Handler& handler, qsizetype maxBytes,
                                           Doctype doctype)
{
    if (data.isEmpty())
        return Result::NotWellFormed;
    if (data.size() > maxBytes || data.size() > INT_MAX || !attributesWithinLimit(data))
        return Result::Refused;
    // An internal subset could declare attribute defaults, which the parser
    // applies even without DTD processing.
    QByteArray document = data;
    if (doctype == Doctype::Ignore) {
        const std::optional<QByteArray> stripped = withoutInternalSubset(data);
        if (!stripped)
            return Result::Refused;
        document = *stripped;
    }
    // libxml2 sets up its global tables on first use, which is not safe to race:
    // answers are parsed on the HTTP client's threads and the main thread alike.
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
        return Result::NotWellFormed;
    session.context = context;
    // Deliberately without XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR and XML_PARSE_HUGE.
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    const int status = xmlParseChunk(context, document.constData(), static_cast<int>(document.size()), 1);
    const bool wellFormed = status == 0 && context->wellFormed;
    // Entity declarations make the parser build a document of its own even
    // without a tree handler; it is the caller's to free.
    if (context->myDoc) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    xmlFreeParserCtxt(context);
    if (session.refused)
        return Result::Refused;
    return wellFormed ? Result::Read : Result::NotWellFormed;
}
