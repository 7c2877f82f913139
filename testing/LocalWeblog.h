#pragma once

#include <mutex>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "testing/LocalService.h"

// An external weblog reached over XML-RPC, for tests and the demo: a home page
// that links its RSD document ("EditURI") and, on request, a Micropub endpoint;
// the RSD document; and an XML-RPC endpoint that answers "blogger.getUserInfo"
// and "wp.getTerms" for one user, and faults for everything else.
class LocalWeblog
{
public:
    enum class EditLink { None, Absolute, Relative };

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
    // Category terms as (term id, name), in the order answered.
    void setCategories(const QList<QPair<int, QString>>& categories);

    QList<Call> calls() const;

    QString username() const;
    QString password() const;
    QString blogID() const;

    // Documents of the formats, also for tests that need them without a server.
    static QByteArray rsdDocument(const QString& apiLink, const QString& blogID);
    static QByteArray methodResponse(const QVariantList& params);
    static QByteArray faultResponse(int code, const QString& message);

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
};
