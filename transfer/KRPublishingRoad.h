#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/HttpClient.h"

class QWidget;

// Where imported files and posts go, chosen per request from the current
// account's settings: the service's own Micropub and media endpoints for a
// hosted blog that is not overridden by "ExternalBlogIsPreferred", else the
// external blog's Micropub site when one is signed in, else the external
// weblog's XML-RPC endpoint. Every answer is judged here, so that callers see
// one outcome: an address, a publish, or the alert to show.
class KRPublishingRoad
{
public:
    enum class Kind { Hosted, ExternalMicropub, XMLRPC };

    static Kind currentKind();
    static bool hasAnyBlog();
    static bool hasBrindleBlog();
    static bool hasMicropubBlog();
    static bool prefersExternalBlog();
    // The blog that receives the import, or "No blog configured.".
    static QString hostnameLine();

    static inline const QString kNoBlog = QStringLiteral("No blog configured.");
    static inline const QString kSettingsMessage =
        QStringLiteral("Your blog settings were not saved correctly. Try signing out and trying again.");

    struct Outcome
    {
        bool succeeded = false;
        // The uploaded file's address.
        QString url;
        // Why it failed, as an alert; empty when the user declined to send the
        // password (nothing to show).
        QString title;
        QString message;
    };
    using Completion = std::function<void(const Outcome& outcome)>;

    struct Upload
    {
        QByteArray data;
        QString filename;
        // "application/octet-stream" when empty.
        QString contentType;
        // Photos take the image upload of each road and its alert titles.
        bool isPhoto = false;
    };

    struct Post
    {
        QString title;
        QString content;
        // Sent only when valid.
        QDateTime published;
        // A photo post's picture (Micropub roads).
        QString photoURL;
    };

    // Completions run on the main thread while `owner` lives; `window` is where
    // a confirmation to send a password over plain http is asked.
    KRPublishingRoad(QObject* owner, QWidget* window);

    void upload(const Upload& upload, Completion completion);
    void publish(const Post& post, Completion completion);

    // Stops the request in flight (its completion then does not run).
    void cancel();

    // "%1 (error: %2)" of an XML-RPC fault.
    static QString faultText(const QVariant& fault);

private:
    struct Credentials
    {
        qlonglong blogID = 0;
        QString username;
        QString password;
        QString endpoint;
    };
    // Reads the weblog's user name and password and asks before it goes over
    // plain http; `then` runs with them, or the completion gets the failure.
    void withCredentials(const QString& errorTitle, const Completion& completion,
                         std::function<void(const Credentials&)> then);
    static void deliver(const QPointer<QObject>& owner, const Completion& completion, const Outcome& outcome);

    QPointer<QObject> m_owner;
    QPointer<QWidget> m_window;
    std::shared_ptr<HttpTask> m_task;
};
