#pragma once

#include <mutex>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "testing/LocalService.h"

// An external weblog reached over XML-RPC, for tests and the demo, answering
// as WordPress 6.1 does, byte for byte where it matters: a home page that
// links its RSD document ("EditURI") and, on request, a Micropub endpoint; the
// RSD document, which lists several APIs at one endpoint; and an XML-RPC
// endpoint that answers "blogger.getUserInfo", "wp.getTerms",
// "metaWeblog.newMediaObject", "wp.newPost" and "blogger.newPost" for one user,
// faults with code 403 for a wrong password, and -32700 for a call that is not
// well-formed XML. Category names are kept HTML-escaped, as WordPress keeps them.
class LocalWeblog
{
public:
    enum class EditLink { None, Absolute, Relative };
    // A struct whose members keep their order, as the weblog's own arrays do.
    using OrderedStruct = QList<QPair<QString, QVariant>>;

    struct Call
    {
        QString method;
        QVariantList params;
    };

    explicit LocalWeblog(const QString& host = QStringLiteral("127.0.0.1"));

    bool start() { return m_server.start(); }
    LocalService& server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }
    // The address the user enters.
    QString siteUrl() const { return baseUrl() + QStringLiteral("/"); }
    QString rsdUrl() const { return baseUrl() + QStringLiteral("/xmlrpc.php?rsd"); }
    QString endpointUrl() const { return baseUrl() + QStringLiteral("/xmlrpc.php"); }
    QString micropubUrl() const { return baseUrl() + QStringLiteral("/micropub"); }

    // What the home page links (default: an absolute EditURI, no Micropub).
    void setHomePage(EditLink editURI, bool micropub);
    void setAccount(const QString& username, const QString& password);
    void setBlogID(const QString& blogID);
    // Category terms as (term id, name as the user typed it), in the order answered.
    void setCategories(const QList<QPair<int, QString>>& categories);

    QList<Call> calls() const;
    // What "wp.newPost" and "blogger.newPost" made ("id", "title", "content",
    // "date", "status" as the weblog keeps it, "categories" by name) and what "metaWeblog.newMediaObject" stored ("name", "type",
    // "bits", "url"), in order. Posts and files share one row of ids.
    QList<QVariantMap> posts() const;
    QList<QVariantMap> media() const;
    void setNextID(int id);

    QString username() const;
    QString password() const;
    QString blogID() const;

    // Documents of the formats, also for tests that need them without a server.
    // `homePage` is the weblog's address without a trailing "/"; by default the
    // host of `apiLink`.
    static QByteArray rsdDocument(const QString& apiLink, const QString& blogID,
                                  const QString& homePage = QString());
    // Values: text, numbers, bool, QVariantMap (members by name), OrderedStruct,
    // lists and bytes.
    static QByteArray methodResponse(const QVariantList& params);
    static QByteArray faultResponse(int code, const QString& message);
    // A term name as the weblog stores it: "&", "<" and ">" escaped, an existing
    // character reference left alone.
    static QString storedTermName(const QString& name);

private:
    void installRoutes();
    QByteArray answerCall(const QByteArray& body);

    LocalService m_server;
    mutable std::mutex m_mutex;
    EditLink m_editLink = EditLink::Absolute;
    bool m_micropubLink = false;
    QString m_username = QStringLiteral("ann");
    QString m_password = QStringLiteral("correct horse");
    QString m_blogID = QStringLiteral("7");
    QList<QPair<int, QString>> m_categories;
    QList<Call> m_calls;
    QList<QVariantMap> m_posts;
    QList<QVariantMap> m_media;
    int m_nextID = 4;
};
