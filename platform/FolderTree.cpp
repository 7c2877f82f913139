/*
 * Deletes a file, a link or a whole folder tree without following a link at the given path or
 * below it. FolderTree::remove() opens the parent folder and hands a folder to Remover, which
 * walks down with an explicit stack of levels and removes each folder on the way back up. Work is
 * done relative to open descriptors, and device and inode numbers confirm that a folder is still
 * the one seen before. A failed entry is remembered and skipped while the rest goes on; the first
 * error is the one reported.
 */
#include "platform/FolderTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Levels whose listings stay open at once; those above are closed on the way
// down and found again through ".." on the way up, so that any depth takes a
// bounded number of descriptors.
constexpr size_t kOpenLevels = 32;

// `dir` is null while the listing is closed to save descriptors; `device` and `inode` then serve
// to recognise the folder when it is opened again.
struct Level
{
    DIR* dir = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
    // The folder's name in the level above.
    std::string name;
    // Entries that could not be removed: not tried again.
    std::set<std::string> kept;
    bool removedThisPass = false;
};

bool sameFolder(int fd, dev_t device, ino_t inode)
{
    struct stat info{};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == device && info.st_ino == inode;
}

// Opens the folder `name` inside `parent`, never through a link.
DIR* openFolder(int parent, const char* name, dev_t* device, ino_t* inode)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return nullptr;
    }
    // On success the DIR owns the descriptor and closedir() closes it; on failure it still has to
    // be closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return nullptr;
    }
    *device = info.st_dev;
    *inode = info.st_ino;
    return dir;
}

class Remover
{
public:
    explicit Remover(QString* error) : m_error(error) {}

    // Keeps only the first message, which relies on FolderTree::remove() clearing the string
    // beforehand. It returns false so that it can end a chain of || tests.
    bool fail(const std::string& what, int code)
    {
        if (m_error && m_error->isEmpty())
            *m_error = QStringLiteral("Could not remove %1: %2")
                           .arg(QFile::decodeName(QByteArray::fromStdString(what)), QString::fromLocal8Bit(std::strerror(code)));
        m_succeeded = false;
        return false;
    }

    // Empties and removes the folder `name` of `parent`, whose identity was read before.
    bool removeFolder(int parent, const std::string& name, dev_t device, ino_t inode)
    {
        // The last level is the folder being emptied. Levels before `firstOpen` have their
        // listings closed; those from it onwards are open.
        std::vector<Level> levels;
        size_t firstOpen = 0;
        {
            Level root;
            dev_t openedDevice = 0;
            ino_t openedInode = 0;
            root.dir = openFolder(parent, name.c_str(), &openedDevice, &openedInode);
            // A folder that cannot be opened may still be empty and removable; one that has
            // already gone counts as removed.
            if (!root.dir)
                return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT || fail(name, errno);
            if (openedDevice != device || openedInode != inode) {
                ::closedir(root.dir);
                return fail(name, EBUSY);
            }
            root.device = device;
            root.inode = inode;
            root.name = name;
            levels.push_back(std::move(root));
        }

        while (!levels.empty()) {
            // Taken anew in each round, because push_back() may move the levels and leave an older
            // reference dangling.
            Level& top = levels.back();
            // readdir() returns null both at the end and on an error; only errno tells them apart,
            // and it is not reset on success.
            errno = 0;
            const dirent* entry = ::readdir(top.dir);
            if (!entry) {
                if (errno != 0)
                    fail(top.name, errno);
                // Removing while listing may hide an entry from the listing: look again
                // until a pass removes nothing.
                else if (top.removedThisPass) {
                    top.removedThisPass = false;
                    ::rewinddir(top.dir);
                    continue;
                }
                if (!leaveLevel(levels, firstOpen, parent))
                    return false;
                continue;
            }
            const std::string child = entry->d_name;
            if (child == "." || child == ".." || top.kept.count(child))
                continue;
            const int fd = ::dirfd(top.dir);
            struct stat info{};
            if (::fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    // Entries in `kept` are skipped when the listing starts over, so a failure is
                    // reported once and cannot keep the passes going.
                    top.kept.insert(child);
                    fail(child, errno);
                }
                continue;
            }
            if (!S_ISDIR(info.st_mode)) {
                if (::unlinkat(fd, child.c_str(), 0) == 0 || errno == ENOENT) {
                    top.removedThisPass = true;
                } else {
                    top.kept.insert(child);
                    fail(child, errno);
                }
                continue;
            }
            Level next;
            dev_t openedDevice = 0;
            ino_t openedInode = 0;
            next.dir = openFolder(fd, child.c_str(), &openedDevice, &openedInode);
            // The entry may have been replaced between fstatat() and the opening, so the two
            // identities must agree before anything inside is touched.
            if (!next.dir || openedDevice != info.st_dev || openedInode != info.st_ino) {
                if (next.dir)
                    ::closedir(next.dir);
                // An empty folder that cannot be listed can still go.
                if (::unlinkat(fd, child.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
                    top.removedThisPass = true;
                } else {
                    top.kept.insert(child);
                    fail(child, errno);
                }
                continue;
            }
            next.device = openedDevice;
            next.inode = openedInode;
            next.name = child;
            levels.push_back(std::move(next));
            // Pushing the 33rd level with firstOpen at 0 makes 33 > 32: level 0 is closed and
            // firstOpen becomes 1.
            if (levels.size() - firstOpen > kOpenLevels) {
                ::closedir(levels[firstOpen].dir);
                levels[firstOpen].dir = nullptr;
                ++firstOpen;
            }
        }
        return m_succeeded;
    }

    bool succeeded() const { return m_succeeded; }

private:
    // The top level is empty (or holds only what could not go): closes it and
    // removes it from the level above, finding that level again when it was closed.
    bool leaveLevel(std::vector<Level>& levels, size_t& firstOpen, int parent)
    {
        // Taken off the stack but still open, since its descriptor is the starting point for
        // finding a closed parent through "..".
        Level done = std::move(levels.back());
        levels.pop_back();
        if (levels.empty()) {
            ::closedir(done.dir);
            // Something is left inside, so removal would fail; the cause has already been
            // recorded.
            if (!done.kept.empty())
                return m_succeeded;
            if (::unlinkat(parent, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                return fail(done.name, errno);
            return m_succeeded;
        }
        Level& above = levels.back();
        if (!above.dir) {
            const int fd = ::openat(::dirfd(done.dir), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Moved meanwhile: what is there now is not ours to remove.
            const bool same = fd >= 0 && sameFolder(fd, above.device, above.inode);
            // The new listing starts from the beginning, which does no harm: removed entries are
            // gone and those in `kept` are skipped.
            above.dir = same ? ::fdopendir(fd) : nullptr;
            if (!above.dir) {
                const int code = same ? errno : EBUSY;
                if (fd >= 0)
                    ::close(fd);
                ::closedir(done.dir);
                // The way back up is lost, so the walk ends here; the listings still open must be
                // closed before the levels are dropped.
                for (Level& level : levels) {
                    if (level.dir)
                        ::closedir(level.dir);
                }
                levels.clear();
                return fail(above.name, code);
            }
            // The level just reopened is the only one open now. Climbing from level 1 to a closed
            // level 0 leaves one level and sets firstOpen to 0.
            firstOpen = levels.size() - 1;
        }
        ::closedir(done.dir);
        if (!done.kept.empty()) {
            // A folder that keeps an entry has to stay too, and so does each one above it, without
            // a further message.
            above.kept.insert(done.name);
        } else if (::unlinkat(::dirfd(above.dir), done.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
            above.removedThisPass = true;
        } else {
            above.kept.insert(done.name);
            fail(done.name, errno);
        }
        // True means that the walk can go on, not that everything went; m_succeeded holds the
        // outcome.
        return true;
    }

    QString* m_error;
    bool m_succeeded = true;
};

} // namespace

bool FolderTree::remove(const QString& path, QString* error)
{
    if (error)
        error->clear();
    // Cleaning drops a trailing slash, so "/a/b/" gives the leaf "b". The root has no leaf and is
    // refused below, as is "/a/..", which cleans to the root.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString leaf = QFileInfo(clean).fileName();
    if (path.isEmpty() || leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String("..")) {
        if (error)
            *error = QStringLiteral("Could not remove %1: not a removable path").arg(path);
        return false;
    }
    // Links in the folders above the leaf are followed; only the leaf and what lies below it are
    // handled without following.
    const int parent = ::open(QFile::encodeName(QFileInfo(clean).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        // No folder above it: nothing is there either.
        if (errno == ENOENT)
            return true;
        if (error)
            *error = QStringLiteral("Could not remove %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const std::string name = QFile::encodeName(leaf).toStdString();
    Remover remover(error);
    struct stat info{};
    bool removed = true;
    // A link is examined itself, so one that points to a folder takes the unlinkat() branch and
    // its target stays. A path that does not exist counts as removed.
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        removed = errno == ENOENT || remover.fail(name, errno);
    } else if (S_ISDIR(info.st_mode)) {
        removed = remover.removeFolder(parent, name, info.st_dev, info.st_ino);
    } else if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) {
        removed = remover.fail(name, errno);
    }
    ::close(parent);
    return removed;
}
