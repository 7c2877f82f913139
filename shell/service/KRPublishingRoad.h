#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "platform/HttpClient.h"

class QWidget;

// Where files and posts go, chosen per request from the current account's
// settings: the service's own Micropub and media endpoints for a hosted blog
// that is not overridden by "ExternalBlogIsPreferred", else the external blog's
// Micropub site when one is signed in, else the external weblog's XML-RPC
// endpoint. Every answer is judged here, so that callers (the editor and the
// importers) see one outcome: an address, a publish, or the alert to show.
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
        // "application/octet-stream" when empty. For a photo, "image/png" and
        // "image/gif" keep their kind on every road; anything else goes as JPEG.
        QString contentType;
        // Photos take the image upload of each road and its alert titles.
        bool isPhoto = false;
        // With no `data`, the file sent: read from disk as it goes out (the
        // Micropub roads), or read off the interface thread (XML-RPC, which
        // carries it inside its text).
        QString path;
    };

    // A photo or video already on the blog, carried by a post.
    struct Attachment
    {
        QString url;
        QString altText;
        bool isVideo = false;
        // The picture's size, for the element a weblog post shows it with.
        QSizeF size;
    };

    struct Post
    {
        QString title;
        QString content;
        // Sent only when valid.
        QDateTime published;
        // A photo post's picture (Micropub roads).
        QString photoURL;
        // "published" or "draft"; sent to a Micropub site when not empty. A
        // weblog gets a draft as a draft.
        QString status;
        // The editor's attachments: sent as "photo[]"/"video[]" with their alt
        // texts and the summary to a Micropub site, and as elements after the
        // text to a weblog.
        QList<Attachment> attachments;
        QString summary;
        // Categories by name. A WordPress weblog files the post under them
        // (making those it lacks), besides the category its settings name.
        QStringList categories;
        // A weblog post with a title goes with the format "Standard" rather
        // than the configured one (the editor's posts; imports keep theirs).
        bool standardFormatWhenTitled = false;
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

    // Learns the Micropub site's media endpoint ("q=config") once per account
    // and keeps it as "ExternalMediaURL", only when it is an http or https
    // address. `completion` runs on the main thread while `owner` lives, with
    // true when the endpoint is known (before or now); nothing is asked when
    // no Micropub site is signed in (false).
    static void checkMediaEndpoint(QObject* owner, std::function<void(bool known)> completion);
    static inline const QString kMediaEndpointNotFound = QStringLiteral("Micropub media-endpoint was not found.");

    // A picture's size fitted within `maximumSide` on its long side, never
    // enlarged, keeping its proportions.
    static QSizeF fittedSize(const QSizeF& size, qreal maximumSide);
    // The text as an HTML attribute value carries it.
    static QString escapedAttribute(const QString& text);
    // What a weblog post shows its attachments with: the text, a blank line
    // when the text is not empty, then one element per attachment, at most 600
    // pixels on the long side, every attribute value escaped.
    static QString contentWithAttachments(const QString& text, const QList<Attachment>& attachments);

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
    // The media endpoint, discovered first when not yet known and confirmed
    // when the token would go over plain http; `then` runs with it.
    void withMediaEndpoint(const QString& errorTitle, const Completion& completion,
                           std::function<void(const QString& endpoint)> then);

    QPointer<QObject> m_owner;
    QPointer<QWidget> m_window;
    std::shared_ptr<HttpTask> m_task;
};
