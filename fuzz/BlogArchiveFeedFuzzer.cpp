// The "feed.json" of a blog archive opened by the user. Property: every item
// becomes at most one post, counted once as missing text or a date when it
// lacks them, and a refused feed says why.

#include "fuzz/FuzzSupport.h"
#include "transfer/QBBlogImportController.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QBBlogImportController::Archive archive = QBBlogImportController::readFeed(input);
    if (!archive.failure.isEmpty()) {
        if (!archive.posts.isEmpty())
            FuzzSupport::fail("a refused feed listed posts");
        return 0;
    }
    if (archive.withoutText + archive.withoutDate > archive.posts.size())
        FuzzSupport::fail("more posts counted than read");
    if (qsizetype(input.count("{")) < archive.posts.size())
        FuzzSupport::fail("more posts than objects in the feed");
    return 0;
}
