#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "platform/Clock.h"

// Asks the service, at intervals, whether new posts have reached the timeline
// and whether the account's blog is publishing or processing a video, and says
// what the window should show for each answer. Exactly one check is pending at
// any time once polling has started. Lives on the main thread; timers go through
// the replaceable clock.
class QBTimelinePoller : public QObject
{
    Q_OBJECT

public:
    static constexpr double kFirstCheckSeconds = 5;
    static constexpr double kCheckSeconds = 120;
    static constexpr double kSoonCheckSeconds = 1;
    static constexpr qlonglong kManyNewPosts = 40;

    // What one answer asks of the window.
    struct Answer
    {
        enum class Display {
            Unchanged,  // not a JSON object: leave everything as it is
            Processing, // the bubble shows video processing
            Publishing, // the bubble shows publishing with `status` and `progress`
            NewPosts,   // the bar shows `message`, the bubble fades
            NothingNew, // the bar hides, the bubble fades
        };
        Display display = Display::Unchanged;
        QString message;
        QString status;
        // From 0 to 1; 0 when the answer gave no number.
        double progress = 0;
        // The service's interval for the next check, when it gave a usable one.
        std::optional<double> checkSeconds;
    };

    // The decisions, without timers or a network.
    static Answer answerFor(const QVariant& parsed);
    // "1 new post", "N new posts", or "40+ new posts" from 40 on.
    static QString newPostsText(qlonglong count);
    // "since_id" only for the Timeline, and only when its page shows a post.
    static QVariantMap queryArguments(bool showingTimeline, const QString& topPostID);

    explicit QBTimelinePoller(QObject* parent = nullptr);

    // Whether the Timeline section is shown now.
    std::function<bool()> isShowingTimeline;
    // Hands the id of the first post of the current page ("" without one) to its
    // argument, now or later (pages answer scripts asynchronously).
    std::function<void(std::function<void(const QString&)>)> fetchTopPostID;
    // Applies an answer to the window, on the main thread.
    std::function<void(const Answer&)> showAnswer;

    // The first service page has loaded: the first check follows `checkSeconds()`
    // later (5 seconds unless a post was just sent). Later calls do nothing.
    void start();
    // The account signed out: no check goes out, and none is asked for, until
    // the next start().
    void stop();
    // A post was sent: check again one second from now.
    void checkTimeline();
    // Sends one check now and schedules the next one.
    void checkPostsFromTimer();

    bool hasStarted() const { return m_started; }
    // The interval the next scheduling will use.
    double checkSeconds() const { return m_checkSeconds; }
    bool hasPendingCheck() const { return m_checkTimer != 0; }

signals:
    // An answer was shown and the next check scheduled from it.
    void checkAnswered();

private:
    void setupTimer();
    void sendCheck(const QVariantMap& queryArguments);
    void answerArrived(const Answer& answer);

    double m_checkSeconds = kFirstCheckSeconds;
    Clock::TimerId m_checkTimer = 0;
    bool m_started = false;
    bool m_stopped = false;
    // Counts starts: answers of an earlier one are dropped.
    quint64 m_run = 0;
};
