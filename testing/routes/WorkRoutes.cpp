/*
 * Serves the signed-in account's queued jobs and accepts their results. Both handlers are wrapped
 * by forAccount, which hands them the username that selects the queue, so a finished job
 * disappears from that account's next feed.
 */
#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

// The distributed work: the feed of queued jobs ({"items": [...]}) and the
// reports, which take a job off the queue.
void installWorkRoutes(LocalService& service)
{
    service.route(QStringLiteral("GET"), QStringLiteral("/feeds/work/queued"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString& username) {
                      QVariantList items;
                      // An account without a queue gets an empty "items" list.
                      for (const QVariantMap& job : state.queuedWork.value(username))
                          items.append(job);
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("items"), items}});
                  }));
    service.route(QStringLiteral("POST"), QStringLiteral("/feeds/work/finished"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      const QString id = request.formValue(QStringLiteral("id"));
                      // The result is recorded whether or not a job with this id is queued, so
                      // posting the same id twice leaves two records.
                      state.finishedWork.append(QVariantMap{{QStringLiteral("id"), id},
                                                            {QStringLiteral("text"), request.formValue(QStringLiteral("text"))},
                                                            {QStringLiteral("username"), username}});
                      // Only this account's queue is searched; the same id in another account's
                      // queue stays.
                      state.queuedWork[username].removeIf(
                          [&id](const QVariantMap& job) { return job.value(QStringLiteral("id")).toString() == id; });
                      return ScriptedAnswer::json(QVariantMap());
                  }));
}

} // namespace ServiceRoutes
