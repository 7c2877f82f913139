/*
 * Extracts an archive through minizip in two passes over its directory. The first checks each
 * entry's name, type and flags, looks for repeated file names and gathers where the compressed
 * bodies lie, so a refusal there comes before any write. The second repeats the per-entry checks,
 * makes folders and files relative to one open root descriptor, and holds the inflated bytes
 * against the limits before each chunk is written. Failures leave their text through fail(), and
 * local owners close the archive and the descriptors on every return.
 */
#include "platform/ZipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unzip.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QStringConverter>
#include <QStringList>

namespace {

constexpr int kBufferSize = 256 * 1024;
constexpr uLong kUtf8NameFlag = 1 << 11;
constexpr uLong kEncryptedFlag = 1;
constexpr uLong kFileTypeMask = 0170000;
constexpr uLong kLinkType = 0120000;
constexpr uLong kRegularType = 0100000;
constexpr uLong kDirectoryType = 0040000;

// Also the opening of the longer messages, which put it in place of their %1.
const QString kRefused = QStringLiteral("Could not uncompress the archive file.");

struct Unzip
{
    unzFile file = nullptr;
    ~Unzip()
    {
        if (file)
            unzClose(file);
    }
};

// A descriptor closed when it goes.
struct Descriptor
{
    int fd = -1;
    explicit Descriptor(int fd = -1) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // The source is left at -1, so exactly one of the two objects closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            if (fd >= 0)
                ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Turns the stored bytes into text. With the UTF-8 flag they are taken as UTF-8; without it, the
// single byte E9 is not valid UTF-8 and becomes "é" through Latin-1, while C3 A9 decodes to the
// same "é" as UTF-8.
QString decodedName(const QByteArray& raw, uLong flags)
{
    if (flags & kUtf8NameFlag)
        return QString::fromUtf8(raw);
    // Many tools write UTF-8 without saying so; anything else is read byte for byte.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8.decode(raw);
    return utf8.hasError() ? QString::fromLatin1(raw) : name;
}

// Opens (making when missing) the folder `components` below `root`, one level
// at a time and never through a link.
Descriptor openFolder(int root, const QStringList& components)
{
    // A duplicate, because `current` closes what it holds while the caller keeps `root`. With no
    // components, as for a file at the top level, this duplicate is the result.
    Descriptor current(::dup(root));
    for (const QString& component : components) {
        const QByteArray name = QFile::encodeName(component);
        // A folder that is already there is fine. A file or link of that name also gives EEXIST,
        // but then the openat() below fails on O_DIRECTORY or O_NOFOLLOW.
        if (::mkdirat(current.fd, name.constData(), 0755) != 0 && errno != EEXIST)
            return Descriptor();
        Descriptor next(::openat(current.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0)
            return Descriptor();
        current = std::move(next);
    }
    return current;
}

// write() may take only part of the data, so the loop goes on from where it stopped; an
// interrupted call is simply repeated.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

ZipReader::ZipReader(const QString& path) : ZipReader(path, Limits()) {}

ZipReader::ZipReader(const QString& path, Limits limits) : m_path(path), m_limits(std::move(limits)) {}

bool ZipReader::isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return false;
    // "C:" and the like: a drive letter.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false;
    // Splitting keeps empty parts, so "a//b" and "a/" are refused here; a folder entry's trailing
    // "/" has to be taken off before the call.
    for (const QString& component : name.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    return true;
}

bool ZipReader::fail(const QString& message)
{
    m_error = message;
    return false;
}

bool ZipReader::extractTo(const QString& folder, const Progress& progress)
{
    // Results of an earlier run are dropped, so one reader can extract more than once.
    m_error.clear();
    m_entries = 0;
    m_inflated = 0;

    const qint64 archiveSize = QFileInfo(m_path).size();
    Descriptor root(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0)
        return fail(QStringLiteral("The folder %1 cannot be written to.").arg(folder));

    Unzip zip;
    zip.file = unzOpen64(QFile::encodeName(m_path).constData());
    if (!zip.file)
        return fail(kRefused);
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.file, &global) != UNZ_OK)
        return fail(kRefused);
    auto tooMany = [&] {
        return fail(QStringLiteral("%1 It holds more than %2 files.").arg(kRefused).arg(m_limits.maximumEntries));
    };
    if (global.number_entry > ZPOS64_T(m_limits.maximumEntries))
        return tooMany();
    // Entries that the archive's bytes cannot hold point at each other's data.
    const auto sharesData = [&] { return fail(QStringLiteral("%1 Its files share their data.").arg(kRefused)); };
    // The directory's own count is held against the archive's size: with 76 bytes per entry, an
    // archive of 7600 bytes may claim at most 100 entries.
    if (m_limits.minimumEntryBytes > 0 && global.number_entry > ZPOS64_T(archiveSize / m_limits.minimumEntryBytes))
        return sharesData();
    // The total is the archive's size times the ratio, raised to the allowance and capped by the
    // maximum. With the default limits, 100 KiB would give under 10 MiB and gets the 64 MiB
    // allowance, 1 MiB gives 100 MiB, and 200 MiB is capped at 16 GiB. Dividing first keeps the
    // product from overflowing.
    const qint64 totalLimit = std::min(
        m_limits.maximumTotalBytes,
        std::max(m_limits.totalRatioAllowance,
                 archiveSize > m_limits.maximumTotalBytes / std::max<qint64>(1, m_limits.maximumTotalRatio)
                     ? m_limits.maximumTotalBytes
                     : archiveSize * m_limits.maximumTotalRatio));

    struct Entry
    {
        QString name;
        bool isFolder = false;
    };
    std::vector<char> nameBuffer(65536);
    // The entry at the current position, checked; false when it refuses the archive.
    auto readEntry = [&](Entry& entry, unz_file_info64& info) {
        if (unzGetCurrentFileInfo64(zip.file, &info, nameBuffer.data(), uLong(nameBuffer.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            return fail(kRefused);
        // size_filename is the stored length, which may differ from where the text ends, so it is
        // bounded by the buffer before the bytes are taken.
        const QByteArray raw(nameBuffer.data(), qsizetype(std::min<uLong>(info.size_filename, nameBuffer.size() - 1)));
        // A NUL inside the stored length would cut the name short on the disk.
        if (raw.contains('\0'))
            return fail(QStringLiteral("%1 It names a file outside its folder.").arg(kRefused));
        // Counts the slashes between components on the raw bytes. At a depth of 32, 31 of them
        // pass and 32 are refused, so a path has at most 32 components, a file's own name
        // included.
        if (raw.size() > m_limits.maximumNameBytes || raw.count('/') - (raw.endsWith('/') ? 1 : 0) >= m_limits.maximumDepth)
            return fail(QStringLiteral("%1 It holds folders nested too deep.").arg(kRefused));
        entry.name = decodedName(raw, info.flag);
        // The upper 16 bits of the external attributes hold the Unix mode: 0100644 there gives
        // kRegularType. A type of 0 means that no Unix type was stored, and is accepted below.
        const uLong type = (info.external_fa >> 16) & kFileTypeMask;
        entry.isFolder = entry.name.endsWith(QLatin1Char('/')) || type == kDirectoryType;
        // Only one slash goes: "a//" becomes "a/", which the name check then refuses for its empty
        // component, and "/" becomes an empty name.
        if (entry.name.endsWith(QLatin1Char('/')))
            entry.name.chop(1);
        if (!isSafeEntryName(entry.name))
            return fail(QStringLiteral("%1 It names a file outside its folder.").arg(kRefused));
        if (type == kLinkType || (type != 0 && type != kRegularType && type != kDirectoryType))
            return fail(QStringLiteral("%1 It holds a link or a special file.").arg(kRefused));
        if (info.flag & kEncryptedFlag)
            return fail(QStringLiteral("%1 It is encrypted.").arg(kRefused));
        return true;
    };

    // First every entry is checked, so that a bad one refuses the archive
    // before anything is written.
    {
        qint64 count = 0;
        QSet<QString> files;
        // Where each entry's compressed bytes lie: no two may overlap, or one
        // body would be inflated once for every entry that points at it.
        std::vector<std::pair<ZPOS64_T, ZPOS64_T>> bodies;
        int status = unzGoToFirstFile(zip.file);
        for (; status == UNZ_OK; status = unzGoToNextFile(zip.file)) {
            // Counts the entries really walked, since the number in the archive's header need not
            // match them.
            if (++count > m_limits.maximumEntries)
                return tooMany();
            Entry entry;
            unz_file_info64 info{};
            if (!readEntry(entry, info))
                return false;
            if (!entry.isFolder) {
                // Only files are compared; a repeated folder entry does no harm, as openFolder()
                // accepts a folder that exists. A file and a folder of one name pass here and fail
                // in the second pass.
                if (files.contains(entry.name))
                    return fail(QStringLiteral("%1 It holds %2 twice.").arg(kRefused, entry.name));
                files.insert(entry.name);
            }
            // The body starts after the entry's local header, whose length is known only once the
            // entry is opened; nothing is inflated here.
            if (unzOpenCurrentFile(zip.file) != UNZ_OK)
                return fail(kRefused);
            const ZPOS64_T start = unzGetCurrentFileZStreamPos64(zip.file);
            unzCloseCurrentFile(zip.file);
            // Subtracting instead of adding avoids overflow: in an archive of 1000 bytes, a body
            // of 300 may start at 700 at the latest.
            if (info.compressed_size > ZPOS64_T(archiveSize) || start > ZPOS64_T(archiveSize) - info.compressed_size)
                return fail(kRefused);
            bodies.emplace_back(start, start + info.compressed_size);
        }
        if (status != UNZ_END_OF_LIST_OF_FILE)
            return fail(kRefused);
        std::sort(bodies.begin(), bodies.end());
        // After sorting, comparing neighbours is enough: a body that reaches into a later one also
        // reaches into the next. The test for equal starts catches an empty body, such as 100 to
        // 100 beside 100 to 150, which the second test would let pass.
        for (size_t i = 1; i < bodies.size(); ++i) {
            if (bodies[i].first == bodies[i - 1].first || bodies[i].first < bodies[i - 1].second)
                return sharesData();
        }
    }

    const qint64 freeBytes =
        m_limits.freeBytes ? m_limits.freeBytes(folder) : QStorageInfo(folder).bytesAvailable();
    // Measured once, before the first write. It may be negative, and then the first inflated bytes
    // stop the extraction.
    const qint64 budget = freeBytes - m_limits.reservedBytes;

    std::vector<char> buffer(kBufferSize);
    qint64 compressedDone = 0;
    int status = unzGoToFirstFile(zip.file);
    for (; status == UNZ_OK; status = unzGoToNextFile(zip.file)) {
        Entry entry;
        unz_file_info64 info{};
        if (!readEntry(entry, info))
            return false;
        // Counted before the entry is written, so after a failure the count includes the entry
        // that failed.
        ++m_entries;
        QStringList components = entry.name.split(QLatin1Char('/'));
        if (entry.isFolder) {
            if (openFolder(root.fd, components).fd < 0)
                return fail(QStringLiteral("%1 The folder %2 could not be made.").arg(kRefused, entry.name));
        } else {
            const QString leaf = components.takeLast();
            Descriptor parent = openFolder(root.fd, components);
            if (parent.fd < 0)
                return fail(QStringLiteral("%1 The folder of %2 could not be made.").arg(kRefused, entry.name));
            // A fresh regular file: never an existing one, never through a link.
            Descriptor out(::openat(parent.fd, QFile::encodeName(leaf).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (out.fd < 0)
                return fail(QStringLiteral("%1 The file %2 could not be written.").arg(kRefused, entry.name));
            if (unzOpenCurrentFile(zip.file) != UNZ_OK)
                return fail(kRefused);
            // Failures while the entry is open close it first; the result of that close is ignored
            // because the extraction has failed already.
            auto stop = [&](const QString& message) {
                unzCloseCurrentFile(zip.file);
                return fail(message);
            };
            // The compressed bytes actually read, not what the header claims.
            const ZPOS64_T streamStart = unzGetCurrentFileZStreamPos64(zip.file);
            qint64 entryBytes = 0;
            for (;;) {
                const int read = unzReadCurrentFile(zip.file, buffer.data(), unsigned(buffer.size()));
                if (read < 0)
                    return stop(kRefused);
                if (read == 0)
                    break;
                entryBytes += read;
                m_inflated += read;
                // At least 1, so that output made before any input is counted is still measured
                // against something.
                const qint64 consumed =
                    std::max<qint64>(1, qint64(unzGetCurrentFileZStreamPos64(zip.file) - streamStart));
                // Small entries are spared, as a short run of equal bytes may compress very well.
                // At 2 MiB inflated, 2097152 / 200 is 10485, so the entry is refused when 10485
                // compressed bytes or fewer were read.
                if (entryBytes > m_limits.ratioCheckedBytes && entryBytes / m_limits.maximumRatio >= consumed)
                    return stop(QStringLiteral("%1 A file in it inflates too far.").arg(kRefused));
                // This limit and the next cover all entries together, and both come before the
                // write, so the chunk that passes them does not reach the disk.
                if (m_inflated > totalLimit)
                    return stop(QStringLiteral("%1 It inflates too far.").arg(kRefused));
                if (m_inflated > budget)
                    return stop(QStringLiteral("%1 It is larger than the free space allows.").arg(kRefused));
                if (!writeAll(out.fd, buffer.data(), read))
                    return stop(QStringLiteral("%1 The file %2 could not be written.").arg(kRefused, entry.name));
                if (progress && !progress(std::min(compressedDone + consumed, archiveSize), archiveSize))
                    return stop(kRefused);
            }
            // Also where the bytes do not match their checksum.
            if (unzCloseCurrentFile(zip.file) != UNZ_OK)
                return fail(kRefused);
            // Closed by hand because a write error may show only now; the exchange keeps the
            // destructor from closing the same number again.
            if (::close(std::exchange(out.fd, -1)) != 0)
                return fail(QStringLiteral("%1 The file %2 could not be written.").arg(kRefused, entry.name));
        }
        // Progress moves on by the size the directory gives. The call below also runs for folders
        // and empty files, which report nothing from the loop above, so they can be stopped at
        // too.
        compressedDone += qint64(std::min<ZPOS64_T>(info.compressed_size, ZPOS64_T(archiveSize)));
        if (progress && !progress(std::min(compressedDone, archiveSize), archiveSize))
            return fail(kRefused);
    }
    // Any other status means the directory could not be read to its end, so the entries seen may
    // not be all of them.
    if (status != UNZ_END_OF_LIST_OF_FILE)
        return fail(kRefused);
    // Everything is written by now, so the answer to this last call is ignored.
    if (progress)
        progress(archiveSize, archiveSize);
    return true;
}
