/*
 * Runs selection moves one at a time against a page that answers later. A move either starts a
 * script or, while one is unanswered, joins a short queue; each answer stores the new id,
 * announces it and starts the next waiting move.
 */
#include "timeline/QBPostSelection.h"

#include <QPointer>

#include "timeline/KRServiceWebView.h"
#include "timeline/QBPageScripts.h"

QBPostSelection::QBPostSelection(std::function<KRServiceWebView*()> page, QObject* parent)
    : QObject(parent), m_page(std::move(page))
{
}

void QBPostSelection::clear()
{
    m_selectedPostID.clear();
    m_pending.clear();
    m_inFlight = false;
    // A late answer carries the old generation number and is ignored, so it cannot restore the
    // selection just cleared.
    ++m_generation;
}

void QBPostSelection::move(bool down)
{
    if (m_inFlight) {
        // Moves beyond four waiting ones are dropped.
        if (m_pending.size() < kMaximumPendingMoves)
            m_pending.append(down);
        return;
    }
    run(down);
}

void QBPostSelection::run(bool down)
{
    KRServiceWebView* page = m_page ? m_page() : nullptr;
    if (!page)
        return;
    m_inFlight = true;
    QPointer<QBPostSelection> self(this);
    const quint64 generation = m_generation;
    page->runJavaScript(QBPageScripts::move(m_selectedPostID, down), [self, generation](const QVariant& result) {
        if (self && self->m_generation == generation)
            self->finished(result.toString());
    });
}

void QBPostSelection::finished(const QString& postID)
{
    m_selectedPostID = postID;
    m_inFlight = false;
    emit selectionChanged(postID);
    if (!m_pending.isEmpty())
        run(m_pending.takeFirst());
}
