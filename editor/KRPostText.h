#pragma once

#include <QString>

// How long a post is as its reader sees it: the Markdown rendered, the tags
// removed, character references left as written.
namespace KRPostText {

// The limit of a post without a title, and of one that quotes something.
inline constexpr int kCharacterLimit = 300;
inline constexpr int kQuotingCharacterLimit = 600;

// The post rendered with fenced code blocks and tables.
QString html(const QString& markdown);
// The visible text of the rendered post: two paragraphs keep the blank line
// between them; "&" stays "&amp;".
QString processedMarkupFromHTML(const QString& html);
QString processedMarkup(const QString& markdown);
// 600 when the rendered post holds a block quote, else 300.
int maxCharsForHTML(const QString& html);

// The counter under the text: the count, then the limit.
struct Count
{
    qsizetype count = 0;
    int limit = kCharacterLimit;
    bool isOverLimit() const { return count > limit; }
};
Count countForText(const QString& markdown);

} // namespace KRPostText
