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
        const QUrl href(attributes.value("href").trimmed());
        const QUrl resolved = m_base.isValid() ? m_base.resolved(href) : href;
        const QString scheme = resolved.scheme().toLower();
        if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
            !resolved.host().isEmpty())
            found.append(resolved.toString());
    }
    void endElement(QByteArrayView) override {}
    void characters(QByteArrayView) override {}

    QStringList found;

private:
    QString m_relValue;
    QUrl m_base;
};

} // namespace

QString KRXMLLinkParser::tidiedXHTML(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > kMaxPageBytes)
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(data);
    if (decoder.hasError())
        return QString();
    const QByteArray utf8 = text.toUtf8();

    TidyDoc document = tidyCreate();
    TidyBuffer errors;
    TidyBuffer output;
    tidyBufInit(&errors);
    tidyBufInit(&output);
    tidyOptSetBool(document, TidyXhtmlOut, yes);
    tidyOptSetBool(document, TidyForceOutput, yes);
    // Named entities such as &nbsp; would need the XHTML DTD, which is never loaded.
    tidyOptSetBool(document, TidyNumEntities, yes);
    tidyOptSetBool(document, TidyQuiet, yes);
    tidyOptSetBool(document, TidyShowWarnings, no);
    tidySetInCharEncoding(document, "utf8");
    tidySetOutCharEncoding(document, "utf8");
    tidySetErrorBuffer(document, &errors);

    QString xhtml;
    int status = tidyParseString(document, utf8.constData());
    if (status >= 0)
        status = tidyCleanAndRepair(document);
    if (status >= 0)
        status = tidySaveBuffer(document, &output);
    if (status >= 0 && output.bp)
        xhtml = QString::fromUtf8(reinterpret_cast<const char*>(output.bp), output.size);

    tidyBufFree(&output);
    tidyBufFree(&errors);
    tidyRelease(document);
    return xhtml;
}

KRXMLLinkParser KRXMLLinkParser::parsedResponseFromData(const QByteArray& data, const QString& relValue,
                                                        const QString& pageURL)
{
    KRXMLLinkParser parser;
    parser.m_relValue = relValue;
    const QString xhtml = tidiedXHTML(data);
    if (xhtml.isEmpty() || relValue.isEmpty())
        return parser;
    LinkCollector collector(relValue, QUrl(pageURL));
    SafeXMLParser::parse(xhtml.toUtf8(), collector, kMaxPageBytes * 2, SafeXMLParser::Doctype::Ignore);
    parser.m_foundURLs = collector.found;
    return parser;
}
