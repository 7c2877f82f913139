/*
 * Serves model files over a LocalService route, from a folder or as generated bytes, with faults
 * and delays that a test switches on by file name. The setters write to a Shared state; the route
 * reads it under its mutex when a request arrives and copies what it needs into a stream function
 * that produces the body piece by piece. Settings must therefore be made before the request they
 * are meant for, except release(), which acts on streams already waiting. The route holds the
 * state weakly, so the service may outlive the store.
 */
#include "testing/LocalModelStore.h"

#include <chrono>
#include <thread>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "testing/LocalService.h"
#include "testing/model/ModelWriter.h"

// The state common to the store and its route. The mutex guards all fields; size() doesn't lock
// it, so its caller must hold it already.
struct LocalModelStore::Shared
{
    std::mutex mutex;
    std::condition_variable released;
    bool isReleased = false;
    QSet<QString> missing;
    QSet<QString> withoutLength;
    QHash<QString, qint64> shortBodies;
    QHash<QString, qint64> holds;
    QHash<QString, qint64> generated;
    qint64 bytesPerSecond = 0;
    QString folder;

    // The size of a file, -1 when the store has none of that name.
    qint64 size(const QString& name)
    {
        // A generated entry hides a real file of the same name.
        if (generated.contains(name))
            return generated.value(name);
        const QFileInfo info(folder + QLatin1Char('/') + name);
        return info.isFile() ? info.size() : -1;
    }
};

namespace {

// The value depends on the absolute offset, so a body comes out the same however it is cut into
// pieces or wherever a download resumes. Offset 1 gives 31, offset 9 gives 279 % 251 = 28, and the
// pattern repeats after 251 bytes.
QByteArray generatedBytes(qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = char((offset + i) * 31 % 251);
    return bytes;
}

} // namespace

LocalModelStore::LocalModelStore(LocalService& service, const QString& folder)
    : m_service(service), m_folder(folder), m_shared(std::make_shared<Shared>())
{
    m_shared->folder = folder;
    // A strong pointer in the route would keep the state alive as long as the service; with a weak
    // one, requests after the store's end get 404.
    const std::weak_ptr<Shared> weak = m_shared;
    m_service.route(QStringLiteral("GET"), QRegularExpression::escape(kPath) + QStringLiteral("[^/]+"),
                    [weak](const RecordedRequest& request, ServiceState&) -> ScriptedAnswer {
                        const auto shared = weak.lock();
                        if (!shared)
                            return ScriptedAnswer::text("Not found", "text/plain", 404);
                        const QString name = request.path.mid(kPath.size());
                        // Declared after `shared`, so it is released first: the mutex is unlocked
                        // before the last reference to it can go.
                        std::lock_guard<std::mutex> lock(shared->mutex);
                        const qint64 size = shared->size(name);
                        if (size < 0 || shared->missing.contains(name))
                            return ScriptedAnswer::text("Not found", "text/plain", 404);
                        ScriptedAnswer answer;
                        answer.contentType = "application/octet-stream";
                        const bool isHead = request.method == QLatin1String("HEAD");
                        // A HEAD request reports the full size even when the body is set to be cut
                        // short, so a client can see the two disagree.
                        const qint64 sent = isHead ? size : shared->shortBodies.value(name, size);
                        answer.streamLength = shared->withoutLength.contains(name) ? -1 : sent;
                        const qint64 hold = isHead ? -1 : shared->holds.value(name, -1);
                        const bool isGenerated = shared->generated.contains(name);
                        const QString path = shared->folder + QLatin1Char('/') + name;
                        const qint64 rate = shared->bytesPerSecond;
                        answer.stream = [weak, sent, hold, isGenerated, path, rate](qint64 offset, qint64 maximum) {
                            if (offset >= sent)
                                return QByteArray();
                            qint64 length = std::min(maximum, sent - offset);
                            if (rate > 0) {
                                // A tenth of a second's bytes, a tenth of a second apart.
                                length = std::min(length, std::max<qint64>(1, rate / 10));
                                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                            }
                            if (hold >= 0) {
                                // With a hold at 1000, a first request for 4096 bytes is cut to
                                // 1000, and the next, at offset 1000, waits here. Once released,
                                // later pieces pass straight through.
                                if (offset >= hold) {
                                    const auto shared = weak.lock();
                                    if (!shared)
                                        return QByteArray();
                                    // The wait gives up the mutex, so release() and the setters
                                    // can go on meanwhile, and the strong pointer keeps the state
                                    // alive if the store is destroyed. A timeout resumes the
                                    // stream just as a release does.
                                    std::unique_lock<std::mutex> lock(shared->mutex);
                                    // Bounded, so that a test that forgets to release cannot hang the service.
                                    shared->released.wait_for(lock, std::chrono::seconds(60),
                                                              [&shared] { return shared->isReleased; });
                                } else {
                                    length = std::min(length, hold - offset);
                                }
                            }
                            if (isGenerated)
                                return generatedBytes(offset, length);
                            // Opened anew for each piece, so no file position is kept between
                            // calls. A failure to open or seek ends the body early.
                            QFile file(path);
                            if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
                                return QByteArray();
                            return file.read(length);
                        };
                        return answer;
                    });
}

LocalModelStore::~LocalModelStore()
{
    // Wakes streams still waiting at a hold, so they don't sit out their time limit after the
    // store is gone.
    release();
}

bool LocalModelStore::writeTinyModel(const QString& folder, QString* error)
{
    // With a vision tower, so that photo descriptions run through it as well as
    // text prompts; room for a page's text and a whole answer, as the program's
    // prompts need.
    ModelWriter::Options options = ModelWriter::tinyMultimodal();
    options.configuration.text.maxPositionEmbeddings = 4096;
    return ModelWriter::write(folder, options, error);
}

QString LocalModelStore::baseURL() const
{
    return m_service.baseUrl() + kPath;
}

void LocalModelStore::setMissing(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->missing.insert(name);
}

void LocalModelStore::setWithoutLength(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->withoutLength.insert(name);
}

void LocalModelStore::setShortBody(const QString& name, qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->shortBodies.insert(name, bytes);
}

void LocalModelStore::holdAfter(const QString& name, qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->holds.insert(name, bytes);
    // One flag serves all names: a new hold also arms the earlier ones again, and release() opens
    // them all.
    m_shared->isReleased = false;
}

void LocalModelStore::release()
{
    {
        // Changed under the mutex so that a stream between testing the flag and going to sleep
        // can't miss the notification.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->isReleased = true;
    }
    m_shared->released.notify_all();
}

void LocalModelStore::setBytesPerSecond(qint64 rate)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Zero or less means no limit. A stream already under way keeps the rate it started with.
    m_shared->bytesPerSecond = std::max<qint64>(0, rate);
}

void LocalModelStore::setGenerated(const QString& name, qint64 size)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->generated.insert(name, size);
}
