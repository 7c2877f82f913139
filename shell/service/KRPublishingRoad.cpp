/*
 * Publishes posts and uploads media to the target the settings select: the hosted weblog, an
 * external Micropub one or an XML-RPC one. upload() and publish() prepare their data, then switch
 * on currentKind(). The Micropub kinds send from inside the switch, an external upload first
 * passing withMediaEndpoint(); XML-RPC leaves the switch and goes through withCredentials().
 * Outcomes return through deliver(), which hands them to the main thread together with the owner.
 * m_task keeps the latest request for cancel(). The confirmation steps test the owner before they
 * go on.
 */
#include "shell/service/KRPublishingRoad.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include "platform/Dispatch.h"
#include "platform/KeychainStore.h"
#include "platform/Uuid.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRMicropub.h"
#include "shell/service/KRRequestBuilder.h"
#include "shell/service/SecretTransport.h"
#include "shell/weblog/KRBoolean.h"
#include "shell/weblog/KRXMLRPCParser.h"
#include "shell/weblog/KRXMLRPCRequest.h"

namespace {

const QString kOctetStream = QStringLiteral("application/octet-stream");

QString uploadErrorTitle(bool isPhoto)
{
    return isPhoto ? QStringLiteral("Error Uploading Photo") : QStringLiteral("Error Uploading File");
}

QString blankURLMessage(bool isPhoto)
{
    return isPhoto ? QStringLiteral("Photo URL was blank.") : QStringLiteral("Uploaded URL was blank.");
}

const QString kSendingTitle = QStringLiteral("Error Sending Post");

// The date as Micropub's "published": RFC 3339 in UTC.
QString publishedText(const QDateTime& date)
{
    // Converted first, so the fixed offset is right for any input zone: 14:30 at two hours ahead
    // of UTC gives T12:30:00+0000.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral("+0000");
}

QString destination()
{
    const QString uid = KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID);
    return uid.isNull() ? QStringLiteral("") : uid;
}

// A Micropub upload's "Location", resolved against the address it answered.
QString locationOf(const HttpResponse& response)
{
    const QString location = QString::fromUtf8(response.header("Location")).trimmed();
    // Resolving an empty address would give back the request's own, which would then pass for the
    // uploaded file's.
    if (location.isEmpty())
        return QString();
    // A relative answer works too: "/media/1.jpg" takes its scheme and host from the address that
    // answered.
    return response.url.resolved(QUrl(location)).toString();
}

KRPublishingRoad::Outcome failure(const QString& title, const QString& message)
{
    return {false, QString(), title, message};
}

// The name ending and type a photo goes to a weblog with.
QPair<QString, QString> photoKind(const QString& contentType)
{
    if (contentType == QLatin1String("image/png"))
        return {QStringLiteral("png"), contentType};
    if (contentType == QLatin1String("image/gif"))
        return {QStringLiteral("gif"), contentType};
    // Each other type goes out as JPEG, application/octet-stream from an upload without a type
    // included.
    return {QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
}

// Limits the width and height written into the HTML; the media file itself is not scaled here.
constexpr qreal kWeblogMaximumSide = 600;

} // namespace

// MARK: - Choosing

bool KRPublishingRoad::hasBrindleBlog()
{
    return KRSettings::boolForKey(SettingsKeys::HasBrindleBlog);
}

// KRIndieAuth::store() writes this profile address at the end of a sign-in, so its presence stands
// for a completed one.
bool KRPublishingRoad::hasMicropubBlog()
{
    return !KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe).isEmpty();
}

bool KRPublishingRoad::prefersExternalBlog()
{
    return KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred);
}

bool KRPublishingRoad::hasAnyBlog()
{
    return !KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint).isEmpty() || hasMicropubBlog() ||
           hasBrindleBlog();
}

// The hosted weblog wins unless the external one is preferred, then Micropub comes before XML-RPC.
// XMLRPC is also the answer when nothing is set up; withCredentials() then finds no username and
// reports the settings message.
KRPublishingRoad::Kind KRPublishingRoad::currentKind()
{
    if (hasBrindleBlog() && !prefersExternalBlog())
        return Kind::Hosted;
    if (hasMicropubBlog())
        return Kind::ExternalMicropub;
    return Kind::XMLRPC;
}

QString KRPublishingRoad::hostnameLine()
{
    if (!hasAnyBlog())
        return kNoBlog;
    // The opposite of currentKind()'s test for the hosted kind, so the line names the weblog that
    // posts go to. Only the host part is shown.
    if (!hasBrindleBlog() || prefersExternalBlog()) {
        const QString me = KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe);
        const QString url = me.isEmpty() ? KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint) : me;
        return QUrl(url).host();
    }
    const QString name = KRSettings::stringForKey(SettingsKeys::CurrentDestinationName);
    return name.isEmpty() ? KRSettings::stringForKey(SettingsKeys::AccountDefaultSite) : name;
}

// "Bad login" with code 403 reads "Bad login (error: 403)". A member the fault lacks becomes empty
// text.
QString KRPublishingRoad::faultText(const QVariant& fault)
{
    const QVariantMap map = fault.toMap();
    return QStringLiteral("%1 (error: %2)")
        .arg(map.value(QStringLiteral("faultString")).toString(), map.value(QStringLiteral("faultCode")).toString());
}

// Fits the longer side and scales the other by the same ratio: with a limit of 600, 1200 by 800
// becomes 600 by 400. The min() means a 300 by 200 image stays as it is, never enlarged.
QSizeF KRPublishingRoad::fittedSize(const QSizeF& size, qreal maximumSide)
{
    qreal width = size.width();
    qreal height = size.height();
    if (width > height) {
        const qreal fitted = std::min(maximumSide, width);
        height = width > 0 ? height * fitted / width : height;
        width = fitted;
    } else {
        // A square lands here. The test against zero avoids a division by zero, so an unknown 0 by
        // 0 size comes back unchanged.
        const qreal fitted = std::min(maximumSide, height);
        width = height > 0 ? width * fitted / height : width;
        height = fitted;
    }
    return {width, height};
}

QString KRPublishingRoad::escapedAttribute(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    // toHtmlEscaped() leaves the apostrophe alone. This has to come after it, or the "&" of the
    // entity would itself be escaped.
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return escaped;
}

QString KRPublishingRoad::contentWithAttachments(const QString& text, const QList<Attachment>& attachments)
{
    if (attachments.isEmpty())
        return text;
    QString content = text;
    // The blank line separates text from media; a post of media alone starts straight with its
    // first tag.
    if (!content.isEmpty())
        content += QStringLiteral("\n\n");
    for (const Attachment& attachment : attachments) {
        const QSizeF size = fittedSize(attachment.size, kWeblogMaximumSide);
        // Written as whole numbers: 1000 by 667 fits to 600 by 400.2 and is given as 600 and 400.
        const QString width = QString::number(size.width(), 'f', 0);
        const QString height = QString::number(size.height(), 'f', 0);
        const QString format = attachment.isVideo
                                   ? QStringLiteral("<video controls=\"controls\" src=\"%1\" width=\"%2\" "
                                                    "height=\"%3\" alt=\"%4\"></video>")
                                   : QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" alt=\"%4\">");
        // One arg() call with all values, not a chain: a "%20" inside the address would be taken
        // for a place marker by a following arg().
        content += format.arg(escapedAttribute(attachment.url), width, height, escapedAttribute(attachment.altText));
    }
    return content;
}

// MARK: - Media endpoint

void KRPublishingRoad::checkMediaEndpoint(QObject* owner, std::function<void(bool known)> completion)
{
    const QPointer<QObject> guarded(owner);
    if (!hasMicropubBlog()) {
        Dispatch::main(guarded, [completion] { completion(false); });
        return;
    }
    if (!KRSettings::stringForKey(SettingsKeys::ExternalMediaURL).isEmpty()) {
        Dispatch::main(guarded, [completion] { completion(true); });
        return;
    }
    const QString micropubURL = KRSettings::stringForKey(SettingsKeys::ExternalBlogURL);
    KRMicropub::withURL(micropubURL)
        .getWithQueryArguments({{QStringLiteral("q"), QStringLiteral("config")}},
                               [guarded, completion, micropubURL](const HttpResponse& response) {
                                   const QVariant endpoint =
                                       response.succeeded() ? response.parsed.toMap().value(QStringLiteral("media-endpoint"))
                                                            : QVariant();
                                   // A failed answer, a missing member or a value that is not text
                                   // ends up as an empty URL, which the test below rejects.
                                   const QUrl url(endpoint.typeId() == QMetaType::QString ? endpoint.toString() : QString());
                                   const QString scheme = url.scheme().toLower();
                                   // The token goes wherever this points: only a web address will do.
                                   const bool usable = url.isValid() && !url.host().isEmpty() &&
                                                       (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
                                   // Kept only while the account still publishes to the site that named it.
                                   if (usable && KRSettings::stringForKey(SettingsKeys::ExternalBlogURL) == micropubURL)
                                       KRSettings::setString(url.toString(), SettingsKeys::ExternalMediaURL);
                                   Dispatch::main(guarded, [completion, usable] { completion(usable); });
                               });
}

// Gives then() an endpoint that is both known and confirmed. Otherwise completion hears of it: a
// text when discovery found none, a bare Outcome when the user declined.
void KRPublishingRoad::withMediaEndpoint(const QString& errorTitle, const Completion& completion,
                                         std::function<void(const QString& endpoint)> then)
{
    const QPointer<QObject> owner = m_owner;
    const QPointer<QWidget> window = m_window;
    auto confirmed = [owner, window, completion, then] {
        // Read only now, because on the discovery path checkMediaEndpoint() has just written it.
        const QString endpoint = KRSettings::stringForKey(SettingsKeys::ExternalMediaURL);
        // The media endpoint may be on another host than the one the sign-in confirmed.
        SecretTransport::confirm(endpoint, window, [owner, endpoint, completion, then](bool allowed) {
            // then() comes from upload() and uses the captured this, so it must not run once the
            // owner is gone.
            if (!owner)
                return;
            if (!allowed) {
                deliver(owner, completion, Outcome{});
                return;
            }
            then(endpoint);
        });
    };
    if (!KRSettings::stringForKey(SettingsKeys::ExternalMediaURL).isEmpty()) {
        confirmed();
        return;
    }
    // A send that comes before the discovery answered waits for it.
    checkMediaEndpoint(m_owner, [owner, completion, errorTitle, confirmed](bool known) {
        if (!known) {
            deliver(owner, completion, failure(errorTitle, kMediaEndpointNotFound));
            return;
        }
        confirmed();
    });
}

// MARK: - Requests

KRPublishingRoad::KRPublishingRoad(QObject* owner, QWidget* window) : m_owner(owner), m_window(window) {}

void KRPublishingRoad::cancel()
{
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

// Takes the owner as an argument, so network answers can report through it without capturing this.
void KRPublishingRoad::deliver(const QPointer<QObject>& owner, const Completion& completion, const Outcome& outcome)
{
    Dispatch::main(owner, [completion, outcome] { completion(outcome); });
}

void KRPublishingRoad::withCredentials(const QString& errorTitle, const Completion& completion,
                                       std::function<void(const Credentials&)> then)
{
    Credentials credentials;
    credentials.endpoint = KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint);
    credentials.blogID = KRSettings::stringForKey(SettingsKeys::ExternalBlogID).toLongLong();
    credentials.username = KRSettings::stringForKey(SettingsKeys::ExternalBlogUsername);
    // The password is filed under the username, so without one there is nothing to look up. A
    // keychain read that finds nothing leaves the password empty, which ends in the settings
    // message below.
    if (!credentials.username.isEmpty()) {
        const KeychainStore::Result stored = KeychainStore::read(KeychainServices::ExternalBlog, credentials.username);
        if (stored.found())
            credentials.password = stored.value;
    }
    const QPointer<QObject> owner = m_owner;
    if (credentials.username.isEmpty() || credentials.password.isEmpty() || credentials.endpoint.isEmpty()) {
        deliver(owner, completion, failure(errorTitle, kSettingsMessage));
        return;
    }
    // Username and password travel inside the XML-RPC call itself, so the question comes before
    // each call is built.
    SecretTransport::confirm(credentials.endpoint, m_window, [owner, credentials, then, completion](bool allowed) {
        if (!owner)
            return;
        if (!allowed) {
            // Declined: nothing is sent, and nothing to tell either.
            deliver(owner, completion, Outcome{});
            return;
        }
        then(credentials);
    });
}

// Names, types and the Micropub answer handler are worked out once and shared by the kinds. A file
// bound for an XML-RPC weblog passes through here twice: first with a path, to be read, then with
// its bytes.
void KRPublishingRoad::upload(const Upload& upload, Completion completion)
{
    const QString contentType = upload.contentType.isEmpty() ? kOctetStream : upload.contentType;
    const bool isPhoto = upload.isPhoto;
    const QString title = uploadErrorTitle(isPhoto);
    const QPointer<QObject> owner = m_owner;
    // Used from network threads, so it holds copies and the guarded owner, not this.
    auto micropubAnswer = [owner, completion, title, isPhoto](const HttpResponse& response) {
        if (!response.succeeded()) {
            deliver(owner, completion, failure(title, qb_networkMessageWithResponse(response)));
            return;
        }
        // An accepted upload without an address is still a failure, as the post could not refer to
        // the file.
        const QString url = locationOf(response);
        deliver(owner, completion, url.isEmpty() ? failure(title, blankURLMessage(isPhoto)) : Outcome{true, url, {}, {}});
    };

    // A file on disk goes out a piece at a time, typed as its bytes would be.
    const bool fromFile = upload.data.isNull() && !upload.path.isEmpty();
    // Worked out from the PNG and GIF flags for every upload, but read only for photos: it
    // supplies the type and, when the filename is empty, the name.
    const KRRequestBuilder::UploadType photoType = KRRequestBuilder::imageUploadType(
        upload.filename, false, contentType == QLatin1String("image/gif"), contentType == QLatin1String("image/png"));
    const QString fileName =
        isPhoto && upload.filename.isEmpty() ? photoType.defaultFilename : upload.filename;
    const QString fileType = isPhoto ? photoType.contentType : contentType;

    switch (currentKind()) {
    case Kind::Hosted: {
        const KRClient client = KRClient::withPath(QStringLiteral("/micropub/media"));
        const QVariantMap fields{{QStringLiteral("mp-destination"), destination()}};
        if (fromFile) {
            m_task = client.uploadFileAtPath(upload.path, QStringLiteral("file"), fileName, fileType,
                                             QStringLiteral("POST"), fields, micropubAnswer);
            return;
        }
        m_task = isPhoto ? client.uploadImageData(upload.data, QStringLiteral("file"), upload.filename,
                                                  QStringLiteral("POST"), fields, false,
                                                  contentType == QLatin1String("image/gif"),
                                                  contentType == QLatin1String("image/png"), micropubAnswer)
                         : client.uploadFileData(upload.data, QStringLiteral("file"), upload.filename, contentType,
                                                 QStringLiteral("POST"), fields, micropubAnswer);
        return;
    }
    case Kind::ExternalMicropub:
        // May run after this method has returned, while the endpoint is looked up or the user is
        // asked, so the upload is captured by copy.
        withMediaEndpoint(title, completion, [this, upload, contentType, micropubAnswer, fromFile, fileName,
                                              fileType](const QString& endpoint) {
            const KRMicropub micropub = KRMicropub::withURL(endpoint);
            if (fromFile) {
                m_task = micropub.uploadFileAtPath(upload.path, QStringLiteral("file"), fileName, fileType,
                                                   QStringLiteral("POST"), {}, micropubAnswer);
                return;
            }
            m_task = upload.isPhoto
                         ? micropub.uploadImageData(upload.data, QStringLiteral("file"), upload.filename,
                                                    QStringLiteral("POST"), {}, false,
                                                    contentType == QLatin1String("image/gif"),
                                                    contentType == QLatin1String("image/png"), micropubAnswer)
                         : micropub.uploadFileData(upload.data, QStringLiteral("file"), upload.filename, contentType,
                                                   QStringLiteral("POST"), {}, micropubAnswer);
        });
        return;
    // No return here: the code after the switch is the XML-RPC upload.
    case Kind::XMLRPC:
        break;
    }

    if (fromFile) {
        // XML-RPC carries the bytes inside its text: they are read off the interface thread first.
        const QPointer<QObject> owner = m_owner;
        // The background part works on the copied upload and does not touch the object; this is
        // used only in the main-thread step, which is tied to the owner.
        Dispatch::background([this, owner, upload, completion, title] {
            Upload read = upload;
            // With a path and null data the second pass would count as a file again and read
            // forever; a cleared path sends it to the XML-RPC call.
            read.path.clear();
            QFile file(upload.path);
            const bool opened = file.open(QIODevice::ReadOnly);
            read.data = opened ? file.readAll() : QByteArray();
            // An empty file must still give non-null data, the form that stands for bytes already
            // in hand.
            if (read.data.isNull())
                read.data = QByteArray("");
            const QString problem = file.errorString();
            Dispatch::main(owner, [this, read, opened, problem, completion, title, name = upload.path] {
                if (!opened) {
                    deliver(m_owner, completion,
                            failure(title, QStringLiteral("The file %1 could not be read: %2")
                                               .arg(QFileInfo(name).fileName(), problem)));
                    return;
                }
                // this-> is needed because the parameter of the same name hides the method. The
                // second pass asks currentKind() again.
                this->upload(read, completion);
            });
        });
        return;
    }

    // A photo is named and typed by its kind: a PNG stays a PNG on the weblog.
    const QString extension = isPhoto ? photoKind(contentType).first : QFileInfo(upload.filename).suffix();
    const QString type = isPhoto ? photoKind(contentType).second : contentType;
    withCredentials(title, completion, [this, upload, type, extension, title, isPhoto, completion](
                                           const Credentials& credentials) {
        // The weblog gets a fresh name per upload, so two files called notes.pdf do not collide:
        // each becomes a new UUID without hyphens plus ".pdf", the one part kept of the original.
        QString name = Uuid::newString().toLower().remove(QLatin1Char('-'));
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QVariantMap file{{QStringLiteral("name"), name},
                               {QStringLiteral("type"), type},
                               {QStringLiteral("bits"), upload.data}};
        m_task = KRXMLRPCRequest(credentials.endpoint)
                     .sendMethod(QStringLiteral("metaWeblog.newMediaObject"),
                                 {credentials.blogID, credentials.username, credentials.password, file},
                                 [owner = m_owner, completion, title, isPhoto](const HttpResponse& response) {
                                     const KRXMLRPCParser parsed = KRXMLRPCParser::parsedResponseFromData(response.data);
                                     // Looked at before the status, since XML-RPC servers commonly
                                     // return a fault with HTTP 200, and the fault says more than
                                     // a network message.
                                     if (parsed.hasFault()) {
                                         deliver(owner, completion, failure(title, faultText(parsed.responseFault())));
                                         return;
                                     }
                                     if (!response.succeeded()) {
                                         deliver(owner, completion, failure(title, qb_networkMessageWithResponse(response)));
                                         return;
                                     }
                                     // value(0) on an empty list gives an invalid variant and so
                                     // an empty map, which ends in the blank address failure
                                     // instead of an out-of-range read.
                                     const QVariantMap first = parsed.responseParams().value(0).toMap();
                                     QString url = first.value(QStringLiteral("url")).toString();
                                     // The address is expected under "url"; "link" is tried when
                                     // that is missing or empty.
                                     if (url.isEmpty())
                                         url = first.value(QStringLiteral("link")).toString();
                                     deliver(owner, completion, url.isEmpty() ? failure(title, blankURLMessage(isPhoto))
                                                                      : Outcome{true, url, {}, {}});
                                 });
    });
}

// Builds the Micropub form first for both Micropub kinds; the XML-RPC part below ignores it and
// makes its own positional list from the post.
void KRPublishingRoad::publish(const Post& post, Completion completion)
{
    const QPointer<QObject> owner = m_owner;
    auto micropubAnswer = [owner, completion](const HttpResponse& response) {
        const QVariantMap body = response.parsed.toMap();
        // An error member fails the post even under a success status, and its description is
        // preferred to the general network message.
        if (body.contains(QStringLiteral("error"))) {
            QString description = body.value(QStringLiteral("error_description")).toString();
            if (description.isEmpty())
                description = body.value(QStringLiteral("error")).toString();
            deliver(owner, completion, failure(kSendingTitle, description));
            return;
        }
        if (!response.succeeded()) {
            deliver(owner, completion, failure(kSendingTitle, qb_networkMessageWithResponse(response)));
            return;
        }
        deliver(owner, completion, Outcome{true, {}, {}, {}});
    };

    // Title and content are sent even when empty; the date, photo and status that follow are added
    // only when set.
    QVariantMap params{{QStringLiteral("name"), post.title}, {QStringLiteral("content"), post.content}};
    if (post.published.isValid())
        params.insert(QStringLiteral("published"), publishedText(post.published));
    if (!post.photoURL.isEmpty())
        params.insert(QStringLiteral("photo"), post.photoURL);
    if (!post.status.isEmpty())
        params.insert(QStringLiteral("post-status"), post.status);
    if (!post.attachments.isEmpty()) {
        // Each address list has a parallel list of descriptions, matched by position: two photos
        // and one video give two photo[] and two mp-photo-alt[] values, and one in each video
        // list.
        QVariantList photos, photoAlts, videos, videoAlts;
        for (const Attachment& attachment : post.attachments) {
            (attachment.isVideo ? videos : photos) << attachment.url;
            // A missing description is still one (empty) value, so that the lists pair up.
            (attachment.isVideo ? videoAlts : photoAlts)
                << (attachment.altText.isNull() ? QStringLiteral("") : attachment.altText);
        }
        params.insert(QStringLiteral("summary"), post.summary);
        if (!photos.isEmpty()) {
            params.insert(QStringLiteral("photo[]"), photos);
            params.insert(QStringLiteral("mp-photo-alt[]"), photoAlts);
        }
        if (!videos.isEmpty()) {
            params.insert(QStringLiteral("video[]"), videos);
            params.insert(QStringLiteral("mp-video-alt[]"), videoAlts);
        }
    }

    switch (currentKind()) {
    case Kind::Hosted:
        params.insert(QStringLiteral("mp-destination"), destination());
        m_task = KRClient::withPath(QStringLiteral("/micropub")).postWithParams(params, micropubAnswer);
        return;
    case Kind::ExternalMicropub:
        params.insert(QStringLiteral("h"), QStringLiteral("entry"));
        // This setting holds the Micropub endpoint that the sign-in stored, not the weblog's page.
        m_task = KRMicropub::withURL(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL))
                     .postWithParams(params, micropubAnswer);
        return;
    case Kind::XMLRPC:
        break;
    }

    withCredentials(kSendingTitle, completion, [this, post, completion](const Credentials& credentials) {
        QString method;
        QVariantList params;
        // A draft stays a draft on the weblog too.
        const bool isDraft = post.status == QLatin1String("draft");
        // wp.newPost takes a structure with title, date, format and terms; blogger.newPost below
        // has room for the content and a publish flag. Both get the attachments as HTML inside the
        // content.
        if (KRSettings::stringForKey(SettingsKeys::ExternalBlogApp) == QLatin1String("WordPress")) {
            // Any status other than "draft", an empty one included, publishes.
            QVariantMap content{{QStringLiteral("post_status"), isDraft ? QStringLiteral("draft") : QStringLiteral("publish")},
                                {QStringLiteral("post_title"), post.title},
                                {QStringLiteral("post_content"), contentWithAttachments(post.content, post.attachments)}};
            if (post.published.isValid())
                content.insert(QStringLiteral("post_date"), post.published);
            const QString format = KRSettings::stringForKey(SettingsKeys::ExternalBlogFormat);
            if (!format.isEmpty()) {
                // Applies only where a format is configured: a titled post may override it with
                // Standard, an untitled one keeps it.
                const bool standard = post.standardFormatWhenTitled && !post.title.isEmpty();
                content.insert(QStringLiteral("post_format"), standard ? QStringLiteral("Standard") : format);
            }
            const QString category = KRSettings::stringForKey(SettingsKeys::ExternalBlogCategory);
            // A single category still goes as a list, since WordPress reads an array of terms for
            // each taxonomy.
            if (!category.isEmpty())
                content.insert(QStringLiteral("terms"),
                               QVariantMap{{QStringLiteral("category"), QVariantList{category}}});
            // Names rather than term ids: the weblog makes the categories it lacks.
            if (!post.categories.isEmpty())
                content.insert(QStringLiteral("terms_names"),
                               QVariantMap{{QStringLiteral("category"), QVariant(post.categories).toList()}});
            method = QStringLiteral("wp.newPost");
            params = {credentials.blogID, credentials.username, credentials.password, content};
        } else {
            method = QStringLiteral("blogger.newPost");
            // Parameters are told apart by position alone. The publish flag is false for a draft,
            // wrapped in KRBoolean.
            params = {QStringLiteral(""), credentials.blogID, credentials.username, credentials.password,
                      contentWithAttachments(post.content, post.attachments), QVariant::fromValue(KRBoolean(!isDraft))};
        }
        m_task = KRXMLRPCRequest(credentials.endpoint)
                     .sendMethod(method, params, [owner = m_owner, completion](const HttpResponse& response) {
                         const KRXMLRPCParser parsed = KRXMLRPCParser::parsedResponseFromData(response.data);
                         if (parsed.hasFault()) {
                             deliver(owner, completion, failure(kSendingTitle, faultText(parsed.responseFault())));
                             return;
                         }
                         if (!response.succeeded()) {
                             deliver(owner, completion, failure(kSendingTitle, qb_networkMessageWithResponse(response)));
                             return;
                         }
                         deliver(owner, completion, Outcome{true, {}, {}, {}});
                     });
    });
}
