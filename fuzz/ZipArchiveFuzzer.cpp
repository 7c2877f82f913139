// Zip archives opened by the user (blog archives), extracted into a fresh
// folder. Property: nothing is ever written beside that folder, whatever the
// archive says, and a refused archive says why.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "fuzz/FuzzSupport.h"
#include "platform/ZipReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir scratch;
    const QString work = scratch.path() + QStringLiteral("/work");
    QDir(work).removeRecursively();
    const QString folder = work + QStringLiteral("/out");
    QDir().mkpath(folder);
    const QString archive = scratch.path() + QStringLiteral("/input.zip");
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(FuzzSupport::bytes(data, size));
    }
    ZipReader::Limits limits;
    // Keep the disk use of one run small.
    limits.freeBytes = [reserved = limits.reservedBytes](const QString&) { return reserved + 16 * 1024 * 1024; };
    ZipReader reader(archive, limits);
    const bool extracted = reader.extractTo(folder);
    if (!extracted && reader.errorString().isEmpty())
        abort();
    const QStringList beside = QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (beside != QStringList{QStringLiteral("out")})
        abort();
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            abort();
    }
    return 0;
}
