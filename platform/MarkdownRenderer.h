#pragma once

#include <QString>

// Markdown to HTML over cmark-gfm: standard Markdown (fenced code included) with
// the table extension, raw HTML passed through. Automatic links, strikethrough
// and hard line breaks stay off, so a post reads as the blog renders it.
// Safe to call from any thread.
namespace MarkdownRenderer {

enum class Extensions {
    Tables, // posts, previews and archives
    None,   // one-line summaries of post lists
};

// The HTML of `markdown`; a null text when rendering fails.
QString renderHTML(const QString& markdown, Extensions extensions = Extensions::Tables);

} // namespace MarkdownRenderer
