/*
 * Runs a loop of checks on one timer. When it fires, the next check is scheduled first, then the
 * top post's id is fetched if the timeline shows, and the request goes out. The response is
 * decoded off the main thread, then handed to answerArrived there, which shows it and reschedules
 * with the service's interval or the default. stop() and the run number keep late answers from
 * restarting the loop.
 */
#include "timeline/QBTimelinePoller.h"

#include <algorithm>
#include <cmath>

#include <QPointer>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/VariantKinds.h"
#include "shell/service/KRClient.h"
#include "timeline/TimelineNotifications.h"

namespace {

const QString kCheckPath = QStringLiteral("/posts/check");

// A number, or a text that reads as one; JSON null and anything else count as absent.
std::optional<double> numberOf(const QVariant& value)
{
    if (VariantKinds::isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        // Text such as "inf" or "nan" converts successfully but is no usable number.
        if (ok && std::isfinite(number))
            return number;
    }
    return std::nullopt;
}

bool isTrue(const QVariant& value)
{
    // "TRUE", "1" and the number 1 are true; "yes", "0" and a missing value are not.
    if (value.typeId() == QMetaType::QString &&
        value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    const std::optional<double> number = numberOf(value);
    return number && *number != 0;
}

// The whole-number part must be above 0 for a count or an interval to count.
bool hasPositiveWholePart(const std::optional<double>& number)
{
    // 0.9 has a whole part of 0 and does not count, while 1.5 does.
    return number && std::trunc(*number) > 0;
}

} // namespace

QBTimelinePoller::Answer QBTimelinePoller::answerFor(const QVariant& parsed)
{
    Answer answer;
    if (parsed.typeId() != QMetaType::QVariantMap)
        return answer;
    const QVariantMap map = parsed.toMap();
    const std::optional<double> count = numberOf(map.value(QStringLiteral("count")));
    const std::optional<double> checkSeconds = numberOf(map.value(QStringLiteral("check_seconds")));
    const QVariant progress = map.value(QStringLiteral("publishing_progress"));
    const QVariant status = map.value(QStringLiteral("publishing_status"));

    // The order is the priority: processing hides publishing, and either hides a count of new
    // posts in the same answer.
    if (isTrue(map.value(QStringLiteral("is_processing")))) {
        answer.display = Answer::Display::Processing;
    } else if (isTrue(map.value(QStringLiteral("is_publishing")))) {
        answer.display = Answer::Display::Publishing;
        answer.status = status.typeId() == QMetaType::QString ? status.toString() : QString();
        // Only a real number is a progress; text here is not.
        if (VariantKinds::isNumber(progress))
            answer.progress = std::clamp(progress.toDouble(), 0.0, 1.0);
    } else if (hasPositiveWholePart(count)) {
        answer.display = Answer::Display::NewPosts;
        // Limited before the conversion, since a huge double would not fit the integer. 2.7
        // becomes 2, and 5000 becomes 40, which reads "40+ new posts".
        answer.message = newPostsText(qlonglong(std::min(*count, double(kManyNewPosts))));
    } else {
        answer.display = Answer::Display::NothingNew;
    }
    // Independent of what is displayed. The fraction is kept, so 1.5 stays 1.5 seconds, while 0.5
    // is ignored.
    if (hasPositiveWholePart(checkSeconds))
        answer.checkSeconds = checkSeconds;
    return answer;
}

QString QBTimelinePoller::newPostsText(qlonglong count)
{
    if (count == 1)
        return QStringLiteral("1 new post");
    if (count >= kManyNewPosts)
        return QStringLiteral("40+ new posts");
    return QStringLiteral("%1 new posts").arg(count);
}

QVariantMap QBTimelinePoller::queryArguments(bool showingTimeline, const QString& topPostID)
{
    if (!showingTimeline || topPostID.isEmpty())
        return {};
    return {{QStringLiteral("since_id"), topPostID}};
}

QBTimelinePoller::QBTimelinePoller(QObject* parent) : QObject(parent)
{
    NotificationCenter::defaultCenter().addObserver(this, TimelineNotifications::CheckTimeline,
                                                    [this](const Notification&) { checkTimeline(); });
}

void QBTimelinePoller::start()
{
    if (m_started)
        return;
    m_started = true;
    m_stopped = false;
    // A new number tells answers to requests from before a stop() apart from those of this run.
    ++m_run;
    setupTimer();
}

void QBTimelinePoller::stop()
{
    if (m_checkTimer)
        Clock::current().cancel(m_checkTimer);
    m_checkTimer = 0;
    m_started = false;
    m_stopped = true;
    // The next account begins with the short first interval again.
    m_checkSeconds = kFirstCheckSeconds;
}

void QBTimelinePoller::checkTimeline()
{
    if (m_stopped)
        return;
    // Holds for one scheduling; setupTimer puts the default back.
    m_checkSeconds = kSoonCheckSeconds;
    setupTimer();
}

void QBTimelinePoller::setupTimer()
{
    Clock& clock = Clock::current();
    // Cancelling the old timer first is what keeps a single check pending however often this is
    // called.
    if (m_checkTimer)
        clock.cancel(m_checkTimer);
    m_checkTimer = clock.schedule(qint64(std::llround(m_checkSeconds * 1000)), this, [this] {
        // Cleared before the check, which calls setupTimer again and would otherwise cancel a
        // timer that has already fired.
        m_checkTimer = 0;
        checkPostsFromTimer();
    });
    // An interval is used once: after a 1 second check, the following one is 120 seconds away
    // unless an answer changes it.
    m_checkSeconds = kCheckSeconds;
}

void QBTimelinePoller::checkPostsFromTimer()
{
    // The next check is due 120 seconds after this request, unless its answer says otherwise.
    setupTimer();
    const bool showingTimeline = isShowingTimeline && isShowingTimeline();
    // Away from the timeline there is no top post to compare with, so the request goes out at once
    // without since_id.
    if (!showingTimeline || !fetchTopPostID) {
        sendCheck(queryArguments(false, QString()));
        return;
    }
    // The id may arrive after the poller is gone.
    QPointer<QBTimelinePoller> self(this);
    fetchTopPostID([self](const QString& topPostID) {
        if (self)
            self->sendCheck(queryArguments(true, topPostID));
    });
}

void QBTimelinePoller::sendCheck(const QVariantMap& queryArguments)
{
    QPointer<QBTimelinePoller> self(this);
    const quint64 run = m_run;
    // A failed request or a body that is not an object ends here. Polling still goes on, through
    // the timer set before the request was sent.
    KRClient::withPath(kCheckPath)
        .getWithQueryArguments(queryArguments, [self, run](const HttpResponse& response) {
            // Read here, on the HTTP client's thread; everything else happens on the main thread.
            if (!response.succeeded() || response.parsed.typeId() != QMetaType::QVariantMap)
                return;
            // answerFor is static and reads no member of the poller, so it can run on this thread.
            const Answer answer = answerFor(response.parsed);
            Dispatch::main(self, [self, answer, run] {
                // An answer that arrives after sign-out, or after polling
                // started over for the next account, schedules nothing.
                if (!self->m_stopped && self->m_run == run)
                    self->answerArrived(answer);
            });
        });
}

void QBTimelinePoller::answerArrived(const Answer& answer)
{
    if (showAnswer)
        showAnswer(answer);
    // Replaces the timer set at the request: an answer of 30 means 30 seconds from now, and
    // without one the 120 seconds start over from the answer.
    if (answer.checkSeconds)
        m_checkSeconds = *answer.checkSeconds;
    setupTimer();
    // Comes last, so listeners already find the next check pending.
    emit checkAnswered();
}
