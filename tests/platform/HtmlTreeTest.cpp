/*
 * Checks how HTML text becomes a tree, how nodes are searched and changed, and how the tree is
 * written out again. Most tests parse a short literal, make sure that a tree came back, and
 * compare names, attributes or text with exact strings. Nodes act as handles into their tree, so a
 * change made through a node shows in what the tree writes. Other cases cover input that gives no
 * tree, external entities, nesting far beyond the parser's limit, and text taken raw or as
 * readable lines.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/HtmlTree.h"
#include "tests/support/QtPrinters.h"

namespace {

// Collects "src" in the order the search returns the elements. An element without the attribute
// adds a null string instead of being skipped, so positions in the list still match the elements.
QStringList sources(const HtmlTree& tree, const QString& tag)
{
    QStringList found;
    for (const HtmlTreeNode& node : tree.body().elementsByTagName(tag))
        found << node.attribute(QStringLiteral("src"));
    return found;
}

} // namespace

TEST(HtmlTreeTest, ReadsFragmentsAsBrowsersDo)
{
    // The fragment mixes upper-case names, quoted, single-quoted and bare values, an image without
    // "src", and a paragraph and a bold element that only the closing div ends.
    const auto tree = HtmlTree::parse(QStringLiteral(
        "<p>Words <IMG SRC=\"https://a.example/1.jpg?x=1&amp;y=2\" alt=one> and "
        "<a href='/x'>a link</a></p><div><img src='b.png'><img alt=none><video src=\"v.mov\"></video>"
        "<p>unclosed <b>bold</div>"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->documentElement().name(), QStringLiteral("html"));
    EXPECT_FALSE(tree->body().isNull());
    // Names are lower case, values have their references decoded, absent is null.
    EXPECT_EQ(sources(*tree, QStringLiteral("img")),
              (QStringList{QStringLiteral("https://a.example/1.jpg?x=1&y=2"), QStringLiteral("b.png"), QString()}));
    EXPECT_EQ(sources(*tree, QStringLiteral("video")), QStringList{QStringLiteral("v.mov")});
    const QList<HtmlTreeNode> images = tree->elementsByTagName(QStringLiteral("img"));
    ASSERT_EQ(images.size(), 3);
    EXPECT_TRUE(images[0].hasAttribute(QStringLiteral("alt")));
    EXPECT_FALSE(images[1].hasAttribute(QStringLiteral("alt")));
    EXPECT_EQ(images[0].parent().name(), QStringLiteral("p"));
    // The first paragraph and the div. The unclosed paragraph belongs to the div and does not
    // become a third child.
    EXPECT_EQ(tree->body().childElements().size(), 2);
    // The image holds no text, so the space before it and the one after it meet: "Words " and "
    // and " give two spaces in a row. textContent() does not collapse them.
    EXPECT_EQ(tree->body().childElements().first().textContent(), QStringLiteral("Words  and a link"));
}

TEST(HtmlTreeTest, ChangesAttributesAndWritesTheTreeBack)
{
    const auto tree = HtmlTree::parse(QStringLiteral("<p>caf\u00e9 &amp; <img src=\"a.jpg\" alt=\"x\"></p>"));
    ASSERT_TRUE(tree);
    HtmlTreeNode image = tree->elementsByTagName(QStringLiteral("img")).first();
    // The value holds spaces and double quotes, which would end the attribute early if written as
    // they are. In the output a space becomes %20 and a quote %22.
    image.setAttribute(QStringLiteral("src"), QStringLiteral("uploads/2024/a \"b\".jpg"));
    image.removeAttribute(QStringLiteral("alt"));
    image.setAttribute(QStringLiteral("loading"), QStringLiteral("lazy"));
    // Text stays UTF-8; address attributes are written URI-escaped, as libxml2 does.
    EXPECT_EQ(tree->bodyHtml(),
              QStringLiteral("<p>caf\u00e9 &amp; <img src=\"uploads/2024/a%20%22b%22.jpg\" loading=\"lazy\"></p>"));
    // The fragment had neither element; parsing put html and body around it. bodyHtml() above
    // leaves both out.
    EXPECT_TRUE(tree->toHtml().contains(QStringLiteral("<html><body><p>")));
    // The text before the image holds no "<", since its ampersand is written as a reference. The
    // first "<" in the parent's inner HTML therefore starts the image, and the rest of that string
    // is the image alone.
    EXPECT_EQ(image.outerHtml(), image.parent().innerHtml().mid(int(image.parent().innerHtml().indexOf('<'))));
}

TEST(HtmlTreeTest, WholePagesAndOddInput)
{
    const auto page = HtmlTree::parse(
        QByteArrayLiteral("<!DOCTYPE html><html><head><title>T</title></head><body><h1>Hi</h1></body></html>"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->head().childElements().first().textContent(), QStringLiteral("T"));
    EXPECT_EQ(page->body().innerHtml(), QStringLiteral("<h1>Hi</h1>"));

    // Bytes in another encoding, given by the caller.
    const auto latin = HtmlTree::parse(QByteArray("<p>caf\xe9</p>"), QByteArrayLiteral("ISO-8859-1"));
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->body().textContent(), QStringLiteral("caf\u00e9"));

    // A null string gives no tree at all, while text without any markup still gives one.
    EXPECT_FALSE(HtmlTree::parse(QString()));
    const auto plain = HtmlTree::parse(QStringLiteral("just text, no markup"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->elementsByTagName(QStringLiteral("img")).isEmpty());

    // A null node answers nothing.
    HtmlTreeNode none;
    EXPECT_TRUE(none.attribute(QStringLiteral("src")).isNull());
    EXPECT_TRUE(none.elementsByTagName(QStringLiteral("img")).isEmpty());
    // No expectation follows: the call has to return without touching any document.
    none.setAttribute(QStringLiteral("src"), QStringLiteral("x"));
}

TEST(HtmlTreeTest, NeverLoadsEntitiesOrFiles)
{
    QTemporaryDir folder;
    const QString secret = folder.filePath(QStringLiteral("secret.txt"));
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TOP SECRET");
    // Closing flushes the text to disk. Were it still in the buffer, the check below would pass
    // even if the parser had read the file.
    file.close();
    const QString html = QStringLiteral("<!DOCTYPE html [<!ENTITY x SYSTEM \"file://%1\">]><p>&x;</p>"
                                        "<iframe src=\"file://%1\"></iframe>")
                             .arg(secret);
    const auto tree = HtmlTree::parse(html);
    ASSERT_TRUE(tree);
    EXPECT_FALSE(tree->toHtml().contains(QStringLiteral("TOP SECRET")));
}

TEST(HtmlTreeTest, ExcessiveNestingStopsTheParseWithoutHarm)
{
    QString html;
    for (int i = 0; i < 100000; ++i)
        html += QStringLiteral("<span>");
    html += QStringLiteral("<img src=\"deep.jpg\">");
    // libxml2 stops at its depth limit; what it read until then is there.
    const auto tree = HtmlTree::parse(html);
    ASSERT_TRUE(tree);
    // A lower bound instead of an exact count, because the depth at which parsing stops is the
    // library's own.
    EXPECT_GT(tree->elementsByTagName(QStringLiteral("span")).size(), 200);
    EXPECT_FALSE(tree->toHtml().isEmpty());
}

TEST(HtmlTreeTest, ReadableTextAndTextContent)
{
    // Each input is read in two ways: "readable" is the text laid out in lines with spaces
    // collapsed, "content" is the plain join of the text nodes. In the first case the blank
    // paragraph adds no line to "readable", while its space, tab and space stay in "content"; the
    // br makes a line break in the first and nothing in the second.
    struct Case
    {
        const char* html;
        const char* readable;
        const char* content;
    };
    const Case cases[] = {
        // Blocks make lines; source line breaks, tabs and runs of spaces are one space.
        {"<p>a  b\n c\r\n</p><p> \t </p><div>d<br>e</div>", "a b c\nd\ne", "a  b\n c\r\n \t de"},
        {"<div>x<div>y</div>z</div><ul><li>1</li><li>2</li></ul>", "x\ny\nz\n1\n2", "xyz12"},
        // Inline elements join words without a break.
        {"<p>a<b>b</b> <i>c</i></p>", "ab c", "ab c"},
        // Spaces beyond ASCII, and characters of several bytes.
        {"<p>\u00a0caf\u00e9\u2003na\u00efve\u3000\u65e5\u672c \U0001F600\u00a0</p>",
         "caf\u00e9 na\u00efve \u65e5\u672c \U0001F600",
         "\u00a0caf\u00e9\u2003na\u00efve\u3000\u65e5\u672c \U0001F600\u00a0"},
        // Comments are not text.
        {"<p>one<!-- hidden -->two</p>", "onetwo", "onetwo"},
        {"<p> </p>", "", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const auto tree = HtmlTree::parse(QString::fromUtf8(c.html));
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->body().readableText(), QString::fromUtf8(c.readable));
        EXPECT_EQ(tree->body().textContent(), QString::fromUtf8(c.content));
    }
}

TEST(HtmlTreeTest, FindsSeveralNamesInOneWalk)
{
    // An empty name is among those searched for and must match nothing. The text of the div is
    // "1234" because textContent() takes in the script's "2" as well.
    const auto tree = HtmlTree::parse(QStringLiteral(
        "<div><p>1</p><script>2</script><section><p>3</p><pre>4</pre></section></div><p>5</p>"));
    ASSERT_TRUE(tree);
    QStringList found;
    for (const HtmlTreeNode& node : tree->elementsByTagNames({QStringLiteral("pre"), QStringLiteral("p"),
                                                              QStringLiteral("div"), QStringLiteral("")}))
        found << node.name() + node.textContent();
    // Document order, an element before what it holds.
    EXPECT_EQ(found, (QStringList{QStringLiteral("div1234"), QStringLiteral("p1"), QStringLiteral("p3"),
                                  QStringLiteral("pre4"), QStringLiteral("p5")}));
    // A search from an element covers what lies below it and leaves the element itself out; a
    // search from the tree can return the root.
    EXPECT_EQ(tree->documentElement().elementsByTagNames({QStringLiteral("html")}).size(), 0);
    EXPECT_EQ(tree->elementsByTagNames({QStringLiteral("html")}).size(), 1);
}
