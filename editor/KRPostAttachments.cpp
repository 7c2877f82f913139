/*
 * Keeps one post's attachment list and takes each record from file to finished or removed
 * attachment. Files enter through attachPhotos, directly or 50 ms after a paste or drop; pictures
 * then load and videos are transcoded asynchronously, and a result that finds its record gone from
 * m_attachedPhotos is not announced. Removal has two stages: the record waits in m_removing while
 * its upload is deleted, then finishRemoval takes it off the list. Callbacks hold the object
 * through a QPointer, because it may be destroyed before they run. The checks for sending, video
 * plan and protected media are functions supplied from outside; one that is not set restricts
 * nothing.
 */
#include "editor/KRPostAttachments.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QUrl>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/HttpResponse.h"
#include "platform/OpenPanel.h"
#include "platform/UrlOpener.h"
#include "shell/accounts/KRSettings.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRPublishingRoad.h"

namespace {

// The folder among `folders` that holds `path`; empty when none does.
QString folderHolding(const QString& path, const QStringList& folders)
{
    // Both sides are cleaned before comparing, so a folder given as "/tmp/a/" matches the parent
    // of "/tmp/a/x.png". Only the direct parent counts: "/tmp/a/b/x.png" is not held by "/tmp/a".
    const QString parent = QDir::cleanPath(QFileInfo(path).absolutePath());
    for (const QString& folder : folders) {
        // The folder is returned exactly as listed, not in its cleaned form, because callers pass
        // it to removeAll() on the same list, which compares whole strings.
        if (QDir::cleanPath(folder) == parent)
            return folder;
    }
    return QString();
}

bool hasVideoPaths(const QStringList& paths)
{
    return std::any_of(paths.begin(), paths.end(), [](const QString& path) { return KRPhoto::isVideoPath(path); });
}

} // namespace

KRPostAttachments::KRPostAttachments(QObject* parent) : QObject(parent) {}

KRPostAttachments::~KRPostAttachments()
{
    // The loop runs over a joined copy of both lists. A record on its way out is usually in each
    // of them, so discard() has to bear a second call.
    for (const KRPhotoRef& photo : m_attachedPhotos + m_removing) {
        if (photo)
            photo->discard();
    }
}

bool KRPostAttachments::isProtected(const KRPhotoRef& photo) const
{
    // The protected addresses are asked for anew on each call, so protection ends as soon as the
    // provider stops naming the URL. An attachment that has no published URL yet is never
    // protected.
    return photo && !photo->publishedURL.isEmpty() && m_protectedURLs &&
           m_protectedURLs().contains(photo->publishedURL);
}

void KRPostAttachments::appendPublished(const KRPhotoRef& photo)
{
    // Unlike attachPhotos, this makes no check for the limit, for sending or for closing, and it
    // does not emit attachmentsAdded.
    if (!photo)
        return;
    m_attachedPhotos.append(photo);
    emit attachmentsChanged();
}

void KRPostAttachments::adjustPendingAttachmentSlots(qint64 delta)
{
    // The count stops at zero: with 2 places held, a delta of -3 gives 0. A negative count would
    // make attachFilesNotification see more free places than there are.
    m_pendingAttachmentSlots = std::max<qint64>(0, m_pendingAttachmentSlots + delta);
}

void KRPostAttachments::showLimitAlert()
{
    kr_showOneButtonAlert(QStringLiteral("Only 10 Items Added"),
                          QStringLiteral("The first 10 items were added to your post."), QStringLiteral("OK"));
}

void KRPostAttachments::deleteOwnedFolders(const QStringList& folders)
{
    for (const QString& folder : folders)
        KRPhoto::deleteTemporaryFolder(folder);
}

// MARK: - Attaching

bool KRPostAttachments::validatePhotoURLsForAttachment(const QStringList& paths)
{
    // This refusal is silent, the next one shows an alert. After either, the caller still has to
    // delete the temporary folders it was handed.
    if (isSending() || m_isClosed)
        return false;
    // One video refuses the whole batch, the photos beside it included.
    if (m_isEditingExistingPost && hasVideoPaths(paths)) {
        kr_showOneButtonAlert(QStringLiteral("Photos Only"),
                              QStringLiteral("Only photos can be attached while editing an existing post."),
                              QStringLiteral("OK"));
        return false;
    }
    return true;
}

// Takes over `ownedFolders`: each one is either handed to the record of a file inside it or
// deleted before the method returns.
void KRPostAttachments::attachPhotos(const QStringList& paths, const QStringList& ownedFolders)
{
    if (!validatePhotoURLsForAttachment(paths)) {
        deleteOwnedFolders(ownedFolders);
        return;
    }
    QList<KRPhotoRef> photos = m_attachedPhotos;
    QList<std::pair<KRPhotoRef, QString>> added;
    QStringList unused = ownedFolders;
    bool leftOut = false;
    for (const QString& path : paths) {
        // The list itself is the measure here, not the held places. With 8 attached and 4 paths,
        // the first two are added, the third sets leftOut and ends the loop.
        if (photos.size() >= kMaximumAttachments) {
            leftOut = true;
            break;
        }
        const KRPhotoRef photo = KRPhoto::recordForFile(path);
        photo->ownedFolder = folderHolding(path, ownedFolders);
        // Several files may share one folder: the first claims it, and the later calls find
        // nothing left to remove.
        unused.removeAll(photo->ownedFolder);
        photos.append(photo);
        added.append({photo, path});
    }
    // The pasted pictures that found no place are not needed.
    deleteOwnedFolders(unused);
    // The new list is in place before any load or transcoding starts, since their callbacks look
    // the record up in m_attachedPhotos.
    m_attachedPhotos = photos;
    for (const auto& [photo, path] : std::as_const(added)) {
        if (photo->isVideo) {
            transcode(photo);
            continue;
        }
        QPointer<KRPostAttachments> self(this);
        // A weak reference, so that a load under way does not keep alive a record that was taken
        // out meanwhile.
        std::weak_ptr<KRPhoto> weak = photo;
        photo->loadPicture(path, [self, weak] {
            const KRPhotoRef loaded = weak.lock();
            if (self && loaded && self->m_attachedPhotos.contains(loaded))
                emit self->pictureChanged(loaded);
        });
    }
    // Goes out before attachmentsAdded, so the strip has been reloaded by the time that signal
    // opens it. It is emitted even when the list was already full and nothing was added.
    emit attachmentsChanged();
    if (leftOut)
        showLimitAlert();
    if (!added.isEmpty())
        emit attachmentsAdded();
}

void KRPostAttachments::attachFilesNotification(const QStringList& paths, const QStringList& ownedFolders)
{
    // The check that can show an alert comes last, so an empty list ends quietly.
    if (isSending() || m_isClosed || paths.isEmpty() || !validatePhotoURLsForAttachment(paths)) {
        deleteOwnedFolders(ownedFolders);
        return;
    }
    // Places held for earlier drops count as taken: 10 less 6 attached less 3 held leaves 1.
    const qint64 free =
        std::max<qint64>(0, kMaximumAttachments - m_attachedPhotos.size() - m_pendingAttachmentSlots);
    QStringList kept = paths;
    bool leftOut = false;
    if (kept.size() > free) {
        if (free == 0) {
            showLimitAlert();
            deleteOwnedFolders(ownedFolders);
            return;
        }
        // With 1 free place and 3 files, only the first is kept. The alert waits until that file
        // is attached, while a full post is told at once above.
        kept = kept.mid(0, free);
        leftOut = true;
    }
    // A folder shared by two kept files is listed twice here; attachPhotos drops both entries at
    // the first match. A folder holding a kept file and a cut one stays, because only kept files
    // are looked at.
    QStringList keptFolders;
    QStringList unused = ownedFolders;
    for (const QString& path : std::as_const(kept)) {
        const QString folder = folderHolding(path, ownedFolders);
        if (!folder.isEmpty()) {
            keptFolders << folder;
            unused.removeAll(folder);
        }
    }
    deleteOwnedFolders(unused);
    emit progressStarted();
    // Holds the places during the delay, so that a second drop within the 50 ms counts them and
    // waitBeforeSending() stops a send.
    m_pendingAttachmentSlots += kept.size();
    Clock::current().schedule(50, this, [this, kept, keptFolders, leftOut] {
        // Released before attaching: otherwise a listener of attachmentsChanged would see the same
        // files both listed and held.
        m_pendingAttachmentSlots = std::max<qint64>(0, m_pendingAttachmentSlots - kept.size());
        // attachPhotos validates again, since a send or the closing may have begun during the
        // delay; in that case it deletes the folders.
        attachPhotos(kept, keptFolders);
        // A video stops the progress once it is converted.
        if (!hasVideoPaths(kept))
            emit progressStopped();
        if (leftOut)
            showLimitAlert();
    });
}

void KRPostAttachments::chooseFiles()
{
    if (isSending() || m_isClosed)
        return;
    OpenPanel::Request request;
    request.message = QStringLiteral("Choose a photo or video to attach");
    request.allowedTypes = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
                            QStringLiteral("heic"), QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff")};
    // Leaves videos out of the dialog for a published post, matching what
    // validatePhotoURLsForAttachment would refuse.
    if (!m_isEditingExistingPost)
        request.allowedTypes << QStringLiteral("mov") << QStringLiteral("m4v") << QStringLiteral("mp4");
    QPointer<KRPostAttachments> self(this);
    // An empty path attaches nothing. The state may have changed while the panel was open, and
    // attachPhotos checks it again.
    OpenPanel::current().run(request, [self](const QString& path) {
        if (self && !path.isEmpty())
            self->attachPhotos({path});
    });
}

// MARK: - Videos

void KRPostAttachments::transcode(const KRPhotoRef& photo)
{
    // The matching stop comes from videoDidTranscode at the end, or from removeAttachedPhoto or
    // takeOut when a running transcoding is given up.
    emit progressStarted();
    QPointer<KRPostAttachments> self(this);
    std::weak_ptr<KRPhoto> weak = photo;
    photo->transcodeVideo([self, weak](const QString& output, const QImage& frame, const QString& error) {
        const KRPhotoRef video = weak.lock();
        if (!video)
            return;
        // If this object is gone but the record lives on elsewhere, nobody will take the converted
        // movie in, so the record is told to remove it.
        if (self)
            self->videoDidTranscode(video, output, frame, error);
        else
            video->removeTemporaryVideo();
    });
}

void KRPostAttachments::videoDidTranscode(const KRPhotoRef& photo, const QString& output, const QImage& frame,
                                          const QString& error)
{
    // Read before takeOut() can change the answer: the conversion alert is only for a video the
    // post still held.
    const bool attached = m_attachedPhotos.contains(photo);
    if (output.isEmpty()) {
        // A video that cannot be converted cannot be sent: say so rather than keep it waiting.
        takeOut(photo);
        if (attached)
            kr_showOneButtonAlert(QStringLiteral("Video Can't Be Attached"),
                                  QStringLiteral("Quillby could not convert this video. %1").arg(error).trimmed(),
                                  QStringLiteral("OK"));
    } else if (!attached) {
        // The video left the list while it was being converted, so its result is not stored and no
        // alert is shown.
        photo->discard();
    } else if (!checkVideoFile(output)) {
        // checkVideoFile has already told the user why, so no second alert follows.
        takeOut(photo);
    } else if (frame.isNull()) {
        takeOut(photo);
        kr_showOneButtonAlert(QStringLiteral("Video Can't Be Attached"),
                              QStringLiteral("Quillby could not read the converted video."), QStringLiteral("OK"));
    } else {
        // The thumbnail marks the video as finished: hasPendingVideoTranscodes() holds back a send
        // until it is set. That is why a null frame is refused above instead of being stored.
        photo->videoAsset = output;
        photo->thumbnailImage = frame;
    }
    // Both signals follow every outcome. On success nothing left the list, so takeOut() has not
    // announced the change.
    emit progressStopped();
    emit attachmentsChanged();
}

bool KRPostAttachments::checkVideoFile(const QString& path) const
{
    // The size is checked even after the plan has refused, so one video can bring up both alerts.
    bool accepted = !m_acceptsVideo || m_acceptsVideo();
    if (!accepted) {
        kr_showTwoButtonAlert(QStringLiteral("Upgrade Subscription"),
                              QStringLiteral("Uploading video needs the Quillby plan that also hosts podcasts "
                                             "and video. Upgrade your subscription to post videos."),
                              QStringLiteral("Learn More"), QStringLiteral("Cancel"), [](int response) {
                                  if (response == 1000)
                                      UrlOpener::current().openUrl(QUrl(ServiceBaseURL() + QStringLiteral("/new/audio")));
                              });
    }
    const QFileInfo file(path);
    const qint64 size = file.exists() ? file.size() : 0;
    // Exactly 75,000,000 bytes pass and 75,000,001 are refused. A file that does not exist counts
    // as 0 bytes.
    if (size > kMaximumVideoBytes) {
        kr_showOneButtonAlert(QStringLiteral("Video Can't Be Uploaded"),
                              QStringLiteral("Quillby is designed for short videos. File uploads should be 75 MB or "
                                             "less. (Usually about 4 minutes of video.)"),
                              QStringLiteral("OK"));
        accepted = false;
    }
    return accepted;
}

bool KRPostAttachments::hasPendingVideoTranscodes() const
{
    return std::any_of(m_attachedPhotos.begin(), m_attachedPhotos.end(), [](const KRPhotoRef& photo) {
        return photo && photo->isVideo && photo->thumbnailImage.isNull();
    });
}

bool KRPostAttachments::hasLoadingPictures() const
{
    return std::any_of(m_attachedPhotos.begin(), m_attachedPhotos.end(),
                       [](const KRPhotoRef& photo) { return photo && photo->isLoadingPicture; });
}

bool KRPostAttachments::isUploadingForAltText() const
{
    return std::any_of(m_attachedPhotos.begin(), m_attachedPhotos.end(),
                       [](const KRPhotoRef& photo) { return photo && photo->isUploadingForAltText; });
}

std::optional<KRPostAttachments::Wait> KRPostAttachments::waitBeforeSending() const
{
    // The first reason found is the one reported, so the order of the tests decides which message
    // the user sees when several apply.
    if (isUploadingForAltText())
        return Wait{QStringLiteral("Photo Still Uploading"),
                    QStringLiteral("Please wait for the accessibility photo upload to finish before posting or saving.")};
    // Its file is being deleted from the blog: the post must not name it.
    if (hasRemovals())
        return Wait{QStringLiteral("Photo Still Being Removed"),
                    QStringLiteral("Please wait for the removed photo to be deleted before posting or saving.")};
    // A picture still being read is not waited for here: its upload waits for it.
    if (m_pendingAttachmentSlots >= 1)
        return Wait{QStringLiteral("Photos Still Loading"),
                    QStringLiteral("Please wait for your selected photos to finish loading before posting.")};
    if (hasPendingVideoTranscodes())
        return Wait{QStringLiteral("Video Still Processing"),
                    QStringLiteral("Please wait for the video preview to finish before posting.")};
    return std::nullopt;
}

// MARK: - Pictures of files on the blog

void KRPostAttachments::checkMediaEndpoint()
{
    if (!KRPublishingRoad::hasMicropubBlog())
        return;
    KRPublishingRoad::checkMediaEndpoint(this, [](bool known) {
        // The next attachment tries again.
        if (!known)
            kr_showOneButtonAlert(QStringLiteral("Error Checking Server"), KRPublishingRoad::kMediaEndpointNotFound,
                                  QStringLiteral("OK"));
    });
}

void KRPostAttachments::fetchThumbnail(const KRPhotoRef& photo)
{
    // `photo` must not be null. An empty address, or one with a scheme other than http or https,
    // ends here without a request.
    const QUrl url(photo->publishedURL);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    QPointer<KRPostAttachments> self(this);
    KRClient::withURL(photo->publishedURL).getWithCompletion([self, photo](const HttpResponse& response) {
        // A failed request or an answer that holds no image gives a null image, which leaves the
        // present thumbnail alone.
        const QImage image = response.succeeded() ? response.parsed.value<QImage>() : QImage();
        Dispatch::main(self, [self, photo, image] {
            if (image.isNull())
                return;
            // The record gets its picture even if it has left the list; the signal is only for one
            // still listed.
            photo->thumbnailImage = image;
            if (self->m_attachedPhotos.contains(photo))
                emit self->pictureChanged(photo);
        });
    });
}

// MARK: - Removing

void KRPostAttachments::removeAttachedPhoto(const KRPhotoRef& photo, std::function<void()> completion)
{
    // A photo already on its way out passes this test, because it stays in m_attachedPhotos until
    // its upload is deleted.
    if (isSending() || !photo || !m_attachedPhotos.contains(photo) || isProtected(photo)) {
        if (completion)
            completion();
        return;
    }
    // Queued before the test for a removal under way, so that the completion of a second request
    // runs together with that of the first.
    if (completion)
        m_removalCompletions.append({photo, std::move(completion)});
    if (m_removing.contains(photo))
        return;
    // Entered before the deletion starts, so that finishRemoval finds the record here however soon
    // it is called.
    m_removing.append(photo);
    // A movie being converted is not needed any more.
    if (photo->isTranscoding()) {
        photo->cancelTranscode();
        emit progressStopped();
    }
    QPointer<KRPostAttachments> self(this);
    photo->removeUploadWithCompletion([self, photo] {
        if (self)
            self->finishRemoval(photo);
    });
}

void KRPostAttachments::finishRemoval(const KRPhotoRef& photo)
{
    // Taken off before takeOut() emits attachmentsChanged, so that its listeners no longer see
    // this removal as pending.
    m_removing.removeAll(photo);
    // Deleted now: closing the editor must not delete it again.
    m_uploadedForDescription.removeAll(photo);
    takeOut(photo);
    QList<std::function<void()>> waiting;
    // The photo's completions are moved to a list of their own before any of them runs, because
    // one may call removeAttachedPhoto again and so append to m_removalCompletions.
    m_removalCompletions.removeIf([&](const auto& entry) {
        if (entry.first != photo)
            return false;
        waiting.append(entry.second);
        return true;
    });
    for (const auto& completion : std::as_const(waiting))
        completion();
}

void KRPostAttachments::takeOut(const KRPhotoRef& photo)
{
    // Asked before discard(), which may end the transcoding and so change the answer.
    const bool wasTranscoding = photo->isTranscoding();
    photo->discard();
    if (wasTranscoding)
        emit progressStopped();
    if (m_attachedPhotos.removeAll(photo) > 0)
        emit attachmentsChanged();
}

void KRPostAttachments::removePhotoAtIndex(int index)
{
    if (index < 0 || index >= m_attachedPhotos.size())
        return;
    // A copy rather than a reference into the list: takeOut() removes the entry while it is still
    // using the photo. A null entry has no files and is simply dropped by its index.
    const KRPhotoRef photo = m_attachedPhotos.at(index);
    if (photo) {
        takeOut(photo);
        return;
    }
    m_attachedPhotos.removeAt(index);
    emit attachmentsChanged();
}

void KRPostAttachments::takeOutSavedMedia(const QStringList& urls)
{
    bool changed = false;
    // Runs backwards, so that removing entry i does not shift the entries still to be visited. One
    // signal covers all removals.
    for (qsizetype i = m_attachedPhotos.size() - 1; i >= 0; --i) {
        const KRPhotoRef photo = m_attachedPhotos.at(i);
        if (photo && !photo->publishedURL.isEmpty() && urls.contains(photo->publishedURL)) {
            photo->discard();
            // The draft shows this file now; left in the list, finishClose would ask for its
            // deletion from the blog.
            m_uploadedForDescription.removeAll(photo);
            m_attachedPhotos.removeAt(i);
            changed = true;
        }
    }
    if (changed)
        emit attachmentsChanged();
}

// MARK: - Early uploads

void KRPostAttachments::noteUploadedForDescription(const KRPhotoRef& photo)
{
    // Each record is noted once, so that closing asks for its deletion once.
    if (photo && !m_uploadedForDescription.contains(photo))
        m_uploadedForDescription.append(photo);
}

void KRPostAttachments::keepUploadsOfAttachedPhotos()
{
    // What stays in the list are uploads of photos no longer attached, such as one dropped by
    // removePhotoAtIndex. finishClose still deletes those.
    m_uploadedForDescription.removeIf([this](const KRPhotoRef& photo) { return m_attachedPhotos.contains(photo); });
}

// MARK: - Closing

void KRPostAttachments::finishClose()
{
    if (m_isClosed)
        return;
    // Set first: from here on attachPhotos refuses files, including a drop still waiting out its
    // 50 ms.
    m_isClosed = true;
    // Closed without sending: what was uploaded only to be described goes again.
    for (const KRPhotoRef& photo : std::exchange(m_uploadedForDescription, {})) {
        if (photo && !photo->isUndeletable)
            photo->removeUploadWithCompletion([] {});
    }
    // The records stay in their lists, so the destructor discards them once more.
    for (const KRPhotoRef& photo : m_attachedPhotos + m_removing) {
        if (photo)
            photo->discard();
    }
}
