/*
 * Decides when the editor's content goes to the service, sends it, and records the answer in the
 * post and in the saved content. Each change restarts a timer through contentDidChange(); when it
 * fires, perform() checks the conditions again and sends one request, and didFinish() updates the
 * post, posts a notification and plans the next attempt. Three remembered contents steer this: the
 * one on the service, the one refused as invalid, and the one the window counts as unedited. A
 * manual action blocks scheduling until resumeAfterManualAction(), and start() must come before
 * anything is saved.
 */
#include "editor/KRServerAutosave.h"

#include <algorithm>

#include <QLocale>
#include <QPointer>
#include <QUrl>

#include "editor/EditorNotifications.h"
#include "editor/KRAutosaveContent.h"
#include "platform/Clock.h"
#include "platform/DateUtilities.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/service/KRClient.h"

namespace {

// Gives bindDestination() an empty, non-null string when no current destination is stored.
QString textOrEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

bool publishesToHostedBlog()
{
    return KRSettings::hasBrindleBlog() && !KRSettings::prefersExternalBlog();
}

} // namespace

KRServerAutosave::KRServerAutosave(Editor& editor, QObject* sender, QObject* parent)
    : QObject(parent), m_editor(editor), m_sender(sender)
{
}

KRServerAutosave::~KRServerAutosave()
{
    cancelTimer();
}

QString KRServerAutosave::siteIDForDestination(const QString& destinationUID)
{
    QString text = destinationUID;
    if (text.isEmpty())
        text = KRSettings::stringForKey(SettingsKeys::AccountDefaultSite);
    if (text.isEmpty())
        return {};
    // Without a scheme, QUrl reads a bare host name as a path and host() comes back empty, so one
    // is put in front before parsing.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QStringLiteral("https://"));
    return QUrl(text).host().toLower();
}

QString KRServerAutosave::currentSiteID() const
{
    return siteIDForDestination(m_editor.autosaveDestinationUID());
}

QString KRServerAutosave::fingerprintForPayload(const QVariantMap& payload, const QString& siteID)
{
    return KRAutosaveContent::fromPayload(payload, siteID).fingerprint();
}

KRAutosaveContent KRServerAutosave::currentContent() const
{
    // Once a site is bound, its id goes into the content even if the editor's destination changes.
    // Before that, the current site is used, so the same text for another site is different
    // content.
    const QString siteID = m_siteID.isEmpty() ? currentSiteID() : m_siteID;
    return KRAutosaveContent::fromPayload(m_editor.autosavePayload(), siteID);
}

QString KRServerAutosave::currentFingerprint() const
{
    return currentContent().fingerprint();
}

QString KRServerAutosave::savedEditorFingerprint() const
{
    return m_savedEditorContent ? m_savedEditorContent->fingerprint() : QString();
}

bool KRServerAutosave::isEdited() const
{
    // An empty optional differs from any content, so without a saved content a started editor
    // counts as edited.
    return m_started && currentContent() != m_savedEditorContent;
}

void KRServerAutosave::takeAsSaved(const QString& fingerprint)
{
    // Setting both contents means the editor is neither edited nor due for a save until its
    // content changes.
    m_savedEditorContent = KRAutosaveContent::fromFingerprint(fingerprint);
    m_savedContent = m_savedEditorContent;
}

void KRServerAutosave::start(std::function<void(const QString&)> statusHandler)
{
    cancelTimer();
    m_statusHandler = std::move(statusHandler);
    m_started = true;
    m_stopped = false;
    m_terminalFailure = false;
    m_hasShownStatus = false;
    const KRPostRef post = m_editor.autosavePost();
    // An unbound draft is bound before its site is read below, so site and content are taken with
    // the binding in place.
    if (post && post->isDraft && m_editor.autosaveBoundDestinationUID().isEmpty())
        m_editor.bindDestination(textOrEmpty(KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID)), true);
    // A draft with an id is already on the service. Its site is set before its content is taken,
    // because the site is part of the content.
    if (post && post->isDraft && post->postID.toLongLong() > 0) {
        // The opened draft counts as saved.
        m_siteID = currentSiteID();
        m_savedEditorContent = currentContent();
        m_savedContent = m_savedEditorContent;
    } else {
        // A new post, or a draft without an id, counts as unedited, but nothing is recorded as
        // saved, so its present content can still be sent.
        m_savedEditorContent = currentContent();
        m_savedContent.reset();
    }
}

void KRServerAutosave::stop()
{
    // A request under way is not cancelled; didFinish() sees m_stopped and drops its answer. An
    // action waiting for that answer is dropped here too.
    m_started = false;
    m_stopped = true;
    m_statusHandler = {};
    m_pendingManualAction = {};
    cancelTimer();
}

qsizetype KRServerAutosave::characterCountForText(const QString& text)
{
    return text.toUcs4().size();
}

bool KRServerAutosave::hasMoreCharactersThan(const QString& text, qsizetype count)
{
    // With a count of 300, up to 300 units can never hold more than 300 scalars, and 601 units
    // hold at least 301. Only lengths from 301 to 600 need counting: 600 units made up of
    // surrogate pairs are exactly 300 scalars, so the answer is false.
    if (text.size() <= count)
        return false;
    if (text.size() > 2 * count)
        return true;
    return characterCountForText(text) > count;
}

QString KRServerAutosave::statusForDate(const QDateTime& date)
{
    return QStringLiteral("Draft saved: ") + QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
}

bool KRServerAutosave::canPerform() const
{
    // A terminal failure keeps saving off until start() clears it.
    if (!m_started || m_stopped || m_pausedForManualAction || m_terminalFailure)
        return false;
    if (!publishesToHostedBlog() || m_editor.isReplyOrPage())
        return false;
    const KRPostRef post = m_editor.autosavePost();
    if (post && !post->isDraft)
        return false;
    if (m_editor.hasMedia())
        return false;
    // Once the draft is bound to a site, a destination on another host blocks saving, so a draft's
    // id is not sent along with a different site.
    const QString siteID = currentSiteID();
    if (siteID.isEmpty() || (!m_siteID.isEmpty() && m_siteID != siteID))
        return false;
    const QString text = m_editor.autosaveText();
    if (text.startsWith(QLatin1Char('@')))
        return false;
    // An existing draft is saved at any length but needs a positive id; one without an id waits
    // for refreshIdentityIfNeeded(). The minimum length applies only while there is no post, so
    // 300 characters are too few and 301 are enough.
    if (post)
        return post->postID.toLongLong() > 0 && post->isDraft;
    return hasMoreCharactersThan(text, kMinimumNewPostCharacters);
}

void KRServerAutosave::cancelTimer()
{
    if (m_timer != 0)
        Clock::current().cancel(m_timer);
    m_timer = 0;
}

void KRServerAutosave::showStatus(const QString& status)
{
    if (m_statusHandler)
        m_statusHandler(status);
}

void KRServerAutosave::contentDidChange()
{
    if (!m_started || m_stopped)
        return;
    // Cancelling first makes each change push the save back, and leaves no old timer running when
    // one of the returns below is taken.
    cancelTimer();
    if (!canPerform()) {
        // Attachments and replies to a name are saved by hand only: no status then.
        const QVariantMap payload = m_editor.autosavePayload();
        if (payload.value(QStringLiteral("attachment_count")).toLongLong() > 0 ||
            payload.value(QStringLiteral("text")).toString().startsWith(QLatin1Char('@')))
            showStatus(QString());
        return;
    }
    // A successful answer calls this method again, which picks up edits made while the request was
    // running.
    if (m_requestInFlight)
        return;
    // Content the service already holds needs no request, and content refused with 422 would be
    // refused again; any edit makes it differ and lifts the block.
    const KRAutosaveContent content = currentContent();
    if (content == m_savedContent || content == m_failedContent)
        return;
    // Saved 5 s ago gives max(10, 25), a wait of 25 s; saved 25 s ago gives max(10, 5), so 10 s. A
    // draft opened but not yet saved in this session has no valid m_lastSavedAt and waits 10 s.
    double delay = 10;
    const KRPostRef post = m_editor.autosavePost();
    if (post && post->postID.toLongLong() > 0 && m_lastSavedAt.isValid()) {
        const double since = m_lastSavedAt.msecsTo(Clock::current().now()) / 1000.0;
        delay = std::max(10.0, 30.0 - since);
    }
    scheduleAfterDelay(delay);
}

void KRServerAutosave::scheduleAfterDelay(double seconds)
{
    cancelTimer();
    m_timer = Clock::current().schedule(qint64(std::max(0.0, seconds) * 1000), this, [this] {
        // The handle is spent once the timer fires, so it is cleared before perform() can lead to
        // a new one.
        m_timer = 0;
        perform();
    });
}

void KRServerAutosave::perform()
{
    // Checked again because the destination, media or text may have changed since the timer was
    // set.
    if (m_requestInFlight || !canPerform())
        return;
    const QString siteID = m_siteID.isEmpty() ? currentSiteID() : m_siteID;
    // Destination, payload and content are captured now and travel with the request, so
    // didFinish() records what was sent and not what the user has typed since.
    const QString destinationUID = m_editor.autosaveDestinationUID();
    const QVariantMap payload = m_editor.autosavePayload();
    const KRAutosaveContent content = KRAutosaveContent::fromPayload(payload, siteID);
    if (content == m_savedContent)
        return;
    m_requestInFlight = true;
    const KRPostRef post = m_editor.autosavePost();
    // An id of 0 goes out for a post that does not exist yet; canPerform() has made sure that an
    // existing one has a positive id.
    const QVariantMap params{
        {QStringLiteral("id"), post ? post->postID.toLongLong() : qint64(0)},
        {QStringLiteral("site_id"), siteID},
        {QStringLiteral("title"), payload.value(QStringLiteral("title"))},
        {QStringLiteral("text"), payload.value(QStringLiteral("text"))},
        {QStringLiteral("summary"), payload.value(QStringLiteral("summary"))},
        {QStringLiteral("categories[]"), payload.value(QStringLiteral("categories"))},
        {QStringLiteral("crosspost_services[]"), payload.value(QStringLiteral("crosspost_services"))},
    };
    // The request may outlive this object; the QPointer turns null when it is destroyed, where a
    // plain pointer would dangle.
    QPointer<KRServerAutosave> self(this);
    KRClient::withPath(QStringLiteral("/pages/autosave"))
        .postWithParams(params, [self, siteID, destinationUID, payload, content](const HttpResponse& response) {
            Dispatch::main(self, [self, response, siteID, destinationUID, payload, content] {
                self->didFinish(response, siteID, destinationUID, payload, content);
            });
        });
}

void KRServerAutosave::didFinish(const HttpResponse& response, const QString& siteID, const QString& destinationUID,
                                 const QVariantMap& payload, const KRAutosaveContent& content)
{
    // Cleared before the stop check, so a later start() is not held up by a request that has
    // ended.
    m_requestInFlight = false;
    if (m_stopped)
        return;
    const QVariantMap answer = response.parsed.toMap();
    const qint64 id = answer.value(QStringLiteral("id")).toLongLong();
    const QVariant updateURL = answer.value(QStringLiteral("update_url"));
    // A success status alone is not enough: without a map, a positive id and a non-empty
    // update_url string the answer counts as a failure, and is retried like a server error.
    const bool succeeded = response.succeeded() && response.parsed.typeId() == QMetaType::QVariantMap && id >= 1 &&
                           updateURL.typeId() == QMetaType::QString && !updateURL.toString().isEmpty();
    if (succeeded) {
        KRPostRef post = m_editor.autosavePost();
        // Remembered before a post is made, since it later decides how the destination is bound
        // and whether the notification says created or updated.
        const bool hadPost = bool(post);
        if (!hadPost) {
            post = std::make_shared<KRPost>();
            m_editor.setAutosavePost(post);
        }
        post->postID = id;
        post->url = updateURL.toString();
        post->isDraft = true;
        // The fields come from the payload that was sent, so the post matches the service even if
        // the editor has moved on.
        post->title = payload.value(QStringLiteral("title")).toString();
        post->text = payload.value(QStringLiteral("text")).toString();
        post->summary = payload.value(QStringLiteral("summary")).toString();
        post->categories = payload.value(QStringLiteral("categories")).toStringList();
        post->syndication = payload.value(QStringLiteral("crosspost_services")).toList();
        // A first save names the blog: it can no longer change.
        m_editor.bindDestination(destinationUID, !hadPost);
        m_siteID = siteID;
        m_savedContent = content;
        m_savedEditorContent = content;
        m_failedContent.reset();
        m_terminalFailure = false;
        m_lastSavedAt = Clock::current().now();
        // The status shows the service's time when saved_at parses, but the 30 s spacing relies on
        // the local clock in m_lastSavedAt.
        QDateTime statusDate = m_lastSavedAt;
        const QVariant savedAt = answer.value(QStringLiteral("saved_at"));
        if (savedAt.typeId() == QMetaType::QString) {
            const QDateTime parsed = DateUtilities::dateFromRFC3339(savedAt.toString());
            if (parsed.isValid())
                statusDate = parsed;
        }
        // If the user typed during the request the contents differ, and the window keeps its
        // edited mark.
        if (currentContent() == content)
            m_editor.markEdited(false);
        if (m_statusHandler) {
            m_hasShownStatus = true;
            showStatus(statusForDate(statusDate));
        }
        if (hadPost) {
            NotificationCenter::defaultCenter().post(EditorNotifications::AutosavedDraftDidUpdate, m_sender,
                                                     {{EditorNotifications::KeyPostID, post->postID}});
        } else {
            NotificationCenter::defaultCenter().post(EditorNotifications::AutosavedDraftDidCreate, m_sender);
        }
    }
    // No response at all becomes status 0, which is neither terminal nor 422 and so leads to a
    // retry.
    const int status = response.hasResponse ? response.statusCode : 0;
    const bool terminal = !succeeded && (status == 404 || status == 409);
    if (!succeeded) {
        // Shown once: from here on the text is no longer kept on the service.
        if (terminal && !m_terminalFailure)
            showStatus(QStringLiteral("Autosave stopped"));
        m_terminalFailure = terminal;
        if (status == 422)
            m_failedContent = content;
    }
    // The action is taken out of the member before it runs, so it can't run twice and may itself
    // set a new one. Scheduling is left to resumeAfterManualAction(), as saving is still paused.
    if (auto action = std::exchange(m_pendingManualAction, {})) {
        action();
        return;
    }
    // After a success, newer edits get their own save. A 500 or a lost connection is tried again
    // in 30 s, while 404, 409 and 422 set no timer.
    if (succeeded)
        contentDidChange();
    else if (!terminal && status != 422)
        scheduleAfterDelay(30);
}

void KRServerAutosave::pauseForManualAction(std::function<void()> action)
{
    // Set before the action runs, so changes of content that the action causes cannot schedule a
    // save.
    m_pausedForManualAction = true;
    cancelTimer();
    if (m_requestInFlight)
        m_pendingManualAction = std::move(action);
    else
        action();
}

void KRServerAutosave::resumeAfterManualAction()
{
    if (m_stopped)
        return;
    m_pausedForManualAction = false;
    contentDidChange();
}

void KRServerAutosave::draftWasSavedByHand()
{
    const KRPostRef post = m_editor.autosavePost();
    // Destination and site are bound before the content is compared below, as the content includes
    // the site.
    if (post && post->isDraft && m_editor.autosaveBoundDestinationUID().isEmpty()) {
        m_editor.bindDestination(textOrEmpty(KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID)), true);
        bindSiteID();
    }
    // An editor still marked as edited holds text the manual save did not cover, so the saved
    // content stays as it was and autosave can pick up the rest.
    if (!m_editor.isMarkedEdited()) {
        m_savedEditorContent = currentContent();
        m_savedContent = m_savedEditorContent;
        m_lastSavedAt = Clock::current().now();
    }
    // The time appears only if autosave has shown a status before.
    if (m_hasShownStatus && m_statusHandler)
        showStatus(statusForDate(Clock::current().now()));
    // The lookup answers later; until then a draft without an id fails canPerform(), and the call
    // to contentDidChange() in the answer gets saving going.
    refreshIdentityIfNeeded();
    resumeAfterManualAction();
    NotificationCenter::defaultCenter().post(EditorNotifications::DraftDidUpdate, m_sender);
}

void KRServerAutosave::refreshIdentityIfNeeded()
{
    if (!publishesToHostedBlog())
        return;
    const KRPostRef post = m_editor.autosavePost();
    // Only a draft that has a URL but no id needs the lookup, as the URL is what the query asks
    // about.
    if (!post || !post->isDraft || post->postID.toLongLong() >= 1 || post->url.isEmpty())
        return;
    QPointer<KRServerAutosave> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments({{QStringLiteral("q"), QStringLiteral("source")},
                                {QStringLiteral("url"), post->url},
                                {QStringLiteral("mp-destination"), m_editor.autosaveDestinationUID()}},
                               [self](const HttpResponse& response) {
                                   // The id is the first entry of the uid list under properties. A
                                   // missing key or an empty list converts to 0 and ends the
                                   // lookup without a change.
                                   const qint64 id = response.parsed.toMap()
                                                         .value(QStringLiteral("properties"))
                                                         .toMap()
                                                         .value(QStringLiteral("uid"))
                                                         .toList()
                                                         .value(0)
                                                         .toLongLong();
                                   if (id <= 0)
                                       return;
                                   Dispatch::main(self, [self, id] {
                                       const KRPostRef post = self->m_editor.autosavePost();
                                       // The editor may have stopped or let go of its post while
                                       // the request ran, so the post is fetched again here.
                                       if (self->m_stopped || !post)
                                           return;
                                       post->postID = id;
                                       self->bindSiteID();
                                       self->contentDidChange();
                                   });
                               });
}
