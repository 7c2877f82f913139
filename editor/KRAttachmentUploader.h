#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "editor/KRMediaEndpoint.h"
#include "editor/KRPhoto.h"
#include "platform/Clock.h"

class QBUploadProgress;

// Puts a post's attachments on its blog before its text goes out: strictly one
// after another in strip order, skipping those that have an address already.
// Photos take the media endpoint; videos go up in pieces, then the service is
// asked until it has processed them. Everything runs on the main thread; one
// send at a time.
class KRAttachmentUploader : public QObject
{
    Q_OBJECT

public:
    // Uploads one photo's bytes to a blog other than the hosted one; the
    // completion runs on the main thread.
    using ImageUpload = std::function<void(const KRPhotoRef& photo, const QByteArray& data,
                                           std::function<void(const KRMediaEndpoint::UploadResult&)> completion)>;
    struct Handlers
    {
        // Every attachment has its address now.
        std::function<void()> finished;
        // The send must end; the alert to show (both empty: the user stopped it).
        std::function<void(const QString& title, const QString& message)> failed;
        // An upload began, or what it is doing now ("" when nothing to say).
        std::function<void()> started;
        std::function<void(const QString& status)> status;
    };

    explicit KRAttachmentUploader(QObject* parent = nullptr);
    ~KRAttachmentUploader() override;

    // Photos of a blog that is not the hosted one go through `upload`; without one they go to the hosted blog.
    void setImageUpload(ImageUpload upload) { m_imageUpload = std::move(upload); }

    // Starts with a copy of `photos`, to the hosted blog of `destinationUID`.
    void start(const QList<KRPhotoRef>& photos, const QString& destinationUID, Handlers handlers);
    bool isRunning() const { return m_isRunning; }
    // The video is on the service and being processed: the wait can be stopped.
    bool isWaitingForVideo() const { return m_isWaitingForVideo; }
    // The wait before the next processing check; 0 while none is scheduled.
    qint64 scheduledPollDelay() const { return m_pollTimer ? m_pollDelay : 0; }
    // Stops the send: a video upload ends, the wait for processing ends (a
    // finished upload is remembered), and `failed` runs without an alert.
    void cancel();

    // How long processing is waited for, and how often it is asked about.
    static constexpr qint64 kProcessingLimitMs = 10 * 60 * 1000;
    static constexpr qint64 kFastPollMs = 2000;
    static constexpr qint64 kSlowPollMs = 10000;
    static constexpr qint64 kFastPollPeriodMs = 60 * 1000;

    void uploadNextPhoto();
    void uploadPhoto(const KRPhotoRef& photo, std::function<void()> completion);
    void uploadVideoPhoto(const KRPhotoRef& photo, std::function<void()> completion);
    void pollForProcessedVideoAttempt(int attempt, const KRPhotoRef& photo, std::function<void(const QString&)> completion);
    void fetchLatestUploadURLWithCompletion(const KRPhotoRef& photo, std::function<void(const QString&)> completion);
    void handleVideoUploadFailureWithMessage(const QString& message, const KRPhotoRef& photo);

private:
    void fail(const QString& title, const QString& message);
    void sendPhotoData(const KRPhotoRef& photo, const QByteArray& data, std::function<void()> completion);
    void sendVideoFile(const KRPhotoRef& photo, const QString& path, std::function<void()> completion);
    void waitForProcessedVideo(const KRPhotoRef& photo, std::function<void()> completion);

    QList<KRPhotoRef> m_queuedPhotos;
    QString m_destinationUID;
    Handlers m_handlers;
    ImageUpload m_imageUpload;
    std::shared_ptr<QBUploadProgress> m_videoUploader;
    bool m_isRunning = false;
    bool m_isWaitingForVideo = false;
    QDateTime m_processingStartedAt;
    Clock::TimerId m_pollTimer = 0;
    qint64 m_pollDelay = 0;
    // Moves on with every start and cancel, so that answers of an older send are dropped.
    quint64 m_generation = 0;
};
