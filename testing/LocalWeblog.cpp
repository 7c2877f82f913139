#include "testing/LocalWeblog.h"

#include <QRegularExpression>

#include "shell/weblog/KRXMLRPCParser.h"
#include "shell/weblog/KRXMLRPCRequest.h"

namespace {

ScriptedAnswer xml(const QByteArray& body)
{
    return ScriptedAnswer::text(body, "text/xml; charset=UTF-8");
}

} // namespace

LocalWeblog::LocalWeblog(const QString& host) : m_server(host)
{
    m_categories = {{1, QStringLiteral("Uncategorized")},
                    {4, QStringLiteral("Travel & Food")},
                    {9, QStringLiteral("Notes")}};
    installRoutes();
}

void LocalWeblog::setHomePage(EditLink editURI, bool micropub)
{
    std::lock_guard guard(m_mutex);
    m_editLink = editURI;
    m_micropubLink = micropub;
}

void LocalWeblog::setAccount(const QString& username, const QString& password)
{
    std::lock_guard guard(m_mutex);
    m_username = username;
    m_password = password;
}

void LocalWeblog::setBlogID(const QString& blogID)
{
    std::lock_guard guard(m_mutex);
    m_blogID = blogID;
}

void LocalWeblog::setCategories(const QList<QPair<int, QString>>& categories)
{
    std::lock_guard guard(m_mutex);
    m_categories = categories;
}

QList<LocalWeblog::Call> LocalWeblog::calls() const
{
    std::lock_guard guard(m_mutex);
    return m_calls;
}

QString LocalWeblog::username() const
{
    std::lock_guard guard(m_mutex);
    return m_username;
}

QString LocalWeblog::password() const
{
    std::lock_guard guard(m_mutex);
    return m_password;
}

QString LocalWeblog::blogID() const
{
    std::lock_guard guard(m_mutex);
    return m_blogID;
}

QByteArray LocalWeblog::rsdDocument(const QString& apiLink, const QString& blogID)
{
    const QString link = KRXMLRPCRequest::escapeParam(apiLink);
    const QString id = KRXMLRPCRequest::escapeParam(blogID);
    const QString api = QStringLiteral("      <api name=\"%1\" blogID=\"") + id +
                        QStringLiteral("\" preferred=\"%2\" apiLink=\"") + link + QStringLiteral("\" />\n");
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsd version=\"1.0\" "
                           "xmlns=\"http://archipelago.phrasewise.com/rsd\">\n  <service>\n"
                           "    <engineName>LocalWeblog</engineName>\n    <apis>\n") +
            api.arg(QStringLiteral("WordPress"), QStringLiteral("true")) +
            api.arg(QStringLiteral("Movable Type"), QStringLiteral("false")) +
            api.arg(QStringLiteral("MetaWeblog"), QStringLiteral("false")) +
            api.arg(QStringLiteral("Blogger"), QStringLiteral("false")) +
            QStringLiteral("    </apis>\n  </service>\n</rsd>\n"))
        .toUtf8();
}

QByteArray LocalWeblog::methodResponse(const QVariantList& params)
{
    QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n  <params>\n");
    for (const QVariant& param : params) {
        text += QStringLiteral("    <param>\n      ");
        KRXMLRPCRequest::appendParam(param, text);
        text += QStringLiteral("\n    </param>\n");
    }
    text += QStringLiteral("  </params>\n</methodResponse>\n");
    return text.toUtf8();
}

QByteArray LocalWeblog::faultResponse(int code, const QString& message)
{
    QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n  <fault>\n    ");
    KRXMLRPCRequest::appendParam(
        QVariantMap{{QStringLiteral("faultCode"), code}, {QStringLiteral("faultString"), message}}, text);
    text += QStringLiteral("\n  </fault>\n</methodResponse>\n");
    return text.toUtf8();
}

QByteArray LocalWeblog::answerCall(const QByteArray& body)
{
    static const QRegularExpression methodName(QStringLiteral("<methodName>\\s*([^<]*?)\\s*</methodName>"));
    const QString method = methodName.match(QString::fromUtf8(body)).captured(1);
    const QVariantList params = KRXMLRPCParser::parsedResponseFromData(body).responseParams();

    std::lock_guard guard(m_mutex);
    m_calls.append(Call{method, params});
    const auto signedIn = [&](int userIndex) {
        return params.size() > userIndex + 1 && params.at(userIndex).toString() == m_username &&
               params.at(userIndex + 1).toString() == m_password;
    };

    if (method == QLatin1String("blogger.getUserInfo")) {
        if (!signedIn(1))
            return faultResponse(403, QStringLiteral("Incorrect username or password."));
        return methodResponse(
            {QVariantMap{{QStringLiteral("nickname"), m_username},
                         {QStringLiteral("userid"), QStringLiteral("1")},
                         {QStringLiteral("url"), siteUrl()},
                         {QStringLiteral("email"), m_username + QStringLiteral("@example.com")}}});
    }
    if (method == QLatin1String("wp.getTerms")) {
        if (!signedIn(1))
            return faultResponse(403, QStringLiteral("Incorrect username or password."));
        if (params.value(3).toString() != QLatin1String("category"))
            return faultResponse(403, QStringLiteral("Invalid taxonomy."));
        QVariantList terms;
        for (const auto& [id, name] : m_categories) {
            terms << QVariantMap{{QStringLiteral("term_id"), QString::number(id)},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("slug"), name.toLower()},
                                 {QStringLiteral("taxonomy"), QStringLiteral("category")},
                                 {QStringLiteral("count"), 3}};
        }
        // One param holding the list (a braced list would copy it as the params).
        return methodResponse(QVariantList{QVariant(terms)});
    }
    return faultResponse(-32601,
                         QStringLiteral("server error. requested method %1 does not exist.").arg(method));
}

void LocalWeblog::installRoutes()
{
    m_server.route(QStringLiteral("GET"), QStringLiteral("/"), [this](const RecordedRequest&, ServiceState&) {
        std::lock_guard guard(m_mutex);
        QByteArray links;
        if (m_editLink == EditLink::Absolute)
            links += "<link rel=\"EditURI\" type=\"application/rsd+xml\" title=\"RSD\" href=\"" +
                     rsdUrl().toUtf8() + "\" />\n";
        else if (m_editLink == EditLink::Relative)
            links += "<link rel=\"EditURI\" type=\"application/rsd+xml\" title=\"RSD\" "
                     "href=\"xmlrpc.php?rsd\" />\n";
        if (m_micropubLink)
            links += "<link rel=\"micropub\" href=\"" + micropubUrl().toUtf8() + "\" />\n";
        // Home pages are rarely well-formed: unclosed elements and named entities.
        return ScriptedAnswer::text("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\">\n"
                                    "<title>Ann&rsquo;s weblog</title>\n" +
                                        links +
                                        "<link rel='stylesheet' href='/style.css'>\n</head>\n"
                                        "<body><p>Hello&nbsp;there<br><img src=\"a.jpg\"></body></html>\n",
                                    "text/html; charset=UTF-8");
    });
    m_server.route(QStringLiteral("GET"), QStringLiteral("/xmlrpc.php"),
                   [this](const RecordedRequest& request, ServiceState&) {
                       if (request.rawQuery != "rsd")
                           return ScriptedAnswer::text("XML-RPC server accepts POST requests only.",
                                                       "text/plain", 405);
                       return xml(rsdDocument(endpointUrl(), blogID()));
                   });
    m_server.route(
        QStringLiteral("POST"), QStringLiteral("/xmlrpc.php"),
        [this](const RecordedRequest& request, ServiceState&) { return xml(answerCall(request.body)); });
}
