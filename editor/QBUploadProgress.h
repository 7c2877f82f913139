#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QFile>
#include <QString>

#include "platform/HttpResponse.h"
#include "shell/service/KRClient.h"

// Sends one video file to the hosted blog in pieces of at most 1 MiB, each
// posted in Base64 to "/micropub/media/append" under a file identifier of our
// own; the caller ends the upload with uploadFinished once it has seen the whole
// file accepted. Only one piece is read and in flight at a time, so memory stays
// bounded whatever the file's size. One object per upload, made by create().
class QBUploadProgress : public std::enable_shared_from_this<QBUploadProgress>
{
public:
    // An error text (empty: none) and the share of the file accepted so far.
    using Report = std::function<void(const QString& error, double progress)>;

    static constexpr qint64 kChunkSize = 1048576;

    static std::shared_ptr<QBUploadProgress> create();

    // Starts the upload on a background thread, to the blog of `destinationUID`.
    // Reports arrive on the main thread: ("", 0.0) once the file is open and not
    // empty, ("", p) after each accepted piece, (error, 0.0) once on failure;
    // none after cancelUpload.
    void uploadFileInBackground(const QString& path, const QString& destinationUID, Report completion);
    // Tells the service the file is complete; the completion gets true when it
    // accepted that, on the main thread. False at once when no upload is current.
    void uploadFinished(std::function<void(bool)> completion);
    // Stops the upload for good: no further piece is read, nothing more is reported.
    void cancelUpload();
    bool isCancelled() const { return m_cancelRequested; }

    // "%06u" of a random number from 100000 to 999999.
    static QString newFileID();
    // The error of a piece's or the finish's answer; empty when it was accepted.
    static QString uploadErrorForResponse(const HttpResponse& response);

private:
    QBUploadProgress() = default;
    void uploadFile(const QString& path, const Report& completion);
    void uploadNextChunk(const KRClient& client, qint64 fileSize, qint64 bytesUploaded, const Report& completion);
    void failUploadWithError(const QString& error, const Report& completion);
    void report(const Report& completion, const QString& error, double progress);
    void closeFileHandle();
    void clearCurrent();

    std::atomic<bool> m_cancelRequested = false;
    // Guards everything below: the main thread cancels while a piece's answer
    // arrives on an HTTP thread.
    mutable std::mutex m_mutex;
    QString m_currentFileID;
    QString m_currentFilename;
    QString m_destinationUID;
    std::unique_ptr<QFile> m_fileHandle;
    KRClient::Task m_task;
};
