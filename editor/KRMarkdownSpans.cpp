/*
 * Marks a whole text in one pass with a scanner that lasts for the call.
 */
#include "editor/KRMarkdownSpans.h"

#include "editor/KRMarkdownScanner.h"

namespace KRMarkdownSpans {

QList<Span> spans(const QString& text)
{
    KRMarkdownScanner scanner;
    scanner.reset(text);
    return scanner.spans();
}

} // namespace KRMarkdownSpans
