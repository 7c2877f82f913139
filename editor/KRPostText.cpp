/*
 * Measures a post by rendering its Markdown, stripping the tags and counting what remains; the
 * same HTML decides which limit applies.
 */
#include "editor/KRPostText.h"

#include "platform/MarkdownRenderer.h"
#include "shell/helpers/StringExtensions.h"

QString KRPostText::html(const QString& markdown)
{
    const QString rendered = MarkdownRenderer::renderHTML(markdown, MarkdownRenderer::Extensions::Tables);
    return rendered.isNull() ? QStringLiteral("") : rendered;
}

QString KRPostText::processedMarkupFromHTML(const QString& html)
{
    QString text = html;
    if (!text.isEmpty()) {
        // The renderer's last newline, and the blank line between paragraphs.
        text.chop(1);
        // Two paragraphs "a" and "b" count as 4: the last newline is gone, and the single one
        // between them becomes two.
        text.replace(QLatin1String("</p>\n<p>"), QLatin1String("</p>\n\n<p>"));
    }
    return kr_stripHTML(text);
}

QString KRPostText::processedMarkup(const QString& markdown)
{
    return processedMarkupFromHTML(html(markdown));
}

int KRPostText::maxCharsForHTML(const QString& html)
{
    return html.contains(QLatin1String("<blockquote")) ? kQuotingCharacterLimit : kCharacterLimit;
}

KRPostText::Count KRPostText::countForText(const QString& markdown)
{
    // Rendered once for both results, so the count and the limit describe the same HTML.
    const QString rendered = html(markdown);
    return {processedMarkupFromHTML(rendered).size(), maxCharsForHTML(rendered)};
}
