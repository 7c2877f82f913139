/*
 * Builds JavaScript source as strings and hands it to a web view. Values from outside go through
 * the literal function before they are placed in a script, and posts are looked up by the element
 * id "post_" plus the post's id. The style sheet takes a longer path: it is read from the
 * resources, its placeholders are replaced by colours, and the result is wrapped in a script that
 * writes it into the page. The functions keep no state between calls.
 */
#include "timeline/QBPageScripts.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/ColorExtensions.h"
#include "shell/helpers/NamedColors.h"
#include "timeline/KRServiceWebView.h"

namespace QBPageScripts {

namespace {

const QString kStyleSheetResource = QStringLiteral(":/Posts.css");

// Gives an expression, not a statement: it yields null when the page has no such post, which is
// why callers continue it with "?.".
QString byID(const QString& postID)
{
    return QStringLiteral("document.getElementById('post_' + %1)").arg(literal(postID));
}

} // namespace

// The text is wrapped in an array because a JSON document takes an array or object at its top, and
// then the two brackets are cut off: say "hi" becomes ["say \"hi\""] and leaves "say \"hi\"" with
// its quotes.
QString literal(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // U+2028 and U+2029 end a line in older script engines, though JSON allows them raw.
    return QString::fromUtf8(json.mid(1, json.size() - 2))
        .replace(QChar(0x2028), QLatin1String("\\u2028"))
        .replace(QChar(0x2029), QLatin1String("\\u2029"));
}

QString move(const QString& oldPostID, bool down)
{
    // With old id 5 and down, post_6 is marked, the loop finds it as the selected post that is not
    // post_5, 5 is unmarked and "6" is returned. On the last post no sibling is marked, so 5 keeps
    // its mark and is returned. An old id no longer on the page marks nothing, but is still
    // returned unless another post is selected.
    return QStringLiteral(R"JS((function (old, down) {
    var oldElement = old ? document.getElementById('post_' + old) : null;
    if (!old) {
        var first = document.querySelector('.post');
        if (first) first.classList.add('is_selected');
    } else if (oldElement) {
        var next = down ? oldElement.nextElementSibling : oldElement.previousElementSibling;
        if (next && next.classList.contains('post')) next.classList.add('is_selected');
    }
    var found = old;
    var selected = document.querySelectorAll('div.post.is_selected');
    for (var i = 0; i < selected.length; i++) {
        if (selected[i].id !== 'post_' + old) { found = selected[i].id.split('_')[1] || ''; break; }
    }
    var shown = found ? document.getElementById('post_' + found) : null;
    if (shown) shown.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
    if (old && oldElement && old !== found) oldElement.classList.remove('is_selected');
    return found;
})(%1, %2))JS")
        .arg(literal(oldPostID), down ? QStringLiteral("true") : QStringLiteral("false"));
}

QString select(const QString& postID, bool selected)
{
    // Both values go into one arg() call, so a "%2" inside a post id is not taken for a
    // placeholder.
    return QStringLiteral("%1?.classList.%2('is_selected');")
        .arg(byID(postID), selected ? QStringLiteral("add") : QStringLiteral("remove"));
}

QString press(const QString& postID, bool pressed)
{
    return QStringLiteral("%1?.classList.%2('is_pressed');")
        .arg(byID(postID), pressed ? QStringLiteral("add") : QStringLiteral("remove"));
}

QString topPostID()
{
    return QStringLiteral("document.querySelector('.post')?.id.split('_')[1] || ''");
}

QString authorOfPost(const QString& postID)
{
    return QStringLiteral("(%1?.querySelector('.post_username')?.textContent || '').trim()").arg(byID(postID));
}

QString authorsOnPage()
{
    // An author with several posts on the page appears once for each of them; duplicates are not
    // removed.
    return QStringLiteral("Array.from(document.querySelectorAll('.post_username'))"
                          ".map(function (e) { return e.textContent.trim(); })"
                          ".filter(function (name) { return name.length > 0; }).join(',')");
}

QString foreground()
{
    return QStringLiteral("document.getElementsByClassName('container')[0]?.classList.remove('blur');");
}

QString background()
{
    return QStringLiteral("document.getElementsByClassName('container')[0]?.classList.add('blur');");
}

QString pauseSound()
{
    return QStringLiteral("document.querySelectorAll('audio').forEach(function (audio) { audio.pause(); });");
}

QString tags(const QString& bookmarkID, const QString& tags)
{
    return QStringLiteral("(function (e) { if (e) e.textContent = 'Tags: ' + %2; })"
                          "(document.getElementById('tags_' + %1));")
        .arg(literal(bookmarkID), literal(tags));
}

QString injectCSS(const QString& css)
{
    // The sheet is set as textContent, so the page does not parse it as markup. The fixed element
    // id lets a repeated call find the earlier element instead of adding a second.
    return QStringLiteral(R"JS((function (css) {
    var style = document.getElementById('qb-posts-css');
    if (!style) {
        var head = document.getElementsByTagName('head')[0];
        if (!head) return;
        style = document.createElement('style');
        style.id = 'qb-posts-css';
        head.appendChild(style);
    }
    style.type = 'text/css';
    style.textContent = css;
})(%1);)JS")
        .arg(literal(css));
}

QString fillStyleSheet(QString css, const QPalette& palette)
{
    // The named colours are chosen by this palette's darkness, so they match the colours read from
    // the palette directly. Those come from the Active group, so the sheet is the same whether or
    // not the window has focus.
    const bool dark = kr_isDarkMode(palette);
    // A colour without an RGB form leaves its placeholder empty.
    css.replace(QLatin1String("[SELECTED_BACKGROUND]"), qb_hexString(palette.color(QPalette::Active, QPalette::Highlight)));
    css.replace(QLatin1String("[PRESSED_BACKGROUND]"), qb_hexString(qb_namedColor(QStringLiteral("color_row_pressed"), dark)));
    css.replace(QLatin1String("[UNFOCUSED_BACKGROUND]"), qb_hexString(qb_namedColor(QStringLiteral("color_row_unfocused_selection"), dark)));
    css.replace(QLatin1String("[UNFOCUSED_TEXT]"), qb_hexString(palette.color(QPalette::Active, QPalette::Text)));
    return css;
}

QString postsStyleSheet(const QPalette& palette)
{
    QFile file(kStyleSheetResource);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return fillStyleSheet(QString::fromUtf8(file.readAll()), palette);
}

void run(KRServiceWebView* webView, const QString& script)
{
    if (webView)
        webView->runJavaScript(script);
}

void setupCSS(KRServiceWebView* webView)
{
    // The colours become fixed text in the page, so after a palette change this has to be called
    // again to bring them up to date.
    const QString css = postsStyleSheet(QApplication::palette());
    // A missing style sheet injects nothing.
    if (!css.isEmpty())
        run(webView, injectCSS(css));
}

} // namespace QBPageScripts
