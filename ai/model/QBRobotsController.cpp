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
#include <QUuid>

#include "ai/model/MachineResources.h"
#include "ai/model/ModelFileCheck.h"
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

// Set by tests before a download starts; called before each chunk is written.
std::function<void()> g_chunkWriteHook;

const std::function<void()>& chunkWriteHook()
{
    return g_chunkWriteHook;
}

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

// The file a transfer writes into. Its writes, its closing and its removal
// take turns under its own lock, never the downloader's: the interface thread
// may wait for the downloader's lock, never for a disk.
struct WorkFile
{
    explicit WorkFile(const QString& path) : file(path) {}

    // Writes a chunk; false with `reason` set when the file is closed or the write fails.
    bool write(const QByteArray& chunk, QString* reason)
    {
        QMutexLocker locker(&mutex);
        if (!file.isOpen()) {
            *reason = QStringLiteral("The download was stopped.");
            return false;
        }
        if (file.write(chunk) == chunk.size())
            return true;
        *reason = file.errorString();
        return false;
    }
    // Closes the file once the write under way, if any, is done; false when
    // what was written could not be saved.
    bool close()
    {
        QMutexLocker locker(&mutex);
        if (!file.isOpen())
            return true;
        const bool flushed = file.flush();
        file.close();
        return flushed;
    }

    QMutex mutex;
    QFile file;
};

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
    // The current file's work file and its path, while the downloader owns them;
    // a step that takes them removes them itself when it fails.
    QString workPath;
    std::shared_ptr<WorkFile> workFile;
    std::optional<HttpError> currentError;
    // A chunk's report is on its way to the main thread: the next chunks wait for it.
    std::atomic<bool> chunkReportQueued{false};
    // The last report shown (main thread only).
    quint64 lastShownToken = 0;
    double lastShownFraction = 0.0;

    // All below that are not static run with the mutex held, and do no file work.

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

    // Ends the download once; the work file still owned goes, off this thread
    // and out of the way of the next download, before the completion comes.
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
        currentFilename.clear();
        currentError.reset();
        Completion done = std::move(completion);
        completion = nullptr;
        progress = nullptr;
        if (error)
            qCInfo(lcModelDownload) << "Model download failed:" << error->domain << error->code << error->description;
        const std::shared_ptr<WorkFile> work = std::move(workFile);
        workFile.reset();
        // Renamed at once (a change of name, not a removal), so that its name is
        // free for a download started right after this one.
        QString doomed = std::exchange(workPath, QString());
        if (!doomed.isEmpty()) {
            const QString aside = doomed + QBRobotsModel::kRemovalInfix + QUuid::createUuid().toString(QUuid::WithoutBraces);
            doomed = QFile::rename(doomed, aside) ? aside : QString();
        }
        const auto deliver = [done = std::move(done), success, cancelled, error] {
            if (done)
                Dispatch::main([done, success, cancelled, error] { done(success, cancelled, error); });
        };
        if (!work && doomed.isEmpty()) {
            deliver();
            return;
        }
        Dispatch::background([work, doomed, deliver] {
            if (work)
                work->close();
            if (!doomed.isEmpty())
                QFile::remove(doomed);
            deliver();
        });
    }

    // Runs `fn` with the mutex held when the download of `token` still runs.
    template <typename Fn>
    static bool whileCurrent(const std::weak_ptr<State>& weak, quint64 token, Fn fn)
    {
        const auto self = weak.lock();
        if (!self)
            return false;
        QMutexLocker locker(&self->mutex);
        if (!self->isCurrent(token))
            return false;
        fn(*self);
        return true;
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
            // The files are looked at and made off this thread, after what an
            // earlier run set aside for removal and left behind.
            Dispatch::background([weak = weak_from_this(), token = generation, folder = folder] {
                QBRobotsModel::removeFilesSetAside(folder);
                downloadNextFile(weak, token);
            });
            return;
        }
        const QString name = pendingFilenames.at(index);
        HttpRequest request(QStringLiteral("HEAD"), fileURL(storeBaseURL, name));
        request.setUsesCookies(false);
        const quint64 token = generation;
        const std::weak_ptr<State> weak = weak_from_this();
        currentTask = HttpClient::shared().execute(request, [weak, token, index, name](const HttpResponse& response) {
            whileCurrent(weak, token, [&](State& self) { self.sizeArrived(index, name, response); });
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

    // The next file to fetch, on a background thread: files already in place
    // are counted, the last one ends the download once the files are checked
    // together, and the next missing one gets its work file and its transfer.
    static void downloadNextFile(const std::weak_ptr<State>& weak, quint64 token)
    {
        for (;;) {
            QString name;
            QString folder;
            bool last = false;
            if (!whileCurrent(weak, token, [&](State& self) {
                    folder = self.folder;
                    last = self.pendingFilenames.isEmpty();
                    if (!last)
                        name = self.currentFilename = self.pendingFilenames.takeFirst();
                }))
                return;
            if (last) {
                finishChecked(weak, token, folder);
                return;
            }
            const QString finalPath = folder + QLatin1Char('/') + name;
            if (QBRobotsModel::isPresent(finalPath)) {
                const qint64 size = QFileInfo(finalPath).size();
                if (!whileCurrent(weak, token, [&](State& self) {
                        self.completedExpectedBytes += size;
                        self.postProgressForCurrentFile();
                    }))
                    return;
                continue;
            }
            startFile(weak, token, name, finalPath + kWorkSuffix);
            return;
        }
    }

    // Makes the work file (empty first, so that a folder in the way or a
    // read-only folder says so before any byte comes) and starts its transfer.
    static void startFile(const std::weak_ptr<State>& weak, quint64 token, const QString& name, const QString& path)
    {
        if (QBRobotsModel::isPresent(path))
            QFile::remove(path);
        std::optional<HttpError> error;
        auto work = std::make_shared<WorkFile>(path);
        if (!work->file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            error = fileError(kFileWriteError, QStringLiteral("Could not create the temporary model file."));
        } else {
            work->file.close();
            if (!work->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                error = fileError(kFileWriteError, QStringLiteral("Could not open the temporary model file."));
        }
        const bool current = whileCurrent(weak, token, [&](State& self) {
            if (error) {
                self.workPath = path; // removed as the download ends
                self.finish(false, false, error);
                return;
            }
            self.workPath = path;
            self.workFile = work;
            self.currentReceivedBytes = 0;
            self.currentError.reset();
            self.startTransfer(token, name);
        });
        if (!current) {
            // Cancelled meanwhile: the file made for it goes.
            work->close();
            QFile::remove(path);
        }
    }

    void startTransfer(quint64 token, const QString& name)
    {
        HttpRequest request(QStringLiteral("GET"), fileURL(storeBaseURL, name));
        request.setUsesCookies(false);
        const qint64 expected = sizes.value(name);
        const std::weak_ptr<State> weak = weak_from_this();
        request.setBodyHandler([weak, token, expected](const QByteArray& chunk) {
            return dataArrived(weak, token, expected, chunk);
        });
        currentTask = HttpClient::shared().execute(request, [weak, token](const HttpResponse& response) {
            taskEnded(weak, token, response);
        });
        postProgressForCurrentFile();
    }

    // On the client's network thread, as each chunk comes: written without the
    // downloader's lock, counted with it.
    static bool dataArrived(const std::weak_ptr<State>& weak, quint64 token, qint64 expected, const QByteArray& chunk)
    {
        std::shared_ptr<WorkFile> work;
        bool tooLong = false;
        if (!whileCurrent(weak, token, [&](State& self) {
                // More than the store announced: the file cannot be the one it sized.
                tooLong = self.currentReceivedBytes + chunk.size() > expected;
                if (tooLong)
                    self.currentError = storeError(kBadServerResponse, QStringLiteral("Could not download the model file."));
                work = self.workFile;
            }))
            return false;
        if (tooLong || !work)
            return false;
        if (const auto hook = chunkWriteHook())
            hook();
        QString reason;
        const bool written = work->write(chunk, &reason);
        bool accepted = false;
        whileCurrent(weak, token, [&](State& self) {
            if (!written) {
                self.currentError = fileError(
                    kFileWriteError, reason.isEmpty() ? QStringLiteral("Could not write the model file.") : reason);
                return;
            }
            self.currentReceivedBytes += chunk.size();
            self.receivedBytesThisRun += chunk.size();
            self.postProgressForCurrentFile(true);
            accepted = true;
        });
        return accepted;
    }

    // The transfer of the current file ended: a failure ends the download; a
    // whole file is closed, checked and moved into place off this thread.
    static void taskEnded(const std::weak_ptr<State>& weak, quint64 token, const HttpResponse& response)
    {
        QString name;
        QString work;
        QString finalPath;
        qint64 size = 0;
        std::shared_ptr<WorkFile> file;
        bool whole = false;
        whileCurrent(weak, token, [&](State& self) {
            std::optional<HttpError> error = self.currentError;
            if (!error && response.error) {
                error = response.error->isBadStatus()
                            ? storeError(response.statusCode, QStringLiteral("Could not download the model file."))
                            : transportError(*response.error);
            }
            // A body that ended early (or a store that sent no length) is not the file it sized.
            if (!error && self.currentReceivedBytes != self.sizes.value(self.currentFilename))
                error = storeError(kBadServerResponse, QStringLiteral("Could not download the model file."));
            if (error) {
                self.finish(false, false, error);
                return;
            }
            // The file is this step's now.
            name = self.currentFilename;
            size = self.sizes.value(name);
            work = std::exchange(self.workPath, QString());
            file = std::move(self.workFile);
            self.workFile.reset();
            finalPath = self.folder + QLatin1Char('/') + name;
            self.currentReceivedBytes = 0;
            self.currentTask.reset();
            whole = true;
        });
        if (!whole)
            return;
        Dispatch::background([weak, token, name, work, finalPath, size, file] {
            placeFile(weak, token, name, work, finalPath, size, file);
        });
    }

    static void placeFile(const std::weak_ptr<State>& weak, quint64 token, const QString& name, const QString& work,
                          const QString& finalPath, qint64 size, const std::shared_ptr<WorkFile>& file)
    {
        const auto fail = [&](const HttpError& error) {
            QFile::remove(work);
            whileCurrent(weak, token, [&](State& self) { self.finish(false, false, error); });
        };
        if (!file->close())
            return fail(fileError(kFileWriteError, file->file.errorString()));
        // Checked before it takes its place: a damaged file never counts as the model's.
        const QString problem = ModelFileCheck::problemWithFile(name, work);
        if (!problem.isEmpty())
            return fail(fileError(kFileCorruptError, QStringLiteral("The downloaded model file is damaged: %1").arg(problem)));
        bool current = false;
        whileCurrent(weak, token, [&](State&) { current = true; });
        if (!current) {
            QFile::remove(work);
            return;
        }
        const QFileInfo existing(finalPath);
        if (existing.exists() || existing.isSymLink()) {
            if (existing.isDir())
                return fail(fileError(kFileExistsError,
                                      QStringLiteral("A folder already exists where the model file should be saved.")));
            QFile::remove(finalPath);
        }
        QFile moved(work);
        if (!moved.rename(finalPath))
            return fail(fileError(kFileWriteError, moved.errorString()));
        if (!whileCurrent(weak, token, [&](State& self) {
                self.completedExpectedBytes += size;
                self.currentFilename.clear();
                // Each finished file is reported, whatever became of its last chunk's report.
                if (self.totalExpectedBytes > 0)
                    self.post(double(self.completedExpectedBytes) / double(self.totalExpectedBytes), self.counts());
            }))
            return;
        downloadNextFile(weak, token);
    }

    // Every file is in place: they are checked together before the download
    // says so. Files that do not make a model together are taken away, so that
    // they are never taken for one and the next download fetches them afresh.
    static void finishChecked(const std::weak_ptr<State>& weak, quint64 token, const QString& folder)
    {
        QString problem;
        if (QBRobotsModel::isLocalModelAvailable())
            problem = ModelFileCheck::problemWithFolder(folder);
        std::optional<HttpError> error;
        if (!problem.isEmpty()) {
            qCWarning(lcModelDownload).noquote() << "The downloaded model cannot be used:" << problem;
            QBRobotsModel::deleteLocalModelFiles();
            error = fileError(kFileCorruptError, QStringLiteral("The downloaded model cannot be used: %1").arg(problem));
        }
        whileCurrent(weak, token, [&](State& self) {
            self.finish(!error && QBRobotsModel::isLocalModelAvailable(), false, error);
        });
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
    state.finish(false, true, std::nullopt);
}

void QBRobotsController::setChunkWriteHookForTesting(std::function<void()> hook)
{
    g_chunkWriteHook = std::move(hook);
}

bool QBRobotsController::isDownloading() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->isDownloading;
}
