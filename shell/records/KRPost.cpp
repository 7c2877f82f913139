#include "shell/records/KRPost.h"

#include "platform/MarkdownRenderer.h"
#include "shell/helpers/StringExtensions.h"

namespace {

constexpr int kSummaryLength = 300;

} // namespace

QString KRPost::displaySummary() const
{
    const QString html = MarkdownRenderer::renderHTML(text, MarkdownRenderer::Extensions::None);
    if (html.isEmpty())
        return QString(QLatin1String(""));
    QString summary = kr_stripHTML(html);
    // The renderer escapes the "<" of a shortcode opener; it reads as written.
    summary.replace(QStringLiteral("{{&lt; "), QStringLiteral("{{< "));
    summary = kr_truncatedText(summary, kSummaryLength);
    summary.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return summary;
}
