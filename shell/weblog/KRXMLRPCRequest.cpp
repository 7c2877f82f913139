/*
 * Writes XML-RPC calls, sends them, and finds a weblog's endpoint in its RSD document. The call is
 * built as text: appendParam recurses through structs and arrays, and the method name, member
 * names and strings go through escapeParam on the way. sendMethod hands the answer on unparsed,
 * whereas discoverEndpoint parses it and lets processRSD choose. The callback of discoverEndpoint
 * captures the completion and not this object.
 */
#include "shell/weblog/KRXMLRPCRequest.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QVariantMap>

#include "platform/HttpRequest.h"
#include "platform/VariantKinds.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/weblog/KRBoolean.h"
#include "shell/weblog/KRXMLRSDParser.h"

QString KRXMLRPCRequest::escapeParam(const QString& text)
{
    // Removed rather than escaped, because XML 1.0 forbids such characters even as character
    // references.
    const QString clean = kr_xmlCharactersOnly(text);
    QString escaped;
    escaped.reserve(clean.size() + clean.size() / 8);
    // Each source character is looked at once, so the "&" of a reference just written is not
    // escaped again.
    for (const QChar c : clean) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&#x27;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

void KRXMLRPCRequest::appendParam(const QVariant& value, QString& text)
{
    // A custom type has no constant in QMetaType's enum, so it is compared by its meta type.
    if (value.metaType() == QMetaType::fromType<KRBoolean>()) {
        text += QStringLiteral("<value><boolean>") + value.value<KRBoolean>().description() +
                QStringLiteral("</boolean></value>");
    } else if (VariantKinds::isNumber(value)) {
        text += QStringLiteral("<value><int>") + VariantKinds::numberText(value) + QStringLiteral("</int></value>");
    } else if (value.typeId() == QMetaType::QDateTime) {
        // The format prints no zone, so the time has to be in UTC before the fixed "+0000" is
        // added: 14:30 two hours ahead of UTC goes out as 12:30:00+0000.
        const QDateTime utc = value.toDateTime().toUTC();
        text += QStringLiteral("<value><dateTime.iso8601>") +
                utc.toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss")) +
                QStringLiteral("+0000</dateTime.iso8601></value>");
    } else if (value.typeId() == QMetaType::QString) {
        text += QStringLiteral("<value><string>") + escapeParam(value.toString()) +
                QStringLiteral("</string></value>");
    } else if (value.typeId() == QMetaType::QVariantMap) {
        text += QStringLiteral("<value><struct>");
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so equal maps give the same document whatever order
        // they were filled in.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            // Member names are the program's own keys; escaped all the same so
            // that no key can break the document.
            text += QStringLiteral("<member><name>") + escapeParam(it.key()) + QStringLiteral("</name>");
            appendParam(it.value(), text);
            text += QStringLiteral("</member>");
        }
        text += QStringLiteral("</struct></value>");
    } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        text += QStringLiteral("<value><array><data>");
        // toList() also turns a QStringList into variants holding QString, so both list kinds
        // share this branch.
        for (const QVariant& element : value.toList())
            appendParam(element, text);
        text += QStringLiteral("</data></array></value>");
    } else if (value.typeId() == QMetaType::QByteArray) {
        // Base64 uses only ASCII characters, none of which needs escaping in XML.
        text += QStringLiteral("<value><base64>") + QString::fromLatin1(value.toByteArray().toBase64()) +
                QStringLiteral("</base64></value>");
    }
}

QByteArray KRXMLRPCRequest::methodCallData(const QString& method, const QVariantList& params)
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?><methodCall><methodName>") + escapeParam(method) +
                   QStringLiteral("</methodName><params>");
    for (const QVariant& param : params) {
        text += QStringLiteral("<param>");
        // A kind that writes nothing still leaves an empty param element, so the params after it
        // keep their positions.
        appendParam(param, text);
        text += QStringLiteral("</param>");
    }
    text += QStringLiteral("</params></methodCall>");
    // The declaration names no encoding, and XML then defaults to UTF-8, which matches these
    // bytes.
    return text.toUtf8();
}

KRXMLRPCRequest::Endpoint KRXMLRPCRequest::processRSD(const QList<QMap<QString, QString>>& endpoints)
{
    for (const QMap<QString, QString>& api : endpoints) {
        // The comparison respects case, and a record without a "name" gives an empty text and is
        // passed over.
        if (api.value(QStringLiteral("name")) != QLatin1String("Blogger"))
            continue;
        Endpoint result;
        const QString link = api.value(QStringLiteral("apiLink")).trimmed();
        const QUrl url(link, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.host().isEmpty() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            result.endpoint = link;
        result.blogID = api.value(QStringLiteral("blogID"));
        // The first match ends the search even when its link was unusable; the result then has a
        // null endpoint but still carries the blog id.
        return result;
    }
    return {};
}

std::shared_ptr<HttpTask> KRXMLRPCRequest::sendMethod(const QString& method, const QVariantList& params,
                                                      Completion completion) const
{
    HttpRequest request(QStringLiteral("POST"), m_url);
    request.setBody(methodCallData(method, params), QStringLiteral("text/xml"));
    return HttpClient::shared().execute(request, std::move(completion));
}

void KRXMLRPCRequest::discoverEndpoint(std::function<void(const Endpoint& endpoint)> completion) const
{
    HttpClient::shared().execute(
        HttpRequest(QStringLiteral("GET"), m_url),
        [completion = std::move(completion)](const HttpResponse& response) {
            // Each path calls the completion once. A readable document without a "Blogger" record
            // gives the same empty Endpoint as a failed request, so the caller cannot tell the two
            // apart.
            if (!response.succeeded()) {
                completion({});
                return;
            }
            completion(processRSD(KRXMLRSDParser::parsedResponseFromData(response.data).foundEndpoints()));
        });
}
