/*
 * Waits out a long delay by restarting one single-shot timer until the deadline passes.
 */
#include "platform/LongTimer.h"

#include <QTimer>

LongTimer::LongTimer(QObject* parent, qint64 longestStepMs)
    : QObject(parent), m_timer(new QTimer(this)), m_longestStepMs(qMax<qint64>(1, longestStepMs))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &LongTimer::stepEnded);
}

void LongTimer::start(qint64 msec)
{
    msec = qMax<qint64>(0, msec);
    m_inSteps = msec > m_longestStepMs;
    m_deadline = QDeadlineTimer(msec, Qt::PreciseTimer);
    m_timer->start(static_cast<int>(qMin(msec, m_longestStepMs)));
}

void LongTimer::stop()
{
    m_timer->stop();
}

bool LongTimer::isActive() const
{
    return m_timer->isActive();
}

void LongTimer::stepEnded()
{
    if (m_inSteps) {
        // Measured against the deadline, so late steps do not add up: 60 hours runs as about 24,
        // 24 and 12. A delay within one step skips this check.
        const qint64 left = m_deadline.remainingTime();
        if (left > 0) {
            m_timer->start(static_cast<int>(qMin(left, m_longestStepMs)));
            return;
        }
    }
    emit timeout();
}
