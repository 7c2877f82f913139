/*
 * Plays a WordPress-like weblog on top of a LocalService of its own. A client can find it step by
 * step: the home page links to the RSD document, and that names the XML-RPC endpoint. Each call
 * posted there goes to answerCall(), which reads it, logs it, checks the account and answers with
 * methodResponse() or faultResponse(). Settings, posts, media, categories and the call log are
 * shared between the test and the server's threads under m_mutex, and new posts, files and
 * categories draw their IDs from one counter.
 */
#include "testing/LocalWeblog.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include "platform/VariantKinds.h"
#include "shell/weblog/KRXMLRPCParser.h"
#include "shell/weblog/KRXMLRPCRequest.h"
#include "shell/weblog/SafeXMLParser.h"

namespace {

ScriptedAnswer xml(const QByteArray& body)
{
    return ScriptedAnswer::text(body, "text/xml; charset=UTF-8");
}

// The weblog escapes every text it writes into XML as the program does, but
// writes apostrophes as "&#039;".
QString specialChars(const QString& text)
{
    return KRXMLRPCRequest::escapeParam(text).replace(QLatin1String("&#x27;"), QLatin1String("&#039;"));
}

// One value in the weblog's own layout: containers put each member or element
// on a line of its own, scalars stay on one line.
QString valueXml(const QVariant& value)
{
    // An OrderedStruct keeps its members in the order given, where a QVariantMap would sort them
    // by name. Members may be structs or lists themselves, so this calls itself for each.
    if (value.metaType() == QMetaType::fromType<LocalWeblog::OrderedStruct>()) {
        QString text = QStringLiteral("<struct>\n");
        for (const auto& [name, member] : value.value<LocalWeblog::OrderedStruct>())
            text += QStringLiteral("  <member><name>") + specialChars(name) + QStringLiteral("</name><value>") +
                    valueXml(member) + QStringLiteral("</value></member>\n");
        return text + QStringLiteral("</struct>");
    }
    // Converted to UTC and written without a zone: 18:30 at two hours ahead of UTC on 3 May 2024
    // becomes 20240503T16:30:00.
    if (value.typeId() == QMetaType::QDateTime)
        return QStringLiteral("<dateTime.iso8601>") +
               value.toDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss")) +
               QStringLiteral("</dateTime.iso8601>");
    // Tested ahead of the numbers, so that a bool goes out as a boolean 1 or 0 and cannot be taken
    // for an int.
    if (value.typeId() == QMetaType::Bool)
        return QStringLiteral("<boolean>%1</boolean>").arg(value.toBool() ? 1 : 0);
    if (VariantKinds::isNumber(value))
        return QStringLiteral("<int>") + VariantKinds::numberText(value) + QStringLiteral("</int>");
    if (value.typeId() == QMetaType::QString)
        return QStringLiteral("<string>") + specialChars(value.toString()) + QStringLiteral("</string>");
    // Goes round again as an ordered struct, with the members in the map's key order.
    if (value.typeId() == QMetaType::QVariantMap) {
        LocalWeblog::OrderedStruct members;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            members.append({it.key(), it.value()});
        return valueXml(QVariant::fromValue(members));
    }
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QString text = QStringLiteral("<array><data>\n");
        for (const QVariant& element : value.toList())
            text += QStringLiteral("  <value>") + valueXml(element) + QStringLiteral("</value>\n");
        return text + QStringLiteral("</data></array>");
    }
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("<base64>") + QString::fromLatin1(value.toByteArray().toBase64()) +
               QStringLiteral("</base64>");
    // Anything else, an invalid value included, becomes an empty string, so that the answer stays
    // well-formed.
    return QStringLiteral("<string></string>");
}

// The text of a struct member of the given type ("base64", "dateTime.iso8601"),
// which the client's answer parser has no need to read.
QByteArray typedMember(const QByteArray& body, const char* name, const char* type)
{
    // Searches the call's raw text and takes the first member of that name, in whichever struct it
    // stands. The type is escaped because the dot in "dateTime.iso8601" would match any character;
    // the name is not, so pass a plain word. A member that is absent or has another type gives an
    // empty result.
    const QRegularExpression pattern(QStringLiteral("<name>%1</name>\\s*<value>\\s*<%2>([^<]*)</%2>")
                                         .arg(QLatin1String(name), QRegularExpression::escape(QLatin1String(type))));
    return pattern.match(QString::fromUtf8(body)).captured(1).trimmed().toUtf8();
}

QVariant dateMember(const QByteArray& body, const char* name)
{
    const QString text = QString::fromUtf8(typedMember(body, name, "dateTime.iso8601"));
    // A call without the date gives an invalid QVariant, which sets it apart from a date that
    // could not be read.
    if (text.isEmpty())
        return {};
    // A UTC suffix is cut off before parsing: "20240503T16:30:00+0000" becomes
    // "20240503T16:30:00".
    const QString plain = text.endsWith(QLatin1String("+0000")) ? text.chopped(5) : text;
    QDateTime date = QDateTime::fromString(plain, QStringLiteral("yyyyMMdd'T'HH:mm:ss"));
    // fromString() takes the digits as local time. setTimeZone() keeps the digits and changes only
    // the zone, where toUTC() would shift the hour on a machine outside UTC.
    date.setTimeZone(QTimeZone::utc());
    return date;
}

// The method name of a call, and whether the call is well-formed XML at all.
class MethodNameReader : public SafeXMLParser::Handler
{
public:
    void startElement(QByteArrayView name, const SafeXMLParser::Attributes&) override
    {
        // Any element that starts inside the name, and any that ends, switches collecting off, so
        // only the text directly in methodName counts.
        m_inName = name == "methodName";
    }
    void endElement(QByteArrayView) override { m_inName = false; }
    void characters(QByteArrayView text) override
    {
        // The parser may hand over one text in several pieces, so they are joined.
        if (m_inName)
            name.append(text);
    }

    QByteArray name;

private:
    bool m_inName = false;
};

} // namespace

LocalWeblog::LocalWeblog(const QString& host) : m_server(host)
{
    // The ampersand in the second name puts storedTermName() to use without further setup.
    m_categories = {{1, QStringLiteral("Uncategorized")},
                    {4, QStringLiteral("Travel & Food")},
                    {9, QStringLiteral("Notes")}};
    // m_server added the service's own routes when it was constructed, so the weblog's routes come
    // later and win on the same path.
    installRoutes();
}

void LocalWeblog::setHomePage(EditLink editURI, bool micropub)
{
    // Settings may change while the server is answering; a request that takes the lock afterwards
    // sees the new ones.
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

QList<QVariantMap> LocalWeblog::posts() const
{
    std::lock_guard guard(m_mutex);
    // Returns a copy made under the lock, so the caller can go through it while more posts arrive.
    return m_posts;
}

QList<QVariantMap> LocalWeblog::media() const
{
    std::lock_guard guard(m_mutex);
    return m_media;
}

void LocalWeblog::setNextID(int id)
{
    std::lock_guard guard(m_mutex);
    // The next post, file or new category gets exactly this ID, which lets a test foretell it.
    m_nextID = id;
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

// Gives a name the form in which terms are kept: "R&D" becomes "R&amp;D", while "R&amp;D" stays as
// it is. A second pass therefore changes nothing, and answerCall() relies on that to compare names
// in either form. A reference is recognised by its shape alone, so an unknown one such as "&abc;"
// is left too.
QString LocalWeblog::storedTermName(const QString& name)
{
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z][A-Za-z0-9]*);"));
    QString stored;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // The match has to begin at this very ampersand. A free search from here would find a
        // later reference, as in "a & b &lt; c", and leave the first ampersand unescaped.
        if (c == QLatin1Char('&') &&
            !reference.match(name, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                 .hasMatch())
            stored += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            stored += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            stored += QLatin1String("&gt;");
        else
            stored += c;
    }
    return stored;
}

QByteArray LocalWeblog::rsdDocument(const QString& apiLink, const QString& blogID, const QString& homePage)
{
    const QUrl api(apiLink);
    const QString home = homePage.isNull() ? api.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString() : homePage;
    const QString link = specialChars(apiLink);
    const QString id = specialChars(blogID);
    // The ID and address are joined on after arg() has filled in its own piece. Inside the
    // template, a "%20" in an address would look like another place marker.
    const auto record = [&](const char* name, const char* preferred, const QString& address, const char* indent) {
        return QLatin1String(indent) + QStringLiteral("<api name=\"%1\" blogID=\"").arg(QLatin1String(name)) + id +
               QStringLiteral("\" preferred=\"%1\" apiLink=\"").arg(QLatin1String(preferred)) + address +
               QStringLiteral("\" />\n");
    };
    // Four of the records share the endpoint and only "WordPress" is preferred; the address of
    // "WP-API" is made from the home page instead, so a client must choose by name or preference,
    // not by position.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsd version=\"1.0\" "
                           "xmlns=\"http://archipelago.phrasewise.com/rsd\">\n\t<service>\n"
                           "\t\t<engineName>WordPress</engineName>\n"
                           "\t\t<engineLink>https://wordpress.org/</engineLink>\n"
                           "\t\t<homePageLink>") +
            specialChars(home) + QStringLiteral("</homePageLink>\n\t\t<apis>\n") +
            record("WordPress", "true", link, "\t\t\t") + record("Movable Type", "false", link, "\t\t\t") +
            record("MetaWeblog", "false", link, "\t\t\t") + record("Blogger", "false", link, "\t\t\t") +
            record("WP-API", "false", specialChars(home + QStringLiteral("/index.php?rest_route=/")), "\t\t\t\t") +
            QStringLiteral("\t\t\t</apis>\n\t</service>\n</rsd>\n\t"))
        .toUtf8();
}

// Each element of the list becomes a param of its own, so a method that answers with one list has
// to wrap it in another. The value's element stands on its own line, which puts white space around
// it that a client must skip.
QByteArray LocalWeblog::methodResponse(const QVariantList& params)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n  <params>\n");
    for (const QVariant& param : params)
        text += QStringLiteral("    <param>\n      <value>\n      ") + valueXml(param) +
                QStringLiteral("\n      </value>\n    </param>\n");
    text += QStringLiteral("  </params>\n</methodResponse>\n");
    return text.toUtf8();
}

// The code is filled in first and the message last, so a "%1" inside the message stays as it is.
// The message is escaped because callers put names from the call into it.
QByteArray LocalWeblog::faultResponse(int code, const QString& message)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n  <fault>\n    <value>\n"
                          "      <struct>\n        <member>\n          <name>faultCode</name>\n"
                          "          <value><int>%1</int></value>\n        </member>\n        <member>\n"
                          "          <name>faultString</name>\n          <value><string>%2</string></value>\n"
                          "        </member>\n      </struct>\n    </value>\n  </fault>\n</methodResponse>\n")
        .arg(code)
        .arg(specialChars(message))
        .toUtf8();
}

QByteArray LocalWeblog::answerCall(const QByteArray& body)
{
    // The body is read twice: here for the method name and to see whether it is well-formed, then
    // by the client's own answer parser for the parameters. A document type declaration or a body
    // over the size limit counts as not well-formed.
    MethodNameReader reader;
    const bool wellFormed = SafeXMLParser::parse(body, reader, KRXMLRPCParser::kMaxResponseBytes,
                                                 SafeXMLParser::Doctype::Refuse) == SafeXMLParser::Result::Read;
    const QString method = QString::fromUtf8(reader.name).trimmed();
    const QVariantList params = wellFormed ? KRXMLRPCParser::parsedResponseFromData(body).responseParams() : QVariantList();

    // Held until the answer is finished, so the IDs and lists that one call touches stay
    // consistent. Code below reads m_username and its like directly, since the accessors take this
    // same lock.
    std::lock_guard guard(m_mutex);
    // Logged ahead of all checks, so refused calls are recorded too; a malformed one has no
    // parameters and whatever name was read before the error.
    m_calls.append(Call{method, params});
    if (!wellFormed)
        return faultResponse(-32700, QStringLiteral("parse error. not well formed"));
    // The index is the place of the user name, with the password right after it. It is 2 for
    // blogger.newPost and 1 for the other methods. The size check comes first because at() must
    // not go past the end: index 1 needs at least three parameters.
    const auto signedIn = [&](int userIndex) {
        return params.size() > userIndex + 1 && params.at(userIndex).toString() == m_username &&
               params.at(userIndex + 1).toString() == m_password;
    };

    if (method == QLatin1String("blogger.getUserInfo")) {
        if (!signedIn(1))
            return faultResponse(403, QStringLiteral("Incorrect username or password."));
        return methodResponse({QVariant::fromValue(OrderedStruct{{QStringLiteral("nickname"), m_username},
                                                                 {QStringLiteral("userid"), 1},
                                                                 {QStringLiteral("url"), baseUrl()},
                                                                 {QStringLiteral("lastname"), QString()},
                                                                 {QStringLiteral("firstname"), QString()}})});
    }
    if (method == QLatin1String("wp.getTerms")) {
        if (!signedIn(1))
            return faultResponse(403, QStringLiteral("Incorrect username or password."));
        // value() gives an empty QVariant when the call is too short, so a missing taxonomy is
        // refused like a wrong one.
        if (params.value(3).toString() != QLatin1String("category"))
            return faultResponse(403, QStringLiteral("Invalid taxonomy."));
        QVariantList terms;
        for (const auto& [id, name] : m_categories) {
            // The name is escaped twice, here as a stored term and again when written as XML.
            // "Travel & Food" is stored as "Travel &amp; Food" and travels as "Travel &amp;amp;
            // Food", so a client that decodes only the XML still sees "&amp;". The IDs go out as
            // strings.
            terms << QVariant::fromValue(OrderedStruct{{QStringLiteral("term_id"), QString::number(id)},
                                                       {QStringLiteral("name"), storedTermName(name)},
                                                       {QStringLiteral("slug"), name.toLower()},
                                                       {QStringLiteral("term_group"), QStringLiteral("0")},
                                                       {QStringLiteral("term_taxonomy_id"), QString::number(id)},
                                                       {QStringLiteral("taxonomy"), QStringLiteral("category")},
                                                       {QStringLiteral("description"), QString()},
                                                       {QStringLiteral("parent"), QStringLiteral("0")},
                                                       {QStringLiteral("count"), 1},
                                                       {QStringLiteral("filter"), QStringLiteral("raw")},
                                                       {QStringLiteral("custom_fields"), QVariantList{}}});
        }
        // One param holding the list (a braced list would copy it as the params).
        return methodResponse(QVariantList{QVariant(terms)});
    }
    if (method == QLatin1String("metaWeblog.newMediaObject")) {
        if (!signedIn(1))
            return faultResponse(403, QStringLiteral("Incorrect username or password."));
        const QVariantMap file = params.value(3).toMap();
        const QString name = file.value(QStringLiteral("name")).toString();
        const QString type = file.value(QStringLiteral("type")).toString();
        // Taken from the raw body, since the parsed struct lacks the base64 member. Decoding skips
        // characters outside the alphabet, so line breaks within the data do no harm.
        const QByteArray bits = QByteArray::fromBase64(typedMember(body, "bits", "base64"));
        // One fault serves all three cases. A slash in the name would put the file outside its
        // month's folder, and an empty file is refused along with missing data.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || bits.isEmpty())
            return faultResponse(500, QStringLiteral("Could not write file %1 (Sorry, you are not allowed to upload "
                                                     "this file type.).").arg(name));
        // Drawn only after the checks, so a refused upload uses up no ID.
        const int id = m_nextID++;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Year and month in UTC, such as "2024/05"; near the turn of a month this can differ from
        // the local date.
        const QString folder = now.toString(QStringLiteral("yyyy/MM"));
        const QString url = baseUrl() + QStringLiteral("/wp-content/uploads/") + folder + QLatin1Char('/') + name;
        // The decoded bytes are kept, so a test can compare them through media() with what it
        // meant to send.
        m_media.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("type"), type},
                                   {QStringLiteral("bits"), bits}, {QStringLiteral("url"), url}});
        const OrderedStruct metadata{{QStringLiteral("file"), folder + QLatin1Char('/') + name},
                                     {QStringLiteral("filesize"), bits.size()}};
        return methodResponse({QVariant::fromValue(OrderedStruct{
            {QStringLiteral("attachment_id"), QString::number(id)},
            {QStringLiteral("date_created_gmt"), now},
            {QStringLiteral("parent"), 0},
            {QStringLiteral("link"), url},
            {QStringLiteral("title"), name},
            {QStringLiteral("caption"), QString()},
            {QStringLiteral("description"), QString()},
            {QStringLiteral("metadata"), QVariant::fromValue(metadata)},
            {QStringLiteral("type"), type},
            {QStringLiteral("thumbnail"), url},
            {QStringLiteral("id"), QString::number(id)},
            {QStringLiteral("file"), name},
            {QStringLiteral("url"), url}})});
    }
    if (method == QLatin1String("wp.newPost")) {
        if (!signedIn(1))
            return faultResponse(403, QStringLiteral("Incorrect username or password."));
        const QVariantMap content = params.value(3).toMap();
        // Each missing level reads as an empty map or list, so a post without terms passes through
        // with no categories.
        const QVariantList categories =
            content.value(QStringLiteral("terms")).toMap().value(QStringLiteral("category")).toList();
        // Holds the names of the categories, not their IDs, whichever way the call gave them.
        QStringList filed;
        for (const QVariant& term : categories) {
            // Compared as text, so an ID sent as the number 4 or as the string "4" finds the same
            // category.
            const auto known = std::find_if(m_categories.begin(), m_categories.end(), [&](const auto& category) {
                return QString::number(category.first) == term.toString();
            });
            // One unknown ID refuses the whole post. IDs are checked before names, so such a post
            // leaves no new category behind and draws no ID.
            if (known == m_categories.end())
                return faultResponse(403, QStringLiteral("Invalid term ID."));
            filed << known->second;
        }
        // Terms by name are found by name or slug, and made when missing.
        for (const QVariant& name : content.value(QStringLiteral("terms_names")).toMap().value(QStringLiteral("category")).toList()) {
            const QString wanted = name.toString().trimmed();
            if (wanted.isEmpty())
                continue;
            // The stored forms are compared so that "Travel &amp; Food", as wp.getTerms gave it
            // out, finds "Travel & Food"; the second test finds "travel & food", the slug.
            const auto known = std::find_if(m_categories.begin(), m_categories.end(), [&](const auto& category) {
                return storedTermName(category.second) == storedTermName(wanted) ||
                       category.second.toLower() == wanted.toLower();
            });
            if (known != m_categories.end()) {
                filed << known->second;
            } else {
                // Draws from the counter before the post does: with a next ID of 20, one new
                // category gets 20 and the post 21. It joins the list at once, so the same name
                // later in this call finds it.
                m_categories.append({m_nextID++, wanted});
                filed << wanted;
            }
        }
        // A category given both by ID and by name is filed once, at its first place.
        filed.removeDuplicates();
        // A post without a status is a draft.
        const QString status = content.value(QStringLiteral("post_status"), QStringLiteral("draft")).toString();
        // The title and text are kept as the parser read them; the date comes from the raw body
        // through dateMember() and is invalid when the call has none.
        const int id = m_nextID++;
        m_posts.append(QVariantMap{{QStringLiteral("id"), id},
                                   {QStringLiteral("title"), content.value(QStringLiteral("post_title"))},
                                   {QStringLiteral("content"), content.value(QStringLiteral("post_content"))},
                                   {QStringLiteral("date"), dateMember(body, "post_date")},
                                   {QStringLiteral("status"), status},
                                   {QStringLiteral("categories"), filed}});
        // The new ID goes out as a string here, while blogger.newPost answers with an int; a
        // client has to read both.
        return methodResponse({QString::number(id)});
    }
    if (method == QLatin1String("blogger.newPost")) {
        if (!signedIn(2))
            return faultResponse(403, QStringLiteral("Incorrect username or password."));
        const int id = m_nextID++;
        // Without the sixth parameter this is 0, and the post becomes a draft.
        const bool publish = params.value(5).toInt() != 0;
        // This method has no separate title, date or categories, so those keys are absent from the
        // post and not merely empty.
        m_posts.append(QVariantMap{{QStringLiteral("id"), id},
                                   {QStringLiteral("content"), params.value(4)},
                                   {QStringLiteral("status"), publish ? QStringLiteral("publish") : QStringLiteral("draft")}});
        return methodResponse({id});
    }
    // Reached without a look at the account, so an unknown method gives this fault even to a
    // caller who is not signed in.
    return faultResponse(-32601,
                         QStringLiteral("server error. requested method %1 does not exist.").arg(method));
}

void LocalWeblog::installRoutes()
{
    m_server.route(QStringLiteral("GET"), QStringLiteral("/"), [this](const RecordedRequest&, ServiceState&) {
        // Held while the page is put together, so both link settings belong to the same
        // setHomePage() call.
        std::lock_guard guard(m_mutex);
        QByteArray links = "<link rel=\"https://api.w.org/\" href=\"" + baseUrl().toUtf8() +
                           "/index.php?rest_route=/\" />";
        // The relative form resolves against the home page's address to the same kind of link;
        // with any other setting the page has no EditURI link, and a client must find the endpoint
        // in some other way.
        if (m_editLink == EditLink::Absolute)
            links += "<link rel=\"EditURI\" type=\"application/rsd+xml\" title=\"RSD\" href=\"" +
                     rsdUrl().toUtf8() + "\" />";
        else if (m_editLink == EditLink::Relative)
            links += "<link rel=\"EditURI\" type=\"application/rsd+xml\" title=\"RSD\" "
                     "href=\"xmlrpc.php?rsd\" />";
        links += "\n<link rel=\"wlwmanifest\" type=\"application/wlwmanifest+xml\" href=\"" + baseUrl().toUtf8() +
                 "/wp-includes/wlwmanifest.xml\" />\n";
        if (m_micropubLink)
            links += "<link rel=\"micropub\" href=\"" + micropubUrl().toUtf8() + "\" />\n";
        // Home pages are rarely well-formed: unclosed elements, named entities, scripts.
        return ScriptedAnswer::text("<!DOCTYPE html>\n<html lang=\"en-US\">\n<head>\n\t<meta charset=\"UTF-8\" />\n"
                                    "<title>Ann&rsquo;s weblog</title>\n"
                                    "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Ann&rsquo;s weblog "
                                    "&raquo; Feed\" href=\"" +
                                        baseUrl().toUtf8() +
                                        "/?feed=rss2\" />\n<script>\nwindow._settings = {\"a\":1<2};\n</script>\n" +
                                        links +
                                        "<link rel='stylesheet' href='/style.css'>\n</head>\n"
                                        "<body><p>Hello&nbsp;there<br><img src=\"a.jpg\"></body></html>\n",
                                    "text/html; charset=UTF-8");
    });
    m_server.route(QStringLiteral("GET"), QStringLiteral("/xmlrpc.php"),
                   [this](const RecordedRequest& request, ServiceState&) {
                       // The whole query must be the bare word: "rsd=1" is refused like a plain
                       // GET, with the allowed method named in the answer.
                       if (request.rawQuery != "rsd") {
                           ScriptedAnswer refused = ScriptedAnswer::text(
                               "XML-RPC server accepts POST requests only.", "text/plain;charset=UTF-8", 405);
                           refused.headers.append({QByteArray("Allow"), QByteArray("POST")});
                           return refused;
                       }
                       // blogID() takes the lock itself, so this handler does not hold it.
                       return xml(rsdDocument(endpointUrl(), blogID(), baseUrl()));
                   });
    // Results and faults alike go out as XML through the same call; only the body tells them
    // apart.
    m_server.route(
        QStringLiteral("POST"), QStringLiteral("/xmlrpc.php"),
        [this](const RecordedRequest& request, ServiceState&) { return xml(answerCall(request.body)); });
}
