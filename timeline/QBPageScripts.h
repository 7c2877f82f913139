#pragma once

#include <QPalette>
#include <QString>

class KRServiceWebView;

// The scripts the program runs in the service's pages. Every value given to a
// script (a post id, a bookmark id, tags, a style sheet) enters it as a JSON
// string literal, so no text from a page or the service can end the string or
// add code. A missing element is never an error: the script does nothing.
namespace QBPageScripts {

// A text as a script string literal, quotes included.
QString literal(const QString& text);

// One keyboard move, answering the new selection: without an old id it selects
// the page's first post; with one it marks the next (previous) sibling post.
// Then the first selected post other than the old one wins (a post the page
// marked itself after a click), else the old id stays; the new selection is
// scrolled into view and the old post unmarked when it changed.
QString move(const QString& oldPostID, bool down);

QString select(const QString& postID, bool selected);
QString press(const QString& postID, bool pressed);
// The first post's id, or "".
QString topPostID();
// The author shown on a post, trimmed; "" when the page does not show it.
QString authorOfPost(const QString& postID);
// Every author on the page, trimmed, empty ones dropped, joined with ",".
QString authorsOnPage();
QString foreground();
QString background();
QString pauseSound();
// Shows "Tags: " and the tags in the bookmark's tags element.
QString tags(const QString& bookmarkID, const QString& tags);
// Puts `css` into the page's own style element "qb-posts-css", made in the
// first head when missing; injecting again replaces its content.
QString injectCSS(const QString& css);

// The posts style sheet of the resources with its colours filled in for the
// palette; empty when the resource cannot be read.
QString postsStyleSheet(const QPalette& palette);
// The style sheet text with its four colour placeholders replaced.
QString fillStyleSheet(QString css, const QPalette& palette);

// Runs a script in a page, ignoring its answer; nothing without a page.
void run(KRServiceWebView* webView, const QString& script);
// Injects the posts style sheet, in the application's current colours.
void setupCSS(KRServiceWebView* webView);

} // namespace QBPageScripts
