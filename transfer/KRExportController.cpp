/*
 * Copies one blog out of the service as a chain of asynchronous steps, then lets a concrete
 * exporter turn the copy into its own format. Each step starts the next from its completion:
 * upload pages fill a queue, the queue is drained one file at a time, then post pages are written
 * until an empty page arrives. Network answers come back to the main thread, and file work goes
 * through runOnWorker. The steps share the cancellation flag, the current HTTP task and the first
 * write failure. Every ending passes through endExport, which accepts only the first result.
 */
#include "transfer/KRExportController.h"

#include <cstdio>

#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>
#include <QWidget>

#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/FolderTree.h"
#include "platform/SavePanel.h"
#include "platform/Uuid.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/service/KRClient.h"
#include "transfer/KRBarExportController.h"
#include "transfer/KRDayOneExportController.h"
#include "transfer/KRExportFormat.h"
#include "transfer/KRMarkdownExportController.h"
#include "transfer/KRWordPressExportController.h"
#include "ui_Export.h"

Q_LOGGING_CATEGORY(lcExport, "quillby.export")

namespace {

// The destination's name inside a folder name: one path component whatever it holds.
QString folderSafe(const QString& name)
{
    QString safe = name;
    // Both kinds of slash and the NUL character become hyphens, so "example.org/notes" turns into
    // "example.org-notes" and cannot add a folder level to the export path.
    for (QChar& c : safe) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('-');
    }
    return safe;
}

const QString kUnreadableAnswer = QStringLiteral("The server's answer could not be read.");

} // namespace

KRExportController::KRExportController(QObject* parent) : QObject(parent), m_timeZone(QTimeZone::systemTimeZone())
{
    // One step at a time, in order, on a thread of the exporter's own.
    m_worker.setMaxThreadCount(1);
    // A folder of this user's own; when there is none, the export fails at its start.
    m_parentFolder = AppFolders::makeTemporarySubfolder(QStringLiteral("Quillby-"), &m_folderProblem);
    // Returning here leaves the account and blog fields empty. The exporter can still be shown:
    // startExport finds the empty parent folder and fails with the reason kept in m_folderProblem.
    if (m_parentFolder.isEmpty()) {
        qCWarning(lcExport) << m_folderProblem;
        return;
    }
    // The blog is the one current now, for the whole export: switching blogs or
    // accounts meanwhile must not mix another blog into this copy.
    if (const std::optional<KRAccount> account = KRSettings::defaultAccount())
        m_username = account->username();
    m_destinationUID = KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID);
    // A null string becomes an empty one, so sourceQuery never sends a null destination.
    if (m_destinationUID.isNull())
        m_destinationUID = QStringLiteral("");
    m_destinationName = KRSettings::stringForKey(SettingsKeys::CurrentDestinationName);
    m_defaultSite = KRSettings::stringForKey(SettingsKeys::AccountDefaultSite);
    const QString destination = m_destinationName;
    const QString name = destination.isEmpty()
                             ? QStringLiteral("Quillby export")
                             : QStringLiteral("Quillby export (%1)").arg(folderSafe(destination));
    m_exportFolder = QDir(m_parentFolder).filePath(name);
    // The folder stays recorded in the settings until cleanupExport has deleted it or found it
    // already gone.
    KRSettings::addTemporaryFolder(m_parentFolder);
    // A failure is only logged at this point, because writePost and fetchUpload call mkpath for
    // their own subfolders, and that creates missing parents as well.
    if (!QDir().mkpath(m_exportFolder))
        qCWarning(lcExport) << "Could not create the export folder" << m_exportFolder;
}

KRExportController::~KRExportController()
{
    // The flag is set before the wait below, so a page of posts being written stops at the next
    // post instead of running to its end.
    m_cancelled = true;
    if (m_task)
        m_task->cancel();
    // A step at work finishes first: it uses this exporter's folders and lists.
    m_worker.waitForDone();
    // An export that has ended was already dealt with by whatever ended it; only one still under
    // way, or never started, is cleaned up here.
    if (!m_ended)
        cleanupExport();
    if (m_window) {
        // deleteLater keeps the window alive until the event loop runs again, so it must stop
        // sending its events to an object that is going away.
        m_window->removeEventFilter(this);
        m_window->deleteLater();
    }
}

KRToolWindow::Factory KRExportController::toolWindowFactory(KRToolWindow::Factory fallback)
{
    // The fallback is captured by copy and may be empty, in which case an unknown kind yields a
    // null pointer. Of the exporters made here, only the Day One one reads the arguments.
    return [fallback](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind == KRToolWindows::MarkdownExport)
            return std::make_unique<KRMarkdownExportController>();
        if (kind == KRToolWindows::WordPressExport)
            return std::make_unique<KRWordPressExportController>();
        if (kind == KRToolWindows::BarExport)
            return std::make_unique<KRBarExportController>();
        if (kind == KRToolWindows::DayOneExport)
            return std::make_unique<KRDayOneExportController>(
                KRAccount(arguments.value(KRToolWindows::KeyAccount).toString()));
        return fallback ? fallback(kind, arguments) : nullptr;
    };
}

// MARK: - Window

QWidget* KRExportController::window()
{
    if (!m_window) {
        m_window = new QWidget;
        m_ui = std::make_unique<Ui::Export>();
        m_ui->setupUi(m_window);
        // Closing the export window, which also happens at the end of every export, must not count
        // as closing the application's last window.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        // Installed before the caller gets the window, so that its first Show event is seen and
        // can start the export.
        m_window->installEventFilter(this);
        connect(m_ui->cancelButton, &QPushButton::clicked, this, &KRExportController::cancel);
        // windowTitle is virtual. Setting the title here rather than in the constructor lets an
        // exporter's own title be used.
        setupWindow();
        updateWindow();
    }
    return m_window;
}

bool KRExportController::eventFilter(QObject* watched, QEvent* event)
{
    // A window is shown again after being hidden, and an export may have been started without it;
    // m_started keeps either case from starting a second run. The event itself is passed on, not
    // consumed.
    if (watched == m_window && event->type() == QEvent::Show && !m_started)
        windowDidLoad();
    return QObject::eventFilter(watched, event);
}

void KRExportController::windowDidLoad()
{
    setupWindow();
    m_progressMaximum = 0;
    updateWindow();
    startExport();
}

QString KRExportController::windowTitle() const
{
    const QString destination = m_destinationName;
    return destination.isEmpty() ? QStringLiteral("Export") : QStringLiteral("Export for %1").arg(destination);
}

void KRExportController::setupWindow()
{
    if (m_window)
        m_window->setWindowTitle(windowTitle());
}

void KRExportController::updateWindow()
{
    // The form exists only once window() has been called. An export without a window still keeps
    // its status and progress in the fields, and window() applies them when it builds the form.
    if (!m_ui)
        return;
    if (!m_status.isEmpty())
        m_ui->statusField->setText(m_status);
    // A range of 0 to 0 makes QProgressBar show a busy indicator, which is why the value is set
    // only for a positive maximum.
    m_ui->progressBar->setRange(0, m_progressMaximum);
    if (m_progressMaximum > 0)
        m_ui->progressBar->setValue(m_progressValue);
}

void KRExportController::closeWindow()
{
    if (m_window)
        m_window->close();
}

void KRExportController::whenFinished(std::function<void()> completion)
{
    if (!completion)
        return;
    // m_running is true from construction, not from startExport. A completion handed over before
    // the start is therefore kept, while one handed over after the end runs at once, inside this
    // call.
    if (!m_running) {
        completion();
        return;
    }
    m_whenFinished.push_back(std::move(completion));
}

void KRExportController::updateExportProgress(double progress)
{
    if (m_progressHandler)
        m_progressHandler(qBound(0.0, progress, 1.0));
}

void KRExportController::updateExportStatus(const QString& status)
{
    // Stored before anyone is told, so a slot or handler that asks for statusText() gets the new
    // text.
    m_status = status;
    updateWindow();
    emit statusChanged(status);
    if (m_statusHandler)
        m_statusHandler(status);
}

// MARK: - The chain of steps

void KRExportController::startExport()
{
    // Calling this again, even after the export has ended, does nothing: an exporter runs once.
    if (m_started)
        return;
    m_started = true;
    // Going through failExport, rather than just returning, makes sure the window closes and those
    // waiting in whenFinished are called.
    if (m_parentFolder.isEmpty())
        return failExport(m_folderProblem);
    downloadUploads(0);
}

void KRExportController::cancel()
{
    // This only asks for the stop. The folders are removed and the export ended when the next step
    // notices the flag and calls stepCancelled.
    cancelExport();
    if (m_ui)
        m_ui->cancelButton->setEnabled(false);
}

void KRExportController::cancelExport()
{
    // Set before the task is cancelled, so that the answer of the interrupted request already
    // finds the flag and is taken as a cancellation, not as a failed listing.
    m_cancelled = true;
    // A long fetch ends now rather than when its file is complete.
    if (m_task)
        m_task->cancel();
}

QString KRExportController::hostnameOfBlog(const QString& destinationName, const QString& defaultSite)
{
    // A hosted blog never switched to another destination is the account's own site.
    const QString name = destinationName.isEmpty() ? defaultSite : destinationName;
    if (name.isEmpty())
        return {};
    QString host = QUrl(name).host();
    if (host.isEmpty())
        host = QUrl(QStringLiteral("https://") + name).host();
    if (host.isEmpty())
        host = name;
    return host.toLower();
}

QVariantMap KRExportController::sourceQuery(int offset) const
{
    return {{QStringLiteral("q"), QStringLiteral("source")},
            {QStringLiteral("mp-destination"), m_destinationUID},
            {QStringLiteral("limit"), kPageSize},
            {QStringLiteral("offset"), offset}};
}

QVariantList KRExportController::pageItems(const HttpResponse& response, QString* failure)
{
    if (response.error) {
        *failure = qb_networkMessageWithResponse(response);
        return {};
    }
    // Anything but an object with a list of items is not a page: reading it as
    // an empty last page would end the export early and keep a partial copy.
    const QVariant items = response.parsed.toMap().value(QStringLiteral("items"));
    // A missing "items" key gives an invalid variant and is refused here, while an empty list
    // passes and is what ends a listing.
    if (response.parsed.typeId() != QMetaType::QVariantMap || items.typeId() != QMetaType::QVariantList) {
        *failure = kUnreadableAnswer;
        return {};
    }
    return items.toList();
}

void KRExportController::pause(std::function<void()> next)
{
    Clock::current().schedule(kPauseMs, this, std::move(next));
}

void KRExportController::requestPage(const QString& path, const QVariantMap& query, int offset, PageHandler arrived)
{
    // The HTTP callback may run on another thread, so it does nothing but hand the response to the
    // main thread, where pageArrived uses the exporter's fields. The handler is a member pointer,
    // which lets uploads and posts share this path.
    QPointer<KRExportController> self(this);
    KRClient client = KRClient::withPath(path);
    if (!m_username.isEmpty())
        client = client.forAccount(m_username);
    m_task = client.getWithQueryArguments(query, [self, offset, arrived](const HttpResponse& response) {
        Dispatch::main(self,
                       [self, offset, arrived, response] { self->pageArrived(offset, response, arrived); });
    });
}

void KRExportController::pageArrived(int offset, const HttpResponse& response, PageHandler arrived)
{
    m_task.reset();
    // Checked before the response is looked at: a request stopped by cancelExport may carry an
    // error, and reading it first would show an "Export failed" message to a user who pressed
    // Cancel.
    if (isCancelled()) {
        stepCancelled();
        return;
    }
    QString failure;
    const QVariantList items = pageItems(response, &failure);
    if (!failure.isEmpty()) {
        failExport(failure);
        return;
    }
    (this->*arrived)(offset, items);
}

void KRExportController::downloadUploads(int offset)
{
    requestPage(QStringLiteral("/micropub/media"), sourceQuery(offset), offset, &KRExportController::uploadsPageArrived);
}

void KRExportController::uploadsPageArrived(int offset, const QVariantList& items)
{
    std::vector<KRUpload> uploads;
    for (const QVariant& item : items) {
        if (item.typeId() == QMetaType::QVariantMap)
            uploads.push_back(KRExportFormat::uploadFromItem(item.toMap()));
    }
    // Counts the raw items, not the uploads made from them, so a page whose entries are all of the
    // wrong type does not end the listing early. Only an empty page does: with 250 uploads the
    // offsets asked for are 0, 200 and 400, and the last comes back empty.
    const bool hadItems = !items.isEmpty();
    pause([this, offset, hadItems, uploads = std::move(uploads)] {
        // Cancel may have been pressed during the pause, when there was no task to stop.
        if (isCancelled()) {
            stepCancelled();
            return;
        }
        if (hadItems) {
            updateExportStatus(offset == 0 ? QStringLiteral("Downloading uploaded files...")
                                           : QStringLiteral("Downloading uploaded files (%1)...").arg(offset));
            m_queuedUploads.insert(m_queuedUploads.end(), uploads.begin(), uploads.end());
            downloadUploads(offset + kPageSize);
            return;
        }
        m_totalUploads = qint64(m_queuedUploads.size());
        // The bar runs from 0 to the number of uploads less one, matching the count of finished
        // files while the last one is fetched: 5 uploads give a maximum of 4. With 0 or 1 upload
        // the maximum is 1, since 0 would turn the bar into a busy indicator.
        m_progressMaximum = int(qMax<qint64>(m_totalUploads, 2) - 1);
        m_progressValue = 0;
        updateWindow();
        updateExportProgress(0.5);
        downloadNextUpload();
    });
}

void KRExportController::downloadNextUpload()
{
    if (isCancelled()) {
        stepCancelled();
        return;
    }
    // The drained queue is the link from uploads to posts; a blog without uploads gets here
    // straight away.
    if (m_queuedUploads.empty()) {
        downloadPosts(0);
        return;
    }
    const KRUpload upload = m_queuedUploads.front();
    updateExportStatus(QStringLiteral("Downloading %1...").arg(QUrl(upload.url()).fileName()));
    // The current upload stays in the queue until uploadDidFinish removes it, so it does not count
    // as done. With 5 uploads and 3 still queued, 2 are done and the progress is 2 / 5 * 0.5 =
    // 0.2; fetching fills the first half of the scale.
    const qint64 done = m_totalUploads - qint64(m_queuedUploads.size());
    m_progressValue = int(done);
    updateWindow();
    if (m_totalUploads > 0)
        updateExportProgress(double(done) / double(m_totalUploads) * 0.5);
    QPointer<KRExportController> self(this);
    downloadURL(upload.url(), upload, [self] {
        // Always through the event loop: an exporter that completes at once must
        // not recurse through every upload.
        Dispatch::main(self, [self] { self->uploadDidFinish(); });
    });
}

void KRExportController::uploadDidFinish()
{
    if (!m_queuedUploads.empty())
        m_queuedUploads.pop_front();
    downloadNextUpload();
}

void KRExportController::downloadURL(const QString& url, const KRUpload& upload, std::function<void()> completion)
{
    fetchUpload(url, upload, std::move(completion));
}

void KRExportController::fetchUpload(const QString& url, const KRUpload& upload, std::function<void()> completion)
{
    // The store picks the place, relative to the export folder, before anything is fetched. An
    // empty answer skips the file, and the completion is called without the usual pause because no
    // request was made.
    const QString relative = m_uploads.reservePath(upload, m_timeZone);
    if (relative.isEmpty()) {
        // Only http and https are fetched; anything else is skipped as failed.
        qCInfo(lcExport) << "Not fetching the upload" << url;
        completion();
        return;
    }
    const QString path = QDir(m_exportFolder).filePath(relative);
    QPointer<KRExportController> self(this);
    // The folder is made on the worker, and the request starts only in the follow-up on the main
    // thread, so the directory step comes before the download that writes into it.
    runOnWorker([path] { QDir().mkpath(QFileInfo(path).absolutePath()); },
                [this, self, url, relative, path, completion] {
                    HttpRequest request(QStringLiteral("GET"), url);
                    request.setDownloadPath(path);
                    request.setMaximumBodySize(kMaximumUploadBytes);
                    m_task = HttpClient::shared().execute(
                        request, [self, url, relative, completion](const HttpResponse& response) {
                            // Only the outcome is carried to the main thread. A failed fetch is
                            // noted in the store and the chain goes on with the next upload;
                            // unlike a failed listing, it does not fail the export.
                            const bool fetched = response.succeeded();
                            Dispatch::main(self, [self, url, relative, fetched, completion] {
                                self->m_task.reset();
                                self->m_uploads.finish(url, relative, fetched);
                                self->pause(completion);
                            });
                        });
                });
}

void KRExportController::downloadPosts(int offset)
{
    QVariantMap query = sourceQuery(offset);
    query.insert(QStringLiteral("mp-channel"), QStringLiteral("default"));
    requestPage(QStringLiteral("/micropub"), query, offset, &KRExportController::postsPageArrived);
}

void KRExportController::postsPageArrived(int offset, const QVariantList& items)
{
    // The posts read so far, not the offset asked for: a 6-post blog never reads 200.
    m_postsRead += items.size();
    // The first page shows no count. If a second page brings 50 posts after a first one of 200,
    // the text says 250.
    updateExportStatus(offset == 0 ? QStringLiteral("Downloading posts...")
                                   : QStringLiteral("Downloading posts (%1)...").arg(m_postsRead));
    // The listing gives no total for posts, so the bar goes back to the busy indicator.
    m_progressMaximum = 0;
    updateWindow();
    updateExportProgress(0.75);

    QList<KRPost> posts;
    for (const QVariant& item : items) {
        if (item.typeId() == QMetaType::QVariantMap)
            posts << KRExportFormat::postFromSourceItem(item.toMap());
    }
    const bool hadPosts = !items.isEmpty();
    runOnWorker(
        [this, posts] {
            // A cancellation only leaves the loop. The follow-up still runs, and postsPageWritten
            // leads to stepCancelled after its pause. The call with one argument goes to the
            // exporter's own writePost when it has one.
            for (const KRPost& post : posts) {
                if (isCancelled())
                    break;
                writePost(post);
            }
        },
        [this, hadPosts, offset] { postsPageWritten(hadPosts, offset); });
}

void KRExportController::postsPageWritten(bool hadPosts, int offset)
{
    // Looked at before the cancellation, so an export that was cancelled after a write had failed
    // ends as failed, with the reason shown.
    const QString failure = takeWriteFailure();
    if (!failure.isEmpty()) {
        failExport(failure);
        return;
    }
    pause([this, hadPosts, offset] {
        if (hadPosts) {
            if (isCancelled())
                stepCancelled();
            else
                downloadPosts(offset + kPageSize);
            return;
        }
        // The last page has been read: a cancellation no longer stops the finishing.
        const bool completesItself = finishExportCompletesAsynchronously();
        // The exporter was asked beforehand whether it ends the export itself, because this call
        // may already do so. If it fails the export on the spot, the completeExport below cannot
        // turn that into a success: endExport keeps the first result.
        finishExport();
        if (!completesItself)
            completeExport();
    });
}

QString KRExportController::writePost(const KRPost& post)
{
    return writePost(post, true);
}

QString KRExportController::writePost(const KRPost& post, bool includeFrontmatter)
{
    const QString folder =
        QDir(m_exportFolder).filePath(KRExportFormat::yearMonthFolder(post.postedAt, m_timeZone));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(KRExportFormat::postFileName(post));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a full disk or an
    // interrupted write leaves no half-written post under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(KRExportFormat::markdownFile(post, includeFrontmatter).toUtf8()) < 0 ||
        !file.commit()) {
        reportWriteFailure(QStringLiteral("Could not write %1 (%2).").arg(QFileInfo(path).fileName(), file.errorString()));
        return {};
    }
    return path;
}

void KRExportController::reportWriteFailure(const QString& reason)
{
    // The worker writes this field and the main thread takes it, hence the lock. Only the first
    // reason is kept; later posts on the same page often fail for the same cause and would hide
    // it.
    std::lock_guard guard(m_failureMutex);
    if (m_writeFailure.isEmpty())
        m_writeFailure = reason;
}

QString KRExportController::takeWriteFailure()
{
    // Taking the reason also clears it, so it is acted on once.
    std::lock_guard guard(m_failureMutex);
    return std::exchange(m_writeFailure, QString());
}

void KRExportController::runOnWorker(std::function<void()> work, std::function<void()> then)
{
    // The job does not look at the pointer before running `work`; the destructor's wait on the
    // pool is what keeps the base object's fields in place meanwhile. `then` is posted after
    // `work` has returned, so it can read what `work` left behind.
    QPointer<KRExportController> self(this);
    m_workerQueue.start(&m_worker, [self, work = std::move(work), then = std::move(then)] {
        work();
        if (then) {
            Dispatch::main(self, then);
        }
    });
}

// MARK: - Ends

void KRExportController::stepCancelled()
{
    // A step that arrives after the export has ended must not clean up and close a second time.
    if (!m_ended)
        finishCancel();
}

void KRExportController::finishCancel()
{
    // Ending comes last here, as in finishFailure: those waiting are told once the window is
    // closed. The deletion has only been queued by then and may still be going on.
    cleanupExport();
    closeWindow();
    endExport(false);
}

void KRExportController::failExport(const QString& reason)
{
    if (m_ended)
        return;
    const QString message = QStringLiteral("Export failed: ") + reason;
    qCWarning(lcExport) << message;
    updateExportStatus(message);
    finishFailure(message);
}

void KRExportController::finishFailure(const QString& message)
{
    // Without a window nobody is at hand to answer an alert; such a caller learns the reason from
    // the status handler or statusChanged.
    if (hasWindow())
        kr_showOneButtonAlert(QString(), message);
    cleanupExport();
    closeWindow();
    endExport(false);
}

void KRExportController::completeExport()
{
    // The temporary folder is not touched here. An exporter that wants it gone calls cleanupExport
    // first, as saveExport does.
    updateExportProgress(1.0);
    closeWindow();
    endExport(true);
}

void KRExportController::endExport(bool succeeded)
{
    if (m_ended)
        return;
    // All three fields are set before the signal, so a slot that asks isRunning() or succeeded()
    // gets the final answer.
    m_ended = true;
    m_running = false;
    m_succeeded = succeeded;
    emit exportEnded(succeeded);
    // The list is moved out before it is walked. A completion that calls whenFinished again is run
    // immediately, because m_running is already false, and does not change the list during the
    // loop.
    const auto waiting = std::exchange(m_whenFinished, {});
    for (const auto& completion : waiting)
        completion();
}

void KRExportController::cleanupExport()
{
    // The path is copied and the exporter itself is not captured, so the deletion can go on after
    // the exporter is gone; the destructor relies on this.
    const QString parent = m_parentFolder;
    // Deleting a large export takes a while: never on the main thread.
    Dispatch::background([parent] {
        // The settings forget the folder when it was deleted or no longer exists. If the deletion
        // failed, the entry stays.
        if (removeTemporaryFolder(parent) || !QFileInfo::exists(parent))
            Dispatch::main([parent] { KRSettings::removeTemporaryFolder(parent); });
    });
}

bool KRExportController::removeTemporaryFolder(const QString& parentFolder)
{
    // Only the folder made for an export: a "Quillby-" child of the temporary
    // folder, reached without links.
    if (!KRSettings::isDeletableTemporaryFolder(parentFolder)) {
        // Only the link case is logged; other refused paths just return false.
        if (QFileInfo(parentFolder).isSymLink())
            qCWarning(lcExport) << "Not deleting the link" << parentFolder;
        return false;
    }
    QString error;
    // By descriptors: a tree deeper than the path limit goes too.
    if (FolderTree::remove(parentFolder, &error))
        return true;
    qCWarning(lcExport) << error;
    return false;
}

// MARK: - Saving

void KRExportController::promptSave(const QString& proposedName, std::function<void(const QString& path)> completion)
{
    SavePanel::current().run({proposedName, QString()}, std::move(completion));
}

void KRExportController::saveExport(const QString& source, const QString& proposedName)
{
    QPointer<KRExportController> self(this);
    promptSave(proposedName, [self, source](const QString& path) {
        if (!self)
            return;
        // Runs after the copy, never beside it: the source may lie in the temporary folder that
        // cleanupExport deletes. The exporter is checked again because it may have gone while the
        // copy ran.
        auto done = [self] {
            if (!self)
                return;
            self->cleanupExport();
            self->completeExport();
        };
        // An empty path means no place was chosen. The copy is skipped, and the export still ends
        // as succeeded.
        if (path.isEmpty())
            done();
        else
            self->copyItemAtPath(source, path, done);
    });
}

void KRExportController::copyItemAtPath(const QString& source, const QString& destination,
                                        std::function<void()> completion)
{
    // isDir follows links, so a link to a folder is refused here as well, although copyItem itself
    // would replace such a link. The completion is still called, or the export would never end.
    if (QFileInfo(destination).isDir()) {
        kr_showOneButtonAlert(QStringLiteral("Error Saving Export"),
                              QStringLiteral("Cannot replace a folder. Please save the export with a new name."),
                              QStringLiteral("OK"));
        if (completion)
            completion();
        return;
    }
    // Shared between the two closures: the worker fills it and the follow-up reads it afterwards,
    // so no lock is needed. An empty string means the copy succeeded.
    auto result = std::make_shared<QString>();
    runOnWorker([source, destination, result] { copyItem(source, destination, result.get()); },
                [result, completion] {
                    // A save that did not happen is said, never passed over.
                    if (!result->isEmpty())
                        kr_showOneButtonAlert(QStringLiteral("Error Saving Export"), *result, QStringLiteral("OK"));
                    if (completion)
                        completion();
                });
}

bool KRExportController::copyItem(const QString& source, const QString& destination, QString* error)
{
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    const QFileInfo from(source);
    const QFileInfo to(destination);
    if (to.isDir() && !to.isSymLink())
        return fail(QStringLiteral("Cannot replace a folder. Please save the export with a new name."));
    // The staging name is the destination with a unique ending, such as "Blog.zip.quillby-" and a
    // UUID. Being in the same directory, it can be renamed into place without copying the data
    // again.
    const QString staging = destination + QStringLiteral(".quillby-") + Uuid::newString();
    if (from.isDir()) {
        // The copy is made beside the destination and put in place at the end.
        QDir().mkpath(staging);
        // Hidden entries are included and links left out. Folders come up as entries of their own,
        // so empty ones are copied too.
        QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // The path below the source is rebuilt below the staging folder: "2024/05/a.md" in the
            // source becomes "2024/05/a.md" in staging.
            const QString target = QDir(staging).filePath(QDir(source).relativeFilePath(it.filePath()));
            const bool ok = it.fileInfo().isDir() ? QDir().mkpath(target) : QFile::copy(it.filePath(), target);
            // One entry that cannot be copied gives up the whole save. What is already at the
            // destination has not been touched yet.
            if (!ok) {
                FolderTree::remove(staging);
                return fail(QStringLiteral("The export could not be saved to %1.").arg(destination));
            }
        }
    } else if (!QFile::copy(source, staging)) {
        QFile::remove(staging);
        return fail(QStringLiteral("The export could not be saved to %1.").arg(destination));
    }
    bool placed = false;
    if (from.isDir()) {
        // QFile::rename refuses a destination that exists, so an older file or link has to go
        // first. The link test is separate because exists() is false for a link whose target is
        // missing.
        if (to.exists() || to.isSymLink())
            QFile::remove(destination);
        placed = QFile::rename(staging, destination);
    } else {
        // A file takes the place of an older one in one step.
        placed = std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(destination).constData()) == 0;
    }
    if (!placed) {
        // Removes the staged copy, whether file or folder, so a failed save leaves no stray item
        // beside the destination.
        FolderTree::remove(staging);
        return fail(QStringLiteral("The export could not be saved to %1.").arg(destination));
    }
    return true;
}
