/*
 * Uploads a list of attachments one at a time: each completed upload calls uploadNextPhoto() again
 * until the queue is empty, and the first failure ends the run. A photo is encoded and sent; a
 * video is sent, polled until processed, then found in the media listing as the stream that was
 * not there before. Network answers carry the generation they were asked under, and are dropped
 * once start() or fail() has raised it. Results are stored in the attachments, so a later run
 * skips what is already published.
 */
#include "editor/KRAttachmentUploader.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include "editor/QBUploadProgress.h"
#include "platform/Dispatch.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/service/KRClient.h"

namespace {

const QString kPhotoErrorTitle = QStringLiteral("Error Uploading Photo");
const QString kVideoErrorTitle = QStringLiteral("Error Uploading Video");

// A flag the service may send as a number or as text ("true", "1", "yes").
bool isTrueValue(const QVariant& value)
{
    // Text counts by its first letter or its number: "Yes" and "2" are true, "false", "no" and "0"
    // are false.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        return text.startsWith(QLatin1Char('t'), Qt::CaseInsensitive) ||
               text.startsWith(QLatin1Char('y'), Qt::CaseInsensitive) || text.toDouble() != 0;
    }
    return value.toDouble() != 0 || value.toBool();
}

bool isStreamURL(const QString& url)
{
    // Looks at the path alone, so "clip.m3u8?x=1" counts as a stream. The comparison is
    // case-sensitive.
    return QUrl(url).path().endsWith(QLatin1String(".m3u8"));
}

} // namespace

KRAttachmentUploader::KRAttachmentUploader(QObject* parent) : QObject(parent) {}

// Stops a running video transfer without calling any handler.
KRAttachmentUploader::~KRAttachmentUploader()
{
    if (m_videoUploader)
        m_videoUploader->cancelUpload();
}

void KRAttachmentUploader::start(const QList<KRPhotoRef>& photos, const QString& destinationUID, Handlers handlers)
{
    // Answers still on their way from an earlier run no longer match and are ignored.
    ++m_generation;
    m_queuedPhotos = photos;
    m_destinationUID = destinationUID.isNull() ? QStringLiteral("") : destinationUID;
    m_handlers = std::move(handlers);
    m_isRunning = true;
    // Handlers may run before start() returns: with nothing left to upload, finished is called
    // right here.
    uploadNextPhoto();
}

// Ends the run through fail() with two empty texts, which is how the failed handler can tell a
// cancellation from an error. Does nothing when idle, so a finished run is not reported twice.
void KRAttachmentUploader::cancel()
{
    if (!m_isRunning)
        return;
    fail(QString(), QString());
}

// The common end of cancelled and failed runs. The generation is raised first, so that anything
// cancelUpload() calls back is already outdated, and the state is cleared before the handlers are
// told, so that they find the uploader idle.
void KRAttachmentUploader::fail(const QString& title, const QString& message)
{
    ++m_generation;
    m_isRunning = false;
    m_isWaitingForVideo = false;
    m_queuedPhotos.clear();
    // 0 stands for no poll waiting.
    Clock::current().cancel(std::exchange(m_pollTimer, 0));
    if (m_videoUploader)
        std::exchange(m_videoUploader, nullptr)->cancelUpload();
    if (m_handlers.status)
        m_handlers.status(QString());
    if (m_handlers.failed)
        m_handlers.failed(title, message);
}

void KRAttachmentUploader::uploadNextPhoto()
{
    // Passes over entries that need no upload and leaves the loop at the first that does. With a
    // published photo, a null entry and new photos A and B, the first call starts A, A's
    // completion starts B, and B's completion finds the queue empty and reports the finish.
    while (!m_queuedPhotos.isEmpty()) {
        const KRPhotoRef photo = m_queuedPhotos.takeFirst();
        if (!photo)
            continue;
        // Its file was deleted from the blog: the post must not name it, so it goes up again.
        if (photo->isUploadDeleted) {
            // All three are reset together: a remaining URL would skip the upload below, and a
            // remaining finished mark would make a video wait for the deleted upload instead of
            // being sent.
            photo->publishedURL.clear();
            photo->isUploadDeleted = false;
            photo->isVideoUploadFinished = false;
        }
        // Published by an earlier send, the library or the description's upload.
        if (!photo->publishedURL.isEmpty())
            continue;
        uploadPhoto(photo, [this] { uploadNextPhoto(); });
        return;
    }
    // Cleared before the finished handler runs, so that a cancel() from there does nothing.
    m_isRunning = false;
    if (m_handlers.status)
        m_handlers.status(QString());
    if (m_handlers.finished)
        m_handlers.finished();
}

void KRAttachmentUploader::uploadPhoto(const KRPhotoRef& photo, std::function<void()> completion)
{
    // Called for each attachment that goes up, not once per run.
    if (m_handlers.started)
        m_handlers.started();
    if (photo->isVideo) {
        uploadVideoPhoto(photo, std::move(completion));
        return;
    }
    if (!photo->hasUploadSource()) {
        fail(kPhotoErrorTitle, QStringLiteral("Could not load photo data."));
        return;
    }
    // The JPEG is made off the interface thread; this send may be over by the time it is ready.
    const QPointer<KRAttachmentUploader> self(this);
    const quint64 generation = m_generation;
    photo->prepareUploadData([self, generation, photo, completion](const QByteArray& data) {
        if (!self || self->m_generation != generation)
            return;
        if (data.isEmpty()) {
            self->fail(kPhotoErrorTitle, QStringLiteral("Could not load photo data."));
            return;
        }
        self->sendPhotoData(photo, data, completion);
    });
}

// Sends the encoded picture through m_imageUpload when one is set, otherwise through the media
// endpoint; both end in the same answer handler. The destination is copied now, so that the photo
// records where it was really sent.
void KRAttachmentUploader::sendPhotoData(const KRPhotoRef& photo, const QByteArray& data,
                                         std::function<void()> completion)
{
    const QPointer<KRAttachmentUploader> self(this);
    const quint64 generation = m_generation;
    const QString destination = m_destinationUID;
    auto answer = [self, generation, photo, destination, completion](const KRMediaEndpoint::UploadResult& result) {
        if (!self || self->m_generation != generation)
            return;
        if (!result.succeeded) {
            self->fail(kPhotoErrorTitle, result.message);
            return;
        }
        // Set before the completion moves on; a non-empty URL is what makes later runs skip this
        // photo.
        photo->publishedURL = result.url;
        photo->publishedDestinationUID = destination;
        completion();
    };
    if (m_imageUpload) {
        m_imageUpload(photo, data, answer);
        return;
    }
    KRMediaEndpoint::uploadImage(data, photo->uploadFilename(), destination, false, photo->isGIF, photo->isPNG,
                                 [answer](const KRMediaEndpoint::UploadResult& result) {
                                     // The handler touches the uploader and the photo, so it is
                                     // moved to the main thread first.
                                     Dispatch::main([answer, result] { answer(result); });
                                 });
}

void KRAttachmentUploader::uploadVideoPhoto(const KRPhotoRef& photo, std::function<void()> completion)
{
    // Sent and finished by an earlier send: only its processing is waited for.
    if (photo->isVideoUploadFinished) {
        // The photo still holds the stream list taken before that earlier upload, which is what
        // the new stream is compared with.
        waitForProcessedVideo(photo, std::move(completion));
        return;
    }
    QString path = photo->videoAsset;
    // The original file comes first; the temporary one serves when the original is unset or no
    // longer a regular file.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        path = photo->tempVideoPath;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        handleVideoUploadFailureWithMessage(QStringLiteral("The video file could not be opened."), photo);
        return;
    }
    if (m_handlers.status)
        m_handlers.status(QStringLiteral("Uploading video..."));
    // The processed video is the stream that this listing does not have yet.
    const QPointer<KRAttachmentUploader> self(this);
    const quint64 generation = m_generation;
    KRMediaEndpoint::fetchSource(m_destinationUID, [self, generation, photo, path, completion](const HttpResponse& response) {
        QStringList streams;
        const bool listed = response.succeeded() && response.parsed.typeId() == QMetaType::QVariantMap;
        // Without a readable listing the video is not sent: with an empty list of known streams,
        // any older stream would later pass for the new one.
        if (listed) {
            for (const QVariant& item : response.parsed.toMap().value(QStringLiteral("items")).toList()) {
                const QString url = KRMediaEndpoint::urlOfItem(item);
                if (isStreamURL(url))
                    streams << url;
            }
        }
        const QString message = listed ? QString() : qb_networkMessageWithResponse(response);
        // The generation is compared on the main thread, where start() and fail() change it, and
        // the photo is written only after that.
        Dispatch::main(self, [self, generation, photo, path, completion, streams, listed, message] {
            if (self->m_generation != generation)
                return;
            if (!listed) {
                self->handleVideoUploadFailureWithMessage(message, photo);
                return;
            }
            photo->streamURLsBeforeUpload = streams;
            self->sendVideoFile(photo, path, completion);
        });
    });
}

void KRAttachmentUploader::sendVideoFile(const KRPhotoRef& photo, const QString& path, std::function<void()> completion)
{
    m_videoUploader = QBUploadProgress::create();
    // Held weakly, because the callback belongs to this same object and a strong pointer in it
    // would keep the object alive.
    const std::weak_ptr<QBUploadProgress> uploader = m_videoUploader;
    const QPointer<KRAttachmentUploader> self(this);
    const quint64 generation = m_generation;
    // Shared by all calls of the progress callback: progress may reach 1.0 more than once, but
    // uploadFinished() must be asked only once.
    auto finishing = std::make_shared<bool>(false);
    m_videoUploader->uploadFileInBackground(
        path, m_destinationUID,
        [self, generation, uploader, photo, completion, finishing](const QString& error, double progress) {
            if (!self || self->m_generation != generation || *finishing)
                return;
            if (!error.isEmpty()) {
                self->handleVideoUploadFailureWithMessage(error, photo);
                return;
            }
            // Capped and rounded: 0.456 shows as 46%, and 1.02 as 100%.
            if (self->m_handlers.status)
                self->m_handlers.status(
                    QStringLiteral("Uploading video... %1%").arg(qRound(std::min(progress, 1.0) * 100)));
            if (progress < 1.0)
                return;
            const auto running = uploader.lock();
            if (!running)
                return;
            *finishing = true;
            running->uploadFinished([self, generation, photo, completion](bool accepted) {
                if (!self || self->m_generation != generation)
                    return;
                // The transfer is over, so a later fail() must have nothing left to cancel.
                self->m_videoUploader.reset();
                if (!accepted) {
                    self->handleVideoUploadFailureWithMessage(QStringLiteral("The video upload failed. Please try again."),
                                                             photo);
                    return;
                }
                // From here on a new send waits for this upload rather than sending it again.
                photo->isVideoUploadFinished = true;
                self->waitForProcessedVideo(photo, completion);
            });
        });
}

// Starts the time limit afresh, so waiting done by an earlier run does not count. The callback
// gets an empty URL both when the time is up and when no new stream is listed.
void KRAttachmentUploader::waitForProcessedVideo(const KRPhotoRef& photo, std::function<void()> completion)
{
    m_isWaitingForVideo = true;
    m_processingStartedAt = Clock::current().now();
    if (m_handlers.status)
        m_handlers.status(QStringLiteral("Processing video..."));
    const QString destination = m_destinationUID;
    pollForProcessedVideoAttempt(0, photo, [this, photo, destination, completion](const QString& url) {
        m_isWaitingForVideo = false;
        if (url.isEmpty()) {
            handleVideoUploadFailureWithMessage(QStringLiteral("The video upload finished but no URL was returned."),
                                                photo);
            return;
        }
        photo->publishedURL = url;
        photo->publishedDestinationUID = destination;
        // Removed only once the URL is known; until then a new run may need the file again.
        photo->removeTemporaryVideo();
        completion();
    });
}

// One round of polling: ask whether processing goes on, then either schedule the next round or
// look up the stream. The elapsed time ends the polling, not the number of attempts.
void KRAttachmentUploader::pollForProcessedVideoAttempt(int attempt, const KRPhotoRef& photo,
                                                        std::function<void(const QString&)> completion)
{
    const qint64 elapsed = m_processingStartedAt.msecsTo(Clock::current().now());
    if (elapsed >= kProcessingLimitMs) {
        completion(QString());
        return;
    }
    const QPointer<KRAttachmentUploader> self(this);
    const quint64 generation = m_generation;
    auto tryAgain = [self, attempt, photo, completion] {
        const qint64 waited = self->m_processingStartedAt.msecsTo(Clock::current().now());
        // Checks come at the fast interval during the first kFastPollPeriodMs, then at the slow
        // one.
        const qint64 delay = waited < kFastPollPeriodMs ? kFastPollMs : kSlowPollMs;
        self->m_pollDelay = delay;
        self->m_pollTimer = Clock::current().schedule(delay, self, [self, attempt, photo, completion] {
            // The timer has fired, so fail() must not cancel its old number.
            self->m_pollTimer = 0;
            self->pollForProcessedVideoAttempt(attempt + 1, photo, completion);
        });
    };
    KRClient::withPath(QStringLiteral("/posts/check"))
        .getWithCompletion([self, generation, photo, completion, tryAgain](const HttpResponse& response) {
            const bool isMap = response.succeeded() && response.parsed.typeId() == QMetaType::QVariantMap;
            const bool processing = isMap && isTrueValue(response.parsed.toMap().value(QStringLiteral("is_processing")));
            Dispatch::main(self, [self, generation, photo, completion, tryAgain, isMap, processing] {
                if (self->m_generation != generation)
                    return;
                // A failed check is asked again, like one that is still processing.
                if (!isMap || processing) {
                    tryAgain();
                    return;
                }
                self->fetchLatestUploadURLWithCompletion(photo, completion);
            });
        });
}

// Takes the first listed stream that was not known before the upload. With a.m3u8 known and c.jpg,
// b.m3u8, a.m3u8 listed, c.jpg is no stream and b.m3u8 is chosen. A failed listing yields no items
// and so an empty URL, which the caller reports as a failure.
void KRAttachmentUploader::fetchLatestUploadURLWithCompletion(const KRPhotoRef& photo,
                                                              std::function<void(const QString&)> completion)
{
    const QPointer<KRAttachmentUploader> self(this);
    const quint64 generation = m_generation;
    const QStringList known = photo->streamURLsBeforeUpload;
    KRMediaEndpoint::fetchSource(m_destinationUID, [self, generation, known, completion](const HttpResponse& response) {
        QString found;
        for (const QVariant& item : response.parsed.toMap().value(QStringLiteral("items")).toList()) {
            const QString url = KRMediaEndpoint::urlOfItem(item);
            if (isStreamURL(url) && !known.contains(url)) {
                found = url;
                break;
            }
        }
        Dispatch::main(self, [self, generation, completion, found] {
            if (self->m_generation == generation)
                completion(found);
        });
    });
}

// Ends the whole run, so attachments still queued are not sent. Those already published keep their
// URLs and are skipped next time.
void KRAttachmentUploader::handleVideoUploadFailureWithMessage(const QString& message, const KRPhotoRef&)
{
    // The re-encoded file stays with its attachment, so that the next send can use it.
    fail(kVideoErrorTitle, message);
}
