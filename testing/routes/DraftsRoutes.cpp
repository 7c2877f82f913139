#include <QDateTime>
#include <QRegularExpression>

#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

// The summary the service writes: the text's first sentence, at most 140 characters.
QString summaryOf(const QString& text)
{
    QString plain = text.simplified();
    const qsizetype end = plain.indexOf(QRegularExpression(QStringLiteral("[.!?](\\s|$)")));
    if (end >= 0)
        plain.truncate(end + 1);
    return plain.left(140);
}

// The blog's draft (a post of the status "draft") whose "uid" is `id`.
QVariantMap* blogDraft(ServiceState& state, qint64 id)
{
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
    // POST /pages/autosave: creates ("id" 0) or updates the account's autosaved
    // draft, or the blog's draft of that id; 404 for a draft it does not know,
    // 422 without a site.
    service.route(QStringLiteral("POST"), QStringLiteral("/pages/autosave"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      const qint64 id = request.formValue(QStringLiteral("id")).toLongLong();
                      const QString site = request.formValue(QStringLiteral("site_id"));
                      if (site.isEmpty())
                          return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"),
                                                                   QStringLiteral("The blog could not be found.")}},
                                                      422);
                      auto& drafts = state.autosavedDrafts[username];
                      const QString savedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
                      if (id != 0 && !drafts.contains(id)) {
                          // A draft saved through Micropub is saved here by its id too.
                          if (QVariantMap* item = blogDraft(state, id)) {
                              QVariantMap properties = item->value(QStringLiteral("properties")).toMap();
                              for (const char* name : {"title:name", "text:content", "summary:summary"})
                                  properties.insert(QString::fromLatin1(name).section(QLatin1Char(':'), 1),
                                                    QVariantList{request.formValue(QString::fromLatin1(name).section(QLatin1Char(':'), 0, 0))});
                              properties.insert(QStringLiteral("category"),
                                                QVariant(request.formValues(QStringLiteral("categories[]"))).toList());
                              item->insert(QStringLiteral("properties"), properties);
                              return ScriptedAnswer::json(QVariantMap{
                                  {QStringLiteral("id"), id},
                                  {QStringLiteral("update_url"), properties.value(QStringLiteral("url")).toList().value(0)},
                                  {QStringLiteral("saved_at"), savedAt}});
                          }
                          return ScriptedAnswer::json(
                              QVariantMap{{QStringLiteral("error"), QStringLiteral("The draft could not be found.")}}, 404);
                      }
                      const qint64 draftID = id != 0 ? id : state.nextDraftID++;
                      const QString url = QStringLiteral("https://%1/drafts/%2.html").arg(site).arg(draftID);
                      drafts.insert(draftID, QVariantMap{
                                                 {QStringLiteral("id"), draftID},
                                                 {QStringLiteral("site_id"), site},
                                                 {QStringLiteral("url"), url},
                                                 {QStringLiteral("title"), request.formValue(QStringLiteral("title"))},
                                                 {QStringLiteral("text"), request.formValue(QStringLiteral("text"))},
                                                 {QStringLiteral("summary"), request.formValue(QStringLiteral("summary"))},
                                                 {QStringLiteral("categories"), request.formValues(QStringLiteral("categories[]"))},
                                                 {QStringLiteral("crosspost_services"),
                                                  request.formValues(QStringLiteral("crosspost_services[]"))},
                                                 {QStringLiteral("saved_at"), savedAt},
                                             });
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("id"), draftID},
                                                              {QStringLiteral("update_url"), url},
                                                              {QStringLiteral("saved_at"), savedAt}});
                  }));

    // POST /account/posts/<host>/summarize: starts writing a summary of "text";
    // GET of the same path: {"latest": {"summary": ...}}, "" until it is ready.
    service.route(QStringLiteral("POST"), QStringLiteral("/account/posts/[^/]+/summarize"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      const QString key = username + request.path;
                      state.summaries.insert(key, QVariantMap{
                                                      {QStringLiteral("summary"),
                                                       summaryOf(request.formValue(QStringLiteral("text")))},
                                                      {QStringLiteral("polls"), state.summaryPollsBeforeReady},
                                                  });
                      return ScriptedAnswer::json(QVariantMap{});
                  }));
    service.route(QStringLiteral("GET"), QStringLiteral("/account/posts/[^/]+/summarize"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      QVariantMap& entry = state.summaries[username + request.path];
                      const int polls = entry.value(QStringLiteral("polls")).toInt();
                      entry.insert(QStringLiteral("polls"), polls - 1);
                      const QString summary = polls > 0 ? QString() : entry.value(QStringLiteral("summary")).toString();
                      return ScriptedAnswer::json(
                          QVariantMap{{QStringLiteral("latest"), QVariantMap{{QStringLiteral("summary"), summary}}}});
                  }));
}

} // namespace ServiceRoutes
