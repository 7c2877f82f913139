/*
 * Carries a send from the editor's command to its end. It waits for the autosave, uploads
 * attachments so that their addresses exist, then picks the road for the text. A published post
 * ends in closeWithoutSaving; a failed send or a saved draft goes through hideProgressHeader,
 * which undoes the sending state and the autosave pause because the editor stays open. A hosted
 * draft with media needs one more request, which reads back the HTML the service made for them.
 * Media still waiting for that survive a failure, and the next send begins by trying again.
 */
#include "editor/KRPostSend.h"

#include <QPointer>
#include <QRegularExpression>

#include "editor/EditorNotifications.h"
#include "editor/KRAttachmentUploader.h"
#include "editor/KRPostAttachments.h"
#include "editor/KRServerAutosave.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRPublishingRoad.h"

namespace {

// Turns a null QString into an empty one that is not null; other strings, empty ones included,
// pass unchanged.
QString textOrEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

KRPostSend::KRPostSend(Editor& editor, QObject* sender, KRPostAttachments& attachments, KRServerAutosave& autosave,
                       QObject* parent)
    : QObject(parent), m_editor(editor), m_sender(sender), m_attachments(attachments), m_autosave(autosave),
      m_uploader(new KRAttachmentUploader(this))
{
}

KRPostSend::~KRPostSend() = default;

// A reply wins over the kind of blog. The kind is read anew on each call and not stored, so the
// answer follows the current account.
KRPostSend::Road KRPostSend::roadFor(bool isReply)
{
    if (isReply)
        return Road::Reply;
    switch (KRPublishingRoad::currentKind()) {
    case KRPublishingRoad::Kind::Hosted:
        return Road::Hosted;
    case KRPublishingRoad::Kind::ExternalMicropub:
        return Road::ExternalMicropub;
    case KRPublishingRoad::Kind::XMLRPC:
        break;
    }
    return Road::XMLRPC;
}

QString KRPostSend::currentStatus() const
{
    // A scheduled post is "published" too; what sets it apart is the date in m_postedAt.
    return m_isDraft ? QStringLiteral("draft") : QStringLiteral("published");
}

void KRPostSend::start(Kind kind, const QDateTime& postedAt)
{
    if (kind == Kind::Schedule)
        m_postedAt = postedAt;
    m_isDraft = kind == Kind::Draft;
    // Set before the wait for the autosave, so isSending() is already true while begin has yet to
    // run.
    m_isSending = true;
    performManualActionAfterAutosave([this, kind] { begin(kind); });
}

void KRPostSend::performManualActionAfterAutosave(const std::function<void()>& action)
{
    // The saved draft's media go into its text first; a failed refresh ends the send.
    if (!m_pendingSavedMediaURLs.isEmpty()) {
        // The refresh ends through hideProgressHeader, which clears m_isSending, so the flag is
        // set again here. By then the pending list is empty, and the second call goes straight on
        // to the autosave pause. After a failed refresh this callback does not run, and neither
        // does the action.
        refreshSavedDraftMediaWithCompletion([this, action] {
            m_isSending = true;
            performManualActionAfterAutosave(action);
        });
        return;
    }
    m_autosave.pauseForManualAction(action);
}

void KRPostSend::begin(Kind kind)
{
    // The editor counts as unedited while the send runs. endFailedSend has the state worked out
    // again if the send fails.
    m_editor.markEdited(false);
    // Only a schedule carries the date chosen for it.
    if (kind != Kind::Schedule)
        m_postedAt = QDateTime();
    emit started(kind);
    m_editor.commandStateMayHaveChanged();
    uploadPost();
}

void KRPostSend::uploadPost()
{
    const QString text = m_editor.sendText();
    const QList<KRPhotoRef>& attachments = m_attachments.attachedPhotos();
    // An empty post ends without an alert. Text alone or attachments alone are enough to go on.
    if (text.isEmpty() && attachments.isEmpty()) {
        endFailedSend();
        return;
    }
    if (!attachments.isEmpty()) {
        // On a hosted blog "@name hello" with a photo is refused, while "hello @name" with the
        // same photo goes through. The test comes before the uploads, so a refused post leaves no
        // files behind.
        if (text.startsWith(QLatin1Char('@')) && roadFor(false) == Road::Hosted) {
            kr_showOneButtonAlert(
                QStringLiteral("Replies Can't Use Photos"),
                QStringLiteral("When replying to another Quillby user, photos are not currently supported. Start the "
                               "post with different text and @-mention the user elsewhere in the post to make this a "
                               "quillby post with inline photos on your site."),
                QStringLiteral("OK"));
            endFailedSend();
            return;
        }
        uploadAttachmentsThenText(text);
        return;
    }
    uploadText(text);
}

void KRPostSend::endFailedSend()
{
    // The order matters: hideProgressHeader ends the sending state and lets the autosave go on,
    // and then the editor judges afresh whether it has unsaved changes.
    hideProgressHeader();
    // Nothing reached the blog: closing must ask before the text is lost.
    m_editor.refreshEditedState();
}

void KRPostSend::uploadAttachmentsThenText(const QString& text)
{
    KRAttachmentUploader::Handlers handlers;
    handlers.started = [this] { startProgressAnimation(); };
    handlers.status = [this](const QString& status) { showSendStatus(status); };
    // The text was captured when the uploads began, so what is typed meanwhile is not part of this
    // send.
    handlers.finished = [this, text] {
        emit cancellableChanged(false);
        uploadText(text);
    };
    handlers.failed = [this](const QString& title, const QString& message) {
        emit cancellableChanged(false);
        endFailedSend();
        // Stopped by the user: nothing to say.
        if (!title.isEmpty())
            kr_showOneButtonAlert(title, message, QStringLiteral("OK"));
    };
    // Photos of an external blog go to its own media endpoint or weblog.
    if (roadFor(false) == Road::Hosted) {
        // The uploader is kept from one send to the next. An empty function removes the one an
        // earlier send to an external blog may have set.
        m_uploader->setImageUpload({});
    } else {
        m_uploader->setImageUpload([this](const KRPhotoRef& photo, const QByteArray& data, auto completion) {
            KRPublishingRoad::Upload upload;
            upload.data = data;
            upload.filename = photo->uploadFilename();
            // What is neither PNG nor GIF is announced as JPEG.
            upload.contentType = photo->isPNG   ? QStringLiteral("image/png")
                                 : photo->isGIF ? QStringLiteral("image/gif")
                                                : QStringLiteral("image/jpeg");
            upload.isPhoto = true;
            externalRoad().upload(upload, [this, completion](const KRPublishingRoad::Outcome& outcome) {
                // Declined to send the password unencrypted: the send just stops.
                if (!outcome.succeeded && outcome.title.isEmpty()) {
                    m_uploader->cancel();
                    return;
                }
                completion({outcome.succeeded, outcome.url, outcome.message});
            });
        });
    }
    // Emitted before start(), so that a handler that runs during start() has the last word with
    // its false.
    emit cancellableChanged(true);
    m_uploader->start(m_attachments.attachedPhotos(), m_editor.sendDestinationUID(), handlers);
}

void KRPostSend::showSendStatus(const QString& status)
{
    if (!m_autosave.hasStatusHandler())
        return;
    // The hint is added just while a video is waited for: "Processing." becomes "Processing. Press
    // Esc to stop." An empty status passes as it is, so the hint does not stand alone.
    if (status.isEmpty() || !m_uploader->isWaitingForVideo())
        m_autosave.showStatus(status);
    else
        m_autosave.showStatus(status + QStringLiteral(" Press Esc to stop."));
}

// Acts on the uploads alone. Once they are over and the text's request is out, this does nothing.
void KRPostSend::cancel()
{
    if (m_uploader->isRunning())
        m_uploader->cancel();
}

void KRPostSend::showProgressHeader(const QString&)
{
    startProgressAnimation();
}

void KRPostSend::uploadText(const QString& text)
{
    switch (roadFor(m_editor.sendsReply())) {
    case Road::Reply:
        sendReply(text);
        return;
    case Road::Hosted:
        uploadHostedText(text);
        return;
    case Road::ExternalMicropub:
    case Road::XMLRPC:
        uploadExternalText(text);
        return;
    }
}

void KRPostSend::uploadHostedText(const QString& text)
{
    showProgressHeader(QStringLiteral("Sending post..."));
    // Read here, after the uploads, because the attachments have their publishedURL by now. The
    // text is then replaced by the one captured at the start of the send.
    KRPublishInputs inputs = m_editor.publishInputs();
    inputs.text = text;
    inputs.status = currentStatus();
    inputs.postedAt = m_postedAt;

    // What a later autosave compares with. The text is the one sent: what was
    // typed while the attachments uploaded is not on the service yet.
    QVariantMap payload = m_editor.sendPayload();
    payload.insert(QStringLiteral("text"), text);
    payload.insert(QStringLiteral("destination_uid"), inputs.destination);
    QStringList photoURLs;
    QStringList videoURLs;
    // Photos and videos are kept apart because attachmentHTMLFromSavedContent later looks for
    // their tags in two separate runs, photos first. The order within each list must stay that of
    // the attachments.
    for (const KRPhotoRef& photo : std::as_const(inputs.attachments)) {
        if (photo)
            (photo->isVideo ? videoURLs : photoURLs) << photo->publishedURL;
    }
    payload.insert(QStringLiteral("video_urls"), videoURLs);

    // Copied so that the answer is handled by what was sent, not by what the members hold when it
    // arrives.
    const bool isDraft = m_isDraft;
    const KRPostRef post = m_editor.editedPost();
    // Without an edited post the request creates one; otherwise it updates the post at its URL.
    const bool creates = !post;
    // The answer may come after this object is destroyed. The QPointer is null then, where a
    // captured `this` would dangle.
    QPointer<KRPostSend> self(this);
    const auto completion = [self, isDraft, creates, photoURLs, payload](const HttpResponse& response) {
        Dispatch::main(self, [self, response, isDraft, creates, photoURLs, payload] {
            self->hostedTextDidFinish(response, isDraft, creates, photoURLs, payload);
        });
    };
    if (creates) {
        KRClient::withPath(QStringLiteral("/micropub")).postWithParams(KRHostedMicropub::createParams(inputs), completion);
    } else {
        KRClient::withPath(QStringLiteral("/micropub"))
            .postWithObject(KRHostedMicropub::updateObject(inputs, post->url), completion);
    }
}

void KRPostSend::hostedTextDidFinish(const HttpResponse& response, bool isDraft, bool created,
                                     const QStringList& photoURLs, const QVariantMap& payload)
{
    const QVariantMap answer = response.parsed.toMap();
    // Tested before response.error, so the service's own description is shown in preference to the
    // general network message when an answer has both. toMap() gives an empty map for other types,
    // hence the test of the type as well.
    if (response.parsed.typeId() == QMetaType::QVariantMap && answer.contains(QStringLiteral("error"))) {
        endFailedSend();
        const QVariant description = answer.value(QStringLiteral("error_description"));
        kr_showOneButtonAlert(QStringLiteral("Error Sending Post"),
                              description.typeId() == QMetaType::QString ? description.toString() : QString(),
                              QStringLiteral("OK"));
        return;
    }
    if (response.error) {
        endFailedSend();
        kr_showOneButtonAlert(QStringLiteral("Error Sending Post"), qb_networkMessageWithResponse(response),
                              QStringLiteral("OK"));
        return;
    }
    if (!isDraft) {
        closeWithoutSaving();
        return;
    }
    if (created) {
        // Without its address the draft could not be changed later: not a saved draft.
        const QVariant url = answer.value(QStringLiteral("url"));
        if (url.typeId() != QMetaType::QString || url.toString().isEmpty()) {
            endFailedSend();
            kr_showOneButtonAlert(QStringLiteral("Error Sending Post"),
                                  QStringLiteral("The draft was sent, but Quillby did not return its URL."),
                                  QStringLiteral("OK"));
            return;
        }
        // Gives the editor a post to hold on to, so the next save takes the update branch of
        // uploadHostedText instead of creating a second draft.
        auto post = std::make_shared<KRPost>();
        post->url = url.toString();
        post->isDraft = true;
        post->channel = m_editor.publishInputs().channel;
        m_editor.setEditedPost(post);
    }
    finishSavingDraftWithPhotoURLs(photoURLs, payload);
}

KRPublishingRoad& KRPostSend::externalRoad()
{
    // Made at the first external upload or publish and kept for later ones, with the window the
    // editor had at that moment.
    if (!m_externalRoad)
        m_externalRoad = std::make_unique<KRPublishingRoad>(this, m_editor.sendWindow());
    return *m_externalRoad;
}

void KRPostSend::uploadExternalText(const QString& text)
{
    showProgressHeader(QStringLiteral("Sending post..."));
    const KRPublishInputs inputs = m_editor.publishInputs();
    KRPublishingRoad::Post post;
    post.title = textOrEmpty(inputs.title);
    post.content = text;
    post.status = currentStatus();
    post.summary = textOrEmpty(inputs.summary);
    post.categories = inputs.categories;
    post.standardFormatWhenTitled = true;
    for (const KRPhotoRef& photo : std::as_const(inputs.attachments)) {
        if (photo) {
            // deviceIndependentSize() divides the pixels by the image's pixel ratio: a thumbnail
            // of 400 by 300 pixels at ratio 2 is given as 200 by 150.
            post.attachments.append({photo->publishedURL, textOrEmpty(photo->altText), photo->isVideo,
                                     photo->thumbnailImage.deviceIndependentSize()});
        }
    }
    const bool isDraft = m_isDraft;
    externalRoad().publish(post, [this, isDraft](const KRPublishingRoad::Outcome& outcome) {
        if (!outcome.succeeded) {
            endFailedSend();
            // Declined to send the password unencrypted: nothing more to say.
            if (!outcome.title.isEmpty())
                kr_showOneButtonAlert(outcome.title, outcome.message, QStringLiteral("OK"));
            return;
        }
        // A draft leaves the editor open, so just the sending state ends; a published post closes
        // it.
        if (isDraft)
            hideProgressHeader();
        else
            closeWithoutSaving();
    });
}

void KRPostSend::sendReply(const QString& text)
{
    showProgressHeader(QStringLiteral("Sending reply..."));
    QPointer<KRPostSend> self(this);
    const auto completion = [self](const HttpResponse& response) {
        Dispatch::main(self, [self, response] {
            const std::optional<QString> message = replyErrorMessageForResponse(response);
            if (message) {
                self->endFailedSend();
                kr_showOneButtonAlert(QStringLiteral("Error Sending Reply"), *message, QStringLiteral("OK"));
                return;
            }
            // Posted before the close, while the editor that is the notification's sender is still
            // open.
            self->sendUpdatedReplyNotification();
            self->closeWithoutSaving();
        });
    };
    const KRPostRef post = m_editor.editedPost();
    // An ID that is empty, 0 or not a number counts as no sent reply, and the text goes out as a
    // new reply. With a real ID the reply at the post's URL is changed instead.
    if (post && !post->postID.toString().isEmpty() && post->postID.toLongLong() != 0) {
        KRClient::withPath(QStringLiteral("/micropub"))
            .postWithObject(KRHostedMicropub::replyUpdateObject(post->url, text), completion);
        return;
    }
    KRClient::withPath(QStringLiteral("/posts/reply"))
        .postWithParams({{QStringLiteral("id"), m_editor.sendReplyPostID()}, {QStringLiteral("text"), text}}, completion);
}

// A reply counts as sent when the status is 200 to 299, there is no network error and the answer
// carries no "error". A JSON null does not count as one: status 200 with "error" null is a
// success, while status 200 with "error" set to "closed" fails with the text "closed".
std::optional<QString> KRPostSend::replyErrorMessageForResponse(const HttpResponse& response)
{
    const QVariantMap answer = response.parsed.toMap();
    const bool isObject = response.parsed.typeId() == QMetaType::QVariantMap;
    const QVariant error = answer.value(QStringLiteral("error"));
    const bool carriesError = isObject && answer.contains(QStringLiteral("error")) &&
                              error.typeId() != QMetaType::Nullptr && error.isValid();
    const int status = response.hasResponse ? response.statusCode : 0;
    const bool successStatus = status >= 200 && status <= 299;
    if (!carriesError && successStatus && !response.error)
        return std::nullopt;
    if (isObject) {
        // The description is preferred to the bare error. Blank values and values that are not
        // strings are skipped, so the alert does not come up empty because of them.
        for (const QString& key : {QStringLiteral("error_description"), QStringLiteral("error")}) {
            const QVariant value = answer.value(key);
            if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty())
                return value.toString().trimmed();
        }
    }
    // An error despite a 2xx status is worded from the error alone, since the response itself
    // looks like a success.
    if (response.error)
        return qb_networkMessageWithResponse(*response.error, successStatus ? nullptr : &response);
    // Reached with no usable text: either no status came at all, or a 2xx answer carried an
    // "error" that was blank or not a string.
    if (status <= 0 || successStatus)
        return QStringLiteral("The reply could not be sent. Please try again.");
    // What remains is a bad status without an error object, such as a plain 404, so an error is
    // made from the status for the wording.
    return qb_networkMessageWithResponse(HttpError::badStatus(status, response.parsed), &response);
}

void KRPostSend::sendUpdatedReplyNotification()
{
    NotificationCenter::defaultCenter().post(ShellNotifications::ReplyDidUpdate, m_sender);
}

void KRPostSend::closeWithoutSaving()
{
    m_isSending = false;
    // The published post uses these files now, so they are marked to be kept before the editor
    // closes.
    m_attachments.keepUploadsOfAttachedPhotos();
    // The autosave stops and the notifications go out before closeEditor, which comes last because
    // the editor is their sender.
    m_autosave.stop();
    auto& center = NotificationCenter::defaultCenter();
    center.post(EditorNotifications::PostStopProgress, m_sender);
    center.post(ShellNotifications::ClosePosting, m_sender);
    center.post(ShellNotifications::CheckTimeline, m_sender);
    m_editor.closeEditor();
}

void KRPostSend::startProgressAnimation()
{
    NotificationCenter::defaultCenter().post(EditorNotifications::PostStartProgress, m_sender);
}

void KRPostSend::stopProgressAnimation()
{
    NotificationCenter::defaultCenter().post(EditorNotifications::PostStopProgress, m_sender);
}

void KRPostSend::hideProgressHeader()
{
    // Cleared before the editor is told, so that it judges its commands with the send already
    // over.
    m_isSending = false;
    m_editor.commandStateMayHaveChanged();
    // A send can end before the pause began, for instance when the refresh of an earlier draft's
    // media fails, so there may be nothing to resume.
    if (m_autosave.isPausedForManualAction())
        m_autosave.resumeAfterManualAction();
    // begin marked the editor unedited. Attachments still in the strip, or media not yet taken
    // into the text, are unsaved work, so the mark is set again.
    if (!m_attachments.attachedPhotos().isEmpty() || !m_pendingSavedMediaURLs.isEmpty())
        m_editor.markEdited(true);
    stopProgressAnimation();
}

// MARK: - A saved draft's media

void KRPostSend::finishSavingDraftWithPhotoURLs(const QStringList& photoURLs, const QVariantMap& payload)
{
    // The draft shows them now.
    m_attachments.keepUploadsOfAttachedPhotos();
    if (const KRPostRef post = m_editor.editedPost())
        post->isDraft = true;
    // The draft is bound to the destination it was sent to; the editor's present one is used just
    // when the payload has none.
    m_editor.bindDestination(payload.contains(QStringLiteral("destination_uid"))
                                 ? payload.value(QStringLiteral("destination_uid")).toString()
                                 : m_editor.sendDestinationUID(),
                             true);
    m_autosave.bindSiteID();
    const QStringList media = photoURLs + payload.value(QStringLiteral("video_urls")).toStringList();
    // Without media the text sent is already the whole draft, and the save ends here without
    // reading it back.
    if (media.isEmpty()) {
        hideProgressHeader();
        m_autosave.draftWasSavedByHand();
        return;
    }
    // Both members must be set before the refresh starts: its answer is compared with them, and
    // they stay for another try if it fails.
    m_pendingSavedMediaURLs = media;
    m_pendingSavedMediaPayload = payload;
    m_pendingSavedMediaPayload.insert(QStringLiteral("photo_urls"), photoURLs);
    // The draft's files on the blog are the draft's now: removing them here must not delete them.
    for (const KRPhotoRef& photo : m_attachments.attachedPhotos()) {
        if (photo && !photo->publishedURL.isEmpty() && media.contains(photo->publishedURL))
            photo->isUndeletable = true;
    }
    refreshSavedDraftMediaWithCompletion({});
}

// Builds one pattern from the tags in their order and ties it to the end of the content. If the
// content ends with the tags of photos A and B, the list A, B returns both tags and the list B
// returns the last one. The lists B, A and A alone return "", because the tags must follow in that
// order with nothing but white space after them.
QString KRPostSend::attachmentHTMLFromSavedContent(const QString& content, const QStringList& photoURLs,
                                                   const QStringList& videoURLs)
{
    if (photoURLs.isEmpty() && videoURLs.isEmpty())
        return {};
    // Attribute values may hold any character but their own quote.
    static const QString attributes = QStringLiteral("(?:[^\"'>]|\"[^\"]*\"|'[^']*')*");
    // The attribute part skips quoted values whole, so a ">" inside an alt text does not end the
    // tag. URLs are escaped, so their dots and question marks match literally. Both values go into
    // one arg() call, because with chained calls a "%20" in a URL could be taken for a
    // placeholder.
    QString pattern;
    for (const QString& url : photoURLs)
        pattern += QStringLiteral("<img\\s+src=\"%1\"%2>\\s*").arg(QRegularExpression::escape(url), attributes);
    for (const QString& url : videoURLs)
        pattern += QStringLiteral("<video\\s+%1src=\"%2\"\\s*>\\s*</video>\\s*").arg(attributes, QRegularExpression::escape(url));
    // Matches at the very end alone; "$" would also match before a last line break.
    pattern += QStringLiteral("\\z");
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(content);
    return match.hasMatch() ? match.captured(0) : QString();
}

void KRPostSend::refreshSavedDraftMediaWithCompletion(std::function<void()> completion)
{
    const KRPostRef post = m_editor.editedPost();
    // The draft is read back by its URL, so without one there is nothing to ask for.
    if (!post || post->url.isEmpty()) {
        failSavedDraftMediaRefresh(QStringLiteral("The draft was saved, but Quillby did not return its URL."));
        return;
    }
    showProgressHeader(QStringLiteral("Refreshing draft..."));
    QPointer<KRPostSend> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments({{QStringLiteral("q"), QStringLiteral("source")},
                                {QStringLiteral("url"), post->url},
                                {QStringLiteral("mp-destination"), m_editor.sendDestinationUID()}},
                               [self, completion = std::move(completion)](const HttpResponse& response) {
                                   Dispatch::main(self, [self, response, completion] {
                                       self->savedDraftMediaDidRefresh(response, completion);
                                   });
                               });
}

void KRPostSend::savedDraftMediaDidRefresh(const HttpResponse& response, const std::function<void()>& completion)
{
    // A closed editor has no text left to change and shouldn't raise an alert.
    if (m_editor.isClosed())
        return;
    const QStringList photoURLs = m_pendingSavedMediaPayload.value(QStringLiteral("photo_urls")).toStringList();
    const QStringList videoURLs = m_pendingSavedMediaPayload.value(QStringLiteral("video_urls")).toStringList();
    const QVariantMap answer = response.parsed.toMap();
    // The text is the first entry of properties.content. A missing key or an empty list gives an
    // invalid variant, which fails the string test below and ends in the general failure message.
    const QVariant content =
        answer.value(QStringLiteral("properties")).toMap().value(QStringLiteral("content")).toList().value(0);
    QString failure;
    QString html;
    if (response.error) {
        failure = qb_networkMessageWithResponse(response);
    } else if (response.parsed.typeId() == QMetaType::QVariantMap && answer.contains(QStringLiteral("error"))) {
        const QVariant description = answer.value(QStringLiteral("error_description"));
        if (description.typeId() == QMetaType::QString)
            failure = description.toString();
    } else if (content.typeId() == QMetaType::QString) {
        html = attachmentHTMLFromSavedContent(content.toString(), photoURLs, videoURLs);
        if (html.isEmpty())
            failure = QStringLiteral("The draft was saved, but Quillby did not include the photo HTML in its updated content.");
    }
    // Empty html is the one sign of failure; `failure` merely words it. It can be empty too, for
    // instance when the service sent an error without a description.
    if (html.isEmpty()) {
        failSavedDraftMediaRefresh(failure.isEmpty()
                                       ? QStringLiteral("The draft was saved, but Quillby did not return its updated content.")
                                       : failure);
        return;
    }

    // The html is left out if it is already at the end of the text and was not there when the
    // draft was sent. If the sent text itself ended with the same html, the saved draft has it
    // twice, so it is added once more.
    const QString submitted = m_pendingSavedMediaPayload.value(QStringLiteral("text")).toString();
    const QString current = m_editor.sendText();
    if (!current.endsWith(html) || submitted.endsWith(html))
        m_editor.appendToText(current.isEmpty() ? html : QStringLiteral("\n\n") + html);

    // The text shows the saved media now; their files stay with the draft.
    const QStringList media = std::exchange(m_pendingSavedMediaURLs, {});
    m_attachments.takeOutSavedMedia(media);
    m_editor.savedDraftMediaTaken();

    // The draft's text as saved: what was sent, then its media.
    const QString savedText = submitted.isEmpty() ? html : submitted + QStringLiteral("\n\n") + html;
    if (const KRPostRef post = m_editor.editedPost())
        post->text = content.toString();
    // Both pending members are empty from here on, so hideProgressHeader below does not mark the
    // editor edited on their account.
    QVariantMap saved = std::exchange(m_pendingSavedMediaPayload, {});
    saved.insert(QStringLiteral("text"), savedText);
    // The saved media have moved from the attachments into the text, so the saved state counts
    // none.
    saved.insert(QStringLiteral("attachment_count"), 0);
    const QString fingerprint = KRServerAutosave::fingerprintForPayload(saved, m_autosave.currentSiteID());
    m_autosave.takeAsSaved(fingerprint);
    // Finds out what was typed during the save. If "Hi" was sent and the text is now "Hi there"
    // followed by the html, the fingerprints differ and the editor stays edited. If nothing
    // changed they agree and it is clean.
    m_editor.markEdited(m_autosave.currentFingerprint() != fingerprint);

    // Must come before `completion`: it clears m_isSending and lets the autosave go on, while the
    // completion of a waiting send sets the flag and asks for the pause again.
    hideProgressHeader();
    if (completion)
        completion();
    else
        m_autosave.draftWasSavedByHand();
}

// The pending media and their payload are left as they are, so the next send or save goes through
// the refresh again before its own requests.
void KRPostSend::failSavedDraftMediaRefresh(const QString& message)
{
    hideProgressHeader();
    // The media are not in the text yet: the editor keeps them and stays unsaved.
    m_editor.markEdited(true);
    kr_showOneButtonAlert(QStringLiteral("Error Refreshing Draft"), message, QStringLiteral("OK"));
}
