#pragma once

#include <QString>
#include <QStringList>

class HtmlTreeNode;

// The pages of the live preview: a template with the placeholders "[TITLE]",
// "[CONTENT]" and "[PHOTOS]", filled with the post being written, and the
// template made from a blog's own entry page. Pure functions, safe on any thread.
class QBPreviewPage
{
public:
    QBPreviewPage() = delete;

    // The page for a post: the title as text, the Markdown as HTML and one
    // image per photo address, in order. Null when the Markdown cannot be rendered.
    static QString build(const QString& templateHtml, const QString& title, const QString& markdown,
                         const QStringList& photoURLs);
    // The template without anything that would run in the page: no "script"
    // elements and no "on…" attributes.
    static QString withoutScripts(const QString& html);

    // The permalink of an entry: the "href" of the first "u-url" link below
    // `node` (that holds a "dt-published" element, when required); null without one.
    static QString permalinkInNode(const HtmlTreeNode& node, bool requiringPublishedDate);
    // The first "article" below `node` with a dated permalink; null without one.
    static HtmlTreeNode articleWithPermalinkInNode(const HtmlTreeNode& node);
    // The first element below `node` whose class holds "h-entry"; null without one.
    static HtmlTreeNode entryInNode(const HtmlTreeNode& node);

    // What a blog's home page leads to: the absolute address of its newest
    // entry, or the warning to show.
    struct Permalink
    {
        QString url;
        QString warning;
    };
    static Permalink permalinkOfHomePage(const QByteArray& page, const QString& pageURL);
    // The template made from an entry page of the blog at `blog` (its address,
    // or its host alone for one served over https): its entry holds the
    // placeholders, head links are absolute on the blog's scheme, host and
    // port, no scripts. Empty with `warning` set when the page has no entry.
    static QString templateFromEntryPage(const QByteArray& page, const QString& blog, QString* warning);

    // A template's file name: the lower-cased host when it holds only letters,
    // digits, "." and "-" (and is not made of dots alone); empty otherwise.
    static QString templateFileNameForHost(const QString& host);

    static constexpr const char* kParsingPermalinkWarning = "Error parsing permalink in template";
    static constexpr const char* kNoPreviewsWarning = "This theme does not support previews";
};
