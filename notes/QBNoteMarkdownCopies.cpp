/*
 * Writes the notes' text to files in a folder that only its owner may enter, skipping those
 * unchanged since this run last wrote them. The folder is made private first, and nothing is
 * written if that fails; after that each note stands alone, so one failure does not stop the rest.
 * The table of digests is shared by all callers under a mutex, which is not held while a file is
 * written.
 */
#include "notes/QBNoteMarkdownCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcNoteCopies, "quillby.notes.copies")

namespace QBNoteMarkdownCopies {

namespace {

constexpr QFile::Permissions kOwnerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;

// What this run wrote last to each file, so that an unchanged note is not written again.
QMutex g_mutex;
QHash<QString, size_t> g_written;

bool makePrivateFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists() && !QDir().mkpath(folder))
        return false;
    // Looked up again because QFileInfo caches what it read before the folder was made. isDir
    // follows a link, so links are refused separately.
    const QFileInfo made(folder);
    if (!made.isDir() || made.isSymLink())
        return false;
    return QFile::setPermissions(folder, kOwnerFolder);
}

} // namespace

QString pathForNote(const QBNote& note, const QString& folder)
{
    if (!note.noteID)
        return QString();
    return folder + QLatin1Char('/') + QString::number(*note.noteID) + QStringLiteral(".md");
}

int write(const QList<QBNote>& notes, const QString& folder)
{
    if (!makePrivateFolder(folder)) {
        qCWarning(lcNoteCopies) << "The notes folder cannot be made private; no copies written";
        return 0;
    }
    int written = 0;
    for (const QBNote& note : notes) {
        const QString path = pathForNote(note, folder);
        if (path.isEmpty() || note.text.isEmpty() || note.isUndecryptable)
            continue;
        const QByteArray bytes = note.text.toUtf8();
        const size_t digest = qHash(bytes);
        {
            QMutexLocker lock(&g_mutex);
            // A copy that was deleted meanwhile is written again, even when its digest still
            // matches.
            if (g_written.value(path) == digest && QFileInfo::exists(path))
                continue;
        }
        // QSaveFile replaces the old copy only on commit, which also fails after a failed write,
        // so a reader never meets half a note.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            qCWarning(lcNoteCopies) << "Cannot write a note's copy:" << file.errorString();
            continue;
        }
        file.setPermissions(kOwnerFile);
        file.write(bytes);
        if (!file.commit()) {
            qCWarning(lcNoteCopies) << "Cannot write a note's copy:" << file.errorString();
            continue;
        }
        // A copy written by an older run may have been readable by others.
        QFile::setPermissions(path, kOwnerFile);
        QMutexLocker lock(&g_mutex);
        // Recorded only after a successful commit; a failed copy is tried again on the next call.
        g_written.insert(path, digest);
        ++written;
    }
    return written;
}

} // namespace QBNoteMarkdownCopies
