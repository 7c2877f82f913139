/*
 * Builds posts, pages, uploads and small pictures in the shape the local service's state holds,
 * and fills one service with a complete demo blog. Two plain builders make the items, and the add
 * functions append them under the state's mutex. The demo installer ties these together: it
 * registers the HTML routes, turns the account's site into a full URL, then adds uploads and posts
 * whose links share that base. Nothing here sorts the lists, so the order of calls is the order of
 * storage.
 */
#include "testing/BlogFixtures.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>

#include "platform/DateUtilities.h"
#include "testing/LocalService.h"
#include "testing/ScriptedAnswer.h"

namespace BlogFixtures {

QVariantMap postItem(const Post& post)
{
    QVariantMap properties;
    // Null and empty differ here: a null title leaves "name" out altogether, as an untitled post
    // needs, while an empty but non-null one is kept as a list holding one empty text.
    auto put = [&](const char* name, const QString& value) {
        if (!value.isNull())
            properties.insert(QString::fromLatin1(name), QVariantList{value});
    };
    put("uid", post.uid);
    put("name", post.title);
    put("content", post.content);
    put("url", post.url);
    if (post.published.isValid())
        put("published", DateUtilities::rfc3339String(post.published));
    put("post-status", post.draft ? QStringLiteral("draft") : QStringLiteral("published"));
    if (!post.categories.isEmpty())
        properties.insert(QStringLiteral("category"), QVariant(post.categories).toList());
    return {{QStringLiteral("type"), QVariantList{QStringLiteral("h-entry")}},
            {QStringLiteral("properties"), properties}};
}

// Unlike a post's properties, the values here are bare, not wrapped in lists. An invalid date
// leaves "published" out.
QVariantMap uploadItem(const QString& url, const QDateTime& published, int width, int height)
{
    QVariantMap item{{QStringLiteral("url"), url}, {QStringLiteral("width"), width}, {QStringLiteral("height"), height}};
    if (published.isValid())
        item.insert(QStringLiteral("published"), DateUtilities::rfc3339String(published));
    return item;
}

// Takes the mutex itself, so it must be called without it. Code that already holds the lock
// appends postItem's result directly.
void addPost(LocalService& service, const Post& post)
{
    std::lock_guard guard(service.state().mutex);
    service.state().blogPosts.append(postItem(post));
}

// The demo passes the same object as both services. The first lock therefore has its own scope and
// is released before the second is taken; otherwise one thread would lock the same mutex twice.
void addUpload(LocalService& service, LocalService& files, const QString& url, const QDateTime& published,
               const QByteArray& bytes)
{
    {
        std::lock_guard guard(service.state().mutex);
        service.state().blogUploads.append(uploadItem(url, published));
    }
    std::lock_guard guard(files.state().mutex);
    files.state().blogFiles.insert(QUrl(url).path(), bytes);
}

QByteArray samplePNG(int seed, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The colour depends on the seed alone, so pictures are the same in each run. Seed 3 gives
    // (35, 251, 253) and seed 7 gives (167, 223, 121); seeds 256 apart give the same colour.
    const QRgb colour = qRgb((seed * 97) % 256, (seed * 57 + 80) % 256, (seed * 31 + 160) % 256);
    for (int y = 0; y < height; ++y) {
        // The top quarter is a pale band whatever the seed: rows 0 to 79 of a picture 320 high.
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, y < height / 4 ? qRgb(250, 250, 245) : colour);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to tell the format from, so it is named here.
    image.save(&buffer, "PNG");
    return bytes;
}

namespace {

// The blog's own pages, in a theme of its own that the live preview can copy:
// the home page marks its newest post "h-entry" with a "u-url" permalink.
void installDemoBlogPages(LocalService& service)
{
    const auto serve = [&service](const QString& path, const QByteArray& type, const QByteArray& body) {
        // Type and body are captured by value because the handler answers requests long after this
        // function has returned.
        service.route(QStringLiteral("GET"), path, [type, body](const RecordedRequest&, ServiceState&) {
            return ScriptedAnswer::text(body, type);
        });
    };
    const QByteArray head = "<head><meta charset=\"utf-8\"><title>Demo Writer</title>"
                            "<link rel=\"stylesheet\" href=\"/theme/style.css\"></head>";
    serve(QStringLiteral("/"), "text/html; charset=utf-8",
          "<!DOCTYPE html>\n<html>" + head +
              "<body><header class=\"site\">Demo Writer</header>"
              "<article class=\"h-entry\"><p>Spring is here.</p>"
              "<a class=\"u-url\" href=\"/2024/04/04/spring.html\">April 4, 2024</a></article>"
              "<article class=\"h-entry\"><h1 class=\"p-name\">Harbour walk</h1>"
              "<a class=\"u-url\" href=\"/2024/03/05/harbour-walk.html\">March 5, 2024</a></article>"
              "</body></html>");
    // Route paths are patterns, so the dot is escaped to match only a dot.
    serve(QStringLiteral("/2024/04/04/spring\\.html"), "text/html; charset=utf-8",
          "<!DOCTYPE html>\n<html>" + head +
              "<body><header class=\"site\">Demo Writer</header>"
              "<article class=\"h-entry\"><div class=\"e-content\"><p>Spring is here.</p></div>"
              "<a class=\"u-url\" href=\"/2024/04/04/spring.html\">April 4, 2024</a></article>"
              "<footer>Written in a small harbour town</footer></body></html>");
    serve(QStringLiteral("/theme/style\\.css"), "text/css",
          "body { background: #f6f1e7; color: #2b2a28; font-family: serif; max-width: 36em; margin: 2em auto; }\n"
          "header.site { font-variant: small-caps; font-size: 1.4em; border-bottom: 2px solid #b5523b; }\n"
          "h1.p-name { color: #b5523b; }\nfooter { color: #8a8478; font-style: italic; }\n");
}

} // namespace

// The demo account must be there already, since accounts are edited here but not created. The port
// is read once and written into each link, so the service must have its port before this runs.
void installDemoBlog(LocalService& service)
{
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(service.port());
    installDemoBlogPages(service);
    {
        // The account names its blog by the address the service serves it at.
        std::lock_guard guard(service.state().mutex);
        for (QVariantMap& account : service.state().accountsByToken) {
            if (account.value(QStringLiteral("default_site")) == QStringLiteral("127.0.0.1"))
                account.insert(QStringLiteral("default_site"), base);
        }
    }
    // The fixed dates are counted from this one and must agree with the dates in the links: 30
    // days later is April 4, 20 days earlier is February 14, as 2024 is a leap year.
    const QDateTime march(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    const QString harbour = base + QStringLiteral("/uploads/2024/harbour.png");
    const QString garden = base + QStringLiteral("/uploads/2024/garden.png");
    addUpload(service, service, harbour, march, samplePNG(3, 480, 320));
    addUpload(service, service, garden, march.addDays(30), samplePNG(7, 480, 320));
    // Published posts are added newest first. This one has a null title, so its item carries no
    // "name", matching its page, which has no heading.
    addPost(service, {QStringLiteral("1003"), QString(),
                      QStringLiteral("Spring is here. <img src=\"%1\" width=\"480\" height=\"320\" alt=\"A garden\">")
                          .arg(garden),
                      march.addDays(30), base + QStringLiteral("/2024/04/04/spring.html"), {QStringLiteral("Garden")}});
    addPost(service, {QStringLiteral("1002"), QStringLiteral("Harbour walk"),
                      QStringLiteral("Boats & gulls at dawn.\n\n![The harbour](%1)").arg(harbour), march,
                      base + QStringLiteral("/2024/03/05/harbour-walk.html"),
                      {QStringLiteral("Photos"), QStringLiteral("Road Trips")}});
    addPost(service, {QStringLiteral("1001"), QStringLiteral("Hello, world"),
                      QStringLiteral("My **first** post.\n\n| Day | Miles |\n|---|---|\n| Mon | 12 |"),
                      march.addDays(-20), base + QStringLiteral("/2024/02/14/hello.html"), {}});
    // The last argument makes this a draft; its date is valid, so "published" is still present and
    // only "post-status" sets it apart.
    addPost(service, {QStringLiteral("1004"), QStringLiteral("Notes for later"), QStringLiteral("A draft."),
                      march.addDays(40), base + QStringLiteral("/drafts/1004"), {}, true});
    addPost(service, {QStringLiteral("1005"), QString(), QStringLiteral("An untitled draft about the harbour at night."),
                      march.addDays(41), base + QStringLiteral("/drafts/1005"), {}, true});
    {
        // A post that publishes itself tomorrow, listed first as the service lists the newest first.
        std::lock_guard guard(service.state().mutex);
        // postItem is used directly because the mutex is already held. The date follows the clock,
        // unlike the fixed ones above, so the post stays in the future on whatever day the demo
        // starts, with "post-status" still "published".
        service.state().blogPosts.prepend(postItem(
            {QStringLiteral("1006"), QStringLiteral("Tomorrow's walk"), QStringLiteral("Out to the lighthouse."),
             QDateTime::currentDateTimeUtc().addDays(1), base + QStringLiteral("/2024/12/walk.html"), {}}));
        // Pages have the same item shape as posts but go into a list of their own.
        service.state().blogPages.append(postItem({QStringLiteral("2001"), QStringLiteral("About"),
                                                   QStringLiteral("Notes from a small harbour town."), march,
                                                   base + QStringLiteral("/about/"), {}}));
        service.state().blogPages.append(postItem({QStringLiteral("2002"), QStringLiteral("Now"),
                                                   QStringLiteral("Planting tomatoes, reading slowly."), march,
                                                   base + QStringLiteral("/now/"), {}}));
    }
}

} // namespace BlogFixtures
