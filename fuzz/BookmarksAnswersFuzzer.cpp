// The service's answers about bookmarks: saved links, highlights, one
// bookmark's tags and the lists of tags, read as the panes read them. The
// input is the JSON body of an answer with the status 200.

#include <QUrl>

#include "fuzz/FuzzSupport.h"
#include "library/QBAllTagsController.h"
#include "library/QBBookmark.h"
#include "library/QBBookmarkLink.h"
#include "library/QBFeedItems.h"
#include "library/QBHighlight.h"
#include "library/QBReaderController.h"
#include "platform/HttpClient.h"

namespace {

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HttpResponse response;
    response.hasResponse = true;
    response.statusCode = 200;
    response.mimeType = QStringLiteral("application/json");
    response.data = FuzzSupport::bytes(data, size);
    response.parsed = HttpClient::parseBody(response.data, QStringLiteral("application/json"));

    if (const std::optional<QVariantList> items = qb_feedItems(response)) {
        for (const QVariant& item : *items) {
            // Saved links: only web addresses are ever listed, or opened.
            const QBBookmarkLink link = QBBookmarkLink::fromDictionary(item.toMap());
            if (link.isListable() && !isWebAddress(link.url))
                FuzzSupport::fail("a listed link that is no web address");
            if (!link.thumbnailURL.isEmpty() && !isWebAddress(link.thumbnailURL))
                FuzzSupport::fail("a thumbnail fetched from no web address");
            (void)link.displayTitle();
            (void)link.displayURL();
            const QString id = QBReaderController::bookmarkIDForURL(link.url);
            for (const QChar c : id) {
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    FuzzSupport::fail("a bookmark id that is not digits");
            }

            // Highlights: a confirmation quotes at most 50 characters and "...".
            const QBHighlight highlight = QBHighlight::fromItem(item.toMap());
            if (highlight.shortenedSelection().toUcs4().size() > 53)
                FuzzSupport::fail("a quoted passage longer than 50 characters");
            (void)highlight.titleLine();
            (void)highlight.quotingPostText();
        }
    }
    // One bookmark's tags, for the tag editor.
    (void)QBBookmark::fromAnswer(response.parsed);
    // The lists of tags, filtered as the All Tags window filters them.
    if (const std::optional<QStringList> tags = qb_stringList(response)) {
        const QString filter = tags->isEmpty() ? QString() : tags->first().left(3);
        const QStringList kept = QBAllTagsController::filteredTags(*tags, filter);
        if (kept.size() > tags->size())
            FuzzSupport::fail("a filter that adds tags");
    }
    return 0;
}
