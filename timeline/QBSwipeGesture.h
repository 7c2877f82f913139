#pragma once

#include <QPoint>
#include <QtGlobal>

// Tells a horizontal swipe toward the right in a page, which goes back one
// overlay. A gesture is many wheel events: it goes back once, on its first
// event that points back, not once per event.
class QBSwipeGesture
{
public:
    enum class Verdict {
        Ignore,  // not a horizontal swipe: the page scrolls
        Swallow, // part of a horizontal swipe, already acted on or pointing forward
        GoBack,  // the first event of a swipe back
    };

    // `delta` in pixels or wheel eighths, positive x toward the start of the line
    // (fingers moving right); `msecs` the event's time on the program's clock.
    // Without an overlay to go back from (`canGoBack` false) a new sideways
    // gesture is the page's own: it scrolls.
    Verdict wheel(Qt::ScrollPhase phase, QPoint delta, qint64 msecs, bool canGoBack = true);

    // Events without phases (tilting mouse wheels) further apart than this
    // start a new gesture.
    static constexpr qint64 kQuietMs = 300;

private:
    bool m_wentBack = false;
    qint64 m_lastMsecs = -1;
};
