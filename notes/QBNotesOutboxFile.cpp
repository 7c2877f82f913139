/*
 * Turns one account's list of waiting notes into a sealed file and back. Saving goes from save()
 * on the caller's thread to a single writer thread, which builds JSON, seals it and writes it,
 * then reports to saved() on the main thread, where the waiters are released. Loading runs the
 * same format backwards through load() and decode(), which tell a wrong key apart from damaged
 * content. Numbered saves tie the two threads together: a job that is no longer the newest writes
 * nothing, and the number of the last finished one decides which waiters may run.
 */
#include "notes/QBNotesOutboxFile.h"

#include <mutex>
#include <optional>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>

#include "notes/QBNotesDatabase.h"
#include "platform/AppFolders.h"
#include "platform/Dispatch.h"
#include "platform/HandOverQueue.h"

Q_LOGGING_CATEGORY(lcNotesOutboxFile, "quillby.notes.outbox")

namespace {

const QByteArray kMagic = QByteArrayLiteral("QBOUTBOX1\n");
const QString kPrefix = QStringLiteral("Outbox-");
const QString kExtension = QStringLiteral("outbox");
// A file renamed to this extension no longer matches pathForUsername(), so loads and saves by that
// path pass it by, while hasSavedEdits() still counts it and removeAll() still looks for it.
const QString kSetAsideExtension = QStringLiteral("unopened");

// Saves of every account run one after the other, on one thread of their own:
// never on the interface thread, never two writers of one file.
QThreadPool& writer()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        // The process ends without tearing its libraries down: the saves asked
        // for until then are waited for as the application object goes.
        qAddPostRoutine([] { writer().waitForDone(); });
        return created;
    }();
    return *pool;
}

// Hands the saves to the writer's thread.
HandOverQueue& writerQueue()
{
    static HandOverQueue* const queue = new HandOverQueue; // lives as long as the process
    return *queue;
}

// Dates are stored in UTC with milliseconds: 12:00 at +02:00 becomes 10:00:00.000Z, the same
// instant whatever zone the next run is in. An invalid date gives an empty text, which
// objectFromEntry() leaves out and dateFromText() turns back into an invalid date.
QString dateText(const QDateTime& date)
{
    return date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime dateFromText(const QString& text)
{
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODateWithMs);
}

// The keys here must match those entryFromObject() reads, since a key it does not find silently
// becomes a default value. The note's localID is not stored, so it does not survive a save and a
// load.
QJsonObject objectFromEntry(const QBNotesOutboxFile::Entry& entry)
{
    const QBNote& note = entry.note;
    QJsonObject object{
        {QStringLiteral("text"), note.text},
        {QStringLiteral("is_encrypted"), note.isEncrypted},
        {QStringLiteral("is_shared"), note.isShared},
    };
    // Ids are written as decimal text, so that all 64 bits survive without relying on how a JSON
    // number is held. An absent id leaves no key at all, which reads back as no id.
    if (note.noteID)
        object.insert(QStringLiteral("id"), QString::number(*note.noteID));
    if (note.notebookID)
        object.insert(QStringLiteral("notebook_id"), QString::number(*note.notebookID));
    const auto insertText = [&object](const char* key, const QString& text) {
        if (!text.isEmpty())
            object.insert(QString::fromLatin1(key), text);
    };
    insertText("shared_url", note.sharedURL);
    insertText("attached_book_isbn", note.attachedBookISBN);
    insertText("attached_book_title", note.attachedBookTitle);
    insertText("created_at", dateText(note.createdAt));
    insertText("updated_at", dateText(note.updatedAt));
    insertText("failure", entry.failureText);
    return object;
}

// Accepts only text that is wholly a 64-bit decimal number: "42" gives 42, while a missing key, a
// JSON number, "42x" or an overflowing value gives no id. A note whose "id" is refused this way is
// then treated as one the service has not taken yet.
std::optional<qint64> idFromText(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const qint64 id = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QBNotesOutboxFile::Entry entryFromObject(const QJsonObject& object)
{
    QBNotesOutboxFile::Entry entry;
    QBNote& note = entry.note;
    note.noteID = idFromText(object.value(QStringLiteral("id")));
    note.notebookID = idFromText(object.value(QStringLiteral("notebook_id")));
    // The default makes a missing text an empty string rather than a null one.
    note.text = object.value(QStringLiteral("text")).toString(QStringLiteral(""));
    note.isEncrypted = object.value(QStringLiteral("is_encrypted")).toBool();
    note.isShared = object.value(QStringLiteral("is_shared")).toBool();
    note.sharedURL = object.value(QStringLiteral("shared_url")).toString();
    note.attachedBookISBN = object.value(QStringLiteral("attached_book_isbn")).toString();
    note.attachedBookTitle = object.value(QStringLiteral("attached_book_title")).toString();
    note.createdAt = dateFromText(object.value(QStringLiteral("created_at")).toString());
    note.updatedAt = dateFromText(object.value(QStringLiteral("updated_at")).toString());
    // A note made here that the service has not answered yet: this run knows
    // it by an identity of its own.
    if (!note.noteID)
        note.localID = QBNote::makeLocalID();
    entry.failureText = object.value(QStringLiteral("failure")).toString();
    return entry;
}

} // namespace

// State that a save job shares with the object that asked for it. Each job holds it through a
// shared_ptr, so a job still queued when the object is destroyed can finish its work.
struct QBNotesOutboxFile::Shared
{
    // Guards `latest`, which save() writes on its caller's thread and the jobs read on the
    // writer's.
    std::mutex mutex;
    // The newest save asked for.
    quint64 latest = 0;
};

QBNotesOutboxFile::QBNotesOutboxFile(const QString& username, QObject* parent)
    : QObject(parent), m_username(username), m_path(pathForUsername(username)), m_shared(std::make_shared<Shared>())
{
}

QBNotesOutboxFile::~QBNotesOutboxFile() = default;

QString QBNotesOutboxFile::folderPath()
{
    // The cache's folder: made for the owner alone.
    return QFileInfo(QBNotesDatabase::databasePath()).absolutePath();
}

QString QBNotesOutboxFile::pathForUsername(const QString& username)
{
    // The same username must give the same name in every run, or earlier edits would not be found.
    // The first 32 of the 64 hex digits are kept, so a name is "Outbox-", 32 digits and ".outbox",
    // with no character of the username in it.
    const QByteArray digest = QCryptographicHash::hash(username.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folderPath() + QLatin1Char('/') + kPrefix + QString::fromLatin1(digest.left(32)) + QLatin1Char('.')
           + kExtension;
}

bool QBNotesOutboxFile::hasSavedEdits(const QString& exceptUsername)
{
    // With no username, `except` stays empty and equals no file name, so the first file found
    // answers true.
    const QString except = exceptUsername.isEmpty() ? QString() : QFileInfo(pathForUsername(exceptUsername)).fileName();
    const QStringList files = QDir(folderPath()).entryList({kPrefix + QStringLiteral("*.") + kExtension,
                                                            kPrefix + QStringLiteral("*.") + kSetAsideExtension},
                                                           QDir::Files);
    for (const QString& file : files) {
        if (file != except)
            return true;
    }
    return false;
}

void QBNotesOutboxFile::removeAll()
{
    const QString folder = folderPath();
    for (const QString& extension : {kExtension, kSetAsideExtension}) {
        for (const QString& file : QDir(folder).entryList({kPrefix + QStringLiteral("*.") + extension}, QDir::Files)) {
            const QString path = folder + QLatin1Char('/') + file;
            // The name filter alone does not decide a deletion: each path must also pass this
            // check against the folder and the extension being swept.
            if (AppFolders::isSafeFileToDelete(path, folder, extension))
                QFile::remove(path);
        }
    }
}

QBNotesOutboxFile::LoadStatus QBNotesOutboxFile::load(const QString& path, const QString& username,
                                                      const QString& secretKey, QList<Entry>* entries)
{
    QFile file(path);
    if (!file.exists())
        return LoadStatus::Absent;
    if (file.size() > kMaximumFileSize || !file.open(QIODevice::ReadOnly))
        return LoadStatus::Unreadable;
    // Asks for one byte more than the limit, so that a file that grew after the size check is seen
    // as too large by decode() instead of being cut off at the limit and taken for whole.
    return decode(file.read(kMaximumFileSize + 1), username, secretKey, entries);
}

// `path` must end in kExtension, because its length is chopped off without a look. The dot stays:
// "Outbox-ab.outbox" becomes "Outbox-ab." and then "Outbox-ab.unopened".
void QBNotesOutboxFile::setAside(const QString& path)
{
    QString aside = path;
    aside.chop(kExtension.size());
    aside += kSetAsideExtension;
    QFile::remove(aside);
    if (!QFile::rename(path, aside))
        qCWarning(lcNotesOutboxFile) << "Saved notes that do not open with the notes key could not be set aside";
}

// Returns an empty array when the text cannot be sealed. Success can't be mistaken for that, as it
// begins with kMagic even for an empty list.
QByteArray QBNotesOutboxFile::encode(const QList<Entry>& entries, const QString& username, const QString& secretKey)
{
    QJsonArray notes;
    for (const Entry& entry : entries)
        notes.append(objectFromEntry(entry));
    const QJsonObject root{{QStringLiteral("username"), username}, {QStringLiteral("notes"), notes}};
    const QString json = QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
    const std::optional<QString> sealed = QBNote::encryptText(json, secretKey);
    if (!sealed)
        return QByteArray();
    return kMagic + sealed->toLatin1();
}

// The checks go from outside in, and their order gives the status its meaning: Unopened is
// returned only for well-formed cipher text that the key does not open, so a damaged header is not
// taken for a wrong key. `entries` may be null, and is replaced only when the result is Loaded.
QBNotesOutboxFile::LoadStatus QBNotesOutboxFile::decode(const QByteArray& data, const QString& username,
                                                        const QString& secretKey, QList<Entry>* entries)
{
    if (data.size() > kMaximumFileSize || !data.startsWith(kMagic))
        return LoadStatus::Unreadable;
    const QString sealed = QString::fromLatin1(data.mid(kMagic.size()));
    if (!QBNote::isCipherText(sealed))
        return LoadStatus::Unreadable;
    const std::optional<QString> json = QBNote::decryptText(sealed, secretKey);
    if (!json)
        return LoadStatus::Unopened;
    const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8());
    const QJsonObject root = document.object();
    // The username sealed inside must match too, so a file copied or renamed to another account's
    // path does not bring its notes into that account.
    if (!document.isObject() || root.value(QStringLiteral("username")).toString() != username)
        return LoadStatus::Unreadable;
    const QJsonArray notes = root.value(QStringLiteral("notes")).toArray();
    if (notes.size() > kMaximumNotes)
        return LoadStatus::Unreadable;
    QList<Entry> read;
    for (const QJsonValue& value : notes) {
        // An element that is not an object is skipped, and the rest of the notes still load.
        if (value.isObject())
            read.append(entryFromObject(value.toObject()));
    }
    if (entries)
        *entries = read;
    return LoadStatus::Loaded;
}

// Takes the next number and queues a job with copies of all it needs, so later changes to the list
// or the key do not reach it. If saves 1, 2 and 3 are asked for before the writer gets to them,
// `latest` is 3: jobs 1 and 2 return without writing or reporting, and job 3 writes the newest
// state. A job already past that check completes, and the newer one then replaces its file.
void QBNotesOutboxFile::save(const QList<Entry>& entries, const QString& secretKey)
{
    const quint64 generation = ++m_requested;
    const std::shared_ptr<Shared> shared = m_shared;
    {
        std::lock_guard guard(shared->mutex);
        shared->latest = generation;
    }
    const QString path = m_path;
    const QString username = m_username;
    const QPointer<QBNotesOutboxFile> self(this);
    writerQueue().start(&writer(), [shared, generation, entries, secretKey, path, username, self] {
        {
            std::lock_guard guard(shared->mutex);
            // A newer save follows: it writes a newer state than this one.
            if (shared->latest != generation)
                return;
        }
        bool succeeded = true;
        // No waiting notes means no file, so that the next load() answers Absent. A file that is
        // already missing counts as success.
        if (entries.isEmpty()) {
            if (QFileInfo::exists(path) && AppFolders::isSafeFileToDelete(path, folderPath(), kExtension))
                succeeded = QFile::remove(path);
        } else {
            // Sealed here, not on the interface thread: a long note takes a moment.
            const QByteArray data = encode(entries, username, secretKey);
            QString error;
            // When sealing failed nothing is written, and the file of the previous save stays as
            // it was.
            succeeded = !data.isEmpty() && AppFolders::writePrivateFile(path, data, &error);
            if (!succeeded)
                qCWarning(lcNotesOutboxFile).noquote() << "Unsent notes could not be saved:"
                                                       << (data.isEmpty() ? QStringLiteral("no notes key") : error);
        }
        // The counters and waiters have no lock, so they are updated on the main thread. `self` is
        // tested there as well, since the object may be gone by the time the job ends.
        Dispatch::main([self, generation, succeeded] {
            if (self)
                self->saved(generation, succeeded);
        });
    });
}

// Records a finished save and releases the waiters it covers. After saves 1 to 3 of which only 3
// reported, m_written goes from 0 to 3 and waiters numbered 1, 2 and 3 run, in the order they were
// added. A failed save releases them too; lastSaveSucceeded() tells the outcome.
void QBNotesOutboxFile::saved(quint64 generation, bool succeeded)
{
    // A skipped save counts as written by the newer one that follows it.
    m_written = qMax(m_written, generation);
    m_lastSucceeded = succeeded;
    QList<std::function<void()>> ready;
    m_waiters.removeIf([&](const std::pair<quint64, std::function<void()>>& waiter) {
        if (waiter.first > m_written)
            return false;
        ready.append(waiter.second);
        return true;
    });
    // The callbacks run from a local list after m_waiters is settled, so one of them may call
    // save() or whenSaved() without disturbing the removal above.
    for (const auto& done : ready)
        done();
}

// Calls `done` before returning when no save is pending, including when none was ever asked for.
// Otherwise it waits for the number of the latest save, and saves asked for later do not hold it
// back. `done` must hold a function, as it is called without a check.
void QBNotesOutboxFile::whenSaved(std::function<void()> done)
{
    if (m_written >= m_requested) {
        done();
        return;
    }
    m_waiters.append({m_requested, std::move(done)});
}

bool QBNotesOutboxFile::isSaved() const
{
    return m_written >= m_requested;
}

bool QBNotesOutboxFile::lastSaveSucceeded() const
{
    return m_lastSucceeded;
}
