/*
 * Reads the distribution's name and version from os-release, and asks the system for its processor
 * and memory. Name and version come from one parsed map guarded by g_mutex;
 * overrideOsReleasePath() only sets a path and a flag, and the next readOsRelease() parses again.
 * Failures give fallback values instead of errors.
 */
#include "platform/SystemInfo.h"

#include <mutex>

#include <sys/utsname.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QStringList>

namespace {

std::mutex g_mutex;
QString g_osReleasePath;
// Starts true so that the first call parses the file; read and written under g_mutex.
bool g_reloadOsRelease = true;

QHash<QString, QString> parseOsRelease(const QString& path)
{
    QStringList candidates;
    if (!path.isEmpty())
        candidates << path;
    else
        candidates << QStringLiteral("/etc/os-release") << QStringLiteral("/usr/lib/os-release");
    // The first file that opens decides, even if it holds no usable line; the second is tried only
    // when the first cannot be opened.
    for (const QString& candidate : candidates) {
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QHash<QString, QString> values;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            QString value = line.mid(eq + 1).trimmed();
            // Strips one matching pair of quotes: VERSION_ID="22.04" has a value of 7 characters,
            // and mid(1, 5) leaves 22.04. The size check keeps a lone quote from matching itself.
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
                && value.endsWith(value.at(0)))
                value = value.mid(1, value.size() - 2);
            values.insert(line.left(eq), value);
        }
        return values;
    }
    return {};
}

// Read once per file: every request's User-Agent names the distribution.
QHash<QString, QString> readOsRelease()
{
    static QHash<QString, QString> cached;
    std::lock_guard guard(g_mutex);
    if (g_reloadOsRelease) {
        // Cleared whatever the parsing finds, so an unreadable file is not tried again on later
        // calls.
        g_reloadOsRelease = false;
        cached = parseOsRelease(g_osReleasePath);
    }
    return cached;
}

} // namespace

namespace SystemInfo {

QString distributionName()
{
    const QString name = readOsRelease().value(QStringLiteral("NAME"));
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

Version distributionVersion()
{
    return parseVersion(readOsRelease().value(QStringLiteral("VERSION_ID")));
}

QString versionString(const Version& version)
{
    if (version.patch > 0)
        return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
    return QStringLiteral("%1.%2").arg(version.major).arg(version.minor);
}

Version parseVersion(const QString& text)
{
    Version version;
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    // Parts after the third are ignored. A part with no leading digits, or too large for a long,
    // becomes 0, which toLong() returns on failure.
    long* fields[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        // Only the leading digits count ("12rc1" reads as 12).
        QString digits;
        for (const QChar c : parts.at(i)) {
            if (!c.isDigit())
                break;
            digits += c;
        }
        *fields[i] = digits.toLong();
    }
    return version;
}

QString cpuArchitecture()
{
    struct utsname name;
    if (uname(&name) != 0 || name.machine[0] == '\0')
        return QStringLiteral("unknown");
    return QString::fromLatin1(name.machine);
}

quint64 physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Both factors are widened before multiplying, so that a 32-bit long cannot overflow: 2097152
    // pages of 4096 bytes make 8589934592.
    return static_cast<quint64>(pages) * static_cast<quint64>(pageSize);
}

void overrideOsReleasePath(const QString& path)
{
    std::lock_guard guard(g_mutex);
    g_osReleasePath = path;
    // A test may rewrite the same file: read it again next time.
    g_reloadOsRelease = true;
}

} // namespace SystemInfo
