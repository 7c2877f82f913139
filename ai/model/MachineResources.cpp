/*
 * Works out what the machine can give a model by reading the kernel's files under a given root,
 * asking the compiler's processor checks and querying the volume. Memory comes from the memory
 * blocks, else from the total in "/proc/meminfo", and is then lowered to the tightest
 * control-group limit found. Unreadable files give empty text, which fails to parse as a number
 * and so counts as unknown, not as an error. The static methods take their inputs as arguments, so
 * they can run on a made-up folder tree or flag set; the system class supplies the real ones.
 */
#include "ai/model/MachineResources.h"

#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include "platform/SystemInfo.h"

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The cap bounds the read, and trimming removes the trailing newline so that callers can
    // compare or parse the text directly.
    return file.read(64 * 1024).trimmed();
}

// The online memory blocks times their size; 0 when the kernel lists none.
quint64 memoryBlockBytes(const QString& root)
{
    const QString folder = root + QStringLiteral("/sys/devices/system/memory");
    bool ok = false;
    // The kernel writes the block size in hexadecimal without a prefix: "8000000" is 134,217,728
    // bytes (128 MiB), so 64 online blocks make 8 GiB. Parsed as decimal it would give a wrong
    // size without failing.
    const quint64 blockSize = readSmallFile(folder + QStringLiteral("/block_size_bytes")).toULongLong(&ok, 16);
    if (!ok || blockSize == 0)
        return 0;
    const QStringList blocks = QDir(folder).entryList({QStringLiteral("memory*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    quint64 online = 0;
    for (const QString& block : blocks) {
        const QString state = folder + QLatin1Char('/') + block + QStringLiteral("/online");
        // A block without the file cannot be taken offline: it is online.
        if (!QFileInfo::exists(state) || readSmallFile(state) == "1")
            ++online;
    }
    return online * blockSize;
}

quint64 memTotalBytes(const QString& root)
{
    const QList<QByteArray> lines = readSmallFile(root + QStringLiteral("/proc/meminfo")).split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("MemTotal:"))
            continue;
        // Skips the nine characters of "MemTotal:" and collapses the padding, so "MemTotal:
        // 16000000 kB" gives "16000000" and "kB". The unit is 1024 bytes, which makes
        // 16,384,000,000 bytes.
        const QList<QByteArray> parts = line.mid(9).simplified().split(' ');
        bool ok = false;
        const quint64 kilobytes = parts.value(0).toULongLong(&ok);
        return ok ? kilobytes * 1024 : 0;
    }
    return 0;
}

// The lowest limit of a folder of the control-group tree and its parents.
std::optional<quint64> lowestLimit(const QString& base, const QString& group, const QString& fileName)
{
    std::optional<quint64> limit;
    // The group path is made absolute and clean so that the walk upwards is certain to arrive at
    // "/", where the loop ends.
    QString path = QDir::cleanPath(QLatin1Char('/') + group);
    while (true) {
        bool ok = false;
        const QString folder = path == QLatin1String("/") ? base : base + path;
        const quint64 value = readSmallFile(folder + QLatin1Char('/') + fileName).toULongLong(&ok);
        // "max" and a missing file both fail to parse and leave the limit as it was.
        if (ok && (!limit || value < *limit))
            limit = value;
        // Tested after the read so that the base folder is looked at too: group "/a/b" reads the
        // file in "/a/b", "/a" and the base. Since the parent of "/" is "/" itself, the loop would
        // not end without this.
        if (path == QLatin1String("/"))
            break;
        path = QFileInfo(path).path();
    }
    return limit;
}

// The memory limit of the program's control group and its parents ("memory.max"
// of cgroup v2, "memory.limit_in_bytes" of v1's memory controller); none when
// there is none ("max", or v1's huge stand-in for no limit, which is never the
// smaller one).
std::optional<quint64> cgroupLimit(const QString& root)
{
    std::optional<quint64> limit;
    const auto take = [&limit](std::optional<quint64> value) {
        if (value && (!limit || *value < *limit))
            limit = value;
    };
    const QList<QByteArray> lines = readSmallFile(root + QStringLiteral("/proc/self/cgroup")).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        // Joined again because the group's path may itself contain colons; only the first two
        // separate fields.
        const QString group = QString::fromUtf8(fields.mid(2).join(':'));
        // The v2 entry has the form "0::/path", with no controller names. Its tree may be mounted
        // at the top or, beside v1 controllers, under "unified"; both are tried, and one that is
        // absent adds no limit.
        if (fields.at(0) == "0" && fields.at(1).isEmpty()) {
            take(lowestLimit(root + QStringLiteral("/sys/fs/cgroup"), group, QStringLiteral("memory.max")));
            take(lowestLimit(root + QStringLiteral("/sys/fs/cgroup/unified"), group, QStringLiteral("memory.max")));
        } else if (fields.at(1).split(',').contains("memory")) {
            take(lowestLimit(root + QStringLiteral("/sys/fs/cgroup/memory"), group,
                             QStringLiteral("memory.limit_in_bytes")));
        }
    }
    return limit;
}

} // namespace

bool MachineResources::isSupportedProcessor(const QString& architecture, const QSet<QString>& flags)
{
    // Flags cannot make up for another architecture: the name has to match exactly.
    if (architecture != QLatin1String("x86_64"))
        return false;
    return flags.contains(QStringLiteral("avx2")) && flags.contains(QStringLiteral("fma"))
           && flags.contains(QStringLiteral("f16c"));
}

quint64 MachineResources::memoryBytesUnder(const QString& root)
{
    quint64 installed = memoryBlockBytes(root);
    if (installed == 0)
        installed = memTotalBytes(root);
    // With 16 GiB installed and a limit of 2 GiB the result is 2 GiB; a limit above the installed
    // size changes nothing. A limit of 0 is passed over because 0 means unknown to callers. The
    // limit is used alone when neither source gave a size.
    if (const auto limit = cgroupLimit(root); limit && *limit > 0 && (installed == 0 || *limit < installed))
        installed = *limit;
    return installed;
}

bool SystemMachineResources::isProcessorSupported() const
{
#if defined(__x86_64__)
    // Prepares the data the checks below read; repeating it is harmless.
    __builtin_cpu_init();
    QSet<QString> flags;
    if (__builtin_cpu_supports("avx2"))
        flags.insert(QStringLiteral("avx2"));
    if (__builtin_cpu_supports("fma"))
        flags.insert(QStringLiteral("fma"));
    // F16C has no name of its own in the compiler's list: it comes with AVX2 on
    // every processor made, but the kernel's list says so for sure.
    const QByteArray cpuinfo = [] {
        QFile file(QStringLiteral("/proc/cpuinfo"));
        return file.open(QIODevice::ReadOnly) ? file.read(256 * 1024) : QByteArray();
    }();
    for (const QByteArray& line : cpuinfo.split('\n')) {
        if (line.startsWith("flags")) {
            // Split into words so that only the exact name matches, not a longer one containing
            // it.
            if (line.split(' ').contains("f16c"))
                flags.insert(QStringLiteral("f16c"));
            // The kernel repeats the line for each logical processor; the first one decides.
            break;
        }
    }
    return isSupportedProcessor(SystemInfo::cpuArchitecture(), flags);
#else
    return false;
#endif
}

quint64 SystemMachineResources::memoryBytes() const
{
    const quint64 bytes = memoryBytesUnder(QString());
    // Falls back to the system query when the kernel's files told nothing.
    return bytes ? bytes : SystemInfo::physicalMemoryBytes();
}

std::optional<quint64> SystemMachineResources::availableStorageBytes(const QString& path) const
{
    // The path may name a folder still to be created, so the walk goes up to the nearest parent
    // that exists: for "/data/models/new" it may settle on "/data". It stops at "/" at the latest.
    QFileInfo existing(path);
    while (!existing.exists() && existing.absoluteFilePath() != QLatin1String("/"))
        existing = QFileInfo(existing.absolutePath());
    const QStorageInfo storage(existing.absoluteFilePath());
    // A negative count has to be caught before the cast, which would turn -1 into an enormous
    // amount of free space.
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0)
        return std::nullopt;
    return quint64(storage.bytesAvailable());
}
