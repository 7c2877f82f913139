// The publishing-logs window refreshes every three seconds with the whole log.
// Applying a 1,000-entry answer on the main thread must take under 5 ms when its
// newest entry is unchanged (the table stays as it is), and under 20 ms when a
// new entry makes the table reload, keeping its selection, and paint.

#include <benchmark/benchmark.h>

#include <QTableView>

#include "manage/QBLog.h"
#include "manage/QBLogsController.h"
#include "manage/QBLogsModel.h"
#include "testing/TestEnvironment.h"

namespace {

constexpr int kEntries = 1000;

QList<QBLog> logOf(int entries, const QDateTime& newest)
{
    QList<QBLog> logs;
    logs.reserve(entries);
    for (int i = 0; i < entries; ++i) {
        const QString message = i % 5 == 0   ? QStringLiteral("Publish: Done")
                                : i % 5 == 1 ? QStringLiteral("Publish: Started")
                                : i % 17 == 0 ? QStringLiteral("Cross-posting: the other service did not answer")
                                              : QStringLiteral("Updated the page archive %1").arg(i);
        logs << QBLog{newest.addSecs(-30 * i), message, i % 17 == 0};
    }
    return logs;
}

QList<QBLog> errorsOf(const QList<QBLog>& logs)
{
    QList<QBLog> errors;
    for (const QBLog& log : logs)
        if (log.isError)
            errors << log;
    return errors;
}

// A shown window. Its own first refresh is never applied (the benchmark runs no
// event loop) and its timer waits on the environment's clock, which stands still.
struct OpenLogs
{
    QBLogsController logs;

    OpenLogs()
    {
        logs.window()->resize(640, 420);
        logs.window()->show();
    }
};

} // namespace

static void BM_LogsAnswerOf1000Unchanged(benchmark::State& state)
{
    TestEnvironment env;
    OpenLogs open;
    const QList<QBLog> logs = logOf(kEntries, QDateTime::currentDateTimeUtc());
    const QList<QBLog> errors = errorsOf(logs);
    open.logs.applyLogs(logs, errors);
    open.logs.applyErrors(errors);
    open.logs.tableView()->selectRow(3);
    for (auto _ : state) {
        // Each answer brings lists of its own.
        state.PauseTiming();
        const QList<QBLog> answer = logOf(kEntries, logs.first().date);
        const QList<QBLog> answerErrors = errorsOf(answer);
        state.ResumeTiming();
        open.logs.applyLogs(answer, answerErrors);
        open.logs.applyErrors(answerErrors);
    }
}
BENCHMARK(BM_LogsAnswerOf1000Unchanged)->Unit(benchmark::kMillisecond);

static void BM_LogsAnswerOf1000WithNewEntry(benchmark::State& state)
{
    TestEnvironment env;
    OpenLogs open;
    QDateTime newest = QDateTime::currentDateTimeUtc();
    open.logs.applyLogs(logOf(kEntries, newest), {});
    open.logs.tableView()->selectRow(3);
    for (auto _ : state) {
        state.PauseTiming();
        newest = newest.addSecs(30);
        const QList<QBLog> answer = logOf(kEntries, newest);
        const QList<QBLog> answerErrors = errorsOf(answer);
        state.ResumeTiming();
        open.logs.applyLogs(answer, answerErrors);
        open.logs.applyErrors(answerErrors);
        open.logs.tableView()->viewport()->repaint();
    }
}
BENCHMARK(BM_LogsAnswerOf1000WithNewEntry)->Unit(benchmark::kMillisecond);
