/*
 * Asks the service for a post's summary, then polls until a non-empty one arrives or the polls run
 * out. generate() posts the text under a new generation number, and its answer starts the timer;
 * from then on check() sets the next timer before it sends its own request. Starting and stopping
 * both move the generation on, so an answer that carries an older number is dropped.
 */
#include "editor/KRPostSummary.h"

#include <QPointer>
#include <QUrl>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "shell/service/KRClient.h"

KRPostSummary::KRPostSummary(std::function<QString()> path, QObject* parent)
    : QObject(parent), m_path(std::move(path))
{
}

QString KRPostSummary::pathForDestination(const QString& destinationUID, const QString& siteID)
{
    // Without a destination, the account's own blog.
    QString host = QUrl(destinationUID).host();
    if (host.isEmpty())
        host = siteID;
    return QStringLiteral("/account/posts/%1/summarize").arg(QString::fromUtf8(QUrl::toPercentEncoding(host)));
}

void KRPostSummary::generate(const QString& text)
{
    if (m_closed)
        return;
    emit progressChanged(true);
    const quint64 generation = ++m_generation;
    QPointer<KRPostSummary> self(this);
    KRClient::withPath(m_path())
        .postWithParams({{QStringLiteral("text"), text}, {QStringLiteral("id"), QStringLiteral("")}},
                        [self, generation](const HttpResponse&) {
                            // Whatever the answer, the poll starts (again).
                            Dispatch::main(self, [self, generation] {
                                if (self->m_closed || generation != self->m_generation)
                                    return;
                                // An earlier generate() may have left a timer waiting; without the
                                // cancel, two chains of checks would run side by side.
                                Clock::current().cancel(self->m_timer);
                                self->m_pollsLeft = kPollLimit;
                                self->schedulePoll();
                            });
                        });
}

void KRPostSummary::schedulePoll()
{
    m_timer = Clock::current().schedule(kPollMs, this, [this] {
        m_timer = 0;
        check();
    });
}

void KRPostSummary::check()
{
    if (m_closed || m_pollsLeft <= 0)
        return;
    --m_pollsLeft;
    const bool last = m_pollsLeft == 0;
    // The next check is timed from this one's request, not from its answer, so a slow answer
    // doesn't stretch the interval. With 40 polls 1.5 s apart, the last goes out about 60 s after
    // the start.
    if (!last)
        schedulePoll();
    const quint64 generation = m_generation;
    QPointer<KRPostSummary> self(this);
    KRClient::withPath(m_path()).getWithCompletion([self, generation, last](const HttpResponse& response) {
        const QVariant summary =
            response.parsed.toMap().value(QStringLiteral("latest")).toMap().value(QStringLiteral("summary"));
        // A missing or null summary becomes empty text, which counts as not ready yet.
        const QString text = summary.typeId() == QMetaType::QString ? summary.toString() : QString();
        Dispatch::main(self, [self, generation, last, text] {
            if (generation != self->m_generation)
                return;
            if (!text.isEmpty()) {
                // Stopping first moves the generation on, so another answer still out can't
                // deliver the summary twice.
                self->stop();
                emit self->summaryArrived(text);
            } else if (last) {
                self->stop();
            }
        });
    });
}

void KRPostSummary::stop()
{
    ++m_generation;
    if (m_timer != 0)
        Clock::current().cancel(m_timer);
    m_timer = 0;
    m_pollsLeft = 0;
    emit progressChanged(false);
}

void KRPostSummary::finishClose()
{
    m_closed = true;
    stop();
}
