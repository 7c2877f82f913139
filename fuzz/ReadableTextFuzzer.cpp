// The pages of new bookmarks, from anywhere on the web: their readable text is
// what the local model summarises. The input is the page's HTML.

#include "fuzz/FuzzSupport.h"
#include "library/QBBookmarkReadability.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = FuzzSupport::text(data, size);
    const QString text = QBBookmarkReadability::textContent(html);
    // The article is some of the page's text, a line break standing for a tag:
    // never more than the page itself held.
    if (text.size() > html.size() + html.count(QLatin1Char('<')) + 1)
        FuzzSupport::fail("readable text longer than its page");
    return 0;
}
