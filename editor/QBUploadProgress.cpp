/*
 * Uploads a video file in pieces, each sent as Base64 text in a form post. The handler of one
 * response starts the next piece, so a single piece is under way at a time, and the completion
 * hears of progress on the main thread. Once progress reaches 1.0, uploadFinished names the file
 * to the server, using the ID, name and destination kept from the upload. m_mutex guards those
 * three and the open file, while the cancel flag is also read without it.
 */
#include "editor/QBUploadProgress.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include "platform/Dispatch.h"
#include "shell/helpers/NetworkMessages.h"

// The other methods call shared_from_this, which needs an owning shared_ptr to exist already.
std::shared_ptr<QBUploadProgress> QBUploadProgress::create()
{
    return std::shared_ptr<QBUploadProgress>(new QBUploadProgress);
}

// bounded gives 0 to 899999, so the ID runs from 100000 to 999999 and has six digits without
// padding.
QString QBUploadProgress::newFileID()
{
    return QString::asprintf("%06u", 100000u + QRandomGenerator::global()->bounded(900000u));
}

// An empty result means success. The checks run from the outside in: the connection, the HTTP
// status, then the body, because a reply with status 200 can still carry an "error" key.
QString QBUploadProgress::uploadErrorForResponse(const HttpResponse& response)
{
    if (response.error)
        return qb_networkMessageWithResponse(*response.error, nullptr);
    if (response.statusCode < 200 || response.statusCode > 299) {
        if (response.statusCode <= 0)
            return QStringLiteral("The upload server did not return a response.");
        return QStringLiteral("The server returned HTTP %1.").arg(response.statusCode);
    }
    const QVariantMap body = response.parsed.toMap();
    if (response.parsed.typeId() == QMetaType::QVariantMap && body.contains(QStringLiteral("error"))) {
        const QString description = body.value(QStringLiteral("error_description")).toString();
        return description.isEmpty() ? QStringLiteral("The upload server rejected a video chunk.") : description;
    }
    return QString();
}

void QBUploadProgress::uploadFileInBackground(const QString& path, const QString& destinationUID, Report completion)
{
    {
        std::lock_guard lock(m_mutex);
        m_destinationUID = destinationUID.isNull() ? QStringLiteral("") : destinationUID;
    }
    auto self = shared_from_this();
    // The captured `self` keeps the object alive until the work has run, even if the caller lets
    // go of it.
    Dispatch::background([self, path, completion = std::move(completion)] { self->uploadFile(path, completion); });
}

void QBUploadProgress::uploadFile(const QString& path, const Report& completion)
{
    // A cancelled upload ends silently: the completion is not called.
    if (m_cancelRequested)
        return;
    qint64 size = 0;
    bool opened = false;
    {
        std::lock_guard lock(m_mutex);
        m_currentFileID = newFileID();
        m_currentFilename = QFileInfo(path).fileName();
        auto file = std::make_unique<QFile>(path);
        // The isFile test turns folders away before opening is tried.
        if (QFileInfo(path).isFile() && file->open(QIODevice::ReadOnly)) {
            opened = true;
            size = file->size();
            m_fileHandle = std::move(file);
        }
    }
    // Failures are reported after the lock is released, since failUploadWithError takes m_mutex
    // itself.
    if (!opened) {
        failUploadWithError(QStringLiteral("The video file could not be opened."), completion);
        return;
    }
    // Past this point the size is above zero, which the division for the progress relies on.
    if (size <= 0) {
        failUploadWithError(QStringLiteral("The video file is empty."), completion);
        return;
    }
    report(completion, QString(), 0.0);
    uploadNextChunk(KRClient::withPath(QStringLiteral("/micropub/media/append")), size, 0, completion);
}

void QBUploadProgress::uploadNextChunk(const KRClient& client, qint64 fileSize, qint64 bytesUploaded,
                                       const Report& completion)
{
    QVariantMap fields;
    qint64 length = 0;
    {
        std::lock_guard lock(m_mutex);
        // Checked under the same lock as the read, so cancelUpload cannot close the file between
        // the two.
        if (m_cancelRequested || !m_fileHandle)
            return;
        // One piece at a time: read, encode and send it, then forget it.
        const QByteArray piece = m_fileHandle->read(kChunkSize);
        length = piece.size();
        if (length > 0) {
            fields = {{QStringLiteral("file_id"), m_currentFileID},
                      {QStringLiteral("file_data"), QString::fromLatin1(piece.toBase64())},
                      {QStringLiteral("mp-destination"), m_destinationUID}};
        }
    }
    // A read that gives nothing before `fileSize` is reached means a read error or a file that has
    // shrunk since it was opened.
    if (length <= 0) {
        failUploadWithError(QStringLiteral("The video file ended before the upload was complete."), completion);
        return;
    }
    auto self = shared_from_this();
    KRClient::Task task = client.postWithParams(
        fields, [self, client, fileSize, bytesUploaded, length, completion](const HttpResponse& response) {
            if (self->m_cancelRequested) {
                std::lock_guard lock(self->m_mutex);
                self->closeFileHandle();
                return;
            }
            const QString error = uploadErrorForResponse(response);
            if (!error.isEmpty()) {
                self->failUploadWithError(error, completion);
                return;
            }
            const qint64 accepted = bytesUploaded + length;
            // With pieces of 4 bytes, a file of 10 reports 0.4, 0.8 and 1.0. The limit matters
            // when the file grows meanwhile: 12 bytes sent of 10 would give 1.2.
            self->report(completion, QString(), std::min(1.0, double(accepted) / double(fileSize)));
            if (accepted >= fileSize) {
                // Only the file is closed here; the ID, name and destination stay for
                // uploadFinished.
                std::lock_guard lock(self->m_mutex);
                self->closeFileHandle();
                return;
            }
            self->uploadNextChunk(client, fileSize, accepted, completion);
        });
    std::lock_guard lock(m_mutex);
    m_task = task;
}

// Clearing the ID and name also makes a later uploadFinished answer false.
void QBUploadProgress::failUploadWithError(const QString& error, const Report& completion)
{
    {
        std::lock_guard lock(m_mutex);
        closeFileHandle();
        clearCurrent();
    }
    report(completion, error, 0.0);
}

void QBUploadProgress::report(const Report& completion, const QString& error, double progress)
{
    auto self = shared_from_this();
    // The flag is read when the call reaches the main thread, so a cancel also silences reports
    // still waiting in the queue.
    Dispatch::main([self, completion, error, progress] {
        if (!self->m_cancelRequested && completion)
            completion(error, progress);
    });
}

void QBUploadProgress::uploadFinished(std::function<void(bool)> completion)
{
    QVariantMap fields;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelRequested || m_currentFileID.isEmpty() || m_currentFilename.isEmpty()) {
            // Even this early answer goes through the main queue, like the one after the request.
            // Unlike in report, `completion` must be set.
            Dispatch::main([completion] { completion(false); });
            return;
        }
        fields = {{QStringLiteral("mp-destination"), m_destinationUID},
                  {QStringLiteral("file_id"), m_currentFileID},
                  {QStringLiteral("file_name"), m_currentFilename}};
    }
    auto self = shared_from_this();
    KRClient::Task task = KRClient::withPath(QStringLiteral("/micropub/media/finished"))
                              .postWithParams(fields, [self, completion](const HttpResponse& response) {
                                  const bool accepted = uploadErrorForResponse(response).isEmpty();
                                  {
                                      std::lock_guard lock(self->m_mutex);
                                      // Cleared whether or not the server accepted, so a second
                                      // call answers false until another file is uploaded.
                                      self->clearCurrent();
                                  }
                                  Dispatch::main([completion, accepted] { completion(accepted); });
                              });
    std::lock_guard lock(m_mutex);
    m_task = task;
}

void QBUploadProgress::cancelUpload()
{
    // The flag goes up before the lock is taken, so a piece waiting for the lock sees it and
    // stops. A repeated call returns here. A request already sent is left alone; its handler finds
    // the flag and sends no further piece.
    if (m_cancelRequested.exchange(true))
        return;
    std::lock_guard lock(m_mutex);
    closeFileHandle();
    clearCurrent();
}

// The caller must hold m_mutex. Calling it again with no file open does nothing.
void QBUploadProgress::closeFileHandle()
{
    if (m_fileHandle)
        m_fileHandle->close();
    m_fileHandle.reset();
}

// The caller must hold m_mutex.
void QBUploadProgress::clearCurrent()
{
    m_currentFileID.clear();
    m_currentFilename.clear();
    m_destinationUID.clear();
}
