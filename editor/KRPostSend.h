#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "editor/KRHostedMicropub.h"
#include "platform/HttpResponse.h"
#include "shell/records/KRPost.h"

class QWidget;
class KRAttachmentUploader;
class KRPostAttachments;
class KRPublishingRoad;
class KRServerAutosave;

// One send of an editor, from the command that passed its checks until the
// post is published (the editor closes), the draft saved (the editor stays)
// or the send failed (an alert, the editor stays): the wait for a save under
// way, the attachments' uploads one after another, the choice of the road
// (the reply request, the hosted blog's Micropub, an external Micropub site or
// an XML-RPC weblog), and a saved draft's media taken into its text.
// Widget-free and on the main thread; its editor gives the content and is told
// how the send went.
class KRPostSend : public QObject
{
    Q_OBJECT

public:
    // What a send that passed its checks goes on to do.
    enum class Kind { Post, Draft, Schedule };
    // Where the text goes.
    enum class Road { Reply, Hosted, ExternalMicropub, XMLRPC };

    // What the send reads of its editor and tells it.
    class Editor
    {
    public:
        virtual ~Editor() = default;
        virtual QString sendText() const = 0;
        // The title, summary, destination, channel, categories, services and
        // attachments as they go out (the text, status and date are the send's).
        virtual KRPublishInputs publishInputs() const = 0;
        // What a later autosave compares with.
        virtual QVariantMap sendPayload() const = 0;
        virtual QString sendDestinationUID() const = 0;
        virtual KRPostRef editedPost() const = 0;
        virtual void setEditedPost(const KRPostRef& post) = 0;
        virtual bool sendsReply() const = 0;
        virtual QString sendReplyPostID() const = 0;
        virtual bool isClosed() const = 0;
        // The draft belongs to `uid` now; `show` when the blog's name must say so.
        virtual void bindDestination(const QString& uid, bool show) = 0;
        virtual void markEdited(bool edited) = 0;
        virtual void refreshEditedState() = 0;
        // Whether the send may start or runs changed what the commands allow.
        virtual void commandStateMayHaveChanged() = 0;
        // Adds `text` after the end of the text, as one step of Undo.
        virtual void appendToText(const QString& text) = 0;
        // A saved draft's media left the attachments for its text.
        virtual void savedDraftMediaTaken() = 0;
        virtual void closeEditor() = 0;
        // Where a confirmation to send a password over plain http is asked.
        virtual QWidget* sendWindow() const = 0;
    };

    // `sender` is the object of the notifications it posts (the editor).
    KRPostSend(Editor& editor, QObject* sender, KRPostAttachments& attachments, KRServerAutosave& autosave,
               QObject* parent = nullptr);
    ~KRPostSend() override;

    // The road of a reply, or of the current account's blog.
    static Road roadFor(bool isReply);

    bool isSending() const { return m_isSending; }
    // The send under way saves a draft.
    bool isDraft() const { return m_isDraft; }
    // "draft" while saving a draft, else "published".
    QString currentStatus() const;
    // The date of a scheduled send; invalid when none was chosen.
    QDateTime postedAt() const { return m_postedAt; }

    // A send, save or schedule that passed the editor's checks: it is under
    // way from now on, and its requests go out once no autosave is outstanding.
    void start(Kind kind, const QDateTime& postedAt = QDateTime());
    // Runs `action` once no autosave request is outstanding (the saved draft's
    // media first taken into its text).
    void performManualActionAfterAutosave(const std::function<void()>& action);
    // Stops a send that is uploading a video or waiting for it to be processed.
    void cancel();
    KRAttachmentUploader* uploader() const { return m_uploader; }

    // A send, save or schedule: starts and ends the window's progress item.
    void startProgressAnimation();
    void stopProgressAnimation();
    // Starts the progress item for one request of a send.
    void showProgressHeader(const QString& text);
    // Ends a send that failed or saved a draft.
    void hideProgressHeader();
    // A send succeeded: the lists reload, the timeline checks, the editor closes.
    void closeWithoutSaving();
    // The failure text of a reply request; none when it was sent.
    static std::optional<QString> replyErrorMessageForResponse(const HttpResponse& response);
    void sendUpdatedReplyNotification();

    // A draft saved on the hosted blog: binds it and ends the save; with photos
    // or videos, first takes the draft's media HTML into the text.
    void finishSavingDraftWithPhotoURLs(const QStringList& photoURLs, const QVariantMap& payload);
    // Reads the saved draft back from the service: its media HTML goes at the end
    // of the text and the saved attachments leave the strip. A failure says so
    // ("Error Refreshing Draft") and keeps everything for the next try.
    // `completion` runs after a success; without one the save ends.
    void refreshSavedDraftMediaWithCompletion(std::function<void()> completion);
    // The run of the photos' then the videos' tags, in order, at the very end of
    // `content` (with the white space between and after them); "" when it is not there.
    static QString attachmentHTMLFromSavedContent(const QString& content, const QStringList& photoURLs,
                                                  const QStringList& videoURLs);
    // Media of a saved draft still being refreshed: neither removed nor opened.
    QStringList pendingSavedMediaURLs() const { return m_pendingSavedMediaURLs; }

signals:
    // The send's requests are about to go out.
    void started(KRPostSend::Kind kind);
    // The attachments upload: Esc may stop the send.
    void cancellableChanged(bool cancellable);

private:
    void begin(Kind kind);
    void uploadPost();
    void endFailedSend();
    void uploadAttachmentsThenText(const QString& text);
    void showSendStatus(const QString& status);
    void uploadText(const QString& text);
    void uploadHostedText(const QString& text);
    void hostedTextDidFinish(const HttpResponse& response, bool isDraft, bool created, const QStringList& photoURLs,
                             const QVariantMap& payload);
    void uploadExternalText(const QString& text);
    KRPublishingRoad& externalRoad();
    void sendReply(const QString& text);
    void savedDraftMediaDidRefresh(const HttpResponse& response, const std::function<void()>& completion);
    void failSavedDraftMediaRefresh(const QString& message);

    Editor& m_editor;
    QObject* m_sender;
    KRPostAttachments& m_attachments;
    KRServerAutosave& m_autosave;
    KRAttachmentUploader* m_uploader;
    // Sends to an external blog: its Micropub site or its XML-RPC weblog.
    std::unique_ptr<KRPublishingRoad> m_externalRoad;
    bool m_isSending = false;
    bool m_isDraft = false;
    QDateTime m_postedAt;
    QStringList m_pendingSavedMediaURLs;
    // The payload of the draft save those media came with, and its "photo_urls".
    QVariantMap m_pendingSavedMediaPayload;
};
