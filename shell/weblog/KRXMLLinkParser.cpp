/*
 * Turns the raw bytes of a home page into the http and https addresses of its matching link
 * elements. The bytes pass a scan of nesting and attribute counts, a UTF-8 check and HTML Tidy;
 * SafeXMLParser then reads the XHTML and reports each start tag to LinkCollector. The scan has to
 * come first, because Tidy parses whatever it lets through. A stage that gives up yields an empty
 * text, so the caller sees an empty list and no separate error.
 */
#include "shell/weblog/KRXMLLinkParser.h"

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include "shell/weblog/SafeXMLParser.h"

namespace {

class LinkCollector : public SafeXMLParser::Handler
{
public:
    LinkCollector(const QString& relValue, const QUrl& base) : m_relValue(relValue), m_base(base) {}

    void startElement(QByteArrayView name, const SafeXMLParser::Attributes& attributes) override
    {
        if (name != "link" || !attributes.contains("href"))
            return;
        // "rel" is a list of tokens separated by white space; each is compared whole, case and all.
        static const QRegularExpression separators(QStringLiteral("[ \\t\\n\\f\\r]+"));
        const QStringList tokens = attributes.value("rel").split(separators, Qt::SkipEmptyParts);
        if (!tokens.contains(m_relValue))
            return;
        // An empty href makes an invalid QUrl, so it is dropped here instead of resolving to the
        // page itself.
        const QUrl href(attributes.value("href").trimmed());
        if (!href.isValid())
            return;
        // On a page at /blog/index.html the href "rsd.xml" becomes /blog/rsd.xml on the same host.
        // Without a valid base a relative href keeps an empty scheme, and the test below drops it.
        const QUrl resolved = m_base.isValid() ? m_base.resolved(href) : href;
        const QString scheme = resolved.scheme().toLower();
        const QString address = resolved.isValid() ? resolved.toString() : QString();
        if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !resolved.host().isEmpty() &&
            !address.isEmpty())
            found.append(address);
    }
    void endElement(QByteArrayView) override {}
    void characters(QByteArrayView) override {}

    QStringList found;

private:
    QString m_relValue;
    QUrl m_base;
};

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_' || c == '.';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isOneOf(QByteArrayView name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name.compare(QByteArrayView(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Elements that never hold others, or whose end is implied by what follows.
bool nests(QByteArrayView name)
{
    // Pages often omit the end tags of these elements. Counting them would make a flat list of 600
    // unclosed "li" elements look 600 levels deep.
    return !isOneOf(name, {"area", "base", "basefont", "br", "col", "embed", "frame", "hr", "img", "input",
                           "keygen", "link", "meta", "param", "source", "track", "wbr", "p", "li", "dt", "dd",
                           "option", "optgroup", "tr", "td", "th", "thead", "tbody", "tfoot", "colgroup",
                           "caption", "rb", "rt", "rtc", "rp", "html", "head", "body"});
}

// Elements whose content is text up to their own end tag.
bool holdsRawText(QByteArrayView name)
{
    return isOneOf(name, {"script", "style", "textarea", "title", "xmp", "noembed", "noframes", "iframe"});
}

// The index of the end tag "</name" at or after `from`, letter case aside; -1 when none.
qsizetype endTagOf(QByteArrayView page, QByteArrayView name, qsizetype from)
{
    for (qsizetype i = page.indexOf("</", from); i >= 0; i = page.indexOf("</", i + 2)) {
        if (page.size() - i - 2 >= name.size() &&
            page.sliced(i + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

// Walks the tags of the raw bytes without building a tree, keeping only the number of open nesting
// elements. False comes only from passing one of the two limits; reaching the end of the page,
// even inside a tag, gives true.
bool KRXMLLinkParser::isWithinPageLimits(QByteArrayView page)
{
    int depth = 0;
    qsizetype i = 0;
    const qsizetype size = page.size();
    while ((i = page.indexOf('<', i)) >= 0) {
        if (page.sliced(i).startsWith("<!--")) {
            const qsizetype end = page.indexOf("-->", i + 4);
            if (end < 0)
                return true;
            i = end + 3;
            continue;
        }
        if (i + 1 < size && (page[i + 1] == '!' || page[i + 1] == '?')) {
            i = page.indexOf('>', i + 2);
            if (i < 0)
                return true;
            continue;
        }
        const bool endTag = i + 1 < size && page[i + 1] == '/';
        qsizetype at = i + (endTag ? 2 : 1);
        const qsizetype nameStart = at;
        while (at < size && isNameCharacter(page[at]))
            ++at;
        const QByteArrayView name = page.sliced(nameStart, at - nameStart);
        if (name.isEmpty() || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
            // Moving past the "<" keeps the loop advancing: in "a < b" the name is empty, in "<3"
            // it does not begin with a letter.
            i = nameStart; // a "<" of the text
            continue;
        }
        if (endTag) {
            // A stray end tag must not take the count below zero, or the same number of later
            // levels would go uncounted.
            if (nests(name) && depth > 0)
                --depth;
            i = at;
            continue;
        }
        // The attributes: a name, then optionally "=" and a value, quoted or not.
        int attributes = 0;
        bool selfClosing = false;
        for (;;) {
            while (at < size && (isSpace(page[at]) || page[at] == '/')) {
                // Holds whether the last character skipped was a slash, so a slash directly before
                // ">" counts while one followed by another attribute is reset below.
                selfClosing = page[at] == '/';
                ++at;
            }
            if (at >= size)
                return true;
            if (page[at] == '>')
                break;
            selfClosing = false;
            // The 256th attribute still passes; the 257th refuses the page.
            if (++attributes > kMaxPageAttributes)
                return false;
            while (at < size && !isSpace(page[at]) && page[at] != '=' && page[at] != '>' && page[at] != '/')
                ++at;
            while (at < size && isSpace(page[at]))
                ++at;
            // An "=" with no name before it is consumed here too, so each pass of the loop moves
            // forward.
            if (at < size && page[at] == '=') {
                ++at;
                while (at < size && isSpace(page[at]))
                    ++at;
                if (at < size && (page[at] == '"' || page[at] == '\'')) {
                    // Jumping to the matching quote keeps a ">" inside a value, as in title="a>b",
                    // from ending the tag.
                    const qsizetype close = page.indexOf(page[at], at + 1);
                    if (close < 0)
                        return true;
                    at = close + 1;
                } else {
                    while (at < size && !isSpace(page[at]) && page[at] != '>')
                        ++at;
                }
            }
        }
        i = at + 1;
        if (holdsRawText(name)) {
            // A "<" in such content, as in the script text "a<b", starts no tag, so the scan
            // resumes at the end tag.
            i = endTagOf(page, name, i);
            if (i < 0)
                return true;
        } else if (!selfClosing && nests(name) && ++depth > kMaxPageDepth) {
            // Reached when a 513th nesting element opens while 512 are still open.
            return false;
        }
    }
    return true;
}

QString KRXMLLinkParser::tidiedXHTML(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > kMaxPageBytes || !isWithinPageLimits(data))
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(data);
    if (decoder.hasError())
        return QString();
    // Encoded again from the decoded text, so Tidy gets the bytes that passed the check, without a
    // leading byte order mark.
    const QByteArray utf8 = text.toUtf8();

    TidyDoc document = tidyCreate();
    TidyBuffer errors;
    TidyBuffer output;
    tidyBufInit(&errors);
    tidyBufInit(&output);
    tidyOptSetBool(document, TidyXhtmlOut, yes);
    // Without this Tidy writes no output for a page in which it found errors.
    tidyOptSetBool(document, TidyForceOutput, yes);
    // Named entities such as &nbsp; would need the XHTML DTD, which is never loaded.
    tidyOptSetBool(document, TidyNumEntities, yes);
    tidyOptSetBool(document, TidyQuiet, yes);
    tidyOptSetBool(document, TidyShowWarnings, no);
    tidySetInCharEncoding(document, "utf8");
    tidySetOutCharEncoding(document, "utf8");
    // Sends Tidy's messages to a buffer instead of the standard error stream.
    tidySetErrorBuffer(document, &errors);

    QString xhtml;
    int status = tidyParseString(document, utf8.constData());
    // Tidy returns 0 for success, 1 for warnings and 2 for errors; only a negative status means
    // that it could not go on, so only that stops the chain.
    if (status >= 0)
        status = tidyCleanAndRepair(document);
    if (status >= 0)
        status = tidySaveBuffer(document, &output);
    if (status >= 0 && output.bp)
        xhtml = QString::fromUtf8(reinterpret_cast<const char*>(output.bp), output.size);

    // The text has been copied into xhtml by now. Every path after tidyCreate arrives here, so the
    // buffers and the document are released once each.
    tidyBufFree(&output);
    tidyBufFree(&errors);
    tidyRelease(document);
    return xhtml;
}

KRXMLLinkParser KRXMLLinkParser::parsedResponseFromData(const QByteArray& data, const QString& relValue,
                                                        const QString& pageURL)
{
    KRXMLLinkParser parser;
    // Set before the early return, so relValue() answers even when no page could be read.
    parser.m_relValue = relValue;
    const QString xhtml = tidiedXHTML(data);
    if (xhtml.isEmpty() || relValue.isEmpty())
        return parser;
    LinkCollector collector(relValue, QUrl(pageURL));
    // Tidy's markup can make the text longer than the page, hence twice the page limit. Its output
    // carries a DOCTYPE, which has to be ignored rather than refused. Any result other than
    // Refused keeps the links found.
    if (SafeXMLParser::parse(xhtml.toUtf8(), collector, kMaxPageBytes * 2, SafeXMLParser::Doctype::Ignore) !=
        SafeXMLParser::Result::Refused)
        parser.m_foundURLs = collector.found;
    return parser;
}
