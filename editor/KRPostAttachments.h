#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "editor/KRPhoto.h"

// The attachments of one post, from the moment a file is attached until the
// post is published or the attachment removed, with everything each one owns:
// its picture (read off the interface thread), its re-encoding and the movie
// that makes, its early upload for a description and the deletion of that
// upload, and its temporary files. Widget-free and on the main thread; its
// editor shows what it holds and tells it what the editor is doing.
class KRPostAttachments : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaximumAttachments = 10;
    static constexpr qint64 kMaximumVideoBytes = 75000000;

    explicit KRPostAttachments(QObject* parent = nullptr);
    // Whatever is still running stops and every temporary file goes.
    ~KRPostAttachments() override;

    // Whether the editor is sending: nothing may change then.
    void setSendingCheck(std::function<bool()> isSending) { m_isSending = std::move(isSending); }
    // An editor of a published post takes photos only.
    void setEditingExistingPost(bool editing) { m_isEditingExistingPost = editing; }
    // Whether the blog the post goes to takes videos (the hosted blog's plan decides).
    void setVideoDestinationCheck(std::function<bool()> acceptsVideo) { m_acceptsVideo = std::move(acceptsVideo); }
    // Whether a re-encoded video may go to the blog: its destination must take
    // videos and the file must be at most 75,000,000 bytes; each refusal says why.
    bool checkVideoFile(const QString& path) const;
    // Media of a saved draft still being refreshed: neither removed nor described.
    void setProtectedURLs(std::function<QStringList()> urls) { m_protectedURLs = std::move(urls); }
    bool isProtected(const KRPhotoRef& photo) const;

    const QList<KRPhotoRef>& attachedPhotos() const { return m_attachedPhotos; }
    // An attachment the editor starts with (a file of the media library).
    void appendPublished(const KRPhotoRef& photo);
    // Places held for items about to be attached (photos loading in the tray, files dropped a moment ago).
    qint64 pendingAttachmentSlots() const { return m_pendingAttachmentSlots; }
    void adjustPendingAttachmentSlots(qint64 delta);
    bool isClosed() const { return m_isClosed; }

    // Whether files may be attached now: not while sending or once closed, and
    // only photos to a published post ("Photos Only" says so).
    bool validatePhotoURLsForAttachment(const QStringList& paths);
    // Attaches files in order until the post holds 10 ("Only 10 Items Added"
    // says what was left out). The records appear at once; their pictures are
    // read off the interface thread, videos re-encoded. `ownedFolders` are
    // temporary folders of these files (pasted pictures) that go with them.
    void attachPhotos(const QStringList& paths, const QStringList& ownedFolders = {});
    // Files pasted or dropped on the text: as many as there are free places,
    // attached 50 ms later.
    void attachFilesNotification(const QStringList& paths, const QStringList& ownedFolders = {});
    // A picture (or a video, unless editing a published post) chosen in a file
    // dialog is attached; nothing while sending or once closed.
    void chooseFiles();

    // Takes an attachment out of the post: its upload on the blog is deleted
    // first (after an early upload still running), unless the file is not the
    // post's to delete; then it leaves the list and its files go. Ignored while
    // sending, for protected media, or when it is not attached. `completion`
    // runs once the attachment is gone (or at once when nothing was done).
    void removeAttachedPhoto(const KRPhotoRef& photo, std::function<void()> completion = {});
    // Drops one attachment without touching the blog.
    void removePhotoAtIndex(int index);
    // A saved draft shows these addresses now: their attachments leave the
    // post, the files on the blog stay.
    void takeOutSavedMedia(const QStringList& urls);
    // A removal is under way: the attachment is still listed until its upload is deleted.
    bool isRemoving(const KRPhotoRef& photo) const { return m_removing.contains(photo); }
    bool hasRemovals() const { return !m_removing.isEmpty(); }
    // Whether the user may describe an attachment now: not while sending, not
    // a saved draft's, not one on its way out.
    bool mayDescribe(const KRPhotoRef& photo) const
    {
        return photo && !isSending() && m_attachedPhotos.contains(photo) && !isProtected(photo) && !isRemoving(photo);
    }

    // The photo's upload for its description began: the post deletes it again
    // unless a post or draft shows it by the time the editor closes.
    void noteUploadedForDescription(const KRPhotoRef& photo);
    // A post or draft shows the attached photos now: their uploads stay.
    void keepUploadsOfAttachedPhotos();
    QList<KRPhotoRef> photosUploadedForDescription() const { return m_uploadedForDescription; }

    // Learns the external Micropub site's media endpoint once attachments come
    // ("Error Checking Server" when it has none; the next attachment tries again).
    void checkMediaEndpoint();
    // The picture of an attachment already on the blog (a file of the media
    // library), fetched from there: pictureChanged tells when it arrived.
    void fetchThumbnail(const KRPhotoRef& photo);

    // Some video still has no first picture (it is being re-encoded).
    bool hasPendingVideoTranscodes() const;
    // Some photo's picture is still being read.
    bool hasLoadingPictures() const;
    bool isUploadingForAltText() const;
    // What a send must wait for, as the alert that says so; nothing when it may go.
    struct Wait
    {
        QString title;
        QString message;
    };
    std::optional<Wait> waitBeforeSending() const;

    // The editor closed: re-encodings stop, pictures still loading are dropped,
    // uploads made only for descriptions are deleted, and every temporary file goes.
    void finishClose();

signals:
    // The list changed (added, removed, a video converted or refused).
    void attachmentsChanged();
    // One attachment's picture arrived.
    void pictureChanged(const KRPhotoRef& photo);
    // Attachments were added: the strip opens, the tray may close.
    void attachmentsAdded();
    // A video's re-encoding (or a drop's short wait) started and ended.
    void progressStarted();
    void progressStopped();

private:
    void transcode(const KRPhotoRef& photo);
    void videoDidTranscode(const KRPhotoRef& photo, const QString& output, const QImage& frame, const QString& error);
    void finishRemoval(const KRPhotoRef& photo);
    void takeOut(const KRPhotoRef& photo);
    static void showLimitAlert();
    static void deleteOwnedFolders(const QStringList& folders);
    bool isSending() const { return m_isSending && m_isSending(); }

    QList<KRPhotoRef> m_attachedPhotos;
    qint64 m_pendingAttachmentSlots = 0;
    bool m_isEditingExistingPost = false;
    bool m_isClosed = false;
    std::function<bool()> m_isSending;
    std::function<bool()> m_acceptsVideo;
    std::function<QStringList()> m_protectedURLs;
    // Being removed: waiting for their uploads to be deleted.
    QList<KRPhotoRef> m_removing;
    QList<std::pair<KRPhotoRef, std::function<void()>>> m_removalCompletions;
    // Uploaded early for their descriptions and shown by no post or draft yet.
    QList<KRPhotoRef> m_uploadedForDescription;
};
