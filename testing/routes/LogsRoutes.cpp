/*
 * Keeps a publishing log for each username in state.publishingLogs and answers it as JSON, whole
 * or reduced to its errors. New entries go in at the front, so both routes get the newest first by
 * reading the list in order, without sorting.
 */
#include "platform/DateUtilities.h"
#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

void addPublishingLog(ServiceState& state, const QString& username, const QDateTime& date, const QString& message,
                      bool isError)
{
    // The first entry of a username creates its list. The order is that of the calls, not of the
    // dates. No lock is taken here: created in the Micropub routes calls this with state.mutex
    // already held.
    state.publishingLogs[username].prepend(QVariantMap{{QStringLiteral("date"), DateUtilities::rfc3339String(date)},
                                                       {QStringLiteral("message"), message},
                                                       {QStringLiteral("is_error"), isError}});
}

void installLogsRoutes(LocalService& service)
{
    // GET /users/logs: the account's publishing log, newest first.
    service.route(QStringLiteral("GET"), QStringLiteral("/users/logs"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString& username) {
                      // A username without a log yields an empty list, not an error.
                      QVariantList entries;
                      for (const QVariantMap& entry : state.publishingLogs.value(username))
                          entries << entry;
                      return ScriptedAnswer::json(entries);
                  }));

    // GET /users/logs/errors: the entries of the log that report an error.
    service.route(QStringLiteral("GET"), QStringLiteral("/users/logs/errors"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString& username) {
                      QVariantList entries;
                      for (const QVariantMap& entry : state.publishingLogs.value(username))
                          if (entry.value(QStringLiteral("is_error")).toBool())
                              entries << entry;
                      return ScriptedAnswer::json(entries);
                  }));
}

} // namespace ServiceRoutes
