#include "timeline/QBSwipeGesture.h"

#include <cstdlib>

QBSwipeGesture::Verdict QBSwipeGesture::wheel(Qt::ScrollPhase phase, QPoint delta, qint64 msecs, bool canGoBack)
{
    const bool quietBefore = m_lastMsecs < 0 || msecs - m_lastMsecs > kQuietMs;
    m_lastMsecs = msecs;
    if (phase == Qt::ScrollBegin || (phase == Qt::NoScrollPhase && quietBefore))
        m_wentBack = false;
    if (phase == Qt::ScrollEnd) {
        m_wentBack = false;
        return Verdict::Ignore;
    }
    if (std::abs(delta.x()) <= std::abs(delta.y()))
        return Verdict::Ignore;
    // The rest of a gesture that went back stays with it; a page with nothing
    // to go back to scrolls sideways as it would anywhere.
    if (!canGoBack && !m_wentBack)
        return Verdict::Ignore;
    // Momentum after the fingers have left belongs to the gesture that went back, or to none.
    if (delta.x() <= 0 || m_wentBack || phase == Qt::ScrollMomentum)
        return Verdict::Swallow;
    m_wentBack = true;
    return Verdict::GoBack;
}
