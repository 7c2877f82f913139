/*
 * Fills a preview template with a post, and makes such templates out of a blog's own pages. Making
 * one takes two steps with a fetch by the caller in between: permalinkOfHomePage finds an entry's
 * address in the home page, then templateFromEntryPage swaps the contents of that page's entry for
 * the placeholders that build replaces. Both steps look for an entry the same way, first by an
 * "h-entry" class and otherwise as an "article" with a dated permalink.
 */
#include "editor/QBPreviewPage.h"

#include <functional>

#include <QRegularExpression>
#include <QUrl>

#include "platform/HtmlTree.h"
#include "platform/HtmlTreeNode.h"
#include "platform/MarkdownRenderer.h"

namespace {

// Looks for `part` anywhere in the whole attribute, so "post h-entry" matches "h-entry" whatever
// the order of the classes.
bool hasClass(const HtmlTreeNode& node, const QString& part)
{
    return node.attribute(QStringLiteral("class")).contains(part);
}

// The first element below `node`, depth first in document order, that `matches`.
HtmlTreeNode firstElement(const HtmlTreeNode& node, const std::function<bool(const HtmlTreeNode&)>& matches)
{
    for (const HtmlTreeNode& child : node.childElements()) {
        if (matches(child))
            return child;
        if (HtmlTreeNode found = firstElement(child, matches); !found.isNull())
            return found;
    }
    return {};
}

// Changes the tree in place: "script" elements go first, then a recursive walk strips the "on…"
// attributes, in upper or lower case, from what is left.
void removeScripts(HtmlTree& tree)
{
    for (HtmlTreeNode script : tree.elementsByTagName(QStringLiteral("script")))
        script.remove();
    const std::function<void(const HtmlTreeNode&)> clean = [&clean](const HtmlTreeNode& node) {
        for (HtmlTreeNode child : node.childElements()) {
            for (const QString& name : child.attributeNames()) {
                if (name.startsWith(QLatin1String("on"), Qt::CaseInsensitive))
                    child.removeAttribute(name);
            }
            clean(child);
        }
    };
    // The walk cleans only the children of the node it is given, so the root's own attributes need
    // this separate pass.
    HtmlTreeNode root = tree.documentElement();
    for (const QString& name : root.attributeNames()) {
        if (name.startsWith(QLatin1String("on"), Qt::CaseInsensitive))
            root.removeAttribute(name);
    }
    clean(root);
}

} // namespace

QString QBPreviewPage::build(const QString& templateHtml, const QString& title, const QString& markdown,
                             const QStringList& photoURLs)
{
    // Only a null result counts as failure; content that is empty but not null still gives a page.
    const QString content = MarkdownRenderer::renderHTML(markdown, MarkdownRenderer::Extensions::Tables);
    if (content.isNull())
        return {};
    QString photos;
    // Escaping keeps a quote in an address from ending the "src" attribute, and turns "&" into
    // "&amp;".
    for (const QString& url : photoURLs)
        photos += QStringLiteral("<img src=\"%1\">").arg(url.toHtmlEscaped());
    QString page = templateHtml;
    // The title is text: markup typed into it shows as typed.
    page.replace(QLatin1String("[TITLE]"), title.toHtmlEscaped());
    page.replace(QLatin1String("[CONTENT]"), content);
    page.replace(QLatin1String("[PHOTOS]"), photos);
    return page;
}

QString QBPreviewPage::withoutScripts(const QString& html)
{
    std::unique_ptr<HtmlTree> tree = HtmlTree::parse(html);
    if (!tree)
        return {};
    removeScripts(*tree);
    return tree->toHtml();
}

HtmlTreeNode QBPreviewPage::entryInNode(const HtmlTreeNode& node)
{
    return firstElement(node, [](const HtmlTreeNode& element) { return hasClass(element, QStringLiteral("h-entry")); });
}

QString QBPreviewPage::permalinkInNode(const HtmlTreeNode& node, bool requiringPublishedDate)
{
    if (node.isNull())
        return {};
    for (const HtmlTreeNode& link : node.elementsByTagName(QStringLiteral("a"))) {
        if (!hasClass(link, QStringLiteral("u-url")))
            continue;
        // The date has to sit inside the link itself; one elsewhere in the entry does not count.
        if (requiringPublishedDate &&
            firstElement(link, [](const HtmlTreeNode& e) { return hasClass(e, QStringLiteral("dt-published")); })
                .isNull())
            continue;
        const QString href = link.attribute(QStringLiteral("href"));
        // A matching link with an empty "href" is passed over and the search goes on to the next
        // one.
        if (!href.isEmpty())
            return href;
    }
    return {};
}

HtmlTreeNode QBPreviewPage::articleWithPermalinkInNode(const HtmlTreeNode& node)
{
    if (node.isNull())
        return {};
    for (const HtmlTreeNode& article : node.elementsByTagName(QStringLiteral("article"))) {
        if (!permalinkInNode(article, true).isEmpty())
            return article;
    }
    return {};
}

QBPreviewPage::Permalink QBPreviewPage::permalinkOfHomePage(const QByteArray& page, const QString& pageURL)
{
    std::unique_ptr<HtmlTree> tree = HtmlTree::parse(page);
    const HtmlTreeNode body = tree ? tree->body() : HtmlTreeNode();
    const HtmlTreeNode entry = entryInNode(body);
    QString permalink = permalinkInNode(entry, false);
    // Articles are tried only when there is no "h-entry" at all; an entry without a permalink does
    // not fall back to them.
    if (entry.isNull())
        permalink = permalinkInNode(articleWithPermalinkInNode(body), true);
    if (!permalink.isEmpty()) {
        // A relative permalink is taken from the page's address: "post.html" on a page at "/blog/"
        // becomes "/blog/post.html" on the same host.
        const QUrl url = QUrl(pageURL).resolved(QUrl(permalink));
        // Only pages of the web are fetched: never a local file.
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
            !url.host().isEmpty())
            return {url.toString(), {}};
    }
    // An entry without a link, or a link that is not a web address, gives the parsing warning; a
    // page with neither entry nor permalink counts as a theme without previews.
    const bool found = !entry.isNull() || !permalink.isEmpty();
    return {{}, QString::fromLatin1(found ? kParsingPermalinkWarning : kNoPreviewsWarning)};
}

// `warning` must point to a string; it is written only on failure and left as it was on success.
QString QBPreviewPage::templateFromEntryPage(const QByteArray& page, const QString& blog, QString* warning)
{
    // A blog served over plain http or on a port of its own keeps them.
    const QUrl address(blog.contains(QLatin1String("://")) ? blog : QStringLiteral("https://") + blog);
    const QString origin = address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                            QUrl::RemoveUserInfo)
                               .toString();
    std::unique_ptr<HtmlTree> tree = HtmlTree::parse(page);
    if (!tree) {
        *warning = QString::fromLatin1(kNoPreviewsWarning);
        return {};
    }
    // The theme's styles are found on the blog, not beside the template.
    for (HtmlTreeNode link : tree->head().elementsByTagName(QStringLiteral("link"))) {
        const QString href = link.attribute(QStringLiteral("href"));
        // This test has to come first, since "//host/a.css" also begins with "/" and would
        // otherwise get the origin put before it. An "href" without a leading slash stays
        // unchanged.
        if (href.startsWith(QLatin1String("//")))
            link.setAttribute(QStringLiteral("href"), QStringLiteral("https:") + href);
        else if (href.startsWith(QLatin1Char('/')))
            link.setAttribute(QStringLiteral("href"), origin + href);
    }
    const HtmlTreeNode body = tree->body();
    HtmlTreeNode entry = entryInNode(body);
    if (entry.isNull())
        entry = articleWithPermalinkInNode(body);
    if (entry.isNull()) {
        *warning = QString::fromLatin1(kNoPreviewsWarning);
        return {};
    }
    entry.setRawContents(QStringLiteral("<h1 class=\"p-name\">[TITLE]</h1>\n[CONTENT]\n[PHOTOS]"));
    removeScripts(*tree);
    return tree->toHtml();
}

// "Blog.Example" and "blog.example" share the file "blog.example.html". A slash is refused, so the
// name cannot lead into another folder, and ".." is refused because its 2 dots equal its length of
// 2.
QString QBPreviewPage::templateFileNameForHost(const QString& host)
{
    static const QRegularExpression allowed(QStringLiteral("^[a-z0-9.-]+$"));
    const QString lower = host.toLower();
    if (!allowed.match(lower).hasMatch() || lower.count(QLatin1Char('.')) == lower.size())
        return {};
    return lower + QStringLiteral(".html");
}
