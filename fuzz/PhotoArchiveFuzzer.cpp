// The JSON files of a photo archive (Instagram's "posts_1.json" and the
// Threads posts of the same export). The input's first byte picks the file.
// Property: entries come only from objects, every photo's path is checked
// before any file is opened, and sorting keeps every entry.

#include <QTemporaryDir>

#include "fuzz/FuzzSupport.h"
#include "transfer/KRInstagramController.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = FuzzSupport::bytes(data + 1, size - 1);
    QList<KRInstagramController::Entry> entries =
        (data[0] & 1) ? KRInstagramController::threadsEntries(input) : KRInstagramController::postsEntries(input);
    if (qsizetype(input.count("{")) < entries.size())
        FuzzSupport::fail("more entries than objects");
    const qsizetype count = entries.size();
    KRInstagramController::sortEntries(entries);
    if (entries.size() != count)
        FuzzSupport::fail("sorting lost entries");
    // No file below an empty root: every path, hostile or not, is refused.
    static QTemporaryDir root;
    for (const KRInstagramController::Entry& entry : entries) {
        for (const KRInstagramController::Media& media : entry) {
            if (!KRInstagramController::filePath(root.path(), media.uri).isEmpty())
                FuzzSupport::fail("a path outside an empty root was accepted");
        }
    }
    return 0;
}
