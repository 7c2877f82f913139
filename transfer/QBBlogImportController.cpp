/*
 * Reads a zipped blog archive on a background thread, then sends its uploads and posts to a blog
 * from the main thread. The static functions do the reading without touching a controller, so
 * startReading can run them on a worker and hand the result to readingEnded. A run is a chain of
 * callbacks over two queues: uploadNextFile calls itself until the files are gone, then
 * uploadNextPost does the same for the posts. Files go first because the posts' text is rewritten
 * with the addresses those uploads return. Stopping only sets m_isStopping, which the next link of
 * the chain acts on.
 */
#include "transfer/QBBlogImportController.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPushButton>

#include "platform/Alerts.h"
#include "platform/DateUtilities.h"
#include "platform/Dispatch.h"
#include "platform/HtmlTree.h"
#include "platform/HtmlTreeNode.h"
#include "platform/ZipReader.h"
#include "timeline/KRPostCell.h"
#include "timeline/KRPostListModel.h"
#include "transfer/KRBarExportController.h"
#include "ui_BlogImport.h"

Q_LOGGING_CATEGORY(lcBlogImport, "quillby.import")

namespace {

// Shown to the user as the summary line; kBadFeed also opens the longer message about a feed that
// is too large.
const QString kUncompressFailed = QStringLiteral("Could not uncompress the archive file.");
const QString kNoFeed = QStringLiteral("Could not find JSON Feed in archive file.");
const QString kBadFeed = QStringLiteral("Could not process JSON Feed.");
const QString kFinished = QStringLiteral("Import finished.");

// Zero takes the plural form: 0 gives "0 posts", 1 gives `one` unchanged, 12 gives "12 posts".
QString counted(qsizetype count, const QString& one, const QString& many)
{
    return count == 1 ? one : many.arg(count);
}

} // namespace

QBBlogImportController::QBBlogImportController(const QString& path, QObject* parent)
    : QObject(parent), m_path(path), m_road(std::make_unique<KRPublishingRoad>(this, nullptr))
{
}

QBBlogImportController::~QBBlogImportController()
{
    // Work still in flight holds the extraction folder; it goes once that work has ended.
    m_isStopping = true;
    m_folder.reset();
    // The filter is removed first, so that the window's destruction sends no more events through
    // eventFilter. m_window is a QPointer and is null if the window has already been destroyed
    // elsewhere, which avoids deleting it twice.
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window;
    }
}

KRToolWindow::Factory QBBlogImportController::toolWindowFactory(KRToolWindow::Factory fallback)
{
    // The fallback is captured by value, so factories can be chained and the result may outlive
    // this call. Without a fallback, an unknown kind gives null.
    return [fallback](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind == KRToolWindows::BlogImport)
            return std::make_unique<QBBlogImportController>(arguments.value(KRToolWindows::KeyPath).toString());
        return fallback ? fallback(kind, arguments) : nullptr;
    };
}

// MARK: - Reading the archive

QString QBBlogImportController::fileKey(const QString& path)
{
    const QFileInfo info(path);
    // Only the last folder counts: "/tmp/a/uploads/2024/photo.jpg" gives "2024/photo.jpg". The
    // extraction folder is a temporary place that no post mentions, so the full path would never
    // match.
    return QStringLiteral("%1/%2").arg(QFileInfo(info.path()).fileName(), info.fileName());
}

QStringList QBBlogImportController::gatherUploads(const QString& folder)
{
    QStringList files;
    // A std::function, because the lambda has to call itself by name for each sub-folder. Sorting
    // by name at every level keeps the order of uploads the same from one reading to the next.
    std::function<void(const QString&)> walk = [&](const QString& current) {
        const QFileInfoList entries =
            QDir(current).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        for (const QFileInfo& entry : entries) {
            // Only regular files: a link could lead anywhere.
            if (entry.isSymLink() || entry.fileName().startsWith(QLatin1Char('.')))
                continue;
            if (entry.isDir()) {
                // The two names are left out at every depth, not just at the top of the folder.
                walk(entry.filePath());
            } else if (entry.isFile() && entry.fileName() != QLatin1String("feed.json") &&
                       entry.fileName() != QLatin1String("index.html")) {
                files << entry.filePath();
            }
        }
    };
    walk(folder);
    return files;
}

QBBlogImportController::Archive QBBlogImportController::readArchive(const QString& archivePath, const QString& folder)
{
    Archive archive;
    ZipReader reader(archivePath);
    // Everything after this reads from the folder, so a failed extraction ends here; the reader's
    // own reason goes to the log and the user sees the general message.
    if (!reader.extractTo(folder)) {
        qCInfo(lcBlogImport) << "Not extracting" << archivePath << reader.errorString();
        archive.failure = kUncompressFailed;
        return archive;
    }
    const QFileInfo feedInfo(QDir(folder).filePath(QStringLiteral("feed.json")));
    QFile feed(feedInfo.filePath());
    if (feedInfo.isSymLink() || !feedInfo.isFile() || !feed.open(QIODevice::ReadOnly)) {
        archive.failure = kNoFeed;
        return archive;
    }
    // Read whole only within its bound: the posts it makes are kept as long as the window.
    if (feed.size() > kMaximumFeedBytes) {
        archive.failure = QStringLiteral("%1 It is larger than %2 MB.").arg(kBadFeed).arg(kMaximumFeedBytes / (1024 * 1024));
        return archive;
    }
    // Asks for one byte more than the limit, so that a file which grew after the size check above
    // is still refused by readFeed instead of being cut off and parsed.
    Archive read = readFeed(feed.read(kMaximumFeedBytes + 1));
    if (!read.failure.isEmpty())
        return read;
    // Gathered last, so an archive with a failure carries neither posts nor files.
    read.files = gatherUploads(folder);
    return read;
}

QBBlogImportController::Archive QBBlogImportController::readFeed(const QByteArray& data)
{
    Archive archive;
    // Checked here as well, since readFeed can be called with data that did not come through
    // readArchive. Exactly 64 MB still passes.
    if (data.size() > kMaximumFeedBytes) {
        archive.failure = QStringLiteral("%1 It is larger than %2 MB.").arg(kBadFeed).arg(kMaximumFeedBytes / (1024 * 1024));
        return archive;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        archive.failure = kBadFeed;
        return archive;
    }
    // Item by item: the whole feed is never copied into another form at once.
    const QJsonValue items = document.object().value(QStringLiteral("items"));
    // A feed with no "items" array is not a failure; it yields an empty list of posts.
    const QJsonArray list = items.isArray() ? items.toArray() : QJsonArray();
    for (const QJsonValue& value : list) {
        if (!value.isObject())
            continue;
        const QJsonObject item = value.toObject();
        KRPost post;
        // Plain text wins whenever the key is present, even if its value is empty; the HTML is
        // used only when there is no "content_text" at all.
        const QString textKey =
            item.contains(QStringLiteral("content_text")) ? QStringLiteral("content_text") : QStringLiteral("content_html");
        post.text = item.value(textKey).toString();
        post.title = item.value(QStringLiteral("title")).toString();
        post.postedAt = DateUtilities::dateFromRFC3339(item.value(QStringLiteral("date_published")).toString());
        // The program's own extension: what the blog had besides JSON Feed's members.
        const QJsonObject own = item.value(KRBarExportController::kExtension).toObject();
        post.isDraft = own.value(QStringLiteral("status")).toString() == QLatin1String("draft");
        for (const QJsonValue& category : own.value(QStringLiteral("categories")).toArray()) {
            if (category.isString() && !category.toString().isEmpty())
                post.categories << category.toString();
        }
        // A post lacking both text and date counts only as one without text, since it is never
        // sent and its date does not matter. It still joins the list, so it has a row in the
        // table, and runImport passes over it.
        if (post.text.isEmpty())
            ++archive.withoutText;
        else if (!post.postedAt.isValid())
            ++archive.withoutDate;
        archive.posts << post;
    }
    return archive;
}

QStringList QBBlogImportController::uploadedFilesInPost(const KRPost& post, const QStringList& files)
{
    QStringList found;
    for (const QString& file : files) {
        if (post.text.contains(fileKey(file)))
            found << file;
    }
    return found;
}

QString QBBlogImportController::rewrittenText(const QString& text, const QStringList& files,
                                              const QHash<QString, QString>& urls)
{
    // The tree serves only to find the image sources. Replacement happens in the original string,
    // so markup that has nothing to do with the images is not reformatted by the parser.
    const std::unique_ptr<HtmlTree> tree = HtmlTree::parse(text);
    if (!tree)
        return text;
    QStringList sources;
    for (const HtmlTreeNode& image : tree->body().elementsByTagName(QStringLiteral("img")))
        sources << image.attribute(QStringLiteral("src"));
    QString result = text;
    for (const QString& file : files) {
        const QString url = urls.value(file);
        // A file with no address yet, such as one whose upload failed, leaves its images as they
        // were.
        if (url.isEmpty())
            continue;
        const QString key = fileKey(file);
        for (const QString& source : std::as_const(sources)) {
            // With the key "2024/photo.jpg", a source "/uploads/2024/photo.jpg" is replaced as a
            // whole, not just the part that matches. A link around the image to the same path
            // changes with it. Empty sources are left out because there is nothing to replace.
            if (!source.isEmpty() && source.contains(key))
                result.replace(source, url);
        }
    }
    return result;
}

// MARK: - Window

QWidget* QBBlogImportController::window()
{
    if (!m_window) {
        m_window = new QWidget;
        m_ui = std::make_unique<Ui::BlogImport>();
        m_ui->setupUi(m_window);
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        m_window->setWindowTitle(QFileInfo(m_path).fileName());
        m_window->installEventFilter(this);
        // Replaces the road made in the constructor, which had no window to work with.
        m_road = std::make_unique<KRPublishingRoad>(this, m_window);
        m_model = new KRPostListModel(this);
        auto* cell = new KRPostCell(m_ui->tableView);
        cell->setSkipPhotos(true);
        m_ui->tableView->setItemDelegate(cell);
        m_ui->tableView->setModel(m_model);
        connect(m_ui->importButton, &QPushButton::clicked, this, &QBBlogImportController::runImport);
        setupWindow();
        // Comes last, because it updates the widgets and its result goes into m_model. It runs
        // once per controller: later calls return the same window without reading again.
        startReading();
    }
    return m_window;
}

QString QBBlogImportController::hostnameText() const
{
    return KRPublishingRoad::hostnameLine();
}

void QBBlogImportController::setupWindow()
{
    m_ui->hostnameField->setText(hostnameText());
    updateWindow();
}

void QBBlogImportController::updateWindow()
{
    // Emitted before the check for widgets, so listeners hear of changes even when there is no
    // window.
    emit stateChanged();
    if (!m_ui)
        return;
    const bool busy = m_isReading || m_isRunning;
    // The account or its blog may have changed since the window opened.
    m_ui->hostnameField->setText(hostnameText());
    m_ui->summaryField->setText(m_summary);
    m_ui->summaryField->setVisible(!busy);
    m_ui->progressBar->setVisible(busy);
    // A range of 0 to 0 makes QProgressBar show a moving busy indicator, which suits reading,
    // where no total is known. The lower limit of 1 keeps a run with nothing to send from turning
    // into that indicator.
    m_ui->progressBar->setRange(0, m_isReading ? 0 : std::max(1, m_progressMaximum));
    if (!m_isReading)
        m_ui->progressBar->setValue(m_progressValue);
    m_ui->importButton->setText(m_isRunning ? QStringLiteral("Stop") : QStringLiteral("Import"));
    // During a run the button is Stop and works until a stop has been asked for. Otherwise it is
    // Import, and needs both a finished reading and a blog to send to.
    m_ui->importButton->setEnabled(m_isRunning ? !m_isStopping : !m_isReading && KRPublishingRoad::hasAnyBlog());
}

void QBBlogImportController::startReading()
{
    m_isReading = true;
    m_folder = KRImportFolder::make();
    updateWindow();
    // The worker shares ownership of the folder, so closing the window during the reading, which
    // resets m_folder, does not remove the files under it.
    const std::shared_ptr<KRImportFolder> folder = m_folder;
    const QString path = m_path;
    QPointer<QBBlogImportController> self(this);
    Dispatch::background([self, folder, path] {
        // An extraction folder that could not be made is reported like an archive that could not
        // be unpacked.
        const Archive archive = folder->isValid() ? readArchive(path, folder->path())
                                                  : Archive{kUncompressFailed, {}, {}, 0, 0};
        Dispatch::main(self, [self, archive] { self->readingEnded(archive); });
    });
}

void QBBlogImportController::readingEnded(const Archive& archive)
{
    m_isReading = false;
    m_posts = archive.posts;
    m_files = archive.files;
    m_withoutText = archive.withoutText;
    m_withoutDate = archive.withoutDate;
    if (m_model) {
        QList<KRPostRef> rows;
        // The table gets its own copies in the same order. m_published and m_queuedPosts hold
        // indexes into m_posts, so that list must not be reordered or filtered once a run has
        // begun.
        for (const KRPost& post : std::as_const(m_posts))
            rows << std::make_shared<KRPost>(post);
        m_model->setPosts(rows);
    }
    if (archive.failure.isEmpty())
        setupSummary();
    else
        m_summary = archive.failure;
    updateWindow();
}

void QBBlogImportController::setupSummary()
{
    // Reads, for example, "12 posts (3 uploads); 1 without text is skipped, 2 without a date are
    // sent undated". The 12 includes the post that is skipped.
    m_summary = QStringLiteral("%1 (%2)").arg(counted(m_posts.size(), QStringLiteral("1 post"), QStringLiteral("%1 posts")),
                                              counted(m_files.size(), QStringLiteral("1 upload"),
                                                      QStringLiteral("%1 uploads")));
    QStringList notes;
    if (m_withoutText > 0)
        notes << counted(m_withoutText, QStringLiteral("1 without text is skipped"),
                         QStringLiteral("%1 without text are skipped"));
    if (m_withoutDate > 0)
        notes << counted(m_withoutDate, QStringLiteral("1 without a date is sent undated"),
                         QStringLiteral("%1 without a date are sent undated"));
    if (!notes.isEmpty())
        m_summary += QStringLiteral("; ") + notes.join(QStringLiteral(", "));
}

bool QBBlogImportController::eventFilter(QObject* watched, QEvent* event)
{
    // Coming back to the window is when the account may have been changed elsewhere, so the host
    // name and the button are refreshed here.
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        updateWindow();
    if (watched == m_window && event->type() == QEvent::Close) {
        // Ignoring the event and returning true keeps the window open while the question is shown.
        // m_closing skips the question for closeWithoutAsking, since m_isRunning stays true after
        // cancel until the request in flight has ended.
        if (m_isRunning && !m_closing) {
            event->ignore();
            QPointer<QBBlogImportController> self(this);
            Alerts::showTwoButton(
                QStringLiteral("The file %1 is currently being imported.").arg(QFileInfo(m_path).fileName()),
                QStringLiteral("To close this window, first stop the import."), QStringLiteral("Stop Import"),
                QStringLiteral("Cancel"),
                [self](int response) {
                    // The run may have ended, or the controller gone, before the answer comes.
                    // "Stop Import" only stops the run; the window stays open and has to be closed
                    // again.
                    if (self && response == Alerts::kFirstButton && self->m_isRunning)
                        self->cancel();
                },
                m_window);
            return true;
        }
        // Work still in flight keeps the folder until it has ended.
        m_folder.reset();
    }
    return QObject::eventFilter(watched, event);
}

bool QBBlogImportController::closeWithoutAsking()
{
    // Set before close(), whose event goes through eventFilter and would otherwise be refused
    // during a run.
    m_closing = true;
    if (m_isRunning)
        cancel();
    if (m_window)
        m_window->close();
    m_folder.reset();
    return true;
}

// MARK: - Running

void QBBlogImportController::runImport()
{
    if (m_isRunning) {
        cancel();
        return;
    }
    if (m_isReading || !KRPublishingRoad::hasAnyBlog())
        return;
    m_isRunning = true;
    m_isStopping = false;
    m_queuedFiles.clear();
    m_queuedPosts.clear();
    // Queues only what earlier runs did not finish. With three posts, where 0 is published and 2
    // has no text, only index 1 is queued. Files that failed to upload have no address and are
    // tried again.
    for (const QString& file : std::as_const(m_files)) {
        if (!m_filesToURLs.contains(file))
            m_queuedFiles.push_back(file);
    }
    for (int i = 0; i < m_posts.size(); ++i) {
        if (!m_published.contains(i) && !m_posts.at(i).text.isEmpty())
            m_queuedPosts.push_back(i);
    }
    // Covers this run alone, so the bar starts from zero again when an import is resumed.
    m_progressMaximum = int(m_queuedFiles.size() + m_queuedPosts.size());
    m_progressValue = 0;
    updateWindow();
    uploadNextFile();
}

void QBBlogImportController::cancel()
{
    if (!m_isRunning)
        return;
    // Nothing is aborted: the request in flight ends by itself and its result is still recorded.
    // The next uploadNextFile or uploadNextPost sees the flag and calls finishedImport.
    m_isStopping = true;
    updateWindow();
}

void QBBlogImportController::updateProgress()
{
    // Counts items taken from the queues, including the one now being sent. With 3 files and 5
    // posts the maximum is 8; once the first file is taken, 7 remain and the value is 1.
    m_progressValue = m_progressMaximum - int(m_queuedFiles.size() + m_queuedPosts.size());
    updateWindow();
}

void QBBlogImportController::uploadNextFile()
{
    // Tested before the empty queue, so a stop during the last file does not go on to the posts.
    if (m_isStopping) {
        finishedImport();
        return;
    }
    if (m_queuedFiles.empty()) {
        uploadNextPost();
        return;
    }
    const QString path = m_queuedFiles.front();
    m_queuedFiles.pop_front();
    updateProgress();

    QPointer<QBBlogImportController> self(this);
    const std::shared_ptr<KRImportFolder> folder = m_folder;
    // Looked at off the main thread, then sent from disk as it goes out; the
    // folder stays while the file is sent.
    Dispatch::background([self, folder, path] {
        const QFileInfo info(path);
        QFile file(path);
        const bool readable = !info.isSymLink() && info.isFile() && file.open(QIODevice::ReadOnly);
        // Goes by the file name's extension alone, so the contents are not read to find the type.
        const QString type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
        Dispatch::main(self, [self, folder, path, readable, type, name = info.fileName()] {
            // An unreadable file is reported and passed over; the rest of the run goes on.
            if (!readable) {
                self->showAlert(QStringLiteral("Error Uploading File"),
                                QStringLiteral("The file %1 could not be read.").arg(name));
                self->uploadNextFile();
                return;
            }
            // The data is left empty and the path given instead. The callback holds `folder` too,
            // although it never uses it, so the file still exists until the upload has ended.
            self->m_road->upload({QByteArray(), name, type, false, path}, [self, folder, path](const KRPublishingRoad::Outcome& outcome) {
                if (outcome.succeeded) {
                    self->m_filesToURLs.insert(path, outcome.url);
                } else if (outcome.title.isEmpty() || outcome.message == KRPublishingRoad::kSettingsMessage) {
                    // Declined, or no weblog settings: every further file would end the same.
                    if (!outcome.title.isEmpty())
                        self->showAlert(outcome.title, outcome.message);
                    self->cancel();
                } else {
                    // A failure of this one file: the user is told, and the next file is tried.
                    self->showAlert(outcome.title, outcome.message);
                }
                self->uploadNextFile();
            });
        });
    });
}

void QBBlogImportController::uploadNextPost()
{
    if (m_isStopping || m_queuedPosts.empty()) {
        finishedImport();
        return;
    }
    const int index = m_queuedPosts.front();
    m_queuedPosts.pop_front();
    const KRPost& post = m_posts.at(index);
    const QStringList files = uploadedFilesInPost(post, m_files);
    // Rewritten just before sending, when the uploads of this and earlier runs have filled
    // m_filesToURLs. m_posts keeps the original text, so a post that is tried again starts from
    // its old sources.
    const QString text = files.isEmpty() ? post.text : rewrittenText(post.text, files, m_filesToURLs);
    QPointer<QBBlogImportController> self(this);
    KRPublishingRoad::Post sent{post.title, text, post.postedAt, QString()};
    // A draft of the archive stays a draft on the blog (Micropub's "post-status").
    if (post.isDraft)
        sent.status = QStringLiteral("draft");
    sent.categories = post.categories;
    m_road->publish(sent, [self, index](const KRPublishingRoad::Outcome& outcome) {
        if (outcome.succeeded) {
            self->m_published.insert(index);
        } else {
            // Unlike a file, a post that fails ends the run. It is not added to m_published, so
            // the next Import begins with it again. An empty title means there is nothing to show.
            if (!outcome.title.isEmpty())
                self->showAlert(outcome.title, outcome.message);
            self->cancel();
        }
        self->uploadNextPost();
    });
    updateProgress();
}

void QBBlogImportController::finishedImport()
{
    // Remembered before the flag is cleared, because it decides the summary: a stopped run shows
    // the counts again, a completed one says it is finished.
    const bool stopped = m_isStopping;
    m_isRunning = false;
    m_isStopping = false;
    // Only the queues are dropped. m_filesToURLs and m_published stay, and from them the next run
    // works out what is left.
    m_queuedFiles.clear();
    m_queuedPosts.clear();
    if (stopped)
        setupSummary();
    else
        m_summary = kFinished;
    updateWindow();
}

void QBBlogImportController::showAlert(const QString& title, const QString& message)
{
    Alerts::showOneButton(title, message, QStringLiteral("OK"), {}, m_window);
}
