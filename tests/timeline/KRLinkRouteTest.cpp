#include <gtest/gtest.h>

#include "timeline/KRLinkRoute.h"

namespace {

using Target = KRLinkRoute::Target;

struct RouteCase
{
    const char* url;
    Target target;
    const char* argument;
};

const QString kHost = QStringLiteral("quillby.example");

} // namespace

TEST(KRLinkRouteTest, EveryRowOfTheRoutingTable)
{
    const RouteCase cases[] = {
        // Topic overlay: "discover" and one more piece.
        {"https://quillby.example/discover/books", Target::Topic, "books"},
        {"https://quillby.example/discover/books/", Target::Topic, "books"},
        {"https://quillby.example/discover/caf%C3%A9", Target::Topic, "café"},
        // The Discover section, with or without the trailing "/".
        {"https://quillby.example/discover", Target::Discover, ""},
        {"https://quillby.example/discover/", Target::Discover, ""},
        {"https://quillby.example/discover/a/b", Target::Discover, ""},
        // Two pieces: a user's post.
        {"https://quillby.example/alice/1003", Target::Conversation, "1003"},
        // One piece, or more than two: a user name.
        {"https://quillby.example/alice", Target::Profile, "alice"},
        {"https://quillby.example/alice/", Target::Profile, "alice"},
        {"https://quillby.example/a/b/c", Target::Profile, "abc"},
        // Pages of the web site go to the browser.
        {"https://quillby.example/about", Target::Browser, ""},
        {"https://quillby.example/books/123", Target::Browser, ""},
        {"https://quillby.example/bookmarks", Target::Browser, ""},
        {"https://quillby.example/account/settings", Target::Browser, ""},
        {"https://quillby.example/", Target::Browser, ""},
        {"https://quillby.example", Target::Browser, ""},
        // Under a page of the web site a photo still opens the photo window.
        {"https://quillby.example/about/team.jpg", Target::Photo, ""},
        // Photos elsewhere; the extension is compared as written.
        {"https://cdn.example.org/photos/sunset.jpg", Target::Photo, ""},
        {"http://cdn.example.org/a.png", Target::Photo, ""},
        {"https://cdn.example.org/photos/sunset.JPG", Target::Browser, ""},
        {"https://cdn.example.org/photos/sunset.jpeg", Target::Browser, ""},
        // Other hosts: the browser, for web and mail addresses only.
        {"https://example.org/article", Target::Browser, ""},
        {"https://QUILLBY.example.org/alice", Target::Browser, ""},
        {"mailto:bob@example.org", Target::Browser, ""},
        {"quillby://post?text=hi", Target::QuillbyURL, ""},
        {"ftp://files.example.org/notes.txt", Target::Drop, ""},
        {"file:///etc/passwd", Target::Drop, ""},
        {"file:///home/me/photo.jpg", Target::Drop, ""},
        {"javascript:alert(1)", Target::Drop, ""},
        {"smb://server/share", Target::Drop, ""},
    };
    for (const RouteCase& c : cases) {
        const KRLinkRoute route = KRLinkRoute::forURL(QUrl(QString::fromUtf8(c.url)), kHost);
        EXPECT_EQ(int(route.target), int(c.target)) << c.url;
        EXPECT_EQ(route.argument, QString::fromUtf8(c.argument)) << c.url;
    }
}
