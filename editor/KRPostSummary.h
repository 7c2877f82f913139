#pragma once

#include <functional>

#include <QObject>
#include <QString>

// The summary the service writes for a post: one request starts it, then the
// answer is polled for every 1.5 s, at most 40 times, until it has one. The
// editor shows the progress and decides whether the summary replaces its own.
// Widget-free and on the main thread.
class KRPostSummary : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kPollMs = 1500;
    static constexpr int kPollLimit = 40;

    // `path` gives the service's path for the post's blog when each request goes out.
    explicit KRPostSummary(std::function<QString()> path, QObject* parent = nullptr);

    // "/account/posts/<host>/summarize" for the destination's host, else for
    // `siteID` (the account's own blog).
    static QString pathForDestination(const QString& destinationUID, const QString& siteID);

    // Asks the service to write a summary of `text`; polling starts (again)
    // whatever its answer.
    void generate(const QString& text);
    bool isPolling() const { return m_pollsLeft > 0; }
    // Ends a poll under way; an answer still out is ignored.
    void stop();
    // The editor closed: nothing more is asked or shown.
    void finishClose();

signals:
    // A request is out or a poll runs (true), or it ended (false).
    void progressChanged(bool busy);
    // The service's summary is ready.
    void summaryArrived(const QString& summary);

private:
    void schedulePoll();
    void check();

    std::function<QString()> m_path;
    quint64 m_timer = 0;
    int m_pollsLeft = 0;
    // Moves on at every start and stop, so that an older answer is ignored.
    quint64 m_generation = 0;
    bool m_closed = false;
};
