#include "ai/model/QBRobotsController.h"

#include <atomic>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QUrl>

#include "ai/model/MachineResources.h"
#include "ai/model/QBRobotsModel.h"
#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"

Q_LOGGING_CATEGORY(lcModelDownload, "quillby.model.download")

namespace {

const QString kWorkSuffix = QStringLiteral(".download");

HttpError makeError(const QString& domain, int code, const QString& description)
{
    HttpError error;
    error.domain = domain;
    error.code = code;
    error.description = description;
    return error;
}

HttpError storeError(int code, const QString& description)
{
    return makeError(HttpError::kTransportDomain, code, description);
}

HttpError fileError(int code, const QString& description)
{
    return makeError(QBRobotsController::kFileErrorDomain, code, description);
}

QString fileURL(const QString& base, const QString& name)
{
    return base + QString::fromLatin1(QUrl::toPercentEncoding(name, "!$&'()*+,;=:@"));
}

// The transport's own error of a failed request, as the store's failure.
HttpError transportError(const HttpError& error)
{
    return error.underlying ? *error.underlying : error;
}

} // namespace

struct QBRobotsController::State : std::enable_shared_from_this<State>
{
    mutable QMutex mutex;
    bool isDownloading = false;
    bool isCancelling = false;
    // The token of the running download; callbacks of another are ignored.
    quint64 generation = 0;
    Progress progress;
    Completion completion;
    QString folder;
    QString storeBaseURL;
    QStringList pendingFilenames;
    QHash<QString, qint64> sizes;
    qint64 totalExpectedBytes = 0;
    qint64 completedExpectedBytes = 0;
    qint64 currentReceivedBytes = 0;
    qint64 receivedBytesThisRun = 0;
    QDateTime downloadStartDate;
    std::shared_ptr<HttpTask> currentTask;
    QString currentFilename;
    QString workPath;
    std::unique_ptr<QFile> file;
    std::optional<HttpError> currentError;
    // A chunk's report is on its way to the main thread: the next chunks wait for it.
    std::atomic<bool> chunkReportQueued{false};
    // The last report shown (main thread only).
    quint64 lastShownToken = 0;
    double lastShownFraction = 0.0;

    // Runs `fn` with the mutex held, only while the download of `token` runs
    // (and the downloader lives); otherwise answers `otherwise`.
    template <typename Result, typename Fn>
    static Result whileCurrent(const std::weak_ptr<State>& weak, quint64 token, Result otherwise, Fn fn)
    {
        const auto self = weak.lock();
        if (!self)
            return otherwise;
        QMutexLocker locker(&self->mutex);
        if (!self->isCurrent(token))
            return otherwise;
        return fn(*self);
    }

    // All below run with the mutex held.

    bool isCurrent(quint64 token) const { return isDownloading && !isCancelling && generation == token; }

    Counts counts() const
    {
        return Counts{totalExpectedBytes, completedExpectedBytes + currentReceivedBytes, receivedBytesThisRun,
                      downloadStartDate};
    }

    void post(double fraction, const std::optional<Counts>& counts, bool isChunk = false)
    {
        if (!progress)
            return;
        if (isChunk && chunkReportQueued.exchange(true))
            return;
        Dispatch::main([self = shared_from_this(), callback = progress, fraction, counts, isChunk,
                        token = generation] {
            double shownFraction = fraction;
            std::optional<Counts> shownCounts = counts;
            if (isChunk) {
                QMutexLocker locker(&self->mutex);
                self->chunkReportQueued.store(false);
                // The chunks that arrived while this report waited were not
                // posted: it tells where the download is now, so that the last
                // bytes before a stall still show.
                if (self->generation == token && self->totalExpectedBytes > 0) {
                    shownCounts = self->counts();
                    shownFraction = double(shownCounts->doneBytes) / double(shownCounts->totalExpectedBytes);
                }
            }
            // A report that waited behind a newer one says nothing new.
            if (self->lastShownToken == token && shownFraction < self->lastShownFraction)
                return;
            self->lastShownToken = token;
            self->lastShownFraction = shownFraction;
            const QString detail =
                shownCounts ? estimatedTimeRemainingString(*shownCounts, Clock::current().now()) : QString();
            callback(false, shownFraction, detail);
        });
    }

    void postProgressForCurrentFile(bool isChunk = false)
    {
        if (!progress || currentFilename.isEmpty())
            return;
        const Counts now = counts();
        const double fraction =
            now.totalExpectedBytes > 0 ? double(now.doneBytes) / double(now.totalExpectedBytes) : 0.0;
        post(fraction, now, isChunk);
    }

    void cleanupCurrentDownload()
    {
        file.reset();
        if (!workPath.isEmpty() && QBRobotsModel::isPresent(workPath))
            QFile::remove(workPath);
        currentFilename.clear();
        workPath.clear();
        currentReceivedBytes = 0;
        currentError.reset();
    }

    void finish(bool success, bool cancelled, const std::optional<HttpError>& error)
    {
        if (!isDownloading)
            return;
        isDownloading = false;
        isCancelling = false;
        currentTask.reset();
        pendingFilenames.clear();
        sizes.clear();
        totalExpectedBytes = completedExpectedBytes = currentReceivedBytes = receivedBytesThisRun = 0;
        downloadStartDate = QDateTime();
        cleanupCurrentDownload();
        Completion done = std::move(completion);
        completion = nullptr;
        progress = nullptr;
        if (error)
            qCInfo(lcModelDownload) << "Model download failed:" << error->domain << error->code << error->description;
        if (done)
            Dispatch::main([done = std::move(done), success, cancelled, error] { done(success, cancelled, error); });
    }

    void loadExpectedContentLength(int index)
    {
        if (index >= pendingFilenames.size()) {
            qint64 total = 0;
            for (const qint64 size : std::as_const(sizes))
                total += size;
            totalExpectedBytes = total;
            downloadStartDate = Clock::current().now();
            post(0.0, std::nullopt);
            downloadNextFile();
            return;
        }
        const QString name = pendingFilenames.at(index);
        HttpRequest request(QStringLiteral("HEAD"), fileURL(storeBaseURL, name));
        request.setUsesCookies(false);
        const quint64 token = generation;
        const std::weak_ptr<State> weak = weak_from_this();
        currentTask = HttpClient::shared().execute(request, [weak, token, index, name](const HttpResponse& response) {
            whileCurrent(weak, token, true, [&](State& self) {
                self.sizeArrived(index, name, response);
                return true;
            });
        });
    }

    void sizeArrived(int index, const QString& name, const HttpResponse& response)
    {
        if (response.error && !response.error->isBadStatus()) {
            finish(false, false, transportError(*response.error));
            return;
        }
        if (response.statusCode < 200 || response.statusCode > 299) {
            finish(false, false, storeError(response.statusCode, QStringLiteral("Could not check the model file size.")));
            return;
        }
        bool ok = false;
        const qint64 size = response.header("Content-Length").trimmed().toLongLong(&ok);
        if (!ok || size <= 0) {
            finish(false, false, storeError(kSizeMissing, QStringLiteral("The model file size is missing.")));
            return;
        }
        sizes.insert(name, size);
        currentTask.reset();
        loadExpectedContentLength(index + 1);
    }

    void downloadNextFile()
    {
        if (pendingFilenames.isEmpty()) {
            finish(QBRobotsModel::isLocalModelAvailable(), false, std::nullopt);
            return;
        }
        currentFilename = pendingFilenames.takeFirst();
        const QString finalPath = folder + QLatin1Char('/') + currentFilename;
        if (QBRobotsModel::isPresent(finalPath)) {
            completedExpectedBytes += QFileInfo(finalPath).size();
            postProgressForCurrentFile();
            downloadNextFile();
            return;
        }
        workPath = finalPath + kWorkSuffix;
        if (QBRobotsModel::isPresent(workPath))
            QFile::remove(workPath);
        file = std::make_unique<QFile>(workPath);
        // Made empty first, so that a folder in the way or a read-only folder says so before any byte comes.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            finish(false, false, fileError(kFileWriteError, QStringLiteral("Could not create the temporary model file.")));
            return;
        }
        file->close();
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            finish(false, false, fileError(kFileWriteError, QStringLiteral("Could not open the temporary model file.")));
            return;
        }
        currentReceivedBytes = 0;
        currentError.reset();

        HttpRequest request(QStringLiteral("GET"), fileURL(storeBaseURL, currentFilename));
        request.setUsesCookies(false);
        const quint64 token = generation;
        const qint64 expected = sizes.value(currentFilename);
        const std::weak_ptr<State> weak = weak_from_this();
        request.setBodyHandler([weak, token, expected](const QByteArray& chunk) {
            return whileCurrent(weak, token, false,
                                [&](State& self) { return self.file && self.dataArrived(chunk, expected); });
        });
        currentTask = HttpClient::shared().execute(request, [weak, token](const HttpResponse& response) {
            whileCurrent(weak, token, true, [&](State& self) {
                self.taskEnded(response);
                return true;
            });
        });
        postProgressForCurrentFile();
    }

    bool dataArrived(const QByteArray& chunk, qint64 expected)
    {
        // More than the store announced: the file cannot be the one it sized.
        if (currentReceivedBytes + chunk.size() > expected) {
            currentError = storeError(kBadServerResponse, QStringLiteral("Could not download the model file."));
            return false;
        }
        if (file->write(chunk) != chunk.size()) {
            const QString reason = file->errorString();
            currentError = fileError(kFileWriteError,
                                     reason.isEmpty() ? QStringLiteral("Could not write the model file.") : reason);
            return false;
        }
        currentReceivedBytes += chunk.size();
        receivedBytesThisRun += chunk.size();
        postProgressForCurrentFile(true);
        return true;
    }

    void taskEnded(const HttpResponse& response)
    {
        std::optional<HttpError> error = currentError;
        if (!error && response.error) {
            error = response.error->isBadStatus()
                        ? storeError(response.statusCode, QStringLiteral("Could not download the model file."))
                        : transportError(*response.error);
        }
        // A body that ended early (or a store that sent no length) is not the file it sized.
        if (!error && currentReceivedBytes != sizes.value(currentFilename))
            error = storeError(kBadServerResponse, QStringLiteral("Could not download the model file."));
        if (!error && file && !file->flush())
            error = fileError(kFileWriteError, file->errorString());
        if (error) {
            cleanupCurrentDownload();
            finish(false, false, error);
            return;
        }
        file.reset();
        const QString name = currentFilename;
        const QString work = workPath;
        const QString finalPath = folder + QLatin1Char('/') + name;
        currentFilename.clear();
        workPath.clear();
        currentReceivedBytes = 0;
        currentTask.reset();

        const QFileInfo existing(finalPath);
        if (existing.exists() || existing.isSymLink()) {
            if (existing.isDir()) {
                QFile::remove(work);
                finish(false, false,
                       fileError(kFileExistsError,
                                 QStringLiteral("A folder already exists where the model file should be saved.")));
                return;
            }
            QFile::remove(finalPath);
        }
        QFile moved(work);
        if (!moved.rename(finalPath)) {
            const QString reason = moved.errorString();
            QFile::remove(work);
            finish(false, false, fileError(kFileWriteError, reason));
            return;
        }
        completedExpectedBytes += sizes.value(name);
        // Each finished file is reported, whatever became of its last chunk's report.
        if (totalExpectedBytes > 0)
            post(double(completedExpectedBytes) / double(totalExpectedBytes), counts());
        downloadNextFile();
    }
};

QString QBRobotsController::modelStoreBaseURL()
{
    QString base = UserDefaults::standard().stringForKey(SettingsKeys::ModelStoreBaseURL).trimmed();
    if (base.isEmpty())
        base = qEnvironmentVariable("QUILLBY_MODEL_STORE_URL").trimmed();
    if (base.isEmpty() || !ServiceURLs::isAcceptableBase(base))
        return QString();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString QBRobotsController::urlForFilename(const QString& name)
{
    const QString base = modelStoreBaseURL();
    return base.isEmpty() ? QString() : fileURL(base, name);
}

bool QBRobotsController::hasRequiredMemory()
{
    return MachineResources::current().memoryBytes() >= kRequiredMemoryBytes;
}

std::optional<quint64> QBRobotsController::availableStorageBytes()
{
    QString path = AppFolders::applicationSupport();
    if (path.isEmpty())
        path = QDir::homePath();
    return MachineResources::current().availableStorageBytes(path);
}

bool QBRobotsController::hasRequiredStorage()
{
    const auto available = availableStorageBytes();
    return available && *available >= kRequiredStorageBytes;
}

bool QBRobotsController::hasSupportedHardware()
{
    return QBRobotsModel::isLocalModelSupported() && hasRequiredMemory();
}

bool QBRobotsController::isSupportedMachine()
{
    return hasSupportedHardware() && hasRequiredStorage();
}

QString QBRobotsController::estimatedTimeRemainingString(const Counts& counts, const QDateTime& now)
{
    if (counts.totalExpectedBytes <= 0 || counts.receivedBytesThisRun <= 0 || !counts.downloadStartDate.isValid())
        return QString();
    const double elapsed = double(counts.downloadStartDate.msecsTo(now)) / 1000.0;
    if (elapsed < 2.0)
        return QString();
    const double rate = double(counts.receivedBytesThisRun) / elapsed;
    if (rate <= 0)
        return QString();
    const double remaining = double(std::max<qint64>(0, counts.totalExpectedBytes - counts.doneBytes));
    return formattedTimeRemaining(remaining / rate);
}

QString QBRobotsController::formattedTimeRemaining(double seconds)
{
    if (seconds < 60) {
        const long n = std::max(1L, long(std::ceil(seconds)));
        return QStringLiteral("%1 %2 remaining").arg(n).arg(n < 2 ? QStringLiteral("second") : QStringLiteral("seconds"));
    }
    if (seconds < 3600) {
        const long m = std::max(1L, long(std::ceil(seconds / 60.0)));
        return QStringLiteral("%1 %2 remaining").arg(m).arg(m < 2 ? QStringLiteral("minute") : QStringLiteral("minutes"));
    }
    return QStringLiteral("%1 hours remaining").arg(seconds / 3600.0, 0, 'f', 1);
}

QBRobotsController::QBRobotsController() : m_state(std::make_shared<State>()) {}

QBRobotsController::~QBRobotsController()
{
    cancelDownload();
}

void QBRobotsController::startDownloadingModelWithProgress(Progress progress, Completion completion)
{
    State& state = *m_state;
    QMutexLocker locker(&state.mutex);
    if (state.isDownloading)
        return;
    ++state.generation;
    state.progress = std::move(progress);
    state.completion = std::move(completion);
    state.isDownloading = true;
    state.isCancelling = false;
    state.totalExpectedBytes = state.completedExpectedBytes = state.currentReceivedBytes = 0;
    state.receivedBytesThisRun = 0;
    state.sizes.clear();
    state.post(0.0, std::nullopt);

    if (!isSupportedMachine()) {
        state.finish(false, false, std::nullopt);
        return;
    }
    if (QBRobotsModel::isLocalModelAvailable()) {
        state.finish(true, false, std::nullopt);
        return;
    }
    state.folder = QBRobotsModel::localModelFolderPath();
    if (state.folder.isEmpty()) {
        state.finish(false, false, std::nullopt);
        return;
    }
    state.storeBaseURL = modelStoreBaseURL();
    if (state.storeBaseURL.isEmpty()) {
        state.finish(false, false, storeError(HttpError::BadURL, QStringLiteral("No model store is set.")));
        return;
    }
    if (!QDir().mkpath(state.folder)) {
        state.finish(false, false, fileError(kFileWriteError, QStringLiteral("Could not create the model folder.")));
        return;
    }
    const QStringList large = QBRobotsModel::largeModelFilenames();
    QStringList order;
    for (const QString& name : QBRobotsModel::modelFilenames()) {
        if (!large.contains(name))
            order << name;
    }
    order += large;
    state.pendingFilenames = order;
    state.loadExpectedContentLength(0);
}

void QBRobotsController::cancelDownload()
{
    State& state = *m_state;
    QMutexLocker locker(&state.mutex);
    if (!state.isDownloading)
        return;
    state.isCancelling = true;
    if (state.currentTask)
        state.currentTask->cancel();
    state.cleanupCurrentDownload();
    state.finish(false, true, std::nullopt);
}

bool QBRobotsController::isDownloading() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->isDownloading;
}
