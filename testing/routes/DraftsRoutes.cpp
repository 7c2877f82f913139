/*
 * Saves drafts for the editor and plays the part of a service that writes summaries in the
 * background. Autosave works on the entries of state.blogPosts, in the Micropub form where a
 * property's value is a list, and answers with the id that the next save of the same draft has to
 * send. For summaries, a POST stores the finished text in state.summaries with a number of polls
 * to wait, and each GET of the same path counts that number down until the text is shown.
 */
#include <QDateTime>
#include <QRegularExpression>

#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

// The summary the service writes: the text's first sentence, at most 140 characters.
QString summaryOf(const QString& text)
{
    // Line breaks and runs of spaces become single spaces, so they do not use up the 140
    // characters.
    QString plain = text.simplified();
    // The mark must be followed by a space or the end of the text: "Version 2.5 is out. Try it."
    // gives "Version 2.5 is out.", as the point inside 2.5 does not count. Text without such a
    // mark is kept whole up to the limit.
    const qsizetype end = plain.indexOf(QRegularExpression(QStringLiteral("[.!?](\\s|$)")));
    if (end >= 0)
        plain.truncate(end + 1);
    return plain.left(140);
}

// The blog's draft (a post of the status "draft") whose "uid" is `id`.
QVariantMap* blogDraft(ServiceState& state, qint64 id)
{
    // The loop takes references because the result points into state.blogPosts. The pointer holds
    // only until the list is next changed. A missing "uid" reads as 0, and a post that is no
    // longer a draft is passed over even if its id fits.
    for (QVariantMap& item : state.blogPosts) {
        const QVariantMap properties = item.value(QStringLiteral("properties")).toMap();
        if (properties.value(QStringLiteral("uid")).toList().value(0).toLongLong() == id &&
            properties.value(QStringLiteral("post-status")).toList().value(0).toString() == QLatin1String("draft"))
            return &item;
    }
    return nullptr;
}

} // namespace

void installDraftsRoutes(LocalService& service)
{
    // POST /pages/autosave: creates ("id" 0) or updates a draft of the blog, the
    // same drafts that Micropub writes and "source" queries list (a draft saved
    // here is published by a Micropub update of its "update_url"); 404 for a
    // draft it does not know, 422 without a site.
    service.route(QStringLiteral("POST"), QStringLiteral("/pages/autosave"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString&) {
                      // Text that is not a number also gives 0, and so creates a new draft.
                      const qint64 id = request.formValue(QStringLiteral("id")).toLongLong();
                      const QString site = request.formValue(QStringLiteral("site_id"));
                      if (site.isEmpty())
                          return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"),
                                                                   QStringLiteral("The blog could not be found.")}},
                                                      422);
                      const QString savedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
                      QVariantMap* item = nullptr;
                      if (id != 0) {
                          item = blogDraft(state, id);
                          if (!item)
                              return ScriptedAnswer::json(
                                  QVariantMap{{QStringLiteral("error"), QStringLiteral("The draft could not be found.")}},
                                  404);
                      } else {
                          // The uid is taken from the list as it stands before the new draft is
                          // added to it.
                          const QString uid = nextBlogItemUID(state.blogPosts);
                          const QString url = QStringLiteral("https://%1/drafts/%2.html").arg(site, uid);
                          state.blogPosts.prepend(QVariantMap{
                              {QStringLiteral("type"), QVariantList{QStringLiteral("h-entry")}},
                              {QStringLiteral("properties"),
                               QVariantMap{{QStringLiteral("uid"), QVariantList{uid}},
                                           {QStringLiteral("url"), QVariantList{url}},
                                           {QStringLiteral("post-status"), QVariantList{QStringLiteral("draft")}},
                                           {QStringLiteral("published"), QVariantList{savedAt}}}}});
                          // The pointer is taken after the prepend, which may move the list's
                          // items; the new draft is then the first one.
                          item = &state.blogPosts.first();
                      }
                      // A copy to edit; it reaches the draft only when it is inserted again below.
                      QVariantMap properties = item->value(QStringLiteral("properties")).toMap();
                      // Each entry pairs a form field with the property it is stored as:
                      // "title:name" puts the field "title" into the property "name". All three
                      // are overwritten on every save.
                      for (const char* name : {"title:name", "text:content", "summary:summary"})
                          properties.insert(QString::fromLatin1(name).section(QLatin1Char(':'), 1),
                                            QVariantList{request.formValue(QString::fromLatin1(name).section(QLatin1Char(':'), 0, 0))});
                      // The categories are replaced even by an empty list, so a save without them
                      // clears those of the draft. The crosspost services below differ: when none
                      // are sent, the earlier choice stays.
                      properties.insert(QStringLiteral("category"),
                                        QVariant(request.formValues(QStringLiteral("categories[]"))).toList());
                      const QStringList services = request.formValues(QStringLiteral("crosspost_services[]"));
                      if (!services.isEmpty())
                          properties.insert(QStringLiteral("mp-syndicate-to"), QVariant(services).toList());
                      item->insert(QStringLiteral("properties"), properties);
                      // The id is stored as text but sent as a number. For a new draft this is
                      // where the client learns its id and address.
                      return ScriptedAnswer::json(QVariantMap{
                          {QStringLiteral("id"), properties.value(QStringLiteral("uid")).toList().value(0).toLongLong()},
                          {QStringLiteral("update_url"), properties.value(QStringLiteral("url")).toList().value(0)},
                          {QStringLiteral("saved_at"), savedAt}});
                  }));

    // POST /account/posts/<host>/summarize: starts writing a summary of "text";
    // GET of the same path: {"latest": {"summary": ...}}, "" until it is ready.
    service.route(QStringLiteral("POST"), QStringLiteral("/account/posts/[^/]+/summarize"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      // The path includes the host, so summaries are kept apart by account and by
                      // blog. The GET below builds the same key and must keep doing so.
                      const QString key = username + request.path;
                      // A second POST replaces the earlier summary and starts the wait again.
                      state.summaries.insert(key, QVariantMap{
                                                      {QStringLiteral("summary"),
                                                       summaryOf(request.formValue(QStringLiteral("text")))},
                                                      {QStringLiteral("polls"), state.summaryPollsBeforeReady},
                                                  });
                      return ScriptedAnswer::json(QVariantMap{});
                  }));
    service.route(QStringLiteral("GET"), QStringLiteral("/account/posts/[^/]+/summarize"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      // A path that was never posted to gets an empty entry here, and the answer
                      // is an empty summary instead of an error.
                      QVariantMap& entry = state.summaries[username + request.path];
                      const int polls = entry.value(QStringLiteral("polls")).toInt();
                      entry.insert(QStringLiteral("polls"), polls - 1);
                      // This uses the count from before the decrement: starting from 2, two
                      // requests get "" and the third gets the summary. Later ones push the count
                      // below zero, which still means ready.
                      const QString summary = polls > 0 ? QString() : entry.value(QStringLiteral("summary")).toString();
                      return ScriptedAnswer::json(
                          QVariantMap{{QStringLiteral("latest"), QVariantMap{{QStringLiteral("summary"), summary}}}});
                  }));
}

} // namespace ServiceRoutes
