#pragma once

#include <algorithm>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include "editor/KRAltSheetHost.h"
#include "editor/KRAttachmentStrip.h"
#include "editor/KRPhoto.h"
#include "editor/KRPostBlogName.h"
#include "editor/KRPostAttachments.h"
#include "editor/KRPostDestination.h"
#include "editor/KRPostSend.h"
#include "editor/KRPostSummary.h"
#include "editor/KRPostText.h"
#include "editor/KRPostingPanes.h"
#include "editor/KRServerAutosave.h"
#include "editor/KRSummaryPane.h"
#include "editor/QBDateController.h"
#include "platform/HttpResponse.h"
#include "platform/SpellChecker.h"
#include "shell/accounts/KRSettings.h"
#include "shell/records/KRPost.h"
#include "shell/seams/KRMenuItemState.h"
#include "shell/service/KRPublishingRoad.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QShortcut;
class KRAttachmentUploader;
class KRCheckboxPaneView;
class KRHighlightingTextStorage;
class KRHostnameField;
class KRPhotoLibraryTray;
class KRPostCounter;
class KRTextLoader;
class KRUserCompletion;


namespace Ui {
class Post;
}

// The editor of one new post, page or reply, or of one existing post, page,
// draft or reply: its content, its mode, the panes around the text, the checks
// before a send and the edited state of its window. Made by one of the init*
// functions and handed to the application's showPostController; its window
// (KRPostWindowController) runs the set-up when it shows it.
class KRPostController : public QWidget,
                         public KRMenuValidator,
                         private KRServerAutosave::Editor,
                         private KRPostSend::Editor
{
    Q_OBJECT

public:
    // What a send that passed its checks goes on to do.
    enum class SendKind { Post, Draft, Schedule };
    Q_ENUM(SendKind)

    // A new post.
    KRPostController();
    ~KRPostController() override;

    // An existing post, page, draft or reply.
    static KRPostController* initWithPost(const KRPostRef& post);
    // A new entry in a channel ("pages" for a page), with the title shown.
    static KRPostController* initWithChannel(const QString& channel);
    static KRPostController* initWithText(const QString& text);
    static KRPostController* initWithPhoto(const KRPhotoRef& photo);
    // A new post in a category (a plain new post when the name is empty).
    static KRPostController* initWithCategoryName(const QString& name);
    // A new reply to the post `postID` of `username`.
    static KRPostController* initWithPostID(const QString& postID, const QString& username);

    // Runs the set-up once; showing the editor does it too.
    void loadViewIfNeeded();

    // MARK: Mode and content

    KRPostRef editingPost() const { return m_editingPost; }
    bool isEditingExistingPost() const { return m_isEditingExistingPost; }
    QString channel() const { return m_channel; }
    bool isReply() const { return m_isReply; }
    bool isPage() const { return m_channel == QLatin1String("pages"); }
    QString replyPostID() const { return m_replyPostID; }
    QString replyUsername() const { return m_replyUsername; }
    QString initialCategoryName() const { return m_destination->initialCategoryName(); }
    const QList<KRPhotoRef>& attachedPhotos() const { return m_attachments->attachedPhotos(); }
    QStringList categories() const { return m_destination->categories(); }
    QStringList selectedCategories() const { return m_destination->selectedCategories(); }
    QVariantList crosspostServices() const { return m_destination->crosspostServices(); }
    QStringList selectedCrosspostUIDs() const { return m_destination->selectedCrosspostUIDs(); }
    QVariantList destinations() const { return m_destination->destinations(); }

    bool isShowingTitle() const { return m_isShowingTitle; }
    bool isShowingCategories() const { return m_panes->isShowingCategories(); }
    bool isShowingCrosspostServices() const { return m_panes->isShowingCrosspostServices(); }
    bool isShowingSummary() const { return m_summaryPane->isShowing(); }

    bool isSending() const { return m_send->isSending(); }
    // The send under way is a save as draft.
    bool isDraft() const { return m_send->isDraft(); }
    bool hasClosed() const { return m_hasClosed; }
    qint64 pendingAttachmentSlots() const { return m_attachments->pendingAttachmentSlots(); }

    // The whole Markdown text; the title, or "" while the title field is hidden.
    QString currentText() const;
    // Whether a long text is still going into the shown view (currentText() has
    // it all already).
    bool isTakingInText() const { return m_textLoader; }
    QString currentTitle() const;
    QString currentSummary() const { return m_summaryPane->text(); }
    // The text rendered (fenced code and tables), its visible text, and the
    // limit of the counter: 600 when it quotes, else 300.
    QString currentHTML() const;
    QString currentProcessedMarkup() const;
    int maxCharsForCurrentText() const;
    // "draft" while saving a draft, else "published".
    QString currentStatus() const { return m_send->currentStatus(); }
    QLabel* remainingField() const;

    // "Post" for a draft, "Update" for any other existing entry, "Add Page" for a new page, else "Post".
    QString postButtonTitle() const;
    // Not for replies and pages; for an existing post only on the hosted blog.
    bool canAttachPhotos() const;
    bool hasBrindleBlog() const { return KRSettings::hasBrindleBlog(); }
    bool prefersExternalBlog() const { return KRSettings::prefersExternalBlog(); }
    bool hasMicropubBlog() const { return KRSettings::hasMicropubBlog(); }

    // MARK: Destination

    // The destination the editor's draft is bound to, else the account's
    // current one, else "" (the account's default blog).
    QString currentDestinationUID() const { return m_destination->currentDestinationUID(); }
    // The bound destination's name (from the destinations, else its host, else
    // the uid), or without one the account's "CurrentDestinationName".
    QString currentDestinationName() const { return m_destination->currentDestinationName(); }
    QString boundDestinationUID() const { return m_destination->boundDestinationUID(); }
    // Where the post goes, its categories and services.
    KRPostDestination* destination() const { return m_destination; }
    void setBoundDestinationUID(const QString& uid);
    // The window became key: the account's blogs are fetched again.
    void refreshDestinationsCache() { m_destination->refreshDestinationsCache(); }

    // MARK: Edited state

    // What an autosave would send: "title", "text", "summary", "categories",
    // "crosspost_services" and "attachment_count".
    QVariantMap currentServerAutosavePayload() const;
    // The host of the destination (else of the account's default site), lower-case; "" without either.
    QString currentServerAutosaveSiteID() const;
    static QString serverAutosaveFingerprintForPayload(const QVariantMap& payload, const QString& siteID)
    {
        return KRServerAutosave::fingerprintForPayload(payload, siteID);
    }
    QString currentServerAutosaveFingerprint() const { return m_autosave->currentFingerprint(); }
    // The fingerprint of the content as last saved; the window shows itself
    // edited exactly while the current one differs.
    QString savedEditorFingerprint() const { return m_autosave->savedEditorFingerprint(); }
    bool isEdited() const { return m_autosave->isEdited(); }
    void updateEditedState();

    // The draft kept on the service while the user writes.
    KRServerAutosave* serverAutosave() const { return m_autosave; }
    // Starts watching the content for saving; `statusHandler` gets a status to
    // show ("" hides it). Stopping is for good.
    void startServerAutosaveWithStatusHandler(std::function<void(const QString&)> statusHandler);
    void stopServerAutosave() { m_autosave->stop(); }
    // Whether a save to the service may run now (a new post of the hosted blog
    // past 300 characters, or one of its drafts, without attachments).
    bool canPerformServerAutosave() const { return m_autosave->canPerform(); }
    // Reschedules the save: 10 s after the last change, a saved draft at most every 30 s.
    void serverAutosaveContentDidChange() { m_autosave->contentDidChange(); }
    // A manual send, save or schedule ended: saving goes on.
    void resumeServerAutosaveAfterManualAction() { m_autosave->resumeAfterManualAction(); }
    // A draft saved by hand: binds it, takes its content as saved, tells the window.
    void sendUpdatedDraftNotification() { m_autosave->draftWasSavedByHand(); }
    // A draft created through Micropub learns its id on the service.
    void refreshServerAutosaveIdentityIfNeeded() { m_autosave->refreshIdentityIfNeeded(); }
    static qsizetype serverAutosaveCharacterCountForText(const QString& text)
    {
        return KRServerAutosave::characterCountForText(text);
    }
    static QString serverAutosaveStatusForDate(const QDateTime& date) { return KRServerAutosave::statusForDate(date); }
    bool isServerAutosaveRequestInFlight() const { return m_autosave->isRequestInFlight(); }
    bool hasServerAutosaveTerminalFailure() const { return m_autosave->hasTerminalFailure(); }

    // MARK: Sending and closing

    // The checks before a send; the first that fails shows its alert.
    bool validateReadyToUploadPost();
    bool hasPendingVideoTranscodes() const { return m_attachments->hasPendingVideoTranscodes(); }
    // The send under way, from its checks to the post published or the draft saved.
    KRPostSend* send() const { return m_send; }
    // A send, save or schedule: starts and ends the window's progress item.
    void startProgressAnimation() { m_send->startProgressAnimation(); }
    void stopProgressAnimation() { m_send->stopProgressAnimation(); }
    // Ends a send that failed or saved a draft.
    void hideProgressHeader() { m_send->hideProgressHeader(); }
    // A send succeeded: the lists reload, the timeline checks, the editor closes.
    void closeWithoutSaving() { m_send->closeWithoutSaving(); }
    // The failure text of a reply request; none when it was sent.
    static std::optional<QString> replyErrorMessageForResponse(const HttpResponse& response)
    {
        return KRPostSend::replyErrorMessageForResponse(response);
    }
    // A draft saved on the hosted blog: binds it and ends the save; with photos
    // or videos, first takes the draft's media HTML into the text.
    void finishSavingDraftWithPhotoURLs(const QStringList& photoURLs, const QVariantMap& payload)
    {
        m_send->finishSavingDraftWithPhotoURLs(photoURLs, payload);
    }
    static QString attachmentHTMLFromSavedContent(const QString& content, const QStringList& photoURLs,
                                                  const QStringList& videoURLs)
    {
        return KRPostSend::attachmentHTMLFromSavedContent(content, photoURLs, videoURLs);
    }
    // The date of a scheduled send; invalid when none was chosen.
    QDateTime postedAt() const { return m_send->postedAt(); }
    // The open schedule sheet, if any.
    QBDateController* dateController() const { return m_dateController; }
    // Runs `action` once no autosave request is outstanding.
    void performManualActionAfterAutosave(const std::function<void()>& action)
    {
        m_send->performManualActionAfterAutosave(action);
    }
    // Asks the window to close (its prompt may keep it open).
    void closeWindow()
    {
        if (QWidget* window = this->window(); window != this)
            window->close();
    }
    // The window has closed: nothing more may be attached, temporary files go.
    void finishClose();

    // MARK: Attachments

    static constexpr int kMaximumAttachments = KRPostAttachments::kMaximumAttachments;
    static constexpr qint64 kMaximumVideoBytes = KRPostAttachments::kMaximumVideoBytes;
    // The attachments' lifecycle: their pictures, re-encodings, early uploads,
    // removals and temporary files.
    KRPostAttachments* attachments() const { return m_attachments; }
    // Whether files may be attached now: not while sending or closing, and only
    // photos to a published post ("Photos Only" says so).
    bool validatePhotoURLsForAttachment(const QStringList& paths)
    {
        return m_attachments->validatePhotoURLsForAttachment(paths);
    }
    static bool hasVideoURLs(const QStringList& paths)
    {
        return std::any_of(paths.begin(), paths.end(), [](const QString& path) { return KRPhoto::isVideoPath(path); });
    }
    // Attaches files in order until the post holds 10 ("Only 10 Items Added"
    // says what was left out); videos are re-encoded before they can be sent.
    void attachPhotos(const QStringList& paths) { m_attachments->attachPhotos(paths); }
    // Files pasted or dropped on the text: as many as there are free places,
    // attached a moment later.
    void attachFilesNotification(const QStringList& paths) { m_attachments->attachFilesNotification(paths); }
    // Whether a re-encoded video may go to the blog: its destination must take
    // videos and the file must be at most 75,000,000 bytes; each refusal says why.
    bool checkVideoFile(const QString& path) { return m_attachments->checkVideoFile(path); }
    // The strip's menu: "Remove" deletes an early upload first; "Edit Description".
    void removeAttachedPhoto(const KRPhotoRef& photo) { m_attachments->removeAttachedPhoto(photo); }
    void editAttachedPhotoAccessibilityText(const KRPhotoRef& photo);
    // A click on an attachment opens its description sheet.
    void clickedPhotoAtIndex(int index);
    void removePhotoAtIndex(int index) { m_attachments->removePhotoAtIndex(index); }
    // "Open File…" of the photo tray: a picture (or a video, unless editing a post) from a file dialog.
    void choosePhotoFiles() { m_attachments->chooseFiles(); }
    // The photo button: opens or closes the photo tray (made on first use).
    void choosePhoto();
    KRPhotoLibraryTray* libraryTray() const { return m_libraryTray; }
    // The gap between the attachments and the tray follows both.
    void updateLibraryAttachmentSpacing();
    // Places held for (positive) or given back by (negative) photos the tray is loading.
    void adjustPendingAttachmentSlots(qint64 delta) { m_attachments->adjustPendingAttachmentSlots(delta); }
    QListWidget* photosCollectionView() const;
    KRAttachmentUploader* attachmentUploader() const { return m_send->uploader(); }
    // Stops a send that is uploading a video or waiting for it to be processed.
    void cancelSending() { m_send->cancel(); }
    // Media of a saved draft still being refreshed: neither removed nor opened.
    QStringList pendingSavedMediaURLs() const { return m_send->pendingSavedMediaURLs(); }
    // The open description sheet, if any.
    QObject* altController() const { return m_altSheets->sheet(); }

    // MARK: Commands

    Q_INVOKABLE void sendPost(QObject* sender);
    Q_INVOKABLE void save(QObject* sender);
    Q_INVOKABLE void schedulePost(QObject* sender);
    Q_INVOKABLE void toggleTitleField(QObject* sender);
    Q_INVOKABLE void toggleCategories(QObject*) { m_panes->toggleCategories(); }
    Q_INVOKABLE void toggleCrossposting(QObject*) { m_panes->toggleCrossposting(); }
    Q_INVOKABLE void toggleSummary(QObject*) { m_summaryPane->toggle(m_viewLoaded); }
    // Markdown around the selection of the text (the Format menu: Ctrl+B, Ctrl+I,
    // Ctrl+K), enabled while the text has the focus.
    Q_INVOKABLE void applyFormatBold(QObject* sender);
    Q_INVOKABLE void applyFormatItalic(QObject* sender);
    Q_INVOKABLE void applyFormatLink(QObject* sender);
    // The Generate button: the service writes a summary of the text, polled for
    // every 1.5 s (at most 40 times, until the editor closes).
    void generateSummary() { m_summaryPane->generate(); }
    bool isPollingSummary() const { return m_summary->isPolling(); }
    void blogNameClicked() { m_blogName->showBlogsMenu(); }
    void validateMenuItem(KRMenuItemState& item) const override;
    // The checker's misspelled words of `text` without the names of the HTML
    // elements a post embeds ("img", "blockquote", "quoteback").
    static QList<SpellChecker::Word> filteredSpellingResults(const QString& text,
                                                             const QList<SpellChecker::Word>& misspelled);

    // MARK: Views

    QLineEdit* titleField() const;
    QPlainTextEdit* textView() const;
    KRHighlightingTextStorage* highlighter() const { return m_highlighter; }
    KRUserCompletion* userCompletion() const { return m_userCompletion; }
    KRHostnameField* blognameField() const;
    QWidget* photoButton() const;
    QWidget* summaryBackgroundView() const { return m_summaryPane->views().background; }
    QPlainTextEdit* summaryTextView() const { return m_summaryPane->views().text; }
    QWidget* generateSummaryButton() const;
    QWidget* categoriesPane() const { return m_panes->categoriesPane(); }
    QWidget* crosspostPane() const { return m_panes->crosspostPane(); }
    // The heights of the two panes: 0 when closed, else at most four rows of 30.
    int categoriesPaneHeight() const { return m_panes->categoriesPaneHeight(); }
    int crosspostPaneHeight() const { return m_panes->crosspostPaneHeight(); }
    KRCheckboxPaneView* categoriesPaneView() const { return m_panes->categoriesPaneView(); }
    KRCheckboxPaneView* crosspostPaneView() const { return m_panes->crosspostPaneView(); }
    // The categories and cross-posting panes.
    KRPostingPanes* panes() const { return m_panes; }
    static int calculatedPaneHeightForTitles(const QStringList& titles, int width)
    {
        return KRPostingPanes::calculatedPaneHeightForTitles(titles, width);
    }

signals:
    // A send, save as draft or schedule passed its checks and its requests are
    // about to go out (isSending).
    void sendRequested(KRPostController::SendKind kind);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void viewDidLoad();
    void setupTitle();
    void setupText();
    void setupCollectionView();
    void setupSummary() { m_summaryPane->setUp(m_editingPost ? m_editingPost->summary : QString()); }
    void setupBlogName() { m_blogName->setUp(m_isReply); }
    void setupButtons();
    void setupNotifications();
    void refreshDestinationsFromCache();
    void updateTitleHeader();
    void categoryWasRenamed(const QVariantMap& info);
    void updateGenerateEnabled() { m_summaryPane->updateGenerateEnabled(); }
    void updateRemainingChars();
    void showCount(const KRPostText::Count& count);
    void textDidChange();
    void setupDestination();
    bool hasTextOrAttachment() const;
    // The menu items follow the editor: they are validated again when what
    // enables them may have changed.
    void commandStateMayHaveChanged() override;
    bool canStartSend();
    bool canSaveDraft() const;
    void setText(const QString& text);
    // Puts the text in while the window shows, a piece per turn of the event loop.
    void startTextLoad(const QString& text);
    // Puts in all of the text still to go in, now.
    void finishTextLoad();
    void setupStopSending();
    void setupAttachments();
    void attachmentsDidChange();
    void attachmentsWereAdded();

    std::unique_ptr<Ui::Post> m_ui;
    KRHighlightingTextStorage* m_highlighter = nullptr;
    KRUserCompletion* m_userCompletion = nullptr;
    KRPostCounter* m_counter = nullptr;
    KRPostingPanes* m_panes = nullptr;
    KRPostBlogName* m_blogName = nullptr;
    bool m_viewLoaded = false;
    // The text's revision when its change was last handled.
    int m_textRevision = -1;
    std::optional<QString> m_pendingText;
    // The text going in while the window shows; null once it is all in.
    KRTextLoader* m_textLoader = nullptr;
    // The view's text while a handler that reads it often runs.
    std::optional<QString> m_textSnapshot;

    KRPostRef m_editingPost;
    bool m_isEditingExistingPost = false;
    bool m_isReply = false;
    QString m_replyPostID;
    QString m_replyUsername;
    QString m_initialText;
    QString m_channel = QStringLiteral("default");
    bool m_hasClosed = false;
    bool m_isShowingTitle = false;
    // What the commands' state was last validated for.
    bool m_hadTextOrAttachment = false;
    bool m_wasSending = false;
    bool m_isOverLimit = false;
    QPointer<QBDateController> m_dateController;
    KRPostAttachments* m_attachments;
    // The attachments' list, as the send, the autosave and the window read it.
    const QList<KRPhotoRef>& m_attachedPhotos;
    // Keeps the draft on the service while the user writes.
    KRServerAutosave* m_autosave;
    // The send, from its checks to the post published or the draft saved.
    KRPostSend* m_send;
    KRPostDestination* m_destination;
    // The summary the service writes on request, and its pane.
    KRPostSummary* m_summary;
    KRSummaryPane* m_summaryPane = nullptr;
    KRPhotoLibraryTray* m_libraryTray = nullptr;
    KRAttachmentStrip* m_strip = nullptr;
    // The description sheet of an attachment.
    KRAltSheetHost* m_altSheets = nullptr;
    // Esc while attachments upload: stops the send.
    QShortcut* m_stopSendingShortcut = nullptr;

    // What the autosave and the send read and are told.
    void appendToText(const QString& text) override;
    KRPublishInputs publishInputs() const override;
    QString sendText() const override { return currentText(); }
    QVariantMap sendPayload() const override { return currentServerAutosavePayload(); }
    QString sendDestinationUID() const override { return currentDestinationUID(); }
    KRPostRef editedPost() const override { return m_editingPost; }
    void setEditedPost(const KRPostRef& post) override { m_editingPost = post; }
    bool sendsReply() const override { return m_isReply; }
    QString sendReplyPostID() const override { return m_replyPostID; }
    bool isClosed() const override { return m_hasClosed; }
    void refreshEditedState() override { updateEditedState(); }
    void closeEditor() override { closeWindow(); }
    QString autosaveBoundDestinationUID() const override { return boundDestinationUID(); }
    void savedDraftMediaTaken() override;
    QWidget* sendWindow() const override { return window(); }
    QVariantMap autosavePayload() const override { return currentServerAutosavePayload(); }
    QString autosaveText() const override { return currentText(); }
    QString autosaveDestinationUID() const override { return currentDestinationUID(); }
    bool isReplyOrPage() const override { return m_isReply || isPage(); }
    bool hasMedia() const override
    {
        return !m_attachedPhotos.isEmpty() || !m_send->pendingSavedMediaURLs().isEmpty();
    }
    KRPostRef autosavePost() const override { return m_editingPost; }
    void setAutosavePost(const KRPostRef& post) override { m_editingPost = post; }
    void bindDestination(const QString& uid, bool show) override;
    bool isMarkedEdited() const override;
    void markEdited(bool edited) override;
};
