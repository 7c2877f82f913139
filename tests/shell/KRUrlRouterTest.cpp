/*
 * Checks how a link becomes a call on a target. A table sends one link at a time through
 * KRUrlRouter::route and compares the calls that KRUrlTargetStandIn recorded, where an empty list
 * means the link was refused. Further tests look at the split into host and path for text that is
 * not valid Unicode, and at batches of links and files. The source matters as well as the link,
 * since some hosts are obeyed for one source and refused for the other.
 */
#include <gtest/gtest.h>

#include "shell/app/KRUrlRouter.h"
#include "shell/seams/KRUrlTargetStandIn.h"

namespace {

struct RouteCase
{
    const char* url;
    KRUrlSource source;
    QStringList expected; // the calls of the stand-in, in order
};

QStringList routed(const QString& url, KRUrlSource source)
{
    KRUrlTargetStandIn target;
    KRUrlRouter::route(url, source, target);
    return target.calls();
}

} // namespace

TEST(KRUrlRouterTest, RoutesEveryHostToItsTarget)
{
    const auto sys = KRUrlSource::System;
    const auto app = KRUrlSource::Program;
    // The rows also fix some finer rules. One trailing slash is dropped, so "open/12345/" gives
    // 12345. Sign-in and micropub links work from System and are refused from Program. A plus sign
    // in a query stays a plus, and a value runs past a second equals sign, so "text=a=b" gives
    // "a=b". Hosts without an argument differ: "open", "post" and "bookmark" still make a call
    // with empty text, while "photo" makes none.
    const RouteCase cases[] = {
        {"quillby://open/12345", app, {"conversation:12345"}},
        {"quillby://open/12345/", app, {"conversation:12345"}},
        {"quillby://open/123/45", app, {}}, // several segments are refused, not joined
        {"quillby://open", app, {"conversation:"}},
        {"quillby://photo/https://cdn.example/a%20b.jpg", app, {"photo:https://cdn.example/a b.jpg||nocopy"}},
        {"quillby://photo", app, {}},
        {"quillby://photo/", app, {}},
        {"quillby://user/someone/", app, {"profile:someone"}},
        {"quillby://user/a/b", app, {}},
        {"quillby://conversation/12", app, {}},
        {"quillby://signin/TOKEN", sys, {"signin:TOKEN"}},
        {"quillby://signin/TOKEN", app, {}}, // a page cannot sign anyone in
        {"quillby://micropub?code=abc&state=xyz", sys, {"micropub:quillby://micropub?code=abc&state=xyz"}},
        {"quillby://micropub?code=abc&state=xyz", app, {}},
        {"quillby://post?text=Hello%20world", app, {"post:Hello world"}},
        {"quillby://post?text=a+b", app, {"post:a+b"}},
        {"quillby://post?text=a=b", app, {"post:a=b"}},
        {"quillby://post?text=a%3Db", app, {"post:a=b"}},
        {"quillby://post?text=a%253D", app, {"post:a%3D"}}, // decoded once only
        {"quillby://post?other=1&text=x#frag", app, {"post:x"}},
        {"quillby://post", app, {"post:"}},
        {"quillby://post?", app, {"post:"}},
        {"quillby://post?text=%E2%82%AC", app, {"post:\u20AC"}},
        {"quillby://post?text=%FF", app, {"post:%FF"}}, // not UTF-8: kept as written
        {"quillby://reply/987", app, {"reply:987|"}},
        {"quillby://bookmark?url=https%3A%2F%2Fexample.com%2Fa%3Fb%3D1",
         app,
         {"bookmark:https://example.com/a?b=1"}},
        {"quillby://bookmark", app, {"bookmark:"}},
        {"quillby://tag/55", app, {"tag:55"}},
        {"quillby://Open/12345", app, {}}, // hosts are matched as written
        {"quillby://unknown/1", sys, {}},
        {"quillby:///12", sys, {}},
        {"https://example.com/open/1", sys, {}},
    };
    for (const RouteCase& c : cases) {
        EXPECT_EQ(routed(QString::fromUtf8(c.url), c.source), c.expected) << c.url;
    }
}

TEST(KRUrlRouterTest, InvalidTextStillEndsThePathAtTheQuery)
{
    // A lone surrogate once made the split fail, leaving "?" and "#" in the path.
    const QString lone = QString(QChar(0xD800));
    // The path ends at the first "?" or "#", whichever comes first: "/1#" followed by more text
    // and "?y" gives "/1". Escapes around the surrogate are still decoded, so "%41" becomes "A",
    // but "%FF" is not UTF-8 and stays as written.
    const struct
    {
        QString url;
        QString host;
        QString path;
    } cases[] = {
        {QStringLiteral("quillby://user/a") + lone + QStringLiteral("?x=1#f"), QStringLiteral("user"), QStringLiteral("/a") + lone},
        {QStringLiteral("quillby://open/1#") + lone + QStringLiteral("?y"), QStringLiteral("open"), QStringLiteral("/1")},
        {QStringLiteral("quillby://post") + lone + QStringLiteral("?text=x"), QStringLiteral("post") + lone, QString()},
        {QStringLiteral("quillby://user/%41%C3%A9") + lone + QStringLiteral("%20b"), QStringLiteral("user"),
         QStringLiteral("/A\u00e9") + lone + QStringLiteral(" b")},
        {QStringLiteral("quillby://user/%FF") + lone, QStringLiteral("user"), QStringLiteral("/%FF") + lone},
    };
    for (const auto& c : cases) {
        const auto parts = KRUrlRouter::parse(c.url);
        // Stops the test here if the link was not split, because the next lines read through the
        // optional.
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->path, c.path);
    }
    // Here the surrogate sits in the query, which a user link does not use, so the name comes out
    // unchanged.
    EXPECT_EQ(routed(QStringLiteral("quillby://user/someone?") + lone, KRUrlSource::Program), QStringList{"profile:someone"});
    EXPECT_EQ(routed(QStringLiteral("quillby://post?text=a%20") + lone, KRUrlSource::Program),
              QStringList{QStringLiteral("post:a ") + lone});
}

TEST(KRUrlRouterTest, OnlyTheFirstLinkOfABatchIsRoutedAndFilesGoToTheImporter)
{
    KRUrlTargetStandIn target;
    // The archive is recognised although its extension is in capitals, the text file is ignored,
    // and the second quillby link is dropped.
    KRUrlRouter::openURLs({QStringLiteral("file:///home/u/Blog.BAR"), QStringLiteral("quillby://open/1"),
                           QStringLiteral("quillby://open/2"), QStringLiteral("file:///home/u/notes.txt")},
                          KRUrlSource::System, target);
    EXPECT_EQ(target.calls(), (QStringList{"import:/home/u/Blog.BAR", "conversation:1"}));

    target.clear();
    // Only the first archive is imported: the text file is skipped, site.zip is taken and
    // other.bar is left. The result is true because an archive was found.
    EXPECT_TRUE(KRUrlRouter::openFiles(
        {QStringLiteral("/a/readme.txt"), QStringLiteral("/a/site.zip"), QStringLiteral("/a/other.bar")},
        target));
    EXPECT_EQ(target.calls(), (QStringList{"import:/a/site.zip"}));

    target.clear();
    // "/a/bar" is named like an archive's extension but has none itself, so nothing qualifies and
    // the result is false.
    EXPECT_FALSE(KRUrlRouter::openFiles({QStringLiteral("/a/readme.txt"), QStringLiteral("/a/bar")}, target));
    EXPECT_TRUE(target.calls().isEmpty());
}
