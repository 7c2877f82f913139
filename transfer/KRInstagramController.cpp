/*
 * Shows the photos of an Instagram or Glass export in a grid window and publishes the selected
 * ones one after another. The constructors read the entries, window() makes a cell for each, and
 * import() queues the selected indexes. importNextPhoto then takes an entry off the queue, and
 * importMedia decodes, uploads and publishes its media in turn before asking for the next entry.
 * m_run, m_isStopping and m_isBusy keep late answers of a stopped run from driving a newer one.
 * m_uploaded and m_published outlast a run, so a repeated import skips finished work.
 */
#include "transfer/KRInstagramController.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "manage/KRPhotoCell.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "shell/helpers/ImageExtensions.h"
#include "transfer/QBGlassController.h"

namespace {

constexpr int kColumns = 4;
constexpr int kCellSide = 120;
constexpr int kThumbnailSide = 240;
constexpr qreal kMaximumSide = 1200;

QString mediaKey(int entry, int media)
{
    // Names a photo by its two indexes, "3/0" for the first media of the fourth entry, so a key
    // means the same photo only while m_photos keeps its order.
    return QStringLiteral("%1/%2").arg(entry).arg(media);
}

// The bytes of an export's JSON file, within the bound; empty when it is not a
// regular file or is larger.
QByteArray readJSONFile(const QString& path)
{
    const QFileInfo info(path);
    QFile file(path);
    if (info.isSymLink() || !info.isFile() || info.size() > KRInstagramController::kMaximumJSONBytes ||
        !file.open(QIODevice::ReadOnly))
        return {};
    // The read is bounded as well as the size check, so a file that grows in between still yields
    // no more than the limit.
    return file.read(KRInstagramController::kMaximumJSONBytes);
}

} // namespace

// MARK: - Entries

KRInstagramController::KRInstagramController(const QString& path, QObject* parent)
    : QObject(parent), m_path(path), m_road(std::make_unique<KRPublishingRoad>(this, nullptr))
{
    // The file lies in <root>/your_instagram_activity/media/.
    QDir root = QFileInfo(path).dir();
    // The first step leaves media and the second your_instagram_activity. What remains is the root
    // that filePath resolves each uri against.
    root.cdUp();
    root.cdUp();
    m_folder = root.absolutePath();
    const QString threads = QDir(m_folder).filePath(QStringLiteral("your_instagram_activity/threads/threads_and_replies.json"));
    m_photos = readInstagramEntries(path, threads);
}

// The unnamed tag only selects this overload, as both constructors take a path. Here the uris are
// plain file names, so the folder itself is the root.
KRInstagramController::KRInstagramController(GlassFolder, const QString& folder, QObject* parent)
    : QObject(parent), m_path(folder), m_folder(folder), m_road(std::make_unique<KRPublishingRoad>(this, nullptr))
{
    m_photos = readGlassEntries(folder);
}

KRInstagramController::~KRInstagramController()
{
    // Set before the window goes, so that the import steps which test this flag start nothing
    // more. The filter is removed before the deletion to keep events of the dying window out of
    // eventFilter; the cells are its children and go with it.
    m_isStopping = true;
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window;
    }
}

KRToolWindow::Factory KRInstagramController::toolWindowFactory(KRToolWindow::Factory fallback)
{
    // The fallback is captured by value because the returned function outlives this call. It
    // receives each kind not handled here, and without one such a kind gives nullptr.
    return [fallback](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        const QString path = arguments.value(KRToolWindows::KeyPath).toString();
        if (kind == KRToolWindows::InstagramImport)
            return std::make_unique<KRInstagramController>(path);
        if (kind == KRToolWindows::GlassImport)
            return std::make_unique<QBGlassController>(path);
        return fallback ? fallback(kind, arguments) : nullptr;
    };
}

KRInstagramController::Entry KRInstagramController::entryFromVariant(const QVariant& value)
{
    Entry entry;
    // A missing or mistyped "media" reads as an empty list, so the result is an empty entry and
    // not an error. Items that are not maps are left out, and media indexes count only the ones
    // kept.
    for (const QVariant& item : value.toMap().value(QStringLiteral("media")).toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = item.toMap();
        Media media;
        media.uri = map.value(QStringLiteral("uri")).toString();
        media.title = map.value(QStringLiteral("title")).toString();
        const QVariant stamp = map.value(QStringLiteral("creation_timestamp"));
        bool ok = false;
        // The value is tested as a double before the cast, since converting one that does not fit
        // a qint64 is undefined. A fraction is dropped: 1700000000.7 becomes 1700000000. Without a
        // usable number the timestamp stays unset.
        const double seconds = stamp.toDouble(&ok);
        // A time the archive gives as a number out of any calendar's range is no time.
        if (stamp.isValid() && !stamp.isNull() && ok && std::isfinite(seconds) && std::fabs(seconds) < 1e15)
            media.timestamp = qint64(seconds);
        entry << media;
    }
    return entry;
}

// isList tells an empty list from unreadable data, as both return no entries: "[]" sets it to
// true, while "{}" or broken JSON leaves it false. readInstagramEntries depends on that
// difference.
QList<KRInstagramController::Entry> KRInstagramController::postsEntries(const QByteArray& data, bool* isList)
{
    QList<Entry> entries;
    if (isList)
        *isList = false;
    if (data.size() > kMaximumJSONBytes)
        return entries;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    // Anything but a list is not a list of entries.
    if (!document.isArray())
        return entries;
    if (isList)
        *isList = true;
    for (const QJsonValue& value : document.array()) {
        // An object without media still adds an empty entry here. It takes a cell in the grid, and
        // loadThumbnail and importMedia pass over it.
        if (value.isObject())
            entries << entryFromVariant(value.toObject().toVariantMap());
    }
    return entries;
}

QList<KRInstagramController::Entry> KRInstagramController::threadsEntries(const QByteArray& data)
{
    QList<Entry> entries;
    if (data.size() > kMaximumJSONBytes)
        return entries;
    // No separate check for broken JSON is needed: a failed parse gives an empty object, its value
    // is undefined, and the array test below ends the method.
    const QJsonValue posts = QJsonDocument::fromJson(data).object().value(QStringLiteral("text_post_app_text_posts"));
    if (!posts.isArray())
        return entries;
    for (const QJsonValue& value : posts.toArray()) {
        if (!value.isObject())
            continue;
        const Entry entry = entryFromVariant(value.toObject().toVariantMap());
        // Text-only posts have nothing to import.
        if (!entry.isEmpty() && !entry.first().uri.isEmpty())
            entries << entry;
    }
    return entries;
}

// Entries are compared by the timestamp of their first media, earliest first; the times of further
// media play no part. This has to happen before the grid is built, because cells, selection and
// queue all refer to entries by index.
void KRInstagramController::sortEntries(QList<Entry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const std::optional<qint64> first = a.isEmpty() ? std::nullopt : a.first().timestamp;
        const std::optional<qint64> second = b.isEmpty() ? std::nullopt : b.first().timestamp;
        if (!first || !second)
            return false;
        return *first < *second;
    });
}

QList<KRInstagramController::Entry> KRInstagramController::readInstagramEntries(const QString& postsPath,
                                                                                const QString& threadsPath)
{
    bool isList = false;
    QList<Entry> entries = postsEntries(readJSONFile(postsPath), &isList);
    // An unreadable posts file lists nothing, the Threads posts neither.
    if (!isList)
        return entries;
    // The Threads file is optional. Its entries join the list before sorting, so both sources end
    // up mixed by time.
    if (QFileInfo::exists(threadsPath))
        entries << threadsEntries(readJSONFile(threadsPath));
    sortEntries(entries);
    return entries;
}

QList<KRInstagramController::Entry> KRInstagramController::readGlassEntries(const QString& folder)
{
    QList<Entry> entries;
    const QMimeDatabase types;
    // Only the folder's own files are listed, not those in subfolders. The System flag also lets
    // in special files and broken links, which the loop then drops.
    const QFileInfoList items = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& item : items) {
        if (item.isSymLink() || !item.isFile())
            continue;
        if (!types.mimeTypeForFile(item).name().startsWith(QLatin1String("image/")))
            continue;
        // Each image becomes an entry of one media, with its modification time standing in for a
        // creation time and no title to use as a caption.
        entries << Entry{Media{item.fileName(), item.lastModified().toSecsSinceEpoch(), QString()}};
    }
    return entries;
}

// Resolves a uri from the archive below root, or returns an empty string, which callers take as
// nothing to read. "media/posts/a.jpg" is joined part by part, while "/a.jpg", "media//a.jpg" and
// "../a.jpg" are refused, so that no ".." can climb above root.
QString KRInstagramController::filePath(const QString& root, const QString& uri)
{
    if (uri.isEmpty() || uri.startsWith(QLatin1Char('/')) || uri.contains(QChar(0)))
        return QString();
    QString path = root;
    for (const QString& part : uri.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
        path = QDir(path).filePath(part);
        // No part of the way may be a link.
        if (QFileInfo(path).isSymLink())
            return QString();
    }
    // A missing file or a folder also ends as an empty string, so a path that is returned named an
    // existing file at this moment.
    return QFileInfo(path).isFile() ? path : QString();
}

bool KRInstagramController::isVideoPath(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("mov") || extension == QLatin1String("m4v") || extension == QLatin1String("mp4");
}

QString KRInstagramController::caption(const QString& title)
{
    // Only one leading "@" is removed: "@@a" becomes "@a".
    return title.startsWith(QLatin1Char('@')) ? title.mid(1) : title;
}

QString KRInstagramController::imageElement(const QString& url, const QSizeF& size)
{
    const QSizeF fitted = KRPublishingRoad::fittedSize(size, kMaximumSide);
    // The three values go in through a single arg call. With chained calls, a "%2F" inside the
    // address would be taken for the place marker %2 and overwritten by the width.
    return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\">")
        .arg(KRPublishingRoad::escapedAttribute(url), QString::number(fitted.width(), 'f', 0),
             QString::number(fitted.height(), 'f', 0));
}

// MARK: - Window

QWidget* KRInstagramController::window()
{
    // The window is built once, on the first request, and reused afterwards. Until then m_window
    // is null, which updateWindow and the destructor allow for.
    if (m_window)
        return m_window;
    m_window = new QWidget;
    // Closing this window does not count towards Qt's rule of quitting when the last window
    // closes.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    m_window->setWindowTitle(title());
    m_window->resize(560, 600);
    m_window->installEventFilter(this);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 14);
    auto* scroll = new QScrollArea(m_window);
    scroll->setWidgetResizable(true);
    auto* grid = new QWidget(scroll);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setSpacing(8);
    gridLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Cell i stands for entry i in m_cells and m_photos alike, and eventFilter and updateWindow
    // rely on that. With four columns, index 6 lands in row 1, column 2.
    for (int i = 0; i < m_photos.size(); ++i) {
        auto* cell = new KRPhotoCell(grid);
        cell->disableMenu();
        cell->setCornerRadius(4);
        cell->setFixedSize(kCellSide, kCellSide);
        cell->installEventFilter(this);
        gridLayout->addWidget(cell, i / kColumns, i % kColumns);
        m_cells << cell;
    }
    scroll->setWidget(grid);
    layout->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 0, 16, 0);
    auto* lines = new QVBoxLayout;
    m_hostnameField = new QLabel(m_window);
    m_hostnameField->setTextFormat(Qt::PlainText);
    m_summaryField = new QLabel(m_window);
    m_summaryField->setTextFormat(Qt::PlainText);
    m_progressBar = new QProgressBar(m_window);
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 1000);
    lines->addWidget(m_hostnameField);
    lines->addWidget(m_summaryField);
    lines->addWidget(m_progressBar);
    footer->addLayout(lines, 1);
    m_importButton = new QPushButton(QStringLiteral("Import"), m_window);
    footer->addWidget(m_importButton);
    layout->addLayout(footer);
    connect(m_importButton, &QPushButton::clicked, this, &KRInstagramController::import);
    // The road made in the constructor had no window to work with. It is replaced here, before the
    // button can start an import through it.
    m_road = std::make_unique<KRPublishingRoad>(this, m_window);
    setupWindow();
    return m_window;
}

void KRInstagramController::setupWindow()
{
    m_hostnameField->setText(KRPublishingRoad::hostnameLine());
    setupSummary();
}

void KRInstagramController::setupSummary()
{
    m_summary = m_photos.size() == 1
                    ? QStringLiteral("1 photo (%1 selected)").arg(m_selected.size())
                    : QStringLiteral("%1 photos (%2 selected)").arg(m_photos.size()).arg(m_selected.size());
    updateWindow();
}

bool KRInstagramController::canImport() const
{
    return !m_selected.isEmpty() && KRPublishingRoad::hasAnyBlog();
}

void KRInstagramController::updateWindow()
{
    // Emitted before the window test, so listeners hear of a change even when no window has been
    // built.
    emit stateChanged();
    if (!m_window)
        return;
    // The account or its blog may have changed since the window opened.
    m_hostnameField->setText(KRPublishingRoad::hostnameLine());
    m_summaryField->setText(m_summary);
    m_summaryField->setVisible(!m_isImporting);
    m_progressBar->setVisible(m_isImporting);
    // m_progress is a fraction and the bar counts to 1000, so 0.25 shows as 250.
    m_progressBar->setValue(int(m_progress * 1000));
    m_importButton->setText(m_isImporting ? QStringLiteral("Stop") : QStringLiteral("Import"));
    // During a run this is the Stop button, so it stays enabled even if the selection has been
    // emptied meanwhile.
    m_importButton->setEnabled(m_isImporting || canImport());
    for (int i = 0; i < m_cells.size(); ++i)
        m_cells.at(i)->setSelected(m_selected.contains(i));
}

void KRInstagramController::setSelected(const QSet<int>& selected)
{
    // Indexes outside the list are dropped here. The queue is filled from m_selected, and
    // importMedia uses its indexes without another check.
    m_selected.clear();
    for (const int index : selected) {
        if (index >= 0 && index < m_photos.size())
            m_selected.insert(index);
    }
    if (m_isImporting) {
        // The summary is hidden during a run; the counts follow the selection.
        const bool importing = m_isImporting;
        // setupSummary also redraws the window, and with the flag lowered it draws it as idle. The
        // flag is therefore restored and updateWindow called again, which brings back the progress
        // bar and the Stop button.
        m_isImporting = false;
        setupSummary();
        m_isImporting = importing;
        updateWindow();
    } else {
        setupSummary();
    }
}

void KRInstagramController::toggle(int index)
{
    QSet<int> selected = m_selected;
    // remove returns false when the index was not selected, and only then is it added.
    if (!selected.remove(index))
        selected.insert(index);
    setSelected(selected);
}

bool KRInstagramController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        updateWindow();
    // The window is watched too: find the cell by address, without taking every
    // watched object for a cell.
    const auto cell = std::find_if(m_cells.cbegin(), m_cells.cend(),
                                   [watched](const KRPhotoCell* c) { return static_cast<const QObject*>(c) == watched; });
    if (cell != m_cells.cend()) {
        // The position in m_cells is also the entry's index. A thumbnail is loaded when its cell
        // is painted without one, so photos that are never scrolled into view are not decoded for
        // the grid.
        const int index = int(cell - m_cells.cbegin());
        if (event->type() == QEvent::Paint && m_cells.at(index)->thumbnailImage().isNull())
            loadThumbnail(index);
        else if (event->type() == QEvent::MouseButtonPress &&
                 static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            toggle(index);
    }
    // The base method returns false, so the cell still gets the event and paints itself after the
    // thumbnail is set.
    return QObject::eventFilter(watched, event);
}

void KRInstagramController::loadThumbnail(int index)
{
    const Entry& entry = m_photos.at(index);
    if (entry.isEmpty())
        return;
    // The first media stands for the whole entry, even when it holds several.
    const QString path = filePath(m_folder, entry.first().uri);
    if (path.isEmpty())
        return;
    if (isVideoPath(path) || entry.first().uri.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive)) {
        m_cells.at(index)->setThumbnailImage(
            kr_imageWithSystemSymbolName(QStringLiteral("film"), QStringLiteral("Video")).pixmap(64, 64).toImage());
        return;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size is asked for before decoding, so that the reader can scale while it reads.
    // Expanding makes the shorter side 240: a photo of 4000 by 3000 is read as 320 by 240. As the
    // target is square, a photo turned by its orientation still covers the cell.
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(size.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatioByExpanding));
    const QImage image = reader.read();
    if (!image.isNull())
        m_cells.at(index)->setThumbnailImage(image);
}

// MARK: - Importing

void KRInstagramController::import()
{
    // The same button starts and stops, so a call during a run means Stop. That includes a halted
    // run, which still counts as importing.
    if (m_isImporting) {
        stopProgress();
        return;
    }
    if (!canImport())
        return;
    // A QSet has no order of its own; sorting the indexes publishes the photos in the order of the
    // grid.
    QList<int> selected(m_selected.begin(), m_selected.end());
    std::sort(selected.begin(), selected.end());
    m_queued.assign(selected.begin(), selected.end());
    m_batchTotal = int(m_queued.size());
    m_progress = 0;
    m_isImporting = true;
    m_isStopping = false;
    m_isHalted = false;
    // Steps still out carry the old number. m_isStopping has just been cleared, so this number
    // alone tells them that their run is over.
    ++m_run;
    updateWindow();
    // A photo of the stopped run may still be on its way: this run starts once
    // it has been published, so that it is never sent twice.
    if (m_isBusy) {
        // stepEnded sees this flag when the outstanding step is answered, and starts the queue
        // then.
        m_startWhenIdle = true;
        return;
    }
    importNextPhoto();
}

void KRInstagramController::stopProgress()
{
    // This does not cancel a step that is already out, so m_isBusy is left as it is. stepEnded
    // clears it when the answer arrives.
    m_isImporting = false;
    m_isStopping = true;
    m_isHalted = false;
    m_startWhenIdle = false;
    m_queued.clear();
    setupSummary();
}

void KRInstagramController::halt(const QString& title, const QString& message)
{
    // The run goes no further; Stop returns the window to idle.
    m_isHalted = true;
    // m_isImporting stays true, so the button still reads Stop and pressing it leads to
    // stopProgress. An empty title halts without an alert.
    m_isStopping = true;
    if (!title.isEmpty())
        Alerts::showOneButton(title, message, QStringLiteral("OK"), {}, m_window);
    updateWindow();
}

bool KRInstagramController::isCurrentRun(int run) const
{
    // Both tests are needed. After Stop the number is still the same and only the flag differs;
    // once run 2 has started the flag is clear again, and only the number turns away an answer
    // from run 1.
    return run == m_run && !m_isStopping;
}

// Called when a step has been answered or dropped. True means that the caller's run is still
// current and may go on; false means that the caller must do nothing more, as a waiting run may
// already have been started here.
bool KRInstagramController::stepEnded(int run)
{
    m_isBusy = false;
    if (isCurrentRun(run))
        return true;
    // The photo of a stopped run is done with: a run started meanwhile goes now.
    if (m_startWhenIdle && m_isImporting && !m_isStopping) {
        m_startWhenIdle = false;
        importNextPhoto();
    }
    return false;
}

void KRInstagramController::importNextPhoto()
{
    if (m_isStopping)
        return;
    // Worked out before the next entry is taken, so it counts finished entries only: with 4
    // selected and 3 left it is 0.25. The call that finds the queue empty gives 1.
    m_progress = m_batchTotal > 0 ? float(m_batchTotal - int(m_queued.size())) / float(m_batchTotal) : 1.0;
    if (m_queued.empty()) {
        m_isImporting = false;
        // Written directly instead of through setupSummary, so the message stays until the
        // selection changes or an import is stopped.
        m_summary = QStringLiteral("Import finished");
        updateWindow();
        return;
    }
    const int entry = m_queued.front();
    m_queued.pop_front();
    updateWindow();
    importMedia(entry, 0);
}

void KRInstagramController::importMedia(int entry, int media)
{
    if (m_isStopping)
        return;
    // Past the last media the entry is done. An empty entry arrives here at once with media 0.
    if (media >= m_photos.at(entry).size()) {
        importNextPhoto();
        return;
    }
    const QString key = mediaKey(entry, media);
    const Media item = m_photos.at(entry).at(media);
    const QString path = filePath(m_folder, item.uri);
    // Photos already published, files that cannot be resolved and videos are passed over without a
    // message.
    if (m_published.contains(key) || path.isEmpty() || isVideoPath(path)) {
        importMedia(entry, media + 1);
        return;
    }
    // The work below outlives this call, so it holds a guarded pointer instead of this, along with
    // copies of all it reads. The background part touches no member.
    QPointer<KRInstagramController> self(this);
    const int run = m_run;
    // From here until the photo's post is answered, one step of this run is out.
    m_isBusy = true;
    // Decode and encode off the main thread: photos are large.
    Dispatch::background([self, path, entry, media, key, item, run] {
        // The orientation is applied to the pixels and the photo is saved again as JPEG at quality
        // 80, whatever its format was. The size is taken from the turned image, so the width and
        // height in imageElement match what is shown.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        QByteArray jpeg;
        if (!image.isNull()) {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 80);
        }
        const QSizeF size = image.size();
        // Kept apart from the JPEG bytes because the two failures differ: a file that does not
        // decode is skipped, while an image that cannot be encoded halts the run.
        const bool loaded = !image.isNull();
        Dispatch::main(self, [self, entry, media, key, item, jpeg, size, loaded, run] {
            // Stopped while decoding: nothing was sent.
            if (!self->isCurrentRun(run)) {
                self->stepEnded(run);
                return;
            }
            if (!loaded) {
                // Not an image: passed over.
                self->m_isBusy = false;
                self->importMedia(entry, media + 1);
                return;
            }
            if (jpeg.isEmpty()) {
                self->m_isBusy = false;
                self->halt(QString(), QString());
                return;
            }
            // Shared by a fresh upload and by one left from an earlier run, so all it needs from
            // the caller is the address of the uploaded photo.
            auto publish = [self, entry, media, key, item, size, run](const QString& url) {
                QString text = caption(item.title);
                if (KRPublishingRoad::currentKind() == KRPublishingRoad::Kind::XMLRPC) {
                    // A weblog post shows the photo only through its text.
                    if (!text.isEmpty())
                        text += QStringLiteral("\n\n");
                    // For other kinds the text stays the bare caption, and the photo goes along
                    // only as the address handed to publish.
                    text += imageElement(url, size);
                }
                // The timestamp counts seconds since 1970 in UTC. Without one an invalid date is
                // passed on.
                const QDateTime date =
                    item.timestamp ? QDateTime::fromSecsSinceEpoch(*item.timestamp, Qt::UTC) : QDateTime();
                self->m_road->publish({QString(), text, date, url}, [self, entry, media, key, run](const KRPublishingRoad::Outcome& outcome) {
                    if (outcome.succeeded)
                        self->m_published.insert(key);
                    // The photo is noted as published before this test, so one that was answered
                    // after Stop is not sent again by the next run.
                    if (!self->stepEnded(run))
                        return;
                    if (!outcome.succeeded) {
                        self->halt(outcome.title, outcome.message);
                        return;
                    }
                    self->importMedia(entry, media + 1);
                });
            };
            // An address is left here when the upload succeeded but publishing did not. It is used
            // again, so the file is not uploaded twice.
            if (self->m_uploaded.contains(key)) {
                publish(self->m_uploaded.value(key));
                return;
            }
            self->m_road->upload({jpeg, QString(), QStringLiteral("image/jpeg"), true},
                                 [self, key, publish, run](const KRPublishingRoad::Outcome& outcome) {
                                     if (!outcome.succeeded) {
                                         // After Stop a failed upload ends quietly; only the
                                         // current run halts and shows the message.
                                         if (self->stepEnded(run))
                                             self->halt(outcome.title, outcome.message);
                                         return;
                                     }
                                     // Stored before publishing starts, so that a failure there
                                     // does not cost a second upload.
                                     self->m_uploaded.insert(key, outcome.url);
                                     // A photo whose upload was answered is published even after Stop.
                                     publish(outcome.url);
                                 });
        });
    });
}
