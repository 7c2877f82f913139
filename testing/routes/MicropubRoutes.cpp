/*
 * Keeps a blog in memory behind the Micropub endpoint: posts, pages, drafts, replies and uploads
 * are maps in ServiceState. POST /micropub locks state.mutex, finds the account of the token, then
 * chooses by content type, channel and action between helpers such as created and updated, which
 * rely on that lock and take none. Blog items keep their properties as lists, even single values,
 * so readers take the first element. A post that goes public also passes through showInTimeline,
 * which writes the HTML copy that the timeline shows. The remaining routes store uploads and
 * replies, name the account's blogs and serve avatars.
 */
#include <QBuffer>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QUrl>

#include "platform/MarkdownRenderer.h"
#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

ScriptedAnswer invalidRequest(const QString& description)
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                            {QStringLiteral("error_description"), description}},
                                400);
}

// The first "url" property of a Micropub source item.
QString urlOf(const QVariantMap& item)
{
    // A missing step in this chain gives an empty value, so an item without an address yields an
    // empty string rather than an error.
    return item.value(QStringLiteral("properties")).toMap().value(QStringLiteral("url")).toList().value(0).toString();
}

// The service keeps a draft's photos and videos as its own HTML at the end of
// its content (the editor finds them there when it opens the draft again).
QString draftContentWithMedia(QString content, const QList<QPair<QString, QString>>& photos, const QStringList& videos)
{
    QStringList tags;
    // Address and description stand inside quoted attributes, so a quotation mark must be escaped
    // or it would end the attribute. Both go into one arg call because a second call would take a
    // "%2F" in the address for the marker %2.
    for (const auto& [url, alt] : photos)
        tags << QStringLiteral("<img src=\"%1\" alt=\"%2\">").arg(url.toHtmlEscaped(), alt.toHtmlEscaped());
    for (const QString& video : videos)
        tags << QStringLiteral("<video controls=\"controls\" playsinline=\"playsinline\" preload=\"none\" src=\"%1\"></video>")
                    .arg(video.toHtmlEscaped());
    if (tags.isEmpty())
        return content;
    // The blank line keeps the tags apart from the last paragraph: "Hi" with one photo becomes
    // "Hi", an empty line, then the img tag. Content that is empty starts with the tags at once.
    if (!content.isEmpty())
        content += QStringLiteral("\n\n");
    return content + tags.join(QLatin1Char('\n'));
}

// The photos of a JSON update's "photo": image objects ({"value", "alt"}) or URLs.
QList<QPair<QString, QString>> photosOf(const QVariant& photo)
{
    QList<QPair<QString, QString>> photos;
    for (const QVariant& entry : photo.toList()) {
        const QVariantMap object = entry.toMap();
        // A plain address converts to an empty map, which is how the two forms are told apart; it
        // then gets an empty description.
        photos.append(object.isEmpty() ? qMakePair(entry.toString(), QString())
                                       : qMakePair(object.value(QStringLiteral("value")).toString(),
                                                   object.value(QStringLiteral("alt")).toString()));
    }
    return photos;
}

// A post published now joins the timeline, its photos and videos after its text.
void showInTimeline(ServiceState& state, const QString& account, const QString& title, const QString& content,
                    const QList<QPair<QString, QString>>& photos, const QStringList& videos)
{
    if (account.isEmpty())
        return;
    // The username stands in when no full name is set. Accounts are keyed by token, so the search
    // goes through the values, and one account may turn up under several tokens; the last full
    // name found wins.
    QString name = account;
    for (const QVariantMap& signedIn : std::as_const(state.accountsByToken)) {
        if (signedIn.value(QStringLiteral("username")).toString() == account &&
            !signedIn.value(QStringLiteral("full_name")).toString().isEmpty())
            name = signedIn.value(QStringLiteral("full_name")).toString();
    }
    QString html = MarkdownRenderer::renderHTML(content);
    // The title is plain text and is escaped here, whereas the content has already become HTML
    // through the Markdown renderer. Prepending it now puts it above the text, and the media
    // follow below.
    if (!title.isEmpty())
        html.prepend(QStringLiteral("<h1>%1</h1>").arg(title.toHtmlEscaped()));
    for (const auto& [url, alt] : photos)
        html += QStringLiteral("<p><img src=\"%1\" alt=\"%2\"></p>").arg(url.toHtmlEscaped(), alt.toHtmlEscaped());
    for (const QString& video : videos)
        html += QStringLiteral("<p><video src=\"%1\" controls></video></p>").arg(video.toHtmlEscaped());
    // The number comes from the counter that replies use too, so a timeline post and a reply made
    // by these routes never get the same id.
    state.timelinePosts.prepend(QVariantMap{{QStringLiteral("id"), QString::number(state.nextDraftID++)},
                                            {QStringLiteral("username"), account},
                                            {QStringLiteral("name"), name},
                                            {QStringLiteral("content_html"), html},
                                            {QStringLiteral("date"), QStringLiteral("now")}});
}

// A new post, page or draft from a Micropub creation, first in its list; a
// published post (not scheduled) also shows in the timeline. The answer names
// its address in "url" and in "Location".
ScriptedAnswer created(const RecordedRequest& request, ServiceState& state, const QString& account)
{
    const bool isPage = request.formValue(QStringLiteral("mp-channel")) == QLatin1String("pages");
    const bool isDraft = request.formValue(QStringLiteral("post-status")) == QLatin1String("draft");
    // Drafts share the list of their kind, posts or pages, and differ only in "post-status". The
    // reference matters: the new item is put into the state's own list.
    QList<QVariantMap>& list = isPage ? state.blogPages : state.blogPosts;
    // Must be worked out before the item joins the list. Posts and pages count separately, so both
    // may have a uid 7; the "posts" or "pages" in the address keeps them distinct.
    const QString uid = nextBlogItemUID(list);
    // The address is fixed at creation. A draft published later through updated keeps its
    // "/drafts/" address unless the update replaces "url", so the program can go on using the
    // address it was given.
    const QString url = QStringLiteral("http://%1/%2/%3")
                            .arg(QString::fromUtf8(request.header("host")),
                                 isPage ? QStringLiteral("pages") : (isDraft ? QStringLiteral("drafts") : QStringLiteral("posts")),
                                 uid);
    QVariantMap properties{{QStringLiteral("uid"), QVariantList{uid}}, {QStringLiteral("url"), QVariantList{url}}};
    for (const char* name : {"name", "content", "summary", "post-status", "published", "photo"}) {
        const QString value = request.formValue(QString::fromLatin1(name));
        // Tests for null rather than empty, so a value that is empty but not null is still stored.
        if (!value.isNull())
            properties.insert(QString::fromLatin1(name), QVariantList{value});
    }
    const QStringList categories = request.formValues(QStringLiteral("category[]"));
    if (!categories.isEmpty())
        properties.insert(QStringLiteral("category"), QVariant(categories).toList());
    if (isDraft) {
        QList<QPair<QString, QString>> photos;
        const QStringList alts = request.formValues(QStringLiteral("mp-photo-alt[]"));
        // Descriptions match photos by position: the size before the append is the index of the
        // current photo. With two photos and one description, the second photo gets value(1),
        // which is past the end and therefore empty.
        for (const QString& photo : request.formValues(QStringLiteral("photo[]")))
            photos.append({photo, alts.value(photos.size())});
        const QString content = draftContentWithMedia(request.formValue(QStringLiteral("content")), photos,
                                                      request.formValues(QStringLiteral("video[]")));
        // Replaces the plain content stored by the loop above with the version that includes the
        // media.
        if (!content.isEmpty())
            properties.insert(QStringLiteral("content"), QVariantList{content});
    }
    list.prepend(QVariantMap{{QStringLiteral("type"), QVariantList{QStringLiteral("h-entry")}},
                             {QStringLiteral("properties"), properties}});
    // Any date in "published" counts as scheduling, without a comparison with the current time.
    // Such a post is stored, but starts no publishing progress and does not reach the timeline.
    const bool scheduled = !request.formValue(QStringLiteral("published")).isEmpty();
    // Progress is simulated only when publishingChecksPerPost is above zero. The countdown and the
    // account exist once in the state, so a newer post takes them over from an older one.
    if (!isPage && !isDraft && !scheduled && !account.isEmpty() && state.publishingChecksPerPost > 0) {
        state.publishingChecksLeft = state.publishingChecksPerPost;
        state.publishingAccount = account;
        addPublishingLog(state, account, QDateTime::currentDateTimeUtc(), QStringLiteral("Publish: Started"));
    }
    if (!isPage && !isDraft && !scheduled) {
        QList<QPair<QString, QString>> photos;
        const QStringList alts = request.formValues(QStringLiteral("mp-photo-alt[]"));
        for (const QString& photo : request.formValues(QStringLiteral("photo[]")))
            photos.append({photo, alts.value(photos.size())});
        showInTimeline(state, account, request.formValue(QStringLiteral("name")),
                       request.formValue(QStringLiteral("content")), photos, request.formValues(QStringLiteral("video[]")));
    }
    ScriptedAnswer answer = ScriptedAnswer::json(QVariantMap{{QStringLiteral("url"), url}}, 202);
    answer.headers.append({"Location", url.toUtf8()});
    return answer;
}

// A JSON update: "replace" of a post, page or draft of the blog (autosaved
// drafts among them), or of the text of one of the account's replies.
ScriptedAnswer updated(const QVariantMap& update, ServiceState& state, const QString& account)
{
    const QString url = update.value(QStringLiteral("url")).toString();
    const QVariantMap replace = update.value(QStringLiteral("replace")).toMap();
    if (url.isEmpty() || replace.isEmpty())
        return invalidRequest(QStringLiteral("An update needs a URL and the properties to replace."));
    // Goes over pointers to the two lists, so that the item found is changed in the state and
    // `list` can later tell a post from a page.
    for (QList<QVariantMap>* list : {&state.blogPosts, &state.blogPages}) {
        for (QVariantMap& item : *list) {
            if (urlOf(item) != url)
                continue;
            QVariantMap properties = item.value(QStringLiteral("properties")).toMap();
            // Has to be read before the loop below merges the replacements, which may overwrite
            // "post-status". Only a change from draft to published may add a timeline entry;
            // editing a post that is already public must not add a second one.
            const bool wasDraft =
                properties.value(QStringLiteral("post-status")).toList().value(0).toString() == QLatin1String("draft");
            for (auto it = replace.cbegin(); it != replace.cend(); ++it) {
                const QVariant value = it.value();
                // Wraps single values to keep the list form: "Hello" is stored as a list holding
                // "Hello", while a list of two categories is stored as it came. Properties that
                // the update does not name stay as they were.
                properties.insert(it.key(), value.typeId() == QMetaType::QVariantList ? value : QVariantList{value});
            }
            // Captures the properties by reference, so it sees the merged values, not those from
            // before the update.
            const auto first = [&](const QString& name) { return properties.value(name).toList().value(0).toString(); };
            if (first(QStringLiteral("post-status")) == QLatin1String("draft")) {
                // A draft's new photos and videos join its content.
                const auto photos = photosOf(properties.take(QStringLiteral("photo")));
                const QStringList videos = properties.take(QStringLiteral("video")).toStringList();
                properties.insert(QStringLiteral("content"),
                                  QVariantList{draftContentWithMedia(first(QStringLiteral("content")), photos, videos)});
            } else if (wasDraft && list == &state.blogPosts && !replace.contains(QStringLiteral("published"))) {
                // A draft published now.
                showInTimeline(state, account, first(QStringLiteral("name")), first(QStringLiteral("content")),
                               photosOf(replace.value(QStringLiteral("photo"))),
                               replace.value(QStringLiteral("video")).toStringList());
            }
            // The properties were edited as a copy, so without this step the update would be lost.
            item.insert(QStringLiteral("properties"), properties);
            return ScriptedAnswer::json(QVariantMap{{QStringLiteral("url"), url}});
        }
    }
    for (QVariantMap& reply : state.replies) {
        // A reply can be changed only by its own account; the address alone is not enough.
        if (reply.value(QStringLiteral("username")).toString() == account &&
            reply.value(QStringLiteral("url")).toString() == url) {
            reply.insert(QStringLiteral("content_text"), replace.value(QStringLiteral("content")).toString());
            return ScriptedAnswer::json(QVariantMap{{QStringLiteral("url"), url}});
        }
    }
    return invalidRequest(QStringLiteral("The post could not be found."));
}

// A disc in a colour of the username's own, so that accounts are told apart.
ScriptedAnswer generatedAvatar(const QString& username)
{
    // The hash depends on the username alone, so an account keeps its colour from one run to the
    // next.
    const QByteArray hash = QCryptographicHash::hash(username.toUtf8(), QCryptographicHash::Sha1);
    QImage image(96, 96, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the ground around the disc must be filled. The format
    // has no transparency, which JPEG could not store.
    image.fill(QColor(240, 240, 240));
    {
        // The inner block ends the painter before the image is saved, so that painting is finished
        // by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Scales a byte to a hue: 128 gives 180 and 255 gives 358, so the result stays below 360.
        // The cast is needed because char may be signed, and a negative hue is not valid.
        painter.setBrush(QColor::fromHsv(quint8(hash.at(0)) * 360 / 256, 150, 210));
        painter.drawEllipse(QRectF(8, 8, 80, 80));
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (image.save(&buffer, "JPEG"))
        return ScriptedAnswer::text(data, "image/jpeg");
    // JPEG support depends on the image plugins at hand. A failed attempt may have left bytes
    // behind, so the buffer is emptied and wound back before PNG is written; the content type then
    // tells the truth despite the ".jpg" in the address.
    data.clear();
    buffer.seek(0);
    image.save(&buffer, "PNG");
    return ScriptedAnswer::text(data, "image/png");
}

} // namespace

QString nextBlogItemUID(const QList<QVariantMap>& items)
{
    qint64 highest = 0;
    for (const QVariantMap& item : items)
        highest = qMax(highest, item.value(QStringLiteral("properties")).toMap().value(QStringLiteral("uid")).toList().value(0).toLongLong());
    // Uids 3 and 7 give 8. The size alone would not do: with uids 2 and 3 left after a deletion it
    // would give 3 again. It serves as a lower limit for items whose uid is missing or not a
    // number, which count as 0.
    return QString::number(qMax<qint64>(highest, items.size()) + 1);
}

QString avatarURL(const LocalService& service, const QString& username)
{
    // Encoding keeps a slash in the name from splitting it, as the avatar route expects a single
    // path component before "/avatar.jpg".
    return service.baseUrl() + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(username)) +
           QStringLiteral("/avatar.jpg");
}

void installMicropubRoutes(LocalService& service)
{
    // POST /micropub, form-encoded: "h" "entry" with "bookmark-of" adds a bookmark;
    // without "action" it creates a post, a draft ("post-status" "draft"), or a
    // page in the channel "pages", whose address the answer gives ("url" and
    // "Location"); "action" "delete" removes the account's reply or blog post or page at
    // "url". In JSON, "action" "update" replaces properties of the post at "url".
    service.route(QStringLiteral("POST"), QStringLiteral("/micropub"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      const QString action = request.formValue(QStringLiteral("action"));
                      const QString url = request.formValue(QStringLiteral("url"));
                      std::lock_guard guard(state.mutex);
                      const QString account = state.usernameForToken(tokenOf(request));
                      if (account.isEmpty())
                          return notSignedIn();
                      // Compares only the start, since the header may go on with a charset.
                      if (request.header("content-type").startsWith("application/json")) {
                          // A body that is not a JSON object becomes an empty map, which has no
                          // action and so ends in the 400 below.
                          const QVariantMap update = QJsonDocument::fromJson(request.body).object().toVariantMap();
                          if (update.value(QStringLiteral("mp-channel")).toString() == QLatin1String("collections"))
                              return collectionsChannelAnswer(update, request, state);
                          if (update.value(QStringLiteral("action")).toString() != QLatin1String("update"))
                              return invalidRequest(QStringLiteral("This action is not supported."));
                          return updated(update, state, account);
                      }
                      // Bookmarks and the categories channel are picked out before the test for an
                      // empty action; a request of theirs without an action would otherwise be
                      // stored as a new post.
                      if (isNewBookmark(request))
                          return newBookmarkAnswer(request, state, account);
                      if (request.formValue(QStringLiteral("mp-channel")) == QLatin1String("categories"))
                          return categoriesChannelAnswer(request, state, account);
                      if (action.isEmpty())
                          return created(request, state, account);
                      if (action != QLatin1String("delete"))
                          return invalidRequest(QStringLiteral("This action is not supported."));
                      // The address does not say which list holds the item, so all three are
                      // searched and their counts added; a sum of 0 means that nothing matched.
                      // Replies must also belong to the account.
                      const auto removed = state.replies.removeIf([&](const QVariantMap& reply) {
                          return reply.value(QStringLiteral("username")).toString() == account
                                 && reply.value(QStringLiteral("url")).toString() == url;
                      }) + state.blogPosts.removeIf([&](const QVariantMap& item) { return urlOf(item) == url; })
                                           + state.blogPages.removeIf([&](const QVariantMap& item) { return urlOf(item) == url; });
                      if (url.isEmpty() || removed == 0)
                          return invalidRequest(QStringLiteral("The post could not be found."));
                      ScriptedAnswer answer = ScriptedAnswer::text(QByteArray(), "text/plain", 204);
                      return answer;
                  });

    // POST /micropub/media, multipart: the part "file" becomes a file of the blog,
    // served under /uploads/<year>/<name> (a name taken gets "-2", "-3"...) and
    // listed first among its uploads; "Location" gives its address.
    service.route(QStringLiteral("POST"), QStringLiteral("/micropub/media"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      if (state.usernameForToken(tokenOf(request)).isEmpty())
                          return notSignedIn();
                      // The same address also serves form-encoded actions on existing uploads;
                      // that helper works under the lock taken above.
                      if (!request.header("content-type").startsWith("multipart/form-data"))
                          return mediaActionAnswer(request, state);
                      MultipartPart file;
                      for (const MultipartPart& part : request.multipartParts()) {
                          // If several parts qualify, the last one wins. If none does, the part
                          // stays empty and the check below answers 400.
                          if (part.name == QLatin1String("file") && !part.filename.isEmpty())
                              file = part;
                      }
                      const QString name = QFileInfo(file.filename).fileName();
                      if (name.isEmpty() || file.data.isEmpty())
                          return invalidRequest(QStringLiteral("The file is missing."));
                      const QString year = QString::number(QDate::currentDate().year());
                      QString path = QStringLiteral("/uploads/%1/%2").arg(year, name);
                      // With "cat.jpg" taken, the loop tries "cat-2.jpg", then "cat-3.jpg". The
                      // number goes before the last suffix only, so "a.b.jpg" becomes "a.b-2.jpg",
                      // and an earlier file is never overwritten.
                      for (int n = 2; state.blogFiles.contains(path); ++n)
                          path = QStringLiteral("/uploads/%1/%2-%3.%4")
                                     .arg(year, QFileInfo(name).completeBaseName())
                                     .arg(n)
                                     .arg(QFileInfo(name).suffix());
                      state.blogFiles.insert(path, file.data);
                      const QString url = QStringLiteral("http://%1%2").arg(QString::fromUtf8(request.header("host")), path);
                      // The upload is listed by address while its bytes are kept by path;
                      // mediaActionAnswer needs both entries to agree when it deletes.
                      state.blogUploads.prepend(QVariantMap{{QStringLiteral("url"), url},
                                                            {QStringLiteral("published"),
                                                             QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
                      ScriptedAnswer answer = ScriptedAnswer::json(QVariantMap{{QStringLiteral("url"), url}}, 202);
                      answer.headers.append({"Location", url.toUtf8()});
                      return answer;
                  });

    // POST /posts/reply: "id" of the post answered and "text"; the reply joins the account's replies.
    service.route(QStringLiteral("POST"), QStringLiteral("/posts/reply"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const QString account = state.usernameForToken(tokenOf(request));
                      if (account.isEmpty())
                          return notSignedIn();
                      const QString postID = request.formValue(QStringLiteral("id"));
                      const QString text = request.formValue(QStringLiteral("text"));
                      // Trimming is for the test alone: a text of nothing but spaces is refused,
                      // but an accepted one is stored with its spaces as sent.
                      if (postID.isEmpty() || text.trimmed().isEmpty())
                          return ScriptedAnswer::json(
                              QVariantMap{{QStringLiteral("error"), QStringLiteral("The reply needs a post and a text.")}},
                              400);
                      const QString id = QString::number(state.nextDraftID++);
                      state.replies.prepend(QVariantMap{
                          {QStringLiteral("id"), id},
                          {QStringLiteral("username"), account},
                          {QStringLiteral("content_text"), text},
                          {QStringLiteral("url"), QStringLiteral("http://%1/replies/%2")
                                                      .arg(QString::fromUtf8(request.header("host")), id)},
                          {QStringLiteral("date_published"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                          {QStringLiteral("in_reply_to"), postID},
                      });
                      // A success also has the key "error", set to JSON null, so a client has to
                      // look at its value and not at its presence.
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QVariant::fromValue(nullptr)}});
                  });

    // GET /micropub?q=config: the blogs ("destination") the token's account may post to.
    service.route(QStringLiteral("GET"), QStringLiteral("/micropub"), QStringLiteral("q"),
                  QStringLiteral("config"), [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const QString username = state.usernameForToken(tokenOf(request));
                      if (username.isEmpty())
                          return notSignedIn();
                      QVariantList destinations;
                      // Asks whether an entry exists, not whether it is empty, so an account can
                      // be given an empty list of blogs without falling back to its default site.
                      if (state.destinations.contains(username)) {
                          destinations = state.destinations.value(username);
                      } else {
                          const QString site = state.accountsByToken.value(tokenOf(request))
                                                   .value(QStringLiteral("default_site"))
                                                   .toString();
                          if (!site.isEmpty())
                              destinations << QVariantMap{
                                  {QStringLiteral("uid"), QStringLiteral("https://%1/").arg(site)},
                                  {QStringLiteral("name"), site}};
                      }
                      QVariantMap answer{{QStringLiteral("destination"), destinations}};
                      if (state.syndicationTargets.contains(username))
                          answer.insert(QStringLiteral("syndicate-to"), state.syndicationTargets.value(username));
                      return ScriptedAnswer::json(answer);
                  });

    // GET /<username>/avatar.jpg: the account's avatar, for anyone.
    service.route(QStringLiteral("GET"), QStringLiteral("/[^/]+/avatar\\.jpg"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      // The path starts with a slash, so field 0 is empty and field 1 is the name:
                      // "/ann/avatar.jpg" gives "ann".
                      const QString username = request.path.section(QLatin1Char('/'), 1, 1);
                      std::lock_guard guard(state.mutex);
                      // A stored avatar is served before the account is looked up, with the
                      // content type saved beside it.
                      const auto custom = state.avatars.constFind(username);
                      if (custom != state.avatars.constEnd())
                          return ScriptedAnswer::text(custom->value(QStringLiteral("data")).toByteArray(),
                                                      custom->value(QStringLiteral("type")).toByteArray());
                      // A disc could be drawn for any name at all, so the name must first belong
                      // to an account; others get a 404.
                      bool known = false;
                      for (const QVariantMap& account : std::as_const(state.accountsByToken))
                          known = known || account.value(QStringLiteral("username")).toString() == username;
                      if (!known)
                          return ScriptedAnswer::text("Not Found", "text/html", 404);
                      return generatedAvatar(username);
                  });
}

} // namespace ServiceRoutes
