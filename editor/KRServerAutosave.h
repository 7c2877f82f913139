#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "editor/KRAutosaveContent.h"
#include "platform/HttpResponse.h"
#include "shell/records/KRPost.h"

// Keeps a long new post, or a draft, of the hosted blog on the service while
// the user writes ("/pages/autosave"): 10 s after the last change, a saved
// draft at most every 30 s, a failed save again after 30 s (never after 404 or
// 409, and not before an edit after 422). A send, save or schedule pauses it
// and waits for a save under way. It also knows the fingerprint of the content
// as last saved, which tells the window whether it shows itself edited.
// Widget-free and on the main thread; its editor gives the content and is told
// what was saved.
class KRServerAutosave : public QObject
{
    Q_OBJECT

public:
    // What the autosave reads of its editor and tells it.
    class Editor
    {
    public:
        virtual ~Editor() = default;
        // "title", "text", "summary", "categories", "crosspost_services" and "attachment_count".
        virtual QVariantMap autosavePayload() const = 0;
        virtual QString autosaveText() const = 0;
        // The destination the post goes to ("" for the account's default blog).
        virtual QString autosaveDestinationUID() const = 0;
        // A reply or a page: never saved this way.
        virtual bool isReplyOrPage() const = 0;
        // Attachments, or a saved draft's media on their way into the text: saved by hand only.
        virtual bool hasMedia() const = 0;
        // The post being edited; a first save makes one.
        virtual KRPostRef autosavePost() const = 0;
        virtual void setAutosavePost(const KRPostRef& post) = 0;
        virtual QString autosaveBoundDestinationUID() const = 0;
        // The draft belongs to `uid` now; `show` when the blog's name must say so.
        virtual void bindDestination(const QString& uid, bool show) = 0;
        // The window's edited mark.
        virtual bool isMarkedEdited() const = 0;
        virtual void markEdited(bool edited) = 0;
    };

    static constexpr qsizetype kMinimumNewPostCharacters = 300;

    // `sender` is the object of the notifications it posts (the editor).
    KRServerAutosave(Editor& editor, QObject* sender, QObject* parent = nullptr);
    ~KRServerAutosave() override;

    // Starts watching the content; `statusHandler` gets a status to show ("" hides it).
    void start(std::function<void(const QString&)> statusHandler);
    // For good: nothing more is saved or shown.
    void stop();
    bool isStarted() const { return m_started; }
    // Reschedules the save after a change of the content.
    void contentDidChange();
    bool canPerform() const;

    // A send, save or schedule: saving pauses, and `action` runs at once, or
    // once the save under way has its answer.
    void pauseForManualAction(std::function<void()> action);
    bool isPausedForManualAction() const { return m_pausedForManualAction; }
    // The send, save or schedule ended: saving goes on.
    void resumeAfterManualAction();
    // A draft was saved by hand: binds it, takes its content as saved, shows the time.
    void draftWasSavedByHand();
    // A draft created through Micropub learns its id on the service.
    void refreshIdentityIfNeeded();

    // The host of `destinationUID` (else of the account's default site), lower-case; "" without either.
    static QString siteIDForDestination(const QString& destinationUID);
    QString currentSiteID() const;
    // The site the draft was saved to; the current one is taken.
    void bindSiteID() { m_siteID = currentSiteID(); }
    static QString fingerprintForPayload(const QVariantMap& payload, const QString& siteID);
    QString currentFingerprint() const;
    // The content as last saved; the editor is edited while the current one differs.
    QString savedEditorFingerprint() const;
    // Asked at every key: compares the content, never encodes it.
    bool isEdited() const;
    // What the editor holds now is no change of the user's (a default it filled in).
    void takeCurrentAsUnedited() { m_savedEditorContent = currentContent(); }
    // The service holds the content of `fingerprint`.
    void takeAsSaved(const QString& fingerprint);

    // Unicode scalar values, not UTF-16 units.
    static qsizetype characterCountForText(const QString& text);
    // Whether `text` holds more than `count` Unicode scalar values; a long
    // text is not counted (each scalar takes one or two UTF-16 units).
    static bool hasMoreCharactersThan(const QString& text, qsizetype count);
    // "Draft saved: " and the time in the user's short style.
    static QString statusForDate(const QDateTime& date);
    bool hasStatusHandler() const { return bool(m_statusHandler); }
    void showStatus(const QString& status);

    bool isRequestInFlight() const { return m_requestInFlight; }
    bool hasTerminalFailure() const { return m_terminalFailure; }

private:
    void cancelTimer();
    void scheduleAfterDelay(double seconds);
    void perform();
    KRAutosaveContent currentContent() const;
    void didFinish(const HttpResponse& response, const QString& siteID, const QString& destinationUID,
                   const QVariantMap& payload, const KRAutosaveContent& content);

    Editor& m_editor;
    QObject* m_sender;
    quint64 m_timer = 0;
    QDateTime m_lastSavedAt;
    // On the service; refused as invalid (422); as the window last showed it unedited.
    std::optional<KRAutosaveContent> m_savedContent;
    std::optional<KRAutosaveContent> m_failedContent;
    std::optional<KRAutosaveContent> m_savedEditorContent;
    QString m_siteID;
    bool m_started = false;
    bool m_stopped = false;
    bool m_requestInFlight = false;
    bool m_terminalFailure = false;
    bool m_pausedForManualAction = false;
    bool m_hasShownStatus = false;
    std::function<void(const QString&)> m_statusHandler;
    std::function<void()> m_pendingManualAction;
};
